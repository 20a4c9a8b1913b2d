// Test helper, loaded with LD_PRELOAD into setupkit: the faults that a run meets only by bad luck,
// made to happen at a chosen moment, so that tests can watch what the tool does about them.
// Each fault is switched on by its environment variables:
//
//   FAULT_CORRUPT_TMP=1            a file the process creates under a name ending in ".tmp" gets
//                                  one byte flipped in its middle right after its stream is closed,
//                                  as a faulty disk or writer would leave it;
//   FAULT_SWAP_LEAF=NAME           the first time a file (not a folder) named NAME is opened with
//   FAULT_SWAP_COMMAND=CMD         openat, the shell command CMD runs: before the open
//   FAULT_SWAP_WHEN=open|read      (FAULT_SWAP_WHEN=open), or after the first read from it (read),
//                                  so that the file or its folder is swapped at that moment;
//   FAULT_SIGNAL=INT|TERM|HUP|     the process sends itself that signal at its Nth fwrite to a
//                KILL|STOP         stream other than stdout and stderr, or with
//   FAULT_SIGNAL_AFTER=N           FAULT_SIGNAL_WHEN=create right after its Nth creation of a new
//   FAULT_SIGNAL_WHEN=write|create file (O_CREAT with O_EXCL), where an interrupt that is not held
//                                  would find the file made and not yet noted;
//   FAULT_COMMAND=CMD              the shell command CMD runs at the Nth fwrite to such a stream,
//   FAULT_COMMAND_AFTER=N          and the process goes on once it has ended;
//   FAULT_FULL_AFTER=N             fwrite to such streams fails with ENOSPC once N bytes in all
//                                  have gone through it, as on a full disk;
//   FAULT_NO_INODES=1              a file created with open or openat fails with ENOSPC, statvfs
//                                  reports no free inode, as on a file system whose inodes are used
//                                  up while blocks are left.
//
// The command runs without the helper and without these variables. Built without the
// sanitizers: it must not be the sanitized runtime's first library (the tests relax that check).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

template <typename Function>
Function Real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool Enabled(const char* variable) { return std::getenv(variable) != nullptr; }

// --- a corrupted temporary file -----------------------------------------------------------------

int watchedDescriptor = -1;
char watchedPath[4096];

void WatchCreated(int fd, const char* path, int flags) {
  const size_t length = std::strlen(path);
  if (fd >= 0 && (flags & O_CREAT) && Enabled("FAULT_CORRUPT_TMP") && length >= 4 &&
      length < sizeof watchedPath && std::strcmp(path + length - 4, ".tmp") == 0) {
    watchedDescriptor = fd;
    std::memcpy(watchedPath, path, length + 1);
  }
}

void FlipMiddleByte(const char* path) {
  FILE* file = std::fopen(path, "r+b");
  if (file == nullptr) return;
  if (std::fseek(file, 0, SEEK_END) == 0) {
    const long middle = std::ftell(file) / 2;
    if (std::fseek(file, middle, SEEK_SET) == 0) {
      const int byte = std::fgetc(file);
      if (byte != EOF && std::fseek(file, middle, SEEK_SET) == 0) std::fputc(byte ^ 0x5A, file);
    }
  }
  std::fclose(file);
}

// --- a file swapped between the walk and the read -----------------------------------------------

// Runs a command without the helper and its variables.
void RunCommand(const char* command) {
  char copy[4096];
  std::snprintf(copy, sizeof copy, "%s", command);
  for (const char* variable : {"LD_PRELOAD", "FAULT_SWAP_LEAF", "FAULT_SWAP_COMMAND", "FAULT_CORRUPT_TMP",
                               "FAULT_SIGNAL", "FAULT_SIGNAL_AFTER", "FAULT_SIGNAL_WHEN", "FAULT_FULL_AFTER",
                               "FAULT_COMMAND", "FAULT_COMMAND_AFTER", "FAULT_NO_INODES"}) {
    unsetenv(variable);
  }
  if (std::system(copy) != 0) std::fprintf(stderr, "fault_shim: the command failed\n");
}

bool swapDone = false;
int swapReadDescriptor = -1;  // the opened file whose first read runs the command

void RunSwapCommand() {
  swapDone = true;
  const char* const command = std::getenv("FAULT_SWAP_COMMAND");
  if (command == nullptr) return;
  char copy[4096];
  std::snprintf(copy, sizeof copy, "%s", command);
  RunCommand(copy);
}

// Whether this open is the one the swap waits for.
bool SwapTarget(const char* path, int flags) {
  const char* const leaf = std::getenv("FAULT_SWAP_LEAF");
  if (swapDone || leaf == nullptr || (flags & O_DIRECTORY)) return false;
  const char* const slash = std::strrchr(path, '/');
  return std::strcmp(slash ? slash + 1 : path, leaf) == 0;
}

bool SwapAfterRead() {
  const char* const when = std::getenv("FAULT_SWAP_WHEN");
  return when != nullptr && std::strcmp(when, "read") == 0;
}

void SignalAtCreation(int fd, int flags);

int OpenWithFaults(int (*open)(int, const char*, int, ...), int dir, const char* path, int flags,
                   mode_t mode) {
  if ((flags & O_CREAT) && Enabled("FAULT_NO_INODES")) {
    errno = ENOSPC;
    return -1;
  }
  const bool target = SwapTarget(path, flags);
  if (target && !SwapAfterRead()) RunSwapCommand();
  const int fd = open(dir, path, flags, mode);
  if (target && SwapAfterRead() && fd >= 0) swapReadDescriptor = fd;
  WatchCreated(fd, path, flags);
  SignalAtCreation(fd, flags);
  return fd;
}

// --- an interrupt, a full disk ------------------------------------------------------------------

long writesSeen = 0;
long creationsSeen = 0;
long commandWrites = 0;
long bytesSeen = 0;

int SignalNamed(const char* name) {
  if (std::strcmp(name, "INT") == 0) return SIGINT;
  if (std::strcmp(name, "HUP") == 0) return SIGHUP;
  if (std::strcmp(name, "KILL") == 0) return SIGKILL;
  if (std::strcmp(name, "STOP") == 0) return SIGSTOP;
  return SIGTERM;
}

bool SignalAtCreations() {
  const char* const when = std::getenv("FAULT_SIGNAL_WHEN");
  return when != nullptr && std::strcmp(when, "create") == 0;
}

// Raises the signal the Nth time `seen` is counted up, when it is asked for at this kind of call.
void MaybeSignal(long& seen, bool atCreations) {
  const char* const signal = std::getenv("FAULT_SIGNAL");
  const char* const after = std::getenv("FAULT_SIGNAL_AFTER");
  if (signal == nullptr || after == nullptr || SignalAtCreations() != atCreations) return;
  if (++seen == std::atol(after)) raise(SignalNamed(signal));
}

void SignalAtCreation(int fd, int flags) {
  if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL)) MaybeSignal(creationsSeen, true);
}

// How many of `size` bytes the full disk lets through; 0 with errno set once it is full.
size_t RoomOnDisk(size_t size) {
  const char* const limit = std::getenv("FAULT_FULL_AFTER");
  if (limit == nullptr) return size;
  const long left = std::atol(limit) - bytesSeen;
  if (left >= long(size)) return size;
  errno = ENOSPC;
  return left > 0 ? size_t(left) : 0;
}

}  // namespace

extern "C" {

int openat(int dir, const char* path, int flags, ...) {
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  return OpenWithFaults(real, dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  static auto real = Real<int (*)(int, const char*, int, ...)>("openat64");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  return OpenWithFaults(real, dir, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  static auto real = Real<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_CREAT) && Enabled("FAULT_NO_INODES")) {
    errno = ENOSPC;
    return -1;
  }
  const int fd = real(path, flags, mode);
  WatchCreated(fd, path, flags);
  return fd;
}

int open64(const char* path, int flags, ...) {
  static auto real = Real<int (*)(const char*, int, ...)>("open64");
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list args;
    va_start(args, flags);
    mode = mode_t(va_arg(args, int));
    va_end(args);
  }
  const int fd = real(path, flags, mode);
  WatchCreated(fd, path, flags);
  return fd;
}

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = Real<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t got = real(fd, buffer, count);
  if (fd == swapReadDescriptor && got > 0) {
    swapReadDescriptor = -1;
    RunSwapCommand();
  }
  return got;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto real = Real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (stream == stdout || stream == stderr || size != 1) return real(data, size, count, stream);
  MaybeSignal(writesSeen, false);
  const char* const command = std::getenv("FAULT_COMMAND");
  const char* const commandAfter = std::getenv("FAULT_COMMAND_AFTER");
  if (command != nullptr && commandAfter != nullptr && ++commandWrites == std::atol(commandAfter)) {
    RunCommand(command);
  }
  const size_t room = RoomOnDisk(count);
  const int error = errno;
  const size_t written = room > 0 ? real(data, 1, room, stream) : 0;
  bytesSeen += long(written);
  if (room < count) errno = error;
  return written;
}

int statvfs(const char* path, struct statvfs* fs) {
  static auto real = Real<int (*)(const char*, struct statvfs*)>("statvfs");
  const int result = real(path, fs);
  if (result == 0 && Enabled("FAULT_NO_INODES")) fs->f_ffree = fs->f_favail = 0;
  return result;
}

int fclose(FILE* file) {
  static auto real = Real<int (*)(FILE*)>("fclose");
  const bool flip = file != nullptr && watchedDescriptor >= 0 && fileno(file) == watchedDescriptor;
  const int result = real(file);
  if (flip) {
    watchedDescriptor = -1;
    FlipMiddleByte(watchedPath);
  }
  return result;
}

}  // extern "C"
