// Walks a folder of the build machine into payload items (see folder_walk.h).
//
// The walk goes from descriptor to descriptor: each folder is opened from its parent's
// descriptor with O_NOFOLLOW and must be the very folder that fstatat saw a moment before, and
// each item is looked at with AT_SYMLINK_NOFOLLOW, so that a symbolic link is seen as what it is
// and refused: following one could loop or pull in files from outside the product folder. Asked
// to follow links (as cp -L does), the walk follows only those whose target lies inside the root
// and is not a folder that holds the link, and records the target's identity, so that the read
// still gets exactly what the walk saw. The root itself is the user's path and is followed like
// any path the user types.
#include "pack/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "archive/archive_format.h"
#include "archive/entry_names.h"
#include "platform/code_page_1252.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "platform/read_only_mode.h"
#include "settings/product_settings.h"

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A followed link is opened through; nothing else ever is.
int FolderOpenFlags(const FolderItem& item) { return item.followed ? kFolderFlags & ~O_NOFOLLOW : kFolderFlags; }

// The names in an open folder, sorted by byte (whatever the locale); false when it cannot be read.
bool ListFolder(int folder, std::vector<std::string>& names) {
  const int listing = dup(folder);
  if (listing < 0) return false;
  DIR* dir = fdopendir(listing);
  if (dir == nullptr) {
    close(listing);
    return false;
  }
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      names.emplace_back(e->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

// The first character of a UTF-8 text that code page 1252 cannot hold (an invalid byte alone).
std::string FirstUnheldCharacter(const std::string& utf8) {
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 1;
    while (at + length < utf8.size() && (static_cast<unsigned char>(utf8[at + length]) & 0xC0) == 0x80) length++;
    const std::string character = utf8.substr(at, length);
    std::string ansi;
    if (!Utf8ToCp1252(character, ansi)) return character;
    at += length;
  }
  return std::string();
}

// Checks a leaf's name and forms the item's entry name; a FolderPayloadResult, and in `detail`
// the character that code page 1252 cannot hold.
int NameItem(const std::string& leaf, const std::string& namePrefix, FolderItem& item, std::string& detail) {
  if (leaf.find('\\') != std::string::npos) return kPayloadBadName;
  std::string ansiLeaf;
  if (!Utf8ToCp1252(leaf, ansiLeaf)) {
    detail = FirstUnheldCharacter(leaf);
    return kPayloadNotCodePage;
  }
  item.name = namePrefix + ansiLeaf;
  if (CheckPayloadName(item.name.c_str()) != kNamePlain) return kPayloadWindowsName;
  if (!EntryPathFits(DefaultInstallFolder().size(), item.name.c_str())) return kPayloadNameTooLong;
  return kPayloadOk;
}

// What kind of file a mode stands for, in words, for an item that is neither file nor folder.
std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "a special file";
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// What the walk carries down: the options, the root resolved (for links to follow), the folders
// that hold the one being walked (a followed link to one of them would never end), the refusals.
struct Walk {
  const WalkOptions* options;
  std::string realRoot;
  std::vector<FileIdentity> holders;
  PayloadFailure* failure;
};

void Refuse(Walk& w, int result, const FolderItem& item, std::string detail = std::string()) {
  w.failure->refused.push_back(PayloadRefusal{result, item.path, std::string(), item.name, std::move(detail)});
}

// Follows the link `leaf` in `folder` for an item, as cp -L would, when its target lies inside
// the root: *st becomes the target's. A FolderPayloadResult; refusals name the target.
int FollowLink(Walk& w, int folder, const std::string& leaf, FolderItem& item, struct stat* st, std::string& detail) {
  const std::string target = RealPath(item.path);
  if (target.empty()) {
    detail = "a link to nothing: its target does not exist";
    return kPayloadLinkOutside;
  }
  if (target != w.realRoot && target.compare(0, w.realRoot.size() + 1, w.realRoot + "/") != 0) {
    detail = "a link to " + target + ", outside " + w.realRoot;
    return kPayloadLinkOutside;
  }
  struct stat resolved;
  if (fstatat(folder, leaf.c_str(), st, 0) != 0 || stat(target.c_str(), &resolved) != 0) return kPayloadUnreadable;
  if (!SameObject(IdentityOf(*st), IdentityOf(resolved))) return kPayloadChanged;  // retargeted meanwhile
  for (const FileIdentity& holder : w.holders) {
    if (S_ISDIR(st->st_mode) && SameObject(holder, IdentityOf(*st))) {
      detail = "a link to " + target + ", a folder that holds it";
      return kPayloadLinkLoop;
    }
  }
  item.followed = true;
  return kPayloadOk;
}

// Walks the items of an open folder into `items`. An item whose name or kind the setup cannot take
// is refused and the walk goes on; a folder that cannot be read, or an item replaced while it is
// looked at, ends it.
int CollectUnder(Walk& w, int folder, const std::string& folderPath, const std::string& namePrefix,
                 std::vector<FolderItem>& items) {
  PayloadFailure& failure = *w.failure;
  std::vector<std::string> names;
  if (!ListFolder(folder, names)) {
    failure.path = folderPath;
    return kPayloadUnreadable;
  }
  for (const std::string& leaf : names) {
    FolderItem item = {};
    item.path = folderPath + "/" + leaf;
    failure.path = item.path;
    std::string detail;
    int result = NameItem(leaf, namePrefix, item, detail);
    if (result != kPayloadOk) {
      Refuse(w, result, item, detail);
      continue;
    }
    struct stat st;
    if (fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kPayloadUnreadable;
    if (S_ISLNK(st.st_mode) && w.options->dereference) {
      result = FollowLink(w, folder, leaf, item, &st, detail);
      if (result == kPayloadUnreadable || result == kPayloadChanged) return result;
      if (result != kPayloadOk) {
        Refuse(w, result, item, detail);
        continue;
      }
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      Refuse(w, kPayloadUnsupportedType, item, KindOf(st.st_mode));
      continue;
    }
    item.isFolder = S_ISDIR(st.st_mode);
    item.size = item.isFolder ? 0 : uint64_t(st.st_size);
    // An entry's sizes are signed 32-bit for the setup: such a file can never be an entry.
    if (item.size > kMaxSetupFileBytes) {
      Refuse(w, kPayloadTooLarge, item);
      continue;
    }
    item.fileTime = DosTimeFromUnix(st.st_mtime);
    item.attributes = AttributesFromMode(uint32_t(st.st_mode), item.isFolder);
    item.identity = IdentityOf(st);
    items.push_back(item);
    if (!item.isFolder) continue;
    const int inner = openat(folder, leaf.c_str(), FolderOpenFlags(item));
    if (inner < 0) return ReplacedSinceSeen(errno) ? kPayloadChanged : kPayloadUnreadable;
    struct stat opened;
    if (fstat(inner, &opened) == 0 && SameObject(IdentityOf(opened), item.identity)) {
      w.holders.push_back(item.identity);
      result = CollectUnder(w, inner, item.path, item.name + "\\", items);
      w.holders.pop_back();
    } else {
      result = kPayloadChanged;
    }
    close(inner);
    if (result != kPayloadOk) return result;
  }
  failure.path.clear();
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

// Points every item at the folder item that holds it, once the order is final.
void LinkParents(std::vector<FolderItem>& items) {
  std::map<std::string, int32_t> folders;
  for (size_t i = 0; i < items.size(); i++) {
    if (items[i].isFolder) folders.emplace(items[i].name, int32_t(i));
  }
  for (FolderItem& item : items) {
    const size_t separator = item.name.rfind('\\');
    item.parent = separator == std::string::npos ? kInRoot : folders.at(item.name.substr(0, separator));
  }
}

// Windows holds one file for two names that differ only in letter case: the later entry would
// silently take the earlier one's place. Every such pair is refused, folders included.
void FindCaseClashes(const std::vector<FolderItem>& items, PayloadFailure& failure) {
  std::vector<std::pair<std::string, size_t>> folded;
  folded.reserve(items.size());
  for (size_t i = 0; i < items.size(); i++) {
    std::string key = items[i].name;
    for (char& c : key) c = FoldNameCharacter(c);
    folded.emplace_back(std::move(key), i);
  }
  std::sort(folded.begin(), folded.end());
  for (size_t i = 1; i < folded.size(); i++) {
    if (folded[i].first != folded[i - 1].first) continue;
    const FolderItem& first = items[folded[i - 1].second];
    failure.refused.push_back(
        PayloadRefusal{kPayloadCaseClash, first.path, items[folded[i].second].path, first.name, std::string()});
  }
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = uint64_t(st.st_dev);
  id.inode = uint64_t(st.st_ino);
  id.type = uint32_t(st.st_mode & S_IFMT);
  id.size = uint64_t(st.st_size);
  id.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
  id.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
  id.changedSeconds = int64_t(st.st_ctim.tv_sec);
  id.changedNanoseconds = int64_t(st.st_ctim.tv_nsec);
  return id;
}

bool SameObject(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.type == b.type;
}

bool SameUnchangedFile(const FileIdentity& a, const FileIdentity& b) {
  return SameObject(a, b) && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds && a.changedSeconds == b.changedSeconds &&
         a.changedNanoseconds == b.changedNanoseconds;
}

bool ReplacedSinceSeen(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

std::string DefaultInstallFolder() { return std::string(kDefaultInstallParent) + kProduct.productFolder + "\\"; }

std::string HostLeaf(const FolderItem& item) { return item.path.substr(item.path.rfind('/') + 1); }

int CollectFolder(const std::string& root, FolderListing& listing, PayloadFailure& failure,
                  const WalkOptions& options) {
  listing.items.clear();
  failure = PayloadFailure();
  listing.root = root;
  while (listing.root.size() > 1 && listing.root.back() == '/') listing.root.pop_back();
  const int folder = open(listing.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (folder < 0 || fstat(folder, &st) != 0) {
    if (folder >= 0) close(folder);
    failure.path = root;
    return kPayloadNotAFolder;
  }
  listing.rootIdentity = IdentityOf(st);
  Walk walk = {&options, RealPath(listing.root), {listing.rootIdentity}, &failure};
  const int result = CollectUnder(walk, folder, listing.root, "", listing.items);
  close(folder);
  if (result != kPayloadOk) return result;
  if (listing.items.empty() && failure.refused.empty()) {
    failure.path = root;
    return kPayloadEmpty;
  }
  OrderItems(listing.items);
  LinkParents(listing.items);
  FindCaseClashes(listing.items, failure);
  if (failure.refused.empty()) return kPayloadOk;
  // The first refusal stands for all of them in the result.
  failure.path = failure.refused[0].path;
  failure.otherPath = failure.refused[0].otherPath;
  return failure.refused[0].result;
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
  uint32_t attributes = isFolder ? kAttributeDirectory : kAttributeArchive;
  if (ModeIsReadOnly(mode)) attributes |= kAttributeReadOnly;
  return attributes;
}
