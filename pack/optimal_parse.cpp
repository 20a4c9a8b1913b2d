// Near-optimal parse; see optimal_parse.h.
//
// What does not change between passes is worked out once per piece, when the matches are found:
// each candidate's distance slot and the shortest ordinary match at its distance, each short
// match's slot. A pass then prices a candidate with two table reads per length.
#include "pack/optimal_parse.h"

#include <algorithm>

#include "pack/match_slots.h"

namespace {

// The longest stretch between two decided positions.
constexpr uint32_t kOptimalStretch = 2048;
constexpr uint8_t kNoShortMatch = 0xFF;

void FindPieceMatches(TreeFinder& finder, const ParseRun& run, uint32_t offset, uint32_t end, uint32_t coverLength,
                      PieceMatches& m) {
  const uint32_t positions = end - offset;
  m.first.resize(positions + 1);
  m.shorts.resize(positions);
  // At most kMaxMatchCandidates per position: room for them is made before each search, so that
  // no append checks. The list grows to what the pieces find, mostly far below the worst case.
  uint32_t listed = 0;
  // A match of the nice length is taken whole by the parse, which then goes on behind it: the
  // positions inside it are entered in the finder but not searched. Nor are those a candidate of
  // coverLength bytes covers: the parse may still stop inside it, by a literal or a recent
  // distance, but a search there mostly finds the same copy again, shorter by a byte each time.
  const uint32_t skipLength = std::min(finder.niceLength, coverLength);
  uint32_t searchFrom = offset;
  for (uint32_t o = offset; o < end; o++) {
    m.first[o - offset] = listed;
    if (o < searchFrom) {
      InsertTreeOnly(finder, run.bytes, o + 1, run.dataEnd, run.floor);
      m.shorts[o - offset] = {0, kNoShortMatch, 0};
      continue;
    }
    const uint32_t pair = end - o >= 2 ? FindShortDistance(finder.near, run.bytes, o, run.floor) : 0;
    m.shorts[o - offset] = pair == 0 ? PieceShort{0, kNoShortMatch, 0}
                                     : PieceShort{uint16_t(pair), uint8_t(FindShortSlot(pair).slot), 0};
    if (m.list.size() < size_t(listed) + kMaxMatchCandidates) {
      m.list.resize(std::max(2 * m.list.size(), size_t(listed) + kMaxMatchCandidates));
    }
    MatchCandidate found[kMaxMatchCandidates];
    const uint32_t count = InsertTreeAndFind(finder, run.bytes, run.dataEnd, run.floor,
                                             std::min<uint32_t>(end - o, kMaxMatchLength), found);
    if (count > 0 && found[count - 1].length >= skipLength) searchFrom = o + found[count - 1].length;
    for (uint32_t c = 0; c < count; c++) {
      const uint32_t distance = found[c].distance;
      const uint32_t length = std::min(found[c].length, MaxOrdinaryLength(distance));
      const uint32_t minimum = MinOrdinaryLength(distance);
      if (length < minimum) continue;  // a near three-byte match too far for an ordinary one
      m.list[listed++] = {uint16_t(length), uint8_t(minimum), uint8_t(FindDistanceSlot(distance).slot), distance};
    }
  }
  m.first[positions] = listed;
}

// One pass's view of the piece: the data, its matches, the prices.
struct Pass {
  const ParseRun& run;
  const PieceMatches& m;
  const Prices& p;
  uint32_t offset;  // the piece's first position in the data
  uint32_t end;     // and its end
  uint32_t distanceBits[kDistanceSlots];  // slot code and extra bits, by distance slot
  uint32_t niceLength;                    // a match this long ends the stretch
  uint32_t recentSpan;                    // recent distances are offered at every length below this
};

// How a node is reached: from node `from` of the stretch by an edge of kind `what`, kept as
// (from << kWhatBits) | what, so that relaxing an edge stores one word.
constexpr uint32_t kWhatBits = 5;
constexpr uint32_t kWhatMask = (1u << kWhatBits) - 1;
enum EdgeKind : uint32_t {
  kLiteralEdge = 0,
  kRepeatEdge = 1,
  kRecentEdge = 2,     // 2..5: the k-th most recent distance, k = 1..4
  kShortEdge = 6,
  kOrdinaryEdge = 8,   // 8..23: the position's candidate 0..15
};
static_assert(kOrdinaryEdge + kMaxMatchCandidates <= (1u << kWhatBits), "every edge kind fits");

// Relaxes every edge out of node i of the stretch starting at data offset `start`. A match of the
// nice length at a recent distance stops that: false, and forced is the match to take whole.
bool RelaxEdges(const Pass& s, uint32_t start, uint32_t i, const MatchHistory& history, uint32_t* prices,
                uint32_t* choices, Token& forced) {
  const uint32_t o = start + i;
  const uint8_t* ahead = s.run.bytes + o;
  const uint32_t base = prices[i];
  const Prices& p = s.p;
  uint32_t* const price = prices + i;    // by edge length
  uint32_t* const choice = choices + i;
  const uint32_t from = i << kWhatBits;
  auto relax = [&](uint32_t length, uint32_t bits, uint32_t what) {
    if (base + bits < price[length]) {
      price[length] = base + bits;
      choice[length] = from | what;
    }
  };
  relax(1, p.bits[ahead[0]], kLiteralEdge);

  // Long repeats come back at every position they cover, each with every length: taken whole,
  // they cost one step instead of a square of them.
  bool long_ = false;
  ForEachHistoryMatch(s.run.bytes, history, o, s.end - o, [&](const HistoryMatch& r) {
    if (long_) return;
    if (r.repeatLength >= s.niceLength && r.repeatLength >= r.longest) {
      forced = {uint16_t(kRepeatLastSymbol), 0, r.repeatLength, r.distance};
      long_ = true;
      return;
    }
    if (r.longest >= s.niceLength) {
      forced = RecentToken(r.k, r.longest, r.distance);
      long_ = true;
      return;
    }
    if (r.repeatLength != 0) relax(r.repeatLength, p.bits[kRepeatLastSymbol], kRepeatEdge);
    // At its longest length, and at every length below the recent span: inside a run of copies
    // at one distance, every position offers that distance again, one byte shorter, so relaxing
    // every length costs a square of the run, and the shorter copies are offered anyway, by the
    // ordinary candidates and by the next positions. The short lengths are what pays: a recent
    // distance cut short where an ordinary match or literals take over (level 9, span 48: 0.5 %
    // of the output on the Windows libraries; every length: 0.6 %, at twice the time).
    const uint32_t minimum = MinRecentLength(r.distance);
    if (r.longest >= minimum) {
      const uint32_t symbolBits = p.bits[kFirstRecentSymbol + r.k - 1];
      const uint32_t what = kRecentEdge + r.k - 1;
      relax(r.longest, symbolBits + p.recentLength[r.longest - minimum], what);
      const uint32_t shorter = std::min(r.longest, s.recentSpan);
      for (uint32_t l = minimum; l < shorter; l++) relax(l, symbolBits + p.recentLength[l - minimum], what);
    }
  });

  if (long_) return false;
  const PieceShort& pair = s.m.shorts[o - s.offset];
  if (pair.slot != kNoShortMatch) relax(2, p.bits[kFirstShortSymbol + pair.slot] + kShortBits[pair.slot], kShortEdge);

  const uint32_t first = s.m.first[o - s.offset];
  const uint32_t count = s.m.first[o - s.offset + 1] - first;
  uint32_t done = 2;  // lengths already relaxed by a shorter, nearer candidate
  for (uint32_t c = 0; c < count; c++) {
    const PieceCandidate& candidate = s.m.list[first + c];
    const uint32_t bits = base + s.distanceBits[candidate.slot];
    const uint32_t minimum = candidate.minimum;
    const uint32_t what = from | (kOrdinaryEdge + c);
    for (uint32_t l = std::max(done + 1, minimum); l <= candidate.length; l++) {
      const uint32_t total = bits + p.ordinaryLength[l - minimum];
      if (total < price[l]) {
        price[l] = total;
        choice[l] = what;
      }
    }
    done = std::max<uint32_t>(done, candidate.length);
  }
  return true;
}

// The distance of the match on the edge that reaches a node (not a literal).
uint32_t EdgeDistance(const Pass& s, uint32_t start, uint32_t choice, const MatchHistory* histories) {
  const uint32_t from = choice >> kWhatBits;
  const uint32_t what = choice & kWhatMask;
  const uint32_t o = start + from;
  const MatchHistory& h = histories[from];
  if (what == kRepeatEdge) return h.lastDistance;
  if (what < kShortEdge) return RecentDistance(h, what - kRecentEdge + 1);
  if (what == kShortEdge) return s.m.shorts[o - s.offset].distance;
  return s.m.list[s.m.first[o - s.offset] + what - kOrdinaryEdge].distance;
}

// The token of the edge that reaches node `to` of the stretch starting at data offset `start`.
Token EdgeToken(const Pass& s, uint32_t start, uint32_t to, uint32_t choice, const MatchHistory* histories) {
  const uint32_t from = choice >> kWhatBits;
  const uint32_t what = choice & kWhatMask;
  const uint32_t o = start + from;
  const uint32_t length = to - from;
  const MatchHistory& h = histories[from];
  if (what == kLiteralEdge) return {s.run.bytes[o], 0, 1, 0};
  if (what == kRepeatEdge) return {uint16_t(kRepeatLastSymbol), 0, length, h.lastDistance};
  if (what < kShortEdge) {
    const uint32_t k = what - kRecentEdge + 1;
    return RecentToken(k, length, RecentDistance(h, k));
  }
  if (what == kShortEdge) return ShortToken(s.m.shorts[o - s.offset].distance);
  const PieceCandidate& candidate = s.m.list[s.m.first[o - s.offset] + what - kOrdinaryEdge];
  return OrdinaryToken(length, candidate.distance);
}

// The longest candidate at data offset o when it reaches the nice length: the stretch ends there
// and takes it whole.
bool FindForcedMatch(const Pass& s, uint32_t o, uint32_t niceLength, Token& forced) {
  const uint32_t first = s.m.first[o - s.offset];
  const uint32_t next = s.m.first[o - s.offset + 1];
  if (first == next) return false;
  const PieceCandidate& longest = s.m.list[next - 1];
  if (longest.length < niceLength) return false;
  forced = OrdinaryToken(longest.length, longest.distance);
  return true;
}

// One pass over the piece with the given prices; the tokens are appended and h becomes the
// history after them.
void ParseOptimalPass(const Pass& s, MatchHistory& h, OptimalScratch& scratch, std::vector<Token>& tokens) {
  uint32_t start = s.offset;
  while (start < s.end) {
    const uint32_t reach = std::min(s.end - start, kOptimalStretch + kMaxMatchLength);
    scratch.prices.assign(reach + 1, UINT32_MAX);
    scratch.choices.resize(reach + 1);
    scratch.histories.resize(reach + 1);
    uint32_t* const prices = scratch.prices.data();
    uint32_t* const choices = scratch.choices.data();
    MatchHistory* const histories = scratch.histories.data();
    prices[0] = 0;
    histories[0] = h;
    uint32_t stop = std::min(s.end - start, kOptimalStretch);  // the position the stretch ends at
    Token forced = {};
    bool haveForced = false;
    // Every node is reached (a literal leads on from each), and once node i's edges are relaxed,
    // every path into node i + 1 is known: its history follows from the cheapest, and the bytes
    // its recent distances point at, often far back, are fetched while node i + 1 waits its turn.
    for (uint32_t i = 0; i < stop; i++) {
      if (FindForcedMatch(s, start + i, s.niceLength, forced) || !RelaxEdges(s, start, i, histories[i], prices, choices, forced)) {
        haveForced = true;
        stop = i;
        break;
      }
      const uint32_t next = i + 1;
      const uint32_t from = choices[next] >> kWhatBits;
      MatchHistory& h = histories[next];
      h = histories[from];
      if ((choices[next] & kWhatMask) != kLiteralEdge) RecordMatch(h, next - from, EdgeDistance(s, start, choices[next], histories));
      const uint8_t* ahead = s.run.bytes + start + next;
      for (uint32_t k = 0; k < 4; k++) __builtin_prefetch(ahead - h.recent[k]);
    }
    // The cheapest path to `stop` (reached: a literal always leads on), read backwards.
    std::vector<Token>& reversed = scratch.reversed;
    reversed.clear();
    for (uint32_t i = stop; i > 0; i = choices[i] >> kWhatBits) {
      reversed.push_back(EdgeToken(s, start, i, choices[i], histories));
    }
    for (size_t r = reversed.size(); r-- > 0;) {
      const Token& t = reversed[r];
      if (t.symbol >= 256) RecordMatch(h, t.length, t.distance);
      tokens.push_back(t);
    }
    start += stop;
    if (haveForced) {
      RecordMatch(h, forced.length, forced.distance);
      tokens.push_back(forced);
      start += forced.length;
    }
  }
}

}  // namespace

void ParseOptimal(TreeFinder& finder, const LevelSettings& settings, const ParseRun& run, MatchHistory& h, Prices& p,
                  uint32_t offset, uint32_t end, std::vector<Token>& tokens, OptimalScratch& scratch) {
  FindPieceMatches(finder, run, offset, end, settings.coverLength, scratch.matches);
  const size_t from = tokens.size();
  const MatchHistory start = h;
  Pass pass = {run, scratch.matches, p, offset, end, {}, settings.niceLength, settings.recentSpan};
  for (uint32_t n = 0; n < settings.passes; n++) {
    if (n > 0) {
      PricesFromTokens(tokens, from, p);
      tokens.resize(from);
      h = start;
    }
    for (uint32_t slot = 0; slot < kDistanceSlots; slot++) {
      pass.distanceBits[slot] = p.bits[kDistanceTableStart + slot] + kDistanceBits[slot];
    }
    ParseOptimalPass(pass, h, scratch, tokens);
  }
}
