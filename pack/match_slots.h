// How match lengths and distances are split into a Huffman-coded slot and raw extra bits, and which
// length/distance pairs each kind of match can express.
//
// The decoder adds length bonuses that depend on the distance: an ordinary match gets +1 from
// distance 0x2000 and +1 more from 0x40000; a match at a recent distance gets +1 from 0x101, from
// 0x2000 and from 0x40000. So an ordinary match is 3..258 bytes below 0x2000, 4..259 below 0x40000
// and 5..260 beyond; length 3 at distance 0x2000 cannot be written as an ordinary match at all.
#pragma once

#include <cstdint>

#include "unpack/format20.h"


struct SlotCode {
  uint32_t slot;       // the coded symbol's index in its slot table
  uint32_t extra;      // value of the extra field
  uint32_t extraBits;  // width of the extra field (0: not written)
};

// value: a coded length 0..255 (the match length minus 3, or minus 2 for a recent distance, minus
// the bonus).
SlotCode FindLengthSlot(uint32_t value);
// distance 1..0x100000.
SlotCode FindDistanceSlot(uint32_t distance);
// distance 1..256 of a length-2 short match.
SlotCode FindShortSlot(uint32_t distance);

inline uint32_t OrdinaryLengthBonus(uint32_t distance) {
  return (distance >= 0x2000 ? 1u : 0u) + (distance >= 0x40000 ? 1u : 0u);
}
inline uint32_t RecentLengthBonus(uint32_t distance) {
  return (distance >= 0x101 ? 1u : 0u) + OrdinaryLengthBonus(distance);
}
// Shortest and longest ordinary match at this distance.
inline uint32_t MinOrdinaryLength(uint32_t distance) { return 3 + OrdinaryLengthBonus(distance); }
inline uint32_t MaxOrdinaryLength(uint32_t distance) { return 258 + OrdinaryLengthBonus(distance); }
// Shortest and longest match at a recent distance.
inline uint32_t MinRecentLength(uint32_t distance) { return 2 + RecentLengthBonus(distance); }
inline uint32_t MaxRecentLength(uint32_t distance) { return 257 + RecentLengthBonus(distance); }

inline bool OrdinaryMatchFits(uint32_t length, uint32_t distance) {
  return distance >= 1 && distance <= kMaxDistance && length >= MinOrdinaryLength(distance) &&
         length <= MaxOrdinaryLength(distance);
}
inline bool RecentMatchFits(uint32_t length, uint32_t distance) {
  return length >= MinRecentLength(distance) && length <= MaxRecentLength(distance);
}
