// Hash chains and the near tables; see match_finder.h.
//
// A chain entry older than the window ends the walk: the decoder cannot reach it, and its chain
// slot may already belong to a newer position. An entry below the floor ends it too.
#include "pack/match_finder.h"

#include <algorithm>
#include <cassert>

namespace {

inline uint32_t Hash4(uint32_t four) { return (four * 2654435761u) >> (32 - kHashBits); }

// The candidate stored as position + 1, when it is one the decoder can reach from position.
inline bool Reachable(uint32_t stored, uint32_t position, uint32_t floor) {
  return stored > floor && stored <= position && position - (stored - 1) <= kMaxDistance;
}

}  // namespace

void ResetNearFinder(NearFinder& f) {
  f.pairHead.assign(size_t(1) << 16, 0);
  f.head3.assign(size_t(1) << kHash3Bits, 0);
}

uint32_t FindShortDistance(const NearFinder& f, const uint8_t* bytes, uint32_t position, uint32_t floor) {
  const uint32_t stored = f.pairHead[uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8];
  if (!Reachable(stored, position, floor)) return 0;
  const uint32_t distance = position - (stored - 1);
  return distance <= kMaxShortDistance ? distance : 0;
}

uint32_t FindNearMatch(const NearFinder& f, const uint8_t* bytes, uint32_t position, uint32_t floor,
                       uint32_t maxLength, uint32_t& distance) {
  if (maxLength < 3) return 0;
  const uint32_t three = uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8 |
                         uint32_t(bytes[position + 2]) << 16;
  const uint32_t stored = f.head3[Hash3(three)];
  if (!Reachable(stored, position, floor)) return 0;
  const uint32_t length = CountEqual(bytes + stored - 1, bytes + position, maxLength);
  if (length < 3) return 0;
  distance = position - (stored - 1);
  return length;
}

void ResetChainFinder(ChainFinder& f, uint32_t maxChain, uint32_t niceLength) {
  ResetNearFinder(f.near);
  f.head.assign(size_t(1) << kHashBits, 0);
  if (f.chain.size() != kWindowSize) f.chain.assign(kWindowSize, 0);
  f.insertedEnd = 0;
  f.maxChain = maxChain;
  f.niceLength = niceLength;
}

void InsertChains(ChainFinder& f, const uint8_t* bytes, uint32_t end, uint32_t dataEnd) {
  for (; f.insertedEnd < end && f.insertedEnd + 2 <= dataEnd; f.insertedEnd++) {
    const uint32_t position = f.insertedEnd;
    InsertNear(f.near, bytes, position, dataEnd);
    if (position + 4 > dataEnd) continue;
    const uint32_t hash = Hash4(LoadFour(bytes + position));
    f.chain[position & kWindowMask] = f.head[hash];
    f.head[hash] = position + 1;
  }
}

uint32_t FindChainMatches(const ChainFinder& f, const uint8_t* bytes, uint32_t position, uint32_t floor,
                          uint32_t maxLength, MatchCandidate out[kMaxMatchCandidates]) {
  uint32_t found = 0;
  uint32_t best = 2;
  uint32_t nearDistance = 0;
  const uint32_t nearLength = FindNearMatch(f.near, bytes, position, floor, maxLength, nearDistance);
  if (nearLength >= 3) {
    best = nearLength;
    out[found++] = {nearLength, nearDistance};
    if (nearLength >= f.niceLength || nearLength == maxLength) return found;
  }
  if (maxLength < 4) return found;

  const uint8_t* ahead = bytes + position;
  const uint32_t four = LoadFour(ahead);
  uint32_t stored = f.head[Hash4(four)];
  for (uint32_t visits = 0; visits < f.maxChain && Reachable(stored, position, floor); visits++) {
    const uint32_t candidate = stored - 1;
    const uint8_t* source = bytes + candidate;
    // A longer match must agree at the byte that would extend the best so far, and in the first
    // four (the hash may collide).
    if (source[best] == ahead[best] && LoadFour(source) == four) {
      const uint32_t length = 4 + CountEqual(source + 4, ahead + 4, maxLength - 4);
      if (length > best) {
        best = length;
        if (found == kMaxMatchCandidates) found--;  // keep the longest
        out[found++] = {length, position - candidate};
        if (length >= f.niceLength || length == maxLength) break;
      }
    }
    const uint32_t next = f.chain[candidate & kWindowMask];
    if (next >= stored) break;  // the slot was reused by a newer position
    stored = next;
  }
  return found;
}
