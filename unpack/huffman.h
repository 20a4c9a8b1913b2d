// Canonical-Huffman decode tables built from code lengths (1 to 15 bits; 0 = no code).
//
// A code's length is found by comparing the left-justified 16-bit look-ahead with 15 limits, one
// per length, and its symbol by indexing a list sorted by code length. Over-full or incomplete
// length lists are not rejected: the limits are clamped to 0xFFFF and an index outside the
// alphabet yields the list's first entry, so every lookup stays inside the table.
//
// In front of that search sits a quick table indexed by the look-ahead's top kQuickBits bits. It
// answers whenever those bits decide the length and the symbol, which is the case for nearly all
// codes of real streams, and sends the rest to the limit search. It is built from the limits, so
// it gives exactly the search's answer (see BuildQuickTable).
#pragma once

#include <cstdint>

#include "unpack/bit_input.h"

constexpr uint32_t kMaxTableSymbols = 298;  // the largest alphabet, the main table
constexpr uint32_t kMaxCodeLength = 15;
constexpr uint32_t kQuickBits = 10;

// A quick-table entry, 16 bits:
//
//    15     12 11    9 8                    0
//   +---------+-------+----------------------+
//   | length  |   0   |        symbol        |   length 1..kQuickBits: the prefix decides
//   +---------+-------+----------------------+
//   |    0    |   0   |    first length L0   |   the prefix does not decide: search the limits
//   +---------+-------+----------------------+   upward from L0 (no shorter length can match);
//                                                 all zero in a table never built: from 1
constexpr uint32_t kQuickLengthShift = 12;
constexpr uint32_t kQuickSymbolMask = 0x1FF;

struct DecodeTable {
  uint32_t symbolCount;                // alphabet size given to the last build
  uint32_t limits[16];                 // limits[L]: exclusive bound of left-justified codes of length <= L
  uint32_t positions[16];              // positions[L]: first symbol-list index of length L
  uint32_t symbols[kMaxTableSymbols];  // by code length, then by symbol value
  uint16_t quick[1u << kQuickBits];    // by the look-ahead's top kQuickBits bits; layout above
};

static_assert(sizeof(DecodeTable::quick) / sizeof(uint16_t) == (1u << kQuickBits),
              "the quick table has one entry per kQuickBits-bit prefix");
static_assert(kMaxTableSymbols - 1 <= kQuickSymbolMask, "every symbol fits the entry's symbol field");
static_assert(kMaxCodeLength < (1u << (16 - kQuickLengthShift)), "a length fits the entry's top bits");
static_assert(kQuickBits <= kMaxCodeLength - 1, "the quick table must leave bit 0 below its prefix");

// Builds the table from count lengths (count at most kMaxTableSymbols, each length 0..15).
// Symbol-list entries from the number of coded symbols up to the capacity keep what an earlier
// build of the same table left there.
void BuildDecodeTable(const uint8_t* lengths, DecodeTable& table, uint32_t count);

// The limit search for look-ahead v: the length is the smallest L from firstLength to 14 with
// (v AND 0xFFFE) < limits[L], or 15; the symbol comes from the list. Sets length, returns symbol.
uint32_t SearchSymbol(const DecodeTable& table, uint32_t v, uint32_t firstLength, uint32_t& length);

// The symbol whose code starts the 16-bit look-ahead v; sets length to the code's length.
inline uint32_t LookupSymbol(const DecodeTable& table, uint32_t v, uint32_t& length) {
  const uint32_t entry = table.quick[v >> (16 - kQuickBits)];
  length = entry >> kQuickLengthShift;
  if (length != 0) return entry & kQuickSymbolMask;
  return SearchSymbol(table, v, entry, length);
}

// Consumes one code and returns its symbol, also kept as the decoded symbol.
inline uint32_t DecodeSymbol(BitInput& in, const DecodeTable& table) {
  uint32_t length;
  const uint32_t symbol = LookupSymbol(table, PeekBits(in), length);
  SkipBits(in, length);
  in.decodedSymbol = symbol;
  return symbol;
}
