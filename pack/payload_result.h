// Results of turning a folder into payload entries, and the record that names what failed.
//
// The walk of the folder and the build of the entries share them, so that the tool has one table
// of causes to explain.
#pragma once

#include <string>
#include <vector>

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
  kPayloadChanged = 11,        // replaced, moved or rewritten between the walk and its read
  kPayloadWriteFailed = 12,    // the output could not be written
  kPayloadCaseClash = 13,      // two names Windows takes for one: they differ only in letter case
  kPayloadLinkOutside = 14,    // a link to follow whose target is missing or lies outside the root
  kPayloadLinkLoop = 15,       // a link to follow that leads to a folder holding it
};

// One item the walk refuses; the walk goes on, so that one run names every such item.
struct PayloadRefusal {
  int result;             // a FolderPayloadResult
  std::string path;       // the item, a path of this system
  std::string otherPath;  // the other item of a clash of names
  std::string name;       // the entry name it would get (code page 1252), when it could be formed
  std::string detail;     // what breaks the rule: the character, the kind of file, the link's target
};

// What a failed walk or build names: the item concerned (a path of this system) and, for a
// clash of names, the other item; for a walk, every item it refused, in the walk's order.
struct PayloadFailure {
  std::string path;
  std::string otherPath;
  std::vector<PayloadRefusal> refused;
};

// A short English description of a FolderPayloadResult, for messages.
const char* PayloadResultText(int result);
