// The setup programs that come with setupkit (see setupkit_stubs.h).
#include "tools/setupkit_stubs.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace {

// The folder of this very executable, resolved; empty when the system does not tell.
std::string OwnFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::string();
  const std::string exe(path, size_t(length));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash == 0 ? 1 : slash);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const StubArch* StubArchOf(const char* arch) {
  for (const StubArch& stub : kStubs) {
    if (strcasecmp(stub.arch, arch) == 0) return &stub;
  }
  return nullptr;
}

bool FindStub(const char* arch, std::string& path, std::vector<std::string>& looked) {
  looked.clear();
  const StubArch* const stub = StubArchOf(arch);
  const std::string own = OwnFolder();
  if (stub == nullptr || own.empty()) return false;
  std::vector<std::string> places;
  if (IsRegularFile(own + "/CMakeCache.txt")) {
    places.push_back(own + "/stubs/" + stub->buildFolder + "/" + kBuildTreeStubName);
    places.push_back(own + "/../" + stub->buildFolder + "/" + kBuildTreeStubName);
  } else {
    places.push_back(own + "/../lib/setupkit/" + stub->installedName);
  }
  for (const std::string& place : places) {
    looked.push_back(place);
    if (IsRegularFile(place)) {
      // Shown without the "bin/.." detour, so that the message names the file as a user finds it.
      char resolved[PATH_MAX];
      path = realpath(place.c_str(), resolved) != nullptr ? std::string(resolved) : place;
      return true;
    }
  }
  return false;
}
