// Turns a folder of the build machine into payload entries: walks it, checks every name against
// what a Windows setup can install, takes each item's time and attributes in the form the
// extraction driver stamps back (an MS-DOS local time, Windows attributes), and streams the
// entries into an archive being written, a file a few megabytes at a time.
//
// The order is part of the payload's contract with itself and is deterministic: every folder's
// entry first (sorted by name, so a folder comes before the folders inside it), then the files
// grouped by extension (compared without letter case) and sorted by name within a group, so that
// similar files sit together in the solid stream. Two builds of the same tree give the same bytes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

enum FolderPayloadResult : int {
  kPayloadOk = 0,
  kPayloadNotAFolder = 1,      // the root is missing or not a folder
  kPayloadEmpty = 2,           // nothing under the root
  kPayloadUnreadable = 3,      // a file or folder cannot be read
  kPayloadNameTooLong = 4,     // too long to install beside the default install folder
  kPayloadBadName = 5,         // a name with a backslash: the extractor would split it into folders
  kPayloadUnsupportedType = 6, // a symbolic link, device, pipe or socket
  kPayloadTooLarge = 7,        // the setup file would reach 2 GiB, past its signed 32-bit offsets
  kPayloadPackFailed = 8,      // the compressor or the encryption refused an entry
  kPayloadNotCodePage = 9,     // a character the Windows code page 1252 cannot hold
  kPayloadWindowsName = 10,    // a name Windows cannot create or treats specially
  kPayloadChanged = 11,        // a file changed size while it was read
  kPayloadWriteFailed = 12,    // the output could not be written
};

// The longest path a setup can install to is kMaxInstallPath characters: its default install
// folder for a 32-bit setup on 64-bit Windows, this parent plus the product folder and a
// backslash, followed by the entry name.
constexpr const char* kDefaultInstallParent = "C:\\Program Files (x86)\\";
constexpr size_t kMaxInstallPath = 259;
// That default install folder, with its closing backslash.
std::string DefaultInstallFolder();
// The longest entry name that fits there.
size_t LongestEntryName();

struct FolderItem {
  std::string name;     // the entry name: code page 1252, folders separated by backslashes
  std::string path;     // where the item is on this system (UTF-8, as the user sees it)
  bool isFolder;
  uint64_t size;        // bytes of a file; 0 for a folder
  uint32_t fileTime;    // MS-DOS date in the high 16 bits, time in the low 16 bits, local time
  uint32_t attributes;  // Windows attributes: 0x10 folder, 0x20 file, plus 0x01 read-only
  uint64_t device;      // identity of the file on this system, to recognise the output among
  uint64_t inode;       // the inputs
};

// How far a build has come, for a progress display.
struct PayloadProgress {
  uint64_t filesDone;
  uint64_t bytesDone;    // input bytes read and packed
  uint64_t outputBytes;  // archive bytes written
};

struct PayloadOptions {
  bool store;            // stored entries (method 0x30) instead of compressed ones
  bool solid;            // compressed entries after the first continue the decoder's state
  const char* password;  // null or empty: no encryption
  int level;             // compression level, 1 to 9
  // Called after every few megabytes and every file; may be null.
  void (*onProgress)(void* user, const PayloadProgress& progress);
  // Called when a file's entry is complete (in archive order), with its packed size and whether
  // it was stored.
  void (*onEntry)(void* user, const FolderItem& item, uint64_t packedSize, bool stored);
  void* user;
};

// Collects every file and folder under root in archive order, with names checked. On failure
// failedPath names the item concerned.
int CollectFolder(const std::string& root, std::vector<FolderItem>& items, std::string& failedPath);

// The archive size that storing every item would give behind a prefix of prefixBytes: the exact
// payload size of a stored build, and an upper bound of a compressed one (which stores what does
// not compress).
uint64_t StoredPayloadSize(const std::vector<FolderItem>& items, uint64_t prefixBytes, bool encrypted);

// Appends one entry per item to an archive begun with BeginArchive (not yet ended): folders as
// folder entries, files compressed (one solid stream unless options.solid is off) or stored when
// they do not compress or options.store is set, encrypted when a password is given. Files are
// read a part at a time. On failure failedPath names the item concerned; the writer then holds a
// partial archive.
int AddFolderItems(ArchiveWriter& w, const std::vector<FolderItem>& items,
                   const PayloadOptions& options, std::string& failedPath);

// Seconds since the epoch as an MS-DOS date and time in local time, rounded down to two seconds
// and held to the range the format can express (1980-01-01 00:00:00 to 2107-12-31 23:59:58).
uint32_t DosTimeFromUnix(time_t seconds);

// Windows attributes of an item of the given POSIX mode: a mode without the owner's write bit
// reads as read-only, the one attribute the extractor gives back on POSIX.
uint32_t AttributesFromMode(uint32_t mode, bool isFolder);

// A short English description of a FolderPayloadResult, for messages.
const char* PayloadResultText(int result);
