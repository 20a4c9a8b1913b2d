// Near-optimal parse; see optimal_parse.h.
#include "pack/optimal_parse.h"

#include <algorithm>

namespace {

// The longest stretch between two decided positions.
constexpr uint32_t kOptimalStretch = 2048;

void FindPieceMatches(MatchFinder& finder, uint32_t niceLength, const MatchView& v, uint32_t offset,
                      uint32_t end, PieceMatches& m) {
  m.first.clear();
  m.list.clear();
  m.shortDistance.clear();
  // A match of the nice length is taken whole by the parse, which then goes on behind it: the
  // positions inside it are entered in the finder but not searched.
  uint32_t searchFrom = offset;
  for (uint32_t o = offset; o < end; o++) {
    const uint32_t position = v.dataStart + o;
    InsertPositions(finder, v, position);
    m.first.push_back(uint32_t(m.list.size()));
    MatchCandidate found[kMaxMatchCandidates];
    uint32_t count = 0;
    if (o >= searchFrom) {
      count = FindMatches(finder, v, position, std::min<uint32_t>(end - o, kMaxMatchLength), found);
      if (count > 0 && found[count - 1].length >= niceLength) searchFrom = o + found[count - 1].length;
    }
    m.list.insert(m.list.end(), found, found + count);
    const uint32_t pair = end - o >= 2 ? FindPairDistance(finder, v, position) : 0;
    m.shortDistance.push_back(uint16_t(pair <= kMaxShortDistance ? pair : 0));
  }
  m.first.push_back(uint32_t(m.list.size()));
}

// One pass's view of the piece: the data, its matches, the prices.
struct Pass {
  const MatchView& v;
  const PieceMatches& m;
  const Prices& p;
  uint32_t offset;  // the piece's first position in the data
  uint32_t end;     // and its end
};

// Relaxes every edge out of node i of the stretch starting at data offset `start`.
void RelaxEdges(const Pass& s, uint32_t start, uint32_t i, std::vector<OptimalNode>& nodes) {
  const OptimalNode& node = nodes[i];
  const uint32_t o = start + i;
  const uint8_t* ahead = s.v.data + o;
  const uint32_t base = node.price;
  const Prices& p = s.p;
  auto relax = [&](uint32_t length, uint32_t price, const Token& t) {
    OptimalNode& target = nodes[i + length];
    if (base + price < target.price) {
      target.price = base + price;
      target.token = t;
      target.token.length = length;
    }
  };
  relax(1, p.bits[ahead[0]], {ahead[0], 0, 1, 0});

  // Slots are worked out for the path that wins, at the end (CompleteToken).
  ForEachHistoryMatch(s.v, node.history, s.v.dataStart + o, s.end - o, [&](const HistoryMatch& r) {
    if (r.repeatLength != 0) {
      relax(r.repeatLength, p.bits[kRepeatLastSymbol], {uint16_t(kRepeatLastSymbol), 0, r.repeatLength, r.distance});
    }
    const uint32_t minimum = MinRecentLength(r.distance);
    const uint32_t symbolBits = p.bits[kFirstRecentSymbol + r.k - 1];
    const Token recent = {uint16_t(kFirstRecentSymbol + r.k - 1), 0, 0, r.distance};
    for (uint32_t l = minimum; l <= r.longest; l++) relax(l, symbolBits + p.recentLength[l - minimum], recent);
  });

  const uint32_t pair = s.m.shortDistance[o - s.offset];
  if (pair != 0) {
    const Token t = ShortToken(pair);
    relax(2, PriceToken(p, t), t);
  }
  const uint32_t first = s.m.first[o - s.offset];
  const uint32_t count = s.m.first[o - s.offset + 1] - first;
  uint32_t done = 2;  // lengths already relaxed by a shorter, nearer candidate
  for (uint32_t c = 0; c < count; c++) {
    const MatchCandidate& candidate = s.m.list[first + c];
    const uint32_t distance = candidate.distance;
    const uint32_t top = std::min(candidate.length, MaxOrdinaryLength(distance));
    const uint32_t minimum = MinOrdinaryLength(distance);
    const uint32_t distanceBits = DistancePrice(p, distance);
    const Token ordinary = {uint16_t(kFirstMatchSymbol), 0, 0, distance};
    for (uint32_t l = std::max(done + 1, minimum); l <= top; l++) {
      relax(l, distanceBits + p.ordinaryLength[l - minimum], ordinary);
    }
    done = std::max(done, top);
  }
}

// The longest candidate at data offset o when it reaches the nice length: the stretch ends there
// and takes it whole.
bool FindForcedMatch(const Pass& s, uint32_t o, uint32_t niceLength, Token& forced) {
  const uint32_t first = s.m.first[o - s.offset];
  const uint32_t count = s.m.first[o - s.offset + 1] - first;
  if (count == 0) return false;
  const MatchCandidate& longest = s.m.list[first + count - 1];
  const uint32_t length = std::min(longest.length, MaxOrdinaryLength(longest.distance));
  if (length < niceLength || length < MinOrdinaryLength(longest.distance)) return false;
  forced = OrdinaryToken(length, longest.distance);
  return true;
}

// One pass over the piece with the given prices; the tokens are appended and h becomes the
// history after them.
void ParseOptimalPass(const Pass& s, uint32_t niceLength, History& h, OptimalScratch& scratch,
                      std::vector<Token>& tokens) {
  std::vector<OptimalNode>& nodes = scratch.nodes;
  uint32_t start = s.offset;
  while (start < s.end) {
    const uint32_t reach = std::min(s.end - start, kOptimalStretch + kMaxMatchLength);
    nodes.assign(reach + 1, OptimalNode{UINT32_MAX, {}, {}});
    nodes[0].price = 0;
    nodes[0].history = h;
    uint32_t stop = std::min(s.end - start, kOptimalStretch);  // the position the stretch ends at
    Token forced = {};
    bool haveForced = false;
    for (uint32_t i = 0; i < stop; i++) {
      OptimalNode& node = nodes[i];
      if (node.price == UINT32_MAX) continue;
      // Every path into this position is known by now: its history follows from the cheapest.
      if (i > 0) {
        node.history = nodes[i - node.token.length].history;
        if (node.token.symbol >= 256) RecordMatch(node.history, node.token.length, node.token.distance);
      }
      if (FindForcedMatch(s, start + i, niceLength, forced)) {
        haveForced = true;
        stop = i;
        break;
      }
      RelaxEdges(s, start, i, nodes);
    }
    // The cheapest path to `stop` (reached: a literal always leads on), read backwards.
    std::vector<Token>& reversed = scratch.reversed;
    reversed.clear();
    for (uint32_t i = stop; i > 0;) {
      const Token t = CompleteToken(nodes[i].token);
      reversed.push_back(t);
      i -= t.length;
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

void ParseOptimal(MatchFinder& finder, const LevelSettings& settings, const MatchView& v, History& h, Prices& p,
                  uint32_t offset, uint32_t end, std::vector<Token>& tokens, OptimalScratch& scratch) {
  FindPieceMatches(finder, settings.niceLength, v, offset, end, scratch.matches);
  const size_t from = tokens.size();
  const History start = h;
  const Pass pass = {v, scratch.matches, p, offset, end};
  for (uint32_t n = 0; n < settings.passes; n++) {
    if (n > 0) {
      PricesFromTokens(tokens, from, p);
      tokens.resize(from);
      h = start;
    }
    ParseOptimalPass(pass, settings.niceLength, h, scratch, tokens);
  }
}
