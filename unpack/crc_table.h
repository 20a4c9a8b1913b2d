// The byte-wise table of the archive's CRC-32 (the reflected polynomial 0xEDB88320), and the step
// that defines the checksum with it. The cipher reads the table's entries; the archive's data
// checksum (archive/checksum.h) is this step, with fast forms built from the same table. Here,
// below both, so that the cipher takes nothing from the layer above it.
#pragma once

#include <cstdint>

constexpr uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected

// table[b]: the CRC register after byte b, from register 0.
void BuildCrcTable(uint32_t table[256]);

// One byte into a running CRC-32.
inline uint32_t CrcStep(const uint32_t table[256], uint32_t value, uint8_t byte) {
  return table[(value ^ byte) & 0xFF] ^ (value >> 8);
}
