// Opens the files of a walked folder from handles (see input_file.h).
#include "pack/input_file.h"

#include <cerrno>
#include <string>

namespace {

// Why an open of a walked item failed.
int OpenFailure(int error) { return ReplacedSinceSeen(error) ? kPayloadChanged : kPayloadUnreadable; }

// Opens the item from `folder` into *opened, and checks that it is the object the walk recorded
// (for a file: unchanged as well). A FolderPayloadResult.
int OpenAsWalked(HostHandle folder, const FolderItem& item, HostHandle* opened) {
  // A link the walk followed is opened through; the identity check below still holds it to the
  // target the walk saw.
  if (!HostOpenAt(folder, HostLeaf(item), item.isFolder ? kHostFolder : kHostFile, item.followed, opened)) {
    *opened = kNoHostHandle;
    return OpenFailure(errno);
  }
  HostStatus st;
  const bool same = HostStatusOf(*opened, &st) &&
                    (item.isFolder ? SameObject(st, item.identity) : SameUnchangedFile(st, item.identity));
  if (same) return kPayloadOk;
  HostClose(*opened);
  *opened = kNoHostHandle;
  return kPayloadChanged;
}

// Closes the open folders beyond the first `keep` of the chain.
void TrimChain(InputFolders& folders, size_t keep) {
  while (folders.chainItems.size() > keep) {
    HostClose(folders.chainHandles.back());
    folders.chainHandles.pop_back();
    folders.chainItems.pop_back();
  }
}

// Makes the chain end at folder item `parent` (kInRoot: an empty chain) and returns the
// handle of that folder, or kNoHostHandle with *result set.
HostHandle EnterFolder(InputFolders& folders, int32_t parent, int* result) {
  const std::vector<FolderItem>& items = folders.listing->items;
  std::vector<int32_t> wanted;  // the folders from the root down to `parent`
  for (int32_t at = parent; at != kInRoot; at = items[size_t(at)].parent) wanted.insert(wanted.begin(), at);
  size_t common = 0;
  while (common < wanted.size() && common < folders.chainItems.size() &&
         folders.chainItems[common] == wanted[common]) {
    common++;
  }
  TrimChain(folders, common);
  for (size_t level = common; level < wanted.size(); level++) {
    const HostHandle outer = level == 0 ? folders.root : folders.chainHandles.back();
    HostHandle inner;
    *result = OpenAsWalked(outer, items[size_t(wanted[level])], &inner);
    if (*result != kPayloadOk) return kNoHostHandle;
    folders.chainItems.push_back(wanted[level]);
    folders.chainHandles.push_back(inner);
  }
  return wanted.empty() ? folders.root : folders.chainHandles.back();
}

}  // namespace

int OpenInputFolders(InputFolders& folders, const FolderListing& listing) {
  folders.listing = &listing;
  if (!HostOpenFolder(listing.root, &folders.root)) {
    folders.root = kNoHostHandle;
    return OpenFailure(errno);
  }
  HostStatus st;
  if (HostStatusOf(folders.root, &st) && SameObject(st, listing.rootIdentity)) return kPayloadOk;
  CloseInputFolders(folders);
  return kPayloadChanged;
}

void CloseInputFolders(InputFolders& folders) {
  TrimChain(folders, 0);
  HostClose(folders.root);
  folders.root = kNoHostHandle;
}

int OpenInputFile(InputFolders& folders, size_t index, HostHandle* file) {
  *file = kNoHostHandle;
  const FolderItem& item = folders.listing->items[index];
  int result = kPayloadOk;
  const HostHandle folder = EnterFolder(folders, item.parent, &result);
  if (folder == kNoHostHandle) return result;
  return OpenAsWalked(folder, item, file);
}

bool InputReadsAsPacked(HostHandle file, uint64_t size, uint32_t crc, const Crc32Tables& table,
                        std::vector<uint8_t>& buffer) {
  constexpr size_t kPart = 1u << 20;
  buffer.resize(kPart);
  uint32_t again = 0xFFFFFFFFu;
  uint64_t at = 0;
  for (;;) {
    size_t n;
    if (!HostReadAt(file, at, buffer.data(), kPart, &n)) return false;
    if (n == 0) break;
    again = UpdateCrc32(table, again, buffer.data(), n);
    at += uint64_t(n);
    if (at > size) return false;
  }
  return at == size && again == crc;
}

bool InputUnchanged(HostHandle file, const FolderItem& item) {
  HostStatus st;
  return HostStatusOf(file, &st) && SameUnchangedFile(st, item.identity);
}
