// The guard against damaged input that keeps the step loop running without output: hostile
// streams end, and well-formed streams dense with output-less steps decode exactly.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "tests/unpack/lz_test_stream.h"

namespace {

TEST(LzGuardTest, StreamsThatProduceNothingEnd) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint8_t>> codes;  // main symbols with 1-bit codes
    uint8_t filler;                                   // every byte after the table block
    size_t fillerBytes;  // a buffer's worth makes every stale byte filler; zeros need none
  };
  const Case cases[] = {
      // 256 with no match before it copies nothing: "1" again and again.
      {"zero-length repeats", {{'A', 1}, {256, 1}}, 0xFF, kInputSize},
      // 269 as the only code: table block after table block over zero bits; those blocks have
      // no codes, so the symbol list keeps 269 in front and every lookup returns it.
      {"table blocks", {{269, 1}}, 0x00, 64},
      // Seven zero-length repeats, then one literal: output, but far too little for the steps.
      {"mostly repeats", {{'A', 1}, {256, 1}}, 0xFE, kInputSize},
  };
  for (const Case& c : cases) {
    TestBitWriter w;
    PutSparseTableBlock(w, c.codes);
    std::vector<uint8_t> packed = w.bytes;
    const size_t filled = packed.size() + c.fillerBytes;
    packed.resize(filled, c.filler);
    DecoderRig rig;
    const int32_t due = 10000000;
    const MemoryEntry e = rig.Run(packed, due, false);
    EXPECT_GE(rig.counterAfter, 0) << c.what << ": ended by the guard, not by the counter";
    // At most 8 x (delivered + 8,192) empty steps in the whole entry, and here at least seven
    // of them for every byte produced.
    EXPECT_LE(e.output.size(), 8 * (filled + kInputSize) / 7 + 1) << c.what;
  }
}

TEST(LzGuardTest, WellFormedStreamsOfEmptyStepsDecode) {
  struct Case {
    const char* what;
    bool tableBlocks;  // else zero-length repeats
  };
  const Case cases[] = {
      // Every bit after the first block is a zero-length repeat (256, code "1"): 8 steps per byte.
      {"zero-length repeats", false},
      // Table blocks back to back, each giving 269 and 'A' one-bit codes again.
      {"table blocks", true},
  };
  for (const Case& c : cases) {
    TestBitWriter w;
    const std::vector<std::pair<uint32_t, uint8_t>> codes = {{'A', 1}, {c.tableBlocks ? 269u : 256u, 1}};
    PutSparseTableBlock(w, codes);
    while (w.bitCount < 100000 * 8) {
      PutBits(w, 1, 1);  // 269 or 256
      if (c.tableBlocks) PutSparseTableBlock(w, codes);
    }
    PutBits(w, 0, 1);  // 'A'
    const MemoryEntry e = DecoderRig().Run(w.bytes, 1, false);
    EXPECT_EQ(e.output, std::vector<uint8_t>({'A'})) << c.what;
  }
}

}  // namespace
