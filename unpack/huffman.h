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

// Fills the 2^indexBits entries from the finished table. indexBits is 1 to 14, so that the bit
// the search clears (bit 0 of the look-ahead) lies below every prefix.
void BuildLookupTable(const DecodeTable& table, SymbolEntry symbolEntry, uint32_t indexBits,
                      uint32_t* entries);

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
