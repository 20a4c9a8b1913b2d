// Where `setupkit build` writes, and what it reads besides the folder: the checks on OUT and on
// the stub that are made before anything is written, the stub read with its limits, and the
// temporary output that becomes OUT only once it has verified.
//
// The build writes nothing but OUT and its own temporary file. The temporary file is created
// beside OUT under a new name of its own, exclusively and never through a link, so a link
// planted there cannot carry the payload onto another file and a user's own "OUT.tmp" is never
// touched; it then takes OUT's place by one rename, which replaces a link at OUT rather than
// writing through it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/folder_walk.h"

// Why OUT cannot be written, or null: it exists and is not a regular file (a device, a pipe, a
// folder), it lies inside the folder being archived, or it is one of the files being archived or
// the stub under another name (a hard link, say). `stub` is null without --stub.
const char* OutputConflict(const std::string& out, const FolderListing& listing, const char* stub);

// Reads the stub: it must be a regular file of kSmallestStub to kLargestStub bytes, which is
// looked at before a byte of it is read (a device or a pipe would never end). On failure
// `problem` says why.
bool ReadStub(const char* path, std::vector<uint8_t>& bytes, std::string& problem);

// The temporary output of one build.
struct TemporaryOutput {
  std::string path;  // empty until created
  FILE* file = nullptr;
};

// Creates the temporary file beside `out` and registers it for removal on an interrupt. On
// failure `problem` says why.
bool CreateTemporaryOutput(const std::string& out, TemporaryOutput& temporary, std::string& problem);

// Removes the temporary file (closed first if still open); nothing when there is none.
void DiscardTemporaryOutput(TemporaryOutput& temporary);

// Puts the closed temporary file in OUT's place. False with errno set when the rename fails.
bool RenameTemporaryOutput(TemporaryOutput& temporary, const std::string& out);
