// MSB-first bit output; see bit_writer.h.
#include "pack/bit_writer.h"

#include <cassert>

void WriteBits(BitWriter& w, uint32_t value, uint32_t count) {
  assert(count <= 32);
  if (count == 0) return;
  // Shifting a 32-bit one by 32 is undefined, so a full-width field skips the mask.
  const uint64_t field = count == 32 ? value : (value & ((uint32_t(1) << count) - 1));
  w.pending = (w.pending << count) | field;
  w.pendingCount += count;
  while (w.pendingCount >= 8) {
    w.pendingCount -= 8;
    w.bytes.push_back(uint8_t(w.pending >> w.pendingCount));
  }
  // With 3 bits pending, a 7-bit field makes 10: one byte leaves and the mask keeps the low 2.
  w.pending &= (uint64_t(1) << w.pendingCount) - 1;
}

void AlignToByte(BitWriter& w) {
  if (w.pendingCount != 0) WriteBits(w, 0, 8 - w.pendingCount);
}

void TakeFinishedBytes(BitWriter& w, std::vector<uint8_t>& out) {
  out.insert(out.end(), w.bytes.begin(), w.bytes.end());
  // Counted before the clear, so BitPosition stays the same across the move.
  w.takenBytes += w.bytes.size();
  w.bytes.clear();
}
