// The level table; see compression_levels.h.
#include "pack/compression_levels.h"

#include <algorithm>

namespace {

// The optimal levels' last columns: tree steps to enter a position that is not searched (the
// window before a segment, the inside of a long match), and the candidate length that leaves the
// positions it covers unsearched.
//                                        search nice lazy  skip   optimal passes enter cover
constexpr LevelSettings kLevels[9] = {{2, 16, false, true, false, 0, 0, 0},      // 1
                                      {6, 24, false, true, false, 0, 0, 0},      // 2
                                      {8, 32, true, false, false, 0, 0, 0},      // 3
                                      {16, 48, true, false, false, 0, 0, 0},     // 4
                                      {32, 64, true, false, false, 0, 0, 0},     // 5
                                      {96, 128, true, false, false, 0, 0, 0},    // 6
                                      {256, 258, true, false, false, 0, 0, 0},   // 7
                                      {16, 128, false, false, true, 2, 2, 32},   // 8
                                      {24, 258, false, false, true, 2, 2, 48}};  // 9

}  // namespace

const LevelSettings& SettingsOfLevel(int level) {
  return kLevels[std::clamp(level, kFastestLevel, kSmallestLevel) - 1];
}
