// MSB-first bit output for packed streams: the exact mirror of the decoder's bit input, which
// reads each byte from its most significant bit downward. Bits gather in a 64-bit accumulator and
// leave it a whole byte at a time, so a field of up to 32 bits costs one shift and one or more
// byte appends.
#pragma once

#include <cstdint>
#include <vector>

struct BitWriter {
  std::vector<uint8_t> bytes;  // finished bytes not yet taken by TakeFinishedBytes
  uint64_t pending;            // bits not yet a whole byte, right-aligned
  uint32_t pendingCount;       // 0..7 between calls
  uint64_t takenBytes;         // finished bytes already handed on; positions count them too
};

// Appends the low `count` bits of value (0 to 32; 0 writes nothing), highest bit first.
void WriteBits(BitWriter& w, uint32_t value, uint32_t count);
// Fills the current byte with zero bits, so that bytes holds every bit written.
void AlignToByte(BitWriter& w);
// Moves the finished bytes to the end of out, so that a long stream never sits in memory whole.
void TakeFinishedBytes(BitWriter& w, std::vector<uint8_t>& out);
// Number of bits written so far, taken bytes included.
inline uint64_t BitPosition(const BitWriter& w) {
  return (w.takenBytes + uint64_t(w.bytes.size())) * 8 + w.pendingCount;
}
