// The setup programs that come with setupkit (see setupkit_stubs.h).
#include "tools/setupkit_stubs.h"

#include "platform/host_files.h"
#include "platform/name_case.h"

namespace {

bool IsRegularFile(const std::string& path) {
  HostStatus st;
  return HostStatusOfPath(path, true, &st) && st.kind == kHostFile;
}

}  // namespace

const StubArch* StubArchOf(const char* arch) {
  for (const StubArch& stub : kStubs) {
    if (SameNameIgnoringCase(stub.arch, arch)) return &stub;
  }
  return nullptr;
}

bool FindStub(const char* arch, std::string& path, std::vector<std::string>& looked) {
  looked.clear();
  const StubArch* const stub = StubArchOf(arch);
  const std::string own = HostProgramFolder();
  if (stub == nullptr || own.empty()) return false;
  std::vector<std::string> places;
  if (IsRegularFile(own + "/CMakeCache.txt")) {
    places.push_back(own + "/stubs/" + stub->buildFolder + "/" + kBuildTreeStubName);
    places.push_back(own + "/../" + stub->buildFolder + "/" + kBuildTreeStubName);
  } else if (kHostSeparator == '\\') {
    // The Windows zip holds the setup programs beside setupkit.exe.
    places.push_back(own + kHostSeparator + stub->installedName);
  } else {
    places.push_back(own + "/../lib/setupkit/" + stub->installedName);
  }
  for (const std::string& place : places) {
    looked.push_back(place);
    if (IsRegularFile(place)) {
      // Shown without the "bin/.." detour, so that the message names the file as a user finds it.
      path = HostRealPath(place);
      if (path.empty()) path = place;
      return true;
    }
  }
  return false;
}
