// The match searches against brute force. With no limit on their search, the hash chains and the
// binary tree must both find the longest match of four bytes or more at the nearest distance that
// has it, never reaching before the floor (the first byte of an entry that starts afresh), and the
// pair table the nearest short match. The tree must keep doing so when most positions are only
// entered, as the optimal parse enters those inside a long match.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "pack/match_finder.h"
#include "pack/tree_finder.h"

namespace {

constexpr uint32_t kNoLimit = 1u << 20;
constexpr uint32_t kLongest = 260;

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

uint32_t LongestByBruteForce(const std::vector<uint8_t>& all, size_t at, size_t floor, uint32_t maxLength,
                             uint32_t& distance) {
  uint32_t best = 0;
  for (size_t from = std::max(floor, at > kMaxDistance ? at - kMaxDistance : 0); from < at; from++) {
    uint32_t length = 0;
    while (length < maxLength && all[from + length] == all[at + length]) length++;
    if (length >= best && length >= 3) {
      best = length;
      distance = uint32_t(at - from);  // ties: the nearest
    }
  }
  return best;
}

uint32_t PairDistanceByBruteForce(const std::vector<uint8_t>& all, size_t at, size_t floor) {
  for (size_t from = at; from-- > floor;) {
    if (all[from] == all[at] && all[from + 1] == all[at + 1]) {
      return at - from <= kMaxShortDistance ? uint32_t(at - from) : 0;
    }
  }
  return 0;
}

// Checks what a search found at `at` against brute force.
void ExpectLongestMatch(const std::vector<uint8_t>& all, size_t at, size_t floor, uint32_t maxLength,
                        const MatchCandidate* out, uint32_t found, const char* name) {
  uint32_t expectedDistance = 0;
  const uint32_t expected = LongestByBruteForce(all, at, floor, maxLength, expectedDistance);
  const uint32_t longest = found == 0 ? 0 : out[found - 1].length;
  if (expected >= 4) {
    ASSERT_EQ(longest, expected) << name << " at " << at;
    EXPECT_EQ(out[found - 1].distance, expectedDistance) << name << " at " << at;
  } else {
    // Three bytes are found only at the newest position with the same three-byte hash.
    ASSERT_TRUE(longest == expected || longest == 0) << name << " at " << at;
  }
  for (uint32_t i = 0; i < found; i++) {
    ASSERT_LE(out[i].distance, at - floor) << name << " at " << at;
    const uint8_t* source = all.data() + at - out[i].distance;
    EXPECT_EQ(CountEqual(source, all.data() + at, out[i].length), out[i].length) << name << " at " << at;
    EXPECT_TRUE(i == 0 || out[i].length > out[i - 1].length) << name;
  }
}

struct Case {
  const char* name;
  size_t size, floor;
};
const Case kCases[] = {
    {"from the first byte", 20000, 0},
    {"an entry that starts afresh in the middle", 20000, 12001},
    {"the floor one byte in", 5000, 1},
};

TEST(MatchFinder, ChainsFindTheLongestMatchAboveTheFloor) {
  for (const Case& c : kCases) {
    // The bytes after the floor repeat the bytes before it, which must not be matched.
    std::vector<uint8_t> all = Repetitive(c.size, 3);
    std::copy(all.begin(), all.begin() + long(std::min(c.floor, c.size - c.floor)), all.begin() + long(c.floor));
    ChainFinder f;
    ResetChainFinder(f, kNoLimit, kLongest);
    const uint32_t dataEnd = uint32_t(all.size());
    InsertChains(f, all.data(), uint32_t(c.floor), dataEnd);
    for (size_t at = c.floor; at + 3 <= all.size(); at += 37) {
      InsertChains(f, all.data(), uint32_t(at), dataEnd);
      const uint32_t maxLength = uint32_t(std::min<size_t>(kLongest, all.size() - at));
      MatchCandidate out[kMaxMatchCandidates];
      const uint32_t found = FindChainMatches(f, all.data(), uint32_t(at), uint32_t(c.floor), maxLength, out);
      ExpectLongestMatch(all, at, c.floor, maxLength, out, found, c.name);
      EXPECT_EQ(FindShortDistance(f.near, all.data(), uint32_t(at), uint32_t(c.floor)),
                PairDistanceByBruteForce(all, at, c.floor))
          << c.name << " at " << at;
    }
  }
}

TEST(MatchFinder, TreeFindsTheLongestMatchAboveTheFloor) {
  for (const Case& c : kCases) {
    std::vector<uint8_t> all = Repetitive(c.size, 4);
    std::copy(all.begin(), all.begin() + long(std::min(c.floor, c.size - c.floor)), all.begin() + long(c.floor));
    TreeFinder f;
    ResetTreeFinder(f, kNoLimit, kNoLimit, kLongest);
    const uint32_t dataEnd = uint32_t(all.size());
    // Bytes before the floor are entered as a segment's window is, then the rest: every 37th
    // position searched, the others only entered.
    InsertTreeOnly(f, all.data(), uint32_t(c.floor), dataEnd, 0);
    for (size_t at = c.floor; at + 3 <= all.size(); at += 37) {
      InsertTreeOnly(f, all.data(), uint32_t(at), dataEnd, uint32_t(c.floor));
      const uint32_t maxLength = uint32_t(std::min<size_t>(kLongest, all.size() - at));
      // The pair is looked up before the position is entered, as the optimal parse does.
      EXPECT_EQ(FindShortDistance(f.near, all.data(), uint32_t(at), uint32_t(c.floor)),
                PairDistanceByBruteForce(all, at, c.floor))
          << c.name << " at " << at;
      MatchCandidate out[kMaxMatchCandidates];
      const uint32_t found = InsertTreeAndFind(f, all.data(), dataEnd, uint32_t(c.floor), maxLength, out);
      ExpectLongestMatch(all, at, c.floor, maxLength, out, found, c.name);
    }
  }
}

// A finder used before, on other bytes, finds what a new one finds: the tables it does not clear
// are never read before they are written again.
TEST(MatchFinder, AFinderUsedBeforeFindsWhatANewOneFinds) {
  const std::vector<uint8_t> first = Repetitive(60000, 5), second = Repetitive(30000, 6);
  ChainFinder usedChains, newChains;
  TreeFinder usedTree, newTree;
  ResetChainFinder(usedChains, 64, kLongest);
  InsertChains(usedChains, first.data(), uint32_t(first.size()), uint32_t(first.size()));
  ResetTreeFinder(usedTree, 64, 64, kLongest);
  InsertTreeOnly(usedTree, first.data(), uint32_t(first.size()), uint32_t(first.size()), 0);

  ResetChainFinder(usedChains, 64, kLongest);
  ResetChainFinder(newChains, 64, kLongest);
  ResetTreeFinder(usedTree, 64, 64, kLongest);
  ResetTreeFinder(newTree, 64, 64, kLongest);
  const uint32_t end = uint32_t(second.size());
  for (uint32_t at = 0; at + 3 <= end; at++) {
    const uint32_t maxLength = std::min(kLongest, end - at);
    MatchCandidate a[kMaxMatchCandidates], b[kMaxMatchCandidates];
    InsertChains(usedChains, second.data(), at, end);
    InsertChains(newChains, second.data(), at, end);
    uint32_t n = FindChainMatches(usedChains, second.data(), at, 0, maxLength, a);
    ASSERT_EQ(n, FindChainMatches(newChains, second.data(), at, 0, maxLength, b)) << "chains at " << at;
    for (uint32_t i = 0; i < n; i++) ASSERT_TRUE(a[i].length == b[i].length && a[i].distance == b[i].distance);
    n = InsertTreeAndFind(usedTree, second.data(), end, 0, maxLength, a);
    ASSERT_EQ(n, InsertTreeAndFind(newTree, second.data(), end, 0, maxLength, b)) << "tree at " << at;
    for (uint32_t i = 0; i < n; i++) ASSERT_TRUE(a[i].length == b[i].length && a[i].distance == b[i].distance);
  }
}

}  // namespace
