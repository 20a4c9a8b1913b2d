// What the pieces of the LZ decoder share and its callers do not need: the meaning of a lookup
// entry to the decoder (the four tables' entry functions, which the table reader builds with and
// the step loop decodes with), and the operations one piece calls in another.
//
// The entry functions are inline here, so that each table build and each decode inlines them.
#pragma once

#include <cstdint>

#include "unpack/format20.h"
#include "unpack/huffman.h"
#include "unpack/unpack20.h"

// ===== lookup-table entries ======================================================================

// Kinds of main-table entries. A literal is told apart by its flag, the top bit of the value field,
// which no other entry's value reaches; its kind field is 0. Kind 0 is also that of an entry that
// sends the look-ahead to the search, so that a lookup table never built (all zero) decodes as
// the definition does.
constexpr uint32_t kOtherKind = 0;    // value: the symbol (269)
constexpr uint32_t kMatchKind = 1;    // value: length base + kMatchBaseLength; extra: the length's extra bits
constexpr uint32_t kShortKind = 2;    // value: distance base + 1; extra: the distance's extra bits
constexpr uint32_t kRecentKind = 3;   // value: 0 for the last match again (256), else the age of
                                      // the recent distance, 1 (257, the newest) to 4 (260)
constexpr uint32_t kLiteralFlag = 0x80000000u;  // with the byte in the value's low bits

inline uint32_t MainSymbolEntry(uint32_t symbol) {
  if (symbol < 256) return MakeEntry(0, symbol, 0) | kLiteralFlag;
  if (symbol >= kFirstMatchSymbol) {
    const uint32_t slot = symbol - kFirstMatchSymbol;
    return MakeEntry(kMatchKind, kLengthBase[slot] + kMatchBaseLength, kLengthBits[slot]);
  }
  if (symbol >= kFirstShortSymbol && symbol < kTableBlockSymbol) {
    const uint32_t slot = symbol - kFirstShortSymbol;
    return MakeEntry(kShortKind, kShortBase[slot] + 1u, kShortBits[slot]);
  }
  if (symbol < kFirstShortSymbol) return MakeEntry(kRecentKind, symbol - kRepeatLastSymbol, 0);
  return MakeEntry(kOtherKind, symbol, 0);
}

inline uint32_t DistanceSymbolEntry(uint32_t slot) {
  return MakeEntry(0, kDistanceBase[slot] + 1, kDistanceBits[slot]);
}

inline uint32_t RepeatLengthSymbolEntry(uint32_t slot) {
  return MakeEntry(0, kLengthBase[slot] + kRecentBaseLength, kLengthBits[slot]);
}

// Read with the 16-bit look-ahead, which leaves no room for a run's extra field: that is read
// on its own.
inline uint32_t CodeLengthSymbolEntry(uint32_t symbol) { return MakeEntry(0, symbol, 0); }

// ===== across the pieces ========================================================================

// Hands the bytes between the flush position and the write position to the output (lz_entry.cpp).
void FlushWindow(LzDecoder& d);

// Reads a table block at the bit input's position and builds the tables it describes
// (lz_tables.cpp).
void LoadHuffmanTables(LzDecoder& d);

// After an entry's last step: reads a table block that stands behind its last symbol, if one does
// (lz_tables.cpp).
void LoadTrailingTables(LzDecoder& d);

// Runs the entry's steps from the bit input, the window positions, the history and
// io.unpackedLeft in the record until no bytes are due, and writes them back (lz_steps.cpp).
// window is d.window, handed over as an argument: the hot loop compiles measurably better for it.
// Returns an UnpackResult.
int RunSteps(LzDecoder& d, uint8_t* window);
