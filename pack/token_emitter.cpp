// Tokens written as blocks and entries; see token_emitter.h.
#include "pack/token_emitter.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "pack/block_splitter.h"
#include "pack/table_block_writer.h"
#include "pack/token_prices.h"

namespace {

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

void FinishTail(TokenEmitter& e, std::vector<uint8_t> bytes) {
  e.tail.insert(e.tail.end(), bytes.begin(), bytes.end());
  e.tailPending = false;
  e.tailReady = true;
}

// The first block of a solid entry decides where its tables go: behind the last symbol of the
// entry before, when that one's end still waits, or behind a table-block symbol of its own.
void StartSolidEntry(TokenEmitter& e, const uint8_t lengths[kTableLengths], const TableBlockPlan* plan) {
  StreamState& s = e.stream;
  if (e.tailPending) {
    FinishTail(e, plan != nullptr ? FinishEntryWithPlannedTables(s, lengths, *plan) : FinishEntry(s));
    plan = nullptr;  // written
  }
  BeginEntry(s, true);
  e.entryStarted = true;
  if (plan != nullptr) EmitPlannedTableBlock(s, lengths, *plan, true);
}

// The frequencies new tables are built from: the block's own, doubled, and one more for every
// symbol the tables in force give a code. A symbol that stops being used keeps a long code, so
// that the next block, which may use it again, can keep these tables: without that, a block that
// uses a single symbol its tables lack must bring tables of its own, whatever they cost. On
// source text, where every file is a block or more of its own, that was nearly every block.
// With the pseudo-counts a fifth of the blocks bring tables at level 5 and a third at level 9,
// the output is 0.7 % and 0.1 % smaller, and it decodes about 1.2 times as fast (each table
// block costs the decoder a few microseconds); on the Windows libraries the output is 0.03 to
// 0.06 % larger.
void TableFrequencies(const StreamState& s, const uint32_t frequencies[kTableLengths],
                      uint32_t adjusted[kTableLengths]) {
  for (uint32_t i = 0; i < kTableLengths; i++) {
    adjusted[i] = 2 * frequencies[i] + (s.hasTables && s.tables.lengths[i] != 0 ? 1 : 0);
  }
}

// Writes one block: its tables when they pay (or when the entry needs its first), then its tokens.
void EmitBlock(TokenEmitter& e, const Token* tokens, size_t count) {
  StreamState& s = e.stream;
  uint32_t frequencies[kTableLengths] = {};
  for (size_t i = 0; i < count; i++) CountToken(tokens[i], frequencies);
  uint32_t adjusted[kTableLengths];
  TableFrequencies(s, frequencies, adjusted);
  uint8_t lengths[kTableLengths];
  BuildBlockLengths(adjusted, lengths);
  TableBlockPlan plan;
  PlanTableBlock(s.previousLengths, lengths, plan);
  // A fresh entry starts with tables; otherwise they must pay for themselves. Behind the entry
  // before, a table block needs no symbol of its own: that entry ends with a code anyway.
  bool newTables = s.tableBlockDue;
  if (!newTables) {
    const uint64_t keptBits = PriceCodes(frequencies, s.tables.lengths);
    const bool trailing = !e.entryStarted && e.tailPending;
    const uint64_t symbolBits = trailing ? 0 : s.tables.lengths[kTableBlockSymbol];
    newTables = symbolBits + plan.bits + PriceCodes(frequencies, lengths) < keptBits;
  }
  if (!e.entryStarted) {
    StartSolidEntry(e, lengths, newTables ? &plan : nullptr);
  } else if (newTables) {
    EmitPlannedTableBlock(s, lengths, plan, !s.tableBlockDue);
  }
  for (size_t i = 0; i < count; i++) EmitToken(s, tokens[i]);
}

// Cuts a run of tokens into blocks where the statistics change, and writes them.
void EmitRun(TokenEmitter& e, const Token* tokens, size_t count) {
  SplitIntoBlocks(tokens, count, e.countBits, e.ends);
  size_t begin = 0;
  for (const size_t end : e.ends) {
    EmitBlock(e, tokens + begin, end - begin);
    begin = end;
  }
}

}  // namespace

void InitTokenEmitter(TokenEmitter& e, uint32_t blockSymbols) {
  InitStreamState(e.stream);
  e.blockSymbols = blockSymbols;
  e.countBits.clear();
  e.ends.clear();
  e.entryStarted = false;
  e.tailPending = false;
  e.tail.clear();
  e.tailReady = false;
}

void BeginEmittedEntry(TokenEmitter& e, bool solid) {
  assert(!solid || e.stream.hasTables);
  e.entryStarted = false;
  if (solid) return;
  CloseTail(e);
  // What the decoder resets for a fresh entry; its table block comes first.
  BeginEntry(e.stream, false);
  e.entryStarted = true;
}

void EmitEntryTokens(TokenEmitter& e, const Token* tokens, size_t count) {
  for (size_t done = 0; done < count;) {
    const size_t run = std::min<size_t>(count - done, e.blockSymbols);
    EmitRun(e, tokens + done, run);
    done += run;
  }
}

void EndEmittedEntry(TokenEmitter& e) {
  // An empty entry: its start, and its tables when it needs them.
  if (!e.entryStarted || e.stream.tableBlockDue) EmitRun(e, nullptr, 0);
  e.tailPending = true;
}

void CloseTail(TokenEmitter& e) {
  if (e.tailPending) FinishTail(e, FinishEntry(e.stream));
}

void TakeEntryBytes(TokenEmitter& e, std::vector<uint8_t>& out) { TakeFinishedBytes(e.stream.out, out); }

bool TakeTail(TokenEmitter& e, std::vector<uint8_t>& out) {
  if (!e.tailReady) return false;
  out.insert(out.end(), e.tail.begin(), e.tail.end());
  e.tail.clear();
  e.tailReady = false;
  return true;
}
