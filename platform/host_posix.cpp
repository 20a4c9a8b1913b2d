// The build machine's side of the layer on POSIX (see host_files.h): descriptors and openat with
// O_NOFOLLOW.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/host_files.h"
#include "platform/read_only_mode.h"

namespace {

// Implements the host file layer with POSIX calls, a handle being a descriptor widened to an
// integer. A walk opens a folder, lists its names, then asks for the status of a leaf or opens it
// relative to that folder's descriptor, so renaming a parent folder meanwhile does not redirect
// it. The three status calls differ only in how they reach the item and share one conversion.
// Failures are mostly reported as false or null with errno as the system call left it, so cleanup
// that could overwrite errno saves it first.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK: a pipe or device put in a file's place cannot hang the open.
constexpr int kFileFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

HostKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return kHostFile;
  if (S_ISDIR(mode)) return kHostFolder;
  if (S_ISLNK(mode)) return kHostLink;
  if (S_ISFIFO(mode)) return kHostPipe;
  if (S_ISSOCK(mode)) return kHostSocket;
  if (S_ISCHR(mode)) return kHostCharacterDevice;
  if (S_ISBLK(mode)) return kHostBlockDevice;
  return kHostOtherKind;
}

HostStatus StatusOf(const struct stat& st) {
  HostStatus status;
  status.device = uint64_t(st.st_dev);
  status.index = uint64_t(st.st_ino);
  status.kind = KindOf(st.st_mode);
  // Only a regular file reports its size; for other kinds st_size may hold a value that is no
  // count of readable bytes, so it becomes 0.
  status.size = S_ISREG(st.st_mode) ? uint64_t(st.st_size) : 0;
  status.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
  status.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
  status.changedSeconds = int64_t(st.st_ctim.tv_sec);
  status.changedNanoseconds = int64_t(st.st_ctim.tv_nsec);
  status.readOnly = ModeIsReadOnly(st.st_mode);
  return status;
}

int Descriptor(HostHandle handle) { return int(handle); }

}  // namespace

uint32_t HostDosTime(int64_t unixSeconds) {
  const time_t seconds = time_t(unixSeconds);
  struct tm local;
  // tm_year counts from 1900, so 80 is 1980, the first year the format can hold.
  if (localtime_r(&seconds, &local) == nullptr || local.tm_year < 80) {
    // Month and day are 1 rather than 0, because a zero in either field names no date.
    return (uint32_t(0) << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  }
  if (local.tm_year > 80 + 127) {
    // 29 two-second units are 58 seconds, the last moment the format can express.
    return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  }
  // tm_mon counts from 0, the format's month from 1. 15 March 2024 gives 44 << 9 | 3 << 5 | 15 =
  // 0x586F.
  const uint32_t date = (uint32_t(local.tm_year - 80) << 9) | (uint32_t(local.tm_mon + 1) << 5) |
                        uint32_t(local.tm_mday);
  // tm_sec can be 60 on a leap second; the format's field holds 0 to 29 two-second units.
  const uint32_t twoSeconds = uint32_t(std::min(local.tm_sec, 59)) / 2;
  // 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 0x6DAF; the odd second is dropped.
  const uint32_t time = (uint32_t(local.tm_hour) << 11) | (uint32_t(local.tm_min) << 5) | twoSeconds;
  return (date << 16) | time;
}

bool HostOpenFolder(const std::string& path, HostHandle* folder) {
  const int fd = open(path.c_str(), kFolderFlags);
  *folder = fd;
  return fd >= 0;
}

bool HostOpenFile(const std::string& path, HostHandle* file) {
  const int fd = open(path.c_str(), kFileFlags);
  *file = fd;
  return fd >= 0;
}

bool HostOpenAt(HostHandle folder, const std::string& leaf, HostKind kind, bool follow, HostHandle* opened) {
  // O_NOFOLLOW guards only the last part of a path, which suffices when the leaf is a single name.
  const int flags = (kind == kHostFolder ? kFolderFlags : kFileFlags) | (follow ? 0 : O_NOFOLLOW);
  const int fd = openat(Descriptor(folder), leaf.c_str(), flags);
  *opened = fd;
  return fd >= 0;
}

bool HostStatusOf(HostHandle item, HostStatus* status) {
  struct stat st;
  if (fstat(Descriptor(item), &st) != 0) return false;
  *status = StatusOf(st);
  return true;
}

bool HostStatusAt(HostHandle folder, const std::string& leaf, bool follow, HostStatus* status) {
  struct stat st;
  if (fstatat(Descriptor(folder), leaf.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  *status = StatusOf(st);
  return true;
}

bool HostStatusOfPath(const std::string& path, bool follow, HostStatus* status) {
  struct stat st;
  if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
  *status = StatusOf(st);
  return true;
}

bool HostListFolder(HostHandle folder, std::vector<std::string>& names) {
  // The walk keeps its descriptor: the listing reads a copy of it.
  const int listing = dup(Descriptor(folder));
  if (listing < 0) return false;
  DIR* dir = fdopendir(listing);
  // On success the stream owns the copy and closedir closes it; on failure it is still ours to
  // close.
  if (dir == nullptr) {
    close(listing);
    return false;
  }
  // The copy shares the descriptor's position, which an earlier listing left at the end.
  rewinddir(dir);
  // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  // Saved because closedir may change errno. After an error, the names read so far stay in the
  // list.
  const int error = errno;
  closedir(dir);
  errno = error;
  return error == 0;
}

bool HostRead(HostHandle file, uint8_t* buffer, size_t size, size_t* got) {
  *got = 0;
  // read may return less than asked before the end, so it repeats until the buffer is full or a
  // read gives 0.
  while (*got < size) {
    const ssize_t n = read(Descriptor(file), buffer + *got, size - *got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += size_t(n);
  }
  return true;
}

bool HostReadAt(HostHandle file, uint64_t offset, uint8_t* buffer, size_t size, size_t* got) {
  for (;;) {
    // pread leaves the descriptor's position alone, so this does not disturb a sequence of
    // HostRead calls.
    const ssize_t n = pread(Descriptor(file), buffer, size, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    *got = n < 0 ? 0 : size_t(n);
    return n >= 0;
  }
}

void HostClose(HostHandle item) {
  if (item != kNoHostHandle) close(Descriptor(item));
}

std::string HostRealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

const char* HostPathNamesNoFile(const std::string&) { return nullptr; }

FILE* HostCreateNewFile(const std::string& path) {
  // O_EXCL makes the open fail if the name exists, even as a dangling link. The umask narrows
  // 0666.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* const file = fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(fd);
    // Removing the name is right here: the exclusive open succeeded, so this call created the
    // file.
    unlink(path.c_str());
    errno = error;
  }
  return file;
}

bool HostReplaceFile(const std::string& from, const std::string& to) {
  // rename replaces the target atomically but works only within one file system, so both paths
  // must be on the same one.
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool HostRemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool HostCreateFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool HostNoFileEntriesLeft(const std::string& folder) {
  struct statvfs fs;
  // Some file systems keep no inode count and report 0 in all; the second test keeps them from
  // looking exhausted.
  return statvfs(folder.c_str(), &fs) == 0 && fs.f_favail == 0 && fs.f_files > 0;
}

bool HostRandomBytes(uint8_t* buffer, size_t size) {
  // getentropy gives at most 256 bytes a call.
  for (size_t at = 0; at < size; at += 256) {
    // 600 bytes are fetched as 256, 256 and 88.
    if (getentropy(buffer + at, std::min<size_t>(256, size - at)) != 0) return false;
  }
  return true;
}

uint32_t HostProcessId() { return uint32_t(getpid()); }

std::string HostProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  const std::string exe(path, size_t(length));
  const size_t slash = exe.rfind('/');
  // For a program directly in the root, such as "/tool", the slash itself is kept, giving "/"
  // instead of an empty string.
  return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

bool HostEnginePath(const std::string& path, std::string& enginePath) {
  enginePath = path;
  return true;
}

const char* HostErrorText(int error) { return std::strerror(error); }
