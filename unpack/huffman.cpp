// Building canonical-Huffman decode tables, the limit search, and the lookup tables before it.
//
// Codes are canonical: within one length, lower symbols get lower codes, and all codes of length
// L sit numerically below (left-justified) those of length L + 1. So one limit per length, the
// exclusive bound of the left-justified codes of that length or shorter, tells a code's length,
// and the code's distance from the previous limit, shifted down to L bits, is its rank among the
// codes of length L.
#include "unpack/huffman.h"

#include <cassert>

namespace {

constexpr uint32_t kLimitClamp = 0xFFFF;

// The length the search gives to look-ahead v (bit 0 already cleared), searching upward from
// first. Testing upward gives the same length as any order of comparisons, because the limits
// never decrease.
uint32_t FindLength(const DecodeTable& table, uint32_t v, uint32_t first) {
  uint32_t length = first;
  while (length < kMaxCodeLength && v >= table.limits[length]) length++;
  return length;
}

}  // namespace

// Counts the codes of each length, turns the counts into limits and first positions, then places
// the symbols in ascending order behind the position of their length. The running code value c
// is the first code of the next length, left-justified to L + 1 bits; limits[L] is c scaled to
// 16 bits. c / 2^L never exceeds twice the symbol count, so even an over-full list of 298 symbols keeps
// c below 2^25 and nothing overflows.
void BuildDecodeTable(const uint8_t* lengths, DecodeTable& table, uint32_t count) {
  assert(count <= kMaxTableSymbols);
  uint32_t counter[16] = {};
  for (uint32_t i = 0; i < count; i++) {
    assert(lengths[i] <= kMaxCodeLength);
    counter[lengths[i]]++;
  }
  counter[0] = 0;

  uint32_t next[16];
  uint32_t code = 0;
  table.limits[0] = 0;
  table.positions[0] = 0;
  for (uint32_t length = 1; length <= kMaxCodeLength; length++) {
    code = 2 * (code + counter[length]);
    const uint32_t limit = code << (kMaxCodeLength - length);
    table.limits[length] = limit > kLimitClamp ? kLimitClamp : limit;
    table.positions[length] = table.positions[length - 1] + counter[length - 1];
    next[length] = table.positions[length];
  }
  for (uint32_t i = 0; i < count; i++) {
    if (lengths[i] != 0) table.symbols[next[lengths[i]]++] = i;
  }
  table.symbolCount = count;
}

uint32_t SearchSymbol(const DecodeTable& table, uint32_t v, uint32_t firstLength, uint32_t& length) {
  v &= 0xFFFE;  // lets the all-ones code of a complete code pass a limit clamped to 0xFFFF
  length = FindLength(table, v, firstLength);
  return SymbolAtIndex(table, ((v - table.limits[length - 1]) >> (16 - length)) + table.positions[length]);
}

uint32_t SearchEntry(const DecodeTable& table, SymbolEntry symbolEntry, uint32_t indexBits, uint32_t v) {
  uint32_t length;
  const uint32_t symbol = SearchSymbol(table, v, indexBits + 1, length);
  return EntryWithLength(symbolEntry, symbol, length);
}
