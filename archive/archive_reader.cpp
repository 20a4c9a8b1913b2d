// Finds the archive inside the setup executable and walks its blocks, one file entry at a time.
//
// The setup file is the executable image with the archive appended:
//
//   +------------------+  offset 0
//   | executable stub  |  (absent when the archive stands at the very start of the file)
//   +------------------+  archive start: found at offset 0, or by scanning the first 250,000 bytes
//   | marker, 7 bytes  |  52 61 72 21 1A 07 00
//   +------------------+
//   | main header, 13  |  head CRC(2) type 0x73(1) flags(2) head size(2) reserved(2) reserved(4)
//   |  [+ comment ...] |  bytes beyond 13 are skipped by the driver
//   +------------------+
//   | block            |  head CRC(2) type(1) flags(2) head size(2) [data size(4) if flags 0x8000]
//   |   ...            |  file header 0x74: 32 fixed bytes, then the name, then any further fields
//   |   data area      |  the last `data size` bytes of the block: an entry's packed data
//   +------------------+
//   | block ...        |  sub-blocks 0x77, other blocks, and a final block passed over whole
//   +------------------+
//
// The reader keeps no index: it is a forward walk driven by the extraction driver, with all its
// state in the ExtractionContext. Every field is assembled from single bytes, least significant
// first, and every position is checked to move forward, so damaged input ends the walk instead of
// looping or reading outside the records.
#include "archive/archive_reader.h"

#include <cstring>

#include "archive/extract.h"

namespace {

// The scan reads one byte less than its buffer holds; the buffer then holds file offsets 7 on.
constexpr int32_t kScanRead = kScanWindow - 1;
constexpr int32_t kMarkerSize = 7;
constexpr int32_t kCommonHeadSize = 7;
constexpr int32_t kCommonHeadWithDataSize = 11;
// The old marker counts only in a file whose offsets 28 to 31 read "RSFX".
constexpr int32_t kOldSignatureOffset = 28;
constexpr uint8_t kOldSignature[4] = {'R', 'S', 'F', 'X'};

uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// True when the `size` bytes of `pattern` stand at buffer[at] and all lie within the bytes read.
bool MatchesAt(const uint8_t* buffer, int32_t bytesRead, int32_t at, const uint8_t* pattern,
               int32_t size) {
  return at >= 0 && at + size <= bytesRead && memcmp(buffer + at, pattern, size) == 0;
}

// Searches the bytes read for the first 'R' that starts the old or the new marker. On a match the
// archive start and format are set and the stream stands right after the marker's main header.
// Returns the ArchiveKind, 0 when nothing matched.
int32_t ScanForMarker(ExtractionContext& ctx, const uint8_t* buffer, int32_t bytesRead,
                      int32_t bufferOffset) {
  const int32_t signatureIndex = kOldSignatureOffset - bufferOffset;
  const bool oldSignature = MatchesAt(buffer, bytesRead, signatureIndex, kOldSignature, 4);
  const uint8_t* p = buffer;
  const uint8_t* const end = buffer + bytesRead;
  while ((p = static_cast<const uint8_t*>(memchr(p, kMarker[0], end - p))) != nullptr) {
    const int32_t k = static_cast<int32_t>(p - buffer);
    const int32_t start = bufferOffset + k;
    if (oldSignature && MatchesAt(buffer, bytesRead, k, kOldMarker, 4)) {
      // The old layout's headers are read in the new layout, starting at the old marker itself.
      ctx.archiveFormat = kFormatOld;
      ctx.archiveStart = start;
      SeekStream(ctx.archiveStream, start, kSeekStart);
      if (ReadHeaderFields(ctx, kBlockMain) < kMainHeaderSize) return kArchiveNotFound;
      return kArchiveScanned;
    }
    // The byte nine places on is the type byte of the main header that must follow the marker.
    const uint8_t mainType = kBlockMain;
    if (MatchesAt(buffer, bytesRead, k, kMarker, kMarkerSize) &&
        MatchesAt(buffer, bytesRead, k + 9, &mainType, 1)) {
      ctx.archiveFormat = kFormatNew;
      ctx.archiveStart = start;
      SeekStream(ctx.archiveStream, start, kSeekStart);
      ReadBytes(ctx.archiveStream, ctx.markerBytes, kMarkerSize);
      // A main header cut short by the end of the file is no archive, wherever it was found.
      if (ReadHeaderFields(ctx, kBlockMain) < kMainHeaderSize) return kArchiveNotFound;
      return (ctx.mainHeader.flags & kMainVolume) ? kArchiveVolume : kArchiveScanned;
    }
    p++;
  }
  return kArchiveNotFound;
}

}  // namespace

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

int32_t LocateArchive(ExtractionContext& ctx) {
  ctx.archiveKind = kArchiveNotFound;
  ctx.archiveFormat = kFormatUnknown;
  ctx.archiveStart = 0;

  if (ReadBytes(ctx.archiveStream, ctx.markerBytes, kMarkerSize) < kMarkerSize) return 0;

  if (memcmp(ctx.markerBytes, kMarker, kMarkerSize) == 0) {
    ctx.archiveFormat = kFormatNew;
    if (ReadHeaderFields(ctx, kBlockMain) < kMainHeaderSize) return 0;
    ctx.archiveKind = (ctx.mainHeader.flags & kMainVolume) ? kArchiveVolume : kArchiveAtStart;
  } else {
    uint8_t* buffer = static_cast<uint8_t*>(AllocZeroed(kScanWindow));
    if (!buffer) return 0;
    // The buffer holds the file from the byte after the first 7 read above.
    const int32_t bytesRead = ReadBytes(ctx.archiveStream, buffer, kScanRead);
    ctx.archiveKind = ScanForMarker(ctx, buffer, bytesRead, kMarkerSize);
    FreeAndNull(buffer);
    if (ctx.archiveKind == kArchiveNotFound) return 0;
  }

  ctx.mainHeaderLengthRead = kMainHeaderSize;
  return ctx.archiveKind;
}

int32_t ReadHeaderFields(ExtractionContext& ctx, uint8_t type) {
  // Bytes the file did not deliver stay zero, so a short read never leaves stale fields behind.
  uint8_t head[kFileHeaderFixedSize] = {};
  if (type == kBlockMain) {
    const int32_t got = ReadBytes(ctx.archiveStream, head, kMainHeaderSize);
    MainHeader& m = ctx.mainHeader;
    m.headCrc = ReadLe16(head + 0);    // head CRC
    m.type = head[2];                  // block type, 0x73
    m.flags = ReadLe16(head + 3);      // flags: 0x0001 volume
    m.headSize = ReadLe16(head + 5);   // head size, comment included
    m.reserved1 = ReadLe16(head + 7);  // reserved
    m.reserved2 = ReadLe32(head + 9);  // reserved
    return got;
  }
  const int32_t got = ReadBytes(ctx.archiveStream, head, kFileHeaderFixedSize);
  FileHeader& f = ctx.fileHeader;
  f.headCrc = ReadLe16(head + 0);       // head CRC
  f.type = head[2];                     // block type
  f.flags = ReadLe16(head + 3);         // flags; 0x8000: data area follows
  f.headSize = ReadLe16(head + 5);      // head size, name and extra fields included
  f.packSize = ReadLe32(head + 7);      // pack size (any block's data size)
  f.unpackSize = ReadLe32(head + 11);   // unpack size
  f.hostSystem = head[15];              // host system
  f.fileCrc = ReadLe32(head + 16);      // file CRC
  f.fileTime = ReadLe32(head + 20);     // MS-DOS date (high) and time (low)
  f.unpackVersion = head[24];           // unpack version, times ten
  f.method = head[25];                  // method, 0x30 stored
  f.nameSize = ReadLe16(head + 26);     // name size
  f.attributes = ReadLe32(head + 28);   // attributes
  return got;
}

int32_t ReadNextBlock(ExtractionContext& ctx, uint8_t wantedType, bool includeSub) {
  const FileHeader kept = ctx.fileHeader;
  int32_t got = 0;
  for (;;) {
    const int32_t blockStart = TellStream(ctx.archiveStream);
    if (blockStart < 0) {
      ctx.fileHeader = kept;
      return 0;
    }
    got = ReadHeaderFields(ctx, kBlockFile);
    const FileHeader& f = ctx.fileHeader;
    const bool hasData = (f.flags & kFlagHasData) != 0;
    // Every way to the end of the walk leaves the entry read last in the file header record.
    // Nothing at all (the end of the file) ends the walk, and so does a head cut short by the end
    // of the file: the common head, and the data size when there is a data area, are needed to
    // pass over a block.
    if (got < kCommonHeadSize || (hasData && got < kCommonHeadWithDataSize) ||
        f.headSize < kCommonHeadSize) {
      ctx.fileHeader = kept;
      return 0;
    }
    // Sizes are unsigned in the file; positions are signed 32-bit. A block reaching beyond 2 GiB
    // cannot belong to the file, so it ends the walk like any block that does not move forward.
    const int64_t next = int64_t(blockStart) + f.headSize + (hasData ? int64_t(f.packSize) : 0);
    if (next <= blockStart || next > INT32_MAX) {
      ctx.fileHeader = kept;
      return 0;
    }

    ctx.blockStart = blockStart;
    ctx.nextBlockPosition = static_cast<int32_t>(next);
    if (wantedType == 0 || f.type == wantedType || (includeSub && f.type == kBlockSub)) break;
    SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);
  }

  BlockHeader& b = ctx.blockHeader;
  b.headCrc = ctx.fileHeader.headCrc;
  b.type = ctx.fileHeader.type;
  b.flags = ctx.fileHeader.flags;
  b.headSize = ctx.fileHeader.headSize;
  b.dataSize = (b.flags & kFlagHasData) ? ctx.fileHeader.packSize : 0;  // present with its flag only

  if (!(wantedType == kBlockFile && b.type == kBlockFile)) {
    // A sub-block or another block leaves the entry read last intact.
    ctx.fileHeader = kept;
    SeekStream(ctx.archiveStream, ctx.blockStart, kSeekStart);
    return got;
  }
  // A file header cut short by the end of the file has no complete fields to act on: the walk
  // ends there, as at the end of the blocks.
  if (got < kFileHeaderFixedSize) {
    ctx.fileHeader = kept;
    return 0;
  }

  FileHeader& f = ctx.fileHeader;
  if (f.nameSize > kMaxEntryName) f.nameSize = kMaxEntryName;
  const int32_t nameRead = ReadBytes(ctx.archiveStream, ctx.entryName, f.nameSize);
  // A name cut short by the end of the file keeps only the bytes that were there.
  ctx.entryName[nameRead > 0 ? nameRead : 0] = '\0';
  NormaliseEntry(ctx);
  return kFileHeaderFixedSize + f.nameSize;
}

void NormaliseEntry(ExtractionContext& ctx) {
  FileHeader& f = ctx.fileHeader;
  if (f.hostSystem > kHostUnix) {
    f.hostSystem = kHostMsDos;
    f.attributes = ((f.flags & kFileDirectoryMask) == kFileDirectoryMask) ? kAttributeDirectory
                                                                           : kAttributeArchive;
  }
  for (char* c = ctx.entryName; *c != '\0'; c++) {
    if (IsPathSeparator(*c)) *c = '\\';
  }
}

void ApplyHostAttributes(ExtractionContext& ctx) {
  FileHeader& f = ctx.fileHeader;
  if (f.hostSystem <= kHostWin32) return;
  // Attributes written on another system never reach the file system.
  f.attributes = ((f.flags & kFileDirectoryMask) == kFileDirectoryMask) ? kAttributeDirectory
                                                                         : kAttributeArchive;
}
