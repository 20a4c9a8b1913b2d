// The POSIX twin of the platform layer, so that the engine runs and is tested on Linux.
//
// The engine keeps Windows paths (backslashes); this file turns them into '/' at its boundary and
// gives back full paths in backslash form. It imitates the Windows behaviour the engine relies on:
// error codes of folder creation, attributes with a read-only bit, and read-only files that cannot
// be opened for writing or deleted. The read-only bit is the absence of every write permission bit,
// and it is tested on the mode itself so that it holds for a process running as root too.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/platform.h"

namespace {

constexpr uint32_t kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED, for every other failure
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

std::string ToSystemPath(const char* path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return converted;
}

bool IsReadOnly(const struct stat& st) { return (st.st_mode & kWriteBits) == 0; }

bool ModeWrites(const char* mode) {
  return strchr(mode, 'w') != nullptr || strchr(mode, 'a') != nullptr ||
         strchr(mode, '+') != nullptr;
}

// An existing regular file without write bits refuses writers, as a read-only file does on Windows.
bool ExistsReadOnly(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnly(st);
}

}  // namespace

bool PlatformCreateDirectory(const char* path, uint32_t* lastError) {
  if (mkdir(ToSystemPath(path).c_str(), 0777) == 0) return true;
  if (lastError) {
    // A missing parent, or a parent that is a file, is "path not found" on Windows.
    if (errno == ENOENT || errno == ENOTDIR) {
      *lastError = kErrorPathNotFound;
    } else if (errno == EEXIST) {
      *lastError = kErrorAlreadyExists;
    } else {
      *lastError = kErrorAccessDenied;
    }
  }
  return false;
}

uint32_t PlatformGetFileAttributes(const char* path) {
  struct stat st;
  if (stat(ToSystemPath(path).c_str(), &st) != 0) return kInvalidFileAttributes;
  uint32_t attributes = S_ISDIR(st.st_mode) ? kAttributeDirectory : kAttributeArchive;
  if (IsReadOnly(st)) attributes |= kAttributeReadOnly;
  return attributes;
}

bool PlatformSetFileAttributes(const char* path, uint32_t attributes) {
  const std::string system = ToSystemPath(path);
  struct stat st;
  if (stat(system.c_str(), &st) != 0) return false;
  const mode_t permissions = st.st_mode & 07777;
  const mode_t wanted =
      (attributes & kAttributeReadOnly) ? (permissions & ~kWriteBits) : (permissions | S_IWUSR);
  return chmod(system.c_str(), wanted) == 0;
}

bool PlatformStampFileTime(const char* path, uint32_t dosDateTime) {
  const std::string system = ToSystemPath(path);
  // Opening for writing first, as the Windows side does: a read-only file keeps its time.
  if (ExistsReadOnly(system)) return false;
  const int fd = open(system.c_str(), O_WRONLY);
  if (fd < 0) return false;

  const uint32_t date = dosDateTime >> 16;
  const uint32_t time = dosDateTime & 0xFFFF;
  struct tm local = {};
  local.tm_year = static_cast<int>(date >> 9) + 80;  // years since 1900; DOS counts from 1980
  local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  local.tm_mday = static_cast<int>(date & 31);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_min = static_cast<int>((time >> 5) & 63);
  local.tm_sec = static_cast<int>(time & 31) * 2;
  local.tm_isdst = -1;
  // A date Windows would refuse to convert leaves the time as it was, as it does there; mktime
  // would otherwise roll month 0 or 13 into a neighbouring year.
  const bool valid = local.tm_mon >= 0 && local.tm_mon <= 11 && local.tm_mday >= 1 &&
                     local.tm_hour <= 23 && local.tm_min <= 59 && local.tm_sec <= 59;
  bool stamped = false;
  if (valid) {
    const int day = local.tm_mday;
    const time_t seconds = mktime(&local);
    // mktime rolls a day beyond the month's end (30 February) into the next month; Windows
    // refuses such a date.
    if (seconds != static_cast<time_t>(-1) && local.tm_mday == day) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;  // the access time is kept
      times[1].tv_sec = seconds;
      times[1].tv_nsec = 0;
      stamped = futimens(fd, times) == 0;
    }
  }
  close(fd);
  return stamped;
}

bool PlatformFullPath(const char* path, char* fullPath, uint32_t size) {
  std::string system = ToSystemPath(path);
  if (system.empty() || size == 0) return false;
  if (system[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    system = std::string(cwd) + "/" + system;
  }
  // Fold "." and ".." and repeated separators, as the Windows call does, without touching the
  // file system: the path need not exist.
  std::string folded;
  size_t start = 0;
  while (start <= system.size()) {
    size_t end = system.find('/', start);
    if (end == std::string::npos) end = system.size();
    const std::string part = system.substr(start, end - start);
    if (part == "..") {
      const size_t cut = folded.rfind('/');
      folded.erase(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      folded += "/" + part;
    }
    start = end + 1;
  }
  if (folded.empty()) folded = "/";
  if (system.back() == '/' && folded.back() != '/') folded += "/";
  if (folded.size() + 1 > size) return false;
  for (size_t i = 0; i < folded.size(); i++) fullPath[i] = folded[i] == '/' ? '\\' : folded[i];
  fullPath[folded.size()] = '\0';
  return true;
}

int PlatformRemoveFile(const char* path) {
  const std::string system = ToSystemPath(path);
  // Files only, and not read-only ones, as on Windows; folders are never removed here.
  if (ExistsReadOnly(system)) {
    errno = EACCES;
    return -1;
  }
  return unlink(system.c_str());
}

FILE* PlatformOpenFile(const char* path, const char* mode, int /*shareIndex*/) {
  // POSIX has no sharing modes to grant or deny; the index matters on Windows only.
  const std::string system = ToSystemPath(path);
  if (ModeWrites(mode) && ExistsReadOnly(system)) {
    errno = EACCES;
    return nullptr;
  }
  return fopen(system.c_str(), mode);
}

void PlatformShowError(WindowHandle owner, const char* text, const char* caption) {
  const PosixDialog* const dialog = static_cast<const PosixDialog*>(owner);
  if (dialog && dialog->showError) dialog->showError(dialog->user, text, caption);
}

void PlatformSetControlText(WindowHandle dialog, int controlId, const char* text) {
  const PosixDialog* const host = static_cast<const PosixDialog*>(dialog);
  if (host && host->setControlText) host->setControlText(host->user, controlId, text);
}
