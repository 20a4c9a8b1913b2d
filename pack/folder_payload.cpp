// Builds payload entries from a walked folder of the build machine (see folder_payload.h).
//
// A file is read a part of kPartBytes at a time, so memory stays bounded whatever its size. Its
// first part decides whether it is compressed or stored (store_estimate.h). A compressed file's
// bytes go into the compressor, whose segments are parsed on worker threads while the next files
// are read; its packed bytes come out later, in order. The archive is written strictly in
// archive order, so an entry waits until the compressed entries before it are complete: a
// compressed entry streams its bytes as they come, a small stored file is held in memory until
// its turn, and a large one first has the compressor finish everything before it (a flush, which
// ends the current segment). The flushes depend only on the files' sizes and verdicts, never on
// timing, so the payload is the same whatever the thread count.
#include "pack/folder_payload.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <memory>

#include "archive/archive_format.h"
#include "archive/checksum.h"
#include "pack/entry_compressor.h"
#include "pack/input_file.h"
#include "pack/packed_encryption.h"
#include "pack/store_estimate.h"

namespace {

// Bytes of a file read, and compressed, at a time; the first part is the one judged.
constexpr size_t kPartBytes = 1u << 20;
// Stored files held while the compressor works on the entries before them: a larger file, or one
// that would bring those held since the current segment began beyond this, flushes first.
constexpr uint64_t kHeldStoredBytes = 4u << 20;

uint64_t PaddedSize(uint64_t size, bool encrypted) {
  return encrypted ? (size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize : size;
}

// ===== the build of the entries =================================================================

// An entry not yet written whole, in archive order.
struct PendingEntry {
  const FolderItem* item;
  bool compressed;
  bool solid;
  uint32_t crc;                   // the file's CRC-32, once read (complemented as stored)
  std::vector<uint8_t> held;      // a stored file's bytes, held until its turn
};

// The entry at the front of the queue once its head is written.
struct OpenEntry {
  uint64_t headAt;
  EntryFields fields;
  uint64_t packSize;
  PackedEncryptor encryptor;
};

// The state of one build.
struct PayloadBuild {
  ArchiveWriter* writer;
  const PayloadOptions* options;
  bool encrypt;
  std::unique_ptr<StreamEncoder> encoder;
  StoreJudge judge;
  bool streamStarted;        // a compressed entry was begun: the next may be solid
  uint64_t heldBytes;        // stored bytes held since the current segment began
  uint64_t segmentsSeen;     // the compressor's segment count when heldBytes was reset
  std::deque<PendingEntry> pending;
  bool frontOpen;            // the front entry's head is written
  OpenEntry open;
  std::vector<uint8_t> part, packed, scratch;
  Crc32Tables crc;           // the fast form of the CRC-32, for the reads of the files
  uint32_t fileCrc;          // the running CRC-32 of the file being read, as far as it is read
  PayloadProgress progress;
};

void Report(PayloadBuild& b) {
  b.progress.outputBytes = ArchiveSize(*b.writer);
  if (b.options->onProgress) b.options->onProgress(b.options->user, b.progress);
}

EntryFields FieldsOf(const FolderItem& item, uint8_t method, uint16_t flags) {
  EntryFields fields;
  fields.name = item.name;
  fields.flags = flags;
  fields.unpackSize = uint32_t(item.size);
  fields.fileTime = item.fileTime;
  fields.method = method;
  fields.attributes = item.attributes;
  return fields;
}

int OpenFront(PayloadBuild& b) {
  const PendingEntry& p = b.pending.front();
  const uint16_t flags = uint16_t((p.solid ? kFileSolid : 0) | (b.encrypt ? kFileEncrypted : 0));
  b.open.fields = FieldsOf(*p.item, p.compressed ? kMethodBest : kMethodStored, flags);
  b.open.packSize = 0;
  if (b.encrypt && BeginPackedEncryption(b.open.encryptor, b.options->password) != kPackOk) return kPayloadPackFailed;
  b.open.headAt = BeginStreamedEntry(*b.writer, b.open.fields);
  b.frontOpen = true;
  return kPayloadOk;
}

// Appends packed bytes of the open entry, encrypting them when the build encrypts.
void WriteEntryBytes(PayloadBuild& b, const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (b.encrypt) {
    b.scratch.clear();
    EncryptPackedPart(b.open.encryptor, data, size, b.scratch);
    data = b.scratch.data();
    size = b.scratch.size();
  }
  AppendEntryData(*b.writer, data, size);
  b.open.packSize += size;
}

void CloseFront(PayloadBuild& b) {
  const PendingEntry& p = b.pending.front();
  if (b.encrypt) {
    b.scratch.clear();
    FinishPackedEncryption(b.open.encryptor, b.scratch);
    AppendEntryData(*b.writer, b.scratch.data(), b.scratch.size());
    b.open.packSize += b.scratch.size();
  }
  b.open.fields.fileCrc = ~p.crc;
  FinishStreamedEntry(*b.writer, b.open.headAt, b.open.fields, b.open.packSize);
  if (b.options->onEntry) b.options->onEntry(b.options->user, *p.item, b.open.packSize, !p.compressed);
  b.frontOpen = false;
  b.pending.pop_front();
}

// Writes what the compressor has ready, entry by entry from the front. A stored entry stops the
// walk when its bytes are not held (it is being read and written directly).
int WriteReadyEntries(PayloadBuild& b) {
  WriteParsedSegments(*b.encoder);
  while (!b.pending.empty()) {
    PendingEntry& p = b.pending.front();
    b.packed.clear();
    const bool complete = TakeEntryOutput(*b.encoder, b.packed);
    if (p.item->isFolder) {
      if (!complete) break;
      AddDirectory(*b.writer, p.item->name, p.item->fileTime);
      b.pending.pop_front();
      continue;
    }
    if (!b.frontOpen && (p.compressed ? !b.packed.empty() || complete : complete)) {
      const int result = OpenFront(b);
      if (result != kPayloadOk) return result;
    }
    if (!b.frontOpen) break;
    WriteEntryBytes(b, b.packed.data(), b.packed.size());
    if (!complete) break;
    if (!p.compressed) {
      if (p.item->size != 0 && p.held.empty()) return kPayloadOk;  // written by StoreFile
      WriteEntryBytes(b, p.held.data(), p.held.size());
    }
    CloseFront(b);
  }
  if (b.writer->failed) return kPayloadWriteFailed;
  return ArchiveSize(*b.writer) > kMaxSetupFileBytes ? kPayloadTooLarge : kPayloadOk;
}

// Reads the next part of the file into b.part; a FolderPayloadResult (a file that ends early has
// changed since the walk).
int ReadPart(PayloadBuild& b, HostHandle f, uint64_t left, uint32_t& crc) {
  b.part.resize(size_t(std::min<uint64_t>(left, kPartBytes)));
  size_t got = 0;
  if (!HostRead(f, b.part.data(), b.part.size(), &got)) return kPayloadUnreadable;
  if (got != b.part.size()) return kPayloadChanged;
  crc = UpdateCrc32(b.crc, crc, b.part.data(), b.part.size());
  b.fileCrc = crc;
  return kPayloadOk;
}

// Stores the file, whose first part is in b.part already: held when small, else written directly
// once everything before it is.
int StoreFile(PayloadBuild& b, const FolderItem& item, HostHandle f, uint32_t crc) {
  StreamEncoder& enc = *b.encoder;
  if (enc.segmentsCut != b.segmentsSeen) {
    b.segmentsSeen = enc.segmentsCut;
    b.heldBytes = 0;
  }
  const bool held = item.size <= kHeldStoredBytes && b.heldBytes + item.size <= kHeldStoredBytes;
  if (!held && b.streamStarted) FlushStream(enc);
  AddOtherEntry(enc);
  b.pending.push_back(PendingEntry{&item, false, false, crc, {}});
  uint64_t left = item.size - b.part.size();
  if (held) {
    b.pending.back().held = b.part;
    for (; left > 0; left -= b.part.size()) {
      const int result = ReadPart(b, f, left, b.pending.back().crc);
      if (result != kPayloadOk) return result;
      b.pending.back().held.insert(b.pending.back().held.end(), b.part.begin(), b.part.end());
    }
    b.heldBytes += item.size;
    b.progress.bytesDone += item.size;
    return WriteReadyEntries(b);
  }
  // Everything before it is complete now: it is at the front, open.
  int result = WriteReadyEntries(b);
  if (result != kPayloadOk) return result;
  assert(b.pending.size() == 1 && b.frontOpen);
  for (;;) {
    WriteEntryBytes(b, b.part.data(), b.part.size());
    b.progress.bytesDone += b.part.size();
    if (left == 0) break;
    if (ArchiveSize(*b.writer) > kMaxSetupFileBytes) return kPayloadTooLarge;
    Report(b);
    result = ReadPart(b, f, left, b.pending.back().crc);
    if (result != kPayloadOk) return result;
    left -= b.part.size();
  }
  CloseFront(b);
  return kPayloadOk;
}

// Compresses the file, whose first part is in b.part already.
int CompressFile(PayloadBuild& b, const FolderItem& item, HostHandle f, uint32_t crc, bool solid) {
  StreamEncoder& enc = *b.encoder;
  if (BeginCompressedEntry(enc, item.size, solid) != kPackOk) return kPayloadPackFailed;
  if (!solid) ForgetStream(b.judge);
  b.streamStarted = true;
  b.pending.push_back(PendingEntry{&item, true, solid, crc, {}});
  uint64_t left = item.size;
  for (;;) {
    CompressEntryPart(enc, b.part.data(), b.part.size());
    NoteStreamBytes(b.judge, b.part.data(), b.part.size());
    b.progress.bytesDone += b.part.size();
    left -= b.part.size();
    const int result = WriteReadyEntries(b);
    if (result != kPayloadOk) return result;
    if (left == 0) break;
    Report(b);
    const int read = ReadPart(b, f, left, b.pending.back().crc);
    if (read != kPayloadOk) return read;
  }
  EndCompressedEntry(enc);
  return kPayloadOk;
}

// Packs the file: compressed, or stored when it would not get smaller or the build stores.
int PackFile(PayloadBuild& b, const FolderItem& item, HostHandle f) {
  uint32_t crc = 0xFFFFFFFFu;
  const int read = ReadPart(b, f, item.size, crc);
  if (read != kPayloadOk) return read;
  const bool solid = b.options->solid && b.streamStarted;
  if (item.size == 0 || b.options->store ||
      !WorthCompressing(b.judge, b.part.data(), b.part.size(), !solid, b.encrypt)) {
    return StoreFile(b, item, f, crc);
  }
  return CompressFile(b, item, f, crc, solid);
}

// Packs item `index`, a file opened as the walk saw it, looked at again once read and read again
// once packed: a write through a shared mapping moves none of its times, but the second read
// sees what it changed.
int AddFile(PayloadBuild& b, InputFolders& folders, size_t index) {
  HostHandle f;
  int result = OpenInputFile(folders, index, &f);
  if (result != kPayloadOk) return result;
  const FolderItem& item = folders.listing->items[index];
  b.fileCrc = 0xFFFFFFFFu;
  result = PackFile(b, item, f);
  if (result == kPayloadOk && !InputUnchanged(f, item)) result = kPayloadChanged;
  if (result == kPayloadOk && !InputReadsAsPacked(f, item.size, b.fileCrc, b.crc, b.part)) {
    result = kPayloadChanged;
  }
  HostClose(f);
  return result;
}

int AddItems(PayloadBuild& b, InputFolders& folders, PayloadFailure& failure) {
  const std::vector<FolderItem>& items = folders.listing->items;
  for (size_t i = 0; i < items.size(); i++) {
    const FolderItem& item = items[i];
    failure.path = item.path;
    int result;
    if (item.isFolder) {
      AddOtherEntry(*b.encoder);
      b.pending.push_back(PendingEntry{&item, false, false, 0, {}});
      result = WriteReadyEntries(b);
    } else {
      result = AddFile(b, folders, i);
      b.progress.filesDone++;
    }
    if (result != kPayloadOk) return result;
    Report(b);
  }
  FinishStream(*b.encoder);
  const int result = WriteReadyEntries(b);
  if (result != kPayloadOk) return result;
  assert(b.pending.empty());
  failure.path.clear();
  return kPayloadOk;
}

}  // namespace

uint64_t StoredPayloadSize(const FolderListing& listing, uint64_t prefixBytes, bool encrypted) {
  uint64_t total = prefixBytes + sizeof kMarker + kMainHeaderSize + 7;  // marker, main head, end block
  for (const FolderItem& item : listing.items) {
    total += kFileHeaderFixedSize + item.name.size() + (item.isFolder ? 0 : PaddedSize(item.size, encrypted));
  }
  return total;
}

int AddFolderItems(ArchiveWriter& w, const FolderListing& listing, const PayloadOptions& options,
                   PayloadFailure& failure) {
  PayloadBuild b;
  b.writer = &w;
  b.options = &options;
  b.encrypt = options.password != nullptr && options.password[0] != '\0';
  b.streamStarted = false;
  b.heldBytes = 0;
  b.segmentsSeen = 0;
  b.frontOpen = false;
  b.progress = {};
  BuildCrc32Tables(b.crc);
  b.encoder.reset(new StreamEncoder());
  InitStreamEncoder(*b.encoder, options.level, options.threads);
  InitStoreJudge(b.judge);

  failure = PayloadFailure();
  failure.path = listing.root;
  InputFolders folders;
  int result = OpenInputFolders(folders, listing);
  if (result == kPayloadOk) result = AddItems(b, folders, failure);
  CloseInputFolders(folders);
  return result;
}
