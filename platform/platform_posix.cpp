// The POSIX twin of the platform layer, so that the engine runs and is tested on Linux.
//
// The engine keeps Windows paths (backslashes); this file turns them into '/' at its boundary and
// gives back full paths in backslash form. It imitates the Windows behaviour the engine relies on:
// error codes of folder creation, attributes with a read-only bit, and read-only files that cannot
// be opened for writing, replaced or deleted. The read-only bit is the absence of every write
// permission bit, and it is tested on the mode itself so that it holds for a process running as
// root too.
//
// Files below a target folder are reached from an open descriptor of that folder, one name part
// at a time with openat and O_NOFOLLOW: a symbolic link planted on the way is met as a link and
// refuses the entry, and one at the entry's own path is replaced or deleted itself, never used.
// This file system tells letter cases apart and Windows does not: names are used here as they are
// spelt, and the engine finds the other cases of a name it must match as Windows would (the kept
// settings file, a language file) in the listing of the folder.
//
// A temporary file of the extraction is locked (flock) from its creation until it is put in place
// or deleted, so that another run tells a live one from a leftover: the system drops the lock
// when the process ends, however it ends.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/code_page_1252.h"
#include "platform/dos_time.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "platform/read_only_mode.h"

namespace {

constexpr uint32_t kErrorAccessDenied = 5;  // ERROR_ACCESS_DENIED, for every other failure

// The entry file being written: made by PlatformCreateEntryFile and neither put in place nor
// deleted yet. The interrupt handler (at the end of this file) removes it, and a handler can reach
// only what the process holds globally; so this is a global, one of the layer's two. Its folder
// stays open for it, and so does a second descriptor of the file that holds its lock (closing the
// file's stream leaves the lock on), with the file's identity, so that only that very file is put
// in place or removed.
// `noted` is set last and cleared first, so the handler never reads half a record.
struct UnfinishedEntry {
  volatile sig_atomic_t noted;
  int folder;
  int lock;
  dev_t device;
  ino_t inode;
  char leaf[NAME_MAX + 1];
};
UnfinishedEntry unfinished = {0, -1, -1, 0, 0, {}};

bool SameFile(const struct stat& st, dev_t device, ino_t inode) {
  return st.st_dev == device && st.st_ino == inode;
}

void ForgetUnfinishedEntry() {
  unfinished.noted = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (unfinished.folder >= 0) close(unfinished.folder);
  if (unfinished.lock >= 0) close(unfinished.lock);  // the last descriptor: the lock goes
  unfinished.folder = -1;
  unfinished.lock = -1;
}

// Takes over the open folder `dir` and the locked descriptor `lock` of the file `leaf` in it.
void NoteUnfinishedEntry(int dir, int lock, const struct stat& st, const std::string& leaf) {
  ForgetUnfinishedEntry();
  memcpy(unfinished.leaf, leaf.c_str(), leaf.size() + 1);  // the caller checked the length
  unfinished.folder = dir;
  unfinished.lock = lock;
  unfinished.device = st.st_dev;
  unfinished.inode = st.st_ino;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  unfinished.noted = 1;
}

// Whether `leaf` names the unfinished file, and that file still stands at its name.
bool IsUnfinished(const std::string& leaf) {
  struct stat st;
  return unfinished.noted && leaf == unfinished.leaf &&
         fstatat(unfinished.folder, unfinished.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         SameFile(st, unfinished.device, unfinished.inode);
}

std::string ToSystemPath(const char* path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return converted;
}

bool IsReadOnly(const struct stat& st) { return ModeIsReadOnly(st.st_mode); }

bool ModeWrites(const char* mode) {
  return strchr(mode, 'w') != nullptr || strchr(mode, 'a') != nullptr ||
         strchr(mode, '+') != nullptr;
}

// An existing read-only regular file refuses writers, as it does on Windows.
bool ExistsReadOnly(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnly(st);
}


// The seconds of an MS-DOS date (high 16 bits) and time (low 16 bits) taken as local time; false
// for a value Windows would refuse to convert.
bool DosTimeToSeconds(uint32_t dosDateTime, time_t* seconds) {
  // mktime would otherwise roll month 13 into the next year and 30 February into March.
  if (!DosTimeValid(dosDateTime)) return false;
  const DosTimeFields t = SplitDosTime(dosDateTime);
  struct tm local = {};
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  local.tm_isdst = -1;
  *seconds = mktime(&local);
  return *seconds != static_cast<time_t>(-1);
}

// Sets the last-write time of an open file and keeps its access time; a date Windows would
// refuse leaves the time as it was, as it does there.
bool StampDescriptor(int fd, uint32_t dosDateTime) {
  time_t seconds;
  if (!DosTimeToSeconds(dosDateTime, &seconds)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // the access time is kept
  times[1].tv_sec = seconds;
  times[1].tv_nsec = 0;
  return futimens(fd, times) == 0;
}

// The permission bits that the attributes ask for.
mode_t ModeForAttributes(mode_t permissions, uint32_t attributes) {
  return ModeWithReadOnly(permissions, (attributes & kAttributeReadOnly) != 0);
}

// --- below a target folder ----------------------------------------------------------------------

// The target folder as the caller gave it, less the engine's closing backslash. An empty folder
// is the current one, as for a relative path on Windows. When a file is to be made and the
// folder is missing, it is made with all its missing levels, as the caller's own path: links
// there are followed like in any path the user gives.
int OpenTargetFolder(const char* folder, bool create) {
  std::string path(folder);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.empty()) path = ".";
  const int dir = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0 || errno != ENOENT || !create) return dir;
  for (size_t end = path.find('/', 1); ; end = path.find('/', end + 1)) {
    mkdir(path.substr(0, end).c_str(), 0777);  // failures show when the folder is opened
    if (end == std::string::npos) break;
  }
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A part of a payload name (code page 1252) as this file system spells it (UTF-8), so that a name
// the build took from a folder comes back under the same name.
std::string HostPart(const std::string& part) { return Cp1252ToUtf8(part); }

// A name part the engine should never hand over; refused here as well, so that this layer alone
// keeps every path below the target folder.
bool IsPlainPart(const std::string& part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

// Why an openat of `part` in `dir` failed: a link (refused), nothing there, or something else.
int ClassifyFailure(int dir, const std::string& part) {
  const int error = errno;
  struct stat st;
  if (fstatat(dir, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    return kEntryOpLinked;
  }
  return error == ENOENT ? kEntryOpMissing : kEntryOpFailed;
}

// Enters the folders of `name` from the target folder, creating missing ones when asked. On
// success returns the open folder that holds the entry and sets *leaf to the entry's last part;
// otherwise returns -1 with *result saying why.
int EnterEntryFolder(const char* folder, const char* name, bool create, std::string* leaf,
                     int* result) {
  int dir = OpenTargetFolder(folder, create);
  if (dir < 0) {
    *result = kEntryOpFailed;
    return -1;
  }
  const char* part = name;
  for (;;) {
    const char* const end = strchr(part, '\\');
    if (end == nullptr) {
      *leaf = HostPart(part);
      if (IsPlainPart(*leaf)) return dir;
      close(dir);
      *result = kEntryOpFailed;
      return -1;
    }
    const std::string component = HostPart(std::string(part, static_cast<size_t>(end - part)));
    int next = -1;
    if (IsPlainPart(component)) {
      const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      next = openat(dir, component.c_str(), flags);
      if (next < 0 && errno == ENOENT && create &&
          (mkdirat(dir, component.c_str(), 0777) == 0 || errno == EEXIST)) {
        next = openat(dir, component.c_str(), flags);
      }
      if (next < 0) *result = ClassifyFailure(dir, component);
    } else {
      *result = kEntryOpFailed;
    }
    close(dir);
    if (next < 0) return -1;
    dir = next;
    part = end + 1;
  }
}

}  // namespace

// The signals a host's handler removes the unfinished file on: held while the file is made and
// noted, and while it is put in place or deleted and forgotten, so that none falls in between.
void PlatformHoldInterrupts(HeldInterrupts& held) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterruptSignals) sigaddset(&set, signal);
  sigprocmask(SIG_BLOCK, &set, &held.saved);
}

void PlatformResumeInterrupts(const HeldInterrupts& held) { sigprocmask(SIG_SETMASK, &held.saved, nullptr); }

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
  return chmod(system.c_str(), ModeForAttributes(st.st_mode & 07777, attributes)) == 0;
}

bool PlatformStampFileTime(const char* path, uint32_t dosDateTime) {
  const std::string system = ToSystemPath(path);
  // Opening for writing first, as the Windows side does: a read-only file keeps its time.
  if (ExistsReadOnly(system)) return false;
  const int fd = open(system.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool stamped = StampDescriptor(fd, dosDateTime);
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
  // POSIX has no sharing modes to grant or deny; the index matters on Windows only. The path is
  // the caller's own (the archive), so a backslash in it is an ordinary character.
  if (ModeWrites(mode) && ExistsReadOnly(path)) {
    errno = EACCES;
    return nullptr;
  }
  return fopen(path, mode);
}

void PlatformShowError(WindowHandle owner, const char* text, const char* caption) {
  const PosixDialog* const dialog = static_cast<const PosixDialog*>(owner);
  if (dialog && dialog->showError) dialog->showError(dialog->user, text, caption);
}

void PlatformSetControlText(WindowHandle dialog, int controlId, const char* text) {
  const PosixDialog* const host = static_cast<const PosixDialog*>(dialog);
  if (host && host->setControlText) host->setControlText(host->user, controlId, text);
}

// --- files below the target folder ----------------------------------------------------------

int PlatformProbeEntry(const char* folder, const char* name, char* found) {
  strcpy(found, name);
  std::string leaf;
  int result = kEntryOpFailed;
  const int dir = EnterEntryFolder(folder, name, false, &leaf, &result);
  if (dir < 0) return result == kEntryOpLinked ? kEntryOpLinked : kEntryOpMissing;
  struct stat st;
  if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result = kEntryOpMissing;
  } else {
    result = S_ISREG(st.st_mode) || S_ISLNK(st.st_mode) ? kEntryOpTaken : kEntryOpNotAFile;
  }
  close(dir);
  return result;
}

int PlatformListEntryFolder(const char* folder, const char* name,
                            void (*take)(void* user, const char* leaf), void* user) {
  std::string leaf;
  int result = kEntryOpFailed;
  const int dir = EnterEntryFolder(folder, name, false, &leaf, &result);
  if (dir < 0) return result;
  DIR* const listing = fdopendir(dir);  // takes the descriptor over
  if (listing == nullptr) {
    close(dir);
    return kEntryOpFailed;
  }
  std::string ansi;
  while (const dirent* item = readdir(listing)) {
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0) continue;
    if (Utf8ToCp1252(item->d_name, ansi)) take(user, ansi.c_str());
  }
  closedir(listing);
  return kEntryOpDone;
}

int PlatformRemoveLeftover(const char* folder, const char* name) {
  std::string leaf;
  int result = kEntryOpFailed;
  const int dir = EnterEntryFolder(folder, name, false, &leaf, &result);
  if (dir < 0) return result;
  // Looked at before it is opened: a pipe or a device of that name is never opened.
  struct stat seen;
  result = kEntryOpFailed;
  if (fstatat(dir, leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    result = kEntryOpMissing;
  } else if (S_ISREG(seen.st_mode)) {
    const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened;
    struct stat now;
    // The writer's lock goes only with its process: a lock taken here proves it gone. The name
    // must still hold the file that was locked when it is removed.
    if (fd >= 0 && fstat(fd, &opened) == 0 && SameFile(opened, seen.st_dev, seen.st_ino) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(now, opened.st_dev, opened.st_ino) && unlinkat(dir, leaf.c_str(), 0) == 0) {
      result = kEntryOpDone;
    }
    if (fd >= 0) close(fd);
  }
  close(dir);
  return result;
}

uint64_t PlatformRunSeed() {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  const uint64_t nanoseconds = uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
  return (uint64_t(uint32_t(getpid())) << 32) ^ nanoseconds;
}

void PlatformStandingName(const char*, const char* name, char* standing) { strcpy(standing, name); }

int PlatformDeleteEntry(const char* folder, const char* name) {
  std::string leaf;
  int result = kEntryOpFailed;
  const int dir = EnterEntryFolder(folder, name, false, &leaf, &result);
  if (dir < 0) return result;
  HeldInterrupts held;
  PlatformHoldInterrupts(held);
  struct stat st;
  if (unfinished.noted && leaf == unfinished.leaf) {
    // The run's own temporary file: removed only while its name holds the file it made.
    result = IsUnfinished(leaf) && unlinkat(unfinished.folder, unfinished.leaf, 0) == 0
                 ? kEntryOpDone
                 : kEntryOpFailed;
    ForgetUnfinishedEntry();
  } else if (fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    result = kEntryOpMissing;
  } else if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st))) {
    result = kEntryOpFailed;  // as on Windows: folders and read-only files are not deleted here
  } else {
    result = unlinkat(dir, leaf.c_str(), 0) == 0 ? kEntryOpDone : kEntryOpFailed;
  }
  PlatformResumeInterrupts(held);
  close(dir);
  return result;
}

int PlatformCreateEntryFile(const char* folder, const char* name, FILE** file) {
  *file = nullptr;
  std::string leaf;
  int result = kEntryOpFailed;
  const int dir = EnterEntryFolder(folder, name, true, &leaf, &result);
  if (dir < 0) return result;
  if (leaf.size() >= sizeof unfinished.leaf) {
    close(dir);
    return kEntryOpFailed;
  }
  HeldInterrupts held;
  PlatformHoldInterrupts(held);
  const int fd = openat(dir, leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    PlatformResumeInterrupts(held);
    close(dir);
    return error == EEXIST ? kEntryOpTaken : kEntryOpFailed;
  }
  // Another run may have opened the new file between its creation and the lock, taken it for a
  // leftover and removed it: then the lock is refused, or the name no longer holds the file.
  // Either way it is given up, and removed by nobody but that run.
  const int lock = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  struct stat opened;
  struct stat named;
  const bool locked = lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 &&
                     fstatat(dir, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                     SameFile(named, opened.st_dev, opened.st_ino);
  if (!locked) {
    if (lock >= 0) close(lock);
    close(fd);
    PlatformResumeInterrupts(held);
    close(dir);
    return kEntryOpTaken;
  }
  NoteUnfinishedEntry(dir, lock, opened, leaf);
  PlatformResumeInterrupts(held);
  *file = fdopen(fd, "w+b");
  if (*file == nullptr) {
    close(fd);
    PlatformDeleteEntry(folder, name);
    return kEntryOpFailed;
  }
  return kEntryOpDone;
}

int PlatformReplaceEntry(const char* folder, const char* temporary, const char* name,
                         bool replaceReadOnly) {
  const char* const separator = strrchr(temporary, '\\');
  const std::string temporaryLeaf = separator ? separator + 1 : temporary;
  std::string leaf;
  int result = kEntryOpFailed;
  const int dir = EnterEntryFolder(folder, name, false, &leaf, &result);
  if (dir < 0) return result == kEntryOpLinked ? kEntryOpLinked : kEntryOpFailed;
  HeldInterrupts held;
  PlatformHoldInterrupts(held);
  struct stat st;
  const bool present = fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // Windows refuses to replace a folder, and a read-only file unless its attribute is cleared
  // first; so does this twin. A rename here would replace either read-only file in one step.
  if (present && S_ISREG(st.st_mode) && IsReadOnly(st) && !replaceReadOnly) {
    result = kEntryOpReadOnly;
  } else if (present && S_ISDIR(st.st_mode)) {
    result = kEntryOpFailed;
  } else if (!IsUnfinished(temporaryLeaf)) {
    result = kEntryOpFailed;  // only the file this run made, from the folder it made it in
  } else {
    result = renameat(unfinished.folder, unfinished.leaf, dir, leaf.c_str()) == 0 ? kEntryOpDone
                                                                                 : kEntryOpFailed;
  }
  if (result == kEntryOpDone) ForgetUnfinishedEntry();
  PlatformResumeInterrupts(held);
  close(dir);
  return result;
}

int PlatformStampEntry(const char* folder, const char* name, uint32_t dosDateTime,
                       uint32_t attributes) {
  std::string leaf;
  int result = kEntryOpFailed;
  const int dir = EnterEntryFolder(folder, name, false, &leaf, &result);
  if (dir < 0) return result;
  // Looked at first: anything but a regular file is not opened (a pipe would wait for a writer,
  // a device could act on the open). O_NOFOLLOW: a link at the path is not opened either, so
  // neither its time nor its target's changes.
  struct stat seen;
  if (fstatat(dir, leaf.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    close(dir);
    return kEntryOpMissing;
  }
  if (S_ISLNK(seen.st_mode)) {
    close(dir);
    return kEntryOpLinked;
  }
  if (!S_ISREG(seen.st_mode)) {
    close(dir);
    return kEntryOpNotAFile;
  }
  const int fd = openat(dir, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    result = ClassifyFailure(dir, leaf);
    close(dir);
    return result;
  }
  close(dir);
  struct stat st;
  result = kEntryOpFailed;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Time first, as Windows opens the file for writing to set it: a read-only file keeps its
    // time. The attributes follow whether or not the time could be set.
    if (!IsReadOnly(st)) StampDescriptor(fd, dosDateTime);
    const mode_t wanted = ModeForAttributes(st.st_mode & 07777, attributes);
    result = fchmod(fd, wanted) == 0 ? kEntryOpDone : kEntryOpFailed;
  }
  close(fd);
  return result;
}

// --- interrupts -------------------------------------------------------------------------------

namespace {

// The host's temporary output, kept with a flag that the handler reads: with `unfinished`, the
// only state of the layer, as a handler can reach only what the process holds globally.
volatile sig_atomic_t outputNamed = 0;
char outputPath[PATH_MAX];

// Only calls that are safe in a signal handler: fstatat, unlinkat, unlink, sigaction, raise.
void OnInterrupt(int signal) {
  if (outputNamed) unlink(outputPath);
  struct stat st;
  if (unfinished.noted && fstatat(unfinished.folder, unfinished.leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameFile(st, unfinished.device, unfinished.inode)) {
    unlinkat(unfinished.folder, unfinished.leaf, 0);
  }
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);  // delivered when the handler returns: the process ends by the signal
}

}  // namespace

void PlatformRemoveFilesOnInterrupt() {
  for (const int signal : kInterruptSignals) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = OnInterrupt;
    sigemptyset(&handler.sa_mask);
    for (const int other : kInterruptSignals) sigaddset(&handler.sa_mask, other);
    sigaction(signal, &handler, nullptr);
  }
}

void PlatformNameInterruptedOutput(const char* path) {
  outputNamed = 0;
  if (path != nullptr && strlen(path) < sizeof outputPath) {
    memcpy(outputPath, path, strlen(path) + 1);
    outputNamed = 1;
  }
}
