// Canonical Huffman codes for the encoder: code lengths from symbol frequencies, limited to the
// decoder's 15 bits, and the code values the decoder's table build implies for those lengths
// (shorter codes first, and within one length, lower symbol values first).
#pragma once

#include <cstdint>

#include "unpack/format20.h"  // kMaxCodeLength: the longest code the decoder reads

// Lengths for `count` symbols from their frequencies, none longer than maxBits (at most 15, and
// large enough for every used symbol to fit). Unused symbols (frequency 0) get 0. Two or more used
// symbols get a complete code; a lone used symbol gets length 1 (the code 0), which the decoder
// reads as one bit; no used symbol gives all zeros.
void BuildCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t maxBits, uint8_t* lengths);
// Canonical code values for the lengths (0 = no code), right-aligned in their length.
void AssignCanonicalCodes(const uint8_t* lengths, uint32_t count, uint16_t* codes);
