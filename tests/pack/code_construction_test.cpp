// The encoder's building blocks: bit output, canonical code construction, and the slot coding of
// lengths and distances. Codes are checked against the decoder's own table build, since that is
// what every stream is read with.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/code_lengths.h"
#include "pack/match_slots.h"
#include "unpack/huffman.h"

namespace {

TEST(BitWriter, PacksFieldsMostSignificantBitFirst) {
  struct Field {
    uint32_t value;
    // The width in bits. Only that many low bits of the value are written, so 0xFF with width 4
    // gives 0xF.
    uint32_t count;
  };
  struct Case {
    const char* name;
    std::vector<Field> fields;
    std::vector<uint8_t> bytes;  // after AlignToByte
  };
  // In the boundary case 3 and 9 one-bits make 12 in a row: 0xFF, then 0xF0 with four zero bits
  // from the alignment.
  const Case cases[] = {
      {"one bit", {{1, 1}}, {0x80}},
      {"bits fill a byte in order", {{1, 1}, {0, 1}, {3, 2}, {0xA, 4}}, {0xBA}},
      {"field across a byte boundary", {{0x7, 3}, {0x1FF, 9}}, {0xFF, 0xF0}},
      {"value above its width is cut", {{0xFF, 4}, {0, 4}}, {0xF0}},
      {"32-bit field", {{0x12345678, 32}}, {0x12, 0x34, 0x56, 0x78}},
      {"zero-width field writes nothing", {{0xFFFF, 0}, {0x5, 3}}, {0xA0}},
      {"alignment adds nothing on a boundary", {{0xAB, 8}}, {0xAB}},
  };
  for (const Case& c : cases) {
    BitWriter w{};
    uint64_t bits = 0;
    for (const Field& f : c.fields) {
      WriteBits(w, f.value, f.count);
      bits += f.count;
    }
    // The position is read before the alignment, while it still counts just the bits of the
    // fields.
    EXPECT_EQ(BitPosition(w), bits) << c.name;
    AlignToByte(w);
    EXPECT_EQ(w.bytes, c.bytes) << c.name;
  }
}

// Kraft sum in units of 2^-15.
uint64_t KraftSum(const std::vector<uint8_t>& lengths) {
  uint64_t sum = 0;
  for (const uint8_t l : lengths) {
    // A code of length l takes up 2^(15 - l) of the 2^15 units. Lengths 1, 2, 2 give 16384 + 8192
    // + 8192 = 32768, a complete code. Length 0 marks an unused symbol and must not count.
    if (l != 0) sum += uint64_t(1) << (kMaxCodeLength - l);
  }
  return sum;
}

std::vector<uint32_t> Fibonacci(size_t n) {
  std::vector<uint32_t> f(n);
  // Such frequencies drive a Huffman tree towards a single long chain: 19 symbols can need 18 bits
  // and 40 symbols 39, so the length limit has to step in.
  for (size_t i = 0; i < n; i++) f[i] = i < 2 ? 1 : f[i - 1] + f[i - 2];
  return f;
}

std::vector<uint32_t> RandomFrequencies(size_t n, uint32_t seed, uint32_t zeroEvery) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> f(n);
  // About one frequency in zeroEvery becomes 0, the others lie between 1 and 5000. A zeroEvery of
  // 0 means no gaps, and testing it first also avoids a division by zero. The fixed seed repeats
  // the same numbers on every run.
  for (size_t i = 0; i < n; i++) f[i] = (zeroEvery != 0 && rng() % zeroEvery == 0) ? 0 : 1 + rng() % 5000;
  return f;
}

// Writes every coded symbol's code, MSB first, and decodes the lot with the decoder's table.
void ExpectDecoderReadsCodes(const std::vector<uint8_t>& lengths, const char* name) {
  const uint32_t count = uint32_t(lengths.size());
  std::vector<uint16_t> codes(count);
  AssignCanonicalCodes(lengths.data(), count, codes.data());
  BitWriter w{};
  std::vector<uint32_t> sent;
  for (uint32_t s = 0; s < count; s++) {
    // Unused symbols have no code, so they are neither written nor expected back.
    if (lengths[s] == 0) continue;
    WriteBits(w, codes[s], lengths[s]);
    sent.push_back(s);
  }
  AlignToByte(w);
  std::unique_ptr<BitInput> in(new BitInput());
  std::unique_ptr<DecodeTable> table(new DecodeTable());
  // The stream must leave three bytes of the input buffer free behind it.
  ASSERT_LE(w.bytes.size() + 3, sizeof in->buffer) << name;
  memcpy(in->buffer, w.bytes.data(), w.bytes.size());
  // The decoder gets the lengths alone, never the codes. It can read the stream only if both sides
  // derive the same canonical codes from them.
  BuildDecodeTable(lengths.data(), *table, count);
  uint64_t bits = 0;
  for (const uint32_t s : sent) {
    EXPECT_EQ(DecodeSymbol(*in, *table), s) << name;
    bits += lengths[s];
    // Comparing the position after each symbol also catches a symbol that is right but consumed
    // the wrong number of bits, before the error shifts everything that follows.
    EXPECT_EQ(uint64_t(in->bytePosition) * 8 + in->bitOffset, bits) << name << " symbol " << s;
  }
}

TEST(CodeLengths, LimitedCompleteCodesThatTheDecoderReads) {
  struct Case {
    const char* name;
    std::vector<uint32_t> frequencies;
    uint32_t maxBits;
  };
  std::vector<uint32_t> twoUsed(298, 0);
  twoUsed[7] = 1000;
  twoUsed[269] = 1;
  std::vector<uint32_t> uniform(298, 10);
  // The huge counts add up to 12884901886, so a sum kept in 32 bits would wrap and spoil the order
  // of the weights.
  const Case cases[] = {
      {"two used symbols", twoUsed, 15},
      {"uniform main alphabet", uniform, 15},
      {"fibonacci frequencies exceed 15 bits unlimited", Fibonacci(40), 15},
      {"fibonacci within a 7-bit limit", Fibonacci(19), 7},
      {"random main alphabet with gaps", RandomFrequencies(298, 1, 3), 15},
      {"random distance alphabet", RandomFrequencies(48, 2, 0), 15},
      {"huge counts", std::vector<uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0xFFFFFFFFu}, 15},
  };
  for (const Case& c : cases) {
    const uint32_t n = uint32_t(c.frequencies.size());
    // The filler 0xEE is no valid length, so an entry that BuildCodeLengths fails to write, even
    // for an unused symbol, shows up below.
    std::vector<uint8_t> lengths(n, 0xEE);
    BuildCodeLengths(c.frequencies.data(), n, c.maxBits, lengths.data());
    for (uint32_t s = 0; s < n; s++) {
      // Zero length and zero frequency must go together: a used symbol without a code could not be
      // written, and an unused one with a code would waste space.
      EXPECT_EQ(lengths[s] == 0, c.frequencies[s] == 0) << c.name << " symbol " << s;
      EXPECT_LE(lengths[s], c.maxBits) << c.name << " symbol " << s;
    }
    // The sum must be hit exactly. More than 2^15 cannot be decoded without ambiguity, and less
    // leaves bit patterns without a symbol, so shortening codes to the limit has to be balanced by
    // lengthening others.
    EXPECT_EQ(KraftSum(lengths), uint64_t(1) << kMaxCodeLength) << c.name << ": complete code";
    ExpectDecoderReadsCodes(lengths, c.name);
  }
}

TEST(CodeLengths, MoreFrequentSymbolsNeverGetLongerCodes) {
  const std::vector<uint32_t> f = RandomFrequencies(298, 7, 4);
  std::vector<uint8_t> lengths(f.size());
  BuildCodeLengths(f.data(), uint32_t(f.size()), 15, lengths.data());
  for (size_t a = 0; a < f.size(); a++) {
    for (size_t b = 0; b < f.size(); b++) {
      // Only strictly greater frequencies are compared. Symbols of equal frequency may differ by
      // length, since a complete code cannot always treat them alike.
      if (f[a] != 0 && f[b] != 0 && f[a] > f[b]) {
        EXPECT_LE(lengths[a], lengths[b]) << a << " vs " << b;
      }
    }
  }
}

TEST(CodeLengths, NoneOrOneUsedSymbol) {
  std::vector<uint32_t> f(298, 0);
  std::vector<uint8_t> lengths(298, 0xEE);
  BuildCodeLengths(f.data(), 298, 15, lengths.data());
  // With no used symbol all lengths are 0, and the sum also proves that the filler was
  // overwritten.
  EXPECT_EQ(KraftSum(lengths), 0u);

  // A lone symbol gets the one-bit code 0, also when it is not the lowest symbol: the decoder's
  // limit for length 1 then separates 0 from 1 and the list holds the symbol first.
  for (const uint32_t lone : {0u, 1u, 269u, 297u}) {
    // Clears the symbol of the previous round, which would otherwise make two used ones.
    std::fill(f.begin(), f.end(), 0);
    f[lone] = 42;
    BuildCodeLengths(f.data(), 298, 15, lengths.data());
    // One code of length 1 fills only half of the code space, so this is the exception to the
    // completeness demanded above.
    for (uint32_t s = 0; s < 298; s++) EXPECT_EQ(lengths[s], s == lone ? 1 : 0);
    std::vector<uint16_t> codes(298);
    AssignCanonicalCodes(lengths.data(), 298, codes.data());
    EXPECT_EQ(codes[lone], 0);
    ExpectDecoderReadsCodes(lengths, "lone symbol");
  }
}

TEST(CodeLengths, CanonicalOrderByLengthThenSymbol) {
  // Lengths 1, 2, 2 give 0, 10, 11; a longer example checks the order across lengths and gaps.
  const std::vector<uint8_t> small = {1, 2, 2};
  std::vector<uint16_t> codes(3);
  AssignCanonicalCodes(small.data(), 3, codes.data());
  EXPECT_EQ(codes, (std::vector<uint16_t>{0, 2, 3}));

  // The two codes of length 2 are 00 and 01. The first of length 3 is (01 + 1) shifted left, 100,
  // followed by 101 and 110; then (110 + 1) shifted left gives 1110 and 1111. Within a length the
  // lower symbol comes first.
  const std::vector<uint8_t> lengths = {3, 0, 2, 4, 3, 0, 2, 4, 3};
  // Symbols 1 and 5 have no code, and their entries are expected to be 0.
  codes.assign(lengths.size(), 0);
  AssignCanonicalCodes(lengths.data(), uint32_t(lengths.size()), codes.data());
  EXPECT_EQ(codes, (std::vector<uint16_t>{0b100, 0, 0b00, 0b1110, 0b101, 0, 0b01, 0b1111, 0b110}));
}

// Every value of every slot table is reached by exactly its slot: base + extra rebuilds it, the
// extra fits its bits, and slots never go down as values go up.
TEST(MatchSlots, EveryValueRebuildsFromSlotAndExtra) {
  struct Table {
    const char* name;
    // The offset is what is subtracted before a value is split into base and extra: distances
    // start at 1 and are coded from 0.
    uint32_t first, last, offset;
    SlotCode (*find)(uint32_t);
    uint32_t slots;
  };
  const Table tables[] = {
      {"length", 0, 255, 0, FindLengthSlot, kLengthSlots},
      {"distance", 1, kMaxDistance, 1, FindDistanceSlot, kDistanceSlots},
      {"short distance", 1, kMaxShortDistance, 1, FindShortSlot, kShortSlots},
  };
  for (const Table& t : tables) {
    // UINT32_MAX marks a slot that no value has reached yet.
    std::vector<uint32_t> base(t.slots, UINT32_MAX);
    uint32_t previousSlot = 0;
    for (uint32_t value = t.first; value <= t.last; value++) {
      const SlotCode c = t.find(value);
      ASSERT_LT(c.slot, t.slots) << t.name << " " << value;
      ASSERT_LE(c.extraBits, 16u);
      ASSERT_LT(c.extra, uint32_t(1) << c.extraBits) << t.name << " " << value;
      ASSERT_GE(c.slot, previousSlot) << t.name << " " << value;
      // The first value of a slot fixes its base; each later value in the same slot must then give
      // the same base, or the check below fails.
      if (base[c.slot] == UINT32_MAX) base[c.slot] = value - t.offset - c.extra;
      ASSERT_EQ(base[c.slot] + c.extra + t.offset, value) << t.name;
      previousSlot = c.slot;
    }
    EXPECT_EQ(previousSlot, t.slots - 1) << t.name << ": the last value uses the last slot";
  }
  // Spot values from the format's tables.
  EXPECT_EQ(FindLengthSlot(255).slot, 27u);
  // An extra of 31 puts the base of the slot at 255 - 31 = 224.
  EXPECT_EQ(FindLengthSlot(255).extra, 31u);
  EXPECT_EQ(FindDistanceSlot(0x40001).slot, 36u);
  // The largest distance is coded as 0xFFFFF, whose low 16 bits are all set.
  EXPECT_EQ(FindDistanceSlot(0x100000).extra, 65535u);
  EXPECT_EQ(FindShortSlot(193).slot, 7u);
}

TEST(MatchSlots, LengthRangesFollowTheDistanceBonuses) {
  struct Case {
    uint32_t distance;
    uint32_t ordinaryMin, ordinaryMax, recentMin, recentMax;
  };
  // Each range holds 256 lengths, as many as the length slots can express. The ordinary range
  // moves up by one at 0x2000 and again at 0x40000. The recent one starts at 2 up to distance 256
  // and equals the ordinary one from 257 on.
  const Case cases[] = {
      {1, 3, 258, 2, 257},          {256, 3, 258, 2, 257},         {257, 3, 258, 3, 258},
      {0x1FFF, 3, 258, 3, 258},     {0x2000, 4, 259, 4, 259},      {0x3FFFF, 4, 259, 4, 259},
      {0x40000, 5, 260, 5, 260},    {0x100000, 5, 260, 5, 260},
  };
  for (const Case& c : cases) {
    // Both ends are tested from inside and outside, because a length outside the range has no code
    // at that distance.
    EXPECT_FALSE(OrdinaryMatchFits(c.ordinaryMin - 1, c.distance)) << c.distance;
    EXPECT_TRUE(OrdinaryMatchFits(c.ordinaryMin, c.distance)) << c.distance;
    EXPECT_TRUE(OrdinaryMatchFits(c.ordinaryMax, c.distance)) << c.distance;
    EXPECT_FALSE(OrdinaryMatchFits(c.ordinaryMax + 1, c.distance)) << c.distance;
    EXPECT_FALSE(RecentMatchFits(c.recentMin - 1, c.distance)) << c.distance;
    EXPECT_TRUE(RecentMatchFits(c.recentMin, c.distance)) << c.distance;
    EXPECT_TRUE(RecentMatchFits(c.recentMax, c.distance)) << c.distance;
    EXPECT_FALSE(RecentMatchFits(c.recentMax + 1, c.distance)) << c.distance;
  }
  // Length 10 lies inside every range above, so only the distance, one past the largest, can cause
  // the refusal.
  EXPECT_FALSE(OrdinaryMatchFits(10, 0x100001));
}

}  // namespace
