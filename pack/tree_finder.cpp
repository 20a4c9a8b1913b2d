// Binary-tree match search; see tree_finder.h.
#include "pack/tree_finder.h"

#include <algorithm>
#include <cassert>

namespace {

// Links of window place p: links[2p] the smaller subtree, links[2p + 1] the larger one. The tree
// keeps a node only while it is less than a window old, so the walk stops one short of a whole
// window: the place of a node exactly a window back is the new position's own.
constexpr uint32_t kTreeReach = kWindowSize - 1;

inline uint32_t TreeHash(uint32_t four) { return (four * 2654435761u) >> (32 - kTreeHashBits); }

// One walk: enters `position` as the new root of its tree and, when kRecord, records the matches
// met. The bytes compared stop at dataEnd and at the nice length.
template <bool kRecord>
uint32_t Walk(TreeFinder& f, const uint8_t* bytes, uint32_t position, uint32_t dataEnd, uint32_t floor,
              uint32_t depth, uint32_t maxLength, MatchCandidate* out) {
  uint32_t* const links = f.links.data();
  const uint32_t place = position & kWindowMask;
  uint32_t* smaller = &links[2 * place];  // where the next node with a smaller suffix hangs
  uint32_t* larger = &links[2 * place + 1];
  if (position + 4 > dataEnd) {
    *smaller = *larger = 0;
    return 0;
  }
  const uint8_t* ahead = bytes + position;
  const uint32_t limit = std::min(f.niceLength, dataEnd - position);  // bytes the tree compares
  const uint32_t hash = TreeHash(LoadFour(ahead));
  // The walks are bound by memory latency: the next position's head is fetched now, and at each
  // step both children of the node, before the comparison decides which one comes next.
  if (position + 6 <= dataEnd) {
    __builtin_prefetch(&f.head[TreeHash(LoadFour(ahead + 2))]);
    const uint32_t nextRoot = f.head[TreeHash(LoadFour(ahead + 1))];  // fetched one walk ago
    if (nextRoot != 0) {
      __builtin_prefetch(&links[2 * ((nextRoot - 1) & kWindowMask)]);
      __builtin_prefetch(bytes + nextRoot - 1);
    }
  }
  uint32_t stored = f.head[hash];
  f.head[hash] = position + 1;
  uint32_t smallerEqual = 0, largerEqual = 0;  // bytes known equal at the two bounds
  uint32_t best = 2;                           // the longest match recorded
  uint32_t found = 0;
  for (uint32_t steps = depth; steps > 0; steps--) {
    if (stored <= floor || position - (stored - 1) > kTreeReach) break;
    const uint32_t candidate = stored - 1;
    const uint8_t* source = bytes + candidate;
    uint32_t length = std::min(smallerEqual, largerEqual);
    uint32_t* const candidateLinks = &links[2 * (candidate & kWindowMask)];
    // A child of 0 (none) prefetches a harmless address in the buffer and the last window place.
    __builtin_prefetch(&links[2 * ((candidateLinks[0] - 1) & kWindowMask)]);
    __builtin_prefetch(&links[2 * ((candidateLinks[1] - 1) & kWindowMask)]);
    __builtin_prefetch(bytes + candidateLinks[0] + length);
    __builtin_prefetch(bytes + candidateLinks[1] + length);
    length += CountEqual(source + length, ahead + length, limit - length);
    if (kRecord && length > best && std::min(length, maxLength) > best) {
      best = std::min(length, maxLength);
      if (found == kMaxMatchCandidates) found--;  // keep the longest
      out[found++] = {best, position - candidate};
    }
    if (length == limit) {
      // Equal as far as the tree compares: the new position takes the node's place.
      *smaller = candidateLinks[0];
      *larger = candidateLinks[1];
      return found;
    }
    if (source[length] < ahead[length]) {
      *smaller = stored;
      smaller = &candidateLinks[1];
      stored = candidateLinks[1];
      smallerEqual = length;
    } else {
      *larger = stored;
      larger = &candidateLinks[0];
      stored = candidateLinks[0];
      largerEqual = length;
    }
  }
  *smaller = *larger = 0;
  return found;
}

}  // namespace

void ResetTreeFinder(TreeFinder& f, uint32_t depth, uint32_t enterDepth, uint32_t niceLength) {
  assert(enterDepth > 0);
  ResetNearFinder(f.near);
  f.head.assign(size_t(1) << kTreeHashBits, 0);
  if (f.links.size() != 2 * size_t(kWindowSize)) f.links.assign(2 * size_t(kWindowSize), 0);
  f.insertedEnd = 0;
  f.depth = depth;
  f.enterDepth = enterDepth;
  f.niceLength = niceLength;
}

uint32_t InsertTreeAndFind(TreeFinder& f, const uint8_t* bytes, uint32_t dataEnd, uint32_t floor,
                           uint32_t maxLength, MatchCandidate out[kMaxMatchCandidates]) {
  const uint32_t position = f.insertedEnd++;
  uint32_t found = 0;
  uint32_t nearDistance = 0;
  const uint32_t nearLength = FindNearMatch(f.near, bytes, position, floor, std::min(maxLength, 3u), nearDistance);
  if (nearLength == 3) out[found++] = {3, nearDistance};
  InsertNear(f.near, bytes, position, dataEnd);
  MatchCandidate walked[kMaxMatchCandidates];
  const uint32_t count = Walk<true>(f, bytes, position, dataEnd, floor, f.depth, maxLength, walked);
  for (uint32_t i = 0; i < count; i++) {
    if (found > 0 && walked[i].length <= out[found - 1].length) {
      // The same length nearer than the three-byte table's: keep the nearer.
      if (walked[i].length == out[found - 1].length && walked[i].distance < out[found - 1].distance) {
        out[found - 1] = walked[i];
      }
      continue;
    }
    if (found == kMaxMatchCandidates) found--;
    out[found++] = walked[i];
  }
  return found;
}

void InsertTreeOnly(TreeFinder& f, const uint8_t* bytes, uint32_t end, uint32_t dataEnd, uint32_t floor) {
  for (; f.insertedEnd < end; f.insertedEnd++) {
    InsertNear(f.near, bytes, f.insertedEnd, dataEnd);
    Walk<false>(f, bytes, f.insertedEnd, dataEnd, floor, f.enterDepth, 0, nullptr);
  }
}
