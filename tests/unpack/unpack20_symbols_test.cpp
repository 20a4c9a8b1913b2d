// The decoder's main symbols: literals, the four kinds of matches, their slots and extra bits,
// the length bonuses, pattern copies, and the counter at the end of an entry.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unpack/lz_test_stream.h"

namespace {

// An entry of tables only (unpacked size 0), so that later solid entries can use them.
void LoadTablesOnly(DecoderRig& rig, const std::vector<uint8_t>& lengths) {
  LzStream s;
  s.Tables(lengths);
  const MemoryEntry e = rig.Run(s.Finish(), 0, false);
  ASSERT_TRUE(e.output.empty());
}

uint8_t PatternByte(uint32_t position) { return uint8_t((position * 2654435761u) >> 24); }

// Fills the window with bytes that differ from position to position, as a long history would.
// The decoder's buffer holds two windows; each half gets the same bytes, so that the byte a
// distance behind any position is the one a window of its own size would hold.
void FillWindowWithPattern(DecoderRig& rig) {
  for (uint32_t i = 0; i < kWindowBufferSize; i++) rig.window[i] = PatternByte(i & kWindowMask);
}

// The bytes a match of this length and distance writes at the write position: byte by byte.
std::vector<uint8_t> ExpectedCopy(const DecoderRig& rig, uint32_t length, uint32_t distance) {
  std::vector<uint8_t> window = rig.window;
  std::vector<uint8_t> bytes;
  uint32_t position = rig.d->writePosition & kWindowMask;
  for (uint32_t i = 0; i < length; i++) {
    window[position] = window[(position - distance) & kWindowMask];
    bytes.push_back(window[position]);
    position = (position + 1) & kWindowMask;
  }
  return bytes;
}

TEST(LzSymbolsTest, LiteralsProduceExactlyTheirBytes) {
  DecoderRig rig;
  LzStream s;
  s.Tables(EveryCodeLengths());
  const std::vector<uint8_t> text = {'M', 'o', 'r', 'v', 'a', 'n', 'e', 0, 255, '\n'};
  for (uint8_t b : text) s.Literal(b);
  const MemoryEntry e = rig.Run(s.Finish(), int32_t(text.size()), false);
  EXPECT_EQ(e.output, text);
  EXPECT_EQ(rig.counterAfter, -1);
  ASSERT_EQ(e.calls.size(), 1u) << "one flush at the end of the entry";
  EXPECT_EQ(e.calls[0].windowOffset, 0);
}

TEST(LzSymbolsTest, EveryKindOfMainSymbolDecodes) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;
  s.Tables(EveryCodeLengths());
  s.Recent(1, 4);   // before any match: distance 0, the window's zeros go out
  s.RepeatLast();   // the match just made
  for (uint8_t b : {'s', 'e', 't', 'u', 'p', ' '}) s.Literal(b);
  s.Short(1);       // 261 with extra 0: length 2 from distance 1
  s.Short(7);
  s.Match(5, 1);    // distance 1, length 5: one byte five times
  s.Match(12, 6);   // a pattern copy, distance shorter than length
  s.Match(40, 20);
  s.RepeatLast();
  s.Recent(3, 9);   // 259: the third newest distance
  s.Recent(4, 30);  // 260: the fourth newest
  s.Recent(2, 5);   // 258
  std::vector<uint8_t> other = EveryCodeLengths();
  other['x'] = 3;
  other[260] = 11;
  s.MidTables(other);  // 269: new tables for what follows, no output
  s.Literal('x');
  s.Recent(4, 17);
  s.Match(258, 3);
  const MemoryEntry e = rig.Run(s.Finish(), int32_t(model.output.size()), false);
  EXPECT_EQ(e.output, model.output);
  EXPECT_EQ(rig.counterAfter, -1) << "the table block must not count";
}

TEST(LzSymbolsTest, SlotsGiveTheirLengthsAndDistances) {
  struct Case {
    const char* what;
    uint32_t symbol;        // main symbol
    uint32_t extraBits;     // its extra field (length or short distance)
    uint32_t extraValue;
    int32_t distanceSlot;   // for ordinary matches, else -1
    uint32_t distanceValue; // that slot's extra field
    uint32_t length;        // expected, bonuses included
    uint32_t distance;      // expected
  };
  const Case cases[] = {
      {"length slot 0", 270, 0, 0, 10, 0, 3, 33},
      {"length slot 7", 277, 0, 0, 10, 0, 10, 33},
      {"length slot 8 + 1", 278, 1, 1, 10, 0, 12, 33},
      {"length slot 12 + 3", 282, 2, 3, 10, 0, 22, 33},
      {"length slot 20 + 15", 290, 4, 15, 10, 0, 82, 33},
      {"length slot 27 + 31", 297, 5, 31, 10, 0, 258, 33},
      {"distance slot 0", 272, 0, 0, 0, 0, 5, 1},
      {"distance slot 3", 272, 0, 0, 3, 0, 5, 4},
      {"distance slot 4 + 1", 272, 0, 0, 4, 1, 5, 6},
      {"distance slot 9 + 7", 272, 0, 0, 9, 7, 5, 32},
      {"distance slot 25 + 2047", 272, 0, 0, 25, 2047, 6, 8192},
      {"distance slot 26 + 0", 272, 0, 0, 26, 0, 6, 8193},
      {"distance slot 33 + 32767", 272, 0, 0, 33, 32767, 6, 131072},
      {"distance slot 35 + 65535", 272, 0, 0, 35, 65535, 7, 262144},
      {"distance slot 36 + 0", 272, 0, 0, 36, 0, 7, 262145},
      {"distance slot 47 + 65535: the whole window", 272, 0, 0, 47, 65535, 7, 1048576},
      {"distance slot 47 + 65532: source 3 bytes ahead", 272, 0, 0, 47, 65532, 7, 1048573},
      {"distance slot 47 + 65521: source 14 bytes ahead", 279, 1, 1, 47, 65521, 16, 1048562},
      {"short slot 0 + 0", 261, 2, 0, -1, 0, 2, 1},
      {"short slot 0 + 3", 261, 2, 3, -1, 0, 2, 4},
      {"short slot 2 + 7", 263, 3, 7, -1, 0, 2, 16},
      {"short slot 5 + 0", 266, 6, 0, -1, 0, 2, 65},
      {"short slot 7 + 63", 268, 6, 63, -1, 0, 2, 256},
  };
  DecoderRig rig;
  const std::vector<uint8_t> lengths = EveryCodeLengths();
  LoadTablesOnly(rig, lengths);
  const TestCode main = MakeTestCode({lengths.begin(), lengths.begin() + 298});
  const TestCode distance = MakeTestCode({lengths.begin() + 298, lengths.begin() + 346});
  // Start in the middle of the window, where copies need not wrap.
  LzStream lead;
  lead.UseTables(lengths);
  for (int i = 0; i < 1200; i++) lead.Match(258, 1);
  rig.Run(lead.Finish(), 1200 * 258, true);

  for (const Case& c : cases) {
    FillWindowWithPattern(rig);
    TestBitWriter w;
    PutSymbol(w, main, c.symbol);
    PutBits(w, c.extraValue, int(c.extraBits));
    if (c.distanceSlot >= 0) {
      PutSymbol(w, distance, uint32_t(c.distanceSlot));
      PutBits(w, c.distanceValue, int(kTestDistanceBits[c.distanceSlot]));
    }
    const std::vector<uint8_t> expected = ExpectedCopy(rig, c.length, c.distance);
    std::vector<uint8_t> packed = w.bytes;
    packed.resize(packed.size() + 8, 0);
    const MemoryEntry e = rig.Run(packed, 1, true);
    EXPECT_EQ(e.output, expected) << c.what;
    EXPECT_EQ(rig.d->history.lastLength, c.length) << c.what;
    EXPECT_EQ(rig.d->history.lastDistance, c.distance) << c.what;
    EXPECT_EQ(rig.counterAfter, 1 - 1 - int32_t(c.length)) << c.what;
  }
}

TEST(LzSymbolsTest, LengthBonusesFollowTheDistance) {
  struct Case {
    bool recent;        // the match reuses the distance through 257
    uint32_t distance;
    uint32_t length;    // expected: slot value 5 plus the bonuses
  };
  const Case cases[] = {
      {false, 8191, 5},   {false, 8192, 6},   {false, 262143, 6}, {false, 262144, 7},
      {true, 256, 5},     {true, 257, 6},     {true, 8191, 6},    {true, 8192, 7},
      {true, 262143, 7},  {true, 262144, 8},
  };
  const std::vector<uint8_t> lengths = EveryCodeLengths();
  for (const Case& c : cases) {
    DecoderRig rig;
    LoadTablesOnly(rig, lengths);
    FillWindowWithPattern(rig);
    const TestCode main = MakeTestCode({lengths.begin(), lengths.begin() + 298});
    const TestCode distance = MakeTestCode({lengths.begin() + 298, lengths.begin() + 346});
    const TestCode repeat = MakeTestCode({lengths.begin() + 346, lengths.end()});
    TestBitWriter w;
    const uint32_t slot = SlotOf(kTestDistanceBase, c.distance - 1);
    // An ordinary match with length slot 2 (3 + 2 = 5 before the bonuses) at the distance.
    PutSymbol(w, main, 272);
    PutSymbol(w, distance, slot);
    PutBits(w, c.distance - 1 - kTestDistanceBase[slot], int(kTestDistanceBits[slot]));
    if (c.recent) {
      PutSymbol(w, main, 257);  // the newest distance again
      PutSymbol(w, repeat, 3);  // length slot 3: 3 + 2 = 5 before the bonuses
    }
    const uint32_t ordinaryLength = 5 + (c.distance >= 0x2000) + (c.distance >= 0x40000);
    // Two matches at one distance write what one match of both lengths would.
    const uint32_t total = c.recent ? ordinaryLength + c.length : c.length;
    const std::vector<uint8_t> expected = ExpectedCopy(rig, total, c.distance);
    std::vector<uint8_t> packed = w.bytes;
    packed.resize(packed.size() + 8, 0);
    // With the exact total as the unpacked size, a wrong bonus shows in the counter too.
    const MemoryEntry e = rig.Run(packed, int32_t(total), true);
    EXPECT_EQ(rig.d->history.lastLength, c.length) << c.recent << " " << c.distance;
    EXPECT_EQ(e.output, expected) << c.recent << " " << c.distance;
    EXPECT_EQ(rig.counterAfter, -1) << c.recent << " " << c.distance;
  }
}

TEST(LzSymbolsTest, MatchLongerThanTheBytesDueIsWrittenWhole) {
  DecoderRig rig;
  LzStream s;
  s.Tables(EveryCodeLengths());
  s.Literal('x');
  s.Match(5, 1);    // distance 1, length 5 after x: x six times in all
  s.Match(100, 1);  // one byte is due, a hundred come
  const MemoryEntry e = rig.Run(s.Finish(), 7, false);
  EXPECT_EQ(e.output, std::vector<uint8_t>(106, 'x'));
  EXPECT_EQ(rig.counterAfter, 7 - 1 - 1 - 5 - 100) << "the counter is tested only before a step";
}

TEST(LzSymbolsTest, EmptyEntryStillReadsItsTablesAndFlushesNothing) {
  DecoderRig rig;
  LzStream s;
  std::vector<uint8_t> lengths(kTableLengths, 0);
  lengths['q'] = 1;
  lengths['r'] = 1;
  s.Tables(lengths);
  const MemoryEntry empty = rig.Run(s.Finish(), 0, false);
  EXPECT_TRUE(empty.output.empty());
  ASSERT_EQ(empty.calls.size(), 1u);
  EXPECT_EQ(empty.calls[0].count, 0);
  EXPECT_EQ(rig.counterAfter, -1);

  // The next solid entry decodes with the tables the empty one read: 0 is q, 1 is r.
  const MemoryEntry next = rig.Run({0x5F}, 8, true);
  EXPECT_EQ(next.output, std::vector<uint8_t>({'q', 'r', 'q', 'r', 'r', 'r', 'r', 'r'}));
}

}  // namespace
