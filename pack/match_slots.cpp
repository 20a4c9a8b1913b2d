// The slot tables of the packed format, seen from the encoder: a value is found as the last slot
// whose base does not exceed it, and the rest goes into the slot's extra bits. In each table a base is
// the base before it plus 2 to the power of the extra bits before it, so every value has exactly
// one slot.
#include "pack/match_slots.h"

#include <cassert>

namespace {

// The last slot whose base is at most value (bases ascending, bases[0] == 0).
SlotCode FindSlot(const uint8_t* bases, const uint8_t* bits, uint32_t slots, uint32_t value) {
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
