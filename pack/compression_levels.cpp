// The level table; see compression_levels.h.
#include "pack/compression_levels.h"

#include <algorithm>

namespace {

// The optimal levels' last columns: tree steps to enter a position that is not searched, in the
// window before a segment and inside a long match of the segment; the candidate length that
// leaves the positions it covers unsearched; and the lengths below which a recent distance is
// offered at every length, not only at its longest.
//
// Inside a segment, short enter walks cost text dearly: its long matches are many, and the
// positions they cover are what later searches find (level 8 with 2 steps there is larger than
// level 7 on source text; with 8, 4.5 % smaller, 1 % on the Windows libraries). In the window
// before a segment they cost little but at level 9 (0.7 % on source text).
//
// Level 9 spends its time on size: a nice length of 260, the longest a match can be, so that no
// walk ends early and no run is taken whole unpriced; no position left unsearched; walks of up to
// 192 steps; four passes; recent distances at every length up to 48. On the Windows libraries the
// nice length is worth 0.6 % of the output, the recent lengths 0.5 %, the third pass 0.3 %, the
// fourth pass and the longer walks 0.1 %; on source text the longer enter walks and the searches
// inside long candidates 7 %. A fifth pass gains nothing.
//                                        search nice lazy  skip   optimal passes window enter cover recent
constexpr LevelSettings kLevels[9] = {{2, 16, false, true, false, 0, 0, 0, 0, 0},            // 1
                                      {6, 24, false, true, false, 0, 0, 0, 0, 0},            // 2
                                      {8, 32, true, false, false, 0, 0, 0, 0, 0},            // 3
                                      {16, 48, true, false, false, 0, 0, 0, 0, 0},           // 4
                                      {32, 64, true, false, false, 0, 0, 0, 0, 0},           // 5
                                      {96, 128, true, false, false, 0, 0, 0, 0, 0},          // 6
                                      {256, 258, true, false, false, 0, 0, 0, 0, 0},         // 7
                                      {16, 128, false, false, true, 2, 2, 8, 32, 0},         // 8
                                      {192, 260, false, false, true, 4, 24, 24, 260, 48}};   // 9

}  // namespace

const LevelSettings& SettingsOfLevel(int level) {
  return kLevels[std::clamp(level, kFastestLevel, kSmallestLevel) - 1];
}
