// Data checksums of the archive: the reflected CRC-32 (0xEDB88320) of the new layout, without a
// final complement, and the rotating 16-bit sum of the old layout.
//
// The CRC-32 comes in two forms with the same results: the byte-wise table step that defines it
// (a 256-entry table, unpack/crc_table.h, which the cipher reads too), and the fast form the extraction runs over
// every byte it produces (Crc32Tables: eight tables for eight bytes per step, or carry-less
// multiplication of 16-byte lanes, or of four lanes at once, where the processor has it, chosen
// when the tables are built).
#pragma once

#include <cstddef>
#include <cstdint>

#include "unpack/crc_table.h"

enum ChecksumKind : int { kChecksumRotateSum16 = 1, kChecksumCrc32 = 2 };

// --- the definition, a byte at a time

// Continues a running CRC-32 (start 0xFFFFFFFF; the finished value is the complement of the
// stored file CRC).
uint32_t UpdateCrc32(const uint32_t table[256], uint32_t value, const uint8_t* data, size_t count);
// The standard CRC-32 of a buffer (complemented), as stored in file headers.
uint32_t Crc32Of(const uint32_t table[256], const uint8_t* data, size_t count);

// --- the fast form

constexpr int kCrcSlices = 8;

// The fast forms, each using those before it for the ends of a run. A form needs the processor's
// instructions and the build's code for them: the 32-bit build has the sliced form alone.
enum CrcForm : int32_t {
  kCrcSliced = 0,      // eight bytes per step with the tables, anywhere
  kCrcFolded = 1,      // runs of 64 bytes or more folded in 16-byte lanes (x86-64)
  kCrcFoldedWide = 2,  // runs of 256 bytes or more folded in 64-byte registers (x86-64)
};

struct Crc32Tables {
  // slices[k][b]: the CRC register after byte b followed by k zero bytes, from register 0.
  // slices[0] is the byte-wise table of the definition.
  uint32_t slices[kCrcSlices][256];
  // The fastest form this processor and build have. Tests and the benchmark lower it on a copy
  // to run the others.
  CrcForm form;
};

void BuildCrc32Tables(Crc32Tables& tables);
// Continues a running CRC-32 like the byte-wise UpdateCrc32, with the same result, in the form
// the tables name.
uint32_t UpdateCrc32(const Crc32Tables& tables, uint32_t value, const uint8_t* data, size_t count);

// --- the old layout's sum

// Continues a RotateSum16 from the low 16 bits of value; the result is zero-extended.
uint32_t UpdateRotateSum16(uint32_t value, const uint8_t* data, size_t count);
