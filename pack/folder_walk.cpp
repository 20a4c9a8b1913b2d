// Walks a folder of the build machine into payload items (see folder_walk.h).
//
// The walk goes from handle to handle: each folder is opened from its parent's handle without
// following a link and must be the very folder that was looked at a moment before, and each item
// is looked at without following a link, so that a link is seen as what it is and refused: following one could loop or pull in files from outside the product folder. Asked
// to follow links (as cp -L does), the walk follows only those whose target lies inside the root
// and is not a folder that holds the link, and records the target's identity, so that the read
// still gets exactly what the walk saw. The root itself is the user's path and is followed like
// any path the user types.
#include "pack/folder_walk.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

#include "archive/archive_format.h"
#include "archive/entry_names.h"
#include "platform/code_page_1252.h"
#include "platform/name_case.h"
#include "platform/host_files.h"
#include "platform/platform.h"
#include "settings/product_settings.h"

namespace {

// The names in an open folder, sorted by byte (whatever the locale); false when it cannot be read.
bool ListFolder(HostHandle folder, std::vector<std::string>& names) {
  if (!HostListFolder(folder, names)) return false;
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

// What an item that is neither file nor folder is, in words.
std::string KindText(HostKind kind) {
  switch (kind) {
    case kHostLink: return "a symbolic link";
    case kHostPipe: return "a pipe";
    case kHostSocket: return "a socket";
    case kHostCharacterDevice: return "a character device";
    case kHostBlockDevice: return "a block device";
    default: return "a special file";
  }
}

// What the walk carries down: the options, the root resolved (for links to follow), the folders
// that hold the one being walked (a followed link to one of them would never end), the refusals.
struct Walk {
  const WalkOptions* options;
  std::string realRoot;
  std::vector<HostStatus> holders;
  PayloadFailure* failure;
};

void Refuse(Walk& w, int result, const FolderItem& item, std::string detail = std::string()) {
  w.failure->refused.push_back(PayloadRefusal{result, item.path, std::string(), item.name, std::move(detail)});
}

// Follows the link `leaf` in `folder` for an item, as cp -L would, when its target lies inside
// the root: *st becomes the target's. A FolderPayloadResult; refusals name the target.
int FollowLink(Walk& w, HostHandle folder, const std::string& leaf, FolderItem& item, HostStatus* st,
               std::string& detail) {
  const std::string target = HostRealPath(item.path);
  if (target.empty()) {
    detail = "a link to nothing: its target does not exist";
    return kPayloadLinkOutside;
  }
  if (target != w.realRoot && target.compare(0, w.realRoot.size() + 1, w.realRoot + kHostSeparator) != 0) {
    detail = "a link to " + target + ", outside " + w.realRoot;
    return kPayloadLinkOutside;
  }
  HostStatus resolved;
  if (!HostStatusAt(folder, leaf, true, st) || !HostStatusOfPath(target, true, &resolved)) return kPayloadUnreadable;
  if (!SameObject(*st, resolved)) return kPayloadChanged;  // retargeted meanwhile
  for (const HostStatus& holder : w.holders) {
    if (st->kind == kHostFolder && SameObject(holder, *st)) {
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
int CollectUnder(Walk& w, HostHandle folder, const std::string& folderPath, const std::string& namePrefix,
                 std::vector<FolderItem>& items) {
  PayloadFailure& failure = *w.failure;
  std::vector<std::string> names;
  if (!ListFolder(folder, names)) {
    failure.path = folderPath;
    return kPayloadUnreadable;
  }
  for (const std::string& leaf : names) {
    FolderItem item = {};
    item.path = folderPath + kHostSeparator + leaf;
    failure.path = item.path;
    std::string detail;
    int result = NameItem(leaf, namePrefix, item, detail);
    if (result != kPayloadOk) {
      Refuse(w, result, item, detail);
      continue;
    }
    HostStatus st;
    if (!HostStatusAt(folder, leaf, false, &st)) return kPayloadUnreadable;
    if (st.kind == kHostLink && w.options->dereference) {
      result = FollowLink(w, folder, leaf, item, &st, detail);
      if (result == kPayloadUnreadable || result == kPayloadChanged) return result;
      if (result != kPayloadOk) {
        Refuse(w, result, item, detail);
        continue;
      }
    }
    if (st.kind != kHostFolder && st.kind != kHostFile) {
      Refuse(w, kPayloadUnsupportedType, item, KindText(st.kind));
      continue;
    }
    item.isFolder = st.kind == kHostFolder;
    item.size = item.isFolder ? 0 : st.size;
    // An entry's sizes are signed 32-bit for the setup: such a file can never be an entry.
    if (item.size > kMaxSetupFileBytes) {
      Refuse(w, kPayloadTooLarge, item);
      continue;
    }
    item.fileTime = HostDosTime(st.modifiedSeconds);
    item.attributes = AttributesOf(st);
    item.identity = st;
    items.push_back(item);
    if (!item.isFolder) continue;
    // A followed link is opened through; nothing else ever is.
    HostHandle inner;
    if (!HostOpenAt(folder, leaf, kHostFolder, item.followed, &inner)) {
      return ReplacedSinceSeen(errno) ? kPayloadChanged : kPayloadUnreadable;
    }
    HostStatus opened;
    if (HostStatusOf(inner, &opened) && SameObject(opened, item.identity)) {
      w.holders.push_back(item.identity);
      result = CollectUnder(w, inner, item.path, item.name + "\\", items);
      w.holders.pop_back();
    } else {
      result = kPayloadChanged;
    }
    HostClose(inner);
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

bool SameObject(const HostStatus& a, const HostStatus& b) {
  return a.device == b.device && a.index == b.index && a.kind == b.kind;
}

bool SameUnchangedFile(const HostStatus& a, const HostStatus& b) {
  return SameObject(a, b) && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
         a.modifiedNanoseconds == b.modifiedNanoseconds && a.changedSeconds == b.changedSeconds &&
         a.changedNanoseconds == b.changedNanoseconds;
}

bool ReplacedSinceSeen(int error) { return error == ENOENT || error == ELOOP || error == ENOTDIR; }

std::string DefaultInstallFolder() { return std::string(kDefaultInstallParent) + kProduct.productFolder + "\\"; }

std::string HostLeaf(const FolderItem& item) { return item.path.substr(item.path.rfind(kHostSeparator) + 1); }

int CollectFolder(const std::string& root, FolderListing& listing, PayloadFailure& failure,
                  const WalkOptions& options) {
  listing.items.clear();
  failure = PayloadFailure();
  listing.root = root;
  // A drive's root keeps its separator on Windows: "C:" alone is the current folder of drive C.
  const size_t kept = kHostSeparator == '\\' && root.size() >= 2 && root[1] == ':' ? 3 : 1;
  while (listing.root.size() > kept && IsHostSeparator(listing.root.back())) listing.root.pop_back();
  HostHandle folder;
  const bool opened = HostOpenFolder(listing.root, &folder);
  if (!opened || !HostStatusOf(folder, &listing.rootIdentity)) {
    if (opened) HostClose(folder);
    failure.path = root;
    return kPayloadNotAFolder;
  }
  Walk walk = {&options, HostRealPath(listing.root), {listing.rootIdentity}, &failure};
  const int result = CollectUnder(walk, folder, listing.root, "", listing.items);
  HostClose(folder);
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

uint32_t AttributesOf(const HostStatus& status) {
  uint32_t attributes = status.kind == kHostFolder ? kAttributeDirectory : kAttributeArchive;
  if (status.readOnly) attributes |= kAttributeReadOnly;
  return attributes;
}
