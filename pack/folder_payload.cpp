// Builds payload entries from a folder of the build machine (see folder_payload.h).
//
// The walk uses lstat so that a symbolic link is seen as what it is and refused: following one
// could loop or pull in files from outside the product folder. Files are read whole, because the
// archive writer holds the whole payload in memory anyway and a setup payload is small.
#include "pack/folder_payload.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/archive_format.h"
#include "archive/checksum.h"
#include "pack/entry_compressor.h"
#include "pack/packed_encryption.h"

namespace {

// Offsets in the setup file are signed 32-bit: the whole file must stay below 2 GiB.
constexpr uint64_t kMaxArchiveBytes = 0x7FFFFFFFu;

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
    item.name = namePrefix + leaf;
    if (leaf.find('\\') != std::string::npos) {
      failedPath = item.path;
      return kPayloadBadName;
    }
    if (item.name.size() > size_t(kMaxEntryName)) {
      failedPath = item.path;
      return kPayloadNameTooLong;
    }
    struct stat st;
    if (lstat(item.path.c_str(), &st) != 0) {
      failedPath = item.path;
      return kPayloadUnreadable;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      failedPath = item.path;
      return kPayloadUnsupportedType;
    }
    item.isFolder = S_ISDIR(st.st_mode);
    item.size = item.isFolder ? 0 : uint64_t(st.st_size);
    item.fileTime = DosTimeFromUnix(st.st_mtime);
    item.attributes = AttributesFromMode(uint32_t(st.st_mode), item.isFolder);
    items.push_back(item);
    if (item.isFolder) {
      const int result = CollectUnder(item.path, item.name + "\\", items, failedPath);
      if (result != kPayloadOk) return result;
    }
  }
  return kPayloadOk;
}

bool ReadWholeFile(const std::string& path, uint64_t expectedSize, std::vector<uint8_t>& data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  data.resize(size_t(expectedSize));
  const size_t got = expectedSize == 0 ? 0 : std::fread(data.data(), 1, data.size(), f);
  // One more byte would mean the file grew since it was listed: its size in the header would lie.
  uint8_t extra;
  const bool grew = std::fread(&extra, 1, 1, f) != 0;
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return !failed && !grew && got == data.size();
}

// A stored entry whose data is encrypted: the padding to whole cipher blocks lies beyond the
// unpack size, where the stored copy reads and drops it.
int AddEncryptedStoredFile(ArchiveWriter& w, const FolderItem& item,
                           const std::vector<uint8_t>& data, const char* password) {
  std::vector<uint8_t> packed = data;
  if (EncryptPackedData(packed, password) != kPackOk) return kPayloadPackFailed;
  EntryFields fields;
  fields.name = item.name;
  fields.flags = kFileEncrypted;
  fields.unpackSize = uint32_t(data.size());
  fields.fileCrc = Crc32Of(w.crcTable, data.data(), data.size());
  fields.fileTime = item.fileTime;
  fields.method = kMethodStored;
  fields.attributes = item.attributes;
  AddEntry(w, fields, packed);
  return kPayloadOk;
}

}  // namespace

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
  return kPayloadOk;
}

int AddFolderItems(ArchiveWriter& w, const std::vector<FolderItem>& items,
                   const PayloadOptions& options, std::string& failedPath) {
  const bool encrypt = options.password != nullptr && options.password[0] != '\0';
  StreamEncoder encoder;
  if (!options.store) InitStreamEncoder(encoder);
  bool streamStarted = false;  // the first compressed entry builds the tables: never solid
  std::vector<uint8_t> data;
  for (const FolderItem& item : items) {
    failedPath = item.path;
    if (item.isFolder) {
      AddDirectory(w, item.name, item.fileTime);
      continue;
    }
    if (item.size > kMaxArchiveBytes || w.bytes.size() + item.size > kMaxArchiveBytes) {
      return kPayloadTooLarge;
    }
    if (!ReadWholeFile(item.path, item.size, data)) return kPayloadUnreadable;
    if (options.store && !encrypt) {
      AddStoredFile(w, item.name, data, item.fileTime, item.attributes);
    } else if (options.store) {
      const int result = AddEncryptedStoredFile(w, item, data, options.password);
      if (result != kPayloadOk) return result;
    } else {
      EntryFields fields;
      fields.name = item.name;
      fields.fileTime = item.fileTime;
      fields.attributes = item.attributes;
      const bool solid = options.solid && streamStarted;
      const int packed = AddCompressedEntry(w, encoder, fields, data.data(), data.size(), solid,
                                            encrypt ? options.password : nullptr);
      if (packed == kPackEntryTooLarge) return kPayloadTooLarge;
      if (packed != kPackOk) return kPayloadPackFailed;
      streamStarted = true;
    }
    if (w.bytes.size() > kMaxArchiveBytes) return kPayloadTooLarge;
  }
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
    case kPayloadNameTooLong: return "name longer than 259 bytes inside the archive";
    case kPayloadBadName: return "name holds a backslash, which the setup would read as a folder";
    case kPayloadUnsupportedType: return "not a regular file or folder (link, device, pipe?)";
    case kPayloadTooLarge: return "payload would reach 2 GiB, beyond the setup file's limit";
    case kPayloadPackFailed: return "the compressor refused the entry";
  }
  return "unknown failure";
}
