// The build's output and stub (see setupkit_output_path.h).
#include "tools/setupkit_output_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "archive/archive_format.h"
#include "pack/input_file.h"
#include "platform/platform.h"

namespace {

// Names tried before the creation gives up; each is new and random, so only a folder crowded
// with planted names could use them all.
constexpr int kTemporaryAttempts = 100;
constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The output's absolute path with its folder resolved (the file itself need not exist).
std::string ResolvedOutput(const std::string& out) {
  const size_t slash = out.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : out.substr(0, slash));
  const std::string leaf = slash == std::string::npos ? out : out.substr(slash + 1);
  const std::string real = RealPath(folder);
  if (real.empty()) return std::string();
  return (real == "/" ? "" : real) + "/" + leaf;
}

bool InsideFolder(const std::string& out, const std::string& folder) {
  const std::string root = RealPath(folder);
  const std::string target = ResolvedOutput(out);
  return !root.empty() && !target.empty() &&
         (target == root || target.compare(0, root.size() + 1, root + "/") == 0);
}

// A new name beside `out`: OUT.XXXXXX.tmp with six random letters and digits.
std::string TemporaryName(const std::string& out, int attempt) {
  uint8_t random[6] = {};
  if (getentropy(random, sizeof random) != 0) {
    // No entropy: the process id and the attempt still make the names differ; O_EXCL keeps
    // them safe either way.
    const uint32_t seed = uint32_t(getpid()) * 2654435761u + uint32_t(attempt);
    for (size_t i = 0; i < sizeof random; i++) random[i] = uint8_t(seed >> (i * 5));
  }
  std::string name = out + ".";
  for (const uint8_t r : random) name += kNameCharacters[r % (sizeof kNameCharacters - 1)];
  return name + ".tmp";
}

}  // namespace

const char* OutputConflict(const std::string& out, const FolderListing& listing, const char* stub) {
  struct stat st;
  const bool exists = stat(out.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return "the output is a folder";
  if (exists && !S_ISREG(st.st_mode)) {
    return "the output exists and is not a regular file (a device, a pipe or a socket)";
  }
  if (InsideFolder(out, listing.root)) return "the output lies inside the folder being archived";
  if (!exists) return nullptr;
  const FileIdentity output = IdentityOf(st);
  for (const FolderItem& item : listing.items) {
    if (!item.isFolder && SameObject(item.identity, output)) {
      return "the output is one of the files being archived";
    }
  }
  struct stat stubStat;
  if (stub != nullptr && stat(stub, &stubStat) == 0 && SameObject(IdentityOf(stubStat), output)) {
    return "the output is the stub";
  }
  return nullptr;
}

bool ReadStub(const char* path, std::vector<uint8_t>& bytes, std::string& problem) {
  // O_NONBLOCK: opening a pipe for reading would otherwise wait for a writer.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    problem = std::strerror(errno);
    return false;
  }
  struct stat st;
  bool read = false;
  if (fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = "not a regular file";
  } else if (st.st_size < kSmallestStub || st.st_size > kLargestStub) {
    problem = std::to_string(st.st_size) + " bytes; a stub must be " + std::to_string(kSmallestStub) +
              " to " + std::to_string(kLargestStub) + " bytes for the setup to find its payload";
  } else {
    bytes.resize(size_t(st.st_size));
    size_t got = 0;
    size_t more = 0;
    uint8_t extra;  // a byte past the size shows a stub that grew meanwhile
    if (!ReadInput(fd, bytes.data(), bytes.size(), &got) || !ReadInput(fd, &extra, 1, &more)) {
      problem = std::strerror(errno);
    } else if (got != bytes.size() || more != 0) {
      problem = "it changed while it was read";
    } else {
      read = true;
    }
  }
  close(fd);
  return read;
}

bool CreateTemporaryOutput(const std::string& out, TemporaryOutput& temporary, std::string& problem) {
  for (int attempt = 0; attempt < kTemporaryAttempts; attempt++) {
    const std::string name = TemporaryName(out, attempt);
    HeldInterrupts held;
    PlatformHoldInterrupts(held);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) PlatformNameInterruptedOutput(name.c_str());
    const int error = errno;
    PlatformResumeInterrupts(held);
    if (fd < 0 && error == EEXIST) continue;
    if (fd < 0) {
      problem = "cannot create a temporary file beside it: " + std::string(std::strerror(error));
      errno = error;  // the caller tells a full disk apart
      return false;
    }
    temporary.path = name;
    temporary.file = fdopen(fd, "wb");
    if (temporary.file == nullptr) {
      problem = std::strerror(errno);
      close(fd);
      DiscardTemporaryOutput(temporary);
      return false;
    }
    return true;
  }
  problem = "cannot create a temporary file beside it: every name tried was taken";
  return false;
}

void DiscardTemporaryOutput(TemporaryOutput& temporary) {
  if (temporary.file != nullptr) std::fclose(temporary.file);
  temporary.file = nullptr;
  if (temporary.path.empty()) return;
  HeldInterrupts held;
  PlatformHoldInterrupts(held);
  unlink(temporary.path.c_str());
  PlatformNameInterruptedOutput(nullptr);
  PlatformResumeInterrupts(held);
  temporary.path.clear();
}

bool RenameTemporaryOutput(TemporaryOutput& temporary, const std::string& out) {
  HeldInterrupts held;
  PlatformHoldInterrupts(held);
  const bool renamed = std::rename(temporary.path.c_str(), out.c_str()) == 0;
  const int error = errno;
  if (renamed) {
    PlatformNameInterruptedOutput(nullptr);
    temporary.path.clear();
  }
  PlatformResumeInterrupts(held);
  errno = error;
  return renamed;
}
