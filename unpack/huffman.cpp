// Placeholder until the decode tables land.
#include "unpack/huffman.h"

void BuildDecodeTable(const uint8_t*, DecodeTable& table, uint32_t count) { table.symbolCount = count; }
uint32_t DecodeSymbol(BitInput& in, const DecodeTable&) { return in.decodedSymbol = 0; }
