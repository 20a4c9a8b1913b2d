// Solid entries: what runs on from one entry to the next (window, tables, distance history), the
// table block read behind an entry's last symbol and the rule that decides whether it is looked
// for, the flushes at the end of the decoder's buffer, and matches that reach back a whole
// window.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unpack/lz_test_stream.h"

namespace {

std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from) {
  return std::vector<uint8_t>(bytes.begin() + from, bytes.end());
}

TEST(LzSolidTest, StateRunsOnAcrossSolidEntries) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;

  s.StartEntry(false);
  s.Tables(EveryCodeLengths());
  for (uint8_t c : {'M', 'o', 'r', 'v', 'a', 'n', 'e', ' ', 's', 'e', 't', 'u', 'p'}) s.Literal(c);
  s.Match(6, 4);
  s.Short(3);
  const MemoryEntry first = rig.Run(s.Finish(), int32_t(model.output.size()), false);
  ASSERT_EQ(first.output, model.output);

  // No table block: the first entry's tables, distances and window are used.
  size_t before = model.output.size();
  s.StartEntry(true);
  s.Recent(1, 5);    // the first entry's newest distance
  s.Match(10, 12);   // reaching back into the first entry's bytes
  s.RepeatLast();
  s.Recent(4, 4);
  s.Literal('!');
  const MemoryEntry second = rig.Run(s.Finish(), int32_t(model.output.size() - before), true);
  EXPECT_EQ(second.output, Slice(model.output, before));
  EXPECT_EQ(rig.counterAfter, -1);

  // Starts with symbol 269, decoded with the tables left by the entries before.
  before = model.output.size();
  s.StartEntry(true);
  std::vector<uint8_t> other(kTableLengths, 0);
  other['o'] = other['k'] = 2;
  other[257] = other[259] = 3;
  other[269] = 2;
  other[346 + 2] = 1;  // repeat-length slot 2
  other[346 + 3] = 1;
  s.MidTables(other);
  for (uint8_t c : {'o', 'k'}) s.Literal(c);
  s.Recent(1, 5);
  s.Recent(3, 4);
  const MemoryEntry third = rig.Run(s.Finish(), int32_t(model.output.size() - before), true);
  EXPECT_EQ(third.output, Slice(model.output, before));
}

TEST(LzSolidTest, SolidFirstEntryDecodesWithTablesNeverBuilt) {
  DecoderRig rig;
  const MemoryEntry e = rig.Run(std::vector<uint8_t>(16, 0xA7), 5, true);
  EXPECT_EQ(e.output, std::vector<uint8_t>(5, 0)) << "every symbol is literal 0";
  EXPECT_EQ(rig.counterAfter, -1);
}

// An entry with one literal under every-code tables, then symbol 269 and a compact block that
// makes 0 the code of 'a' and 1 that of 'z'.
std::vector<uint8_t> EntryWithTrailingTables(uint32_t& bytePositionAfterLiteral) {
  LzStream s;
  s.Tables(EveryCodeLengths());
  s.Literal('x');
  bytePositionAfterLiteral = s.w.bitCount / 8;
  s.Symbol(269);
  PutSparseTableBlock(s.w, {{'a', 1}, {'z', 1}});
  return s.Finish(16);
}

TEST(LzSolidTest, TrailingTablesAreReadWhenFiveBytesRemain) {
  uint32_t position = 0;
  const std::vector<uint8_t> full = EntryWithTrailingTables(position);
  struct Case {
    size_t packedSize;
    uint8_t nextEntryDecodesTo;  // zero bits: 'a' under the trailing tables, 0 under the first
  };
  const Case cases[] = {
      {full.size(), 'a'},
      {position + 5, 'a'},  // the block runs on into bytes of the earlier fill: still read
      {position + 4, 0},    // fewer than five bytes at the read position: not looked for
  };
  for (const Case& c : cases) {
    DecoderRig rig;
    rig.Run(full, 1, false);  // leaves the whole stream in the input buffer
    const std::vector<uint8_t> packed(full.begin(), full.begin() + c.packedSize);
    const MemoryEntry e = rig.Run(packed, 1, false);
    EXPECT_EQ(e.output, std::vector<uint8_t>({'x'})) << c.packedSize;
    const MemoryEntry next = rig.Run(std::vector<uint8_t>(8, 0), 3, true);
    EXPECT_EQ(next.output, std::vector<uint8_t>(3, c.nextEntryDecodesTo)) << c.packedSize;
  }
}

TEST(LzSolidTest, RefillThatDeliversNothingHidesTheTrailingTables) {
  // One-bit literals up to the first byte past the step's refill threshold exactly, so that the
  // next step is the first to refill; it is the entry's last. Then symbol 269 and a compact
  // block, all inside the bytes a refill carries.
  const uint32_t pastThreshold = kRefillBeforeStep + 1;
  std::vector<uint8_t> lengths(kTableLengths, 0);
  lengths['y'] = 1;
  lengths['z'] = 2;
  lengths[269] = 2;
  LzStream s;
  s.Tables(lengths);
  int32_t literals = 0;
  for (; s.w.bitCount < pastThreshold * 8; literals++) s.Literal('y');
  ASSERT_EQ(s.w.bitCount, pastThreshold * 8);
  s.Literal('y');
  literals++;
  s.Symbol(269);
  PutSparseTableBlock(s.w, {{'a', 1}, {'z', 1}});
  ASSERT_LE(s.w.bitCount, kInputSize * 8);

  struct Case {
    size_t packedSize;
    uint32_t bufferEnd;          // after the refill of the last step
    uint8_t nextEntryDecodesTo;  // zero bits: 'a' under the trailing tables, 'y' before them
  };
  const uint32_t carriedTo = pastThreshold - (kInputSize - kInputCarry);  // the position after it
  const Case cases[] = {
      {kInputSize, carriedTo, 'y'},          // the refill delivers nothing: the buffer ends there
      {kInputSize + 1, kInputCarry + 1, 'a'},  // one byte more: the buffer end moves past the block
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> packed = s.w.bytes;
    packed.resize(c.packedSize, 0);
    DecoderRig rig;
    const MemoryEntry e = rig.Run(packed, literals, false);
    EXPECT_EQ(e.output, std::vector<uint8_t>(size_t(literals), 'y')) << c.packedSize;
    EXPECT_EQ(rig.d->in.bufferEnd, c.bufferEnd) << c.packedSize;
    const MemoryEntry next = rig.Run(std::vector<uint8_t>(8, 0), 3, true);
    EXPECT_EQ(next.output, std::vector<uint8_t>(3, c.nextEntryDecodesTo)) << c.packedSize;
  }
}

// Writes `count` bytes: one literal, then copies of it at distance 1.
void WriteRun(LzStream& s, uint8_t b, uint32_t count) {
  s.Literal(b);
  for (count--; count > 0;) {
    const uint32_t length = count >= 258 + 3 ? 258 : count;
    if (length >= 3) {
      s.Match(length, 1);
      count -= length;
    } else {
      s.Literal(b);
      count--;
    }
  }
}

TEST(LzSolidTest, FlushOfBytesThatWrapPastTheWindowEndMakesTwoCalls) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;
  s.StartEntry(false);
  s.Tables(EveryCodeLengths());
  const uint32_t lead = kWindowBufferSize - 576;
  WriteRun(s, 'w', lead);
  const MemoryEntry first = rig.Run(s.Finish(), int32_t(lead), false);
  ASSERT_EQ(first.output.size(), lead);

  const size_t before = model.output.size();
  s.StartEntry(true);
  for (uint8_t c = 'a'; c < 'a' + 10; c++) s.Literal(c);
  for (int i = 0; i < 3; i++) s.Match(258, 7);
  s.Match(216, 7);
  const MemoryEntry second = rig.Run(s.Finish(), 1000, true);
  EXPECT_EQ(second.output, Slice(model.output, before));
  ASSERT_EQ(second.calls.size(), 2u);
  EXPECT_EQ(second.calls[0].windowOffset, int64_t(lead));  // up to the end of the buffer first
  EXPECT_EQ(second.calls[0].count, 576);
  EXPECT_EQ(second.calls[1].windowOffset, 0);
  EXPECT_EQ(second.calls[1].count, 424);
}

TEST(LzSolidTest, LiteralAtTheWindowsLastByteEndsAnEntry) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;
  s.StartEntry(false);
  s.Tables(EveryCodeLengths());
  WriteRun(s, 'e', kWindowBufferSize - 1);
  s.Literal('L');  // at 0x1FFFFF, the buffer's last byte, the entry's last step
  const MemoryEntry first = rig.Run(s.Finish(), int32_t(kWindowBufferSize), false);
  EXPECT_EQ(first.output, model.output);
  ASSERT_GE(first.calls.size(), 2u) << "one flush inside the loop, one at the end";
  EXPECT_EQ(first.calls.back().windowOffset + first.calls.back().count, int64_t(kWindowBufferSize));
  EXPECT_EQ(rig.d->writePosition, kWindowBufferSize) << "not masked until the next step";
  EXPECT_EQ(rig.d->flushPosition, kWindowBufferSize);

  // An empty solid entry runs no step: its flush hands over nothing from the buffer's end.
  s.StartEntry(true);
  const MemoryEntry empty = rig.Run(s.Finish(), 0, true);
  ASSERT_EQ(empty.calls.size(), 1u);
  EXPECT_EQ(empty.calls[0].windowOffset, int64_t(kWindowBufferSize));
  EXPECT_EQ(empty.calls[0].count, 0);

  // The next step masks the write position to 0; the flush check then finds the flush position
  // at the buffer's end and hands over two empty pieces.
  const size_t before = model.output.size();
  s.StartEntry(true);
  s.Match(5, 1);  // the 'L' at 0x1FFFFF, five times
  s.Literal('n');
  const MemoryEntry next = rig.Run(s.Finish(), 6, true);
  EXPECT_EQ(next.output, std::vector<uint8_t>({'L', 'L', 'L', 'L', 'L', 'n'}));
  EXPECT_EQ(next.output, Slice(model.output, before));
  ASSERT_EQ(next.calls.size(), 3u);
  EXPECT_EQ(next.calls[0].windowOffset, int64_t(kWindowBufferSize));
  EXPECT_EQ(next.calls[0].count, 0);
  EXPECT_EQ(next.calls[1].windowOffset, 0);
  EXPECT_EQ(next.calls[1].count, 0);
  EXPECT_EQ(next.calls[2].windowOffset, 0);
  EXPECT_EQ(next.calls[2].count, 6);
}

TEST(LzSolidTest, MatchEndingAtTheWindowEndWrapsTheWritePosition) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;
  s.StartEntry(false);
  s.Tables(EveryCodeLengths());
  WriteRun(s, 'm', kWindowBufferSize);  // its last match writes the buffer's last byte
  const MemoryEntry e = rig.Run(s.Finish(), int32_t(kWindowBufferSize), false);
  EXPECT_EQ(e.output, model.output);
  EXPECT_EQ(rig.d->writePosition, 0u) << "a match wraps byte by byte";
  ASSERT_GE(e.calls.size(), 2u);
  EXPECT_EQ(e.calls.back().windowOffset, 0);
  EXPECT_EQ(e.calls.back().count, 0);
}

// A match copy moves whole words and may run past the match's end. Bytes a little ahead of the
// write position are the oldest of the window, those a match at a distance of nearly a window
// (or of the whole window) reads next: short copies just before such a match must leave them as
// they were. Tried where the decoder's buffer is first filled, where it is full, and past its
// wrap.
TEST(LzSolidTest, MatchesAWindowBackReadTheBytesShortCopiesRanOver) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;
  s.StartEntry(false);
  s.Tables(EveryCodeLengths());
  // A window of bytes without a short period, then copies of it from nearly a window back.
  for (uint32_t i = 0; i < kWindowSize; i++) s.Literal(uint8_t((i * 2654435761u) >> 24));
  const auto probes = [&] {
    for (uint32_t back : {0u, 1u, 5u, 20u, 31u, 32u, 44u, 47u, 48u, 60u}) {
      s.Match(3, 100);                // moved in words: runs on well past its end
      s.Match(10, kWindowSize - back);
      s.Match(3, 5);                  // a pattern: runs on past its end
      s.Recent(2, 6);                 // the far distance again
      s.Short(3);
      s.Literal('x');
      s.Match(7, kWindowSize - back);
    }
  };
  for (int lap = 0; lap < 3; lap++) {
    probes();
    for (uint32_t i = 0; i < kWindowSize / 258; i++) s.Match(258, kWindowSize - 7);
  }
  probes();
  const MemoryEntry e = rig.Run(s.Finish(), int32_t(model.output.size()), false);
  ASSERT_EQ(e.output.size(), model.output.size());
  EXPECT_TRUE(e.output == model.output) << "the bytes a window back were overwritten";
}

}  // namespace
