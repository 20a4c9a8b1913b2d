// Bit input over an entry's packed data: an 8,192-byte buffer read from the most significant bit
// of each byte downward, refilled by carrying its last 32 bytes to the front.
#pragma once

#include <cstdint>

#include "unpack/entry_io.h"

constexpr uint32_t kInputSize = 8192;
constexpr uint32_t kInputCarry = 32;

struct BitInput {
  uint32_t peekedBits;          // the most recent 16-bit look-ahead
  uint32_t decodedSymbol;       // the most recent DecodeSymbol result
  uint8_t buffer[kInputSize];   // packed bytes; never shrinks, stale bytes stay behind bufferEnd
  uint32_t bytePosition;        // byte holding the next unread bit
  uint32_t bitOffset;           // 0..7 bits of that byte already consumed, from its top bit
  uint32_t bufferEnd;           // bytes of this entry's data at the front after the last fill
};

// first: the initial fill of an entry (byte position and bit offset already 0); otherwise a
// refill, which requires the byte position to lie in the buffer's last 32 bytes.
void FillInput(BitInput& in, EntryIo& io, bool first);

// The next 16 bits, without consuming them. Reads bytes p..p+2: callers keep p <= 8189.
inline uint32_t PeekBits(BitInput& in) {
  const uint8_t* p = in.buffer + in.bytePosition;
  const uint32_t bits = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  in.peekedBits = (bits >> (8 - in.bitOffset)) & 0xFFFF;
  return in.peekedBits;
}

// Consumes n bits, 1 to 16.
inline void SkipBits(BitInput& in, uint32_t n) {
  const uint32_t bits = in.bitOffset + n;
  in.bytePosition += bits >> 3;
  in.bitOffset = bits & 7;
}
