// The bound on work over exhausted input: an entry whose packed data run out while it still claims
// bytes ends after output bounded by its packed size, and fails; no well-formed entry reaches the
// bound, not even one that ends on the last bit of its data with the longest codes and extra
// fields, with a table block behind its last symbol, or with its last byte at a refill point.
// (Encoder-made streams: tests/pack/decoder_bound_test.cpp; the independent generator's streams
// run through setupkit, which fails an entry the decoder fails.)
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/unpack/lz_test_stream.h"

namespace {

// The most one step can write, per bit of packed data: a step consumes at least one bit and
// starts only inside the data.
size_t OutputBound(size_t packedBytes) { return 8 * packedBytes * kMaxMatchLength; }

TEST(LzBoundTest, EntryClaimingMoreThanItsDataHoldsStopsAndFails) {
  struct Case {
    const char* what;
    bool repeats;  // else literals
  };
  const Case cases[] = {
      // 8-bit literals: the stale buffer behind the data is full of them.
      {"literals over stale bytes", false},
      // A 1-bit repeat of a 258-byte match: the most output a bit can give.
      {"repeats of the longest match", true},
  };
  for (const Case& c : cases) {
    DecoderRig rig;
    WindowModel model;
    LzStream s;
    s.model = &model;
    std::vector<uint8_t> lengths(kTableLengths, 0);
    if (c.repeats) {
      lengths[kRepeatLastSymbol] = 1;  // "0"
      lengths['r'] = 2;
      lengths[kFirstMatchSymbol + kLengthSlots - 1] = 2;
      lengths[kDistanceTableStart] = 1;  // distance slot 0: distance 1
    } else {
      std::fill(lengths.begin(), lengths.begin() + 256, 8);
    }
    s.Tables(lengths);
    s.Literal('r');
    if (c.repeats) s.Match(258, 1);
    std::mt19937 random(3);
    while (s.w.bytes.size() < 2 * kInputSize) s.Literal(uint8_t(c.repeats ? 'r' : random()));
    const std::vector<uint8_t> first = s.Finish();
    rig.Run(first, int32_t(model.output.size()), false);  // fills the buffer with decodable bytes
    ASSERT_EQ(rig.result, kUnpackOk) << c.what;

    // 130 bytes that claim 64 MiB, far more than they can hold: all zero bits (repeats) or
    // random literals. (Without the bound, they would produce all 64 MiB from stale bytes.)
    std::vector<uint8_t> tiny(130);
    for (uint8_t& b : tiny) b = c.repeats ? 0 : uint8_t(random());
    const MemoryEntry e = rig.Run(tiny, 1 << 26, true);
    EXPECT_EQ(rig.result, kUnpackInputExhausted) << c.what;
    EXPECT_LE(e.output.size(), OutputBound(tiny.size())) << c.what;
    if (c.repeats) {
      EXPECT_EQ(e.output.size(), 8 * tiny.size() * 258) << c.what << ": one step per bit";
    } else {
      EXPECT_EQ(e.output.size(), tiny.size()) << c.what << ": one literal per byte";
    }
    EXPECT_EQ(rig.d->flushPosition, rig.d->writePosition) << c.what << ": all output handed on";
  }
}

// Tables with codes of every length from 1 to 15, so that a stream can end on the longest codes:
// main 297 (length slot 27, 5 extra bits) and 'z' have 15-bit codes, distance slot 47 (16 extra
// bits) and repeat-length slot 27 (5 extra bits) too.
std::vector<uint8_t> StaircaseLengths() {
  std::vector<uint8_t> lengths(kTableLengths, 0);
  const uint32_t main[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 257, 260, 256, 268, 'i', 269, 297, 'z'};
  const uint32_t slots[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 46, 47};
  for (uint32_t i = 0; i < 16; i++) {
    const uint8_t length = uint8_t(i < 15 ? i + 1 : 15);
    lengths[main[i]] = length;
    lengths[kDistanceTableStart + slots[i]] = length;
    lengths[kRepeatTableStart + (i < 14 ? i : 12 + i)] = length;  // slots 0..13, 26, 27
  }
  return lengths;
}

enum class Ending {
  kShortestLiteral,  // starts on the data's last bit
  kLongestMatch,
  kLongestLiteral,
  kLongestRecent,
  kShort,
  kRepeat,
  kTrailingTables
};

// The bits the ending takes, and writes it.
uint32_t EndingBits(Ending ending) {
  switch (ending) {
    case Ending::kShortestLiteral: return 1;
    case Ending::kLongestMatch: return 15 + 5 + 15 + 16;
    case Ending::kLongestLiteral: return 15;
    case Ending::kLongestRecent: return 10 + 15 + 5;
    case Ending::kShort: return 12 + 6;
    case Ending::kRepeat: return 11;
    case Ending::kTrailingTables: {
      TestBitWriter block;
      PutTableBlock(block, StaircaseLengths().data());
      return 14 + block.bitCount;
    }
  }
  return 0;
}

void WriteEnding(LzStream& s, Ending ending) {
  switch (ending) {
    case Ending::kShortestLiteral: s.Literal('a'); break;
    case Ending::kLongestMatch: s.Match(260, kWindowSize); break;  // every extra bit set
    case Ending::kLongestLiteral: s.Literal('z'); break;
    case Ending::kLongestRecent: s.Recent(4, 260); break;          // the oldest, whole window
    case Ending::kShort: s.Short(kMaxShortDistance); break;
    case Ending::kRepeat: s.RepeatLast(); break;
    case Ending::kTrailingTables: s.MidTables(StaircaseLengths()); break;
  }
}

// Entries whose packed data end on the last bit of their last symbol (or of the table block
// behind it), with no padding: the decoder takes every one without reaching the bound, small
// ones and ones whose end lies around its refill points.
TEST(LzBoundTest, WellFormedEntriesEndingOnTheirLastBitDecode) {
  const Ending endings[] = {Ending::kShortestLiteral, Ending::kLongestMatch, Ending::kLongestLiteral,
                            Ending::kLongestRecent,   Ending::kShort,        Ending::kRepeat,
                            Ending::kTrailingTables};
  const uint32_t firstRefill = kRefillBeforeStep + 1;
  const uint32_t sizes[] = {0,  // as small as the ending allows
                            firstRefill - 1, firstRefill, firstRefill + kStepRefillReach,
                            kInputSize - 1, kInputSize, kInputSize + 1,
                            firstRefill + (kInputSize - kInputCarry) + 3};
  for (const Ending ending : endings) {
    for (const uint32_t size : sizes) {
      DecoderRig rig;
      WindowModel model;
      LzStream s;
      s.model = &model;
      s.StartEntry(false);
      s.Tables(StaircaseLengths());
      s.Match(260, kWindowSize);  // history for the recent-distance ending: the oldest by then
      for (int i = 0; i < 3; i++) s.Short(kMaxShortDistance);
      const uint32_t endBits = EndingBits(ending);
      // One-bit literals up to the size, so that the ending finishes on its last bit.
      while (s.w.bitCount + endBits < size * 8 || (s.w.bitCount + endBits) % 8 != 0) s.Literal('a');
      WriteEnding(s, ending);
      ASSERT_EQ(s.w.bitCount % 8, 0u);
      const std::vector<uint8_t> packed = s.w.bytes;  // no padding
      const MemoryEntry e = rig.Run(packed, int32_t(model.output.size()), false);
      const std::string what = std::to_string(int(ending)) + " at " + std::to_string(packed.size());
      EXPECT_EQ(rig.result, kUnpackOk) << what;
      EXPECT_EQ(e.output, model.output) << what;
      EXPECT_EQ(rig.counterAfter, -1) << what;
      if (ending == Ending::kTrailingTables && packed.size() < firstRefill) {
        // Read at the end (no refill came between): the next entry decodes with its codes.
        const MemoryEntry next = rig.Run(std::vector<uint8_t>(8, 0), 4, true);
        EXPECT_EQ(next.output, std::vector<uint8_t>(4, 'a')) << what;
      }
    }
  }
}

}  // namespace
