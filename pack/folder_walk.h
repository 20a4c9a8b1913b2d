// Walks a folder of the build machine into the list of payload items: checks every name against
// what a Windows setup can install, takes each item's time and attributes in the form the
// extraction driver stamps back (an MS-DOS local time, Windows attributes), and records each
// item's identity so that the build reads exactly what was walked.
//
// The order is part of the payload's contract with itself and is deterministic: every folder's
// entry first (sorted by name, so a folder comes before the folders inside it), then the files
// grouped by extension (compared without letter case) and sorted by name within a group, so that
// similar files sit together in the solid stream. Two builds of the same tree give the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/payload_result.h"
#include "platform/host_files.h"

// Every entry must install into the default install folder of a 32-bit setup on 64-bit Windows
// (the engine's EntryPathFits): this parent plus the product folder and a backslash.
constexpr const char* kDefaultInstallParent = "C:\\Program Files (x86)\\";
// That default install folder, with its closing backslash.
std::string DefaultInstallFolder();

// What the walk saw of an item is its status, to recognise it when it is opened again: the same
// object (device, index and kind), and for a file also unchanged (size, modification and change
// times to the nanosecond; the change time moves with any rewrite, even one that restores the
// other two).
bool SameObject(const HostStatus& a, const HostStatus& b);
bool SameUnchangedFile(const HostStatus& a, const HostStatus& b);

// Whether an open that failed with this errno failed because the item is no longer what the walk
// saw: gone, a link now (refused, as links are never followed), or no longer a folder.
bool ReplacedSinceSeen(int error);

struct FolderItem {
  std::string name;     // the entry name: code page 1252, folders separated by backslashes
  std::string path;     // where the item is on this system (UTF-8, with the host's separator)
  bool isFolder;
  uint64_t size;        // bytes of a file; 0 for a folder
  uint32_t fileTime;    // MS-DOS date in the high 16 bits, time in the low 16 bits, local time
  uint32_t attributes;  // Windows attributes: directory or archive, plus read-only
  int32_t parent;       // index of the folder item that holds it; kInRoot for the root's own
  HostStatus identity;  // of the item, or of a followed link's target
  bool followed;        // a link the walk followed (WalkOptions::dereference): opened through it
};

constexpr int32_t kInRoot = -1;

// A walked folder: its items in archive order, and the root as it was when it was opened.
struct FolderListing {
  std::string root;
  HostStatus rootIdentity;
  std::vector<FolderItem> items;
};

struct WalkOptions {
  // Follow links, as cp -L does, to files and folders that lie inside the root; a link out of it,
  // to nothing, or to a folder that holds it is refused. Without it every link is refused.
  bool dereference = false;
};

// Collects every file and folder under root in archive order, with names checked: each must
// install on Windows, and no two may differ only in letter case. Folders are entered from their
// parent's handle, never through a link unless one is followed. Every item refused is listed
// in failure.refused, and the first one's result returned; an unreadable or changed item ends the
// walk at once. On failure `failure.path` (and otherPath) name the first item concerned.
int CollectFolder(const std::string& root, FolderListing& listing, PayloadFailure& failure,
                  const WalkOptions& options = WalkOptions());

// The leaf of an item as this file system spells it: the last part of its path.
std::string HostLeaf(const FolderItem& item);

// Windows attributes of a walked item: directory or archive, and read-only as the host tells it
// (on POSIX a mode without the owner's write bit, the one attribute the extractor gives back there).
uint32_t AttributesOf(const HostStatus& status);
