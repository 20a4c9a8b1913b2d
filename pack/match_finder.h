// Hash-chain match search over the 1 MB window for the compressor.
//
// Positions are 32-bit stream positions that grow across the entries of a solid stream; a
// position's low 20 bits are its place in the window. Chains link positions with equal hashes of
// their next four bytes, newest first: three-byte hashes make chains of mostly useless candidates
// on binary data, and a three-byte match pays only near by. For those, a table keeps the newest
// position of every three-byte hash, and another the newest position of every two-byte pair, for
// length-2 matches at short distances. Bytes are read through a MatchView: the current entry's
// data where the position lies in it, the window mirror before it.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t kHashBits = 17;
constexpr uint32_t kHash3Bits = 15;
constexpr uint32_t kMaxMatchCandidates = 16;

struct MatchView {
  const uint8_t* window;   // window mirror (1,048,576 bytes), valid for positions before dataStart
  const uint8_t* data;     // the current entry's bytes
  uint32_t dataStart;      // stream position of data[0]
  uint32_t dataEnd;        // stream position after the entry's last byte
};

inline uint8_t ByteAt(const MatchView& v, uint32_t position) {
  return position >= v.dataStart ? v.data[position - v.dataStart] : v.window[position & 0xFFFFF];
}

struct MatchFinder {
  std::vector<uint32_t> head;      // 2^kHashBits: newest position per 4-byte hash, 0 = none
  std::vector<uint32_t> chain;     // 2^20: the previous position with the same hash, by window place
  std::vector<uint32_t> head3;     // 2^kHash3Bits: newest position per 3-byte hash, 0 = none
  std::vector<uint32_t> pairHead;  // 2^16: newest position per 2-byte pair, 0 = none
  uint32_t insertedEnd;            // positions below this are in the chains
  uint32_t maxChain;               // candidates visited per search
  uint32_t niceLength;             // a match this long ends the search
};

struct MatchCandidate {
  uint32_t length;
  uint32_t distance;
};

// Empties the tables; positions from `start` on will be inserted.
void ResetMatchFinder(MatchFinder& f, uint32_t start, uint32_t maxChain, uint32_t niceLength);
// The first window place at least a window beyond every position known to the finder, all of
// which lie below `below`: a search from there on rejects them all by their distance.
uint32_t PositionOutOfReach(uint32_t below);
// Makes the finder forget every known position without clearing its tables (5 MB, which a
// stream of many small entries that each start afresh would clear again and again); start is
// PositionOutOfReach of a bound of every position inserted so far.
void RestartMatchFinder(MatchFinder& f, uint32_t start);
// Moves every known position down by delta (a multiple of 2^20, so window places stay), for a
// stream whose positions approach 2^32. Positions at or below delta are forgotten; they are more
// than a window behind anything the caller still searches from.
void ShiftMatchFinder(MatchFinder& f, uint32_t delta);
// Inserts every position below `end` whose three bytes lie before v.dataEnd.
void InsertPositions(MatchFinder& f, const MatchView& v, uint32_t end);
// Matches at `position` (already inserted up to, not including, position) of at least 3 bytes
// and at most maxLength, by growing length; returns how many. The longest match of 4 bytes or
// more within the chain limit is among them; a 3-byte match is found at the newest position
// with the same three-byte hash only.
uint32_t FindMatches(const MatchFinder& f, const MatchView& v, uint32_t position, uint32_t maxLength,
                     MatchCandidate out[kMaxMatchCandidates]);
// The head-table slots that inserting positions may change, with their values before, so that the
// insertion can be taken back. Small insertions keep the slots their positions hash to; large
// ones, where that would cost more than a copy, keep the whole tables.
struct SavedHeads {
  bool whole;
  std::vector<uint32_t> head, head3, pairHead;  // whole copies
  std::vector<uint32_t> slots;                  // one table's index and value after another
};
// Saves what inserting every position from f.insertedEnd up to v.dataEnd can change (the view's
// data begins at or after f.insertedEnd, and positions before it read the window).
void SaveHeads(const MatchFinder& f, const MatchView& v, SavedHeads& saved);
void RestoreHeads(MatchFinder& f, SavedHeads& saved);
// Distance of the nearest earlier position with the same next two bytes, 0 if none is known.
uint32_t FindPairDistance(const MatchFinder& f, const MatchView& v, uint32_t position);
// Length of the match at `distance` (any 1..2^20, in the window mirror or the entry), at most maxLength.
uint32_t MatchLengthAt(const MatchView& v, uint32_t position, uint32_t distance, uint32_t maxLength);
