// Encoder-made streams against the decoder's bound on exhausted input: entries made by the
// compressor, plain and encrypted, in solid chains whose entries end all around the decoder's
// refill points, decode to their bytes without the decoder ever failing one. (Hand-made streams
// that end on the last bit of their data: tests/unpack/unpack20_bound_test.cpp.)
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "memory_decode.h"
#include "pack/entry_compressor.h"
#include "pack/packed_encryption.h"
#include "unpack/bit_input.h"

namespace {

// Bytes that compress to about a third: words from a small vocabulary and random bytes between.
std::vector<uint8_t> Mixed(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"window ", "entry ", "Morvane ", "table ", "\r\n"};
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes;
  while (bytes.size() < size) {
    if (random() % 3 == 0) {
      bytes.push_back(uint8_t(random()));
    } else {
      const std::string word = kWords[random() % 5];
      bytes.insert(bytes.end(), word.begin(), word.end());
    }
  }
  bytes.resize(size);
  return bytes;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data) {
  StreamEncoder encoder;
  InitStreamEncoder(encoder);
  std::vector<uint8_t> packed;
  EXPECT_EQ(CompressEntry(encoder, data.data(), data.size(), false, packed), kPackOk);
  return packed;
}

// A solid chain with table blocks at the start of many entries, plain and encrypted (padded to
// whole cipher blocks).
TEST(DecoderBound, CompressorMadeChainsNeverReachIt) {
  for (const char* password : {"", "Kv7!pass"}) {
    StreamEncoder encoder;
    InitStreamEncoder(encoder);
    encoder.blockSymbols = 700;
    MemoryDecoder m;
    InitMemoryDecoder(m);
    uint32_t seed = 1;
    bool solid = false;
    for (uint32_t size : {0u, 1u, 2u, 100u, 5000u, 30000u, 70000u, 3u}) {
      const std::vector<uint8_t> data = Mixed(size, seed++);
      std::vector<uint8_t> packed;
      ASSERT_EQ(CompressEntry(encoder, data.data(), data.size(), solid, packed), kPackOk);
      if (password[0] != '\0') {
        ASSERT_EQ(EncryptPackedData(packed, password), kPackOk);
      }
      EXPECT_EQ(DecodeEntry(m, packed, uint32_t(size), solid, password), data) << size;
      EXPECT_EQ(m.lastResult, kUnpackOk) << size << " bytes, packed " << packed.size();
      solid = true;
    }
  }
}

// Entries whose packed data end all around the first two refill points, from 40 bytes before to
// 40 after, a few bytes apart.
TEST(DecoderBound, CompressorMadeEntriesEndingAtRefillPointsNeverReachIt) {
  const std::vector<uint8_t> source = Mixed(80000, 7);
  auto packedSize = [&](size_t size) { return Compress({source.begin(), source.begin() + long(size)}).size(); };
  const uint32_t firstRefill = kRefillBeforeStep + 1;
  for (const uint32_t target : {firstRefill, firstRefill + (kInputSize - kInputCarry)}) {
    // The shortest prefix whose packed data reach 40 bytes before the refill point.
    size_t low = 0, high = source.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      (packedSize(middle) < target - 40 ? low = middle + 1 : high = middle);
    }
    size_t below = 0, above = 0;
    size_t last = 0;
    for (size_t size = low; last < target + 40; size += 5) {
      const std::vector<uint8_t> data(source.begin(), source.begin() + long(size));
      const std::vector<uint8_t> packed = Compress(data);
      last = packed.size();
      (last < target ? below : above)++;
      MemoryDecoder m;
      InitMemoryDecoder(m);
      EXPECT_EQ(DecodeEntry(m, packed, uint32_t(size), false), data) << size;
      EXPECT_EQ(m.lastResult, kUnpackOk) << size << " bytes, packed " << packed.size();
    }
    EXPECT_GT(below, 10u) << "the sweep must cover ends before the refill point at " << target;
    EXPECT_GT(above, 10u) << "and after it";
  }
}

}  // namespace
