// Opens the files of a walked folder from descriptors (see input_file.h).
#include "pack/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Why an open of a walked item failed.
int OpenFailure(int error) { return ReplacedSinceSeen(error) ? kPayloadChanged : kPayloadUnreadable; }

// Opens `leaf` in `folder` with `flags`, into *descriptor, and checks that it is the object the
// walk recorded (for a file: unchanged as well). A FolderPayloadResult.
int OpenAsWalked(int folder, const FolderItem& item, int flags, int* descriptor) {
  // A link the walk followed is opened through; the identity check below still holds it to the
  // target the walk saw.
  if (item.followed) flags &= ~O_NOFOLLOW;
  *descriptor = openat(folder, HostLeaf(item).c_str(), flags);
  if (*descriptor < 0) return OpenFailure(errno);
  struct stat st;
  const bool same = fstat(*descriptor, &st) == 0 &&
                    (item.isFolder ? SameObject(IdentityOf(st), item.identity)
                                   : SameUnchangedFile(IdentityOf(st), item.identity));
  if (same) return kPayloadOk;
  close(*descriptor);
  *descriptor = -1;
  return kPayloadChanged;
}

// Closes the open folders beyond the first `keep` of the chain.
void TrimChain(InputFolders& folders, size_t keep) {
  while (folders.chainItems.size() > keep) {
    close(folders.chainDescriptors.back());
    folders.chainDescriptors.pop_back();
    folders.chainItems.pop_back();
  }
}

// Makes the chain end at folder item `parent` (kInRoot: an empty chain) and returns the
// descriptor of that folder, or -1 with *result set.
int EnterFolder(InputFolders& folders, int32_t parent, int* result) {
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
    const int outer = level == 0 ? folders.root : folders.chainDescriptors.back();
    int inner;
    *result = OpenAsWalked(outer, items[size_t(wanted[level])], kFolderFlags, &inner);
    if (*result != kPayloadOk) return -1;
    folders.chainItems.push_back(wanted[level]);
    folders.chainDescriptors.push_back(inner);
  }
  return wanted.empty() ? folders.root : folders.chainDescriptors.back();
}

}  // namespace

int OpenInputFolders(InputFolders& folders, const FolderListing& listing) {
  folders.listing = &listing;
  folders.root = open(listing.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folders.root < 0) return OpenFailure(errno);
  struct stat st;
  if (fstat(folders.root, &st) == 0 && SameObject(IdentityOf(st), listing.rootIdentity)) return kPayloadOk;
  CloseInputFolders(folders);
  return kPayloadChanged;
}

void CloseInputFolders(InputFolders& folders) {
  TrimChain(folders, 0);
  if (folders.root >= 0) close(folders.root);
  folders.root = -1;
}

int OpenInputFile(InputFolders& folders, size_t index, int* descriptor) {
  *descriptor = -1;
  const FolderItem& item = folders.listing->items[index];
  int result = kPayloadOk;
  const int folder = EnterFolder(folders, item.parent, &result);
  if (folder < 0) return result;
  return OpenAsWalked(folder, item, kFileFlags, descriptor);
}

bool ReadInput(int descriptor, uint8_t* buffer, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    const ssize_t n = read(descriptor, buffer + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += size_t(n);
  }
  return true;
}

bool InputReadsAsPacked(int descriptor, uint64_t size, uint32_t crc, const Crc32Tables& table,
                        std::vector<uint8_t>& buffer) {
  constexpr size_t kPart = 1u << 20;
  buffer.resize(kPart);
  uint32_t again = 0xFFFFFFFFu;
  uint64_t at = 0;
  for (;;) {
    const ssize_t n = pread(descriptor, buffer.data(), kPart, off_t(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    again = UpdateCrc32(table, again, buffer.data(), size_t(n));
    at += uint64_t(n);
    if (at > size) return false;
  }
  return at == size && again == crc;
}

bool InputUnchanged(int descriptor, const FolderItem& item) {
  struct stat st;
  return fstat(descriptor, &st) == 0 && SameUnchangedFile(IdentityOf(st), item.identity);
}
