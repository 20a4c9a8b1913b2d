// Hash chains for the compressor's match search; see match_finder.h.
//
// A chain entry older than the window (distance above 1,048,576) ends the walk: the decoder cannot
// reach it, and its chain slot may already belong to a newer position. Position 0 is never used
// (streams start at 0x100000), so 0 can mean "none".
#include "pack/match_finder.h"

#include <algorithm>
#include <cassert>

namespace {

constexpr uint32_t kWindowSpan = 0x100000;
constexpr uint32_t kWindowPlaceMask = kWindowSpan - 1;

inline uint32_t HashAt(const MatchView& v, uint32_t position) {
  const uint32_t bytes =
      (uint32_t(ByteAt(v, position)) << 16) | (uint32_t(ByteAt(v, position + 1)) << 8) | ByteAt(v, position + 2);
  return (bytes * 2654435761u) >> (32 - kHashBits);
}

inline uint32_t PairAt(const MatchView& v, uint32_t position) {
  return (uint32_t(ByteAt(v, position)) << 8) | ByteAt(v, position + 1);
}

}  // namespace

void ResetMatchFinder(MatchFinder& f, uint32_t start, uint32_t maxChain, uint32_t niceLength) {
  assert(start >= kWindowSpan);
  f.head.assign(size_t(1) << kHashBits, 0);
  f.chain.assign(kWindowSpan, 0);
  f.pairHead.assign(size_t(1) << 16, 0);
  f.insertedEnd = start;
  f.maxChain = maxChain;
  f.niceLength = niceLength;
}

void ShiftMatchFinder(MatchFinder& f, uint32_t delta) {
  assert((delta & kWindowPlaceMask) == 0 && f.insertedEnd > delta);
  for (std::vector<uint32_t>* table : {&f.head, &f.chain, &f.pairHead}) {
    for (uint32_t& position : *table) position = position > delta ? position - delta : 0;
  }
  f.insertedEnd -= delta;
}

void InsertPositions(MatchFinder& f, const MatchView& v, uint32_t end) {
  // The pair table needs two bytes, the chains three.
  for (; f.insertedEnd < end && f.insertedEnd + 2 <= v.dataEnd; f.insertedEnd++) {
    const uint32_t position = f.insertedEnd;
    f.pairHead[PairAt(v, position)] = position;
    if (position + 3 > v.dataEnd) break;
    const uint32_t hash = HashAt(v, position);
    f.chain[position & kWindowPlaceMask] = f.head[hash];
    f.head[hash] = position;
  }
}

uint32_t MatchLengthAt(const MatchView& v, uint32_t position, uint32_t distance, uint32_t maxLength) {
  assert(position >= v.dataStart && position - v.dataStart + maxLength <= v.dataEnd - v.dataStart);
  const uint8_t* ahead = v.data + (position - v.dataStart);
  uint32_t from = position - distance;
  uint32_t length = 0;
  // Bytes before the entry come from the window mirror; once the source reaches the entry, plain
  // array compares (the source may overlap the bytes being matched, as in the decoder's copy).
  for (; length < maxLength && from < v.dataStart; length++, from++) {
    if (v.window[from & kWindowPlaceMask] != ahead[length]) return length;
  }
  const uint8_t* source = v.data + (from - v.dataStart);
  while (length < maxLength && source[0] == ahead[length]) {
    source++;
    length++;
  }
  return length;
}

uint32_t FindMatches(const MatchFinder& f, const MatchView& v, uint32_t position, uint32_t maxLength,
                     MatchCandidate out[kMaxMatchCandidates]) {
  if (maxLength < 3 || position + 3 > v.dataEnd) return 0;
  uint32_t found = 0;
  uint32_t best = 2;
  uint32_t candidate = f.head[HashAt(v, position)];
  const uint8_t* ahead = v.data + (position - v.dataStart);
  for (uint32_t visits = 0; visits < f.maxChain && candidate != 0 && candidate < position; visits++) {
    const uint32_t distance = position - candidate;
    if (distance > kWindowSpan) break;
    uint32_t length = 0;
    if (candidate >= v.dataStart) {
      // The common case: the candidate lies in this entry. A longer match must agree at the byte
      // that would extend the best so far, and at the first bytes (the hash may collide).
      const uint8_t* source = v.data + (candidate - v.dataStart);
      if (source[best] == ahead[best] && source[0] == ahead[0] && source[1] == ahead[1]) {
        while (length < maxLength && source[length] == ahead[length]) length++;
      }
    } else if (ByteAt(v, candidate + best) == ahead[best]) {
      length = MatchLengthAt(v, position, distance, maxLength);
    }
    if (length > best) {
      best = length;
      if (found == kMaxMatchCandidates) found--;  // keep the longest
      out[found++] = {length, distance};
      if (length >= f.niceLength || length == maxLength) break;
    }
    const uint32_t next = f.chain[candidate & kWindowPlaceMask];
    if (next >= candidate) break;  // the slot was reused by a newer position
    candidate = next;
  }
  return found;
}

uint32_t FindPairDistance(const MatchFinder& f, const MatchView& v, uint32_t position) {
  if (position + 2 > v.dataEnd) return 0;
  const uint32_t candidate = f.pairHead[PairAt(v, position)];
  if (candidate == 0 || candidate >= position || position - candidate > kWindowSpan) return 0;
  return position - candidate;
}
