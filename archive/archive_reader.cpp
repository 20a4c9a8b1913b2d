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
//   |  [+ comment ...] |  bytes beyond 13 are passed over
//   +------------------+
//   | block            |  head CRC(2) type(1) flags(2) head size(2) [data size(4) if flags 0x8000]
//   |   ...            |  file header 0x74: 32 fixed bytes, then the name, then any further fields
//   |   data area      |  the last `data size` bytes of the block: an entry's packed data
//   +------------------+
//   | block ...        |  sub-blocks 0x77, other blocks (0x79 ended older payloads): passed over
//   +------------------+
//   | end block 0x7B   |  the end of the archive; whatever follows (a signature) is never read
//   +------------------+
//   | [zero padding]   |  a setup signed after its build: fewer than 8 bytes, then the
//   | [certificates]   |  certificate table that the PE header's security directory names
//   +------------------+
//
// The reader keeps no index: it is a forward walk with all its state in the ExtractionContext.
// Every field is assembled from single bytes, least significant first. The walk trusts nothing:
// it ends cleanly only at the end block or where the archive ends right after a block: the end of
// the file, or in a signed setup the certificate table with the signer's padding before it, when
// no block of the archive stands where the table is said to begin. A head cut
// short, shorter than its type needs, or reaching past the end of the file, and a file header
// whose head CRC does not match, end it as damaged, so that a cut or altered payload can never
// pass for a complete one with entries missing. Every block moves the walk forward by at least
// its 7-byte common head, so the walk always ends.
#include "archive/archive_reader.h"

#include <cstring>

#include "archive/checksum.h"
#include "archive/pe_signature.h"
#include "archive/zeroed_memory.h"
#include "settings/paths.h"
#include "unpack/little_endian.h"

namespace {

// The scan reads one byte less than its buffer holds; the buffer then holds file offsets 7 on.
constexpr int32_t kScanRead = kScanWindow - 1;
constexpr int32_t kMarkerSize = 7;
constexpr int32_t kHeadCrcSize = 2;  // the head CRC covers the head from the type byte on
// The old marker counts only in a file whose offsets 28 to 31 read "RSFX".
constexpr int32_t kOldSignatureOffset = 28;
constexpr uint8_t kOldSignature[4] = {'R', 'S', 'F', 'X'};
constexpr uint8_t kLowestBlockType = 0x72;  // the marker's; every block type lies from it to 0x7B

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

// The fixed 32 bytes of a file header; the common head and a data size share the same bytes in
// every block.
void DecodeFileHeader(const uint8_t* head, FileHeader& f) {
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
}

// The fewest head bytes a block of this kind can have: the common head, the data size when a
// data area follows, and a file header's fixed fields and its whole name.
int32_t MinimumHeadSize(const FileHeader& f) {
  if (f.type == kBlockFile) return kFileHeaderFixedSize + f.nameSize;
  return (f.flags & kFlagHasData) ? kCommonHeadWithDataSize : kCommonHeadSize;
}

// Whether the bytes from blockStart on are the zero bytes a signer put before its certificate
// table: fewer than its alignment, and all of them read.
bool IsSignaturePadding(const ExtractionContext& ctx, int32_t blockStart, const uint8_t* bytes,
                        int32_t got) {
  const int32_t gap = ctx.archiveSize - blockStart;
  if (ctx.signatureStart == 0 || gap <= 0 || gap >= kCertificateAlignment || got < gap) return false;
  for (int32_t i = 0; i < gap; i++) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

int32_t WalkDamaged(ExtractionContext& ctx, int32_t blockStart, int32_t damage) {
  ctx.blockStart = blockStart;
  ctx.walkDamage = damage;
  return kWalkDamaged;
}

// Whether a block of this archive stands where the certificate table is said to begin: then the
// table lies inside the payload (a stub whose security directory names bytes that the payload
// came to fill), and ending the walk there would pass a cut archive off as a whole one. A real
// table starts with its length, whose third byte would be the block type: below every block type
// for any table under 7 MB, so a signer's table is never taken for a block.
bool ArchiveGoesOnAtTable(ExtractionContext& ctx) {
  SeekStream(ctx.archiveStream, 0, kSeekEnd);
  const int64_t fileSize = TellStream(ctx.archiveStream);
  uint8_t head[kCommonHeadSize] = {};
  SeekStream(ctx.archiveStream, ctx.signatureStart, kSeekStart);
  if (ReadBytes(ctx.archiveStream, head, kCommonHeadSize) < kCommonHeadSize) return false;
  const uint8_t type = head[2];
  const int64_t headSize = ReadLe16(head + 5);
  return type >= kLowestBlockType && type <= kBlockEndOfArchive && headSize >= kCommonHeadSize &&
         ctx.signatureStart + headSize <= fileSize;
}

// The walk stands at the certificate table, or at the signer's padding before it: the end of the
// archive, unless the archive goes on there.
int32_t EndAtTable(ExtractionContext& ctx, int32_t blockStart, const FileHeader& kept) {
  ctx.fileHeader = kept;
  if (ArchiveGoesOnAtTable(ctx)) return WalkDamaged(ctx, blockStart, kDamageTableInPayload);
  return 0;
}

// Reads the rest of a file header (name and further fields) behind its 32 fixed bytes, keeps
// at most 259 characters of the name, and checks the head CRC over the whole head. The stream
// stands right after the 32 bytes; the walk has made sure that the head lies inside the file.
bool ReadNameAndCheckHead(ExtractionContext& ctx, const uint8_t* fixed) {
  const FileHeader& f = ctx.fileHeader;
  uint32_t crc = UpdateCrc32(ctx.crc, 0xFFFFFFFFu, fixed + kHeadCrcSize,
                             kFileHeaderFixedSize - kHeadCrcSize);
  const int32_t kept = f.nameSize < kMaxEntryName ? f.nameSize : kMaxEntryName;
  int32_t at = 0;
  int32_t left = int32_t(f.headSize) - kFileHeaderFixedSize;
  while (left > 0) {
    uint8_t chunk[256];
    const int32_t want = left < int32_t(sizeof chunk) ? left : int32_t(sizeof chunk);
    const int32_t got = ReadBytes(ctx.archiveStream, chunk, want);
    if (got != want) return false;
    crc = UpdateCrc32(ctx.crc, crc, chunk, size_t(got));
    for (int32_t i = 0; i < got && at + i < kept; i++) ctx.entryName[at + i] = char(chunk[i]);
    at += got;
    left -= got;
  }
  ctx.entryName[kept] = '\0';
  // The stored value is the low half of the standard CRC-32 of the head from its type byte on.
  return ((~crc) & 0xFFFF) == f.headCrc;
}

// The host-attribute rule, in one place. Attributes written on a host after Win32 (Unix, or one
// past the known hosts) never reach the file system: such an entry is a plain file, or a folder
// when all three directory bits are set. A host past the known ones is also taken for MS-DOS.
void ApplyHostAttributes(FileHeader& f) {
  if (f.hostSystem <= kHostWin32) return;
  f.attributes = ((f.flags & kFileDirectoryMask) == kFileDirectoryMask) ? kAttributeDirectory
                                                                         : kAttributeArchive;
  if (f.hostSystem > kHostUnix) f.hostSystem = kHostMsDos;
}

}  // namespace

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
  DecodeFileHeader(head, ctx.fileHeader);
  return got;
}

int32_t ReadNextBlock(ExtractionContext& ctx, uint8_t wantedType, bool includeSub) {
  const FileHeader kept = ctx.fileHeader;
  uint8_t fixed[kFileHeaderFixedSize];
  int32_t got = 0;
  for (;;) {
    const int32_t blockStart = TellStream(ctx.archiveStream);
    if (blockStart < 0) return WalkDamaged(ctx, ctx.nextBlockPosition, kDamagePastEnd);
    // The file may end only right after a block.
    if (blockStart == ctx.archiveSize) {
      if (ctx.signatureStart != 0) return EndAtTable(ctx, blockStart, kept);
      ctx.fileHeader = kept;
      return 0;
    }
    // Bytes the file did not deliver stay zero; the checks below never rely on them.
    memset(fixed, 0, sizeof fixed);
    got = ReadBytes(ctx.archiveStream, fixed, kFileHeaderFixedSize);
    if (IsSignaturePadding(ctx, blockStart, fixed, got)) return EndAtTable(ctx, blockStart, kept);
    DecodeFileHeader(fixed, ctx.fileHeader);
    const FileHeader& f = ctx.fileHeader;
    const bool hasData = (f.flags & kFlagHasData) != 0;
    // Every way to the end of the walk leaves the entry read last in the file header record.
    if (got < kCommonHeadSize) {
      ctx.fileHeader = kept;
      return WalkDamaged(ctx, blockStart, kDamageCutHead);
    }
    if (f.headSize < MinimumHeadSize(f)) {
      ctx.fileHeader = kept;
      return WalkDamaged(ctx, blockStart, kDamageShortHead);
    }
    // Sizes are unsigned in the file and positions signed 32-bit; the archive size is below
    // 2 GiB, so a block that passes these checks has positions that fit.
    const int64_t headEnd = int64_t(blockStart) + f.headSize;
    const int64_t next = headEnd + (hasData ? int64_t(f.packSize) : 0);
    if (headEnd > ctx.archiveSize || next > ctx.archiveSize) {
      ctx.fileHeader = kept;
      return WalkDamaged(ctx, blockStart, kDamagePastEnd);
    }

    ctx.blockStart = blockStart;
    ctx.nextBlockPosition = static_cast<int32_t>(next);
    if (f.type == kBlockEndOfArchive) {
      ctx.fileHeader = kept;
      return 0;
    }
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
  if (!ReadNameAndCheckHead(ctx, fixed)) {
    ctx.fileHeader = kept;
    return WalkDamaged(ctx, ctx.blockStart, kDamageHeadCrc);
  }
  ApplyHostAttributes(ctx.fileHeader);
  NormaliseEntry(ctx);
  const int32_t nameKept = ctx.fileHeader.nameSize < kMaxEntryName ? ctx.fileHeader.nameSize
                                                                     : kMaxEntryName;
  return kFileHeaderFixedSize + nameKept;
}

// Separators become backslashes; then "." parts and empty parts (repeated separators, a final
// one) are dropped, so that an alias of a name (.\TESSZIP.SET, dir\\file) is that name for
// every rule that follows. A leading separator stays, as one: such a name is absolute and is
// refused later, like ".." parts, which are kept for that reason.
void NormaliseEntry(ExtractionContext& ctx) {
  char* const name = ctx.entryName;
  size_t out = 0;
  size_t in = 0;
  if (IsPathSeparator(name[0])) name[out++] = '\\';
  const size_t rootLength = out;
  while (name[in] != '\0') {
    size_t end = in;
    while (name[end] != '\0' && !IsPathSeparator(name[end])) end++;
    const size_t length = end - in;
    const bool dropped = length == 0 || (length == 1 && name[in] == '.');
    if (!dropped) {
      if (out > rootLength) name[out++] = '\\';
      // The output never overtakes the input: it is the input less dropped characters.
      memmove(name + out, name + in, length);
      out += length;
    }
    in = name[end] == '\0' ? end : end + 1;
  }
  name[out] = '\0';
}

int32_t BeginWalk(ExtractionContext& ctx) {
  BuildCrc32Tables(ctx.crc);  // the head CRCs, and later the entries' checksums and the cipher
  ctx.signatureStart = 0;
  ctx.walkDamage = kDamageNone;
  ctx.walkState = kWalkDamaged;
  ctx.continuedFlag = 0;
  ctx.firstEntryPending = 1;
  // The walk compares every block with the size of the file. Offsets are signed 32-bit: a file
  // of 2 GiB or more is measured as 2 GiB less a byte, so nothing beyond that can be a block.
  const int32_t afterMain = TellStream(ctx.archiveStream);
  SeekStream(ctx.archiveStream, 0, kSeekEnd);
  const int32_t size = TellStream(ctx.archiveStream);
  ctx.archiveSize = size >= 0 ? size : INT32_MAX;
  // A setup signed after its build: its certificate table stands behind the archive.
  uint8_t head[kPeHeadBytes];
  SeekStream(ctx.archiveStream, 0, kSeekStart);
  const int32_t headRead = ReadBytes(ctx.archiveStream, head, kPeHeadBytes);
  const int64_t table = CertificateTableStart(head, headRead, ctx.archiveSize);
  SeekStream(ctx.archiveStream, afterMain, kSeekStart);
  if (afterMain < 0) return WalkDamaged(ctx, ctx.archiveStart, kDamagePastEnd);

  // The main header's head size covers the 13 bytes read and anything after them (a comment).
  const int32_t headStart = afterMain - ctx.mainHeaderLengthRead;
  if (ctx.mainHeader.headSize < kMainHeaderSize) {
    return WalkDamaged(ctx, headStart, kDamageShortHead);
  }
  const int64_t first = int64_t(headStart) + ctx.mainHeader.headSize;
  // The archive ends where the table begins; a table in front of the archive (a stub signed
  // before the payload was appended) bounds nothing.
  if (table >= first) {
    ctx.archiveSize = static_cast<int32_t>(table);
    ctx.signatureStart = static_cast<int32_t>(table);
  }
  if (first > ctx.archiveSize) return WalkDamaged(ctx, headStart, kDamagePastEnd);
  ctx.nextBlockPosition = static_cast<int32_t>(first);
  ctx.walkState = kWalkWalking;
  return kWalkWalking;
}

int32_t NextEntry(ExtractionContext& ctx) {
  while (ctx.walkState == kWalkWalking) {
    SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);
    const int32_t read = ReadNextBlock(ctx, kBlockFile, true);
    if (read < 0) {
      ctx.walkState = kWalkDamaged;
    } else if (read == 0) {
      // No next volume is ever opened: an entry continued in one leaves the set incomplete.
      ctx.walkState = ctx.continuedFlag != 0 ? kWalkIncomplete : kWalkEnd;
    } else if (ctx.blockHeader.type != kBlockSub) {
      if (ctx.firstEntryPending && (ctx.fileHeader.flags & kFileContinuedFrom)) {
        ctx.walkState = kWalkIncomplete;
        break;
      }
      ctx.firstEntryPending = 0;
      ctx.continuedFlag = ctx.fileHeader.flags & kFileContinuedIn;
      return kWalkEntry;
    }
  }
  return ctx.walkState;
}
