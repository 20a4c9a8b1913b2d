// The build machine as the build side (pack/, tools/) sees it: a product folder walked from handle
// to handle, its files read as they were walked, the build's output written beside OUT and put in
// its place in one step, and the few facts of the system that the tool's messages need (its
// console and interrupts: host_console.h). The engine and the setup never use it; platform.h is
// theirs.
//
// Paths and names are UTF-8 on both systems. The Windows side converts them to UTF-16 and back; a
// listed name that is no valid UTF-16 comes back holding an invalid byte, so that no code page
// holds it and the walk refuses it. A call that fails leaves errno set (the Windows side maps its
// error codes onto errno's), so that the tool words a failure the same way on both systems.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>


// An open file or folder: a descriptor on POSIX, a HANDLE on Windows.
using HostHandle = intptr_t;
constexpr HostHandle kNoHostHandle = -1;

// The separator the host's paths are joined with; '/' separates parts on Windows too.
#ifdef _WIN32
constexpr char kHostSeparator = '\\';
constexpr bool IsHostSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kHostSeparator = '/';
constexpr bool IsHostSeparator(char c) { return c == '/'; }
#endif

// Where the last separator of a path is, or npos.
inline size_t HostLastSeparator(const std::string& path) {
  for (size_t at = path.size(); at-- > 0;) {
    if (IsHostSeparator(path[at])) return at;
  }
  return std::string::npos;
}

// What an item is. On Windows a link is a reparse point that stands for another name (a symbolic
// link, a junction, a mount point); any other reparse point is the file or folder it holds.
enum HostKind : uint32_t {
  kHostFile = 1,
  kHostFolder = 2,
  kHostLink = 3,
  kHostPipe = 4,
  kHostSocket = 5,
  kHostCharacterDevice = 6,
  kHostBlockDevice = 7,
  kHostOtherKind = 8,
};

// What the system tells of an item: enough to know it again, to stamp its entry, and to see a
// change. Times count from 1970-01-01 UTC.
struct HostStatus {
  uint64_t device;  // POSIX: st_dev; Windows: the volume's serial number
  uint64_t index;   // POSIX: the inode; Windows: the file index
  HostKind kind;
  uint64_t size;  // bytes of a file
  int64_t modifiedSeconds;
  int64_t modifiedNanoseconds;
  // The change time moves with any rewrite, even one that restores the size and modification time.
  // POSIX: st_ctime; Windows: the change time of the file's basic information.
  int64_t changedSeconds;
  int64_t changedNanoseconds;
  bool readOnly;  // POSIX: the owner may not write it; Windows: the read-only attribute
};

// Seconds since the epoch as an MS-DOS date and time in local time, rounded down to two seconds and
// held to the range the format can express (1980-01-01 00:00:00 to 2107-12-31 23:59:58). Local
// time is the host's own (TZ on POSIX, the system's time zone on Windows), so that a folder packed
// on both systems in the same time zone gives the same bytes.
uint32_t HostDosTime(int64_t unixSeconds);

// --- walking and reading a folder -------------------------------------------------------------
// Opens the folder at a path the user gave, followed as any typed path is; false with errno set
// (ENOTDIR for what is no folder).
bool HostOpenFolder(const std::string& path, HostHandle* folder);

// Opens the file at a path the user gave for reading, followed likewise and without waiting (a
// pipe or a device there cannot hang the open; the caller looks at what it opened).
bool HostOpenFile(const std::string& path, HostHandle* file);

// Opens `leaf` of an open folder: a folder (kind kHostFolder) or a file for reading (kHostFile),
// never through a link unless `follow` (ELOOP, or ENOTDIR for a link to a folder). A file is opened
// without waiting, so that a pipe or device put in its place cannot hang the open; nothing is
// opened for writing and nothing is locked against others' reads.
bool HostOpenAt(HostHandle folder, const std::string& leaf, HostKind kind, bool follow, HostHandle* opened);

// The status of an open item, of `leaf` in an open folder (of a link itself unless `follow`), or
// of what stands at a path (likewise).
bool HostStatusOf(HostHandle item, HostStatus* status);
bool HostStatusAt(HostHandle folder, const std::string& leaf, bool follow, HostStatus* status);
bool HostStatusOfPath(const std::string& path, bool follow, HostStatus* status);

// The names in an open folder, without "." and "..", in the system's order.
bool HostListFolder(HostHandle folder, std::vector<std::string>& names);

// Reads up to `size` bytes from the file's position; fewer only at its end.
bool HostRead(HostHandle file, uint8_t* buffer, size_t size, size_t* got);
// Reads at most `size` bytes at `offset`, in one call: 0 only at the end.
bool HostReadAt(HostHandle file, uint64_t offset, uint8_t* buffer, size_t size, size_t* got);

void HostClose(HostHandle item);

// The absolute path of what stands at `path`, every link on the way resolved; empty when it
// cannot be found.
std::string HostRealPath(const std::string& path);

// A path the user gave in the form the engine's layer (platform.h) takes it, for the archive and
// the target folder of a listing, a test or an extraction: on Windows absolute and in the
// system's ANSI code page, as the setup has its paths; false (EILSEQ) when that code page cannot
// spell it. On POSIX the path as it is.
bool HostEnginePath(const std::string& path, std::string& enginePath);

// --- the build's output ----------------------------------------------------------------------
// Why a path can name no file of its own, whatever stands there, or null. On Windows a colon past
// the drive names a stream of another file (OUT.exe:s), which no new file or rename makes; POSIX
// has no such path.
const char* HostPathNamesNoFile(const std::string& path);

// Creates a new file for writing ("wb"), exclusively and never through a link: null with errno
// set (EEXIST when the name is taken, whatever stands there).
FILE* HostCreateNewFile(const std::string& path);

// Puts the file `from` in the place of `to` in one step, replacing a file there (a link at `to` is
// replaced, not written through); on Windows written through to the disk before it returns.
bool HostReplaceFile(const std::string& from, const std::string& to);

bool HostRemoveFile(const std::string& path);

// Creates one folder; EEXIST when something stands there.
bool HostCreateFolder(const std::string& path);

// Whether the file system of `folder` has no file entries left (inodes) though it has some in all:
// a full disk can be either.
bool HostNoFileEntriesLeft(const std::string& folder);

// Bytes from the system's random source; false when it gives none.
bool HostRandomBytes(uint8_t* buffer, size_t size);
uint32_t HostProcessId();

// The folder of this very program, resolved; empty when the system does not tell.
std::string HostProgramFolder();

// The words of an errno value, as the POSIX side's C library gives them, so that a message reads
// the same on both systems (the Windows C library lacks some and words others otherwise).
const char* HostErrorText(int error);
