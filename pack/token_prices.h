// Prices in bits: of every symbol under a code made from a parse's own tokens, of whole tokens, and
// of a block's symbols under a given code. The parsers choose by them; the token emitter decides
// by them whether new tables pay.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/parse_tokens.h"
#include "unpack/format20.h"

// Price of a symbol the code has none for: a new block would give it one.
constexpr uint32_t kMissingCodeBits = 12;

// Bit prices of every block position and of literals.
struct Prices {
  uint32_t bits[kTableLengths];
  uint32_t averageLiteral;
  uint32_t ordinaryLength[256];  // by coded length value: length slot code and extra bits
  uint32_t recentLength[256];    // the same in the repeat-length table
};

// Flat guesses, for a parse that has no tokens to learn from yet.
void SetFlatPrices(Prices& p);
// Prices from the code that tokens[from, end) would get (see BuildBlockLengths), with every
// symbol they did not use priced as a little longer than the longest they did.
void PricesFromTokens(const std::vector<Token>& tokens, size_t from, Prices& p);

// The bytes a match would cover, priced as literals: the first few one by one, the rest at the
// average literal price.
uint32_t PriceCovered(const Prices& p, const uint8_t* bytes, uint32_t length);
uint32_t DistancePrice(const Prices& p, uint32_t distance);
uint32_t PriceToken(const Prices& p, const Token& t);

// Tables from a block's frequencies. Every main table gets the table-block symbol, so that any
// later block (in this entry or the next solid one) can be announced, and at least one other
// symbol, which the end of the entry writes as its filler; the frequencies are raised to match.
void BuildBlockLengths(uint32_t frequencies[kTableLengths], uint8_t lengths[kTableLengths]);
// Bits of a block's codes under the given lengths; UINT64_MAX when a used symbol has no code.
uint64_t PriceCodes(const uint32_t frequencies[kTableLengths], const uint8_t lengths[kTableLengths]);
