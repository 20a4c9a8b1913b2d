// Canonical-Huffman decode tables built from code lengths (1 to 15 bits; 0 = no code).
//
// A DecodeTable is the code as the format defines decoding: a code's length is found by comparing
// the left-justified 16-bit look-ahead with 15 limits, one per length, and its symbol by indexing
// a list sorted by code length. Over-full or incomplete length lists are not rejected: the limits
// are clamped to 0xFFFF and an index outside the alphabet yields the list's first entry, so every
// lookup stays inside the table. SearchSymbol is that search, exactly.
//
// A lookup table sits in front of the search for the tables the decoder reads most: indexed by
// the look-ahead's top bits, one 32-bit entry tells how many bits the code takes and what the
// symbol means to the decoder (its kind, the width of the extra field that follows it, and the
// base that field is added to), so that the step loop does one load per symbol. An entry is made
// only where the top bits decide the search's answer; every other prefix sends the look-ahead to
// the search. The entries are derived from the limits, so they give exactly the search's answer
// for any length list, damaged ones included (see BuildLookupTable).
#pragma once

#include <cassert>
#include <cstdint>

#include "unpack/bit_input.h"
#include "unpack/format20.h"

constexpr uint32_t kMaxTableSymbols = 298;  // the largest alphabet, the main table

struct DecodeTable {
  uint32_t symbolCount;                // alphabet size given to the last build
  uint32_t limits[16];                 // limits[L]: exclusive bound of left-justified codes of length <= L
  uint32_t positions[16];              // positions[L]: first symbol-list index of length L
  uint32_t symbols[kMaxTableSymbols];  // by code length, then by symbol value
};

// Builds the table from count lengths (count at most kMaxTableSymbols, each length 0..15).
// Symbol-list entries from the number of coded symbols up to the capacity keep what an earlier
// build of the same table left there.
void BuildDecodeTable(const uint8_t* lengths, DecodeTable& table, uint32_t count);

// The search for look-ahead v: the length is the smallest L from firstLength (at least 1) to 14
// with (v AND 0xFFFE) < limits[L], or 15; the symbol comes from the list. Starting above 1 is
// only for callers that know no shorter length matches. Sets length, returns the symbol.
uint32_t SearchSymbol(const DecodeTable& table, uint32_t v, uint32_t firstLength, uint32_t& length);

// Consumes one code and returns its symbol, also kept as the decoded symbol.
inline uint32_t DecodeSymbol(BitInput& in, const DecodeTable& table) {
  uint32_t length;
  const uint32_t symbol = SearchSymbol(table, PeekBits(in), 1, length);
  SkipBits(in, length);
  in.decodedSymbol = symbol;
  return symbol;
}

// ===== lookup tables ===========================================================================
//
// An entry, 32 bits:
//
//    31                               12 11  10 9        5 4          0
//   +-----------------------------------+------+----------+------------+
//   |               value               | kind |  extra   |    bits    |
//   +-----------------------------------+------+----------+------------+
//
//   bits   the code's length plus `extra`: what the entry consumes, 1 to 31; 0 when the prefix
//          does not decide the code (a code longer than the table's index): search instead
//   extra  the width of the extra field right behind the code, 0 to 16; its value is added to
//          `value`
//   kind, value  what the symbol means, as the table's SymbolEntry function gives it
//
// The fields a SymbolEntry function sets are kind, value and extra; the build adds the length.
constexpr uint32_t kEntryBitsMask = 0x1F;
constexpr uint32_t kEntryExtraShift = 5;
constexpr uint32_t kEntryExtraMask = 0x1F;
constexpr uint32_t kEntryKindShift = 10;
constexpr uint32_t kEntryKindMask = 3u << kEntryKindShift;
constexpr uint32_t kEntryValueShift = 12;
static_assert(kMaxCodeLength + 16 <= kEntryBitsMask, "a code and its extra field fit `bits`");
static_assert(kDistanceBase[kDistanceSlots - 1] + 1 < (1u << (32 - kEntryValueShift)),
              "the largest distance base fits `value`");

using SymbolEntry = uint32_t (*)(uint32_t symbol);

constexpr uint32_t MakeEntry(uint32_t kind, uint32_t value, uint32_t extra) {
  return (value << kEntryValueShift) | (kind << kEntryKindShift) | (extra << kEntryExtraShift);
}
inline uint32_t EntryBits(uint32_t entry) { return entry & kEntryBitsMask; }
inline uint32_t EntryExtra(uint32_t entry) { return (entry >> kEntryExtraShift) & kEntryExtraMask; }
inline uint32_t EntryValue(uint32_t entry) { return entry >> kEntryValueShift; }

// The symbol at a list index. Damaged lengths can give any index: one at or past the alphabet
// size takes the list's first entry, and one past the coded symbols but inside the alphabet reads
// what an earlier build of the table left there (see BuildDecodeTable).
inline uint32_t SymbolAtIndex(const DecodeTable& table, uint32_t index) {
  return table.symbols[index < table.symbolCount ? index : 0];
}

template <typename EntryOf>
inline uint32_t EntryWithLength(EntryOf symbolEntry, uint32_t symbol, uint32_t length) {
  const uint32_t entry = symbolEntry(symbol);
  return entry + length + EntryExtra(entry);
}

// A run of prefixes sharing one entry: a power of two, so the longer ones go in stores of four.
inline void FillRun(uint32_t* to, uint32_t entry, uint32_t run) {
  if (run < 4) {
    for (uint32_t i = 0; i < run; i++) to[i] = entry;
    return;
  }
  for (uint32_t i = 0; i < run; i += 4) {
    to[i] = entry;
    to[i + 1] = entry;
    to[i + 2] = entry;
    to[i + 3] = entry;
  }
}

// Fills the 2^indexBits entries from the finished table. indexBits is 1 to 14, so that the bit
// the search clears (bit 0 of the look-ahead) lies below every prefix. A template, so that the
// decoder's entry functions are inlined: a table block rebuilds four of these tables.
//
// The table is filled length by length, in runs of prefixes that share a symbol.
//
// Why each entry gives exactly the search's answer. Let s = 16 - indexBits; the look-aheads with
// prefix t run from lo = t << s to lo + 2^s - 1. The search gives every one of them length L
// exactly when limits[L - 1] <= lo < limits[L], for L <= indexBits:
// - no shorter length matches, because the limits never decrease and v AND 0xFFFE >= lo;
// - all stay below limits[L]: an unclamped limits[L] is the running code, an even number, times
//   2^(15 - L), so a multiple of 2^(16 - L) and hence of 2^s, and lo < limits[L] gives
//   lo + 2^s <= limits[L]; a limit clamped to 0xFFFF lies above every look-ahead once bit 0 is
//   cleared.
// So the prefixes of length L are those from ceil(limits[L - 1] / 2^s) up to ceil(limits[L] / 2^s),
// and a clamped limits[L - 1] leaves none. Within them the symbol index, the look-ahead's rank
// above limits[L - 1] in steps of 2^(16 - L), changes once per 2^(indexBits - L) prefixes, in
// runs aligned to the first prefix because limits[L - 1] is a multiple of 2^(16 - L) too. The
// prefixes above ceil(limits[indexBits] / 2^s) have longer codes or none: they get entry 0 and
// the search, which no length up to indexBits can match.
template <typename EntryOf>
void BuildLookupTable(const DecodeTable& table, EntryOf symbolEntry, uint32_t indexBits, uint32_t* entries) {
  assert(indexBits >= 1 && indexBits <= kMaxCodeLength - 1);
  const uint32_t shift = 16 - indexBits;
  const uint32_t size = 1u << indexBits;
  uint32_t prefix = 0;
  for (uint32_t length = 1; length <= indexBits; length++) {
    const uint32_t end = (table.limits[length] + (1u << shift) - 1) >> shift;
    const uint32_t run = 1u << (indexBits - length);
    for (uint32_t index = table.positions[length]; prefix < end; index++) {
      FillRun(entries + prefix, EntryWithLength(symbolEntry, SymbolAtIndex(table, index), length), run);
      prefix += run;
    }
  }
  for (; prefix < size; prefix++) entries[prefix] = 0;
}

// The entry for look-ahead v (16 bits) of a prefix that the lookup table leaves to the search:
// the symbol's entry with the code length the search finds.
uint32_t SearchEntry(const DecodeTable& table, SymbolEntry symbolEntry, uint32_t indexBits, uint32_t v);

// The entry for the 16-bit look-ahead v.
inline uint32_t LookupEntry(const DecodeTable& table, const uint32_t* entries, SymbolEntry symbolEntry,
                            uint32_t indexBits, uint32_t v) {
  const uint32_t entry = entries[v >> (16 - indexBits)];
  if (EntryBits(entry) != 0) return entry;
  return SearchEntry(table, symbolEntry, indexBits, v);
}
