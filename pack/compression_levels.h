// The compression levels: what each of 1 (fastest) to 9 (smallest) asks of the match search and
// the parse. One table (compression_levels.cpp) holds them all, so that a level is changed in
// one place and the benchmark's rows follow.
#pragma once

#include <cstdint>

constexpr int kFastestLevel = 1;
constexpr int kSmallestLevel = 9;
constexpr int kDefaultLevel = 5;

struct LevelSettings {
  uint32_t searchLimit;  // hash chains: candidates visited per search; tree: steps per walk
  uint32_t niceLength;   // a match this long ends the search (and, optimal, the stretch)
  bool lazy;             // one step of lazy evaluation
  bool skipInMatches;    // positions inside long matches are not entered in the match finder
  bool optimal;          // binary-tree search and near-optimal parse, not chains and greedy
  uint32_t passes;       // optimal parse: parses of each block, each priced by the one before
  uint32_t windowSteps;  // optimal parse: tree steps to enter a position of the window before a segment
  uint32_t enterSteps;   // optimal parse: tree steps to enter a position of the segment that is not searched
  uint32_t coverLength;  // optimal parse: a candidate this long leaves the positions it covers unsearched
  uint32_t recentSpan;   // optimal parse: a recent distance is offered at every length below this, and
                         // at its longest
};

// The settings of a level; levels outside 1 to 9 are held to the nearest.
const LevelSettings& SettingsOfLevel(int level);
