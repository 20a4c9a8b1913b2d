// Data checksums of the archive: the reflected CRC-32 (0xEDB88320) of the new layout, without a
// final complement, and the rotating 16-bit sum of the old layout.
#pragma once

#include <cstddef>
#include <cstdint>

enum ChecksumKind : int { kChecksumRotateSum16 = 1, kChecksumCrc32 = 2 };

void BuildCrcTable(uint32_t table[256]);
// Continues a running CRC-32 (start 0xFFFFFFFF; the finished value is the complement of the
// stored file CRC).
uint32_t UpdateCrc32(const uint32_t table[256], uint32_t value, const uint8_t* data, size_t count);
// Continues a RotateSum16 from the low 16 bits of value; the result is zero-extended.
uint32_t UpdateRotateSum16(uint32_t value, const uint8_t* data, size_t count);

// The standard CRC-32 of a buffer (complemented), as stored in file headers.
uint32_t Crc32Of(const uint32_t table[256], const uint8_t* data, size_t count);
