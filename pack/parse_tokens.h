// What the parsers produce and what they keep track of: tokens (one main symbol each, with the
// slot of its distance or repeat length), and the one enumerator of the matches that the decoder's
// match history (unpack/match_history.h, as a parse sees it) offers at a position.
//
// A parse keeps its own history, which starts empty with every segment of the stream and every
// entry that starts afresh: a token at a recent distance then names only a match of the same
// segment, which the decoder's history holds in the same place whatever came before the segment.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "pack/match_finder.h"
#include "pack/match_slots.h"
#include "unpack/format20.h"
#include "unpack/match_history.h"

// The stretch a parser works on: one entry's bytes (or a part of them) in the parse's buffer.
struct ParseRun {
  const uint8_t* bytes;  // the buffer; bytes before `floor` are not the decoder's
  uint32_t floor;        // the first byte a match may reach back to
  uint32_t end;          // tokens end here: the entry's end, or the segment's
  uint32_t dataEnd;      // bytes up to here are known (the segment's end); they order the search
};

// Eight bytes: a segment's parse holds up to one token per byte of it while it waits to be
// written, so the record's width is most of what a segment in flight costs.
struct Token {
  uint16_t symbol;        // main symbol
  uint16_t auxiliary;     // block position of the distance or repeat-length symbol, 0 for none
  uint32_t length : 11;   // bytes covered, at most kMaxMatchLength
  uint32_t distance : 21; // for matches, at most kWindowSize
};
static_assert(sizeof(Token) == 8, "a token is eight bytes");
static_assert(kMaxMatchLength < (1u << 11) && kWindowSize < (1u << 21), "a token's fields hold every match");

inline Token OrdinaryToken(uint32_t length, uint32_t distance) {
  const SlotCode lengthCode = FindLengthSlot(length - MinOrdinaryLength(distance));
  const SlotCode distanceCode = FindDistanceSlot(distance);
  return {uint16_t(kFirstMatchSymbol + lengthCode.slot), uint16_t(kDistanceTableStart + distanceCode.slot),
          length, distance};
}

// k = 1..4: the k-th most recent distance.
inline Token RecentToken(uint32_t k, uint32_t length, uint32_t distance) {
  const SlotCode lengthCode = FindLengthSlot(length - MinRecentLength(distance));
  return {uint16_t(kFirstRecentSymbol + k - 1), uint16_t(kRepeatTableStart + lengthCode.slot), length, distance};
}

inline Token ShortToken(uint32_t distance) {
  return {uint16_t(kFirstShortSymbol + FindShortSlot(distance).slot), 0, 2, distance};
}

// A token noted only by its kind of match, length and distance, with its slots worked out.
inline Token CompleteToken(const Token& t) {
  if (t.symbol >= kFirstMatchSymbol) return OrdinaryToken(t.length, t.distance);
  if (t.symbol >= kFirstRecentSymbol && t.symbol < kFirstShortSymbol) {
    return RecentToken(t.symbol - kFirstRecentSymbol + 1, t.length, t.distance);
  }
  return t;
}

inline void CountToken(const Token& t, uint32_t frequencies[kTableLengths]) {
  frequencies[t.symbol]++;
  if (t.auxiliary != 0) frequencies[t.auxiliary]++;
}

// A match the history offers at a position.
struct HistoryMatch {
  uint32_t k;             // 1..4: at the k-th most recent distance
  uint32_t distance;
  uint32_t repeatLength;  // the last match's length when symbol 256 can repeat it here; else 0
  uint32_t longest;       // the longest match there that a recent-distance symbol can say; may be
                          // below MinRecentLength(distance), when none can
};

// Calls visit(const HistoryMatch&) for each recent distance that is set, newest first, at
// `position` of the parse's buffer with `left` bytes to go in its entry. The most recent distance
// also serves the repeat of the last match, whose length may exceed what a recent-distance symbol
// can say. The history holds only distances of matches parsed in the buffer after its floor, so
// every one reaches a byte the decoder has.
template <typename Visit>
inline void ForEachHistoryMatch(const uint8_t* bytes, const MatchHistory& h, uint32_t position, uint32_t left,
                                Visit&& visit) {
  if (left < 2) return;  // every match the history offers is 2 bytes or more
  const uint8_t* ahead = bytes + position;
  for (uint32_t k = 1; k <= 4; k++) {
    const uint32_t distance = RecentDistance(h, k);
    // Most positions fail at once: the first two bytes are compared before anything else.
    if (distance == 0 || ahead[0] != ahead[-int64_t(distance)] || ahead[1] != ahead[1 - int64_t(distance)]) continue;
    const bool repeatable = k == 1 && h.lastLength != 0 && h.lastDistance == distance;
    const uint32_t reach = std::max(MaxRecentLength(distance), repeatable ? h.lastLength : 0);
    const uint32_t length = 2 + CountEqual(ahead + 2 - distance, ahead + 2, std::min(left, reach) - 2);
    const uint32_t repeatLength = repeatable && length >= h.lastLength ? h.lastLength : 0;
    visit(HistoryMatch{k, distance, repeatLength, std::min(length, MaxRecentLength(distance))});
  }
}
