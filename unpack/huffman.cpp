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
//
// The lengths are counted and placed in four quarters side by side, each with counts and next
// positions of its own (a quarter's symbols of one length go behind the earlier quarters' of that
// length, which keeps the ascending order): neighbouring symbols mostly share a length, and with
// one count or one next position per length each increment would wait for the one before it.
void BuildDecodeTable(const uint8_t* lengths, DecodeTable& table, uint32_t count) {
  assert(count <= kMaxTableSymbols);
  constexpr uint32_t kQuarters = 4;
  const uint32_t quarter = count / kQuarters;  // the last quarter also takes the remainder
  uint32_t counter[kQuarters][16] = {};
  for (uint32_t i = 0; i < quarter; i++) {
    for (uint32_t q = 0; q < kQuarters; q++) {
      assert(lengths[q * quarter + i] <= kMaxCodeLength);
      counter[q][lengths[q * quarter + i]]++;
    }
  }
  for (uint32_t i = kQuarters * quarter; i < count; i++) {
    assert(lengths[i] <= kMaxCodeLength);
    counter[kQuarters - 1][lengths[i]]++;
  }

  uint32_t next[kQuarters][16];
  uint32_t code = 0;
  table.limits[0] = 0;
  table.positions[0] = 0;
  uint32_t codesBefore = 0;  // codes of the length before this one
  for (uint32_t length = 1; length <= kMaxCodeLength; length++) {
    const uint32_t codes = counter[0][length] + counter[1][length] + counter[2][length] + counter[3][length];
    code = 2 * (code + codes);
    const uint32_t limit = code << (kMaxCodeLength - length);
    table.limits[length] = limit > kLimitClamp ? kLimitClamp : limit;
    table.positions[length] = table.positions[length - 1] + codesBefore;
    codesBefore = codes;
    uint32_t position = table.positions[length];
    for (uint32_t q = 0; q < kQuarters; q++) {
      next[q][length] = position;
      position += counter[q][length];
    }
  }
  for (uint32_t i = 0; i < quarter; i++) {
    for (uint32_t q = 0; q < kQuarters; q++) {
      const uint32_t symbol = q * quarter + i;
      if (lengths[symbol] != 0) table.symbols[next[q][lengths[symbol]]++] = symbol;
    }
  }
  for (uint32_t i = kQuarters * quarter; i < count; i++) {
    if (lengths[i] != 0) table.symbols[next[kQuarters - 1][lengths[i]]++] = i;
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
