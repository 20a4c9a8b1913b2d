// The test-only bit writer: plain bit-at-a-time appends, slow and obviously right.
#include "tests/support/test_bit_writer.h"

#include <gtest/gtest.h>

void PutBits(TestBitWriter& w, uint32_t value, int count) {
  ASSERT_TRUE(count >= 0 && count <= 32) << "bit count " << count;
  for (int i = count - 1; i >= 0; i--) {
    if (w.bitCount % 8 == 0) w.bytes.push_back(0);
    if ((value >> i) & 1) w.bytes.back() |= uint8_t(0x80 >> (w.bitCount % 8));
    w.bitCount++;
  }
}

TestCode MakeTestCode(const std::vector<uint8_t>& lengths) {
  TestCode code;
  code.lengths = lengths;
  code.codes.assign(lengths.size(), 0);
  uint32_t next = 0;
  for (uint8_t length = 1; length <= 15; length++) {
    for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
      if (lengths[symbol] == length) code.codes[symbol] = next++;
    }
    next <<= 1;
  }
  return code;
}

void PutSymbol(TestBitWriter& w, const TestCode& code, uint32_t symbol) {
  ASSERT_LT(symbol, code.lengths.size());
  ASSERT_NE(code.lengths[symbol], 0) << "symbol " << symbol << " has no code";
  PutBits(w, code.codes[symbol], code.lengths[symbol]);
}

void PutTableBlock(TestBitWriter& w, const uint8_t* lengths, const uint8_t* previous) {
  PutBits(w, 0, 1);                         // multimedia flag: clear
  PutBits(w, previous != nullptr ? 1 : 0, 1);  // keep flag
  for (int symbol = 0; symbol < 19; symbol++) {
    PutBits(w, symbol < 16 ? 4 : 0, 4);     // code-length table: 0..15 get 4 bits, runs none
  }
  // With sixteen 4-bit codes, the code of code-length symbol s is s itself.
  for (size_t i = 0; i < kTestTableLengths; i++) {
    const uint8_t base = previous != nullptr ? previous[i] : 0;
    PutBits(w, uint32_t(lengths[i] - base) & 0x0F, 4);
  }
}
