// Writes the payload's block layout: optional prefix bytes, the marker, the main header, one block
// per entry and a final block.
//
// Every block's head CRC is the low 16 bits of the standard CRC-32 over the head from its type
// byte to its end. Integers are emitted one byte at a time, least significant first, mirroring the
// reader. The writer takes packed bytes as the caller made them, so stored copies, compressed
// streams and deliberately odd blocks for tests all go through the same few calls.
#include "pack/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "archive/checksum.h"

namespace {

void PutLe16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void NoteFailure(ArchiveWriter& w) {
  if (!w.failed) w.error = errno;
  w.failed = true;
}

void PutBytes(ArchiveWriter& w, const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (w.file == nullptr) {
    w.bytes.insert(w.bytes.end(), data, data + size);
    return;
  }
  if (std::fwrite(data, 1, size, w.file) != size) NoteFailure(w);
  w.fileSize += size;
}

// A head whose bytes from the type on are `body`, preceded by their CRC.
std::vector<uint8_t> MakeHead(ArchiveWriter& w, const std::vector<uint8_t>& body) {
  const uint32_t crc = Crc32Of(w.crcTable, body.data(), body.size());
  std::vector<uint8_t> head;
  PutLe16(head, crc & 0xFFFF);
  head.insert(head.end(), body.begin(), body.end());
  return head;
}

void PutHead(ArchiveWriter& w, const std::vector<uint8_t>& body) {
  const std::vector<uint8_t> head = MakeHead(w, body);
  PutBytes(w, head.data(), head.size());
}

std::vector<uint8_t> FileHeadBody(const EntryFields& fields, uint32_t packSize) {
  const uint32_t nameSize =
      fields.nameSizeOverride >= 0 ? uint32_t(fields.nameSizeOverride) : uint32_t(fields.name.size());
  const uint32_t headSize =
      kFileHeaderFixedSize + uint32_t(fields.name.size()) + uint32_t(fields.headExtra.size());
  std::vector<uint8_t> body;
  body.push_back(kBlockFile);                           // type
  PutLe16(body, fields.flags | kFlagHasData);           // flags; the packed data follow
  PutLe16(body, headSize);                              // head size
  PutLe32(body, packSize);                              // pack size
  PutLe32(body, fields.unpackSize);                     // unpack size
  body.push_back(fields.hostSystem);                    // host system
  PutLe32(body, fields.fileCrc);                        // file CRC
  PutLe32(body, fields.fileTime);                       // MS-DOS date and time
  body.push_back(fields.unpackVersion);                 // unpack version
  body.push_back(fields.method);                        // method
  PutLe16(body, nameSize);                              // name size
  PutLe32(body, fields.attributes);                     // attributes
  body.insert(body.end(), fields.name.begin(), fields.name.end());
  body.insert(body.end(), fields.headExtra.begin(), fields.headExtra.end());
  return body;
}

}  // namespace

uint64_t ArchiveSize(const ArchiveWriter& w) { return w.file != nullptr ? w.fileSize : w.bytes.size(); }

void BeginArchive(ArchiveWriter& w, const std::vector<uint8_t>& prefix, uint16_t mainFlags,
                  const std::vector<uint8_t>& mainExtra) {
  BuildCrcTable(w.crcTable);
  w.bytes.clear();
  w.fileSize = 0;
  w.failed = false;
  w.error = 0;
  PutBytes(w, prefix.data(), prefix.size());
  PutBytes(w, kMarker, sizeof kMarker);
  std::vector<uint8_t> body;
  body.push_back(kBlockMain);                                     // type
  PutLe16(body, mainFlags);                                       // flags
  PutLe16(body, kMainHeaderSize + uint32_t(mainExtra.size()));    // head size
  PutLe16(body, 0);                                               // reserved
  PutLe32(body, 0);                                               // reserved
  body.insert(body.end(), mainExtra.begin(), mainExtra.end());    // a comment, say
  PutHead(w, body);
}

void AddEntry(ArchiveWriter& w, const EntryFields& fields, const std::vector<uint8_t>& packed) {
  PutHead(w, FileHeadBody(fields, uint32_t(packed.size())));
  PutBytes(w, packed.data(), packed.size());
}

uint64_t BeginStreamedEntry(ArchiveWriter& w, const EntryFields& fields) {
  const uint64_t at = ArchiveSize(w);
  PutHead(w, FileHeadBody(fields, 0));
  return at;
}

void AppendEntryData(ArchiveWriter& w, const uint8_t* data, size_t size) { PutBytes(w, data, size); }

void FinishStreamedEntry(ArchiveWriter& w, uint64_t headAt, const EntryFields& fields, uint64_t packSize) {
  const std::vector<uint8_t> head = MakeHead(w, FileHeadBody(fields, uint32_t(packSize)));
  if (w.file == nullptr) {
    std::copy(head.begin(), head.end(), w.bytes.begin() + long(headAt));
    return;
  }
  if (std::fseek(w.file, long(headAt), SEEK_SET) != 0 || std::fwrite(head.data(), 1, head.size(), w.file) != head.size() ||
      std::fseek(w.file, 0, SEEK_END) != 0) {
    NoteFailure(w);
  }
}

void AddStoredFile(ArchiveWriter& w, const std::string& name, const std::vector<uint8_t>& data,
                   uint32_t fileTime, uint32_t attributes) {
  EntryFields fields;
  fields.name = name;
  fields.unpackSize = uint32_t(data.size());
  fields.fileCrc = Crc32Of(w.crcTable, data.data(), data.size());
  fields.fileTime = fileTime;
  fields.attributes = attributes;
  fields.method = kMethodStored;
  AddEntry(w, fields, data);
}

void AddDirectory(ArchiveWriter& w, const std::string& name, uint32_t fileTime) {
  EntryFields fields;
  fields.name = name;
  fields.flags = kFileDirectoryMask;
  fields.fileTime = fileTime;
  fields.attributes = kAttributeDirectory;
  fields.method = kMethodStored;
  AddEntry(w, fields, {});
}

void AddBlock(ArchiveWriter& w, uint8_t type, uint16_t flags, const std::vector<uint8_t>& headExtra,
              const std::vector<uint8_t>& data) {
  // A data area is announced by flag 0x8000 and its size; data given without the flag get it.
  const bool hasData = (flags & kFlagHasData) != 0 || !data.empty();
  const uint32_t headSize = 7 + (hasData ? 4 : 0) + uint32_t(headExtra.size());
  std::vector<uint8_t> body;
  body.push_back(type);                                         // type
  PutLe16(body, hasData ? (flags | kFlagHasData) : flags);      // flags
  PutLe16(body, headSize);                                      // head size
  if (hasData) PutLe32(body, uint32_t(data.size()));            // data size
  body.insert(body.end(), headExtra.begin(), headExtra.end());
  PutHead(w, body);
  PutBytes(w, data.data(), data.size());
}

void EndArchive(ArchiveWriter& w) { AddBlock(w, kBlockEndOfArchive, 0, {}, {}); }

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && written;
}
