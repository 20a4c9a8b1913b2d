// Builds payload entries from a folder of the build machine (see folder_payload.h).
//
// The walk uses lstat so that a symbolic link is seen as what it is and refused: following one
// could loop or pull in files from outside the product folder.
//
// A file is read a part of kPartBytes at a time, so memory stays bounded whatever its size. Its
// first part is compressed on trial: when the packed bytes are not smaller than the part, the
// encoder is put back as it was and the file is stored, for a stored entry does not enter the
// decoder's window and leaves the stream untouched. The entry before may still wait for its end
// then (its end can carry the tables of the next solid entry), so everything the trial made is
// held back until the decision.
#include "pack/folder_payload.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive_format.h"
#include "archive/checksum.h"
#include "archive/entry_names.h"
#include "platform/code_page_1252.h"
#include "pack/encoder_snapshot.h"
#include "pack/entry_compressor.h"
#include "pack/packed_encryption.h"
#include "setup/product_settings.h"

namespace {

// Offsets in the setup file are signed 32-bit: the whole file must stay below 2 GiB.
constexpr uint64_t kMaxArchiveBytes = 0x7FFFFFFFu;
// Bytes of a file read, and compressed, at a time; the first part is the trial. At most a window,
// so that the encoder's snapshot of what the trial changes stays a window's worth.
constexpr size_t kPartBytes = 1u << 20;

int CollectUnder(const std::string& folderPath, const std::string& namePrefix,
                 std::vector<FolderItem>& items, std::string& failedPath) {
  DIR* dir = opendir(folderPath.c_str());
  if (dir == nullptr) {
    failedPath = folderPath;
    return kPayloadUnreadable;
  }
  std::vector<std::string> names;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());  // byte order, whatever the locale

  for (const std::string& leaf : names) {
    FolderItem item;
    item.path = folderPath + "/" + leaf;
    failedPath = item.path;
    if (leaf.find('\\') != std::string::npos) return kPayloadBadName;
    std::string ansiLeaf;
    if (!Utf8ToCp1252(leaf, ansiLeaf)) return kPayloadNotCodePage;
    item.name = namePrefix + ansiLeaf;
    if (CheckWindowsName(item.name.c_str()) != kNamePlain) return kPayloadWindowsName;
    if (item.name.size() > LongestEntryName()) return kPayloadNameTooLong;
    struct stat st;
    if (lstat(item.path.c_str(), &st) != 0) return kPayloadUnreadable;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return kPayloadUnsupportedType;
    item.isFolder = S_ISDIR(st.st_mode);
    item.size = item.isFolder ? 0 : uint64_t(st.st_size);
    // An entry's sizes are signed 32-bit for the setup: such a file can never be an entry.
    if (item.size > kMaxArchiveBytes) return kPayloadTooLarge;
    item.fileTime = DosTimeFromUnix(st.st_mtime);
    item.attributes = AttributesFromMode(uint32_t(st.st_mode), item.isFolder);
    item.device = uint64_t(st.st_dev);
    item.inode = uint64_t(st.st_ino);
    items.push_back(item);
    if (item.isFolder) {
      const int result = CollectUnder(item.path, item.name + "\\", items, failedPath);
      if (result != kPayloadOk) return result;
    }
  }
  failedPath.clear();
  return kPayloadOk;
}

// The extension that groups a file: what follows the last dot of its last part, in lower case.
std::string ExtensionKey(const std::string& name) {
  const size_t leaf = name.rfind('\\');
  const size_t dot = name.rfind('.');
  std::string key;
  if (dot != std::string::npos && (leaf == std::string::npos || dot > leaf)) key = name.substr(dot + 1);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return key;
}

// Folders first in the order of the walk, then files by extension and name.
void OrderItems(std::vector<FolderItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) {
    if (a.isFolder != b.isFolder) return a.isFolder;
    if (a.isFolder) return false;  // the walk's order, which puts a folder before its contents
    const std::string ka = ExtensionKey(a.name), kb = ExtensionKey(b.name);
    if (ka != kb) return ka < kb;
    return a.name < b.name;
  });
}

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

// Reads the next part of the file into b.part; false on a read error or a file that ended early.
bool ReadPart(PayloadBuild& b, FILE* f, uint64_t left, uint32_t& crc) {
  b.part.resize(size_t(std::min<uint64_t>(left, kPartBytes)));
  if (!b.part.empty() && std::fread(b.part.data(), 1, b.part.size(), f) != b.part.size()) return false;
  crc = UpdateCrc32(b.writer->crcTable, crc, b.part.data(), b.part.size());
  return true;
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
int StoreFile(PayloadBuild& b, const FolderItem& item, FILE* f, uint32_t crc) {
  OpenEntry e;
  int result = OpenStreamedEntry(b, e, item, kMethodStored, 0);
  if (result != kPayloadOk) return result;
  uint64_t left = item.size - b.part.size();
  for (;;) {
    WriteEntryBytes(b, e, b.part.data(), b.part.size());
    b.progress.bytesDone += b.part.size();
    if (left == 0) break;
    if (ArchiveSize(*b.writer) > kMaxArchiveBytes) return kPayloadTooLarge;
    Report(b);
    if (!ReadPart(b, f, left, crc)) return kPayloadChanged;
    left -= b.part.size();
  }
  e.fields.fileCrc = ~crc;
  CloseEntry(b, e);
  return kPayloadOk;
}

// Compresses the file, or stores it when its first part does not compress.
int PackFile(PayloadBuild& b, const FolderItem& item, FILE* f) {
  StreamEncoder& enc = *b.encoder;
  uint32_t crc = 0xFFFFFFFFu;
  if (!ReadPart(b, f, item.size, crc)) return kPayloadChanged;
  if (item.size == 0 || b.options->store) {
    FinishWaitingEntry(b);
    return StoreFile(b, item, f, crc);
  }

  TakeSnapshot(enc, uint32_t(b.part.size()), *b.snapshot);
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
  const int result = OpenStreamedEntry(b, e, item, kMethodBest, solid ? kFileSolid : 0);
  if (result != kPayloadOk) return result;
  b.streamStarted = true;
  WriteEntryBytes(b, e, b.trial.data(), b.trial.size());
  b.progress.bytesDone += b.part.size();
  uint64_t left = item.size - b.part.size();
  while (left > 0) {
    if (ArchiveSize(*b.writer) > kMaxArchiveBytes) return kPayloadTooLarge;
    Report(b);
    if (!ReadPart(b, f, left, crc)) return kPayloadChanged;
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

// True when the file has no byte beyond the size it was listed with.
bool AtEnd(FILE* f) {
  uint8_t extra;
  return std::fread(&extra, 1, 1, f) == 0 && std::ferror(f) == 0;
}

}  // namespace

std::string DefaultInstallFolder() { return std::string(kDefaultInstallParent) + kProduct.productFolder + "\\"; }

size_t LongestEntryName() { return kMaxInstallPath - DefaultInstallFolder().size(); }

int CollectFolder(const std::string& root, std::vector<FolderItem>& items, std::string& failedPath) {
  items.clear();
  struct stat st;
  if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    failedPath = root;
    return kPayloadNotAFolder;
  }
  std::string base = root;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const int result = CollectUnder(base, "", items, failedPath);
  if (result != kPayloadOk) return result;
  if (items.empty()) {
    failedPath = root;
    return kPayloadEmpty;
  }
  OrderItems(items);
  return kPayloadOk;
}

uint64_t StoredPayloadSize(const std::vector<FolderItem>& items, uint64_t prefixBytes, bool encrypted) {
  uint64_t total = prefixBytes + sizeof kMarker + kMainHeaderSize + 7;  // marker, main head, end block
  for (const FolderItem& item : items) {
    total += kFileHeaderFixedSize + item.name.size() + (item.isFolder ? 0 : PaddedSize(item.size, encrypted));
  }
  return total;
}

int AddFolderItems(ArchiveWriter& w, const std::vector<FolderItem>& items, const PayloadOptions& options,
                   std::string& failedPath) {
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

  for (const FolderItem& item : items) {
    failedPath = item.path;
    if (item.isFolder) {
      FinishWaitingEntry(b);  // an entry's data stand right behind its head
      AddDirectory(w, item.name, item.fileTime);
      continue;
    }
    FILE* f = std::fopen(item.path.c_str(), "rb");
    if (f == nullptr) return kPayloadUnreadable;
    int result = PackFile(b, item, f);
    if (result == kPayloadOk && !AtEnd(f)) result = kPayloadChanged;
    std::fclose(f);
    if (result != kPayloadOk) return result;
    if (w.failed) return kPayloadWriteFailed;
    if (ArchiveSize(w) > kMaxArchiveBytes) return kPayloadTooLarge;
    b.progress.filesDone++;
    Report(b);
  }
  FinishWaitingEntry(b);
  if (w.failed) return kPayloadWriteFailed;
  if (ArchiveSize(w) > kMaxArchiveBytes) return kPayloadTooLarge;
  failedPath.clear();
  return kPayloadOk;
}

uint32_t DosTimeFromUnix(time_t seconds) {
  struct tm local;
  if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
    return (uint32_t(0) << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  }
  if (local.tm_year > 80 + 127) {
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  }
  const uint32_t date = (uint32_t(local.tm_year - 80) << 9) | (uint32_t(local.tm_mon + 1) << 5) |
                        uint32_t(local.tm_mday);
  // tm_sec can be 60 on a leap second; the format's field holds 0 to 29 two-second units.
  const uint32_t twoSeconds = uint32_t(std::min(local.tm_sec, 59)) / 2;
  const uint32_t time =
      (uint32_t(local.tm_hour) << 11) | (uint32_t(local.tm_min) << 5) | twoSeconds;
  return (date << 16) | time;
}

uint32_t AttributesFromMode(uint32_t mode, bool isFolder) {
  uint32_t attributes = isFolder ? 0x10u : 0x20u;
  if ((mode & S_IWUSR) == 0) attributes |= 0x01u;
  return attributes;
}

const char* PayloadResultText(int result) {
  switch (result) {
    case kPayloadOk: return "done";
    case kPayloadNotAFolder: return "not a folder";
    case kPayloadEmpty: return "folder is empty, nothing to archive";
    case kPayloadUnreadable: return "cannot read";
    case kPayloadNameTooLong:
      return "name too long: behind the setup's default install folder the path would pass 259 characters";
    case kPayloadBadName: return "name holds a backslash, which the setup would read as a folder";
    case kPayloadUnsupportedType: return "not a regular file or folder (link, device, pipe?)";
    case kPayloadTooLarge: return "payload would reach 2 GiB, beyond the setup file's limit";
    case kPayloadPackFailed: return "the compressor refused the entry";
    case kPayloadNotCodePage:
      return "name holds a character that the Windows code page 1252 (Western European) cannot hold";
    case kPayloadWindowsName:
      return "name that Windows cannot create or treats specially (one of <>:\"|?* or a control "
             "character, a part ending in a dot or a space, or a device name such as CON, PRN, AUX, "
             "NUL, COM1-COM9, LPT1-LPT9)";
    case kPayloadChanged: return "the file changed while it was read";
    case kPayloadWriteFailed: return "cannot write the output";
  }
  return "unknown failure";
}
