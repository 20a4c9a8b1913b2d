// How match lengths and distances are split into a Huffman-coded slot and raw extra bits, and which
// length/distance pairs each kind of match can express.
//
// The decoder adds length bonuses that depend on the distance: an ordinary match gets +1 from
// distance 0x2000 and +1 more from 0x40000; a match at a recent distance gets +1 from 0x101, from
// 0x2000 and from 0x40000. So an ordinary match is 3..258 bytes below 0x2000, 4..259 below 0x40000
// and 5..260 beyond; length 3 at distance 0x2000 cannot be written as an ordinary match at all.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "unpack/format20.h"


struct SlotCode {
  uint32_t slot;       // the coded symbol's index in its slot table
  uint32_t extra;      // value of the extra field
  uint32_t extraBits;  // width of the extra field (0: not written)
};

// The slots are found in the parsers' inner loops, so they are defined here, inline (below).
// value: a coded length 0..255 (the match length minus 3, or minus 2 for a recent distance, minus
// the bonus).
inline SlotCode FindLengthSlot(uint32_t value);
// distance 1..0x100000.
inline SlotCode FindDistanceSlot(uint32_t distance);
// distance 1..256 of a length-2 short match.
inline SlotCode FindShortSlot(uint32_t distance);

// Shortest and longest ordinary match at this distance (the bonuses are the format's).
inline uint32_t MinOrdinaryLength(uint32_t distance) {
  return kMatchBaseLength + OrdinaryLengthBonus(distance);
}
inline uint32_t MaxOrdinaryLength(uint32_t distance) {
  return kMatchBaseLength + kMaxLengthValue + OrdinaryLengthBonus(distance);
}
// Shortest and longest match at a recent distance.
inline uint32_t MinRecentLength(uint32_t distance) {
  return kRecentBaseLength + RecentLengthBonus(distance);
}
inline uint32_t MaxRecentLength(uint32_t distance) {
  return kRecentBaseLength + kMaxLengthValue + RecentLengthBonus(distance);
}

inline bool OrdinaryMatchFits(uint32_t length, uint32_t distance) {
  return distance >= 1 && distance <= kMaxDistance && length >= MinOrdinaryLength(distance) &&
         length <= MaxOrdinaryLength(distance);
}
inline bool RecentMatchFits(uint32_t length, uint32_t distance) {
  return length >= MinRecentLength(distance) && length <= MaxRecentLength(distance);
}

// ===== the slot tables ===========================================================================
//
// The slot tables of the packed format, seen from the encoder: a value is found as the last slot
// whose base does not exceed it, and the rest goes into the slot's extra bits. In each table a base
// is the base before it plus 2 to the power of the extra bits before it, so every value has exactly
// one slot. Lengths and short distances stay below 256: their slots come from tables made at
// compile time.

namespace match_slots_detail {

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

inline constexpr SlotTable kLengthSlotOf = MakeSlotTable(kLengthBase);
inline constexpr SlotTable kShortSlotOf = MakeSlotTable(kShortBase);

}  // namespace match_slots_detail

inline SlotCode FindLengthSlot(uint32_t value) {
  assert(value <= 255);
  const uint32_t slot = match_slots_detail::kLengthSlotOf.slot[value];
  return {slot, value - kLengthBase[slot], kLengthBits[slot]};
}

// The distance slots from here on are 0x10000 values wide each.
constexpr uint32_t kFirstWideSlot = 36;
constexpr uint32_t kWideSlotBits = 16;
static_assert(kDistanceBase[kFirstWideSlot] == 0x40000 && kDistanceBits[kFirstWideSlot] == kWideSlotBits &&
                  kDistanceBits[kDistanceSlots - 1] == kWideSlotBits,
              "the distance table's wide slots");

inline SlotCode FindDistanceSlot(uint32_t distance) {
  assert(distance >= 1 && distance <= kMaxDistance);
  const uint32_t value = distance - 1;
  // Below the wide slots the slots come in pairs per power of two (base 2^n and 1.5 * 2^n), so the
  // slot is twice the top bit's index plus the bit below it; then one slot per 0x10000.
  constexpr uint32_t kWideStart = kDistanceBase[kFirstWideSlot];
  uint32_t slot;
  if (value < 4) {
    slot = value;
  } else if (value < kWideStart) {
    const uint32_t top = 31 - uint32_t(__builtin_clz(value));
    slot = 2 * top + ((value >> (top - 1)) & 1);
  } else {
    slot = kFirstWideSlot + ((value - kWideStart) >> kWideSlotBits);
  }
  return {slot, value - kDistanceBase[slot], kDistanceBits[slot]};
}

inline SlotCode FindShortSlot(uint32_t distance) {
  assert(distance >= 1 && distance <= kMaxShortDistance);
  const uint32_t slot = match_slots_detail::kShortSlotOf.slot[distance - 1];
  return {slot, distance - 1 - kShortBase[slot], kShortBits[slot]};
}
