// Greedy and lazy parse; see greedy_parse.h.
//
// A candidate's worth is the bits it saves against coding its bytes as literals; among equal
// savings the longer match wins, which leaves fewer symbols. Lazy evaluation looks one position
// ahead only for matches shorter than half the nice length: a longer one is rarely beaten by a
// match starting one byte later, and the look costs a second search.
#include "pack/greedy_parse.h"

#include <algorithm>

namespace {

// Matches at least this long are not searched inside when a level skips them.
constexpr uint32_t kSkippedMatchLength = 8;

struct Choice {
  Token token;
  int64_t saving;  // bits saved against literals for the bytes it covers
};

// Chooses the token at `offset`: the candidate that saves the most bits against literals.
Choice ChooseToken(const ChainFinder& finder, const ParseRun& run, const MatchHistory& h, const Prices& p,
                   uint32_t offset) {
  const uint32_t left = run.end - offset;
  const uint8_t* ahead = run.bytes + offset;
  Token best = {ahead[0], 0, 1, 0};
  int64_t bestSaving = 0;
  auto consider = [&](const Token& t) {
    const int64_t saving = int64_t(PriceCovered(p, ahead, t.length)) - int64_t(PriceToken(p, t));
    if (saving > bestSaving || (saving == bestSaving && bestSaving > 0 && t.length > best.length)) {
      best = t;
      bestSaving = saving;
    }
  };

  ForEachHistoryMatch(run.bytes, h, offset, left, [&](const HistoryMatch& m) {
    if (m.repeatLength != 0) consider({uint16_t(kRepeatLastSymbol), 0, m.repeatLength, m.distance});
    if (m.longest >= MinRecentLength(m.distance)) consider(RecentToken(m.k, m.longest, m.distance));
  });

  if (left >= 2) {
    const uint32_t distance = FindShortDistance(finder.near, run.bytes, offset, run.floor);
    if (distance != 0) consider(ShortToken(distance));
  }

  MatchCandidate candidates[kMaxMatchCandidates];
  const uint32_t found = FindChainMatches(finder, run.bytes, offset, run.floor,
                                          std::min<uint32_t>(left, kMaxMatchLength), candidates);
  for (uint32_t i = 0; i < found; i++) {
    const uint32_t distance = candidates[i].distance;
    const uint32_t length = std::min(candidates[i].length, MaxOrdinaryLength(distance));
    if (length >= MinOrdinaryLength(distance)) consider(OrdinaryToken(length, distance));
  }
  return {best, bestSaving};
}

}  // namespace

uint32_t ParseGreedy(ChainFinder& finder, const LevelSettings& settings, const ParseRun& run, MatchHistory& h,
                     const Prices& p, uint32_t offset, size_t room, std::vector<Token>& tokens) {
  const uint32_t lazyLength = settings.niceLength / 2;
  Choice pending = {};
  bool havePending = false;
  const size_t limit = tokens.size() + room;
  while (offset < run.end && tokens.size() < limit) {
    Choice c;
    if (havePending) {
      c = pending;
      havePending = false;
    } else {
      InsertChains(finder, run.bytes, offset, run.dataEnd);
      c = ChooseToken(finder, run, h, p, offset);
    }
    // One step of lazy evaluation: when the next position offers a better match, a literal here
    // and that match next. A literal leaves the history alone, so the choice stays valid.
    if (settings.lazy && c.token.symbol >= 256 && c.token.length < lazyLength && offset + 1 < run.end) {
      InsertChains(finder, run.bytes, offset + 1, run.dataEnd);
      const Choice next = ChooseToken(finder, run, h, p, offset + 1);
      if (next.saving > c.saving) {
        c = {{run.bytes[offset], 0, 1, 0}, 0};
        pending = next;
        havePending = true;
      }
    }
    const Token& t = c.token;
    if (t.symbol >= 256) RecordMatch(h, t.length, t.distance);
    tokens.push_back(t);
    offset += t.length;
    // The fast levels enter only the last positions of a long match in the finder.
    if (settings.skipInMatches && t.length >= kSkippedMatchLength && !havePending) {
      finder.insertedEnd = std::max(finder.insertedEnd, offset - 2);
    }
  }
  // A pending choice left at the end of the room is simply made again by the next call: nothing
  // of it was recorded.
  return offset;
}
