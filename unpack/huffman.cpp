// Building canonical-Huffman decode tables and the limit search behind the quick table.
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
constexpr uint32_t kQuickShift = 16 - kQuickBits;

// The length the limit search gives to look-ahead v (bit 0 already cleared), searching upward
// from first. Testing upward gives the same length as any order of comparisons, because the
// limits never decrease.
uint32_t FindLength(const DecodeTable& table, uint32_t v, uint32_t first) {
  uint32_t length = first;
  while (length < kMaxCodeLength && v >= table.limits[length]) length++;
  return length;
}

uint32_t SymbolAt(const DecodeTable& table, uint32_t v, uint32_t length) {
  uint32_t index = ((v - table.limits[length - 1]) >> (16 - length)) + table.positions[length];
  if (index >= table.symbolCount) index = 0;  // damaged lengths: stay inside the table
  return table.symbols[index];
}

// Fills the quick table from the finished limits.
//
// Why an entry gives exactly the search's answer. The look-aheads with top bits t run from
// lo = t << (16 - kQuickBits) up to lo + 2^(16 - kQuickBits) - 1. Let L be the length the search
// finds for lo, the smallest with lo < limits[L]. If L <= kQuickBits, every v of the prefix gets
// L too: no shorter length can match, because the limits never decrease and v >= lo; and v stays
// below limits[L], because an unclamped limits[L] is a multiple of 2^(16 - L) (the running code
// times 2^(16 - L)), hence of 2^(16 - kQuickBits), while a limit clamped to 0xFFFF lies above
// every look-ahead once bit 0 is cleared. The symbol then depends on v's top L bits only, which
// the prefix fixes: limits[L - 1] <= lo < 0xFFFF, so limits[L - 1] is unclamped, a multiple of
// 2^(16 - L), and subtracting it leaves the low 16 - L bits that the shift drops. Every other
// prefix defers to the search, starting at lo's length, which no v of the prefix can undercut.
void BuildQuickTable(DecodeTable& table) {
  uint32_t length = 1;
  for (uint32_t t = 0; t < (1u << kQuickBits); t++) {
    const uint32_t lo = t << kQuickShift;
    length = FindLength(table, lo, length);
    if (length <= kQuickBits) {
      table.quick[t] = uint16_t((length << kQuickLengthShift) | SymbolAt(table, lo, length));
    } else {
      table.quick[t] = uint16_t(length);
    }
  }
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
  BuildQuickTable(table);
}

uint32_t SearchSymbol(const DecodeTable& table, uint32_t v, uint32_t firstLength, uint32_t& length) {
  v &= 0xFFFE;  // lets the all-ones code of a complete code pass a limit clamped to 0xFFFF
  length = FindLength(table, v, firstLength != 0 ? firstLength : 1);
  return SymbolAt(table, v, length);
}
