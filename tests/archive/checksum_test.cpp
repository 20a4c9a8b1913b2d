// The data checksums against values worked out independently of this code, and the fast CRC-32
// against the byte-wise definition.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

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

// Every length around the word, lane, fold and register sizes, from every alignment and with
// every kind of running value, then long buffers continued from pieces cut at random places:
// every fast form this processor has gives the byte-wise result.
TEST(Crc32, FastFormsAgreeWithTheDefinition) {
  auto fastest = std::make_unique<Crc32Tables>();
  BuildCrc32Tables(*fastest);
  uint32_t table[256];
  BuildCrcTable(table);
  ASSERT_TRUE(std::equal(table, table + 256, fastest->slices[0])) << "slice 0 is the definition's table";

  std::mt19937 random(9);
  std::vector<uint8_t> data(1 << 20);
  for (uint8_t& b : data) b = uint8_t(random());
  std::fill(data.begin() + 5000, data.begin() + 9000, 0);  // runs of zeros and ones too
  std::fill(data.begin() + 9000, data.begin() + 12000, 0xFF);
  const uint32_t whole = UpdateCrc32(table, 0xFFFFFFFFu, data.data(), data.size());

  auto tables = std::make_unique<Crc32Tables>(*fastest);
  for (int form = kCrcSliced; form <= fastest->form; form++) {
    tables->form = CrcForm(form);
    for (const uint32_t start : {0xFFFFFFFFu, 0u, 0x12345678u}) {
      for (size_t offset = 0; offset < 16; offset++) {
        for (size_t length = 0; length <= 600; length++) {
          const uint8_t* p = data.data() + 4990 + offset * 601 + length;
          ASSERT_EQ(UpdateCrc32(*tables, start, p, length), UpdateCrc32(table, start, p, length))
              << "form " << form << ", " << offset << "/" << length;
        }
      }
    }

    EXPECT_EQ(UpdateCrc32(*tables, 0xFFFFFFFFu, data.data(), data.size()), whole) << "form " << form;
    for (int round = 0; round < 20; round++) {
      uint32_t running = 0xFFFFFFFFu;
      for (size_t at = 0; at < data.size();) {
        const size_t piece = std::min<size_t>(data.size() - at, random() % (round < 10 ? 700 : 200000));
        running = UpdateCrc32(*tables, running, data.data() + at, piece);
        at += piece;
      }
      EXPECT_EQ(running, whole) << "form " << form << ", round " << round;
    }
  }
  if (fastest->form != kCrcFoldedWide) {
    std::printf("note: this processor has CRC forms up to %d of %d; the others did not run\n", int(fastest->form),
                int(kCrcFoldedWide));
  }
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
