// Long solid chains of random symbols against the byte-by-byte model of the window: every kind of
// match at every distance (patterns shorter than a word, sources in the window's previous round,
// sources just ahead of the write position), copies that wrap the window, flushes inside an entry,
// table blocks in the middle and behind the last symbol, non-solid entries within the chain; and
// literal runs, against the same model.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/unpack/lz_test_stream.h"

namespace {

// A complete code with a code for every symbol: split random leaves until there are enough.
std::vector<uint8_t> RandomCompleteLengths(size_t count, std::mt19937& random) {
  std::vector<uint8_t> depths = {0};
  while (depths.size() < count) {
    const size_t pick = random() % depths.size();
    if (depths[pick] >= 15) continue;
    depths[pick]++;
    depths.push_back(depths[pick]);
  }
  std::shuffle(depths.begin(), depths.end(), random);
  return depths;
}

std::vector<uint8_t> RandomTables(std::mt19937& random) {
  std::vector<uint8_t> lengths = RandomCompleteLengths(298, random);
  const std::vector<uint8_t> distance = RandomCompleteLengths(48, random);
  const std::vector<uint8_t> repeat = RandomCompleteLengths(28, random);
  lengths.insert(lengths.end(), distance.begin(), distance.end());
  lengths.insert(lengths.end(), repeat.begin(), repeat.end());
  return lengths;
}

uint32_t RandomDistance(std::mt19937& random) {
  switch (random() % 5) {
    case 0: return 1 + random() % 8;
    case 1: return 1 + random() % 300;
    case 2: return 1 + random() % 70000;
    // Just ahead of the write position: the bytes the last copy may have run over and put back.
    case 3: return kWindowSize - random() % 40;
    default: return 1 + random() % kWindowSize;
  }
}

uint32_t RandomLength(std::mt19937& random, uint32_t least, uint32_t most) {
  const uint32_t span = most - least + 1;
  return least + (random() % 3 == 0 ? random() % span : random() % std::min<uint32_t>(span, 12));
}

// Writes random symbols until the entry has produced at least `target` bytes.
void WriteRandomSymbols(LzStream& s, WindowModel& model, size_t target, std::mt19937& random) {
  const size_t start = model.output.size();
  while (model.output.size() - start < target) {
    const uint32_t pick = random() % 100;
    if (pick < 45) {
      s.Literal(uint8_t("setup payload "[random() % 14] + (random() % 4 == 0 ? random() : 0)));
    } else if (pick < 68) {
      const uint32_t dist = RandomDistance(random);
      const uint32_t bonus = (dist >= 0x2000) + (dist >= 0x40000);
      s.Match(RandomLength(random, 3 + bonus, 258 + bonus), dist);
    } else if (pick < 76) {
      s.Short(1 + random() % 256);
    } else if (pick < 88) {
      const uint32_t back = 1 + random() % 4;
      const uint32_t dist = s.recent[(s.recentCount - back) & 3];
      const uint32_t bonus = (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000);
      s.Recent(back, RandomLength(random, 2 + bonus, 257 + bonus));
    } else if (pick < 99) {
      s.RepeatLast();
    } else {
      s.MidTables(RandomTables(random), random() % 2 == 0);
    }
  }
}

TEST(LzRandomTest, SolidChainsMatchTheModel) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    DecoderRig rig;
    WindowModel model;
    LzStream s;
    s.model = &model;
    const size_t targets[] = {70000, 0, 1500000, 1, 300000, 900000, 5000};
    for (size_t index = 0; index < std::size(targets); index++) {
      const bool solid = index != 0 && index != 4;
      s.StartEntry(solid);
      if (!solid) s.Tables(RandomTables(random), random() % 2 == 0);
      const size_t before = model.output.size();
      WriteRandomSymbols(s, model, targets[index], random);
      if (random() % 2 == 0) s.MidTables(RandomTables(random), true);  // read behind the end
      const int32_t produced = int32_t(model.output.size() - before);
      const MemoryEntry e = rig.Run(s.Finish(), produced, solid);
      ASSERT_EQ(e.output.size(), size_t(produced)) << "seed " << seed << " entry " << index;
      EXPECT_TRUE(std::equal(e.output.begin(), e.output.end(), model.output.begin() + before))
          << "seed " << seed << " entry " << index;
      EXPECT_EQ(rig.counterAfter, -1) << "seed " << seed << " entry " << index;
      EXPECT_EQ(rig.result, kUnpackOk) << "seed " << seed << " entry " << index;
    }
  }
}

// Literal runs: tables that give one code length most of the literal code space, so that runs of
// literals of that length are read with lookups ahead of their place. Each stream mixes them with
// literals of other lengths and with matches, so that runs break at every position, and changes
// to a table without runs and back.
TEST(LzRandomTest, LiteralRunsMatchTheModel) {
  struct Case {
    const char* what;
    uint8_t runLength;     // the literals 0 to runCount - 1 get it
    uint32_t runCount;
    uint8_t otherLiterals;  // the other literals
    uint8_t otherSymbols;   // 256 to 297
  };
  const Case cases[] = {
      {"8-bit literals, as in data that hardly compresses", 8, 200, 10, 10},
      {"9-bit literals, every one", 9, 256, 0, 7},
      {"one 1-bit literal", 1, 1, 10, 8},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> lengths = EveryCodeLengths();
    for (uint32_t symbol = 0; symbol < 298; symbol++) {
      lengths[symbol] = symbol < c.runCount ? c.runLength : symbol < 256 ? c.otherLiterals : c.otherSymbols;
    }
    std::mt19937 random(c.runLength);
    DecoderRig rig;
    WindowModel model;
    LzStream s;
    s.model = &model;
    s.StartEntry(false);
    s.Tables(lengths);
    for (int part = 0; part < 3; part++) {
      for (int i = 0; i < 200000; i++) {
        const uint32_t pick = random() % 100;
        if (pick < 75 || c.otherLiterals == 0) {
          s.Literal(uint8_t(random() % c.runCount));
        } else if (pick < 85) {
          s.Literal(uint8_t(c.runCount + random() % (256 - c.runCount)));
        } else if (pick < 95) {
          s.Match(3 + random() % 20, 1 + random() % 5000);
        } else {
          s.Short(1 + random() % 256);
        }
      }
      // Away from the run table and back, through table blocks in the middle.
      s.MidTables(part == 0 ? EveryCodeLengths() : lengths);
    }
    const int32_t produced = int32_t(model.output.size());
    const MemoryEntry e = rig.Run(s.Finish(), produced, false);
    ASSERT_EQ(e.output.size(), size_t(produced)) << c.what;
    EXPECT_TRUE(e.output == model.output) << c.what;
    EXPECT_EQ(rig.counterAfter, -1) << c.what;
    EXPECT_EQ(rig.result, kUnpackOk) << c.what;
  }
}

}  // namespace
