// Fuzz targets of the decoder: plain functions over a byte string, so that a fuzzing engine, the
// stand-alone driver and a regression run over a corpus all call the same code.
//
// Each target crashes (through an assert or a sanitizer) on a fault and returns 0 otherwise.
// What they check beyond memory safety is the decoder's promise to its callers: every piece it
// hands to the output lies inside the window, an entry never yields more than its size plus one
// match, and every entry ends (the guard against streams without output).
#pragma once

#include <cstddef>
#include <cstdint>

// One non-solid entry. Bytes 0..2: the unpacked size in the low 21 bits (little-endian, 0 to
// 2 MB); the rest is the packed data.
int FuzzDecodeEntry(const uint8_t* data, size_t size);

// A solid chain of one to four entries. Byte 0: the entry count (low 2 bits + 1); then per entry
// 3 bytes: the unpacked size in the low 21 bits (0 to 2 MB) and the solid flag in the top bit
// (the first entry is never solid); the rest is shared out evenly as the entries' packed data.
int FuzzDecodeSolidChain(const uint8_t* data, size_t size);
