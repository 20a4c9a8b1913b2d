// The build's output and stub (see setupkit_output_path.h).
#include "tools/setupkit_output_path.h"

#include <cerrno>
#include <cstring>

#include "archive/archive_format.h"
#include "platform/host_console.h"
#include "platform/host_files.h"

namespace {

// Names tried before the creation gives up; each is new and random, so only a folder crowded
// with planted names could use them all.
constexpr int kTemporaryAttempts = 100;
constexpr char kNameCharacters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The output's absolute path with its folder resolved (the file itself need not exist).
std::string ResolvedOutput(const std::string& out) {
  const size_t slash = HostLastSeparator(out);
  const std::string folder = slash == std::string::npos ? "." : out.substr(0, slash == 0 ? 1 : slash);
  const std::string leaf = slash == std::string::npos ? out : out.substr(slash + 1);
  std::string real = HostRealPath(folder);
  if (real.empty()) return std::string();
  if (!IsHostSeparator(real.back())) real += kHostSeparator;
  return real + leaf;
}

bool InsideFolder(const std::string& out, const std::string& folder) {
  const std::string root = HostRealPath(folder);
  const std::string target = ResolvedOutput(out);
  return !root.empty() && !target.empty() &&
         (target == root || target.compare(0, root.size() + 1, root + kHostSeparator) == 0);
}

// A new name beside `out`: OUT.XXXXXX.tmp with six random letters and digits.
std::string TemporaryName(const std::string& out, int attempt) {
  uint8_t random[6] = {};
  if (!HostRandomBytes(random, sizeof random)) {
    // No entropy: the process id and the attempt still make the names differ; the exclusive
    // creation keeps them safe either way.
    const uint32_t seed = HostProcessId() * 2654435761u + uint32_t(attempt);
    for (size_t i = 0; i < sizeof random; i++) random[i] = uint8_t(seed >> (i * 5));
  }
  std::string name = out + ".";
  for (const uint8_t r : random) name += kNameCharacters[r % (sizeof kNameCharacters - 1)];
  return name + ".tmp";
}

}  // namespace

const char* OutputConflict(const std::string& out, const FolderListing& listing, const char* stub) {
  if (const char* const why = HostPathNamesNoFile(out)) return why;
  HostStatus output;
  const bool exists = HostStatusOfPath(out, true, &output);
  if (exists && output.kind == kHostFolder) return "the output is a folder";
  if (exists && output.kind != kHostFile) {
    return "the output exists and is not a regular file (a device, a pipe or a socket)";
  }
  if (InsideFolder(out, listing.root)) return "the output lies inside the folder being archived";
  if (!exists) return nullptr;
  for (const FolderItem& item : listing.items) {
    if (!item.isFolder && SameObject(item.identity, output)) {
      return "the output is one of the files being archived";
    }
  }
  HostStatus stubStatus;
  if (stub != nullptr && HostStatusOfPath(stub, true, &stubStatus) && SameObject(stubStatus, output)) {
    return "the output is the stub";
  }
  return nullptr;
}

bool ReadStub(const char* path, std::vector<uint8_t>& bytes, std::string& problem) {
  HostHandle file;
  if (!HostOpenFile(path, &file)) {
    problem = HostErrorText(errno);
    return false;
  }
  HostStatus st;
  bool read = false;
  if (!HostStatusOf(file, &st)) {
    problem = HostErrorText(errno);
  } else if (st.kind != kHostFile) {
    problem = "not a regular file";
  } else if (st.size < kSmallestStub || st.size > kLargestStub) {
    problem = std::to_string(st.size) + " bytes; a stub must be " + std::to_string(kSmallestStub) +
              " to " + std::to_string(kLargestStub) + " bytes for the setup to find its payload";
  } else {
    bytes.resize(size_t(st.size));
    size_t got = 0;
    size_t more = 0;
    uint8_t extra;  // a byte past the size shows a stub that grew meanwhile
    if (!HostRead(file, bytes.data(), bytes.size(), &got) || !HostRead(file, &extra, 1, &more)) {
      problem = HostErrorText(errno);
    } else if (got != bytes.size() || more != 0) {
      problem = "it changed while it was read";
    } else {
      read = true;
    }
  }
  HostClose(file);
  return read;
}

bool CreateTemporaryOutput(const std::string& out, TemporaryOutput& temporary, std::string& problem) {
  for (int attempt = 0; attempt < kTemporaryAttempts; attempt++) {
    const std::string name = TemporaryName(out, attempt);
    HostHeldInterrupts held;
    HostHoldInterrupts(held);
    FILE* const file = HostCreateNewFile(name);
    if (file != nullptr) HostNameInterruptedOutput(name.c_str());
    const int error = errno;
    HostResumeInterrupts(held);
    if (file == nullptr && error == EEXIST) continue;
    if (file == nullptr) {
      problem = "cannot create a temporary file beside it: " + std::string(HostErrorText(error));
      errno = error;  // the caller tells a full disk apart
      return false;
    }
    temporary.path = name;
    temporary.file = file;
    return true;
  }
  problem = "cannot create a temporary file beside it: every name tried was taken";
  return false;
}

void DiscardTemporaryOutput(TemporaryOutput& temporary) {
  if (temporary.file != nullptr) std::fclose(temporary.file);
  temporary.file = nullptr;
  if (temporary.path.empty()) return;
  HostHeldInterrupts held;
  HostHoldInterrupts(held);
  HostRemoveFile(temporary.path);
  HostNameInterruptedOutput(nullptr);
  HostResumeInterrupts(held);
  temporary.path.clear();
}

bool RenameTemporaryOutput(TemporaryOutput& temporary, const std::string& out) {
  HostHeldInterrupts held;
  HostHoldInterrupts(held);
  const bool renamed = HostReplaceFile(temporary.path, out);
  const int error = errno;
  if (renamed) {
    HostNameInterruptedOutput(nullptr);
    temporary.path.clear();
  }
  HostResumeInterrupts(held);
  errno = error;
  return renamed;
}
