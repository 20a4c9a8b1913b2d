// Bit input: the look-ahead at every bit offset, the advance, the initial fill and the refill
// that carries the buffer's last 32 bytes, including a refill that delivers nothing; and the fast
// reader, against the bit order the format defines and against a guard page behind its buffer.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/support/guarded_buffer.h"
#include "tests/unpack/lz_test_stream.h"
#include "unpack/bit_input.h"

namespace {

// 7 is odd, so i * 7 runs through all 256 byte values before it repeats. Adding i >> 8 makes each
// run of 256 differ by one from the run before, so data misplaced by 256 bytes does not compare
// equal.
std::vector<uint8_t> Numbered(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(i * 7 + seed + (i >> 8));
  return bytes;
}

// io keeps the address of entry, so a rig must stay where it was built.
struct InputRig {
  std::unique_ptr<BitInput> in{new BitInput()};
  MemoryEntry entry;
  EntryIo io{ReadFromMemory, WriteToMemory, &entry, 0};

  // Replaces entry in place, which keeps io's pointer valid, and reuses the same BitInput, so
  // bytes of an earlier fill can remain in its buffer.
  void Start(const std::vector<uint8_t>& packed) {
    entry = MemoryEntry();
    entry.packed = packed;
    in->bytePosition = 0;
    in->bitOffset = 0;
    FillInput(*in, io, true);
  }
};

TEST(BitInputTest, PeekReadsSixteenBitsFromAnyBitOffset) {
  struct Case {
    uint32_t position, bitOffset, expected;
  };
  // Position 1, offset 3: 0x3C leaves 11100, 0xF0 gives 11110000 and 0x0F gives 000, together
  // 0xE780.
  const Case cases[] = {
      {0, 0, 0xA53C},  // bytes p and p + 1, big-endian
      {0, 7, 0x9E78},  // last bit of p, all of p + 1, first seven bits of p + 2
      {1, 3, 0xE780},
      {1, 0, 0x3CF0},
  };
  auto in = std::make_unique<BitInput>();
  const uint8_t bytes[] = {0xA5, 0x3C, 0xF0, 0x0F};
  std::copy(bytes, bytes + 4, in->buffer);
  for (const Case& c : cases) {
    in->bytePosition = c.position;
    in->bitOffset = c.bitOffset;
    EXPECT_EQ(PeekBits(*in), c.expected) << c.position << "/" << c.bitOffset;
    EXPECT_EQ(in->peekedBits, c.expected);
    EXPECT_EQ(in->bytePosition, c.position) << "a look-ahead consumes nothing";
  }
}

TEST(BitInputTest, SkipAdvancesPositionAndOffset) {
  struct Case {
    uint32_t bitOffset, count, positionAfter, offsetAfter;
  };
  // Offset plus count is split into whole bytes and a rest: 3 + 15 = 18 bits move the position by
  // 2 and leave offset 2.
  const Case cases[] = {{0, 16, 102, 0}, {7, 1, 101, 0}, {3, 15, 102, 2}, {5, 5, 101, 2}, {0, 1, 100, 1}};
  auto in = std::make_unique<BitInput>();
  for (const Case& c : cases) {
    in->bytePosition = 100;
    in->bitOffset = c.bitOffset;
    SkipBits(*in, c.count);
    EXPECT_EQ(in->bytePosition, c.positionAfter) << c.bitOffset << "+" << c.count;
    EXPECT_EQ(in->bitOffset, c.offsetAfter) << c.bitOffset << "+" << c.count;
  }
}

TEST(BitInputTest, ShortEntryLeavesEarlierBytesBehindItsEnd) {
  InputRig rig;
  const std::vector<uint8_t> first = Numbered(kInputSize, 1);
  rig.Start(first);
  EXPECT_EQ(rig.in->bufferEnd, kInputSize);

  // Much shorter than the first entry, so the second fill overwrites only the front of the buffer.
  const std::vector<uint8_t> second(100, 0xEE);
  rig.Start(second);
  EXPECT_EQ(rig.in->bufferEnd, 100u);
  EXPECT_EQ(rig.in->deliveredBytes, 100u);
  EXPECT_EQ(rig.in->bytePosition, 0u);
  EXPECT_EQ(rig.in->buffer[99], 0xEE);
  EXPECT_TRUE(std::equal(first.begin() + 100, first.end(), rig.in->buffer + 100))
      << "the bytes behind the buffer end are those of the earlier fill";
}

TEST(BitInputTest, RefillContinuesOnTheSameBit) {
  InputRig rig;
  const std::vector<uint8_t> packed = Numbered(kInputSize + 100, 3);
  rig.Start(packed);
  // 22 bytes before the buffer's end at 8192, so inside the 32 that are carried. They move to the
  // front, which puts the position at 32 - 22 = 10.
  rig.in->bytePosition = 8170;
  rig.in->bitOffset = 3;
  const uint32_t before = PeekBits(*rig.in);

  FillInput(*rig.in, rig.io, false);
  EXPECT_EQ(rig.in->bytePosition, 10u);
  EXPECT_EQ(rig.in->bitOffset, 3u);
  EXPECT_EQ(PeekBits(*rig.in), before);
  EXPECT_EQ(rig.in->bufferEnd, kInputCarry + 100);
  // Carried bytes are not counted again: 8192 + 100, while the buffer ends at 32 + 100 = 132.
  EXPECT_EQ(rig.in->deliveredBytes, kInputSize + 100);
  EXPECT_TRUE(std::equal(packed.begin() + kInputSize, packed.end(), rig.in->buffer + kInputCarry));
}

TEST(BitInputTest, RefillWithNothingLeftEndsTheBufferAtThePosition) {
  InputRig rig;
  // Exactly one buffer full, so the initial fill uses up the entry and the refill finds nothing.
  const std::vector<uint8_t> packed = Numbered(kInputSize, 5);
  rig.Start(packed);
  // 7 bytes before the end, which become bytes 25 to 31 after the carry. The buffer end is still
  // expected at 25, not 32.
  rig.in->bytePosition = 8185;
  rig.in->bitOffset = 6;

  FillInput(*rig.in, rig.io, false);
  EXPECT_EQ(rig.in->bytePosition, 25u);
  EXPECT_EQ(rig.in->bitOffset, 6u);
  EXPECT_EQ(rig.in->bufferEnd, 25u) << "a refill that delivers nothing ends the buffer here";
  EXPECT_TRUE(std::equal(packed.end() - kInputCarry, packed.end(), rig.in->buffer))
      << "the last 32 bytes are carried to the front";
  EXPECT_TRUE(std::equal(packed.begin() + kInputCarry, packed.end(), rig.in->buffer + kInputCarry))
      << "the rest of the buffer keeps its stale bytes";
}

// ===== the fast reader ===========================================================================

// n bits (at most 64) of the stream from bit `at`, the most significant bit of each byte first:
// the format's bit order, worked out a bit at a time.
uint64_t StreamBits(const uint8_t* bytes, uint32_t at, uint32_t n) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; i++) value = (value << 1) | ((bytes[(at + i) >> 3] >> (7 - ((at + i) & 7))) & 1);
  return value;
}

// The register's valid bits, from its top.
uint64_t ValidBits(const BitReader& r) { return r.count == 0 ? 0 : r.bits >> (64 - r.count); }

// From every kind of start, random skips of 0 to all valid bits between refills: the register
// always holds the stream's next bits, a refill leaves 56 to 63 of them whatever the fill before it
// (every fill from 0 to 63 is met), and the plain reader takes over at the same bit.
TEST(BitReaderTest, ReadsTheBitsOfTheStreamInOrder) {
  auto in = std::make_unique<BitInput>();
  std::mt19937 random(26);
  for (uint8_t& b : in->buffer) b = uint8_t(random());
  struct Start {
    uint32_t position, bitOffset;
  };
  const Start starts[] = {{0, 0}, {0, 7}, {1, 3}, {517, 5}, {kRefillBeforeStep - 600, 1}};
  bool fillSeen[64] = {};
  for (const Start& start : starts) {
    in->bytePosition = start.position;
    in->bitOffset = start.bitOffset;
    BitReader r;
    StartReader(r, *in);
    uint32_t position = start.position * 8 + start.bitOffset;
    ASSERT_EQ(ReaderBitPosition(r), position);
    ASSERT_EQ(r.count, 8 - start.bitOffset) << "a start takes the rest of one byte";
    ASSERT_EQ(ValidBits(r), StreamBits(in->buffer, position, r.count));
    while (ReaderBytePosition(r) <= kRefillBeforeStep) {
      fillSeen[r.count] = true;
      RefillReader(r);
      ASSERT_GE(r.count, kReaderMinBits);
      ASSERT_LE(r.count, 63u);
      ASSERT_EQ(ReaderBitPosition(r), position) << "a refill consumes nothing";
      ASSERT_EQ(ValidBits(r), StreamBits(in->buffer, position, r.count)) << "at bit " << position;
      const uint32_t n = random() % (r.count + 1);
      SkipReader(r, n);
      position += n;
      ASSERT_EQ(ReaderBitPosition(r), position);
      ASSERT_EQ(ValidBits(r), StreamBits(in->buffer, position, r.count));
      StoreReader(r, *in);
      ASSERT_EQ(in->bytePosition * 8 + in->bitOffset, position);
      if (r.count >= 16) {
        ASSERT_EQ(PeekBits(*in), uint32_t(r.bits >> 48)) << "both readers see the same bits";
      }
    }
  }
  for (uint32_t count = 0; count < 64; count++) EXPECT_TRUE(fillSeen[count]) << "no refill from " << count << " bits";
}

// The buffer placed right in front of a page that may not be read: at every read position the
// step threshold admits for a refill (byte kRefillBeforeStep and before), with every fill the
// register can have there, a refill reads only bytes of the buffer, and the right ones.
TEST(BitReaderTest, ARefillAtTheStepThresholdStaysInsideTheBuffer) {
  const GuardedBuffer guarded(kInputSize);
  uint8_t* const buffer = guarded.data();
  ASSERT_NE(buffer, nullptr);
  std::mt19937 random(20);
  for (uint32_t i = 0; i < kInputSize; i++) buffer[i] = uint8_t(random());

  uint32_t checked = 0;
  for (uint32_t next = kRefillBeforeStep - 7; next <= kRefillBeforeStep + 8; next++) {
    for (uint32_t count = 0; count <= 63; count++) {
      const uint32_t position = next * 8 - count;
      if (position >> 3 > kRefillBeforeStep || position >> 3 < kRefillBeforeStep - 7) continue;
      BitReader r = {buffer, buffer + next, count, count == 0 ? 0 : StreamBits(buffer, position, count) << (64 - count)};
      RefillReader(r);  // an over-read faults on the guard page
      ASSERT_EQ(ReaderBitPosition(r), position);
      ASSERT_EQ(ValidBits(r), StreamBits(buffer, position, r.count)) << next << "/" << count;
      checked++;
    }
  }
  EXPECT_EQ(checked, 8u * 64u) << "each bit of the threshold's last eight bytes, with the eight fills that end on a byte there";
}

}  // namespace
