// Turns a folder of the build machine into payload entries: walks it in a fixed order, takes each
// item's time and attributes in the form the extraction driver stamps back (an MS-DOS local time,
// Windows attributes), and appends the entries to an archive being written.
//
// The order is part of the payload's contract with itself: names sorted byte by byte within each
// folder, a folder's entry before its contents. Two builds of the same tree give the same bytes.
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
  kPayloadNameTooLong = 4,     // an entry name beyond the 259 bytes of the entry name field
  kPayloadBadName = 5,         // a name with a backslash: the extractor would split it into folders
  kPayloadUnsupportedType = 6, // a symbolic link, device, pipe or socket
  kPayloadTooLarge = 7,        // the setup file would reach 2 GiB, past its signed 32-bit offsets
  kPayloadPackFailed = 8,      // the compressor or the encryption refused an entry
};

struct FolderItem {
  std::string name;     // relative to the root, folders separated by backslashes
  std::string path;     // where the item is on this system
  bool isFolder;
  uint64_t size;        // bytes of a file; 0 for a folder
  uint32_t fileTime;    // MS-DOS date in the high 16 bits, time in the low 16 bits, local time
  uint32_t attributes;  // Windows attributes: 0x10 folder, 0x20 file, plus 0x01 read-only
};

struct PayloadOptions {
  bool store;            // stored entries (method 0x30) instead of compressed ones
  bool solid;            // compressed entries after the first continue the decoder's state
  const char* password;  // null or empty: no encryption
};

// Collects every file and folder under root in archive order. On failure failedPath names the
// item concerned.
int CollectFolder(const std::string& root, std::vector<FolderItem>& items, std::string& failedPath);

// Appends one entry per item to an archive begun with BeginArchive (not yet ended): folders as
// folder entries, files stored or compressed (one solid stream unless options.solid is off),
// encrypted when a password is given. On failure failedPath names the item concerned; the writer
// then holds a partial archive.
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
