// The two data checksums of the archive and the standard CRC-32 the headers use.
//
// The running CRC-32 carries no final complement: the driver compares the finished running value
// with the complement of the stored file CRC. The rotating 16-bit sum belongs to archives found by
// the old marker and is compared as it is. Both loops are a table step or an add-and-rotate per
// byte; nothing else happens in them, since they run over every extracted byte.
#include "archive/checksum.h"

void BuildCrcTable(uint32_t table[256]) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
}

uint32_t UpdateCrc32(const uint32_t table[256], uint32_t value, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; i++) value = table[(value ^ data[i]) & 0xFF] ^ (value >> 8);
  return value;
}

uint32_t UpdateRotateSum16(uint32_t value, const uint8_t* data, size_t count) {
  uint32_t sum = value & 0xFFFF;
  for (size_t i = 0; i < count; i++) {
    sum = (sum + data[i]) & 0xFFFF;
    sum = ((sum << 1) | (sum >> 15)) & 0xFFFF;
  }
  return sum;
}

uint32_t Crc32Of(const uint32_t table[256], const uint8_t* data, size_t count) {
  return ~UpdateCrc32(table, 0xFFFFFFFFu, data, count);
}
