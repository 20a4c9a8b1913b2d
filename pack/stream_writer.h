// The encoder side of one packed stream: symbol emitters over a state that mirrors the decoder's
// state exactly, across the entries of a solid archive.
//
// Every emitter writes its codes and then applies to the mirror what the decoder will do on
// reading them: bytes into the window, the last match, the ring of recent distances, the previous
// lengths and the current tables. A compressor (or a test building a stream symbol by symbol) drives
// these emitters; the mirror is what lets it choose repeat and recent-distance symbols, and lets it
// know which codes the decoder's current tables hold.
//
// Entry life cycle: BeginEntry (solid or not), a table block first when not solid, then symbols
// with table blocks between them, then one of the two endings (FinishEntry or FinishEntryWithTables).
#pragma once

#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "pack/table_block_writer.h"
#include "unpack/format20.h"
#include "unpack/match_history.h"

// The tables the decoder currently decodes with, as lengths and canonical codes, by block position.
struct StreamTables {
  uint8_t lengths[kTableLengths];
  uint16_t codes[kTableLengths];
};

struct StreamState {
  // --- output of the current entry
  BitWriter out;

  // --- window mirror
  std::vector<uint8_t> window;  // 1,048,576 bytes, as the decoder's window
  uint32_t writePosition;       // masked to the window
  uint32_t windowDirtyEnd;      // places from here on are zero (written nothing since the last clear)

  // --- match history mirror
  MatchHistory history;

  // --- tables mirror
  uint8_t previousLengths[kTableLengths];  // lengths of the last table block
  StreamTables tables;                     // built from previousLengths
  bool hasTables;                          // false until the first table block of the stream
  bool tableBlockDue;                      // a non-solid entry has begun: its table block is next
};

// A fresh stream: zero window and history, no tables.
void InitStreamState(StreamState& s);
// Starts an entry's packed data. A non-solid entry resets window and history as the decoder does
// and must write a table block next; a solid entry requires tables from an earlier entry.
void BeginEntry(StreamState& s, bool solid);

// Distance of the k-th most recent match (k = 1..4), as the decoder's recent-distance symbols see it.
inline uint32_t RecentDistance(const StreamState& s, uint32_t k) { return RecentDistance(s.history, k); }
// True when the current main table has a code for the symbol.
inline bool HasMainCode(const StreamState& s, uint32_t symbol) { return s.tables.lengths[symbol] != 0; }

// A table block with the given 374 lengths. At the start of a non-solid entry it stands without a
// symbol; anywhere else (viaSymbol) it is announced by symbol 269 in the current main table.
void EmitTableBlock(StreamState& s, const uint8_t lengths[kTableLengths], bool viaSymbol);
// Plans the same block (so a caller may price it first) and writes the plan.
void EmitPlannedTableBlock(StreamState& s, const uint8_t lengths[kTableLengths],
                           const TableBlockPlan& plan, bool viaSymbol);

void EmitLiteral(StreamState& s, uint8_t byte);
// Ordinary match (270..297); OrdinaryMatchFits(length, distance) must hold.
void EmitMatch(StreamState& s, uint32_t length, uint32_t distance);
// Repeat of the last match (256), same length and distance.
void EmitRepeatLast(StreamState& s);
// Match at the k-th most recent distance (k = 1..4; 257..260); RecentMatchFits must hold.
void EmitRecentMatch(StreamState& s, uint32_t k, uint32_t length);
// Length-2 match at distance 1..256 (261..268).
void EmitShortMatch(StreamState& s, uint32_t distance);

// Ends the entry after its last symbol and returns its packed bytes (those not taken yet with
// TakeFinishedBytes). Bytes that follow the last
// symbol (the zero bits of the last byte, and any padding an encryption adds) are read by the
// decoder's end-of-entry check once kTrailingCheckBytes or more remain (unpack/bit_input.h); a
// filler code that is not the table-block symbol stands there, so that check never mistakes
// padding for a table block.
std::vector<uint8_t> FinishEntry(StreamState& s);
// Ends the entry with a table block behind its last symbol, which the decoder reads at the end of
// the entry and uses for the next solid entry. Padded so that the decoder does read it.
std::vector<uint8_t> FinishEntryWithTables(StreamState& s, const uint8_t lengths[kTableLengths]);
// The same with a plan made beforehand.
std::vector<uint8_t> FinishEntryWithPlannedTables(StreamState& s, const uint8_t lengths[kTableLengths],
                                                  const TableBlockPlan& plan);
