// The compressor: parses, blocks with their own tables, entries in parts; see entry_compressor.h.
//
// Each stretch of an entry is parsed into tokens first, pricing every choice with the code lengths
// of the tables in force; then the tokens are cut into blocks where their statistics change, and
// each block's frequencies give new tables, written only when they, with the cost of their table
// block, beat the tables in force. The parse keeps its own copy of the decoder's match history
// (last match, ring of recent distances), because the emitters update the real mirror only when
// a block is written; the two agree at the end of every block.
//
// Invariant between parts: every token parsed so far is written, so the window mirror holds every
// byte before the part, and the match finder reads them there.
#include "pack/entry_compressor.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "archive/checksum.h"
#include "pack/code_lengths.h"
#include "pack/match_slots.h"
#include "pack/packed_encryption.h"

namespace {

constexpr uint64_t kMaxEntrySize = 0x7FFFFFFF;
// Stream positions start one window in, so that position 0 can mean "none" in the match finder.
constexpr uint32_t kFirstStreamPosition = kWindowSize;
// Positions must not wrap; past this the match finder's positions move down before a part.
constexpr uint32_t kStreamPositionLimit = 0x70000000;
// A part longer than this is compressed in pieces of this size, each a stretch of parsing.
constexpr uint32_t kPieceBytes = 0x40000;
// Price of a symbol the tables in force have no code for: a new block would give it one.
constexpr uint32_t kMissingCodeBits = 12;
// Covered bytes priced one by one; beyond that at the average literal price.
constexpr uint32_t kExactPricedBytes = 8;
// Block splitting: tokens are grouped in segments of this many, and a block boundary falls
// between segments.
constexpr uint32_t kSplitSegment = 1024;
constexpr double kTableBlockEstimate = 1000;  // bits charged for a table block
constexpr double kTableLengthEstimate = 4;    // and for each symbol with a code in it
// Optimal parse: the longest stretch between two decided positions.
constexpr uint32_t kOptimalStretch = 2048;

// Matches at least this long are not searched inside when a level skips them.
constexpr uint32_t kSkippedMatchLength = 8;

//                                        chain nice lazy   skip   optimal passes
constexpr LevelSettings kLevels[9] = {{2, 16, false, true, false, 0},    // 1
                                      {6, 24, false, true, false, 0},    // 2
                                      {8, 32, true, false, false, 0},    // 3
                                      {16, 48, true, false, false, 0},   // 4
                                      {32, 64, true, false, false, 0},   // 5
                                      {96, 128, true, false, false, 0},  // 6
                                      {256, 258, true, false, false, 0}, // 7
                                      {64, 128, false, false, true, 2},  // 8
                                      {256, 258, false, false, true, 3}};  // 9

struct Token {
  uint16_t symbol;     // main symbol
  uint16_t auxiliary;  // block position of the distance or repeat-length symbol, 0 for none
  uint32_t length;     // bytes covered
  uint32_t distance;   // for matches
};

// The decoder's match history as the parse sees it.
struct History {
  uint32_t lastDistance;
  uint32_t lastLength;
  uint32_t recent[4];
  uint32_t count;
};

// Bit prices of every block position and of literals, from the tables in force.
struct Prices {
  uint32_t bits[kTableLengths];
  uint32_t averageLiteral;
  uint32_t ordinaryLength[256];  // by coded length value: length slot code and extra bits
  uint32_t recentLength[256];    // the same in the repeat-length table
};

void TakeHistory(const StreamState& s, History& h) {
  h.lastDistance = s.lastDistance;
  h.lastLength = s.lastLength;
  memcpy(h.recent, s.recentDistances, sizeof h.recent);
  h.count = s.recentCount;
}

void RecordMatch(History& h, uint32_t length, uint32_t distance) {
  h.recent[h.count & 3] = distance;
  h.lastDistance = distance;
  h.count++;
  h.lastLength = length;
}

void FinishPrices(Prices& p) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 256; i++) sum += p.bits[i];
  p.averageLiteral = sum / 256;
  for (uint32_t value = 0; value < 256; value++) {
    const SlotCode code = FindLengthSlot(value);
    p.ordinaryLength[value] = p.bits[kFirstMatchSymbol + code.slot] + code.extraBits;
    p.recentLength[value] = p.bits[kRepeatTableStart + code.slot] + code.extraBits;
  }
}

void SetPrices(const StreamState& s, Prices& p) {
  if (!s.hasTables) {
    for (uint32_t i = 0; i < kTableLengths; i++) p.bits[i] = 8;
    for (uint32_t i = kDistanceTableStart; i < kRepeatTableStart; i++) p.bits[i] = 6;
    for (uint32_t i = kRepeatTableStart; i < kTableLengths; i++) p.bits[i] = 5;
  } else {
    for (uint32_t i = 0; i < kTableLengths; i++) {
      p.bits[i] = s.tables.lengths[i] != 0 ? s.tables.lengths[i] : kMissingCodeBits;
    }
  }
  FinishPrices(p);
}

uint32_t PriceCovered(const Prices& p, const uint8_t* bytes, uint32_t length) {
  const uint32_t exact = std::min(length, kExactPricedBytes);
  uint32_t bits = 0;
  for (uint32_t i = 0; i < exact; i++) bits += p.bits[bytes[i]];
  return bits + (length - exact) * p.averageLiteral;
}

Token OrdinaryToken(uint32_t length, uint32_t distance) {
  const SlotCode lengthCode = FindLengthSlot(length - MinOrdinaryLength(distance));
  const SlotCode distanceCode = FindDistanceSlot(distance);
  return {uint16_t(kFirstMatchSymbol + lengthCode.slot), uint16_t(kDistanceTableStart + distanceCode.slot),
          length, distance};
}

Token RecentToken(uint32_t k, uint32_t length, uint32_t distance) {
  const SlotCode lengthCode = FindLengthSlot(length - MinRecentLength(distance));
  return {uint16_t(kFirstRecentSymbol + k - 1), uint16_t(kRepeatTableStart + lengthCode.slot), length, distance};
}

Token ShortToken(uint32_t distance) {
  return {uint16_t(kFirstShortSymbol + FindShortSlot(distance).slot), 0, 2, distance};
}


uint32_t DistancePrice(const Prices& p, uint32_t distance) {
  const SlotCode code = FindDistanceSlot(distance);
  return p.bits[kDistanceTableStart + code.slot] + code.extraBits;
}

uint32_t PriceToken(const Prices& p, const Token& t) {
  if (t.symbol >= kFirstMatchSymbol) {
    return p.ordinaryLength[t.length - MinOrdinaryLength(t.distance)] + DistancePrice(p, t.distance);
  }
  if (t.symbol >= kFirstShortSymbol) return p.bits[t.symbol] + FindShortSlot(t.distance).extraBits;
  if (t.symbol >= kFirstRecentSymbol) return p.bits[t.symbol] + p.recentLength[t.length - MinRecentLength(t.distance)];
  return p.bits[t.symbol];
}

// ===== greedy and lazy parse ====================================================================

struct Choice {
  Token token;
  int64_t saving;  // bits saved against literals for the bytes it covers
};

// Chooses the token at data[offset]: the candidate that saves the most bits against literals.
Choice ChooseToken(const StreamEncoder& enc, const MatchView& v, const History& h, const Prices& p,
                   uint32_t offset, uint32_t size) {
  const uint32_t position = v.dataStart + offset;
  const uint32_t left = size - offset;
  const uint8_t* ahead = v.data + offset;
  Token best = {ahead[0], 0, 1, 0};
  int64_t bestSaving = 0;
  auto consider = [&](const Token& t) {
    const int64_t saving = int64_t(PriceCovered(p, ahead, t.length)) - int64_t(PriceToken(p, t));
    if (saving > bestSaving || (saving == bestSaving && bestSaving > 0 && t.length > best.length)) {
      best = t;
      bestSaving = saving;
    }
  };

  // The most recent distance also serves the repeat of the last match, whose length may exceed
  // what a recent-distance match can say.
  for (uint32_t k = 1; k <= 4; k++) {
    const uint32_t distance = h.recent[(h.count - k) & 3];
    if (distance == 0) continue;
    const bool repeatable = k == 1 && h.lastLength != 0 && h.lastDistance == distance;
    const uint32_t reach = std::max(MaxRecentLength(distance), repeatable ? h.lastLength : 0);
    const uint32_t length = MatchLengthAt(v, position, distance, std::min(left, reach));
    if (repeatable && length >= h.lastLength) consider({uint16_t(kRepeatLastSymbol), 0, h.lastLength, distance});
    const uint32_t recentLength = std::min(length, MaxRecentLength(distance));
    if (recentLength >= MinRecentLength(distance)) consider(RecentToken(k, recentLength, distance));
  }

  if (left >= 2) {
    const uint32_t distance = FindPairDistance(enc.finder, v, position);
    if (distance >= 1 && distance <= kMaxShortDistance) consider(ShortToken(distance));
  }

  MatchCandidate candidates[kMaxMatchCandidates];
  const uint32_t found = FindMatches(enc.finder, v, position, std::min<uint32_t>(left, kMaxMatchLength), candidates);
  for (uint32_t i = 0; i < found; i++) {
    const uint32_t distance = candidates[i].distance;
    const uint32_t length = std::min(candidates[i].length, MaxOrdinaryLength(distance));
    if (length >= MinOrdinaryLength(distance)) consider(OrdinaryToken(length, distance));
  }
  return {best, bestSaving};
}

// Parses data[offset, end) into at most `room` more tokens; returns the new offset.
uint32_t ParseGreedy(StreamEncoder& enc, const MatchView& v, History& h, const Prices& p, uint32_t offset,
                     uint32_t end, size_t room, std::vector<Token>& tokens) {
  const bool lazy = enc.settings.lazy;
  const uint32_t lazyLength = enc.settings.niceLength / 2;
  Choice pending = {};
  bool havePending = false;
  const size_t limit = tokens.size() + room;
  while (offset < end && tokens.size() < limit) {
    Choice c;
    if (havePending) {
      c = pending;
      havePending = false;
    } else {
      InsertPositions(enc.finder, v, v.dataStart + offset);
      c = ChooseToken(enc, v, h, p, offset, end);
    }
    // One step of lazy evaluation: when the next position offers a better match, a literal here
    // and that match next. A literal leaves the history alone, so the choice stays valid.
    if (lazy && c.token.symbol >= 256 && c.token.length < lazyLength && offset + 1 < end) {
      InsertPositions(enc.finder, v, v.dataStart + offset + 1);
      const Choice next = ChooseToken(enc, v, h, p, offset + 1, end);
      if (next.saving > c.saving) {
        c = {{v.data[offset], 0, 1, 0}, 0};
        pending = next;
        havePending = true;
      }
    }
    const Token& t = c.token;
    if (t.symbol >= 256) RecordMatch(h, t.length, t.distance);
    tokens.push_back(t);
    offset += t.length;
    // The fast levels enter only the last positions of a long match in the finder.
    if (enc.settings.skipInMatches && t.length >= kSkippedMatchLength && !havePending) {
      enc.finder.insertedEnd = std::max(enc.finder.insertedEnd, v.dataStart + offset - 2);
    }
  }
  // A pending choice left at the end of the room is simply made again by the next call: nothing
  // of it was recorded.
  return offset;
}

// ===== near-optimal parse =======================================================================

struct OptimalNode {
  uint32_t price;  // bits from the stretch's start; UINT32_MAX: not reached
  Token token;     // the token that reaches this position on the cheapest path
  History history; // the decoder's history at this position on that path
};

// Matches of every position of a piece, found once and used by every pass.
struct PieceMatches {
  std::vector<uint32_t> first;          // per position: index of its first candidate; one extra
  std::vector<MatchCandidate> list;
  std::vector<uint16_t> shortDistance;  // per position: a length-2 short match, 0 for none
};

void FindPieceMatches(StreamEncoder& enc, const MatchView& v, uint32_t offset, uint32_t end, PieceMatches& m) {
  m.first.clear();
  m.list.clear();
  m.shortDistance.clear();
  // A match of the nice length is taken whole by the parse, which then goes on behind it: the
  // positions inside it are entered in the finder but not searched.
  uint32_t searchFrom = offset;
  for (uint32_t o = offset; o < end; o++) {
    const uint32_t position = v.dataStart + o;
    InsertPositions(enc.finder, v, position);
    m.first.push_back(uint32_t(m.list.size()));
    MatchCandidate found[kMaxMatchCandidates];
    uint32_t count = 0;
    if (o >= searchFrom) {
      count = FindMatches(enc.finder, v, position, std::min<uint32_t>(end - o, kMaxMatchLength), found);
      if (count > 0 && found[count - 1].length >= enc.settings.niceLength) searchFrom = o + found[count - 1].length;
    }
    m.list.insert(m.list.end(), found, found + count);
    const uint32_t pair = end - o >= 2 ? FindPairDistance(enc.finder, v, position) : 0;
    m.shortDistance.push_back(uint16_t(pair <= kMaxShortDistance ? pair : 0));
  }
  m.first.push_back(uint32_t(m.list.size()));
}


// A token as the parse notes it (the kind of match, its length and distance) with its slots.
Token CompleteToken(const Token& t) {
  if (t.symbol >= kFirstMatchSymbol) return OrdinaryToken(t.length, t.distance);
  if (t.symbol >= kFirstRecentSymbol && t.symbol < kFirstShortSymbol) {
    return RecentToken(t.symbol - kFirstRecentSymbol + 1, t.length, t.distance);
  }
  return t;
}

// One pass of the optimal parse over data[offset, end) with the given prices; the tokens are
// appended and h becomes the history after them.
void ParseOptimalPass(const StreamEncoder& enc, const MatchView& v, History& h, const Prices& p,
                      uint32_t offset, uint32_t end, const PieceMatches& m, std::vector<OptimalNode>& nodes,
                      std::vector<Token>& tokens) {
  const uint32_t nice = enc.settings.niceLength;
  std::vector<Token> reversed;
  uint32_t start = offset;
  while (start < end) {
    const uint32_t reach = std::min(end - start, kOptimalStretch + kMaxMatchLength);
    nodes.assign(reach + 1, OptimalNode{UINT32_MAX, {}, {}});
    nodes[0].price = 0;
    nodes[0].history = h;
    uint32_t stop = std::min(end - start, kOptimalStretch);  // the position the stretch ends at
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
      const uint32_t o = start + i;
      const uint32_t position = v.dataStart + o;
      const uint32_t left = end - o;
      const uint8_t* ahead = v.data + o;
      const History& nh = node.history;
      const uint32_t base = node.price;
      auto relax = [&](uint32_t length, uint32_t price, const Token& t) {
        OptimalNode& target = nodes[i + length];
        if (base + price < target.price) {
          target.price = base + price;
          target.token = t;
          target.token.length = length;
        }
      };

      // A match this long is taken as it is: the stretch ends here.
      const uint32_t mFirst = m.first[o - offset];
      const uint32_t mCount = m.first[o - offset + 1] - mFirst;
      if (mCount > 0) {
        const MatchCandidate& longest = m.list[mFirst + mCount - 1];
        const uint32_t length = std::min(longest.length, MaxOrdinaryLength(longest.distance));
        if (length >= nice && length >= MinOrdinaryLength(longest.distance)) {
          forced = OrdinaryToken(length, longest.distance);
          haveForced = true;
          stop = i;
          break;
        }
      }
      relax(1, p.bits[ahead[0]], {ahead[0], 0, 1, 0});

      for (uint32_t k = 1; k <= 4; k++) {
        const uint32_t distance = nh.recent[(nh.count - k) & 3];
        if (distance == 0) continue;
        const bool repeatable = k == 1 && nh.lastLength != 0 && nh.lastDistance == distance;
        const uint32_t most = std::max(MaxRecentLength(distance), repeatable ? nh.lastLength : 0);
        const uint32_t length = MatchLengthAt(v, position, distance, std::min(left, most));
        if (repeatable && length >= nh.lastLength) {
          relax(nh.lastLength, p.bits[kRepeatLastSymbol], {uint16_t(kRepeatLastSymbol), 0, nh.lastLength, distance});
        }
        const uint32_t top = std::min(length, MaxRecentLength(distance));
        const uint32_t minimum = MinRecentLength(distance);
        const uint32_t symbolBits = p.bits[kFirstRecentSymbol + k - 1];
        // Slots are worked out for the path that wins, at the end (CompleteToken).
        const Token recent = {uint16_t(kFirstRecentSymbol + k - 1), 0, 0, distance};
        for (uint32_t l = minimum; l <= top; l++) relax(l, symbolBits + p.recentLength[l - minimum], recent);
      }
      const uint32_t pair = m.shortDistance[o - offset];
      if (pair != 0) {
        const Token t = ShortToken(pair);
        relax(2, PriceToken(p, t), t);
      }
      uint32_t done = 2;  // lengths already relaxed by a shorter, nearer candidate
      for (uint32_t c = 0; c < mCount; c++) {
        const MatchCandidate& candidate = m.list[mFirst + c];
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
    // The cheapest path to `stop` (reached: a literal always leads on), read backwards.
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

void CountToken(const Token& t, uint32_t frequencies[kTableLengths]) {
  frequencies[t.symbol]++;
  if (t.auxiliary != 0) frequencies[t.auxiliary]++;
}

// Tables from a block's frequencies. Every main table gets the table-block symbol, so that any
// later block (in this entry or the next solid one) can be announced, and at least one other
// symbol, which the end of the entry writes as its filler.
void BuildBlockLengths(uint32_t frequencies[kTableLengths], uint8_t lengths[kTableLengths]) {
  frequencies[kTableBlockSymbol] = std::max<uint32_t>(frequencies[kTableBlockSymbol], 1);
  bool other = false;
  for (uint32_t i = 0; i < kMainSymbols; i++) other = other || (i != kTableBlockSymbol && frequencies[i] != 0);
  if (!other) frequencies[0] = 1;
  BuildCodeLengths(frequencies, kMainSymbols, kMaxCodeLength, lengths);
  BuildCodeLengths(frequencies + kDistanceTableStart, kDistanceSymbols, kMaxCodeLength,
                   lengths + kDistanceTableStart);
  BuildCodeLengths(frequencies + kRepeatTableStart, kRepeatSymbols, kMaxCodeLength, lengths + kRepeatTableStart);
}

// Prices of the next pass from the tokens of the last: their own code, with every symbol they did
// not use priced as a little longer than the longest they did.
void PricesFromTokens(const std::vector<Token>& tokens, size_t from, Prices& p) {
  uint32_t frequencies[kTableLengths] = {};
  for (size_t i = from; i < tokens.size(); i++) CountToken(tokens[i], frequencies);
  uint8_t lengths[kTableLengths];
  BuildBlockLengths(frequencies, lengths);
  for (uint32_t i = 0; i < kTableLengths; i++) p.bits[i] = lengths[i] != 0 ? lengths[i] : kMissingCodeBits;
  FinishPrices(p);
}

void ParseOptimal(StreamEncoder& enc, const MatchView& v, History& h, Prices& p, uint32_t offset, uint32_t end,
                  std::vector<Token>& tokens, PieceMatches& matches, std::vector<OptimalNode>& nodes) {
  FindPieceMatches(enc, v, offset, end, matches);
  const size_t from = tokens.size();
  const History start = h;
  for (uint32_t pass = 0; pass < enc.settings.passes; pass++) {
    if (pass > 0) {
      PricesFromTokens(tokens, from, p);
      tokens.resize(from);
      h = start;
    }
    ParseOptimalPass(enc, v, h, p, offset, end, matches, nodes, tokens);
  }
}

// ===== blocks ===================================================================================

// Bits of the block's codes under the given lengths; UINT64_MAX when a used symbol has no code.
uint64_t PriceCodes(const uint32_t frequencies[kTableLengths], const uint8_t lengths[kTableLengths]) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < kTableLengths; i++) {
    if (frequencies[i] == 0) continue;
    if (lengths[i] == 0) return UINT64_MAX;
    bits += uint64_t(frequencies[i]) * lengths[i];
  }
  return bits;
}

void EmitToken(StreamState& s, const Token& t) {
  if (t.symbol < 256) {
    EmitLiteral(s, uint8_t(t.symbol));
  } else if (t.symbol == kRepeatLastSymbol) {
    EmitRepeatLast(s);
  } else if (t.symbol < kFirstShortSymbol) {
    EmitRecentMatch(s, t.symbol - kFirstRecentSymbol + 1, t.length);
  } else if (t.symbol < kTableBlockSymbol) {
    EmitShortMatch(s, t.distance);
  } else {
    EmitMatch(s, t.length, t.distance);
  }
}

// The first block of a solid entry decides where its tables go: behind the last symbol of the
// entry before, when that one's end still waits, or behind a table-block symbol of its own.
void StartSolidEntry(StreamEncoder& enc, const uint8_t lengths[kTableLengths], const TableBlockPlan* plan) {
  StreamState& s = enc.stream;
  if (enc.tailPending) {
    std::vector<uint8_t> bytes = plan != nullptr ? FinishEntryWithPlannedTables(s, lengths, *plan) : FinishEntry(s);
    enc.tail.insert(enc.tail.end(), bytes.begin(), bytes.end());
    enc.tailPending = false;
    enc.tailReady = true;
    plan = nullptr;  // written
  }
  BeginEntry(s, true);
  enc.entryStarted = true;
  if (plan != nullptr) EmitPlannedTableBlock(s, lengths, *plan, true);
}

// Writes one block: its tables when they pay (or when the entry needs its first), then its tokens.
void EmitBlock(StreamEncoder& enc, const Token* tokens, size_t count) {
  StreamState& s = enc.stream;
  uint32_t frequencies[kTableLengths] = {};
  for (size_t i = 0; i < count; i++) CountToken(tokens[i], frequencies);
  uint32_t adjusted[kTableLengths];
  memcpy(adjusted, frequencies, sizeof adjusted);
  uint8_t lengths[kTableLengths];
  BuildBlockLengths(adjusted, lengths);
  TableBlockPlan plan;
  PlanTableBlock(s.previousLengths, lengths, plan);
  // A non-solid entry starts with tables; otherwise they must pay for themselves. Behind the
  // entry before, a table block needs no symbol of its own: that entry ends with a code anyway.
  bool newTables = s.tableBlockDue;
  if (!newTables) {
    const uint64_t keptBits = PriceCodes(frequencies, s.tables.lengths);
    const bool trailing = !enc.entryStarted && enc.tailPending;
    const uint64_t symbolBits = trailing ? 0 : s.tables.lengths[kTableBlockSymbol];
    newTables = symbolBits + plan.bits + PriceCodes(frequencies, lengths) < keptBits;
  }
  if (!enc.entryStarted) {
    StartSolidEntry(enc, lengths, newTables ? &plan : nullptr);
  } else if (newTables) {
    EmitPlannedTableBlock(s, lengths, plan, !s.tableBlockDue);
  }
  for (size_t i = 0; i < count; i++) EmitToken(s, tokens[i]);
}

// Estimated bits of a run of segments coded with a table of its own: the entropy of its symbols
// (total log2 total - the sum of count log2 count) and the price of a table. The price is set
// above a table block's real size on purpose: a cut must pay for the tables the decoder then
// builds as well (measured on the benchmark corpus, it also gave the smallest output).
double SegmentRunBits(const std::vector<float>& countBits, const uint32_t* counts, uint32_t total) {
  double bits = countBits[total];
  uint32_t used = 0;
  for (uint32_t i = 0; i < kTableLengths; i++) {
    if (counts[i] == 0) continue;
    used++;
    bits -= countBits[counts[i]];
  }
  return bits + kTableBlockEstimate + kTableLengthEstimate * used;
}

// Cuts the tokens into blocks where the statistics change (the cheapest cut by estimate, between
// segments of kSplitSegment tokens), and writes them.
void EmitTokens(StreamEncoder& enc, const std::vector<Token>& tokens) {
  const size_t n = tokens.size();
  const size_t segments = (n + kSplitSegment - 1) / kSplitSegment;
  for (size_t c = enc.countBits.size(); c <= 2 * n; c++) enc.countBits.push_back(float(double(c) * std::log2(double(c))));
  if (segments <= 1) {
    EmitBlock(enc, tokens.data(), n);
    return;
  }
  // counts[k]: symbol counts of the first k segments, so a run is a difference.
  std::vector<uint32_t> counts((segments + 1) * kTableLengths, 0);
  for (size_t k = 0; k < segments; k++) {
    uint32_t* row = &counts[(k + 1) * kTableLengths];
    memcpy(row, row - kTableLengths, kTableLengths * sizeof(uint32_t));
    for (size_t i = k * kSplitSegment; i < std::min(n, (k + 1) * kSplitSegment); i++) CountToken(tokens[i], row);
  }
  std::vector<double> best(segments + 1, 0);
  std::vector<size_t> from(segments + 1, 0);
  std::vector<uint32_t> run(kTableLengths);
  for (size_t j = 1; j <= segments; j++) {
    best[j] = 1e300;
    for (size_t i = 0; i < j; i++) {
      uint32_t total = 0;
      for (uint32_t x = 0; x < kTableLengths; x++) {
        run[x] = counts[j * kTableLengths + x] - counts[i * kTableLengths + x];
        total += run[x];
      }
      const double bits = best[i] + SegmentRunBits(enc.countBits, run.data(), total);
      if (bits < best[j]) {
        best[j] = bits;
        from[j] = i;
      }
    }
  }
  std::vector<size_t> cuts;
  for (size_t j = segments; j > 0; j = from[j]) cuts.push_back(j);
  size_t begin = 0;
  for (size_t c = cuts.size(); c-- > 0;) {
    const size_t stop = std::min(n, cuts[c] * kSplitSegment);
    EmitBlock(enc, tokens.data() + begin, stop - begin);
    begin = stop;
  }
}

}  // namespace

const LevelSettings& SettingsOfLevel(int level) {
  return kLevels[std::clamp(level, kFastestLevel, kSmallestLevel) - 1];
}

void InitStreamEncoder(StreamEncoder& enc, int level) {
  InitStreamState(enc.stream);
  enc.streamPosition = kFirstStreamPosition;
  enc.blockSymbols = kDefaultBlockSymbols;
  enc.settings = SettingsOfLevel(level);
  // A block holds at most blockSymbols tokens, and at most two symbols count for each.
  enc.countBits.resize(2 * size_t(kDefaultBlockSymbols) + 1);
  for (size_t n = 1; n < enc.countBits.size(); n++) enc.countBits[n] = float(double(n) * std::log2(double(n)));
  ResetMatchFinder(enc.finder, enc.streamPosition, enc.settings.maxChain, enc.settings.niceLength);
  enc.entryOpen = false;
  enc.entrySolid = false;
  enc.entryStarted = false;
  enc.entryLeft = 0;
  enc.tailPending = false;
  enc.tail.clear();
  enc.tailReady = false;
}

int BeginCompressedEntry(StreamEncoder& enc, uint64_t size, bool solid) {
  assert(!enc.entryOpen);
  if (size > kMaxEntrySize) return kPackEntryTooLarge;
  // A solid first entry would be decoded with tables that were never built.
  if (solid && !enc.stream.hasTables) return kPackSolidWithoutTables;
  if (!solid && enc.tailPending) CloseEntryTail(enc);
  enc.entryOpen = true;
  enc.entrySolid = solid;
  enc.entryStarted = false;
  enc.entryLeft = size;
  if (!solid) {
    // What the decoder resets for a non-solid entry, before anything is parsed against it; its
    // table block comes first. Positions keep their low 20 bits equal to their window place.
    BeginEntry(enc.stream, false);
    enc.entryStarted = true;
    enc.streamPosition = kFirstStreamPosition;
    ResetMatchFinder(enc.finder, enc.streamPosition, enc.finder.maxChain, enc.finder.niceLength);
  }
  return kPackOk;
}

void CompressEntryPart(StreamEncoder& enc, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  assert(enc.entryOpen && size <= enc.entryLeft);
  StreamState& s = enc.stream;
  std::vector<Token> tokens;
  PieceMatches matches;
  std::vector<OptimalNode> nodes;
  size_t done = 0;
  while (done < size) {
    if (enc.streamPosition > kStreamPositionLimit) {
      // Two windows of room below the new position, so that no reachable position becomes 0.
      const uint32_t delta = (enc.streamPosition & ~kWindowMask) - 2 * kWindowSize;
      ShiftMatchFinder(enc.finder, delta);
      enc.streamPosition -= delta;
    }
    const uint32_t pieceSize = uint32_t(std::min<size_t>(size - done, kPieceBytes));
    const MatchView view = {s.window.data(), data + done, enc.streamPosition, enc.streamPosition + pieceSize};
    History history;
    TakeHistory(s, history);
    Prices prices;
    uint32_t offset = 0;
    while (offset < pieceSize) {
      SetPrices(s, prices);
      tokens.clear();
      if (enc.settings.optimal) {
        const uint32_t end = std::min<uint32_t>(pieceSize, offset + enc.blockSymbols);
        ParseOptimal(enc, view, history, prices, offset, end, tokens, matches, nodes);
        offset = end;
      } else {
        offset = ParseGreedy(enc, view, history, prices, offset, pieceSize, enc.blockSymbols, tokens);
      }
      EmitTokens(enc, tokens);
      assert(history.lastDistance == s.lastDistance && history.lastLength == s.lastLength &&
             history.count == s.recentCount &&
             memcmp(history.recent, s.recentDistances, sizeof history.recent) == 0);
    }
    InsertPositions(enc.finder, view, view.dataEnd);
    enc.streamPosition += pieceSize;
    enc.entryLeft -= pieceSize;
    done += pieceSize;
  }
  TakeFinishedBytes(s.out, out);
}

void EndCompressedEntry(StreamEncoder& enc, std::vector<uint8_t>& out) {
  assert(enc.entryOpen && enc.entryLeft == 0);
  // An empty entry: its start, and its tables when it needs them.
  if (!enc.entryStarted || enc.stream.tableBlockDue) EmitTokens(enc, {});
  enc.entryOpen = false;
  TakeFinishedBytes(enc.stream.out, out);
  enc.tailPending = true;
}

bool TakeFinishedTail(StreamEncoder& enc, std::vector<uint8_t>& out) {
  if (!enc.tailReady) return false;
  out.insert(out.end(), enc.tail.begin(), enc.tail.end());
  enc.tail.clear();
  enc.tailReady = false;
  return true;
}

void CloseEntryTail(StreamEncoder& enc) {
  if (!enc.tailPending) return;
  std::vector<uint8_t> bytes = FinishEntry(enc.stream);
  enc.tail.insert(enc.tail.end(), bytes.begin(), bytes.end());
  enc.tailPending = false;
  enc.tailReady = true;
}

int CompressEntry(StreamEncoder& enc, const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& packed) {
  const int status = BeginCompressedEntry(enc, size, solid);
  if (status != kPackOk) return status;
  packed.clear();
  CompressEntryPart(enc, data, size, packed);
  EndCompressedEntry(enc, packed);
  CloseEntryTail(enc);
  TakeFinishedTail(enc, packed);
  return kPackOk;
}

int AddCompressedEntry(ArchiveWriter& w, StreamEncoder& enc, EntryFields fields, const uint8_t* data, size_t size,
                       bool solid, const char* password) {
  const bool encrypted = password != nullptr && password[0] != 0;
  // Checked before compressing: a refused entry must leave the stream as it was.
  if (encrypted && strlen(password) > kMaxPasswordLength) return kPackPasswordTooLong;
  std::vector<uint8_t> packed;
  int status = CompressEntry(enc, data, size, solid, packed);
  if (status != kPackOk) return status;
  if (encrypted) {
    status = EncryptPackedData(packed, password);
    if (status != kPackOk) return status;
  }
  uint32_t crcTable[256];
  BuildCrcTable(crcTable);
  fields.method = kMethodBest;
  fields.unpackVersion = kUnpackVersion20;
  fields.unpackSize = uint32_t(size);
  fields.fileCrc = Crc32Of(crcTable, data, size);
  fields.flags = uint16_t(fields.flags & ~(kFileSolid | kFileEncrypted));
  if (solid) fields.flags |= kFileSolid;
  if (encrypted) fields.flags |= kFileEncrypted;
  AddEntry(w, fields, packed);
  return kPackOk;
}

namespace {

// The encoder's large tables, moved aside so that the rest can be copied cheaply.
struct LargeTables {
  std::vector<uint8_t> window;
  std::vector<uint32_t> head, chain, pairHead;
  std::vector<float> countBits;
};

void SwapLargeTables(StreamEncoder& enc, LargeTables& t) {
  enc.stream.window.swap(t.window);
  enc.finder.head.swap(t.head);
  enc.finder.chain.swap(t.chain);
  enc.finder.pairHead.swap(t.pairHead);
  enc.countBits.swap(t.countBits);
}

}  // namespace

void TakeSnapshot(StreamEncoder& enc, uint32_t span, EncoderSnapshot& snapshot) {
  assert(span <= kWindowSize);
  LargeTables aside;
  SwapLargeTables(enc, aside);
  snapshot.small = enc;
  SwapLargeTables(enc, aside);

  snapshot.span = span;
  snapshot.head = enc.finder.head;
  snapshot.pairHead = enc.finder.pairHead;
  // Chain slots from the first position not yet inserted on, window bytes from the write position.
  snapshot.chainSlots.resize(span);
  snapshot.windowBytes.resize(span);
  for (uint32_t i = 0; i < span; i++) {
    snapshot.chainSlots[i] = enc.finder.chain[(enc.finder.insertedEnd + i) & kWindowMask];
    snapshot.windowBytes[i] = enc.stream.window[(enc.stream.writePosition + i) & kWindowMask];
  }
}

void RestoreSnapshot(StreamEncoder& enc, EncoderSnapshot& snapshot) {
  LargeTables aside;
  SwapLargeTables(enc, aside);
  enc = snapshot.small;
  SwapLargeTables(enc, aside);
  enc.finder.head.swap(snapshot.head);
  enc.finder.pairHead.swap(snapshot.pairHead);
  for (uint32_t i = 0; i < snapshot.span; i++) {
    enc.finder.chain[(enc.finder.insertedEnd + i) & kWindowMask] = snapshot.chainSlots[i];
    enc.stream.window[(enc.stream.writePosition + i) & kWindowMask] = snapshot.windowBytes[i];
  }
}
