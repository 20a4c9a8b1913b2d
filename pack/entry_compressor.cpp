// The compressor's entry life cycle: entries begun, compressed in parts and ended, the end of an
// entry held back for the tables of the next, and the parsed tokens written as blocks; see
// entry_compressor.h.
//
// Each piece of an entry is parsed into tokens first (greedy_parse.h, optimal_parse.h), priced
// with the code lengths of the tables in force; then the tokens are cut into blocks where their
// statistics change (block_splitter.h), and each block's frequencies give new tables, written only
// when they, with the cost of their table block, beat the tables in force.
//
// Invariant between parts: every token parsed so far is written, so the window mirror holds every
// byte before the part, and the match finder reads them there.
#include "pack/entry_compressor.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

#include "archive/checksum.h"
#include "pack/block_splitter.h"
#include "pack/greedy_parse.h"
#include "pack/optimal_parse.h"
#include "pack/packed_encryption.h"
#include "pack/parse_tokens.h"
#include "pack/token_prices.h"

namespace {

constexpr uint64_t kMaxEntrySize = 0x7FFFFFFF;
// Stream positions start one window in, so that position 0 can mean "none" in the match finder.
constexpr uint32_t kFirstStreamPosition = kWindowSize;
// Positions must not wrap; past this the match finder's positions move down.
constexpr uint32_t kStreamPositionLimit = 0x70000000;
// A part longer than this is compressed in pieces of this size, each a stretch of parsing.
constexpr uint32_t kPieceBytes = 0x40000;

// ===== blocks ===================================================================================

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

// Cuts the tokens into blocks where the statistics change, and writes them.
void EmitTokens(StreamEncoder& enc, const std::vector<Token>& tokens, std::vector<size_t>& ends) {
  SplitIntoBlocks(tokens, enc.countBits, ends);
  size_t begin = 0;
  for (const size_t end : ends) {
    EmitBlock(enc, tokens.data() + begin, end - begin);
    begin = end;
  }
}

// Parses and writes one piece of the current entry: data[0, size), at the encoder's position.
void CompressPiece(StreamEncoder& enc, const uint8_t* data, uint32_t size, std::vector<Token>& tokens,
                   std::vector<size_t>& ends, OptimalScratch& scratch) {
  StreamState& s = enc.stream;
  const MatchView view = {s.window.data(), data, enc.streamPosition, enc.streamPosition + size};
  History history;
  TakeHistory(s, history);
  Prices prices;
  uint32_t offset = 0;
  while (offset < size) {
    SetPrices(s, prices);
    tokens.clear();
    if (enc.settings.optimal) {
      const uint32_t end = std::min<uint32_t>(size, offset + enc.blockSymbols);
      ParseOptimal(enc.finder, enc.settings, view, history, prices, offset, end, tokens, scratch);
      offset = end;
    } else {
      offset = ParseGreedy(enc.finder, enc.settings, view, history, prices, offset, size, enc.blockSymbols, tokens);
    }
    EmitTokens(enc, tokens, ends);
    assert(SameHistory(history, s));
  }
  InsertPositions(enc.finder, view, view.dataEnd);
}

// Positions must not wrap: past the limit they move down, with the match finder's.
void KeepPositionsLow(StreamEncoder& enc) {
  if (enc.streamPosition <= kStreamPositionLimit) return;
  // Two windows of room below the new position, so that no reachable position becomes 0.
  const uint32_t delta = (enc.streamPosition & ~kWindowMask) - 2 * kWindowSize;
  ShiftMatchFinder(enc.finder, delta);
  enc.streamPosition -= delta;
}

}  // namespace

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
    // table block comes first. Positions keep their low 20 bits equal to their window place, and
    // move out of reach of everything the finder knows instead of clearing it.
    BeginEntry(enc.stream, false);
    enc.entryStarted = true;
    enc.streamPosition = PositionOutOfReach(enc.streamPosition);
    RestartMatchFinder(enc.finder, enc.streamPosition);
    KeepPositionsLow(enc);
  }
  return kPackOk;
}

void CompressEntryPart(StreamEncoder& enc, const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
  assert(enc.entryOpen && size <= enc.entryLeft);
  std::vector<Token> tokens;
  std::vector<size_t> ends;
  OptimalScratch scratch;
  size_t done = 0;
  while (done < size) {
    KeepPositionsLow(enc);
    const uint32_t pieceSize = uint32_t(std::min<size_t>(size - done, kPieceBytes));
    CompressPiece(enc, data + done, pieceSize, tokens, ends, scratch);
    enc.streamPosition += pieceSize;
    enc.entryLeft -= pieceSize;
    done += pieceSize;
  }
  TakeFinishedBytes(enc.stream.out, out);
}

void EndCompressedEntry(StreamEncoder& enc, std::vector<uint8_t>& out) {
  assert(enc.entryOpen && enc.entryLeft == 0);
  // An empty entry: its start, and its tables when it needs them.
  if (!enc.entryStarted || enc.stream.tableBlockDue) {
    std::vector<size_t> ends;
    EmitTokens(enc, {}, ends);
  }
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
