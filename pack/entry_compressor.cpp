// The compressor: a greedy parse over hash chains, blocks of symbols with their own tables; see
// entry_compressor.h.
//
// Each block is parsed into tokens first, pricing every choice with the code lengths of the tables
// in force; then the block's frequencies give new tables, which are written only when they, with
// the cost of their table block, beat the tables in force. The parse keeps its own copy of the
// decoder's match history (last match, ring of recent distances), because the emitters update the
// real mirror only when the block is written; the two must agree at the end of every block.
#include "pack/entry_compressor.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "archive/checksum.h"
#include "pack/code_lengths.h"
#include "pack/match_slots.h"
#include "pack/packed_encryption.h"

namespace {

constexpr size_t kMaxEntrySize = 0x7FFFFFFF;
// Stream positions start one window in, so that position 0 can mean "none" in the match finder.
constexpr uint32_t kFirstStreamPosition = kWindowSize;
// Positions must not wrap within an entry; past this the match finder's positions move down.
constexpr uint32_t kStreamPositionLimit = 0x70000000;
// Price of a symbol the tables in force have no code for: a new block would give it one.
constexpr uint32_t kMissingCodeBits = 12;
// Matches this long are taken without looking one byte further.
constexpr uint32_t kLazyLength = 32;
// Covered bytes priced one by one; beyond that at the average literal price.
constexpr uint32_t kExactPricedBytes = 8;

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
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 256; i++) sum += p.bits[i];
  p.averageLiteral = sum / 256;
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

uint32_t PriceToken(const Prices& p, const Token& t) {
  uint32_t bits = p.bits[t.symbol];
  if (t.symbol >= kFirstMatchSymbol) {
    bits += FindLengthSlot(t.length - MinOrdinaryLength(t.distance)).extraBits + p.bits[t.auxiliary] +
            FindDistanceSlot(t.distance).extraBits;
  } else if (t.symbol >= kFirstShortSymbol) {
    bits += FindShortSlot(t.distance).extraBits;
  } else if (t.symbol >= kFirstRecentSymbol) {
    bits += p.bits[t.auxiliary] + FindLengthSlot(t.length - MinRecentLength(t.distance)).extraBits;
  }
  return bits;
}

struct Choice {
  Token token;
  int64_t saving;  // bits saved against literals for the bytes it covers
};

// Chooses the token at data[offset]: the candidate that saves the most bits against literals.
Choice ChooseToken(StreamEncoder& enc, const MatchView& v, const History& h, const Prices& p, uint32_t offset,
                  uint32_t size) {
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
    if (distance >= 1 && distance <= kMaxShortDistance) {
      consider({uint16_t(kFirstShortSymbol + FindShortSlot(distance).slot), 0, 2, distance});
    }
  }

  MatchCandidate candidates[kMaxMatchCandidates];
  const uint32_t found = FindMatches(enc.finder, v, position, std::min<uint32_t>(left, 260), candidates);
  for (uint32_t i = 0; i < found; i++) {
    const uint32_t distance = candidates[i].distance;
    const uint32_t length = std::min(candidates[i].length, MaxOrdinaryLength(distance));
    if (length >= MinOrdinaryLength(distance)) consider(OrdinaryToken(length, distance));
  }
  return {best, bestSaving};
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
  BuildCodeLengths(frequencies, kMainSymbols, kMaxCodeBits, lengths);
  BuildCodeLengths(frequencies + kDistanceTableStart, kDistanceSymbols, kMaxCodeBits,
                   lengths + kDistanceTableStart);
  BuildCodeLengths(frequencies + kRepeatTableStart, kRepeatSymbols, kMaxCodeBits, lengths + kRepeatTableStart);
}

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

// Writes a block's tables (when they pay, or when the entry needs its first) and its tokens.
void EmitBlock(StreamState& s, const std::vector<Token>& tokens) {
  uint32_t frequencies[kTableLengths] = {};
  for (const Token& t : tokens) CountToken(t, frequencies);
  uint32_t adjusted[kTableLengths];
  memcpy(adjusted, frequencies, sizeof adjusted);
  uint8_t lengths[kTableLengths];
  BuildBlockLengths(adjusted, lengths);
  TableBlockPlan plan;
  PlanTableBlock(s.previousLengths, lengths, plan);
  if (s.tableBlockDue) {
    EmitPlannedTableBlock(s, lengths, plan, false);
  } else {
    const uint64_t keptBits = PriceCodes(frequencies, s.tables.lengths);
    const uint64_t newBits = s.tables.lengths[kTableBlockSymbol] + plan.bits + PriceCodes(frequencies, lengths);
    if (newBits < keptBits) EmitPlannedTableBlock(s, lengths, plan, true);
  }
  for (const Token& t : tokens) EmitToken(s, t);
}

}  // namespace

void InitStreamEncoder(StreamEncoder& enc) {
  InitStreamState(enc.stream);
  enc.streamPosition = kFirstStreamPosition;
  enc.blockSymbols = kDefaultBlockSymbols;
  ResetMatchFinder(enc.finder, enc.streamPosition, kDefaultMaxChain, kDefaultNiceLength);
}

int CompressEntry(StreamEncoder& enc, const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& packed) {
  if (size > kMaxEntrySize) return kPackEntryTooLarge;
  // A solid first entry would be decoded with tables that were never built.
  if (solid && !enc.stream.hasTables) return kPackSolidWithoutTables;
  StreamState& s = enc.stream;
  BeginEntry(s, solid);
  if (!solid) {
    // Keep a position's low 20 bits equal to its window place.
    enc.streamPosition = kFirstStreamPosition + s.writePosition;
    ResetMatchFinder(enc.finder, enc.streamPosition, enc.finder.maxChain, enc.finder.niceLength);
  } else if (enc.streamPosition > kStreamPositionLimit) {
    // Two windows of room below the new position, so that no reachable position becomes 0.
    const uint32_t delta = (enc.streamPosition & ~kWindowMask) - 2 * kWindowSize;
    ShiftMatchFinder(enc.finder, delta);
    enc.streamPosition -= delta;
  }
  const uint32_t entrySize = uint32_t(size);
  const MatchView view = {s.window.data(), data, enc.streamPosition, enc.streamPosition + entrySize};

  std::vector<Token> tokens;
  tokens.reserve(std::min<size_t>(enc.blockSymbols, size + 1));
  History history;
  TakeHistory(s, history);
  Prices prices;
  Choice pending;
  bool havePending = false;
  uint32_t offset = 0;
  do {
    SetPrices(s, prices);
    tokens.clear();
    while (offset < entrySize && tokens.size() < enc.blockSymbols) {
      Choice c;
      if (havePending) {
        c = pending;
        havePending = false;
      } else {
        InsertPositions(enc.finder, view, view.dataStart + offset);
        c = ChooseToken(enc, view, history, prices, offset, entrySize);
      }
      // One step of lazy evaluation: when the next position offers a better match, a literal
      // here and that match next. A literal leaves the history alone, so the choice stays valid.
      if (c.token.symbol >= 256 && c.token.length < kLazyLength && offset + 1 < entrySize) {
        InsertPositions(enc.finder, view, view.dataStart + offset + 1);
        const Choice next = ChooseToken(enc, view, history, prices, offset + 1, entrySize);
        if (next.saving > c.saving) {
          c = {{data[offset], 0, 1, 0}, 0};
          pending = next;
          havePending = true;
        }
      }
      const Token& t = c.token;
      if (t.symbol >= 256) RecordMatch(history, t.length, t.distance);
      tokens.push_back(t);
      offset += t.length;
    }
    if (!tokens.empty() || s.tableBlockDue) EmitBlock(s, tokens);
    assert(history.lastDistance == s.lastDistance && history.lastLength == s.lastLength &&
           history.count == s.recentCount && memcmp(history.recent, s.recentDistances, sizeof history.recent) == 0);
  } while (offset < entrySize);
  InsertPositions(enc.finder, view, view.dataEnd);

  packed = FinishEntry(s);
  enc.streamPosition += entrySize;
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
