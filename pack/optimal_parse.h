// The parse of levels 8 and 9: near-optimal, by the cheapest path through a stretch of positions.
//
// The algorithm. Positions 0..n of a stretch are the nodes of a graph; every way to code the bytes
// from position i on is an edge from i to i + its length, weighted by its price in bits: a literal
// (to i + 1), the repeat of the last match, a match at each recent distance at the longest length
// it can say, a length-2 short match, and an ordinary match for every length up to each
// candidate's.
// Walking the positions in order, each node relaxes its edges (keeps, at every target, the
// cheapest price and the edge that gave it), so by the time a position is reached every path into
// it is known, and its cheapest path is final; the tokens are read back from the end. A match of
// the nice length or more is taken whole and ends the stretch early (the path must pass through
// its start anyway, and searching inside it finds only shorter copies of itself).
//
// Why only near-optimal: the edges a node offers depend on the match history (recent distances,
// the last match), which depends on the path taken to the node. Each node keeps the history of its
// cheapest path only; a dearer path whose history would have paid later is lost. The prices, too,
// are those of a code that the parse itself changes: each block is parsed again (`passes` times)
// with the prices of the code its previous parse produced, which is the code it will be written
// with, so the parse and its code converge.
//
// The cost. The match candidates of every position are searched once per piece and kept for every
// pass (at most kMaxMatchCandidates per position). A pass costs, per position, one relaxation per
// length of every candidate, but each length is relaxed only for the nearest candidate that
// reaches it (nearer is never dearer in distance slots), so a position costs at most 260 ordinary
// relaxations, plus one for each recent distance: O(n * 260) in the worst case, which
// long repeated runs come close to and the nice length cuts short. Memory: one node per position
// of a stretch (kOptimalStretch plus the longest match), and the candidate lists of one piece.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/compression_levels.h"
#include "pack/match_finder.h"
#include "pack/tree_finder.h"
#include "pack/parse_tokens.h"
#include "pack/token_prices.h"


// A match candidate as every pass uses it.
struct PieceCandidate {
  uint16_t length;    // at most what an ordinary match at the distance can say
  uint8_t minimum;    // the shortest ordinary match at the distance
  uint8_t slot;       // the distance slot
  uint32_t distance;
};
// A position's length-2 short match.
struct PieceShort {
  uint16_t distance;
  uint8_t slot;       // 0xFF: none
  uint8_t unused;
};

// Matches of every position of a piece, found once and used by every pass.
struct PieceMatches {
  std::vector<uint32_t> first;  // per position: index of its first candidate; one extra
  std::vector<PieceCandidate> list;
  std::vector<PieceShort> shorts;
};

// Working memory of the optimal parse, kept between calls so that it is allocated once.
struct OptimalScratch {
  PieceMatches matches;
  std::vector<uint32_t> prices;    // per node of a stretch: bits from its start; UINT32_MAX: not reached
  std::vector<uint32_t> choices;   // the edge that reaches the node on the cheapest path
  std::vector<MatchHistory> histories;  // the decoder's history at the node on that path
  std::vector<Token> reversed;
};

// Parses [offset, end) of the run, appending the tokens; h follows them. p holds the prices of the
// first pass and ends with those of the last. The finder has every position before `offset`
// entered, and has them up to `end` afterwards.
void ParseOptimal(TreeFinder& finder, const LevelSettings& settings, const ParseRun& run, MatchHistory& h, Prices& p,
                  uint32_t offset, uint32_t end, std::vector<Token>& tokens, OptimalScratch& scratch);
