// A test-only writer of packed bit streams, most significant bit first, for hand-made inputs.
//
// Tests write a stream field by field, one commented call each, so that a reader of the test sees
// what the decoder is asked to read. The writer is deliberately independent of the build side's
// stream writer: a fault shared by a writer and a reader made by the same hands would pass a
// round trip unnoticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TestBitWriter {
  std::vector<uint8_t> bytes;  // the stream so far; the last byte is padded with zero bits
  uint32_t bitCount = 0;       // bits written
};

// Appends the low `count` bits of value (count 0 to 32), highest first.
void PutBits(TestBitWriter& w, uint32_t value, int count);

// A canonical code from chosen lengths (0 = no code), assigned as the decoder's tables expect:
// by length, then by symbol value.
struct TestCode {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
};
TestCode MakeTestCode(const std::vector<uint8_t>& lengths);

// Appends the code of symbol; a symbol without a code is a fault of the test.
void PutSymbol(TestBitWriter& w, const TestCode& code, uint32_t symbol);

// An ordinary table block of 374 lengths (main 298, distance 48, repeat length 28). The
// code-length table gives symbols 0 to 15 a 4-bit code each and the runs none. previous null:
// keep flag clear, each length written as itself; else keep flag set, each length written as its
// difference modulo 16 to previous[i].
constexpr size_t kTestTableLengths = 374;
void PutTableBlock(TestBitWriter& w, const uint8_t* lengths, const uint8_t* previous = nullptr);
