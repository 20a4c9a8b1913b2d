// Streams built symbol by symbol with the emitters and read back by the real decoder.
//
// Beside the emitters runs a plain model of what the decoder must produce: a growing byte list
// (a fresh window reads as zeros) and its own ring of recent distances. The decoder's output has
// to equal the model's, and the emitters' mirror of the decoder has to agree with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "memory_decode.h"
#include "pack/code_lengths.h"
#include "pack/match_slots.h"
#include "pack/packed_encryption.h"
#include "pack/stream_writer.h"
#include "unpack/bit_input.h"

namespace {

struct Model {
  std::vector<uint8_t> out;  // everything the stream has produced since its last reset
  uint32_t ring[4] = {};
  uint32_t count = 0;
  uint32_t lastLength = 0, lastDistance = 0;
};

uint8_t ModelByte(const Model& m, uint32_t distance) {
  return distance <= m.out.size() ? m.out[m.out.size() - distance] : 0;
}

void ModelCopy(Model& m, uint32_t length, uint32_t distance) {
  m.ring[m.count & 3] = distance;
  m.count++;
  m.lastLength = length;
  m.lastDistance = distance;
  for (uint32_t i = 0; i < length; i++) m.out.push_back(ModelByte(m, distance));
}

// One stream: the emitters' state, the model, and the byte count of the entry being written.
struct Script {
  StreamState s;
  Model m;
  size_t entryStart = 0;

  Script() { InitStreamState(s); }
  void Begin(bool solid) {
    BeginEntry(s, solid);
    if (!solid) m = Model{};
    entryStart = m.out.size();
  }
  uint32_t EntrySize() const { return uint32_t(m.out.size() - entryStart); }
  std::vector<uint8_t> EntryBytes() const { return {m.out.begin() + long(entryStart), m.out.end()}; }

  void Literal(uint8_t b) {
    EmitLiteral(s, b);
    m.out.push_back(b);
  }
  void Match(uint32_t length, uint32_t distance) {
    EmitMatch(s, length, distance);
    ModelCopy(m, length, distance);
  }
  void RepeatLast() {
    EmitRepeatLast(s);
    ModelCopy(m, m.lastLength, m.lastDistance);
  }
  void Recent(uint32_t k, uint32_t length) {
    const uint32_t distance = m.ring[(m.count - k) & 3];
    ASSERT_EQ(RecentDistance(s, k), distance);
    EmitRecentMatch(s, k, length);
    ModelCopy(m, length, distance);
  }
  void Short(uint32_t distance) {
    EmitShortMatch(s, distance);
    ModelCopy(m, 2, distance);
  }
};

// Lengths for the given main, distance and repeat-length frequencies.
std::vector<uint8_t> LengthsFor(const std::vector<uint32_t>& frequencies) {
  std::vector<uint8_t> lengths(kTableLengths);
  BuildCodeLengths(frequencies.data(), kMainSymbols, kMaxCodeLength, lengths.data());
  BuildCodeLengths(frequencies.data() + kDistanceTableStart, kDistanceSymbols, kMaxCodeLength,
                   lengths.data() + kDistanceTableStart);
  BuildCodeLengths(frequencies.data() + kRepeatTableStart, kRepeatSymbols, kMaxCodeLength,
                   lengths.data() + kRepeatTableStart);
  return lengths;
}

// Every symbol of every table coded, with frequencies from a seed so that lengths differ.
std::vector<uint8_t> FullLengths(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> f(kTableLengths);
  for (uint32_t& x : f) x = 1 + rng() % 1000;
  return LengthsFor(f);
}

// Only the given main symbols coded.
std::vector<uint8_t> MainOnlyLengths(const std::vector<std::pair<uint32_t, uint8_t>>& codes) {
  std::vector<uint8_t> lengths(kTableLengths, 0);
  for (const auto& c : codes) lengths[c.first] = c.second;
  return lengths;
}

// Literal codes of 9 bits and the table-block symbol alone at length 1, so that its code is 0:
// zero padding read as a symbol would announce a table block.
std::vector<uint8_t> LiteralsAndZeroTableCode() {
  std::vector<uint8_t> lengths(kTableLengths, 0);
  for (uint32_t b = 0; b < 256; b++) lengths[b] = 9;
  lengths[kTableBlockSymbol] = 1;
  return lengths;
}

TEST(StreamWriter, EverySymbolKindDecodes) {
  Script w;
  w.Begin(false);
  EmitTableBlock(w.s, FullLengths(1).data(), false);

  std::mt19937 rng(5);
  for (int i = 0; i < 300; i++) w.Literal(uint8_t(rng()));
  w.Match(5, 1);  // distance 1 repeats the last byte
  // Every length slot and its extra bits, at a distance without bonus.
  for (uint32_t length = 3; length <= 258; length += 1) w.Match(length, 10 + length % 7);
  // Every distance slot at both ends of its range, with the shortest length it allows.
  for (uint32_t slot = 0; slot < kDistanceSlots; slot++) {
    for (uint32_t distance = 1; distance <= kMaxDistance; distance++) {
      if (FindDistanceSlot(distance).slot != slot) continue;
      w.Match(MinOrdinaryLength(distance), distance);
      uint32_t last = distance;
      while (last < kMaxDistance && FindDistanceSlot(last + 1).slot == slot) last++;
      w.Match(MaxOrdinaryLength(last), last);
      break;
    }
  }
  // Recent distances across their bonus steps, shortest and longest lengths, all four ring places.
  for (const uint32_t distance : {256u, 257u, 8191u, 8192u, 262143u, 262144u}) {
    w.Match(MinOrdinaryLength(distance) + 1, distance);
    w.Recent(1, MinRecentLength(distance));
    w.Recent(1, MaxRecentLength(distance));
  }
  w.Recent(2, 20);
  w.Recent(3, 21);
  w.Recent(4, 22);
  w.RepeatLast();
  // Every short slot at both ends.
  for (const uint32_t distance : {1u, 4u, 5u, 8u, 9u, 16u, 17u, 32u, 33u, 64u, 65u, 128u, 129u, 192u, 193u, 256u}) {
    w.Short(distance);
  }
  w.RepeatLast();
  // A table block between symbols, then more symbols under the new tables.
  EmitTableBlock(w.s, FullLengths(2).data(), true);
  for (int i = 0; i < 50; i++) w.Literal(uint8_t(rng()));
  w.Match(MaxOrdinaryLength(kMaxDistance), kMaxDistance);
  w.Recent(2, 100);
  const std::vector<uint8_t> packed = FinishEntry(w.s);

  MemoryDecoder m;
  InitMemoryDecoder(m);
  EXPECT_EQ(DecodeEntry(m, packed, w.EntrySize(), false), w.EntryBytes());
  // Up to the bytes written: past them the decoder's buffer may hold what its copies ran over.
  ASSERT_LT(w.EntrySize(), kWindowSize);
  EXPECT_EQ(0, memcmp(m.window.data(), w.s.window.data(), w.EntrySize())) << "the mirror follows the window";
}

TEST(StreamWriter, LargestDistanceReachesOneWindowBack) {
  Script w;
  w.Begin(false);
  EmitTableBlock(w.s, FullLengths(3).data(), false);
  std::mt19937 rng(9);
  for (uint32_t i = 0; i < kMaxDistance + 7; i++) w.Literal(uint8_t(rng()));
  w.Match(260, kMaxDistance);
  w.Recent(1, 5);  // the same distance through the ring, with its bonus of three
  w.Match(12, kMaxDistance - 9);  // the source reaches round to 9 bytes after the destination
  const std::vector<uint8_t> packed = FinishEntry(w.s);

  MemoryDecoder m;
  InitMemoryDecoder(m);
  EXPECT_EQ(DecodeEntry(m, packed, w.EntrySize(), false), w.EntryBytes());
}

// A non-solid entry starts from a zero window, as the decoder's does, however the entries before
// left it: short of its end, filled past its end by literals, or by a match across it.
TEST(StreamWriter, ANonSolidEntryStartsFromAZeroWindow) {
  struct Case {
    const char* name;
    uint32_t literals;  // written first
    uint32_t match;     // then a match of this length at distance 3, 0 for none
  };
  const Case cases[] = {
      {"a few bytes", 1000, 0},
      {"literals past the window's end", kWindowSize + 500, 0},
      {"a match across the window's end", kWindowSize - 100, 250},
  };
  for (const Case& c : cases) {
    Script w;
    for (int entry = 0; entry < 2; entry++) {
      w.Begin(false);
      ASSERT_EQ(std::count(w.s.window.begin(), w.s.window.end(), 0), long(kWindowSize)) << c.name << ", entry " << entry;
      EmitTableBlock(w.s, FullLengths(4).data(), false);
      std::mt19937 rng(11);
      for (uint32_t i = 0; i < c.literals; i++) w.Literal(uint8_t(1 + rng() % 255));
      if (c.match != 0) w.Match(c.match, 3);
      // From near the start, the largest distance reaches back before the entry: zeros.
      w.Match(MaxOrdinaryLength(kMaxDistance), kMaxDistance);
      const std::vector<uint8_t> packed = FinishEntry(w.s);
      MemoryDecoder m;
      InitMemoryDecoder(m);
      EXPECT_EQ(DecodeEntry(m, packed, w.EntrySize(), false), w.EntryBytes()) << c.name;
    }
  }
}

TEST(StreamWriter, TableBlocksWithAndWithoutTheKeepFlag) {
  struct Step {
    const char* name;
    std::vector<uint8_t> lengths;
    bool expectKeep;
  };
  std::vector<uint8_t> sparse = MainOnlyLengths({{'x', 1}, {'y', 2}, {kTableBlockSymbol, 2}});
  std::vector<uint8_t> full = FullLengths(4);
  std::vector<uint8_t> fullChanged = full;  // a few lengths moved: differences are mostly 0
  std::swap(fullChanged[10], fullChanged[20]);
  std::swap(fullChanged[300], fullChanged[301]);
  const Step steps[] = {
      {"first block of the entry: previous lengths are zero", full, false},
      {"nearly the same lengths: differences pay", fullChanged, true},
      {"long zero runs against full previous lengths: absolute lengths pay", sparse, false},
      {"back to full lengths", full, false},
  };
  Script w;
  w.Begin(false);
  bool first = true;
  for (const Step& step : steps) {
    TableBlockPlan plan;
    PlanTableBlock(w.s.previousLengths, step.lengths.data(), plan);
    EXPECT_EQ(plan.keep, step.expectKeep) << step.name;
    const uint64_t before = BitPosition(w.s.out) + (first ? 0 : w.s.tables.lengths[kTableBlockSymbol]);
    EmitPlannedTableBlock(w.s, step.lengths.data(), plan, !first);
    EXPECT_EQ(BitPosition(w.s.out) - before, plan.bits) << step.name;
    first = false;
    // Symbols under the new tables prove the decoder built the same ones.
    for (const char c : std::string("xyxyyx")) w.Literal(uint8_t(c));
  }
  const std::vector<uint8_t> packed = FinishEntry(w.s);
  MemoryDecoder m;
  InitMemoryDecoder(m);
  EXPECT_EQ(DecodeEntry(m, packed, w.EntrySize(), false), w.EntryBytes());
}

// A small trailing table block (well under kStepRefillReach bytes) behind entries whose end
// sweeps over the decoder's refill points. The next solid entry is written with the new tables, so it decodes only
// if the decoder read them at the end of the entry before.
TEST(StreamWriter, TrailingTablesAreReadAcrossRefillPoints) {
  const std::vector<uint8_t> literals = LiteralsAndZeroTableCode();
  const std::vector<uint8_t> trailing = MainOnlyLengths({{'a', 1}, {'b', 2}, {kTableBlockSymbol, 2}});
  int withoutPaddingLost = 0;
  // The first two refills happen once the position passes kRefillBeforeStep and that plus the
  // bytes a refill brings; the sweep starts a little before each.
  const uint32_t firstRefill = kRefillBeforeStep + 1;
  const uint32_t secondRefill = firstRefill + (kInputSize - kInputCarry);
  for (const uint32_t target : {firstRefill - 23, secondRefill - 23}) {
    for (uint32_t end = target; end < target + 60; end++) {
      Script w;
      w.Begin(false);
      EmitTableBlock(w.s, literals.data(), false);
      std::mt19937 rng(end);
      while (BitPosition(w.s.out) / 8 < end) w.Literal(uint8_t(rng()));
      const size_t symbolByte = BitPosition(w.s.out) / 8;
      const std::vector<uint8_t> first = FinishEntryWithTables(w.s, trailing.data());
      ASSERT_GE(first.size(), symbolByte + kStepRefillReach);
      const std::vector<uint8_t> firstBytes = w.EntryBytes();
      const uint32_t firstSize = w.EntrySize();

      w.Begin(true);
      for (const char c : std::string("abbaab")) w.Literal(uint8_t(c));
      const std::vector<uint8_t> second = FinishEntry(w.s);

      MemoryDecoder m;
      InitMemoryDecoder(m);
      ASSERT_EQ(DecodeEntry(m, first, firstSize, false), firstBytes) << "end " << end;
      EXPECT_EQ(m.lastResult, kUnpackOk) << "end " << end;
      ASSERT_EQ(DecodeEntry(m, second, w.EntrySize(), true), w.EntryBytes()) << "end " << end;

      // The same entry cut right behind its table block: where the decoder's last refill finds no
      // new bytes, it never sees the block.
      std::vector<uint8_t> cut = first;
      while (!cut.empty() && cut.back() == 0) cut.pop_back();
      MemoryDecoder n;
      InitMemoryDecoder(n);
      DecodeEntry(n, cut, firstSize, false);
      if (DecodeEntry(n, second, w.EntrySize(), true) != w.EntryBytes()) withoutPaddingLost++;
    }
  }
  EXPECT_GT(withoutPaddingLost, 0) << "the sweep must cover ends where the padding matters";
}

// Padding behind the last symbol, as encryption adds it, with a main table whose all-zero code
// is the table-block symbol. The filler written at the end keeps the decoder from reading the
// padding as a table block, which would replace the tables of the next solid entry.
TEST(StreamWriter, PaddingBehindTheLastSymbolIsNeverATableBlock) {
  const std::vector<uint8_t> lengths = LiteralsAndZeroTableCode();
  for (uint32_t literalCount = 0; literalCount < 24; literalCount++) {
    for (uint32_t padding = 0; padding <= 16; padding += 4) {
      Script w;
      w.Begin(false);
      EmitTableBlock(w.s, lengths.data(), false);
      for (uint32_t i = 0; i < literalCount; i++) w.Literal(uint8_t('A' + i));
      std::vector<uint8_t> first = FinishEntry(w.s);
      first.resize(first.size() + padding, 0);
      const std::vector<uint8_t> firstBytes = w.EntryBytes();
      const uint32_t firstSize = w.EntrySize();
      w.Begin(true);
      for (int i = 0; i < 10; i++) w.Literal(uint8_t('z' - i));
      const std::vector<uint8_t> second = FinishEntry(w.s);

      MemoryDecoder m;
      InitMemoryDecoder(m);
      EXPECT_EQ(DecodeEntry(m, first, firstSize, false), firstBytes);
      EXPECT_EQ(DecodeEntry(m, second, w.EntrySize(), true), w.EntryBytes())
          << literalCount << " literals, " << padding << " padding bytes";
    }
  }
}

TEST(StreamWriter, EncryptedEntriesDecryptWithAFreshKeyEach) {
  const std::string password = "Kx9!pass";
  Script w;
  MemoryDecoder m;
  InitMemoryDecoder(m);
  for (int entry = 0; entry < 3; entry++) {
    w.Begin(entry != 0);
    if (entry == 0) EmitTableBlock(w.s, LiteralsAndZeroTableCode().data(), false);
    for (int i = 0; i < 37 * (entry + 1); i++) w.Literal(uint8_t(i * 7 + entry));
    std::vector<uint8_t> packed = FinishEntry(w.s);
    ASSERT_EQ(EncryptPackedData(packed, password.c_str()), kPackOk);
    EXPECT_EQ(packed.size() % 16, 0u);
    EXPECT_EQ(DecodeEntry(m, packed, w.EntrySize(), entry != 0, password), w.EntryBytes()) << entry;
  }
}

}  // namespace
