// Builds payload entries from a walked folder of the build machine (see folder_payload.h).
//
// A file is read a part of kPartBytes at a time, so memory stays bounded whatever its size. Its
// first part is compressed on trial: when the packed bytes are not smaller than the part, the
// encoder is put back as it was and the file is stored, for a stored entry does not enter the
// decoder's window and leaves the stream untouched. The entry before may still wait for its end
// then (its end can carry the tables of the next solid entry), so everything the trial made is
// held back until the decision.
#include "pack/folder_payload.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <memory>

#include "archive/archive_format.h"
#include "archive/checksum.h"
#include "pack/encoder_snapshot.h"
#include "pack/entry_compressor.h"
#include "pack/input_file.h"
#include "pack/packed_encryption.h"

namespace {

// Bytes of a file read, and compressed, at a time; the first part is the trial. At most a window,
// so that the encoder's snapshot of what the trial changes stays a window's worth.
constexpr size_t kPartBytes = 1u << 20;

uint64_t PaddedSize(uint64_t size, bool encrypted) {
  return encrypted ? (size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize : size;
}

// ===== the build of the entries =================================================================

// An entry whose head is written and whose data are being written.
struct OpenEntry {
  const FolderItem* item;
  uint64_t headAt;
  EntryFields fields;
  uint64_t packSize;
  PackedEncryptor encryptor;
  bool encrypted;
};

// The state of one build.
struct PayloadBuild {
  ArchiveWriter* writer;
  const PayloadOptions* options;
  bool encrypt;
  std::unique_ptr<StreamEncoder> encoder;  // null when storing only
  std::unique_ptr<EncoderSnapshot> snapshot;
  bool streamStarted;      // the first compressed entry builds the tables: never solid
  bool previousWaiting;    // `previous` is a compressed entry whose end has not been written
  OpenEntry previous;
  std::vector<uint8_t> part, trial, tail, scratch;
  PayloadProgress progress;
};

void Report(PayloadBuild& b) {
  b.progress.outputBytes = ArchiveSize(*b.writer);
  if (b.options->onProgress) b.options->onProgress(b.options->user, b.progress);
}

// Appends packed bytes of an open entry, encrypting them when it is encrypted.
void WriteEntryBytes(PayloadBuild& b, OpenEntry& e, const uint8_t* data, size_t size) {
  if (size == 0) return;
  if (e.encrypted) {
    b.scratch.clear();
    EncryptPackedPart(e.encryptor, data, size, b.scratch);
    data = b.scratch.data();
    size = b.scratch.size();
  }
  AppendEntryData(*b.writer, data, size);
  e.packSize += size;
}

void CloseEntry(PayloadBuild& b, OpenEntry& e) {
  if (e.encrypted) {
    b.scratch.clear();
    FinishPackedEncryption(e.encryptor, b.scratch);
    AppendEntryData(*b.writer, b.scratch.data(), b.scratch.size());
    e.packSize += b.scratch.size();
  }
  FinishStreamedEntry(*b.writer, e.headAt, e.fields, e.packSize);
  if (b.options->onEntry) b.options->onEntry(b.options->user, *e.item, e.packSize, e.fields.method == kMethodStored);
}

// Writes the end of the waiting compressed entry, with what the encoder made of it.
void FinishWaitingEntry(PayloadBuild& b) {
  if (!b.previousWaiting) return;
  b.tail.clear();
  if (!TakeFinishedTail(*b.encoder, b.tail)) {
    CloseEntryTail(*b.encoder);
    TakeFinishedTail(*b.encoder, b.tail);
  }
  WriteEntryBytes(b, b.previous, b.tail.data(), b.tail.size());
  CloseEntry(b, b.previous);
  b.previousWaiting = false;
}

// Reads the next part of the file into b.part; a FolderPayloadResult (a file that ends early has
// changed since the walk).
int ReadPart(PayloadBuild& b, int f, uint64_t left, uint32_t& crc) {
  b.part.resize(size_t(std::min<uint64_t>(left, kPartBytes)));
  size_t got = 0;
  if (!ReadInput(f, b.part.data(), b.part.size(), &got)) return kPayloadUnreadable;
  if (got != b.part.size()) return kPayloadChanged;
  crc = UpdateCrc32(b.writer->crcTable, crc, b.part.data(), b.part.size());
  return kPayloadOk;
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

int OpenStreamedEntry(PayloadBuild& b, OpenEntry& e, const FolderItem& item, uint8_t method, uint16_t flags) {
  e.item = &item;
  e.fields = FieldsOf(item, method, flags | (b.encrypt ? kFileEncrypted : 0));
  e.packSize = 0;
  e.encrypted = b.encrypt;
  if (e.encrypted && BeginPackedEncryption(e.encryptor, b.options->password) != kPackOk) return kPayloadPackFailed;
  e.headAt = BeginStreamedEntry(*b.writer, e.fields);
  return kPayloadOk;
}

// Stores the file, whose first part is in b.part already.
int StoreFile(PayloadBuild& b, const FolderItem& item, int f, uint32_t crc) {
  OpenEntry e;
  int result = OpenStreamedEntry(b, e, item, kMethodStored, 0);
  if (result != kPayloadOk) return result;
  uint64_t left = item.size - b.part.size();
  for (;;) {
    WriteEntryBytes(b, e, b.part.data(), b.part.size());
    b.progress.bytesDone += b.part.size();
    if (left == 0) break;
    if (ArchiveSize(*b.writer) > kMaxSetupFileBytes) return kPayloadTooLarge;
    Report(b);
    result = ReadPart(b, f, left, crc);
    if (result != kPayloadOk) return result;
    left -= b.part.size();
  }
  e.fields.fileCrc = ~crc;
  CloseEntry(b, e);
  return kPayloadOk;
}

// Compresses the file, or stores it when its first part does not compress.
int PackFile(PayloadBuild& b, const FolderItem& item, int f) {
  StreamEncoder& enc = *b.encoder;
  uint32_t crc = 0xFFFFFFFFu;
  const int read = ReadPart(b, f, item.size, crc);
  if (read != kPayloadOk) return read;
  if (item.size == 0 || b.options->store) {
    FinishWaitingEntry(b);
    return StoreFile(b, item, f, crc);
  }

  TakeSnapshot(enc, b.part.data(), uint32_t(b.part.size()), *b.snapshot);
  const bool solid = b.options->solid && b.streamStarted;
  if (BeginCompressedEntry(enc, item.size, solid) != kPackOk) return kPayloadPackFailed;
  b.trial.clear();
  CompressEntryPart(enc, b.part.data(), b.part.size(), b.trial);
  const bool whole = b.part.size() == item.size;
  if (whole) EndCompressedEntry(enc, b.trial);
  // Packed, the part would take its finished bytes and at most two more (the last bits and the
  // filler code); stored, its own size. Encryption pads both to whole blocks.
  if (PaddedSize(b.trial.size() + 2, b.encrypt) >= PaddedSize(b.part.size(), b.encrypt)) {
    RestoreSnapshot(enc, *b.snapshot);
    FinishWaitingEntry(b);
    return StoreFile(b, item, f, crc);
  }

  // The entry before ends first: starting this one wrote its end, with this entry's first tables
  // when they pay.
  if (b.previousWaiting) {
    b.tail.clear();
    [[maybe_unused]] const bool ended = TakeFinishedTail(enc, b.tail);
    assert(ended && "starting an entry writes the end of the one before");
    WriteEntryBytes(b, b.previous, b.tail.data(), b.tail.size());
    CloseEntry(b, b.previous);
    b.previousWaiting = false;
  }
  OpenEntry& e = b.previous;
  int result = OpenStreamedEntry(b, e, item, kMethodBest, solid ? kFileSolid : 0);
  if (result != kPayloadOk) return result;
  b.streamStarted = true;
  WriteEntryBytes(b, e, b.trial.data(), b.trial.size());
  b.progress.bytesDone += b.part.size();
  uint64_t left = item.size - b.part.size();
  while (left > 0) {
    if (ArchiveSize(*b.writer) > kMaxSetupFileBytes) return kPayloadTooLarge;
    Report(b);
    result = ReadPart(b, f, left, crc);
    if (result != kPayloadOk) return result;
    left -= b.part.size();
    b.trial.clear();
    CompressEntryPart(enc, b.part.data(), b.part.size(), b.trial);
    if (left == 0) EndCompressedEntry(enc, b.trial);
    WriteEntryBytes(b, e, b.trial.data(), b.trial.size());
    b.progress.bytesDone += b.part.size();
  }
  e.fields.fileCrc = ~crc;
  // Its end waits for the next entry: it may carry that one's tables.
  b.previousWaiting = true;
  return kPayloadOk;
}

// Packs item `index`, a file opened as the walk saw it and looked at again once read.
int AddFile(PayloadBuild& b, InputFolders& folders, size_t index) {
  int f;
  int result = OpenInputFile(folders, index, &f);
  if (result != kPayloadOk) return result;
  const FolderItem& item = folders.listing->items[index];
  result = PackFile(b, item, f);
  if (result == kPayloadOk && !InputUnchanged(f, item)) result = kPayloadChanged;
  close(f);
  return result;
}

int AddItems(PayloadBuild& b, InputFolders& folders, PayloadFailure& failure) {
  const std::vector<FolderItem>& items = folders.listing->items;
  ArchiveWriter& w = *b.writer;
  for (size_t i = 0; i < items.size(); i++) {
    const FolderItem& item = items[i];
    failure.path = item.path;
    if (item.isFolder) {
      FinishWaitingEntry(b);  // an entry's data stand right behind its head
      AddDirectory(w, item.name, item.fileTime);
      continue;
    }
    const int result = AddFile(b, folders, i);
    if (result != kPayloadOk) return result;
    if (w.failed) return kPayloadWriteFailed;
    if (ArchiveSize(w) > kMaxSetupFileBytes) return kPayloadTooLarge;
    b.progress.filesDone++;
    Report(b);
  }
  FinishWaitingEntry(b);
  if (w.failed) return kPayloadWriteFailed;
  if (ArchiveSize(w) > kMaxSetupFileBytes) return kPayloadTooLarge;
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
  b.previousWaiting = false;
  b.progress = {};
  b.encoder.reset(new StreamEncoder());
  InitStreamEncoder(*b.encoder, options.level);
  b.snapshot.reset(new EncoderSnapshot());

  failure = PayloadFailure();
  failure.path = listing.root;
  InputFolders folders;
  int result = OpenInputFolders(folders, listing);
  if (result == kPayloadOk) result = AddItems(b, folders, failure);
  CloseInputFolders(folders);
  return result;
}
