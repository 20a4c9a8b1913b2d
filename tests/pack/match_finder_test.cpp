// The match search against brute force: with an unlimited chain it must find the longest match
// of four bytes or more within the window, whether the earlier bytes lie in the current entry or in the window mirror
// of the entries before, and it must keep doing so after its positions were moved down.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pack/match_finder.h"

namespace {

constexpr uint32_t kStart = 0x100000;  // the first stream position, as the compressor uses it

// Bytes with many repeats at all distances: a few hundred random "words" strung together.
std::vector<uint8_t> Repetitive(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::vector<uint8_t>> words(300);
  for (auto& w : words) {
    w.resize(2 + rng() % 9);
    for (uint8_t& b : w) b = uint8_t('a' + rng() % 6);
  }
  std::vector<uint8_t> out;
  while (out.size() < n) {
    const auto& w = words[rng() % words.size()];
    out.insert(out.end(), w.begin(), w.end());
  }
  out.resize(n);
  return out;
}

// A stream split into an earlier part (already in the window mirror) and the current entry.
struct Split {
  std::vector<uint8_t> all;
  std::vector<uint8_t> window = std::vector<uint8_t>(0x100000, 0);
  MatchView view;
  Split(std::vector<uint8_t> bytes, size_t entryStart, uint32_t firstPosition) : all(std::move(bytes)) {
    for (size_t i = 0; i < entryStart; i++) window[(firstPosition + i) & 0xFFFFF] = all[i];
    view = {window.data(), all.data() + entryStart, uint32_t(firstPosition + entryStart),
            uint32_t(firstPosition + all.size())};
  }
};

uint32_t LongestByBruteForce(const std::vector<uint8_t>& all, size_t at, uint32_t maxLength, uint32_t& distance) {
  uint32_t best = 0;
  for (size_t from = at > 0x100000 ? at - 0x100000 : 0; from < at; from++) {
    uint32_t length = 0;
    while (length < maxLength && all[from + length] == all[at + length]) length++;
    if (length >= best && length >= 3) {
      best = length;
      distance = uint32_t(at - from);  // ties: the nearest, as the chain walk keeps the first
    }
  }
  return best;
}

void ExpectBruteForceResults(MatchFinder& f, const Split& s, uint32_t firstPosition, size_t entryStart,
                             const char* name) {
  for (size_t at = entryStart; at + 3 <= s.all.size(); at += 37) {
    const uint32_t position = uint32_t(firstPosition + at);
    InsertPositions(f, s.view, position);
    const uint32_t maxLength = uint32_t(std::min<size_t>(260, s.all.size() - at));
    MatchCandidate out[kMaxMatchCandidates];
    const uint32_t found = FindMatches(f, s.view, position, maxLength, out);
    uint32_t expectedDistance = 0;
    const uint32_t expected = LongestByBruteForce(s.all, at, maxLength, expectedDistance);
    const uint32_t longest = found == 0 ? 0 : out[found - 1].length;
    if (expected >= 4) {
      // Four bytes or more: the longest, at the nearest distance that has it.
      ASSERT_EQ(longest, expected) << name << " at " << at;
      EXPECT_EQ(out[found - 1].distance, expectedDistance) << name << " at " << at;
    } else {
      // Three bytes are found only at the newest position with the same three-byte hash.
      ASSERT_TRUE(longest == expected || longest == 0) << name << " at " << at;
    }
    for (uint32_t i = 0; i < found; i++) {
      EXPECT_EQ(MatchLengthAt(s.view, position, out[i].distance, maxLength), out[i].length) << name;
      EXPECT_TRUE(i == 0 || out[i].length > out[i - 1].length) << name;
    }

    uint32_t pairDistance = 0;
    for (size_t from = at; from-- > 0 && at - from <= 0x100000;) {
      if (s.all[from] == s.all[at] && s.all[from + 1] == s.all[at + 1]) {
        pairDistance = uint32_t(at - from);
        break;
      }
    }
    EXPECT_EQ(FindPairDistance(f, s.view, position), pairDistance) << name << " at " << at;
  }
}

TEST(MatchFinder, FindsTheLongestMatchInTheEntryAndTheWindowBefore) {
  struct Case {
    const char* name;
    size_t size, entryStart;
  };
  const Case cases[] = {
      {"one entry", 20000, 0},
      {"earlier bytes in the window mirror", 20000, 12001},
      {"entry starting one byte in", 5000, 1},
  };
  for (const Case& c : cases) {
    Split s(Repetitive(c.size, 3), c.entryStart, kStart);
    MatchFinder f;
    ResetMatchFinder(f, kStart, 1u << 20, 260);
    InsertPositions(f, s.view, uint32_t(kStart + c.entryStart));
    ExpectBruteForceResults(f, s, kStart, c.entryStart, c.name);
  }
}

TEST(MatchFinder, MovedPositionsFindTheSameMatches) {
  // Positions near the top of the 32-bit range, moved down by whole windows.
  const uint32_t high = 0xF0000000u + 0x12345;
  Split s(Repetitive(30000, 4), 15000, high);
  MatchFinder f;
  ResetMatchFinder(f, high, 1u << 20, 260);
  InsertPositions(f, s.view, high + 15000);
  const uint32_t delta = 0xE0000000u;
  ShiftMatchFinder(f, delta);
  Split moved(s.all, 15000, high - delta);
  ExpectBruteForceResults(f, moved, high - delta, 15000, "moved");
}

// A restarted finder knows nothing from before: the same bytes again, as a new entry, find only
// matches inside themselves, as from a fresh finder.
TEST(MatchFinder, RestartedFinderForgetsEveryPositionBefore) {
  const std::vector<uint8_t> bytes = Repetitive(20000, 5);
  Split first(bytes, 0, kStart);
  MatchFinder f;
  ResetMatchFinder(f, kStart, 1u << 20, 260);
  InsertPositions(f, first.view, first.view.dataEnd);
  const uint32_t start = PositionOutOfReach(first.view.dataEnd);
  EXPECT_EQ(start & 0xFFFFF, 0u);
  RestartMatchFinder(f, start);
  Split again(bytes, 0, start);
  ExpectBruteForceResults(f, again, start, 0, "restarted");
}

}  // namespace
