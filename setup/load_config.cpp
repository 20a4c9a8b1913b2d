// The setup's load configuration: the PE directory that tells the loader to resolve what the
// program's own imports need from System32 only, never from the folder the setup was started in
// (Windows 10 1607 on). The setup runs as administrator from a user's Downloads folder, where any
// download may have left a DLL named like a system one.
//
// The compiler's start-up code is not linked, so nothing else provides the directory. GNU ld
// fills the data directory from the symbol _load_config_used (with the 32-bit underscore:
// __load_config_used): its address, and as size the structure's first field. The stub's link
// settings name the symbol as required, which also keeps it from the linker's section collection.
//
// The size is a version to the loader. 32-bit: 64 bytes, the size Windows has known from XP on,
// which covers the load flags and leaves out the table of exception handlers (the stub has none
// and says so in its header). 64-bit: the whole structure as these headers know it.
#include <windows.h>

namespace {

#ifdef _WIN64
constexpr DWORD kLoadConfigSize = sizeof(IMAGE_LOAD_CONFIG_DIRECTORY);
#else
constexpr DWORD kLoadConfigSize = 64;
#endif

}  // namespace

// Every field zero but the size and the load flags of the imports (the field these headers call
// Reserved1: DependentLoadFlags).
extern "C" __attribute__((used)) const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = {
    kLoadConfigSize,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    LOAD_LIBRARY_SEARCH_SYSTEM32,
    0, 0, 0, 0,
};
