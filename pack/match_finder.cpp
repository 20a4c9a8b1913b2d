// Hash chains for the compressor's match search; see match_finder.h.
//
// A chain entry older than the window (distance above 1,048,576) ends the walk: the decoder cannot
// reach it, and its chain slot may already belong to a newer position. Position 0 is never used
// (streams start at 0x100000), so 0 can mean "none".
#include "pack/match_finder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace {

constexpr uint32_t kWindowSpan = 0x100000;
constexpr uint32_t kWindowPlaceMask = kWindowSpan - 1;

inline uint32_t Four(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The four bytes at position, first byte lowest; bytes past the data's end read as 0.
inline uint32_t FourAt(const MatchView& v, uint32_t position) {
  if (position >= v.dataStart && position + 4 <= v.dataEnd) return Four(v.data + (position - v.dataStart));
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4 && position + i < v.dataEnd; i++) word |= uint32_t(ByteAt(v, position + i)) << (8 * i);
  return word;
}

inline uint32_t Hash4(uint32_t four) { return (four * 2654435761u) >> (32 - kHashBits); }
inline uint32_t Hash3(uint32_t four) { return ((four & 0xFFFFFF) * 2246822519u) >> (32 - kHash3Bits); }
inline uint32_t Pair(uint32_t four) { return four & 0xFFFF; }

// Saving slot by slot costs a few times a copy per slot: below this many positions it is cheaper
// than copying the three tables whole.
constexpr uint32_t kSlotSavingPositions = 4096;
// The tables as SavedHeads.slots names them.
enum HeadTable : uint32_t { kHead4, kHead3, kHeadPair };

// Equal bytes at a and b, at most maxLength. The ranges may overlap: both are only read.
inline uint32_t CountEqual(const uint8_t* a, const uint8_t* b, uint32_t maxLength) {
  uint32_t length = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight at a time: the first differing byte is the lowest set bit of the difference.
  while (length + 8 <= maxLength) {
    uint64_t x, y;
    memcpy(&x, a + length, 8);
    memcpy(&y, b + length, 8);
    if (x != y) return length + uint32_t(__builtin_ctzll(x ^ y) >> 3);
    length += 8;
  }
#endif
  while (length < maxLength && a[length] == b[length]) length++;
  return length;
}

}  // namespace

void ResetMatchFinder(MatchFinder& f, uint32_t start, uint32_t maxChain, uint32_t niceLength) {
  assert(start >= kWindowSpan);
  f.head.assign(size_t(1) << kHashBits, 0);
  f.chain.assign(kWindowSpan, 0);
  f.head3.assign(size_t(1) << kHash3Bits, 0);
  f.pairHead.assign(size_t(1) << 16, 0);
  f.insertedEnd = start;
  f.maxChain = maxChain;
  f.niceLength = niceLength;
}

uint32_t PositionOutOfReach(uint32_t below) {
  return (below + kWindowSpan + kWindowPlaceMask) & ~kWindowPlaceMask;
}

void RestartMatchFinder(MatchFinder& f, uint32_t start) {
  assert((start & kWindowPlaceMask) == 0 && start >= PositionOutOfReach(f.insertedEnd));
  f.insertedEnd = start;
}

void ShiftMatchFinder(MatchFinder& f, uint32_t delta) {
  assert((delta & kWindowPlaceMask) == 0 && f.insertedEnd > delta);
  for (std::vector<uint32_t>* table : {&f.head, &f.chain, &f.head3, &f.pairHead}) {
    for (uint32_t& position : *table) position = position > delta ? position - delta : 0;
  }
  f.insertedEnd -= delta;
}

void InsertPositions(MatchFinder& f, const MatchView& v, uint32_t end) {
  // The pair table needs two bytes, the three-byte table three, the chains four.
  for (; f.insertedEnd < end && f.insertedEnd + 2 <= v.dataEnd; f.insertedEnd++) {
    const uint32_t position = f.insertedEnd;
    const uint32_t four = FourAt(v, position);
    f.pairHead[Pair(four)] = position;
    if (position + 3 > v.dataEnd) continue;
    f.head3[Hash3(four)] = position;
    if (position + 4 > v.dataEnd) continue;
    const uint32_t hash = Hash4(four);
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
  return length + CountEqual(v.data + (from - v.dataStart), ahead + length, maxLength - length);
}

uint32_t FindMatches(const MatchFinder& f, const MatchView& v, uint32_t position, uint32_t maxLength,
                     MatchCandidate out[kMaxMatchCandidates]) {
  if (maxLength < 3 || position + 3 > v.dataEnd) return 0;
  uint32_t found = 0;
  uint32_t best = 2;
  const uint8_t* ahead = v.data + (position - v.dataStart);
  const uint32_t four = FourAt(v, position);

  // The newest position with the same three bytes: a short match near by.
  const uint32_t near = f.head3[Hash3(four)];
  if (near != 0 && near < position && position - near <= kWindowSpan) {
    const uint32_t length = MatchLengthAt(v, position, position - near, maxLength);
    if (length >= 3) {
      best = length;
      out[found++] = {length, position - near};
      if (length >= f.niceLength || length == maxLength) return found;
    }
  }
  if (maxLength < 4 || position + 4 > v.dataEnd) return found;

  uint32_t candidate = f.head[Hash4(four)];
  for (uint32_t visits = 0; visits < f.maxChain && candidate != 0 && candidate < position; visits++) {
    const uint32_t distance = position - candidate;
    if (distance > kWindowSpan) break;
    uint32_t length = 0;
    if (candidate >= v.dataStart) {
      // The common case: the candidate lies in this entry. A longer match must agree at the byte
      // that would extend the best so far, and in the first four (the hash may collide).
      const uint8_t* source = v.data + (candidate - v.dataStart);
      if (source[best] == ahead[best] && Four(source) == four) {
        length = 4 + CountEqual(source + 4, ahead + 4, maxLength - 4);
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
  const uint32_t candidate = f.pairHead[Pair(FourAt(v, position))];
  if (candidate == 0 || candidate >= position || position - candidate > kWindowSpan) return 0;
  return position - candidate;
}

void SaveHeads(const MatchFinder& f, const MatchView& v, SavedHeads& saved) {
  assert(f.insertedEnd <= v.dataStart);
  saved.slots.clear();
  saved.whole = v.dataEnd - f.insertedEnd > kSlotSavingPositions;
  if (saved.whole) {
    saved.head = f.head;
    saved.head3 = f.head3;
    saved.pairHead = f.pairHead;
    return;
  }
  // The slots InsertPositions would write, by the same byte counts it needs.
  auto save = [&](HeadTable table, uint32_t index, uint32_t value) {
    saved.slots.insert(saved.slots.end(), {uint32_t(table), index, value});
  };
  for (uint32_t position = f.insertedEnd; position + 2 <= v.dataEnd; position++) {
    const uint32_t four = FourAt(v, position);
    save(kHeadPair, Pair(four), f.pairHead[Pair(four)]);
    if (position + 3 > v.dataEnd) continue;
    save(kHead3, Hash3(four), f.head3[Hash3(four)]);
    if (position + 4 > v.dataEnd) continue;
    save(kHead4, Hash4(four), f.head[Hash4(four)]);
  }
}

void RestoreHeads(MatchFinder& f, SavedHeads& saved) {
  if (saved.whole) {
    f.head.swap(saved.head);
    f.head3.swap(saved.head3);
    f.pairHead.swap(saved.pairHead);
    return;
  }
  // Every value was saved before any was changed, so a slot saved twice holds the same value both
  // times, and the order does not matter.
  std::vector<uint32_t>* const tables[] = {&f.head, &f.head3, &f.pairHead};
  for (size_t i = 0; i < saved.slots.size(); i += 3) (*tables[saved.slots[i]])[saved.slots[i + 1]] = saved.slots[i + 2];
}
