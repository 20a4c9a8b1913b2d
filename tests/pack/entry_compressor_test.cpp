// Round trips: data compressed by the compressor, read back by the real decoder through one
// decoder state per stream, as the extraction reads a solid archive.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory_decode.h"
#include "pack/entry_compressor.h"
#include "pack/packed_encryption.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& x : b) x = uint8_t(rng());
  return b;
}

// Words from a small vocabulary with punctuation and line breaks: matches of all lengths at
// mostly short and middle distances.
Bytes TextBytes(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"the", "window", "entry", "archive", "setup", "folder", "of", "and",
                                       "Morvane", "language", "decoder", "table", "match", "distance", "a",
                                       "is", "configuration", "file", "manager", "options", "to", "in"};
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    const std::string w = kWords[rng() % (sizeof kWords / sizeof kWords[0])];
    b.insert(b.end(), w.begin(), w.end());
    const uint32_t r = rng() % 20;
    b.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  b.resize(n);
  return b;
}

// Runs of one byte of random lengths, up to a few thousand.
Bytes RunBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) b.insert(b.end(), 1 + rng() % 3000, uint8_t(rng() % 4));
  b.resize(n);
  return b;
}

// Fixed-size records whose fields repeat at the record distance, with small changes: the recent
// distances and short matches get their use.
Bytes RecordBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  uint32_t counter = 0;
  while (b.size() < n) {
    const uint8_t record[24] = {'R', 'E', 'C', uint8_t(counter), uint8_t(counter >> 8), 0, 0, 0, 0x10, 0x20,
                                uint8_t(rng() % 3), 0x30, 0xFF, 0xFF, uint8_t(counter * 3), 0, 'n', 'a',
                                'm', 'e', uint8_t('0' + counter % 10), 0, 0, uint8_t(rng())};
    b.insert(b.end(), record, record + sizeof record);
    counter++;
  }
  b.resize(n);
  return b;
}

std::unique_ptr<StreamEncoder> NewEncoder(uint32_t blockSymbols = kDefaultBlockSymbols) {
  std::unique_ptr<StreamEncoder> enc(new StreamEncoder());
  InitStreamEncoder(*enc);
  enc->blockSymbols = blockSymbols;
  return enc;
}

TEST(EntryCompressor, SingleEntriesRoundTrip) {
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    uint32_t blockSymbols;
    double maxRatio;  // packed / unpacked at most; 0: no bound (tiny or incompressible data)
  };
  const Case cases[] = {
      {"empty", [] { return Bytes(); }, kDefaultBlockSymbols, 0},
      {"one byte", [] { return Bytes{0x42}; }, kDefaultBlockSymbols, 0},
      {"two equal bytes", [] { return Bytes{7, 7}; }, kDefaultBlockSymbols, 0},
      {"random 1 KB", [] { return RandomBytes(1024, 1); }, kDefaultBlockSymbols, 0},
      {"random 300 KB", [] { return RandomBytes(300000, 2); }, kDefaultBlockSymbols, 1.01},
      {"random 2.5 MB", [] { return RandomBytes(2500000, 3); }, kDefaultBlockSymbols, 1.01},
      {"text 1 KB", [] { return TextBytes(1024, 4); }, kDefaultBlockSymbols, 0},
      {"text 3 MB across the window", [] { return TextBytes(3000000, 5); }, kDefaultBlockSymbols, 0.4},
      {"runs 1.5 MB", [] { return RunBytes(1500000, 6); }, kDefaultBlockSymbols, 0.05},
      {"zeros 1.2 MB", [] { return Bytes(1200000, 0); }, kDefaultBlockSymbols, 0.002},
      {"records 400 KB", [] { return RecordBytes(400000, 7); }, kDefaultBlockSymbols, 0.3},
      {"records in blocks of 97 symbols", [] { return RecordBytes(200000, 8); }, 97, 0.5},
      {"text in blocks of 5 symbols", [] { return TextBytes(50000, 9); }, 5, 0},
  };
  for (const Case& c : cases) {
    const Bytes data = c.make();
    std::unique_ptr<StreamEncoder> enc = NewEncoder(c.blockSymbols);
    Bytes packed;
    ASSERT_EQ(CompressEntry(*enc, data.data(), data.size(), false, packed), kPackOk) << c.name;
    MemoryDecoder m;
    InitMemoryDecoder(m);
    EXPECT_TRUE(DecodeEntry(m, packed, uint32_t(data.size()), false) == data) << c.name;
    if (c.maxRatio > 0) {
      EXPECT_LE(double(packed.size()), c.maxRatio * double(data.size())) << c.name;
    }
  }
}

// Many small entries of mixed kinds in one solid stream, with non-solid restarts in between and
// content that repeats earlier entries; encrypted and not.
TEST(EntryCompressor, SolidChainsRoundTrip) {
  struct Case {
    const char* name;
    std::string password;
    int restartEvery;  // a non-solid entry every this many; 0: only the first
  };
  const Case cases[] = {
      {"plain", "", 0},
      {"encrypted", "Kx9!pass", 0},
      {"plain with restarts", "", 7},
      {"encrypted odd-length password with restarts", "abcdefghijklmnopq", 5},
  };
  for (const Case& c : cases) {
    std::unique_ptr<StreamEncoder> enc = NewEncoder();
    MemoryDecoder m;
    InitMemoryDecoder(m);
    std::vector<Bytes> earlier;
    for (int i = 0; i < 120; i++) {
      Bytes data;
      switch (i % 6) {
        case 0: data = TextBytes(size_t(i) * 37 % 3000, uint32_t(i)); break;
        case 1: data = Bytes(size_t(i % 3), uint8_t(i)); break;  // empty, 1 and 2 bytes
        case 2: data = RandomBytes(size_t(i) * 11, uint32_t(i)); break;
        case 3: data = earlier[size_t(i) / 2]; break;          // an entry seen before
        case 4: data = RecordBytes(size_t(i) * 53, uint32_t(i)); break;
        default: data = RunBytes(size_t(i) * 101, uint32_t(i)); break;
      }
      const bool solid = i != 0 && (c.restartEvery == 0 || i % c.restartEvery != 0);
      Bytes packed;
      ASSERT_EQ(CompressEntry(*enc, data.data(), data.size(), solid, packed), kPackOk) << c.name << " " << i;
      if (!c.password.empty()) {
        ASSERT_EQ(EncryptPackedData(packed, c.password.c_str()), kPackOk);
      }
      ASSERT_TRUE(DecodeEntry(m, packed, uint32_t(data.size()), solid, c.password) == data)
          << c.name << " entry " << i;
      earlier.push_back(data);
    }
  }
}

// A solid stream of a few MB: entries repeat content from close to a window length back, and the
// window wraps several times across entry boundaries.
TEST(EntryCompressor, SolidStreamBeyondTheWindow) {
  std::unique_ptr<StreamEncoder> enc = NewEncoder();
  MemoryDecoder m;
  InitMemoryDecoder(m);
  const Bytes block = TextBytes(300000, 11);
  size_t total = 0;
  size_t repeatedPacked = 0;
  for (int i = 0; i < 14; i++) {
    Bytes data = i % 2 == 0 ? RandomBytes(330000 + size_t(i) * 17, uint32_t(i)) : block;
    Bytes packed;
    ASSERT_EQ(CompressEntry(*enc, data.data(), data.size(), i != 0, packed), kPackOk);
    ASSERT_TRUE(DecodeEntry(m, packed, uint32_t(data.size()), i != 0) == data) << "entry " << i;
    if (i >= 3 && i % 2 == 1) repeatedPacked += packed.size();
    total += data.size();
  }
  EXPECT_GT(total, size_t(4) << 20);
  // The text block comes back every 630 KB or so, within the window: it is found there again.
  EXPECT_LT(repeatedPacked, size_t(6) * block.size() / 50);
}

TEST(EntryCompressor, RefusedRequestsLeaveTheStreamUsable) {
  std::unique_ptr<StreamEncoder> enc = NewEncoder();
  const Bytes data = TextBytes(5000, 12);
  Bytes packed;
  EXPECT_EQ(CompressEntry(*enc, data.data(), data.size(), true, packed), kPackSolidWithoutTables);

  ArchiveWriter w{};
  BeginArchive(w);
  EntryFields fields;
  fields.name = "a.txt";
  ASSERT_EQ(AddCompressedEntry(w, *enc, fields, data.data(), data.size(), false, nullptr), kPackOk);
  const std::string longPassword(kMaxPasswordLength + 1, 'p');
  EXPECT_EQ(AddCompressedEntry(w, *enc, fields, data.data(), data.size(), true, longPassword.c_str()),
            kPackPasswordTooLong);
  Bytes copy = packed;
  EXPECT_EQ(EncryptPackedData(copy, ""), kPackEmptyPassword);

  // The refused entries changed nothing: the next solid entry continues from the first.
  MemoryDecoder m;
  InitMemoryDecoder(m);
  Bytes first;
  std::unique_ptr<StreamEncoder> again = NewEncoder();
  ASSERT_EQ(CompressEntry(*again, data.data(), data.size(), false, first), kPackOk);
  ASSERT_EQ(CompressEntry(*enc, data.data(), data.size(), true, packed), kPackOk);
  ASSERT_TRUE(DecodeEntry(m, first, uint32_t(data.size()), false) == data);
  EXPECT_TRUE(DecodeEntry(m, packed, uint32_t(data.size()), true) == data);
}

}  // namespace
