// The table block: the code lengths of the main, distance and repeat-length tables, themselves
// Huffman-coded with a 19-symbol code-length code.
//
// Layout written: multimedia flag (always 0 here), keep flag, 19 four-bit code-length lengths,
// then the 374 lengths as code-length symbols. With the keep flag set a symbol 0..15 is the
// difference mod 16 to the length at the same position in the previous block; with it clear the
// previous lengths count as zero and the symbol is the length itself. Symbol 16 repeats the length
// just written 3..6 times, 17 and 18 write 3..10 and 11..138 zeros (absolute in both modes). The
// planner tries both modes and keeps the cheaper.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/bit_writer.h"
#include "unpack/format20.h"

struct LengthCodeStep {
  uint8_t symbol;     // code-length symbol 0..18
  uint8_t extra;      // run extra field for 16, 17, 18
};

struct TableBlockPlan {
  bool keep;                                  // lengths coded as differences to the previous block
  uint8_t codeLengths[kCodeLengthSymbols];    // the 19 lengths of the code-length code
  uint16_t codes[kCodeLengthSymbols];         // their canonical codes
  std::vector<LengthCodeStep> steps;          // the coded sequence for the 374 lengths
  uint64_t bits;                              // size of the whole block in bits
};

// previous: the lengths of the block before (all zero after a reset); lengths: the new ones.
void PlanTableBlock(const uint8_t previous[kTableLengths], const uint8_t lengths[kTableLengths],
                    TableBlockPlan& plan);
void WriteTableBlock(BitWriter& w, const TableBlockPlan& plan);
