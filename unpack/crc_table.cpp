// The byte-wise CRC-32 table (see crc_table.h): each entry is its byte run through the eight
// shift-and-reduce steps of the reflected polynomial.
#include "unpack/crc_table.h"

void BuildCrcTable(uint32_t table[256]) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ kCrcPolynomial : c >> 1;
    table[i] = c;
  }
}
