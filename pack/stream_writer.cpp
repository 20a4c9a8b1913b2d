// Symbol emitters over a mirror of the decoder's state; see stream_writer.h.
//
// Each emitter writes exactly the fields the decoder reads for its symbol, in the decoder's order
// (main code, length extra bits, distance or repeat-length code, distance extra bits), then does to
// the mirror what the decoder does on reading them. The mirror's match copy runs forward byte by
// byte like the decoder's, so overlapping matches and distance 0x100000 come out the same.
#include "pack/stream_writer.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "pack/code_lengths.h"
#include "pack/match_slots.h"
#include "unpack/bit_input.h"

namespace {

void WriteCode(StreamState& s, uint32_t position) {
  assert(s.tables.lengths[position] != 0 && "the current tables hold no code for this symbol");
  WriteBits(s.out, s.tables.codes[position], s.tables.lengths[position]);
}

void WriteMainSymbol(StreamState& s, uint32_t symbol) {
  assert(s.hasTables && !s.tableBlockDue);
  WriteCode(s, symbol);
}

// The window places from 0 up to the write position, or all of them once it has wrapped, are the
// ones written since the window was last cleared.
void MarkWritten(StreamState& s, uint32_t from, uint32_t length) {
  const uint32_t reach = from + length;
  s.windowDirtyEnd = reach >= kWindowSize ? kWindowSize : std::max(s.windowDirtyEnd, reach);
}

// The decoder's match copy, on the mirror. Where the source lies a whole length behind and neither
// side wraps, the byte-by-byte copy reads no byte it writes: one block move gives the same bytes.
// The source may still overlap the destination from ahead (a distance of almost a window, which
// reaches round to just after it), so the move is one that allows overlap.
void CopyMatch(StreamState& s, uint32_t length, uint32_t distance) {
  RecordMatch(s.history, length, distance);
  uint8_t* window = s.window.data();
  uint32_t to = s.writePosition;
  MarkWritten(s, to, length);
  const uint32_t from = (to - distance) & kWindowMask;
  if (distance >= length && from + length <= kWindowSize && to + length <= kWindowSize) {
    memmove(window + to, window + from, length);
    s.writePosition = (to + length) & kWindowMask;
    return;
  }
  for (uint32_t i = 0; i < length; i++) {
    window[to] = window[(to - distance) & kWindowMask];
    to = (to + 1) & kWindowMask;
  }
  s.writePosition = to;
}

// True when the lengths leave no code the prefix of another (Kraft sum at most 1).
[[maybe_unused]] bool IsPrefixFree(const uint8_t* lengths, uint32_t count) {
  uint32_t sum = 0;  // in units of 2^-15
  for (uint32_t i = 0; i < count; i++) {
    if (lengths[i] != 0) sum += uint32_t(1) << (kMaxCodeLength - lengths[i]);
  }
  return sum <= (uint32_t(1) << kMaxCodeLength);
}

void BuildStreamTables(StreamTables& t, const uint8_t lengths[kTableLengths]) {
  assert(IsPrefixFree(lengths, kMainSymbols) &&
         IsPrefixFree(lengths + kDistanceTableStart, kDistanceSymbols) &&
         IsPrefixFree(lengths + kRepeatTableStart, kRepeatSymbols) && "over-full lengths cannot be written");
  memcpy(t.lengths, lengths, kTableLengths);
  AssignCanonicalCodes(t.lengths, kMainSymbols, t.codes);
  AssignCanonicalCodes(t.lengths + kDistanceTableStart, kDistanceSymbols, t.codes + kDistanceTableStart);
  AssignCanonicalCodes(t.lengths + kRepeatTableStart, kRepeatSymbols, t.codes + kRepeatTableStart);
}

std::vector<uint8_t> TakeBytes(StreamState& s) {
  AlignToByte(s.out);
  std::vector<uint8_t> bytes;
  bytes.swap(s.out.bytes);
  s.out = BitWriter{};
  return bytes;
}

// The decoder's history that a non-solid entry starts from zero (the window aside).
void ResetHistory(StreamState& s) {
  s.writePosition = 0;
  s.history = MatchHistory{};
  memset(s.previousLengths, 0, sizeof s.previousLengths);
}

}  // namespace

void InitStreamState(StreamState& s) {
  s.out = BitWriter{};
  s.window.assign(kWindowSize, 0);
  s.windowDirtyEnd = 0;
  ResetHistory(s);
  memset(&s.tables, 0, sizeof s.tables);
  s.hasTables = false;
  s.tableBlockDue = false;
}

void BeginEntry(StreamState& s, bool solid) {
  assert(!solid || s.hasTables);
  s.out = BitWriter{};
  if (solid) return;
  // What the decoder resets for a non-solid entry; its tables stay until the table block.
  // Only the places written since the last clear can hold anything but zero: many small entries
  // that each start afresh must not pay for clearing the whole window every time.
  std::fill(s.window.begin(), s.window.begin() + s.windowDirtyEnd, uint8_t(0));
  s.windowDirtyEnd = 0;
  ResetHistory(s);
  s.tableBlockDue = true;
}

void EmitPlannedTableBlock(StreamState& s, const uint8_t lengths[kTableLengths],
                           const TableBlockPlan& plan, bool viaSymbol) {
  if (viaSymbol) {
    WriteMainSymbol(s, kTableBlockSymbol);
  } else {
    assert(s.tableBlockDue && "a table block without its symbol stands only at a non-solid start");
  }
  WriteTableBlock(s.out, plan);
  memcpy(s.previousLengths, lengths, kTableLengths);
  BuildStreamTables(s.tables, lengths);
  s.hasTables = true;
  s.tableBlockDue = false;
}

void EmitTableBlock(StreamState& s, const uint8_t lengths[kTableLengths], bool viaSymbol) {
  TableBlockPlan plan;
  PlanTableBlock(s.previousLengths, lengths, plan);
  EmitPlannedTableBlock(s, lengths, plan, viaSymbol);
}

void EmitLiteral(StreamState& s, uint8_t byte) {
  WriteMainSymbol(s, byte);
  s.window[s.writePosition] = byte;
  MarkWritten(s, s.writePosition, 1);
  s.writePosition = (s.writePosition + 1) & kWindowMask;
}

void EmitMatch(StreamState& s, uint32_t length, uint32_t distance) {
  assert(OrdinaryMatchFits(length, distance));
  const SlotCode lengthCode = FindLengthSlot(length - MinOrdinaryLength(distance));
  const SlotCode distanceCode = FindDistanceSlot(distance);
  WriteMainSymbol(s, kFirstMatchSymbol + lengthCode.slot);
  WriteBits(s.out, lengthCode.extra, lengthCode.extraBits);
  WriteCode(s, kDistanceTableStart + distanceCode.slot);
  WriteBits(s.out, distanceCode.extra, distanceCode.extraBits);
  CopyMatch(s, length, distance);
}

void EmitRepeatLast(StreamState& s) {
  WriteMainSymbol(s, kRepeatLastSymbol);
  CopyMatch(s, s.history.lastLength, s.history.lastDistance);
}

void EmitRecentMatch(StreamState& s, uint32_t k, uint32_t length) {
  assert(k >= 1 && k <= 4);
  const uint32_t distance = RecentDistance(s, k);
  assert(RecentMatchFits(length, distance));
  const SlotCode lengthCode = FindLengthSlot(length - MinRecentLength(distance));
  WriteMainSymbol(s, kFirstRecentSymbol + k - 1);
  WriteCode(s, kRepeatTableStart + lengthCode.slot);
  WriteBits(s.out, lengthCode.extra, lengthCode.extraBits);
  CopyMatch(s, length, distance);
}

void EmitShortMatch(StreamState& s, uint32_t distance) {
  const SlotCode code = FindShortSlot(distance);
  WriteMainSymbol(s, kFirstShortSymbol + code.slot);
  WriteBits(s.out, code.extra, code.extraBits);
  CopyMatch(s, kShortMatchLength, distance);
}

std::vector<uint8_t> FinishEntry(StreamState& s) {
  assert(s.hasTables && !s.tableBlockDue);
  // The filler: the shortest main code that is not the table-block symbol. Every main table this
  // writer builds has one.
  uint32_t filler = kMainSymbols;
  for (uint32_t symbol = 0; symbol < kMainSymbols; symbol++) {
    if (symbol == kTableBlockSymbol || s.tables.lengths[symbol] == 0) continue;
    if (filler == kMainSymbols || s.tables.lengths[symbol] < s.tables.lengths[filler]) filler = symbol;
  }
  assert(filler != kMainSymbols && "a main table needs a code besides the table-block symbol");
  WriteCode(s, filler);
  return TakeBytes(s);
}

// A trailing table block is read only if every refill the decoder makes before its symbol still
// finds new bytes: a refill that finds the data exhausted ends the decoder's buffer at the read
// position, and the end-of-entry check then skips the block. So the data reach kStepRefillReach
// bytes past the byte holding the symbol's first bit (the bit input defines that reach).
std::vector<uint8_t> FinishEntryWithTables(StreamState& s, const uint8_t lengths[kTableLengths]) {
  TableBlockPlan plan;
  PlanTableBlock(s.previousLengths, lengths, plan);
  return FinishEntryWithPlannedTables(s, lengths, plan);
}

std::vector<uint8_t> FinishEntryWithPlannedTables(StreamState& s, const uint8_t lengths[kTableLengths],
                                                  const TableBlockPlan& plan) {
  const uint64_t symbolStart = BitPosition(s.out) / 8;  // the byte holding the symbol's first bit
  const uint64_t taken = s.out.takenBytes;
  EmitPlannedTableBlock(s, lengths, plan, true);
  std::vector<uint8_t> bytes = TakeBytes(s);
  const uint64_t end = symbolStart + kStepRefillReach;
  if (taken + bytes.size() < end) bytes.resize(size_t(end - taken), 0);
  return bytes;
}
