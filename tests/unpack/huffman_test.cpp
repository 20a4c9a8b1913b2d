// Decode tables: the limits and positions a build produces, decoding with clamped limits and the
// cleared bit 0, tables built from no codes, the index guard, and the lookup tables against the
// four-level decision tree over every possible look-ahead.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/support/test_bit_writer.h"
#include "unpack/huffman.h"
#include "unpack/unpack20.h"

namespace {

// The length search as a fixed four-level decision tree: limits[8]; limits[4] or [12]; the even
// ones; then an odd one. limits[15] is never compared.
uint32_t TreeLength(const DecodeTable& t, uint32_t v) {
  if (v < t.limits[8]) {
    if (v < t.limits[4]) {
      if (v < t.limits[2]) return v < t.limits[1] ? 1 : 2;
      return v < t.limits[3] ? 3 : 4;
    }
    if (v < t.limits[6]) return v < t.limits[5] ? 5 : 6;
    return v < t.limits[7] ? 7 : 8;
  }
  if (v < t.limits[12]) {
    if (v < t.limits[10]) return v < t.limits[9] ? 9 : 10;
    return v < t.limits[11] ? 11 : 12;
  }
  if (v < t.limits[14]) return v < t.limits[13] ? 13 : 14;
  return 15;
}

uint32_t TreeSymbol(const DecodeTable& t, uint32_t v, uint32_t& length) {
  v &= 0xFFFE;
  length = TreeLength(t, v);
  uint32_t index = ((v - t.limits[length - 1]) >> (16 - length)) + t.positions[length];
  if (index >= t.symbolCount) index = 0;
  return t.symbols[index];
}

// Decodes one symbol from the given leading bytes; reports the bits consumed.
uint32_t DecodeFromBytes(const DecodeTable& table, std::vector<uint8_t> bytes, uint32_t& consumed) {
  auto in = std::make_unique<BitInput>();
  bytes.resize(3, 0);
  std::copy(bytes.begin(), bytes.end(), in->buffer);
  const uint32_t symbol = DecodeSymbol(*in, table);
  consumed = in->bytePosition * 8 + in->bitOffset;
  EXPECT_EQ(in->decodedSymbol, symbol);
  return symbol;
}

TEST(DecodeTableTest, LengthsOneTwoTwoGiveClampedLimits) {
  auto table = std::make_unique<DecodeTable>();
  const uint8_t lengths[] = {1, 2, 2};
  BuildDecodeTable(lengths, *table, 3);

  EXPECT_EQ(table->symbolCount, 3u);
  EXPECT_EQ(table->limits[0], 0u);
  EXPECT_EQ(table->limits[1], 0x8000u);
  for (int L = 2; L <= 15; L++) EXPECT_EQ(table->limits[L], 0xFFFFu) << L;
  const uint32_t positions[16] = {0, 0, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  for (int L = 0; L < 16; L++) EXPECT_EQ(table->positions[L], positions[L]) << L;
  EXPECT_EQ(table->symbols[0], 0u);
  EXPECT_EQ(table->symbols[1], 1u);
  EXPECT_EQ(table->symbols[2], 2u);

  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t symbol, consumed;
  };
  const Case cases[] = {
      {{0x00}, 0, 1},        // 0
      {{0x7F, 0xFF}, 0, 1},  // 0, then ones
      {{0x80}, 1, 2},        // 10
      {{0xC0}, 2, 2},        // 11
      {{0xFF, 0xFF}, 2, 2},  // look-ahead 0xFFFF: bit 0 is cleared before the clamped limit
  };
  for (const Case& c : cases) {
    uint32_t consumed;
    EXPECT_EQ(DecodeFromBytes(*table, c.bytes, consumed), c.symbol) << int(c.bytes[0]);
    EXPECT_EQ(consumed, c.consumed) << int(c.bytes[0]);
  }
}

TEST(DecodeTableTest, TableWithoutCodesTakes15BitsAndTheListsFirstEntry) {
  auto table = std::make_unique<DecodeTable>();
  uint32_t consumed;
  EXPECT_EQ(DecodeFromBytes(*table, {0x12, 0x34}, consumed), 0u) << "a table never built";
  EXPECT_EQ(consumed, 15u);

  const uint8_t earlier[] = {0, 0, 0, 0, 0, 0, 0, 2, 1, 2};
  BuildDecodeTable(earlier, *table, 10);
  ASSERT_EQ(table->symbols[0], 8u);
  const uint8_t none[10] = {};
  BuildDecodeTable(none, *table, 10);
  for (int L = 0; L < 16; L++) EXPECT_EQ(table->limits[L], 0u) << L;
  for (uint8_t first : {0x00, 0x80, 0xFF}) {
    EXPECT_EQ(DecodeFromBytes(*table, {first, 0xFF}, consumed), 8u) << "left by the earlier build";
    EXPECT_EQ(consumed, 15u);
  }
}

TEST(DecodeTableTest, IndexBeyondTheAlphabetYieldsTheFirstEntry) {
  auto table = std::make_unique<DecodeTable>();
  const uint8_t earlier[] = {1, 2, 2};
  BuildDecodeTable(earlier, *table, 3);  // list 0, 1, 2
  const uint8_t lengths[] = {0, 1, 0};   // one code, "0"; list 1, then 1 and 2 left over
  BuildDecodeTable(lengths, *table, 3);

  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t symbol;
  };
  const Case cases[] = {
      {{0x00, 0x00}, 1},  // the code itself
      {{0x80, 0x00}, 1},  // 15 bits, index 1: an entry left by the earlier build
      {{0x80, 0x02}, 2},  // index 2: likewise
      {{0x80, 0x04}, 1},  // index 3 = the symbol count: the first entry
      {{0xFF, 0xFF}, 1},  // far beyond
      {{0x80, 0x03}, 2},  // bit 0 does not count: read as 0x8002
  };
  for (const Case& c : cases) {
    uint32_t consumed;
    EXPECT_EQ(DecodeFromBytes(*table, c.bytes, consumed), c.symbol)
        << int(c.bytes[0]) << " " << int(c.bytes[1]);
  }
}

// Random length lists of every kind: complete codes, incomplete ones, over-full ones, a single
// code, and none.
std::vector<std::vector<uint8_t>> VariedLengthLists() {
  std::mt19937 random(20240611);
  std::vector<std::vector<uint8_t>> lists;
  for (uint32_t count : {19u, 28u, 48u, 257u, 298u}) {
    for (int round = 0; round < 6; round++) {
      // A complete code: split random leaves until there is one per chosen symbol.
      std::vector<uint8_t> depths = {0};
      const uint32_t leaves = 2 + random() % (count - 1);
      while (depths.size() < leaves) {
        const size_t pick = random() % depths.size();
        if (depths[pick] >= 15) continue;
        depths[pick]++;
        depths.push_back(depths[pick]);
      }
      std::vector<uint8_t> lengths(count, 0);
      std::vector<uint32_t> order(count);
      for (uint32_t i = 0; i < count; i++) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      for (size_t i = 0; i < depths.size(); i++) lengths[order[i]] = depths[i];
      lists.push_back(lengths);
      if (round % 2 == 0) {
        lengths[order[0]] = 0;  // incomplete
        lists.push_back(lengths);
      }
      std::vector<uint8_t> wild(count);
      for (auto& l : wild) l = uint8_t(random() % 16);  // usually over-full
      lists.push_back(wild);
    }
    lists.push_back(std::vector<uint8_t>(count, 1));   // over-full at the first length
    lists.push_back(std::vector<uint8_t>(count, 15));  // long codes only
    std::vector<uint8_t> single(count, 0);
    single[count - 1] = 1;
    lists.push_back(single);
    lists.push_back(std::vector<uint8_t>(count, 0));
  }
  return lists;
}

// The decoder's lookup tables, at every index width it uses, give the decision tree's symbol and
// length for every look-ahead, damaged length lists included; so do all-zero lookup tables, as a
// context that has read no table block holds them.
TEST(DecodeTableTest, LookupTablesAgreeWithTheDecisionTreeOnEveryLookAhead) {
  // The symbol with an extra field whose width depends on it, as the decoder's entries carry.
  const SymbolEntry entryOf = [](uint32_t symbol) { return MakeEntry(symbol & 3, symbol, symbol % 17); };
  auto table = std::make_unique<DecodeTable>();
  std::vector<uint32_t> entries(1u << 14);
  std::vector<std::vector<uint8_t>> lists = VariedLengthLists();
  lists.push_back({});  // a table never built
  int listIndex = 0;
  for (const std::vector<uint8_t>& lengths : lists) {
    if (!lengths.empty()) BuildDecodeTable(lengths.data(), *table, uint32_t(lengths.size()));
    for (const uint32_t indexBits : {kCodeLengthLookupBits, kRepeatLengthLookupBits,
                                     kDistanceLookupBits, kMainLookupBits}) {
      if (lengths.empty()) {
        std::fill(entries.begin(), entries.end(), 0u);
      } else {
        BuildLookupTable(*table, entryOf, indexBits, entries.data());
      }
      int mismatches = 0;
      for (uint32_t v = 0; v <= 0xFFFF && mismatches < 3; v++) {
        const uint32_t entry = LookupEntry(*table, entries.data(), entryOf, indexBits, v);
        uint32_t treeLength;
        const uint32_t tree = TreeSymbol(*table, v, treeLength);
        const uint32_t symbol = EntryValue(entry);
        if (entry != entryOf(symbol) + treeLength + EntryExtra(entry) || symbol != tree) {
          mismatches++;
          ADD_FAILURE() << "list " << listIndex << ", " << indexBits << "-bit index, look-ahead "
                        << v << ": " << symbol << "/" << EntryBits(entry) - EntryExtra(entry)
                        << " against " << tree << "/" << treeLength;
        }
      }
    }
    listIndex++;
  }
}

TEST(DecodeTableTest, CanonicalCodesDecodeToTheirSymbols) {
  std::mt19937 random(7);
  auto table = std::make_unique<DecodeTable>();
  for (const std::vector<uint8_t>& lengths : VariedLengthLists()) {
    const TestCode code = MakeTestCode(lengths);
    uint64_t kraft = 0;  // in units of 2^-15
    for (uint8_t l : lengths) kraft += l ? (1u << (15 - l)) : 0;
    if (kraft > (1u << 15)) continue;  // over-full: no code to check against
    BuildDecodeTable(lengths.data(), *table, uint32_t(lengths.size()));
    for (uint32_t symbol = 0; symbol < lengths.size(); symbol++) {
      if (lengths[symbol] == 0) continue;
      TestBitWriter w;
      PutSymbol(w, code, symbol);
      PutBits(w, random(), 24);  // whatever follows must not matter
      uint32_t consumed;
      EXPECT_EQ(DecodeFromBytes(*table, w.bytes, consumed), symbol);
      EXPECT_EQ(consumed, lengths[symbol]) << "symbol " << symbol;
    }
  }
}

}  // namespace
