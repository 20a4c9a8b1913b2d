// The LZ decoder: one entry's packed data back into its bytes, through the window.
//
// A step decodes one main symbol: a literal, a match (new, repeated, at a recent distance, or
// short), or a table block. Bytes go into the window and leave it in large pieces through
// FlushWindow, about once per window and at the end of the entry. Solid entries continue the
// window, the tables, the previous lengths and the distance history of the entries before them;
// only the bit input restarts.
//
// The step loop holds the read position, the write and flush positions and the counter in locals:
// a byte stored into the window may alias any field of the record, so keeping them there would
// cost a reload after every byte. They are written back around every call that reads them
// (refills, table blocks, flushes) and at the end.
#include "unpack/unpack20.h"

#include <cassert>
#include <climits>
#include <cstring>

namespace {

// ===== alphabets and slots =====================================================================

constexpr uint32_t kRepeatLastSymbol = 256;   // the last match again
constexpr uint32_t kFirstRecentSymbol = 257;  // 257..260: a recent distance, newest first
constexpr uint32_t kFirstShortSymbol = 261;   // 261..268: length 2 at distance 1..256
constexpr uint32_t kTableBlockSymbol = 269;
constexpr uint32_t kFirstMatchSymbol = 270;   // 270..297: a length slot, then a distance slot
constexpr uint32_t kChannelTableBlockSymbol = 256;

constexpr uint8_t kLengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                     24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                     2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
constexpr uint32_t kDistanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
constexpr uint8_t kDistanceBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                       5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                       11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                       16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
constexpr uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
constexpr uint8_t kShortBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Each slot's base is the one before plus 2 to the power of the one before's extra bits.
template <typename Base, size_t N>
constexpr bool SlotsAreContiguous(const Base (&base)[N], const uint8_t (&bits)[N]) {
  for (size_t i = 1; i < N; i++) {
    if (uint32_t(base[i]) != uint32_t(base[i - 1]) + (1u << bits[i - 1])) return false;
  }
  return true;
}
static_assert(SlotsAreContiguous(kLengthBase, kLengthBits), "length slots");
static_assert(SlotsAreContiguous(kDistanceBase, kDistanceBits), "distance slots");
static_assert(SlotsAreContiguous(kShortBase, kShortBits), "short-distance slots");
static_assert(kDistanceBase[47] + 1 + 0xFFFF == kWindowSize, "the largest distance is the window");

// Longest match: slot 27 (224 + 31) + 3 + 2 bonuses, or + 2 + 3 bonuses at a recent distance.
constexpr uint32_t kMaxMatchLength = 260;
// A flush starts once fewer than this many bytes separate the write position from the unwritten
// bytes ahead of it, so no step (at most kMaxMatchLength bytes) overwrites one before it is out.
constexpr uint32_t kFlushMargin = 270;
static_assert(kFlushMargin > kMaxMatchLength, "a step must not reach unwritten bytes");

// Refill thresholds: room for what follows, plus the two further bytes a look-ahead reads. A
// main step reads at most 51 bits (15 + 5 + 15 + 16), its last look-ahead after 35; a table
// header 80 (2 + 2 + 19 x 4), the last after 76; a code-length symbol 22 (15 + 7), the last after
// 15. The bit offset adds up to 7 bits before the first.
constexpr uint32_t kRefillBeforeStep = 8162;
constexpr uint32_t kRefillBeforeTableHeader = 8167;
constexpr uint32_t kRefillBeforeCodeLength = 8187;
static_assert(kRefillBeforeStep + (7 + 35) / 8 <= kLastPeekPosition, "a main step stays inside");
static_assert(kRefillBeforeTableHeader + (7 + 76) / 8 <= kLastPeekPosition, "a header too");
static_assert(kRefillBeforeCodeLength + (7 + 15) / 8 <= kLastPeekPosition, "code lengths too");
static_assert(kRefillBeforeStep + 1 >= kInputSize - kInputCarry, "refills start in the carry");

// ===== window output ============================================================================

// Hands the bytes between the flush position and the write position to the output: two pieces
// when they wrap past the end of the window.
void FlushWindow(LzDecoder& d) {
  EntryIo& io = d.io;
  if (d.writePosition < d.flushPosition) {
    // The first piece may be empty: a flush position of 0x100000, left by a literal written at
    // 0xFFFFF at the end of the previous entry, is the window's end, and nothing is read there.
    io.writeOutput(io.owner, d.window + d.flushPosition, int32_t((0 - d.flushPosition) & kWindowMask));
    io.writeOutput(io.owner, d.window, int32_t(d.writePosition));
  } else {
    io.writeOutput(io.owner, d.window + d.flushPosition, int32_t(d.writePosition - d.flushPosition));
  }
  d.flushPosition = d.writePosition;
}

// ===== table blocks =============================================================================

// Reads a table block and builds the tables it describes.
//
// The new lengths are decoded in place over the previous lengths: position i reads its old value
// (the base of its difference) just before writing the new one, and a repeat reads position
// i - 1, already new. Positions at and beyond the block's size keep the values they had, so a
// later, larger block with the keep flag builds on the last block that reached them. A repeat at
// the first position has no length before it and repeats 0 (no code), the same as a zero run.
void LoadHuffmanTables(LzDecoder& d) {
  BitInput& in = d.in;
  if (in.bytePosition > kRefillBeforeTableHeader) FillInput(in, d.io, false);

  const uint32_t flags = PeekBits(in);
  d.multimediaFlag = flags & 0x8000;
  if ((flags & 0x4000) == 0) std::memset(d.previousLengths, 0, sizeof(d.previousLengths));
  SkipBits(in, 2);

  uint32_t size = kTableLengths;
  if (d.multimediaFlag != 0) {
    d.channelCount = int32_t(((flags >> 12) & 3) + 1);  // from the same 16 bits as the flags
    if (d.currentChannel >= d.channelCount) d.currentChannel = 0;
    SkipBits(in, 2);
    size = kChannelSymbols * uint32_t(d.channelCount);
  }

  uint8_t codeLengths[kCodeLengthSymbols];
  for (uint32_t i = 0; i < kCodeLengthSymbols; i++) codeLengths[i] = uint8_t(ReadBits(in, 4));
  BuildDecodeTable(codeLengths, d.codeLengthTable, kCodeLengthSymbols);

  uint8_t* const lengths = d.previousLengths;
  uint32_t i = 0;
  while (i < size) {
    if (in.bytePosition > kRefillBeforeCodeLength) FillInput(in, d.io, false);
    const uint32_t symbol = DecodeSymbol(in, d.codeLengthTable);
    if (symbol < 16) {
      lengths[i] = uint8_t((lengths[i] + symbol) & 0x0F);
      i++;
      continue;
    }
    uint32_t run;
    uint8_t value = 0;
    if (symbol == 16) {
      run = ReadBits(in, 2) + 3;
      value = i > 0 ? lengths[i - 1] : 0;
    } else if (symbol == 17) {
      run = ReadBits(in, 3) + 3;
    } else {
      run = ReadBits(in, 7) + 11;
    }
    // A run that would pass the end of the block stops there; the rest is dropped.
    for (; run > 0 && i < size; run--) lengths[i++] = value;
  }

  if (d.multimediaFlag != 0) {
    for (int32_t k = 0; k < d.channelCount; k++) {
      BuildDecodeTable(lengths + kChannelSymbols * uint32_t(k), *d.channelTables[k], kChannelSymbols);
    }
  } else {
    BuildDecodeTable(lengths, d.mainTable, kMainSymbols);
    BuildDecodeTable(lengths + kMainSymbols, d.distanceTable, kDistanceSymbols);
    BuildDecodeTable(lengths + kMainSymbols + kDistanceSymbols, d.repeatLengthTable, kRepeatSymbols);
  }
}

// A table block may stand behind an entry's last symbol; read there, it serves the next entry.
// It is looked for only when at least 5 bytes of this entry's data remain at the read position.
void LoadTrailingTables(LzDecoder& d) {
  BitInput& in = d.in;
  if (in.bufferEnd < in.bytePosition + 5) return;
  if (d.multimediaFlag != 0) {
    const uint32_t symbol = DecodeSymbol(in, *d.channelTables[d.currentChannel & 3]);
    if (symbol == kChannelTableBlockSymbol) LoadHuffmanTables(d);
  } else {
    if (DecodeSymbol(in, d.mainTable) == kTableBlockSymbol) LoadHuffmanTables(d);
  }
}

// ===== entry start ==============================================================================

// Every entry restarts the bit input; a non-solid one also starts from a clean window and
// history. Tables are never reset: a non-solid entry's data begin with a table block.
void ResetDecoder(LzDecoder& d, int solid) {
  d.in.bitOffset = 0;
  d.in.bytePosition = 0;
  if (solid) return;
  d.currentChannel = 0;
  std::memset(d.recentDistances, 0, sizeof(d.recentDistances));
  d.recentCount = 0;
  d.lastLength = 0;
  d.lastDistance = 0;
  std::memset(d.window, 0, kWindowSize);
  std::memset(d.previousLengths, 0, sizeof(d.previousLengths));
  d.flushPosition = 0;
  d.writePosition = 0;
}

// ===== the step loop ============================================================================

// The step loop's copy of the read position (see the top of the file).
struct Cursor {
  const uint8_t* buffer;
  uint32_t position;
  uint32_t bitOffset;
};

inline uint32_t Peek(const Cursor& c) { return PeekBitsAt(c.buffer, c.position, c.bitOffset); }

inline void Skip(Cursor& c, uint32_t n) {
  const uint32_t bits = c.bitOffset + n;
  c.position += bits >> 3;
  c.bitOffset = bits & 7;
}

// An extra field of n bits, 0 to 16; a width of 0 reads nothing.
inline uint32_t ReadExtra(Cursor& c, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t value = Peek(c) >> (16 - n);
  Skip(c, n);
  return value;
}

inline uint32_t Decode(Cursor& c, const DecodeTable& table) {
  uint32_t length;
  const uint32_t symbol = LookupSymbol(table, Peek(c), length);
  Skip(c, length);
  return symbol;
}

// Records the match in the history and copies it, strictly forward, so that a distance shorter
// than the length repeats the last `distance` bytes as a pattern.
inline void CopyMatch(LzDecoder& d, uint32_t length, uint32_t distance, uint32_t& writePosition,
                      int32_t& counter) {
  d.matchLength = int32_t(length);
  d.matchDistance = distance;
  d.recentDistances[uint32_t(d.recentCount) & 3] = distance;
  d.lastDistance = distance;
  d.recentCount = int32_t(uint32_t(d.recentCount) + 1);  // only its low bits matter; never overflows
  d.lastLength = length;
  counter -= int32_t(length);

  uint8_t* const window = d.window;
  const uint32_t to = writePosition;
  const uint32_t from = (to - distance) & kWindowMask;
  if (to + length <= kWindowSize && from + length <= kWindowSize) {
    // Fast path: neither side wraps the window, so plain offsets reach every byte.
    // The flush check before the step left the next unwritten byte at least kFlushMargin bytes
    // ahead (or none unwritten), so the copy cannot cross the flush point either.
    assert(length <= kMaxMatchLength && "no match is longer");
    uint8_t* const out = window + to;
    const uint8_t* const src = window + from;
    if (from > to || to - from >= 8) {
      // Eight bytes at a time are exact here: each chunk is loaded whole before it is stored,
      // and when the source lies behind, every byte it reads was written before the chunk.
      uint32_t i = 0;
      for (; i + 8 <= length; i += 8) {
        uint64_t chunk;
        std::memcpy(&chunk, src + i, 8);
        std::memcpy(out + i, &chunk, 8);
      }
      for (; i < length; i++) out[i] = src[i];
    } else {
      // Distance 1 to 7 repeats a short pattern; distance 0 (or the whole window) copies every
      // byte onto itself.
      for (uint32_t i = 0; i < length; i++) out[i] = src[i];
    }
    writePosition = (to + length) & kWindowMask;
    return;
  }
  uint32_t position = to;
  for (uint32_t i = 0; i < length; i++) {
    window[position] = window[(position - distance) & kWindowMask];
    position = (position + 1) & kWindowMask;
  }
  writePosition = position;
}

// Guard against damaged input. Table blocks and zero-length repeats produce nothing and leave the
// counter alone, and exhausted input does not stop decoding, so a damaged stream could keep the
// loop running forever without output. Every step consumes at least one bit (a code is 1 to 15
// bits), and in a well-formed entry every step reads bits of the data delivered so far, D bytes:
// so the entry has made at most 8 x D steps, and at most that many without output. The loop
// ends the entry once more than 8 x (D + 8,192) steps produced nothing; that bound, the buffer's
// worth of slack included, is never reached by a well-formed entry, and a damaged one then fails
// its checksum.
bool TooManyIdleSteps(const LzDecoder& d, uint64_t idleSteps) {
  return idleSteps > 8 * (uint64_t(d.in.deliveredBytes) + kInputSize);
}

}  // namespace

void InitLzDecoder(LzDecoder& d) {
  for (int k = 0; k < 4; k++) d.channelTables[k] = &d.channelTableInstances[k];
}

void UnpackEntry(LzDecoder& d, uint8_t* window, int solid) {
  d.window = window;
  ResetDecoder(d, solid);
  FillInput(d.in, d.io, true);
  if (!solid) LoadHuffmanTables(d);

  // The counter runs signed; a size that is already the most negative value stays negative.
  int32_t counter = d.io.unpackedLeft > INT32_MIN ? d.io.unpackedLeft - 1 : INT32_MIN;
  uint32_t writePosition = d.writePosition;
  uint32_t flushPosition = d.flushPosition;
  Cursor c = {d.in.buffer, d.in.bytePosition, d.in.bitOffset};
  uint64_t idleSteps = 0;

  while (counter >= 0) {
    writePosition &= kWindowMask;
    if (c.position > kRefillBeforeStep) {
      d.in.bytePosition = c.position;
      FillInput(d.in, d.io, false);
      c.position = d.in.bytePosition;
    }
    if (((flushPosition - writePosition) & kWindowMask) < kFlushMargin &&
        flushPosition != writePosition) {
      d.writePosition = writePosition;
      d.flushPosition = flushPosition;
      d.io.unpackedLeft = counter;
      FlushWindow(d);
      flushPosition = d.flushPosition;
    }

    const uint32_t symbol = Decode(c, d.mainTable);
    if (symbol < 256) {
      window[writePosition++] = uint8_t(symbol);  // not masked: the next step does that
      counter--;
      continue;
    }

    uint32_t length;
    uint32_t distance;
    if (symbol >= kFirstMatchSymbol) {
      const uint32_t slot = symbol - kFirstMatchSymbol;
      length = kLengthBase[slot] + 3 + ReadExtra(c, kLengthBits[slot]);
      const uint32_t distanceSlot = Decode(c, d.distanceTable);
      assert(distanceSlot < kDistanceSymbols);
      distance = kDistanceBase[distanceSlot] + 1 + ReadExtra(c, kDistanceBits[distanceSlot]);
      if (distance >= 0x2000) {
        length++;
        if (distance >= 0x40000) length++;
      }
    } else if (symbol == kTableBlockSymbol) {
      d.in.bytePosition = c.position;
      d.in.bitOffset = c.bitOffset;
      LoadHuffmanTables(d);
      c.position = d.in.bytePosition;
      c.bitOffset = d.in.bitOffset;
      continue;
    } else if (symbol == kRepeatLastSymbol) {
      length = d.lastLength;
      distance = d.lastDistance;
      if (length == 0 && TooManyIdleSteps(d, ++idleSteps)) break;
    } else if (symbol < kFirstShortSymbol) {
      const uint32_t back = symbol - kRepeatLastSymbol;  // 1 is the newest
      distance = d.recentDistances[(uint32_t(d.recentCount) - back) & 3];
      const uint32_t slot = Decode(c, d.repeatLengthTable);
      assert(slot < kRepeatSymbols);
      length = kLengthBase[slot] + 2 + ReadExtra(c, kLengthBits[slot]);
      if (distance >= 0x101) {
        length++;
        if (distance >= 0x2000) {
          length++;
          if (distance >= 0x40000) length++;
        }
      }
    } else {
      const uint32_t slot = symbol - kFirstShortSymbol;
      distance = kShortBase[slot] + 1 + ReadExtra(c, kShortBits[slot]);
      length = 2;
    }
    CopyMatch(d, length, distance, writePosition, counter);
  }

  d.in.bytePosition = c.position;
  d.in.bitOffset = c.bitOffset;
  d.writePosition = writePosition;
  d.flushPosition = flushPosition;
  d.io.unpackedLeft = counter;
  LoadTrailingTables(d);
  FlushWindow(d);
}
