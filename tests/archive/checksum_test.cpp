// The data checksums against values worked out independently of this code.
#include <gtest/gtest.h>

#include "archive/checksum.h"

namespace {

TEST(Crc32, MatchesTheStandardCheckValueAndTable) {
  uint32_t table[256];
  BuildCrcTable(table);
  EXPECT_EQ(table[1], 0x77073096u);
  EXPECT_EQ(table[255], 0x2D02EF8Du);
  const uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Crc32Of(table, text, sizeof text), 0xCBF43926u);
  // The running value carries no final complement and continues across pieces.
  const uint32_t running = UpdateCrc32(table, UpdateCrc32(table, 0xFFFFFFFFu, text, 4), text + 4, 5);
  EXPECT_EQ(running, ~0xCBF43926u);
}

TEST(RotateSum16, AddsThenRotatesWithinSixteenBits) {
  struct Case {
    uint32_t start;
    std::vector<uint8_t> data;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, {}, 0},
      {0, {0x01, 0x02}, 0x0008},
      {0, {0xFF, 0xFF}, 0x05FA},
      {0x8000, {0x00}, 0x0001},        // the top bit comes round to the bottom
      {0x12348000, {0x00}, 0x0001},    // only the low 16 bits of the start count
      {0, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, 0x735E},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateRotateSum16(c.start, c.data.data(), c.data.size()), c.expected)
        << "start " << c.start << ", " << c.data.size() << " bytes";
  }
}

}  // namespace
