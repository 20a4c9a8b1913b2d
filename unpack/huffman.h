// Canonical-Huffman decode tables built from code lengths (1 to 15 bits; 0 = no code).
#pragma once

#include <cstdint>

#include "unpack/bit_input.h"

constexpr uint32_t kMaxTableSymbols = 298;  // the largest alphabet, the main table

struct DecodeTable {
  uint32_t symbolCount;                // alphabet size given to the last build
  uint32_t limits[16];                 // limits[L]: exclusive bound of left-justified codes of length <= L
  uint32_t positions[16];              // positions[L]: first symbol-list index of length L
  uint32_t symbols[kMaxTableSymbols];  // by code length, then by symbol value
};

void BuildDecodeTable(const uint8_t* lengths, DecodeTable& table, uint32_t count);
uint32_t DecodeSymbol(BitInput& in, const DecodeTable& table);
