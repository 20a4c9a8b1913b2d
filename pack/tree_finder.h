// Binary-tree match search for the optimal levels.
//
// The algorithm. All positions with the same four-byte hash form one binary search tree, ordered
// by the bytes that follow them (their suffixes) and, from the root down, by age: the root is the
// newest position. Entering a position walks down from the root as a search for its suffix would,
// and makes the new position the root: every node met is hung on the new root's left (its suffix
// is smaller) or right side, so the tree stays a search tree. On the way the walk meets the
// suffixes closest to the new one in sorted order, so the matches it measures grow longer as it
// descends, and each new longest one comes from the nearest position that has it. The bytes known
// equal on the left and on the right bound (the lower of the two) need not be compared again, so
// a step costs little more than the bytes it newly finds equal.
//
// Why: a hash chain visits every position with the same hash, newest first, and most of them
// share only the four hashed bytes; on the window of a large solid stream of executables that is
// hundreds of useless visits per position at the top levels. The tree visits only positions
// whose suffixes are near the new one's, so a walk of a few dozen steps finds what a chain of
// hundreds does, and it finds every match length on the way, which the optimal parse wants.
//
// Limits: a walk takes at most `depth` steps; a match of `niceLength` bytes ends it, and the node
// it ends at leaves the tree (the new position, equal as far as compared, takes its place and its
// subtrees). Nodes older than the window, or before the floor of an entry that starts afresh,
// end the walk too: what hangs below them is older still. Every position is entered, those inside
// a long match the parse skips included (InsertTreeOnly), or the tree would lose them. A position
// that is only entered (the window before a segment, the inside of a match taken whole) walks
// `enterDepth` steps: its walk finds nothing for the parse, and the subtrees a short walk cuts
// off hold mostly older copies of what the nodes it keeps hold, so a few steps lose little of
// what later searches find, at a fraction of the cost.
//
// The cost: per position one walk of at most `depth` steps, each a comparison that mostly stops
// within a few bytes; memory two links per window place (8 MB) and the heads.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/match_finder.h"

struct TreeFinder {
  NearFinder near;
  std::vector<uint32_t> head;   // 2^kTreeHashBits: the root (position + 1) per four-byte hash
  std::vector<uint32_t> links;  // per window place: smaller, then larger subtree (position + 1)
  uint32_t insertedEnd;         // positions below this are entered
  uint32_t depth;               // steps per walk that searches
  uint32_t enterDepth;          // steps per walk that only enters (at least 1: 0 would empty the tree)
  uint32_t niceLength;          // a match this long ends the walk
};
constexpr uint32_t kTreeHashBits = 18;

void ResetTreeFinder(TreeFinder& f, uint32_t depth, uint32_t enterDepth, uint32_t niceLength);
// Enters position f.insertedEnd and returns its matches: of at least 3 bytes and at most
// maxLength (for the parse: what its entry has left), by growing length, each at the nearest
// distance the walk found it; returns how many. Bytes up to dataEnd are known and order the tree.
uint32_t InsertTreeAndFind(TreeFinder& f, const uint8_t* bytes, uint32_t dataEnd, uint32_t floor,
                           uint32_t maxLength, MatchCandidate out[kMaxMatchCandidates]);
// Enters every position from f.insertedEnd below `end`, finding nothing, in walks of f.enterDepth steps.
void InsertTreeOnly(TreeFinder& f, const uint8_t* bytes, uint32_t end, uint32_t dataEnd, uint32_t floor);
