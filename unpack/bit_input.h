// Bit input over an entry's packed data: an 8,192-byte buffer read from the most significant bit
// of each byte downward, refilled by carrying its last 32 bytes to the front.
//
// Two readers share the buffer. The plain one is a 16-bit look-ahead (PeekBits) followed by an
// advance (SkipBits); table blocks are read with it. The fast one (BitReader) keeps the next 56 to
// 63 bits in a 64-bit register, topped up from the buffer a word at a time without a branch, so
// that a whole main step is cut from one refill; the step loop reads with it. Neither tests a
// bound: readers refill the buffer at the fixed thresholds below, which leave room for the
// largest read that follows, so the inner loop pays for no check it cannot fail. Debug builds
// assert the bound instead.
//
// The thresholds, the bit budgets behind them and the register's reach are defined here and
// nowhere else: the decoder, the stream writer's placement of trailing table blocks, the tests
// and the benchmark take them from this header.
#pragma once

#include <cassert>
#include <cstdint>

#include "unpack/entry_io.h"
#include "unpack/format20.h"

// ===== the buffer ==============================================================================

constexpr uint32_t kInputSize = 8192;
constexpr uint32_t kInputCarry = 32;  // bytes carried to the front by a refill

// A 16-bit look-ahead reads bytes p, p + 1 and p + 2.
constexpr uint32_t kLastPeekPosition = kInputSize - 3;

// ===== bit budgets and refill thresholds =======================================================
//
// Each kind of read refills first once the byte position exceeds its threshold. The threshold
// leaves room for the read's largest bit count up to its last look-ahead, the bit offset (up to
// 7 bits before the first), and the two further bytes of that look-ahead. Every refill then
// starts inside the carried bytes, and the carried bytes hold everything still unread.

// A main step: main code, length extra, distance code, distance extra (15 + 5 + 15 + 16).
constexpr uint32_t kMaxDistanceExtraBits = kDistanceBits[kDistanceSlots - 1];
constexpr uint32_t kMaxStepBits =
    kMaxCodeLength + kLengthBits[kLengthSlots - 1] + kMaxCodeLength + kMaxDistanceExtraBits;
constexpr uint32_t kStepLastPeekBits = kMaxStepBits - kMaxDistanceExtraBits;
static_assert(kMaxStepBits == 51 && kStepLastPeekBits == 35, "the step's budget");
// A table block's header: flags, channel count, 19 code-length lengths (2 + 2 + 19 x 4).
constexpr uint32_t kMaxTableHeaderBits =
    kTableFlagBits + kChannelCountBits + kCodeLengthSymbols * kCodeLengthFieldBits;
constexpr uint32_t kTableHeaderLastPeekBits = kMaxTableHeaderBits - kCodeLengthFieldBits;
static_assert(kMaxTableHeaderBits == 80 && kTableHeaderLastPeekBits == 76, "the header's budget");
// A code-length symbol: code and the longest run's extra field (15 + 7).
constexpr uint32_t kMaxCodeLengthBits = kMaxCodeLength + kRunBits[2];
constexpr uint32_t kCodeLengthLastPeekBits = kMaxCodeLength;
static_assert(kMaxCodeLengthBits == 22, "the code-length symbol's budget");

constexpr uint32_t kRefillBeforeStep = 8162;
constexpr uint32_t kRefillBeforeTableHeader = 8167;
constexpr uint32_t kRefillBeforeCodeLength = 8187;

constexpr uint32_t LastPeekPosition(uint32_t threshold, uint32_t lastPeekBits) {
  return threshold + (7 + lastPeekBits) / 8;
}
static_assert(LastPeekPosition(kRefillBeforeStep, kStepLastPeekBits) <= kLastPeekPosition,
              "a main step stays inside the buffer");
static_assert(LastPeekPosition(kRefillBeforeTableHeader, kTableHeaderLastPeekBits) <= kLastPeekPosition,
              "a table header stays inside the buffer");
static_assert(LastPeekPosition(kRefillBeforeCodeLength, kCodeLengthLastPeekBits) <= kLastPeekPosition,
              "a code-length symbol stays inside the buffer");
static_assert(kRefillBeforeStep + 1 >= kInputSize - kInputCarry &&
              kRefillBeforeTableHeader + 1 >= kInputSize - kInputCarry &&
              kRefillBeforeCodeLength + 1 >= kInputSize - kInputCarry,
              "every refill starts inside the carried bytes");

// How far past its read position an entry's packed data must reach for the refill before a step
// at that position to find new bytes. A step at byte position p refills once p > 8,162, when the
// buffer holds the data up to p + (8,191 - p); the refill delivers something only if the data go
// on behind that, which they do wherever it happens when they reach 8,192 - 8,162 = 30 bytes past
// p. A refill that delivers nothing ends the buffer at the read position and hides a table block
// behind the last symbol, so the stream writer pads an entry's end by this much.
constexpr uint32_t kStepRefillReach = kInputSize - kRefillBeforeStep;  // 30

// After an entry's last step, a table block behind it is looked for only when at least this many
// bytes of the entry's data remain at the read position (buffer end >= byte position + 5).
constexpr uint32_t kTrailingCheckBytes = 5;

// ===== the plain reader ========================================================================

struct BitInput {
  uint32_t peekedBits;          // the most recent 16-bit look-ahead
  uint32_t decodedSymbol;       // the most recent DecodeSymbol result
  uint8_t buffer[kInputSize];   // packed bytes; never shrinks, stale bytes stay behind bufferEnd
  uint32_t bytePosition;        // byte holding the next unread bit
  uint32_t bitOffset;           // 0..7 bits of that byte already consumed, from its top bit
  uint32_t bufferEnd;           // bytes of this entry's data at the front after the last fill
  uint32_t deliveredBytes;      // packed bytes of this entry delivered so far (guards the decoder)
  int32_t dataEnd;              // buffer offset where this entry's packed data end; unlike
                                // bufferEnd, a refill that delivers nothing moves it with the
                                // carried bytes (it goes below 0 once the data lie behind them)
};

// first: the initial fill of an entry (byte position and bit offset already 0); otherwise a
// refill, which requires the byte position to lie in the buffer's last 32 bytes. A refill that
// delivers nothing sets the buffer end to the byte position; reading then runs on over the
// carried and stale bytes, which only the end-of-entry check and the decoder's exhaustion bound
// notice.
void FillInput(BitInput& in, EntryIo& io, bool first);

// The 16 bits that begin bitOffset bits into buffer[position]. Precondition: position <= 8189.
inline uint32_t PeekBitsAt(const uint8_t* buffer, uint32_t position, uint32_t bitOffset) {
  assert(position <= kLastPeekPosition && "a caller skipped its refill threshold");
  assert(bitOffset < 8);
  const uint8_t* p = buffer + position;
  const uint32_t bits = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  return (bits >> (8 - bitOffset)) & 0xFFFF;
}

// The next 16 bits, without consuming them; also kept as the peeked bits.
inline uint32_t PeekBits(BitInput& in) {
  in.peekedBits = PeekBitsAt(in.buffer, in.bytePosition, in.bitOffset);
  return in.peekedBits;
}

// Consumes n bits, 1 to 16.
inline void SkipBits(BitInput& in, uint32_t n) {
  assert(n >= 1 && n <= 16);
  const uint32_t bits = in.bitOffset + n;
  in.bytePosition += bits >> 3;
  in.bitOffset = bits & 7;
}

// An n-bit field (1 to 16): the top n bits of the look-ahead, then consumed.
inline uint32_t ReadBits(BitInput& in, uint32_t n) {
  const uint32_t value = PeekBits(in) >> (16 - n);
  SkipBits(in, n);
  return value;
}

// ===== the fast reader =========================================================================
//
// A 64-bit register over the same buffer: `bits` holds the unread bits from its most significant
// end, `count` of them valid, and `next` is the first buffer byte not yet in it. The read position
// is next x 8 - count bits. RefillReader tops the register up to 56..63 bits with the eight bytes
// at `next`, whatever `count` was, without a branch; a step cuts all its fields from one refill.
//
// Reach: with count <= 63, next is at most the read position's byte + 8, so a refill reads at
// most 15 bytes past that byte. Readers refill at kRefillBeforeStep, which keeps that inside.

constexpr uint32_t kReaderMinBits = 56;  // valid bits after a refill
constexpr uint32_t kReaderReach = 15;    // bytes past the read position's byte a refill may read
static_assert(kMaxStepBits <= kReaderMinBits, "one refill serves a whole main step");
static_assert(kRefillBeforeStep + kReaderReach < kInputSize, "a step's refills stay inside");

struct BitReader {
  const uint8_t* buffer;  // the plain reader's buffer
  const uint8_t* next;    // first buffer byte not yet in the register
  uint32_t count;         // valid bits at the top of `bits`
  uint64_t bits;
};

inline uint32_t ReaderBytePosition(const BitReader& r) { return uint32_t(r.next - r.buffer); }
inline uint32_t ReaderBitPosition(const BitReader& r) { return ReaderBytePosition(r) * 8 - r.count; }

// Starts the register at the plain reader's position with one byte, which is safe anywhere in
// the buffer.
inline void StartReader(BitReader& r, const BitInput& in) {
  r.buffer = in.buffer;
  r.next = in.buffer + in.bytePosition + 1;
  r.count = 8 - in.bitOffset;
  r.bits = uint64_t(in.buffer[in.bytePosition]) << (56 + in.bitOffset);
}

// Hands the register's read position back to the plain reader.
inline void StoreReader(const BitReader& r, BitInput& in) {
  in.bytePosition = ReaderBitPosition(r) >> 3;
  in.bitOffset = ReaderBitPosition(r) & 7;
}

// Bits of a byte only partly taken stay in the register below the valid ones and are ORed with
// themselves by the next refill, so no mask is needed.
inline void RefillReader(BitReader& r) {
  assert(ReaderBytePosition(r) + 8 <= kInputSize && "the step threshold keeps the register's reads inside");
  const uint8_t* p = r.next;
  const uint64_t word = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                        (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                        (uint64_t(p[6]) << 8) | uint64_t(p[7]);
  r.bits |= word >> r.count;
  r.next += (63 - r.count) >> 3;
  r.count |= 56;
}

// Consumes n valid bits, 0 to count.
inline void SkipReader(BitReader& r, uint32_t n) {
  assert(n <= r.count);
  r.bits <<= n;
  r.count -= n;
}
