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

std::unique_ptr<StreamEncoder> NewEncoder(uint32_t blockSymbols = kDefaultBlockSymbols, int level = kDefaultLevel,
                                          unsigned threads = 0, uint32_t segmentBytes = kDefaultSegmentBytes) {
  std::unique_ptr<StreamEncoder> enc(new StreamEncoder());
  InitStreamEncoder(*enc, level, threads);
  enc->blockSymbols = blockSymbols;
  enc->segmentBytes = segmentBytes;
  return enc;
}

// Text with a binary stretch and records: every kind of symbol and several table changes.
Bytes MixedBytes(size_t n, uint32_t seed) {
  Bytes b = TextBytes(n / 3, seed);
  const Bytes r = RecordBytes(n / 3, seed + 1);
  const Bytes x = RandomBytes(n - b.size() - r.size(), seed + 2);
  b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), x.begin(), x.end());
  return b;
}

// One entry of a streamed chain: its packed bytes, gathered from every call that hands some out.
// An entry outside the stream (a stored file, a folder) has no bytes of its own.
struct StreamedEntry {
  Bytes data;
  Bytes packed;
  bool solid;
  bool inStream = true;
};

// Takes what the encoder has ready, entry by entry, as the build does after every part.
void TakeReady(StreamEncoder& enc, std::vector<StreamedEntry>& entries) {
  WriteParsedSegments(enc);
  while (OldestUnreleasedEntry(enc) < entries.size() &&
         TakeEntryOutput(enc, entries[size_t(OldestUnreleasedEntry(enc))].packed)) {
  }
}

// Compresses the entries with the streaming calls, each in parts of partSize bytes, taking the
// packed bytes as they come; an entry's end waits for the next one.
std::vector<Bytes> CompressStreamed(StreamEncoder& enc, std::vector<StreamedEntry>& entries, size_t partSize) {
  for (StreamedEntry& e : entries) {
    if (!e.inStream) {
      AddOtherEntry(enc);
      TakeReady(enc, entries);
      continue;
    }
    EXPECT_EQ(BeginCompressedEntry(enc, e.data.size(), e.solid), kPackOk);
    for (size_t at = 0; at < e.data.size(); at += partSize) {
      CompressEntryPart(enc, e.data.data() + at, std::min(partSize, e.data.size() - at));
      TakeReady(enc, entries);
    }
    EndCompressedEntry(enc);
  }
  FinishStream(enc);
  TakeReady(enc, entries);
  EXPECT_EQ(OldestUnreleasedEntry(enc), entries.size()) << "every entry complete";
  std::vector<Bytes> packed;
  for (const StreamedEntry& e : entries) packed.push_back(e.packed);
  return packed;
}

// Decodes the entries of a streamed chain in order, as the extraction does; false at the first
// that does not come back.
::testing::AssertionResult DecodesBack(const std::vector<StreamedEntry>& entries, const std::vector<Bytes>& packed) {
  MemoryDecoder m;
  InitMemoryDecoder(m);
  for (size_t i = 0; i < entries.size(); i++) {
    if (!entries[i].inStream) {
      if (!packed[i].empty()) return ::testing::AssertionFailure() << "entry " << i << " outside the stream has bytes";
      continue;
    }
    if (DecodeEntry(m, packed[i], uint32_t(entries[i].data.size()), entries[i].solid) != entries[i].data) {
      return ::testing::AssertionFailure() << "entry " << i << " does not decode";
    }
  }
  return ::testing::AssertionSuccess();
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

// A chain of entries of every kind: mixed data, tiny entries, records, entries seen before (matches
// reach back to them), entries outside the stream between compressed ones, and a fresh start.
std::vector<StreamedEntry> ChainOfEntries() {
  std::vector<StreamedEntry> entries;
  for (int i = 0; i < 14; i++) {
    Bytes data;
    switch (i % 5) {
      case 0: data = MixedBytes(20000 + size_t(i) * 1000, uint32_t(i)); break;
      case 1: data = Bytes(size_t(i % 3), uint8_t(i)); break;  // 1 byte, empty, 2 bytes
      case 2: data = RecordBytes(9000, uint32_t(i)); break;
      case 3: data = entries[size_t(i) - 3].data; break;      // seen before: matches back
      default: break;                                          // outside the stream
    }
    StreamedEntry e{data, {}, i != 0 && i != 7};               // entry 7 starts afresh
    e.inStream = i % 5 != 4;
    if (!e.inStream) e.solid = false;
    entries.push_back(e);
  }
  return entries;
}

// Every level, with entries given in parts and their ends written when the next entry begins
// (where the tables of its first block may go), in segments of the default size and in small
// ones parsed on threads: a solid chain decodes entry by entry.
TEST(EntryCompressor, EveryLevelStreamsSolidChainsInParts) {
  struct Shape {
    size_t partSize;
    uint32_t segmentBytes;
    unsigned threads;
  };
  const Shape shapes[] = {{7000, kDefaultSegmentBytes, 0}, {size_t(1) << 20, kDefaultSegmentBytes, 2},
                          {7000, 12000, 3}};
  for (int level = kFastestLevel; level <= kSmallestLevel; level++) {
    for (const Shape& shape : shapes) {
      std::vector<StreamedEntry> entries = ChainOfEntries();
      std::unique_ptr<StreamEncoder> enc = NewEncoder(kDefaultBlockSymbols, level, shape.threads, shape.segmentBytes);
      const std::vector<Bytes> packed = CompressStreamed(*enc, entries, shape.partSize);
      EXPECT_TRUE(DecodesBack(entries, packed)) << "level " << level << ", parts of " << shape.partSize
                                                << ", segments of " << shape.segmentBytes;
    }
  }
}

// The higher levels make smaller output on data with structure, and the parts an entry comes in
// cost next to nothing.
TEST(EntryCompressor, HigherLevelsAreSmaller) {
  const Bytes data = MixedBytes(600000, 21);
  size_t sizes[kSmallestLevel + 1] = {};
  for (const int level : {1, 5, 9}) {
    std::unique_ptr<StreamEncoder> enc = NewEncoder(kDefaultBlockSymbols, level);
    Bytes packed;
    ASSERT_EQ(CompressEntry(*enc, data.data(), data.size(), false, packed), kPackOk);
    sizes[level] = packed.size();
  }
  EXPECT_LT(sizes[5], sizes[1]);
  EXPECT_LT(sizes[9], sizes[5]);

  std::vector<StreamedEntry> whole = {{data, {}, false}};
  std::vector<StreamedEntry> parts = whole;
  std::unique_ptr<StreamEncoder> a = NewEncoder(), b = NewEncoder();
  const size_t wholeSize = CompressStreamed(*a, whole, data.size())[0].size();
  const size_t partsSize = CompressStreamed(*b, parts, 50000)[0].size();
  EXPECT_LT(double(partsSize), 1.01 * double(wholeSize));
}

// The packed bytes do not depend on the number of threads nor on when the build takes them: the
// segments are cut by the stream's bytes alone and each is parsed on its own.
TEST(EntryCompressor, OutputIsTheSameWhateverTheThreads) {
  for (const int level : {1, 5, 9}) {
    std::vector<StreamedEntry> reference = ChainOfEntries();
    std::unique_ptr<StreamEncoder> alone = NewEncoder(kDefaultBlockSymbols, level, 0, 10000);
    const std::vector<Bytes> expected = CompressStreamed(*alone, reference, 3000);
    ASSERT_TRUE(DecodesBack(reference, expected)) << "level " << level;
    for (const unsigned threads : {1u, 2u, 5u}) {
      std::vector<StreamedEntry> entries = ChainOfEntries();
      std::unique_ptr<StreamEncoder> enc = NewEncoder(kDefaultBlockSymbols, level, threads, 10000);
      EXPECT_TRUE(CompressStreamed(*enc, entries, 3000) == expected) << "level " << level << ", threads " << threads;
    }
  }
}

// An entry that starts afresh reaches nothing before it, however much the encoder saw: a decoder
// that never saw the earlier entries decodes it. The entries before it hold its very bytes (in the
// same segment and in segments before), which a match reaching back would use.
TEST(EntryCompressor, FreshEntryReachesNothingBeforeIt) {
  const Bytes repeated = MixedBytes(30000, 51);
  for (const int level : {1, 5, 9}) {
    for (const uint32_t segmentBytes : {uint32_t(20000), kDefaultSegmentBytes}) {
      std::vector<StreamedEntry> entries;
      for (int i = 0; i < 4; i++) entries.push_back({repeated, {}, i != 0});
      entries.push_back({repeated, {}, false});
      entries.push_back({RecordBytes(5000, 52), {}, true});
      std::unique_ptr<StreamEncoder> enc = NewEncoder(kDefaultBlockSymbols, level, 0, segmentBytes);
      const std::vector<Bytes> packed = CompressStreamed(*enc, entries, 7000);
      const std::vector<StreamedEntry> fromFresh(entries.begin() + 4, entries.end());
      EXPECT_TRUE(DecodesBack(fromFresh, std::vector<Bytes>(packed.begin() + 4, packed.end())))
          << "level " << level << ", segments of " << segmentBytes;
    }
  }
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
