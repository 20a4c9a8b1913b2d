// Table blocks: lengths kept as differences modulo 16, repeat and zero runs (one of them cut at
// the end of the block), and multimedia blocks, which build channel tables only.
#include <gtest/gtest.h>

#include <vector>

#include "tests/unpack/lz_test_stream.h"

namespace {

TEST(LzTablesTest, KeepFlagAddsToThePreviousLengthsModulo16) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;
  s.Tables(EveryCodeLengths());  // 9, 6 and 5 bits
  s.Literal('1');

  std::vector<uint8_t> few(kTableLengths, 0);
  for (uint8_t c = 'a'; c <= 'g'; c++) few[c] = 3;
  few[269] = 3;
  few[270] = 15;  // a large length that a missing modulo would not reach
  s.MidTables(few, true);  // written as (3 - 9) mod 16 = 10, (0 - 9) mod 16 = 7, ...
  for (uint8_t c : {'g', 'a', 'c', 'e'}) s.Literal(c);

  std::vector<uint8_t> again(kTableLengths, 0);
  again['z'] = 1;
  again['y'] = 2;
  again['x'] = 3;
  again[269] = 3;
  s.MidTables(again, true);
  for (uint8_t c : {'z', 'y', 'z', 'x'}) s.Literal(c);

  std::vector<uint8_t> plain(kTableLengths, 0);
  plain['p'] = 1;
  plain[269] = 1;
  s.MidTables(plain, false);  // keep flag clear: each length as itself
  for (uint8_t c : {'p', 'p'}) s.Literal(c);

  const MemoryEntry e = rig.Run(s.Finish(), int32_t(model.output.size()), false);
  EXPECT_EQ(e.output, model.output);
  EXPECT_EQ(rig.counterAfter, -1);
  EXPECT_EQ(rig.d->previousLengths['p'], 1);
  EXPECT_EQ(rig.d->previousLengths['z'], 0);
}

TEST(LzTablesTest, RunsFillTheBlockAndStopAtItsEnd) {
  DecoderRig rig;
  TestBitWriter w;
  RunBlockWriter block(w);
  block.Header(false, false, 1);
  block.Repeat(3);      // positions 0..2: nothing before the first position, so no code
  block.Zeros(94);      // 3..96
  block.Length(3);      // 97 'a'
  block.Repeat(6);      // 98..103
  block.Length(3);      // 104 'h': eight 3-bit codes
  block.Zeros(138);     // 105..242
  block.Zeros(55);      // 243..297
  block.Length(1);      // 298: distance slot 0
  block.Zeros(47);      // 299..345
  block.Length(1);      // 346: length slot 0 of the repeat-length table
  block.Zeros(10);      // 347..356
  block.Zeros(7);       // 357..363
  block.Zeros(138);     // 364..373: ten positions; the run stops at the block's end
  const std::vector<uint8_t> text = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'h', 'a', 'd'};
  for (uint8_t c : text) PutBits(w, c - 'a', 3);
  std::vector<uint8_t> packed = w.bytes;
  packed.resize(packed.size() + 8, 0);

  const MemoryEntry e = rig.Run(packed, int32_t(text.size()), false);
  EXPECT_EQ(e.output, text);
  EXPECT_EQ(rig.counterAfter, -1);
  for (uint32_t i : {0u, 2u, 96u, 105u, 297u, 299u, 345u, 347u, 363u, 364u, 373u}) {
    EXPECT_EQ(rig.d->previousLengths[i], 0) << "position " << i;
  }
  for (uint32_t i = 97; i <= 104; i++) EXPECT_EQ(rig.d->previousLengths[i], 3) << "position " << i;
  EXPECT_EQ(rig.d->previousLengths[298], 1);
  EXPECT_EQ(rig.d->previousLengths[346], 1);
}

TEST(LzTablesTest, MultimediaBlockBuildsChannelTablesOnly) {
  DecoderRig rig;
  WindowModel model;
  LzStream s;
  s.model = &model;
  s.Tables(EveryCodeLengths());
  for (uint8_t c : {'m', 'm'}) s.Literal(c);

  s.Symbol(269);
  PutBits(s.w, 1, 1);   // multimedia flag
  PutBits(s.w, 0, 1);   // keep flag clear
  PutBits(s.w, 1, 2);   // two channels
  for (int symbol = 0; symbol < 19; symbol++) PutBits(s.w, symbol < 16 ? 4 : 0, 4);
  for (uint32_t i = 0; i < 2 * 257; i++) {
    uint32_t length = 0;
    if (i == 'k' || i == 256) length = 1;  // channel 0: 'k' is 0, 256 is 1
    if (i == 257 + 5) length = 2;          // channel 1: one code
    PutBits(s.w, length, 4);               // with sixteen 4-bit codes, the length itself
  }
  // The main, distance and repeat-length tables are those of the first block still.
  for (uint8_t c : {'a', 'f', 't', 'e', 'r'}) s.Literal(c);
  s.Match(3, 2);

  // Behind the last symbol the end-of-entry check decodes with channel 0 and looks for 256.
  PutBits(s.w, 1, 1);
  std::vector<uint8_t> next(kTableLengths, 0);
  next['q'] = 1;
  next['r'] = 1;
  PutTableBlock(s.w, next.data());
  const MemoryEntry e = rig.Run(s.Finish(), int32_t(model.output.size()), false);
  EXPECT_EQ(e.output, model.output);
  EXPECT_EQ(rig.d->channelCount, 2);
  EXPECT_EQ(rig.d->channelTables[0].symbolCount, 257u);
  EXPECT_EQ(rig.d->channelTables[1].symbolCount, 257u);
  EXPECT_EQ(rig.d->channelTables[2].symbolCount, 0u) << "only the block's channels";
  uint32_t length;
  EXPECT_EQ(SearchSymbol(rig.d->channelTables[0], 0x0000, 1, length), uint32_t('k'));
  EXPECT_EQ(SearchSymbol(rig.d->channelTables[1], 0x0000, 1, length), 5u);
  EXPECT_EQ(rig.d->multimediaFlag, 0u) << "the trailing block was an ordinary one";

  const MemoryEntry after = rig.Run({0x5F}, 8, true);
  EXPECT_EQ(after.output, std::vector<uint8_t>({'q', 'r', 'q', 'r', 'r', 'r', 'r', 'r'}));
}

}  // namespace
