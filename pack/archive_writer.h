// Writes the payload's block layout: optional prefix bytes (a stub), the marker, the 13-byte main
// header, one block per entry with its head CRC, and the end-of-archive block. Entries carry
// whatever packed bytes the caller made: stored copies here, compressed streams from the stream
// writer.
//
// Two sinks behind one set of calls: memory (tests build archives there) or a file, which the
// build tool streams a payload of any size into. An entry too large to hold can be streamed too:
// its head is written with the sizes still unknown, its data follow in pieces, and the head is
// rewritten in place once they are known (its size depends only on the name).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_format.h"
#include "platform/platform.h"

struct ArchiveWriter {
  std::vector<uint8_t> bytes;  // the whole output, prefix included (memory sink)
  uint32_t crcTable[256];
  FILE* file = nullptr;        // file sink when not null: bytes stays empty
  uint64_t fileSize = 0;       // bytes written to the file
  bool failed = false;         // a write to the file failed
  int error = 0;               // errno of the first failed write
};

// Bytes of the archive so far, prefix included, in whichever sink.
uint64_t ArchiveSize(const ArchiveWriter& w);

// The fields of one file block. Defaults describe a stored Win32 file of version 20.
struct EntryFields {
  std::string name;                   // stored as given (separators included)
  uint16_t flags = 0;                 // beyond 0x8000, which is always set
  uint32_t unpackSize = 0;
  uint8_t hostSystem = kHostWin32;
  uint32_t fileCrc = 0;               // CRC-32 of the extracted bytes
  uint32_t fileTime = 0x00210000;     // MS-DOS date/time: 1980-01-01 00:00:00
  uint8_t unpackVersion = kUnpackVersion20;
  uint8_t method = kMethodStored;
  uint32_t attributes = kAttributeArchive;
  int32_t nameSizeOverride = -1;      // >= 0: store this name size instead of name.size()
  std::vector<uint8_t> headExtra;     // bytes after the name, inside the head
};

// prefix: bytes placed before the marker (a stub executable). mainFlags: main header flags.
void BeginArchive(ArchiveWriter& w, const std::vector<uint8_t>& prefix = {}, uint16_t mainFlags = 0,
                  const std::vector<uint8_t>& mainExtra = {});
// Appends a file block with the given fields and packed data; its pack size is packed.size().
void AddEntry(ArchiveWriter& w, const EntryFields& fields, const std::vector<uint8_t>& packed);
// A stored file: CRC and sizes taken from data.
void AddStoredFile(ArchiveWriter& w, const std::string& name, const std::vector<uint8_t>& data,
                   uint32_t fileTime, uint32_t attributes);
// A directory entry: the directory flag bits and the directory attribute, no data.
void AddDirectory(ArchiveWriter& w, const std::string& name, uint32_t fileTime);
// Any other block (a sub-block, say): common head, extra head bytes, optional data area. Flag
// 0x8000 and the data size are written when `flags` has it or `data` is not empty.
void AddBlock(ArchiveWriter& w, uint8_t type, uint16_t flags, const std::vector<uint8_t>& headExtra,
              const std::vector<uint8_t>& data);
// Appends the end-of-archive block, the last block of every payload.
void EndArchive(ArchiveWriter& w);

// A streamed entry: BeginStreamedEntry writes the head (fields.unpackSize, fileCrc and the pack
// size are filled in later) and returns where it stands; AppendEntryData adds packed bytes;
// FinishStreamedEntry rewrites the head with the final fields and the pack size.
uint64_t BeginStreamedEntry(ArchiveWriter& w, const EntryFields& fields);
void AppendEntryData(ArchiveWriter& w, const uint8_t* data, size_t size);
void FinishStreamedEntry(ArchiveWriter& w, uint64_t headAt, const EntryFields& fields, uint64_t packSize);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
