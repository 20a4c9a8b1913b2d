// Where `setupkit build` finds the setup programs it puts in front of a payload when no --stub is
// given. They come with setupkit: an installed setupkit takes them from lib/setupkit beside its own
// folder (/usr/lib/setupkit for /usr/bin/setupkit, or wherever a tarball was unpacked), found
// through the path of its own executable, so the package can live anywhere. A setupkit in a build
// tree (a CMakeCache.txt beside it) takes the stubs of its own tree instead: those the package
// build cross-compiles into its stubs/ folder, or those of the win32 and win64 presets beside it.
// No path of the build machine is compiled in.
#pragma once

#include <string>
#include <vector>

struct StubArch {
  const char* arch;           // as --arch takes it
  const char* installedName;  // in lib/setupkit
  const char* buildFolder;    // the cross-build's folder: stubs/<this> or ../<this> in a build tree
};

// i686 first: the setup that ships, and the default.
constexpr StubArch kStubs[] = {
    {"i686", "setup-i686.exe", "win32"},
    {"x86-64", "setup-x86-64.exe", "win64"},
};
constexpr const char* kBuildTreeStubName = "setup_stub.exe";

// The stub of an architecture (one of kStubs' names, in any case): true with its path, or false
// with every path looked at, in order.
bool FindStub(const char* arch, std::string& path, std::vector<std::string>& looked);

// The entry of kStubs for an --arch value; null for none.
const StubArch* StubArchOf(const char* arch);
