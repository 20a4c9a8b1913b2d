// Streams the items of a walked folder (folder_walk.h) into an archive being written, a file a
// few megabytes at a time: folders as folder entries, files compressed into one solid stream or
// stored, encrypted when asked. Every file is read through input_file.h, so the bytes packed are
// those of the very file the walk saw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/folder_walk.h"
#include "pack/payload_result.h"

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
  unsigned threads;      // worker threads of the compressor (0: none, the build's own thread)
  // Called after every few megabytes and every file; may be null.
  void (*onProgress)(void* user, const PayloadProgress& progress);
  // Called when a file's entry is complete (in archive order), with its packed size and whether
  // it was stored.
  void (*onEntry)(void* user, const FolderItem& item, uint64_t packedSize, bool stored);
  void* user;
};

// The archive size that storing every item would give behind a prefix of prefixBytes: the exact
// payload size of a stored build, and an upper bound of a compressed one (which stores what does
// not compress).
uint64_t StoredPayloadSize(const FolderListing& listing, uint64_t prefixBytes, bool encrypted);

// Appends one entry per item to an archive begun with BeginArchive (not yet ended): folders as
// folder entries, files compressed (one solid stream unless options.solid is off) or stored when
// they do not compress or options.store is set, encrypted when a password is given. Files are
// read a part at a time, each opened as the walk saw it and checked to be unchanged once read. On
// failure `failure` names the item concerned; the writer then holds a partial archive.
int AddFolderItems(ArchiveWriter& w, const FolderListing& listing, const PayloadOptions& options,
                   PayloadFailure& failure);
