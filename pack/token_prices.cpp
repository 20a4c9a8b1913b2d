// Symbol, token and block prices; see token_prices.h.
#include "pack/token_prices.h"

#include <algorithm>

#include "pack/code_lengths.h"
#include "pack/match_slots.h"

namespace {

// Covered bytes priced one by one; beyond that at the average literal price.
constexpr uint32_t kExactPricedBytes = 8;

// The literal average and the length prices, from the prices of the symbols.
void FinishPrices(Prices& p) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 256; i++) sum += p.bits[i];
  // Rounds down: 255 literals at 8 bits and one at 12 sum to 2052, which gives 8.
  p.averageLiteral = sum / 256;
  for (uint32_t value = 0; value < 256; value++) {
    // Both tables use the same slot and extra bits for a value, so only the slot symbol's price
    // differs. The value is the length less its minimum, as PriceToken subtracts it.
    const SlotCode code = FindLengthSlot(value);
    p.ordinaryLength[value] = p.bits[kFirstMatchSymbol + code.slot] + code.extraBits;
    p.recentLength[value] = p.bits[kRepeatTableStart + code.slot] + code.extraBits;
  }
}

}  // namespace

void SetFlatPrices(Prices& p) {
  // Fills the whole array first; the two loops after it overwrite the distance and repeat-length
  // ranges.
  for (uint32_t i = 0; i < kTableLengths; i++) p.bits[i] = 8;
  for (uint32_t i = kDistanceTableStart; i < kRepeatTableStart; i++) p.bits[i] = 6;
  for (uint32_t i = kRepeatTableStart; i < kTableLengths; i++) p.bits[i] = 5;
  FinishPrices(p);
}

void PricesFromTokens(const std::vector<Token>& tokens, size_t from, Prices& p) {
  uint32_t frequencies[kTableLengths] = {};
  for (size_t i = from; i < tokens.size(); i++) CountToken(tokens[i], frequencies);
  uint8_t lengths[kTableLengths];
  BuildBlockLengths(frequencies, lengths);
  // Left at 0, a symbol without a code would look free to the parser.
  for (uint32_t i = 0; i < kTableLengths; i++) p.bits[i] = lengths[i] != 0 ? lengths[i] : kMissingCodeBits;
  FinishPrices(p);
}

uint32_t PriceCovered(const Prices& p, const uint8_t* bytes, uint32_t length) {
  // A length of 20 prices 8 bytes singly and adds 12 averages, so no more than 8 bytes are read.
  const uint32_t exact = std::min(length, kExactPricedBytes);
  uint32_t bits = 0;
  for (uint32_t i = 0; i < exact; i++) bits += p.bits[bytes[i]];
  return bits + (length - exact) * p.averageLiteral;
}

uint32_t DistancePrice(const Prices& p, uint32_t distance) {
  const SlotCode code = FindDistanceSlot(distance);
  return p.bits[kDistanceTableStart + code.slot] + code.extraBits;
}

uint32_t PriceToken(const Prices& p, const Token& t) {
  // Tested from the highest symbol range down, so one lower bound per kind is enough.
  if (t.symbol >= kFirstMatchSymbol) {
    return p.ordinaryLength[t.length - MinOrdinaryLength(t.distance)] + DistancePrice(p, t.distance);
  }
  if (t.symbol >= kFirstShortSymbol) return p.bits[t.symbol] + FindShortSlot(t.distance).extraBits;
  // The length must reach the minimum for its distance, or the unsigned index wraps.
  if (t.symbol >= kFirstRecentSymbol) return p.bits[t.symbol] + p.recentLength[t.length - MinRecentLength(t.distance)];
  return p.bits[t.symbol];
}

// Changes the caller's frequencies, so EmitBlock passes a copy and prices the block by its true
// counts.
void BuildBlockLengths(uint32_t frequencies[kTableLengths], uint8_t lengths[kTableLengths]) {
  frequencies[kTableBlockSymbol] = std::max<uint32_t>(frequencies[kTableBlockSymbol], 1);
  bool other = false;
  for (uint32_t i = 0; i < kMainSymbols; i++) other = other || (i != kTableBlockSymbol && frequencies[i] != 0);
  // A block without tokens thus has literal 0 and the table-block symbol, each counted once.
  if (!other) frequencies[0] = 1;
  BuildCodeLengths(frequencies, kMainSymbols, kMaxCodeLength, lengths);
  BuildCodeLengths(frequencies + kDistanceTableStart, kDistanceSymbols, kMaxCodeLength,
                   lengths + kDistanceTableStart);
  BuildCodeLengths(frequencies + kRepeatTableStart, kRepeatSymbols, kMaxCodeLength, lengths + kRepeatTableStart);
}

// Extra bits are left out: they are the same under either set of tables and cancel when EmitBlock
// compares.
uint64_t PriceCodes(const uint32_t frequencies[kTableLengths], const uint8_t lengths[kTableLengths]) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < kTableLengths; i++) {
    // Must precede the missing-code test, since an unused symbol needs no code.
    if (frequencies[i] == 0) continue;
    // As the price of the current tables, this maximum makes EmitBlock choose new ones.
    if (lengths[i] == 0) return UINT64_MAX;
    bits += uint64_t(frequencies[i]) * lengths[i];
  }
  return bits;
}
