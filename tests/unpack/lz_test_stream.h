// Helpers of the decoder tests: an entry held in memory, a decoder with its window, and a stream
// builder that writes symbols with the test bit writer while a plain byte-by-byte model of the
// window records the bytes they must produce.
//
// The model and the slot tables here are the tests' own, written from the format's description,
// so that a wrong table or a wrong fast path in the decoder shows as a difference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "tests/support/test_bit_writer.h"
#include "unpack/unpack20.h"

// ----- one entry in memory -----------------------------------------------------------------------

struct OutputCall {
  int64_t windowOffset;  // where the data lay in the window
  int32_t count;
};

struct MemoryEntry {
  std::vector<uint8_t> packed;
  size_t readOffset = 0;
  const uint8_t* window = nullptr;
  std::vector<uint8_t> output;
  std::vector<OutputCall> calls;     // every writeOutput call, zero counts included
};

inline int32_t ReadFromMemory(void* owner, uint8_t* buffer, int32_t count) {
  MemoryEntry& e = *static_cast<MemoryEntry*>(owner);
  size_t n = std::min<size_t>(size_t(count), e.packed.size() - e.readOffset);
  if (n > 0) std::memcpy(buffer, e.packed.data() + e.readOffset, n);
  e.readOffset += n;
  return int32_t(n);
}

inline int32_t WriteToMemory(void* owner, const uint8_t* data, int32_t count) {
  MemoryEntry& e = *static_cast<MemoryEntry*>(owner);
  e.calls.push_back({data - e.window, count});
  e.output.insert(e.output.end(), data, data + count);
  return count;
}

// A decoder and its window, zero-filled as the extraction driver allocates them.
struct DecoderRig {
  std::unique_ptr<LzDecoder> d{new LzDecoder()};
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowBufferSize);
  int32_t counterAfter = 0;  // the counter when the last entry ended
  int result = kUnpackOk;    // what the last entry's UnpackEntry returned

  MemoryEntry Run(const std::vector<uint8_t>& packed, int32_t unpackedSize, bool solid) {
    MemoryEntry e;
    e.packed = packed;
    e.window = window.data();
    d->io = EntryIo{ReadFromMemory, WriteToMemory, &e, unpackedSize};
    result = UnpackEntry(*d, window.data(), solid ? 1 : 0);
    counterAfter = d->io.unpackedLeft;
    d->io.owner = nullptr;
    return e;
  }
};

// ----- the format's slots, as the tests know them --------------------------------------------

constexpr uint32_t kTestLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                          24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint32_t kTestLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                          2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t kTestDistanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint32_t kTestDistanceBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                            5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                            11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                            16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr uint32_t kTestShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint32_t kTestShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

template <size_t N>
uint32_t SlotOf(const uint32_t (&base)[N], uint32_t value) {
  uint32_t slot = 0;
  while (slot + 1 < N && base[slot + 1] <= value) slot++;
  return slot;
}

// ----- a byte-by-byte model of the window ------------------------------------------------------

struct WindowModel {
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowSize);
  uint32_t position = 0;
  std::vector<uint8_t> output;  // every byte produced, across entries

  void Literal(uint8_t b) {
    window[position] = b;
    output.push_back(b);
    position = (position + 1) & kWindowMask;
  }
  void Copy(uint32_t length, uint32_t distance) {
    for (uint32_t i = 0; i < length; i++) Literal(window[(position - distance) & kWindowMask]);
  }
};

// ----- writing symbols, with the bytes they stand for -------------------------------------------

// Code lengths that give every symbol of every table a code: main 9 bits, distance 6, repeat 5.
inline std::vector<uint8_t> EveryCodeLengths() {
  std::vector<uint8_t> lengths(kTableLengths);
  std::fill(lengths.begin(), lengths.begin() + 298, 9);
  std::fill(lengths.begin() + 298, lengths.begin() + 346, 6);
  std::fill(lengths.begin() + 346, lengths.end(), 5);
  return lengths;
}

struct LzStream {
  TestBitWriter w;
  WindowModel* model = nullptr;  // optional: records the expected bytes
  TestCode main, distance, repeat;
  std::vector<uint8_t> lengths;  // of the last table block written
  // The decoder's history, mirrored so that matches can be written by length and distance.
  uint32_t recent[4] = {};
  uint32_t recentCount = 0;
  uint32_t lastLength = 0, lastDistance = 0;

  // A new entry's bit stream; solid false also restarts the history and the model's window, as
  // the decoder does for a non-solid entry.
  void StartEntry(bool solid) {
    w = TestBitWriter();
    if (solid) return;
    std::fill(recent, recent + 4, 0);
    recentCount = lastLength = lastDistance = 0;
    lengths.assign(kTableLengths, 0);  // the previous lengths start again from nothing
    if (model) {
      std::fill(model->window.begin(), model->window.end(), 0);
      model->position = 0;
    }
  }
  // A table block (keep: lengths written as differences to the previous block).
  void Tables(const std::vector<uint8_t>& newLengths, bool keep = false) {
    PutTableBlock(w, newLengths.data(), keep ? lengths.data() : nullptr);
    UseTables(newLengths);
  }
  // Takes the codes of a table block written by other means.
  void UseTables(const std::vector<uint8_t>& newLengths) {
    lengths = newLengths;
    main = MakeTestCode({newLengths.begin(), newLengths.begin() + 298});
    distance = MakeTestCode({newLengths.begin() + 298, newLengths.begin() + 346});
    repeat = MakeTestCode({newLengths.begin() + 346, newLengths.end()});
  }
  void Symbol(uint32_t s) { PutSymbol(w, main, s); }
  void Literal(uint8_t b) {
    Symbol(b);
    if (model) model->Literal(b);
  }
  void Remember(uint32_t length, uint32_t dist) {
    recent[recentCount & 3] = dist;
    recentCount++;
    lastLength = length;
    lastDistance = dist;
    if (model) model->Copy(length, dist);
  }
  // An ordinary match (symbols 270..297): the length before the bonuses must be at least 3.
  void Match(uint32_t length, uint32_t dist) {
    const uint32_t bonus = (dist >= 0x2000) + (dist >= 0x40000);
    ASSERT_GE(length, 3 + bonus);
    const uint32_t lengthValue = length - bonus - 3;
    const uint32_t slot = SlotOf(kTestLengthBase, lengthValue);
    Symbol(270 + slot);
    PutBits(w, lengthValue - kTestLengthBase[slot], int(kTestLengthBits[slot]));
    const uint32_t distanceSlot = SlotOf(kTestDistanceBase, dist - 1);
    PutSymbol(w, distance, distanceSlot);
    PutBits(w, dist - 1 - kTestDistanceBase[distanceSlot], int(kTestDistanceBits[distanceSlot]));
    Remember(length, dist);
  }
  // Symbol 256: the last match again.
  void RepeatLast() {
    Symbol(256);
    Remember(lastLength, lastDistance);
  }
  // Symbols 257..260: back = 1 for the newest recent distance.
  void Recent(uint32_t back, uint32_t length) {
    const uint32_t dist = recent[(recentCount - back) & 3];
    const uint32_t bonus = (dist >= 0x101) + (dist >= 0x2000) + (dist >= 0x40000);
    ASSERT_GE(length, 2 + bonus);
    const uint32_t lengthValue = length - bonus - 2;
    const uint32_t slot = SlotOf(kTestLengthBase, lengthValue);
    Symbol(256 + back);
    PutSymbol(w, repeat, slot);
    PutBits(w, lengthValue - kTestLengthBase[slot], int(kTestLengthBits[slot]));
    Remember(length, dist);
  }
  // Symbols 261..268: length 2 at distance 1..256.
  void Short(uint32_t dist) {
    const uint32_t slot = SlotOf(kTestShortBase, dist - 1);
    Symbol(261 + slot);
    PutBits(w, dist - 1 - kTestShortBase[slot], int(kTestShortBits[slot]));
    Remember(2, dist);
  }
  // Symbol 269 and a new ordinary table block.
  void MidTables(const std::vector<uint8_t>& newLengths, bool keep = false) {
    Symbol(269);
    Tables(newLengths, keep);
  }
  // Padding behind the last symbol: zero bytes, so that the end-of-entry check finds no table
  // block as long as the main code of the all-zero bit string is not 269.
  std::vector<uint8_t> Finish(size_t padding = 8) {
    std::vector<uint8_t> bytes = w.bytes;
    bytes.insert(bytes.end(), padding, 0);
    return bytes;
  }
};

// Writes a table block field by field with a code-length table that has codes for the runs:
// lengths 0..15 get 5-bit codes, runs 16, 17 and 18 3-bit codes.
struct RunBlockWriter {
  TestBitWriter& w;
  TestCode code;

  explicit RunBlockWriter(TestBitWriter& writer) : w(writer) {
    std::vector<uint8_t> lengths(19, 5);
    lengths[16] = lengths[17] = lengths[18] = 3;
    code = MakeTestCode(lengths);
  }
  void Header(bool multimedia, bool keep, uint32_t channels) {
    PutBits(w, multimedia, 1);              // multimedia flag
    PutBits(w, keep, 1);                    // keep flag
    if (multimedia) PutBits(w, channels - 1, 2);
    for (uint8_t l : code.lengths) PutBits(w, l, 4);  // the code-length table, 19 x 4 bits
  }
  void Length(uint32_t symbol) { PutSymbol(w, code, symbol); }
  void Repeat(uint32_t count) {  // the length before, 3 to 6 times
    PutSymbol(w, code, 16);
    PutBits(w, count - 3, 2);
  }
  void Zeros(uint32_t count) {  // 3 to 138 zero lengths
    if (count <= 10) {
      PutSymbol(w, code, 17);
      PutBits(w, count - 3, 3);
    } else {
      PutSymbol(w, code, 18);
      PutBits(w, count - 11, 7);
    }
  }
};

// A compact ordinary table block (keep flag clear): the listed positions, in ascending order,
// get their lengths and all others none, the gaps written as zero runs.
inline void PutSparseTableBlock(TestBitWriter& w,
                                const std::vector<std::pair<uint32_t, uint8_t>>& coded) {
  RunBlockWriter block(w);
  block.Header(false, false, 1);
  uint32_t position = 0;
  auto skipTo = [&](uint32_t end) {
    while (end - position >= 3) {
      const uint32_t run = std::min<uint32_t>(end - position, 138);
      block.Zeros(run);
      position += run;
    }
    for (; position < end; position++) block.Length(0);
  };
  for (const auto& [symbol, length] : coded) {
    skipTo(symbol);
    block.Length(length);
    position++;
  }
  skipTo(uint32_t(kTableLengths));
}
