// Bit input over an entry's packed data: an 8,192-byte buffer read from the most significant bit
// of each byte downward, refilled by carrying its last 32 bytes to the front.
//
// Reading is a 16-bit look-ahead (PeekBits) followed by an advance (SkipBits). Neither tests a
// bound: the decoder refills before every step once the byte position passes a threshold that
// leaves room for the step's largest bit count plus the two extra bytes a look-ahead touches, so
// the inner loop pays for no check it cannot fail. Debug builds assert the bound instead.
#pragma once

#include <cassert>
#include <cstdint>

#include "unpack/entry_io.h"

constexpr uint32_t kInputSize = 8192;
constexpr uint32_t kInputCarry = 32;  // bytes carried to the front by a refill

// A look-ahead reads bytes p, p + 1 and p + 2.
constexpr uint32_t kLastPeekPosition = kInputSize - 3;

struct BitInput {
  uint32_t peekedBits;          // the most recent 16-bit look-ahead
  uint32_t decodedSymbol;       // the most recent DecodeSymbol result
  uint8_t buffer[kInputSize];   // packed bytes; never shrinks, stale bytes stay behind bufferEnd
  uint32_t bytePosition;        // byte holding the next unread bit
  uint32_t bitOffset;           // 0..7 bits of that byte already consumed, from its top bit
  uint32_t bufferEnd;           // bytes of this entry's data at the front after the last fill
  uint32_t deliveredBytes;      // packed bytes of this entry delivered so far (guards the decoder)
};

// first: the initial fill of an entry (byte position and bit offset already 0); otherwise a
// refill, which requires the byte position to lie in the buffer's last 32 bytes. A refill that
// delivers nothing sets the buffer end to the byte position; decoding then runs on over the
// carried and stale bytes, which only the end-of-entry check notices.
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
