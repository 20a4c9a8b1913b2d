// The locator and the block walk, over archives built in memory and written to a temporary file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/zeroed_memory.h"
#include "archive_test_support.h"
#include "pack/archive_writer.h"

namespace {

// A zero-filled context reading one file, as the driver sets it up.
struct OpenArchive {
  explicit OpenArchive(const std::vector<uint8_t>& bytes) {
    path = temp.path + "/archive.bin";
    WriteFileBytes(path, bytes);
    ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
    ctx->archiveStream = OpenSharedStream(path.c_str(), "rb", 1);
  }
  ~OpenArchive() {
    CloseStream(ctx->archiveStream);
    FreeAndNull(ctx);
  }
  TempFolder temp;
  std::string path;
  ExtractionContext* ctx;
};

// Filler for the space before an archive: full of 'R's and near-misses of the marker, so the scan
// has to test and pass over many candidates.
std::vector<uint8_t> StubBytes(size_t size) {
  static const uint8_t kNearMisses[] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 'R',
                                        'E', '~', '_', 'R', 'R', 'a', 'x', 0};
  std::vector<uint8_t> stub(size);
  for (size_t i = 0; i < size; i++) stub[i] = kNearMisses[i % sizeof kNearMisses];
  return stub;
}

std::vector<uint8_t> SmallArchive(const std::vector<uint8_t>& prefix, uint16_t mainFlags = 0) {
  ArchiveWriter w;
  BeginArchive(w, prefix, mainFlags);
  AddStoredFile(w, "a.txt", Bytes("alpha"), 0x00210000, 0x20);
  EndArchive(w);
  return w.bytes;
}

// The marker and main header placed by hand at `offset`, with the main header's type byte given.
std::vector<uint8_t> MarkerAt(size_t offset, uint8_t mainType, size_t fileSize) {
  std::vector<uint8_t> bytes = StubBytes(fileSize);
  const uint8_t head[20] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0, 0, mainType, 0, 0, 13, 0};
  for (size_t i = 0; i < sizeof head && offset + i < fileSize; i++) bytes[offset + i] = head[i];
  return bytes;
}

std::vector<uint8_t> WithOldLayout(size_t markerOffset) {
  std::vector<uint8_t> bytes = StubBytes(markerOffset + 40);
  memcpy(&bytes[28], "RSFX", 4);
  const uint8_t head[13] = {'R', 'E', '~', '^', 0, 13, 0};
  memcpy(&bytes[markerOffset], head, sizeof head);
  return bytes;
}

TEST(LocateArchive, FindsTheMarkerAtTheStartOrByScanning) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t kind;
    int32_t format;
    int32_t start;
  };
  std::vector<uint8_t> noSignature = WithOldLayout(100);
  noSignature[30] = 'x';
  const Case cases[] = {
      {"at the start", SmallArchive({}), kArchiveAtStart, kFormatNew, 0},
      {"volume at the start", SmallArchive({}, kMainVolume), kArchiveVolume, kFormatNew, 0},
      {"behind a stub", SmallArchive(StubBytes(200000)), kArchiveScanned, kFormatNew, 200000},
      {"volume behind a stub", SmallArchive(StubBytes(1000), kMainVolume), kArchiveVolume,
       kFormatNew, 1000},
      {"type byte is the last byte read", MarkerAt(249996, 's', 260000), kArchiveScanned,
       kFormatNew, 249996},
      {"type byte just beyond the bytes read", MarkerAt(249997, 's', 260000), kArchiveNotFound,
       kFormatUnknown, 0},
      {"marker beyond the scan window", SmallArchive(StubBytes(250006)), kArchiveNotFound,
       kFormatUnknown, 0},
      {"old marker with the signature", WithOldLayout(100), kArchiveScanned, kFormatOld, 100},
      {"old marker without the signature", noSignature, kArchiveNotFound, kFormatUnknown, 0},
      {"fewer than 7 bytes", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07}, kArchiveNotFound,
       kFormatUnknown, 0},
      {"main header cut short at the start", {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0, 0, 0, 's'},
       kArchiveNotFound, kFormatNew, 0},
      {"main header cut short after a scan", MarkerAt(500, 's', 515), kArchiveNotFound, kFormatNew,
       500},
      {"no marker at all", StubBytes(5000), kArchiveNotFound, kFormatUnknown, 0},
  };
  for (const Case& c : cases) {
    OpenArchive archive(c.bytes);
    const int32_t kind = LocateArchive(*archive.ctx);
    EXPECT_EQ(kind, c.kind) << c.name;
    EXPECT_EQ(archive.ctx->archiveFormat, c.format) << c.name;
    EXPECT_EQ(archive.ctx->archiveStart, c.start) << c.name;
    if (kind != kArchiveNotFound) {
      // Right after the 13 bytes of the main header; for the old layout they start at its marker.
      const int32_t headerStart = c.start + (c.format == kFormatOld ? 0 : 7);
      EXPECT_EQ(TellStream(archive.ctx->archiveStream), headerStart + 13) << c.name;
      EXPECT_EQ(archive.ctx->mainHeaderLengthRead, 13) << c.name;
    }
  }
}

TEST(LocateArchive, PassesOverAMarkerWhoseMainHeaderTypeIsWrong) {
  std::vector<uint8_t> bytes = MarkerAt(300, 'x', 400);
  const std::vector<uint8_t> real = SmallArchive({});
  bytes.insert(bytes.end(), real.begin(), real.end());
  OpenArchive archive(bytes);
  EXPECT_EQ(LocateArchive(*archive.ctx), kArchiveScanned);
  EXPECT_EQ(archive.ctx->archiveStart, 400);
}

TEST(ReadNextBlock, ReturnsFilesAndSubBlocksAndPassesOverOtherBlocks) {
  ArchiveWriter w;
  BeginArchive(w);
  AddStoredFile(w, "first.txt", Bytes("one"), 0x00210000, 0x21);
  const size_t subStart = w.bytes.size();
  AddBlock(w, kBlockSub, 0, {1, 2, 3}, Bytes("sub-block data"));
  AddBlock(w, 0x7A, 0, {}, Bytes("another kind of block"));
  AddStoredFile(w, "dir/inner\\second.txt", Bytes("two"), 0x00210000, 0x20);
  EndArchive(w);

  OpenArchive archive(w.bytes);
  ExtractionContext& ctx = *archive.ctx;
  ASSERT_EQ(LocateArchive(ctx), kArchiveAtStart);
  ASSERT_EQ(BeginWalk(ctx), kWalkWalking);

  ASSERT_EQ(ReadNextBlock(ctx, kBlockFile, true), 32 + 9);
  EXPECT_STREQ(ctx.entryName, "first.txt");
  EXPECT_EQ(ctx.fileHeader.attributes, 0x21u);
  SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);

  // The sub-block: its own block header, the entry before it intact, the stream at its start.
  ASSERT_GT(ReadNextBlock(ctx, kBlockFile, true), 0);
  EXPECT_EQ(ctx.blockHeader.type, kBlockSub);
  EXPECT_EQ(ctx.blockHeader.headSize, 7 + 4 + 3);
  EXPECT_EQ(ctx.blockHeader.dataSize, 14u);
  EXPECT_EQ(ctx.fileHeader.unpackSize, 3u);
  EXPECT_EQ(ctx.fileHeader.type, kBlockFile);
  EXPECT_EQ(TellStream(ctx.archiveStream), int32_t(subStart));
  SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);

  // The other block is passed over whole; slashes come back as backslashes.
  ASSERT_EQ(ReadNextBlock(ctx, kBlockFile, true), 32 + 20);
  EXPECT_STREQ(ctx.entryName, "dir\\inner\\second.txt");
  SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);

  // The end block ends the walk.
  EXPECT_EQ(ReadNextBlock(ctx, kBlockFile, true), 0);
  EXPECT_STREQ(ctx.entryName, "dir\\inner\\second.txt");
}

TEST(ReadNextBlock, CapsLongNamesButFindsTheDataFromTheBlockEnd) {
  const std::string name(300, 'n');
  const std::vector<uint8_t> data = Bytes("payload after a long name");
  ArchiveWriter w;
  BeginArchive(w);
  AddStoredFile(w, name, data, 0x00210000, 0x20);
  EndArchive(w);

  OpenArchive archive(w.bytes);
  ExtractionContext& ctx = *archive.ctx;
  ASSERT_NE(LocateArchive(ctx), kArchiveNotFound);
  ASSERT_EQ(BeginWalk(ctx), kWalkWalking);
  ASSERT_EQ(ReadNextBlock(ctx, kBlockFile, true), 32 + 259);
  EXPECT_EQ(std::string(ctx.entryName), name.substr(0, 259));
  const int32_t dataStart = ctx.nextBlockPosition - int32_t(ctx.fileHeader.packSize);
  EXPECT_EQ(dataStart, 20 + 32 + 300);
}

TEST(ReadNextBlock, FixesAttributesOfForeignHosts) {
  struct Case {
    uint8_t host;
    uint16_t flags;
    uint32_t stored;
    uint32_t expected;
    uint8_t hostAfter;
  };
  const Case cases[] = {
      {kHostWin32, 0, 0x27, 0x27, kHostWin32},
      {kHostMsDos, 0, 0x01, 0x01, kHostMsDos},
      {kHostUnix, 0, 0x81A4, 0x20, kHostUnix},
      {kHostUnix, kFileDirectoryMask, 0x41ED, 0x10, kHostUnix},
      {kHostUnix, 0x00A0, 0x41ED, 0x20, kHostUnix},  // not all three directory bits
      {7, kFileDirectoryMask, 0x1234, 0x10, kHostMsDos},
      {7, 0, 0x1234, 0x20, kHostMsDos},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    BeginArchive(w);
    EntryFields fields;
    fields.name = "x";
    fields.hostSystem = c.host;
    fields.flags = c.flags;
    fields.attributes = c.stored;
    AddEntry(w, fields, {});
    OpenArchive archive(w.bytes);
    ExtractionContext& ctx = *archive.ctx;
    ASSERT_NE(LocateArchive(ctx), kArchiveNotFound);
    ASSERT_EQ(BeginWalk(ctx), kWalkWalking);
    ASSERT_GT(ReadNextBlock(ctx, kBlockFile, true), 0);
    EXPECT_EQ(ctx.fileHeader.attributes, c.expected) << "host " << int(c.host);
    EXPECT_EQ(ctx.fileHeader.hostSystem, c.hostAfter) << "host " << int(c.host);
  }
}

// Damaged or cut blocks end the walk as damaged, and say how and where; it never stands still or
// runs backwards.
TEST(ReadNextBlock, DamagedBlocksEndTheWalk) {
  ArchiveWriter base;
  BeginArchive(base);
  AddStoredFile(base, "kept.txt", Bytes("data"), 0x00210000, 0x20);
  const int32_t blockStart = int32_t(base.bytes.size());

  struct Case {
    const char* name;
    std::vector<uint8_t> tail;  // bytes after the first entry
    int32_t damage;
  };
  std::vector<uint8_t> headSizeFive = {0, 0, 0x7A, 0, 0, 5, 0};
  std::vector<uint8_t> dataFlagWithoutSize = {0, 0, 0x7A, 0x00, 0x80, 7, 0};
  std::vector<uint8_t> beyondTwoGiB = {0, 0, 0x7A, 0x00, 0x80, 11, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  std::vector<uint8_t> dataSizeCut = {0, 0, 0x7A, 0x00, 0x80, 11, 0, 4};
  ArchiveWriter cutHeader;
  BeginArchive(cutHeader);
  AddStoredFile(cutHeader, "cut.txt", Bytes("cut"), 0x00210000, 0x20);
  std::vector<uint8_t> fileHeaderCut(cutHeader.bytes.begin() + 20, cutHeader.bytes.begin() + 20 + 31);
  std::vector<uint8_t> dataCut(cutHeader.bytes.begin() + 20, cutHeader.bytes.end() - 1);
  std::vector<uint8_t> nameOutsideHead(cutHeader.bytes.begin() + 20, cutHeader.bytes.end());
  nameOutsideHead[5] = 32 + 6;  // head size one short of the 7-byte name
  std::vector<uint8_t> alteredHead(cutHeader.bytes.begin() + 20, cutHeader.bytes.end());
  alteredHead[11] ^= 0x01;  // the unpack size, after the head CRC was made
  const Case cases[] = {
      {"three stray bytes", {0x74, 0x74, 0x74}, kDamageCutHead},
      {"head size below 7", headSizeFive, kDamageShortHead},
      {"data flag without room for the data size", dataFlagWithoutSize, kDamageShortHead},
      {"file header too short for its name", nameOutsideHead, kDamageShortHead},
      {"block reaching beyond 2 GiB", beyondTwoGiB, kDamagePastEnd},
      {"data size cut by the end of the file", dataSizeCut, kDamagePastEnd},
      {"file header of 31 bytes", fileHeaderCut, kDamagePastEnd},
      {"data cut by the end of the file", dataCut, kDamagePastEnd},
      {"altered file header", alteredHead, kDamageHeadCrc},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = base.bytes;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    OpenArchive archive(bytes);
    ExtractionContext& ctx = *archive.ctx;
    ASSERT_NE(LocateArchive(ctx), kArchiveNotFound);
    ASSERT_EQ(BeginWalk(ctx), kWalkWalking);
    ASSERT_EQ(NextEntry(ctx), kWalkEntry) << c.name;
    EXPECT_STREQ(ctx.entryName, "kept.txt") << c.name;
    EXPECT_EQ(NextEntry(ctx), kWalkDamaged) << c.name;
    EXPECT_EQ(ctx.walkDamage, c.damage) << c.name;
    EXPECT_EQ(ctx.blockStart, blockStart) << c.name;
    // The entry read last stays in the record, and the walk stays ended.
    EXPECT_EQ(ctx.fileHeader.unpackSize, 4u) << c.name;
    EXPECT_EQ(NextEntry(ctx), kWalkDamaged) << c.name;
  }
}

// The walk ends cleanly only at the end block, or where the file ends right after a block.
// Whatever follows the end block is never read: another archive appended there stays unseen.
TEST(NextEntry, EndsAtTheEndBlockOrAtTheEndOfTheFile) {
  ArchiveWriter appended;
  BeginArchive(appended);
  AddStoredFile(appended, "appended.txt", Bytes("second archive"), 0x00210000, 0x20);
  EndArchive(appended);

  struct Case {
    const char* name;
    uint8_t endType;  // 0: no end block
    bool appendArchive;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {"end block", kBlockEndOfArchive, false, {"a.txt"}},
      {"end block, then another archive", kBlockEndOfArchive, true, {"a.txt"}},
      {"older final block, then the end of the file", kBlockEnd, false, {"a.txt"}},
      {"older final block, then another archive's blocks", kBlockEnd, true,
       {"a.txt", "appended.txt"}},
      {"no end block at all", 0, false, {"a.txt"}},
  };
  for (const Case& c : cases) {
    ArchiveWriter w;
    BeginArchive(w);
    AddStoredFile(w, "a.txt", Bytes("alpha"), 0x00210000, 0x20);
    if (c.endType != 0) AddBlock(w, c.endType, 0, {}, {});
    // Without the marker and main header: the entries of the second archive follow as blocks.
    if (c.appendArchive) w.bytes.insert(w.bytes.end(), appended.bytes.begin() + 20, appended.bytes.end());
    OpenArchive archive(w.bytes);
    ExtractionContext& ctx = *archive.ctx;
    ASSERT_NE(LocateArchive(ctx), kArchiveNotFound);
    ASSERT_EQ(BeginWalk(ctx), kWalkWalking);
    std::vector<std::string> entries;
    int32_t walk;
    while ((walk = NextEntry(ctx)) == kWalkEntry) entries.push_back(ctx.entryName);
    EXPECT_EQ(walk, kWalkEnd) << c.name;
    EXPECT_EQ(entries, c.entries) << c.name;
  }
}

// "." parts and repeated separators are dropped, so that an alias reads as the plain name;
// parts that the name rule refuses ("..", a leading separator) stay for it to see.
TEST(NormaliseEntry, DropsDotPartsAndRepeatedSeparators) {
  const struct {
    const char* stored;
    const char* normalised;
  } cases[] = {
      {".\\TESSZIP.SET", "TESSZIP.SET"},
      {"./a/./b.txt", "a\\b.txt"},
      {"a\\\\b//c", "a\\b\\c"},
      {"dir\\", "dir"},
      {"a/.", "a"},
      {".", ""},
      {"..\\x", "..\\x"},
      {"\\\\server\\share", "\\server\\share"},
      {"/etc/passwd", "\\etc\\passwd"},
      {"...", "..."},
      {".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
    strcpy(ctx->entryName, c.stored);
    NormaliseEntry(*ctx);
    EXPECT_STREQ(ctx->entryName, c.normalised) << c.stored;
    FreeAndNull(ctx);
  }
}

}  // namespace
