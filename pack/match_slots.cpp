// Slot tables of the packed format, seen from the encoder: a value is found as the last slot whose
// base does not exceed it, and the rest goes into the slot's extra bits. In each table a base is
// the base before it plus 2 to the power of the extra bits before it, so every value has exactly
// one slot.
#include "pack/match_slots.h"

#include <cassert>

namespace {

constexpr uint32_t kLengthBase[kLengthSlots] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   10,  12,  14,  16, 20,
                                                24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[kLengthSlots] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                               2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

constexpr uint32_t kDistanceBase[kDistanceSlots] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint8_t kDistanceBits[kDistanceSlots] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                                   5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                                   11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                                   16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

constexpr uint32_t kShortBase[kShortSlots] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortBits[kShortSlots] = {2, 2, 3, 4, 5, 6, 6, 6};

// The last slot whose base is at most value (bases ascending, bases[0] == 0).
SlotCode FindSlot(const uint32_t* bases, const uint8_t* bits, uint32_t slots, uint32_t value) {
  uint32_t low = 0, high = slots;  // bases[low] <= value < bases[high] (bases[slots] = infinity)
  while (high - low > 1) {
    const uint32_t middle = (low + high) / 2;
    if (bases[middle] <= value) low = middle;
    else high = middle;
  }
  return {low, value - bases[low], bits[low]};
}

}  // namespace

SlotCode FindLengthSlot(uint32_t value) {
  assert(value <= 255);
  return FindSlot(kLengthBase, kLengthBits, kLengthSlots, value);
}

SlotCode FindDistanceSlot(uint32_t distance) {
  assert(distance >= 1 && distance <= kMaxDistance);
  const uint32_t value = distance - 1;
  // Below 0x40000 the slots come in pairs per power of two (base 2^n and 1.5 * 2^n), so the slot
  // is twice the top bit's index plus the bit below it; above, one slot per 0x10000.
  uint32_t slot;
  if (value < 4) {
    slot = value;
  } else if (value < 0x40000) {
    uint32_t top = 31;
    while ((value >> top) == 0) top--;
    slot = 2 * top + ((value >> (top - 1)) & 1);
  } else {
    slot = 36 + ((value - 0x40000) >> 16);
  }
  return {slot, value - kDistanceBase[slot], kDistanceBits[slot]};
}

SlotCode FindShortSlot(uint32_t distance) {
  assert(distance >= 1 && distance <= kMaxShortDistance);
  return FindSlot(kShortBase, kShortBits, kShortSlots, distance - 1);
}
