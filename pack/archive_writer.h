// Writes the payload's block layout: optional prefix bytes (a stub), the marker, the 13-byte main
// header, one block per entry with its head CRC, and a final block. Entries carry whatever packed
// bytes the caller made: stored copies here, compressed streams from the stream writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_format.h"

struct ArchiveWriter {
  std::vector<uint8_t> bytes;  // the whole output, prefix included
  uint32_t crcTable[256];
};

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
  uint32_t attributes = 0x20;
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
// A directory entry: the directory flag bits and attribute 0x10, no data.
void AddDirectory(ArchiveWriter& w, const std::string& name, uint32_t fileTime);
// Any other block (a sub-block, say): common head, extra head bytes, optional data area. Flag
// 0x8000 and the data size are written when `flags` has it or `data` is not empty.
void AddBlock(ArchiveWriter& w, uint8_t type, uint16_t flags, const std::vector<uint8_t>& headExtra,
              const std::vector<uint8_t>& data);
// Appends the final block.
void EndArchive(ArchiveWriter& w);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
