// Opens the files of a walked folder for reading, as the walk saw them.
//
// Between the walk and the read, anything can happen to a name: a file replaced by a link to a
// secret, by a pipe that never ends, a folder swapped for a link, a file rewritten while it is
// read. So nothing is opened by path. Each folder on the way is opened from its parent's handle
// without following a link and must be the folder the walk recorded; the file is opened from its
// folder's handle likewise, without waiting (a pipe or device put in its place cannot hang the
// open), and must be the very file the walk saw, unchanged. After its bytes are read it
// is looked at again, so that a rewrite during the read (an old head with a new tail, of the same
// size) is caught too. A write through a shared mapping need not move the file's times, so the
// file is also read a second time and its checksum compared with that of the bytes packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/checksum.h"
#include "pack/folder_walk.h"

// The folders open for reading inputs: the root, and the chain of folders from it to the folder
// of the file opened last. Files come in archive order, grouped by extension rather than by
// folder, so the chain is kept and only the part that differs is opened anew: at most one
// handle per level of the tree is open at a time.
struct InputFolders {
  const FolderListing* listing = nullptr;
  HostHandle root = kNoHostHandle;
  std::vector<int32_t> chainItems;  // item indices of the open folders, outermost first
  std::vector<HostHandle> chainHandles;
};

// Opens the listing's root again; a FolderPayloadResult (kPayloadChanged when it is no longer
// the folder that was walked).
int OpenInputFolders(InputFolders& folders, const FolderListing& listing);
void CloseInputFolders(InputFolders& folders);

// Opens item `index` (a file) for reading into *file; a FolderPayloadResult.
int OpenInputFile(InputFolders& folders, size_t index, HostHandle* file);

// After its bytes are read: whether the open file is still the one the walk saw, unchanged.
bool InputUnchanged(HostHandle file, const FolderItem& item);

// After its bytes are packed: whether the open file, read again from its start into `buffer`
// (resized as needed, a part at a time), still holds `size` bytes whose running CRC-32 is `crc`.
// False also on a read error.
bool InputReadsAsPacked(HostHandle file, uint64_t size, uint32_t crc, const Crc32Tables& table,
                        std::vector<uint8_t>& buffer);
