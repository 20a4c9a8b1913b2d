// The LZ decoder: one entry's packed data back into its bytes, through the window.
//
// A step decodes one main symbol: a literal, a match (new, repeated, at a recent distance, or
// short), or a table block. Bytes go into the window and leave it in large pieces through
// FlushWindow, about once per window and at the end of the entry. Solid entries continue the
// window, the tables, the previous lengths and the distance history of the entries before them;
// only the bit input restarts.
//
// The step loop keeps the read position (as a look-ahead register), the write and flush
// positions and the counter in locals: a byte stored into the window may alias any field of the
// record, so keeping them there would cost a reload after every byte. They are written back
// around every call that reads them (refills, table blocks, flushes) and at the end.
#include "unpack/unpack20.h"

#include <cassert>
#include <climits>
#include <cstring>

namespace {

// ===== limits of a step ========================================================================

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

// The step loop's read position, held as a 64-bit look-ahead register: `bits` holds the unread
// bits from its most significant end, `count` of them valid, and `next` is the first buffer byte
// not yet in it. The read position is next x 8 - count bits. One refill at the top of a step
// leaves at least 56 bits, more than a step reads (51), so a step cuts all its fields from the
// register and never waits for a load between them.
struct Cursor {
  const uint8_t* buffer;
  uint32_t next;
  uint32_t count;
  uint64_t bits;
};

inline uint32_t BitPosition(const Cursor& c) { return c.next * 8 - c.count; }

// Starts the register at a read position with one byte, which is safe anywhere in the buffer.
inline void StartCursor(Cursor& c, const BitInput& in) {
  c.buffer = in.buffer;
  c.next = in.bytePosition + 1;
  c.count = 8 - in.bitOffset;
  c.bits = uint64_t(in.buffer[in.bytePosition]) << (56 + in.bitOffset);
}

inline void StoreCursor(const Cursor& c, BitInput& in) {
  in.bytePosition = BitPosition(c) >> 3;
  in.bitOffset = BitPosition(c) & 7;
}

// Tops the register up to 56..63 bits with the eight bytes at `next`. Bits of a byte only partly
// taken stay in the register below the valid ones and are ORed with themselves by the next
// refill. Reads at most 15 bytes past the read position, which the step threshold leaves room for.
inline void Refill(Cursor& c) {
  assert(c.next + 8 <= kInputSize && "the step threshold keeps the register's reads inside");
  const uint8_t* p = c.buffer + c.next;
  const uint64_t word = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                        (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                        (uint64_t(p[6]) << 8) | uint64_t(p[7]);
  c.bits |= word >> c.count;
  c.next += (63 - c.count) >> 3;
  c.count |= 56;
}

inline void Skip(Cursor& c, uint32_t n) {
  c.bits <<= n;
  c.count -= n;
}

// An extra field of n bits, 0 to 16; a width of 0 reads nothing.
inline uint32_t ReadExtra(Cursor& c, uint32_t n) {
  if (n == 0) return 0;
  const uint32_t value = uint32_t(c.bits >> (64 - n));
  Skip(c, n);
  return value;
}

inline uint32_t Decode(Cursor& c, const DecodeTable& table) {
  uint32_t length;
  const uint32_t symbol = LookupSymbol(table, uint32_t(c.bits >> 48), length);
  Skip(c, length);
  return symbol;
}

inline uint64_t Load8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store8(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

// Copies n bytes between ranges that do not overlap, every load of a piece before its store.
// The last piece may overlap the one before it; it writes the same bytes again, which is exact
// because the source does not change.
inline void CopyDisjoint(uint8_t* out, const uint8_t* src, uint32_t n) {
  if (n >= 16) {
    for (uint32_t i = 0; i + 16 <= n; i += 16) {
      const uint64_t a = Load8(src + i), b = Load8(src + i + 8);
      Store8(out + i, a);
      Store8(out + i + 8, b);
    }
    const uint64_t a = Load8(src + n - 16), b = Load8(src + n - 8);
    Store8(out + n - 16, a);
    Store8(out + n - 8, b);
  } else if (n >= 8) {
    const uint64_t a = Load8(src), b = Load8(src + n - 8);
    Store8(out, a);
    Store8(out + n - 8, b);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(out, &a, 4);
    std::memcpy(out + n - 4, &b, 4);
  } else if (n >= 2) {
    uint16_t a, b;
    std::memcpy(&a, src, 2);
    std::memcpy(&b, src + n - 2, 2);
    std::memcpy(out, &a, 2);
    std::memcpy(out + n - 2, &b, 2);
  } else if (n == 1) {
    out[0] = src[0];
  }
}

// Records the match in the history and copies it. The copy is defined byte by byte, strictly
// forward, so that a distance shorter than the length repeats the last `distance` bytes as a
// pattern; the fast path gives the same bytes with wider moves.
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
    // Fast path: neither side wraps the window, so plain offsets reach every byte. The flush
    // check before the step keeps the copy short of the flush point (asserted by the caller).
    assert(length <= kMaxMatchLength && "no match is longer");
    uint8_t* const out = window + to;
    const uint8_t* const src = window + from;
    const uint32_t behind = to - from;  // the distance, when the source lies behind
    if (from < to ? behind >= length : from - to >= length) {
      // The byte loop never reads a byte it wrote: a plain copy.
      CopyDisjoint(out, src, length);
    } else if (from < to && behind >= 8) {
      // A pattern at least 8 bytes long: every 8-byte piece reads only bytes written before it;
      // the last piece, flush with the end, reads bytes that are final by then.
      for (uint32_t i = 0; i + 8 <= length; i += 8) Store8(out + i, Load8(src + i));
      Store8(out + length - 8, Load8(src + length - 8));
    } else if (from < to && behind == 1) {
      std::memset(out, src[0], length);  // one byte repeated
    } else {
      // Shorter patterns, a distance of 0 (or the whole window) copying bytes onto themselves,
      // and a source just ahead of the destination.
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
// loop running forever without output. Each such step is charged the fewest bits it can consume:
// 1 for a zero-length repeat (a code is 1 to 15 bits), kTableBlockCharge for a table block (its
// code, a 78-bit header, and at least 3 length symbols, since a run covers at most 138 of the
// 374 lengths). In a well-formed entry every step reads bits of the data delivered so far, D
// bytes, so the charges never add up to more than 8 x D. The loop ends the entry once they pass
// 8 x (D + 8,192), a bound no well-formed entry reaches; a damaged one then fails its checksum.
constexpr uint64_t kTableBlockCharge = 80;

bool TooManyIdleBits(const LzDecoder& d, uint64_t idleBits) {
  return idleBits > 8 * (uint64_t(d.in.deliveredBytes) + kInputSize);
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
  Cursor c;
  StartCursor(c, d.in);
  uint64_t idleBits = 0;

  while (counter >= 0) {
    writePosition &= kWindowMask;
    if (BitPosition(c) >> 3 > kRefillBeforeStep) {
      StoreCursor(c, d.in);
      FillInput(d.in, d.io, false);
      StartCursor(c, d.in);
    }
    if (((flushPosition - writePosition) & kWindowMask) < kFlushMargin &&
        flushPosition != writePosition) {
      d.writePosition = writePosition;
      d.flushPosition = flushPosition;
      d.io.unpackedLeft = counter;
      FlushWindow(d);
      flushPosition = d.flushPosition;
    }

    Refill(c);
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
      StoreCursor(c, d.in);
      LoadHuffmanTables(d);
      StartCursor(c, d.in);
      idleBits += kTableBlockCharge;
      if (TooManyIdleBits(d, idleBits)) break;
      continue;
    } else if (symbol == kRepeatLastSymbol) {
      length = d.lastLength;
      distance = d.lastDistance;
      if (length == 0 && TooManyIdleBits(d, ++idleBits)) break;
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
    assert((flushPosition == writePosition ||
            ((flushPosition - writePosition) & kWindowMask) >= length) &&
           "the flush check keeps every unwritten byte out of a match's reach");
    CopyMatch(d, length, distance, writePosition, counter);
  }

  StoreCursor(c, d.in);
  d.writePosition = writePosition;
  d.flushPosition = flushPosition;
  d.io.unpackedLeft = counter;
  LoadTrailingTables(d);
  FlushWindow(d);
}
