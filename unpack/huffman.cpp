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

uint32_t SymbolAtIndex(const DecodeTable& table, uint32_t index) {
  return table.symbols[index < table.symbolCount ? index : 0];  // damaged lengths: stay inside
}

uint32_t EntryWithLength(SymbolEntry symbolEntry, uint32_t symbol, uint32_t length) {
  const uint32_t entry = symbolEntry(symbol);
  return entry + length + EntryExtra(entry);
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

// Fills the lookup table length by length, in runs of prefixes that share a symbol.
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
void BuildLookupTable(const DecodeTable& table, SymbolEntry symbolEntry, uint32_t indexBits,
                      uint32_t* entries) {
  assert(indexBits >= 1 && indexBits <= kMaxCodeLength - 1);
  const uint32_t shift = 16 - indexBits;
  const uint32_t size = 1u << indexBits;
  uint32_t prefix = 0;
  for (uint32_t length = 1; length <= indexBits; length++) {
    const uint32_t end = (table.limits[length] + (1u << shift) - 1) >> shift;
    const uint32_t run = 1u << (indexBits - length);
    for (uint32_t index = table.positions[length]; prefix < end; index++) {
      const uint32_t entry = EntryWithLength(symbolEntry, SymbolAtIndex(table, index), length);
      for (uint32_t i = 0; i < run; i++) entries[prefix + i] = entry;
      prefix += run;
    }
  }
  for (; prefix < size; prefix++) entries[prefix] = 0;
}

uint32_t SearchEntry(const DecodeTable& table, SymbolEntry symbolEntry, uint32_t indexBits, uint32_t v) {
  uint32_t length;
  const uint32_t symbol = SearchSymbol(table, v, indexBits + 1, length);
  return EntryWithLength(symbolEntry, symbol, length);
}
