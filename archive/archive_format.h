// Constants and header records of the payload's archive layout, shared by the reader (archive/)
// and the writer (pack/). Integers in the file are little-endian and are always assembled or
// emitted one byte at a time; these records are never overlaid on file bytes.
#pragma once

#include <cstdint>

constexpr uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr uint8_t kOldMarker[4] = {0x52, 0x45, 0x7E, 0x5E};
constexpr int kScanWindow = 250000;  // the locator searches the file's first 250,000 bytes

// Offsets and sizes in the setup file are signed 32-bit: the whole file stays below 2 GiB.
constexpr uint64_t kMaxSetupFileBytes = 0x7FFFFFFF;

// The sizes of a stub the locator finds the archive behind. It takes the file's first 7 bytes for
// a marker and then scans the kScanWindow - 1 bytes after them, where the marker and the main
// header's type byte, 9 bytes past the marker's start, must both lie.
constexpr int kSmallestStub = 7;
constexpr int kLargestStub = kSmallestStub + (kScanWindow - 1) - 1 - 9;
static_assert(kLargestStub == 249996, "the largest stub the locator sees past");

// Block types.
constexpr uint8_t kBlockMain = 0x73;
constexpr uint8_t kBlockFile = 0x74;
constexpr uint8_t kBlockSub = 0x77;
constexpr uint8_t kBlockEnd = 0x79;  // the final block of older payloads; passed over like any other
constexpr uint8_t kBlockEndOfArchive = 0x7B;  // the end of the archive: nothing after it is read

// Common block flag: a data area of `dataSize` bytes follows the head.
constexpr uint16_t kFlagHasData = 0x8000;
// Main header flag.
constexpr uint16_t kMainVolume = 0x0001;
// File header flags.
constexpr uint16_t kFileContinuedFrom = 0x0001;
constexpr uint16_t kFileContinuedIn = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDirectoryMask = 0x00E0;  // all three bits set: a directory entry

// Methods and versions.
constexpr uint8_t kMethodStored = 0x30;
constexpr uint8_t kMethodBest = 0x35;
constexpr uint8_t kUnpackVersion20 = 20;

constexpr int kMainHeaderSize = 13;
constexpr int kFileHeaderFixedSize = 32;
constexpr int kCommonHeadSize = 7;           // head CRC, type, flags, head size
constexpr int kCommonHeadWithDataSize = 11;  // and the data size, with flag 0x8000
constexpr int kMaxEntryName = 259;

// Host systems.
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostWin32 = 2;
constexpr uint8_t kHostUnix = 3;

struct MainHeader {
  uint16_t headCrc;
  uint8_t type;
  uint16_t flags;
  uint16_t headSize;  // bytes beyond the 13 read (a comment, say) are skipped
  uint16_t reserved1;
  uint32_t reserved2;
};

struct FileHeader {
  uint16_t headCrc;
  uint8_t type;
  uint16_t flags;
  uint16_t headSize;
  uint32_t packSize;    // bytes of packed data at the end of the block; also a block's data size
  uint32_t unpackSize;
  uint8_t hostSystem;
  uint32_t fileCrc;
  uint32_t fileTime;    // MS-DOS date in the high 16 bits, time in the low 16 bits
  uint8_t unpackVersion;
  uint8_t method;
  uint16_t nameSize;
  uint32_t attributes;  // Windows attributes for hosts 0 to 2
};

struct BlockHeader {
  uint16_t headCrc;
  uint8_t type;
  uint16_t flags;
  uint16_t headSize;
  uint32_t dataSize;
};

// How the archive was found.
enum ArchiveKind : int32_t {
  kArchiveNotFound = 0,
  kArchiveAtStart = 1,   // marker at the file start, not a volume
  kArchiveVolume = 2,    // main header with the volume flag
  kArchiveScanned = 3,   // found by scanning, not a volume; or the old marker
};

// Which marker was found; chooses the data checksum.
enum ArchiveFormat : int32_t {
  kFormatUnknown = 0,
  kFormatOld = 1,  // RotateSum16
  kFormatNew = 2,  // Crc32
};
