// Hash-chain match search for the greedy levels, and what every match search shares.
//
// A parse sees one buffer: up to a window of history, then the bytes it parses (segment_parse.h).
// Positions are offsets in that buffer; the tables store position + 1, so that 0 means "none".
// Chains link positions with equal hashes of their next four bytes, newest first: three-byte
// hashes make chains of mostly useless candidates on binary data, and a three-byte match pays
// only near by. For those, a table keeps the newest position of every three-byte hash, and
// another the newest position of every two-byte pair, for length-2 matches at short distances
// (NearFinder, which the tree search of the optimal levels uses too).
//
// A candidate is used only when the decoder can reach it (at most kMaxDistance back) and it lies
// at or after the floor, the first byte of an entry that starts afresh: the decoder has nothing
// before it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/format20.h"

constexpr uint32_t kMaxMatchCandidates = 16;

struct MatchCandidate {
  uint32_t length;
  uint32_t distance;
};

inline uint32_t LoadFour(const uint8_t* p) {
  uint32_t word;
  memcpy(&word, p, 4);
  return word;
}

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

// The newest position of every two-byte pair and of every three-byte hash.
struct NearFinder {
  std::vector<uint32_t> pairHead;  // 2^16, position + 1
  std::vector<uint32_t> head3;     // 2^kHash3Bits, position + 1
};
constexpr uint32_t kHash3Bits = 15;

inline uint32_t Hash3(uint32_t four) { return ((four & 0xFFFFFF) * 2246822519u) >> (32 - kHash3Bits); }

void ResetNearFinder(NearFinder& f);
// Enters `position`, whose bytes up to `dataEnd` are known: its pair when two are, its three-byte
// hash when three are.
inline void InsertNear(NearFinder& f, const uint8_t* bytes, uint32_t position, uint32_t dataEnd) {
  if (position + 2 > dataEnd) return;
  f.pairHead[uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8] = position + 1;
  if (position + 3 > dataEnd) return;
  const uint32_t three = uint32_t(bytes[position]) | uint32_t(bytes[position + 1]) << 8 |
                         uint32_t(bytes[position + 2]) << 16;
  f.head3[Hash3(three)] = position + 1;
}
// Distance of the nearest earlier position at or after floor with the same next two bytes, when it
// is a short match's (at most kMaxShortDistance); 0 otherwise.
uint32_t FindShortDistance(const NearFinder& f, const uint8_t* bytes, uint32_t position, uint32_t floor);
// The match at the newest earlier position with the same three-byte hash, at or after floor and
// within reach, of 3 to maxLength bytes; its length, 0 when there is none.
uint32_t FindNearMatch(const NearFinder& f, const uint8_t* bytes, uint32_t position, uint32_t floor,
                       uint32_t maxLength, uint32_t& distance);

// Hash chains over the window.
struct ChainFinder {
  NearFinder near;
  std::vector<uint32_t> head;   // 2^kHashBits: newest position + 1 per four-byte hash
  std::vector<uint32_t> chain;  // per window place: the previous position + 1 with the same hash
  uint32_t insertedEnd;         // positions below this are entered
  uint32_t maxChain;            // candidates visited per search
  uint32_t niceLength;          // a match this long ends the search
};
constexpr uint32_t kHashBits = 17;

// Empties the heads (the chains are read only behind a head, so they keep what they hold).
void ResetChainFinder(ChainFinder& f, uint32_t maxChain, uint32_t niceLength);
// Enters every position from f.insertedEnd below `end` whose bytes up to `dataEnd` are known:
// the near tables need two or three, the chains four.
void InsertChains(ChainFinder& f, const uint8_t* bytes, uint32_t end, uint32_t dataEnd);
// Matches at `position` (entered up to, not including, position) of at least 3 bytes and at most
// maxLength, by growing length; returns how many. The longest match of 4 bytes or more within the
// chain limit is among them; a 3-byte match is found at the newest position with the same
// three-byte hash only.
uint32_t FindChainMatches(const ChainFinder& f, const uint8_t* bytes, uint32_t position, uint32_t floor,
                          uint32_t maxLength, MatchCandidate out[kMaxMatchCandidates]);
