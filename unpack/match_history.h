// The decoder's match history: the last match, and the ring of the last four distances that the
// recent-distance symbols name. The decoder keeps one in its state and updates it with every
// match; the build side's parsers keep one as the decoder will have it at each position, so that
// they only name matches the decoder will find. Both update it with RecordMatch and nothing else.
#pragma once

#include <cstdint>

struct MatchHistory {
  uint32_t recent[4];    // the last four distances; the next goes into recent[count AND 3]
  uint32_t count;        // matches since the last reset; only its low two bits matter
  uint32_t lastLength;   // the last match, which symbol 256 repeats; 0 before the first
  uint32_t lastDistance;
};

// The k-th most recent distance, k = 1 (the newest) to 4.
inline uint32_t RecentDistance(const MatchHistory& h, uint32_t k) { return h.recent[(h.count - k) & 3]; }

// What every match does to the history.
inline void RecordMatch(MatchHistory& h, uint32_t length, uint32_t distance) {
  h.recent[h.count & 3] = distance;
  h.count++;  // wraps harmlessly: only its low bits matter
  h.lastLength = length;
  h.lastDistance = distance;
}
