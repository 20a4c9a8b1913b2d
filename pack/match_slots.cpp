// The slot tables of the packed format, seen from the encoder: a value is found as the last slot
// whose base does not exceed it, and the rest goes into the slot's extra bits. In each table a base
// is the base before it plus 2 to the power of the extra bits before it, so every value has exactly
// one slot. Lengths and short distances stay below 256: their slots come from tables made at
// compile time.
#include "pack/match_slots.h"

#include <cassert>

namespace {

// The slot of every value below 256, by the rule above, for tables whose values stay below 256.
struct SlotTable {
  uint8_t slot[256];
};

template <typename Base, size_t N>
constexpr SlotTable MakeSlotTable(const Base (&bases)[N]) {
  SlotTable table = {};
  for (uint32_t value = 0, slot = 0; value < 256; value++) {
    while (slot + 1 < N && uint32_t(bases[slot + 1]) <= value) slot++;
    table.slot[value] = uint8_t(slot);
  }
  return table;
}

constexpr SlotTable kLengthSlotOf = MakeSlotTable(kLengthBase);
constexpr SlotTable kShortSlotOf = MakeSlotTable(kShortBase);

}  // namespace

SlotCode FindLengthSlot(uint32_t value) {
  assert(value <= 255);
  const uint32_t slot = kLengthSlotOf.slot[value];
  return {slot, value - kLengthBase[slot], kLengthBits[slot]};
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
    const uint32_t top = 31 - uint32_t(__builtin_clz(value));
    slot = 2 * top + ((value >> (top - 1)) & 1);
  } else {
    slot = 36 + ((value - 0x40000) >> 16);
  }
  return {slot, value - kDistanceBase[slot], kDistanceBits[slot]};
}

SlotCode FindShortSlot(uint32_t distance) {
  assert(distance >= 1 && distance <= kMaxShortDistance);
  const uint32_t slot = kShortSlotOf.slot[distance - 1];
  return {slot, distance - 1 - kShortBase[slot], kShortBits[slot]};
}
