// The LZ decoder: one entry's packed data back into its bytes, through the window.
//
// A step decodes one main symbol: a literal, a match (new, repeated, at a recent distance, or
// short), or a table block. Bytes go into the window and leave it in large pieces through
// FlushWindow, about once per window and at the end of the entry. Solid entries continue the
// window, the tables, the previous lengths and the distance history of the entries before them;
// only the bit input restarts.
//
// The step loop is built for speed without leaving the format's definition by a bit:
// - it reads with the fast bit reader (bit_input.h): a branch-free refill of a 64-bit register
//   serves all the fields of a step, or several literals;
// - each symbol is one load from a lookup table whose entry carries the code's length, the
//   symbol's kind, the width of its extra field and the base that field adds to (huffman.h);
// - where most literals share one code length (data that hardly compresses), runs of them are
//   read with lookups that do not wait for each other, each at the place it would have if the
//   ones before it have that length, and taken once all of them do;
// - the checks the format makes at the top of every step (bytes still due, the refill threshold,
//   the flush margin) run only near the limits where one of them could fire; below those
//   limits the hot loop runs without them (see "the step loop" below);
// - matches are copied a word or two at a time where no side wraps (MoveMatch); the rest take
//   the byte loop of the definition.
// The read position, the write and flush positions, the counter and the match history live in
// locals: a byte stored into the window may alias any field of the record, so keeping them there
// would cost a reload after every byte. They are written back around every call that reads them
// (refills, table blocks, flushes) and at the end.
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

// MoveMatch moves words (8 bytes), at least kCopyFirstWords whatever the length, and rounds up to
// whole moves; the bytes behind the match that it runs over are saved before and put back after (in
// pairs of words), so it touches up to kCopySlack bytes past the match, leaving them as they were.
constexpr uint32_t kCopyWord = 8;
constexpr uint32_t kCopyPair = 2 * kCopyWord;
constexpr uint32_t kCopyFirstWords = 4;
constexpr uint32_t kCopySlack = kCopyFirstWords * kCopyWord;
static_assert(kCopySlack == 2 * kCopyPair, "MoveMatch saves the bytes behind a match as two pairs");

// ===== lookup-table entries ======================================================================

// Kinds of main-table entries. A literal is told apart by its flag, the top bit of the value field,
// which no other entry's value reaches; its kind field is 0. Kind 0 is also that of an entry that
// sends the look-ahead to the search, so that a lookup table never built (all zero) decodes as
// the definition does.
constexpr uint32_t kOtherKind = 0;    // value: the symbol (269)
constexpr uint32_t kMatchKind = 1;    // value: length base + kMatchBaseLength; extra: the length's extra bits
constexpr uint32_t kShortKind = 2;    // value: distance base + 1; extra: the distance's extra bits
constexpr uint32_t kRecentKind = 3;   // value: 0 for the last match again (256), else the age of
                                      // the recent distance, 1 (257, the newest) to 4 (260)
constexpr uint32_t kLiteralFlag = 0x80000000u;  // with the byte in the value's low bits

uint32_t MainSymbolEntry(uint32_t symbol) {
  if (symbol < 256) return MakeEntry(0, symbol, 0) | kLiteralFlag;
  if (symbol >= kFirstMatchSymbol) {
    const uint32_t slot = symbol - kFirstMatchSymbol;
    return MakeEntry(kMatchKind, kLengthBase[slot] + kMatchBaseLength, kLengthBits[slot]);
  }
  if (symbol >= kFirstShortSymbol && symbol < kTableBlockSymbol) {
    const uint32_t slot = symbol - kFirstShortSymbol;
    return MakeEntry(kShortKind, kShortBase[slot] + 1u, kShortBits[slot]);
  }
  if (symbol < kFirstShortSymbol) return MakeEntry(kRecentKind, symbol - kRepeatLastSymbol, 0);
  return MakeEntry(kOtherKind, symbol, 0);
}

uint32_t DistanceSymbolEntry(uint32_t slot) {
  return MakeEntry(0, kDistanceBase[slot] + 1, kDistanceBits[slot]);
}

uint32_t RepeatLengthSymbolEntry(uint32_t slot) {
  return MakeEntry(0, kLengthBase[slot] + kRecentBaseLength, kLengthBits[slot]);
}

// Read with the 16-bit look-ahead, which leaves no room for a run's extra field: that is read
// on its own.
uint32_t CodeLengthSymbolEntry(uint32_t symbol) { return MakeEntry(0, symbol, 0); }

// The value of the extra field behind the entry's code: the low `extra` of the `bits` bits at
// the top of the register (a shift by 64 - bits, which is -bits modulo 64).
inline uint32_t ExtraValue(uint64_t bits, uint32_t entry) {
  return uint32_t(bits >> ((0u - EntryBits(entry)) & 63)) & ~(~0u << EntryExtra(entry));
}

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

// Code-length symbols are read with the register (bit_input.h) from the same bytes as the plain
// reader would read them, and the buffer is refilled where the plain reader would refill it. The
// register is topped up a word at a time, but near the buffer's end, where a word would reach past
// it, a byte at a time up to the end: the symbols read from below kRefillBeforeCodeLength + 1
// never reach that far, so the register holds every bit they take.
inline void RefillReaderInside(BitReader& r) {
  if (ReaderBytePosition(r) + 8 <= kInputSize) {
    RefillReader(r);
    return;
  }
  while (r.count <= 56 && ReaderBytePosition(r) < kInputSize) {
    r.bits |= uint64_t(*r.next++) << (56 - r.count);
    r.count += 8;
  }
}
static_assert(kRefillBeforeCodeLength + 1 + (7 + kMaxCodeLengthBits + 7) / 8 <= kInputSize,
              "the bytes up to the buffer's end hold a code-length symbol");

// The code length that literal runs are read at (see the step loop), or 0 for none: the length
// whose literals take the largest share of the main code, when that share, the chance that the
// next symbol is one of them, is at least a half, so that a run's lookups are more often used
// than not. (Data that hardly compresses gives nearly every literal 8 bits.) Only lengths the
// lookup table decides qualify.
uint32_t LiteralRunBits(const uint8_t* mainLengths) {
  // Four counts taken in turn, so that the increments of one length do not wait for each other.
  uint32_t count[4][kMaxCodeLength + 1] = {};
  for (uint32_t symbol = 0; symbol < 256; symbol++) count[symbol & 3][mainLengths[symbol]]++;
  uint32_t best = 0;
  uint32_t bestShare = 0;  // in units of 2^-kMainLookupBits of the code space
  for (uint32_t length = 1; length <= kMainLookupBits; length++) {
    const uint32_t literals = count[0][length] + count[1][length] + count[2][length] + count[3][length];
    const uint32_t share = literals << (kMainLookupBits - length);
    if (share > bestShare) {
      best = length;
      bestShare = share;
    }
  }
  return 2 * bestShare >= 1u << kMainLookupBits ? best : 0;
}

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
  SkipBits(in, kTableFlagBits);

  uint32_t size = kTableLengths;
  if (d.multimediaFlag != 0) {
    d.channelCount = int32_t(((flags >> 12) & 3) + 1);  // from the same 16 bits as the flags
    if (d.currentChannel >= d.channelCount) d.currentChannel = 0;
    SkipBits(in, kChannelCountBits);
    size = kChannelSymbols * uint32_t(d.channelCount);
  }

  uint8_t codeLengths[kCodeLengthSymbols];
  for (uint32_t i = 0; i < kCodeLengthSymbols; i++) {
    codeLengths[i] = uint8_t(ReadBits(in, kCodeLengthFieldBits));
  }
  BuildDecodeTable(codeLengths, d.codeLengthTable, kCodeLengthSymbols);
  // Lambdas rather than the functions themselves, here and below, so that each build inlines its
  // entry function.
  BuildLookupTable(d.codeLengthTable, [](uint32_t s) { return CodeLengthSymbolEntry(s); }, kCodeLengthLookupBits,
                   d.codeLengthLookup);

  uint8_t* const lengths = d.previousLengths;
  BitReader r;
  StartReader(r, in);
  uint32_t i = 0;
  while (i < size) {
    if (ReaderBitPosition(r) >> 3 > kRefillBeforeCodeLength) {
      StoreReader(r, in);
      FillInput(in, d.io, false);
      StartReader(r, in);
    }
    if (r.count < kMaxCodeLengthBits) RefillReaderInside(r);
    uint32_t entry = d.codeLengthLookup[r.bits >> (64 - kCodeLengthLookupBits)];
    if (EntryBits(entry) == 0) {
      entry = SearchEntry(d.codeLengthTable, CodeLengthSymbolEntry, kCodeLengthLookupBits, uint32_t(r.bits >> 48));
    }
    SkipReader(r, EntryBits(entry));
    const uint32_t symbol = EntryValue(entry);
    if (symbol < kRepeatPreviousSymbol) {
      lengths[i] = uint8_t((lengths[i] + symbol) & 0x0F);
      i++;
      continue;
    }
    const uint32_t run = symbol - kRepeatPreviousSymbol;  // 0..2: symbols 16, 17, 18
    const uint8_t value = run == 0 && i > 0 ? lengths[i - 1] : 0;
    uint32_t n = kRunBase[run] + uint32_t(r.bits >> (64 - kRunBits[run]));
    SkipReader(r, kRunBits[run]);
    // A run that would pass the end of the block stops there; the rest is dropped.
    for (; n > 0 && i < size; n--) lengths[i++] = value;
  }
  StoreReader(r, in);

  if (d.multimediaFlag != 0) {
    for (int32_t k = 0; k < d.channelCount; k++) {
      BuildDecodeTable(lengths + kChannelSymbols * uint32_t(k), *d.channelTables[k], kChannelSymbols);
    }
  } else {
    BuildDecodeTable(lengths, d.mainTable, kMainSymbols);
    BuildDecodeTable(lengths + kDistanceTableStart, d.distanceTable, kDistanceSymbols);
    BuildDecodeTable(lengths + kRepeatTableStart, d.repeatLengthTable, kRepeatSymbols);
    BuildLookupTable(d.mainTable, [](uint32_t s) { return MainSymbolEntry(s); }, kMainLookupBits, d.mainLookup);
    d.literalRunBits = LiteralRunBits(lengths);
    BuildLookupTable(d.distanceTable, [](uint32_t s) { return DistanceSymbolEntry(s); }, kDistanceLookupBits,
                     d.distanceLookup);
    BuildLookupTable(d.repeatLengthTable, [](uint32_t s) { return RepeatLengthSymbolEntry(s); },
                     kRepeatLengthLookupBits, d.repeatLengthLookup);
  }
}

// A table block may stand behind an entry's last symbol; read there, it serves the next entry.
// It is looked for only when at least kTrailingCheckBytes of this entry's data remain at the read
// position.
void LoadTrailingTables(LzDecoder& d) {
  BitInput& in = d.in;
  if (in.bufferEnd < in.bytePosition + kTrailingCheckBytes) return;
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

// ===== matches ==================================================================================

// The distance history, held in locals by the step loop.
struct MatchHistory {
  uint32_t recent[4];  // ring of the last four distances
  uint32_t count;      // matches since the last reset; the next slot is count AND 3
  uint32_t lastLength;
  uint32_t lastDistance;
};

// Moves of one word, and of two words (16 bytes, one register move where the processor has one) for
// the bytes behind a match.
struct Pair {
  uint64_t word[2];
};
inline uint64_t LoadWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreWord(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }
inline Pair LoadPair(const uint8_t* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StorePair(uint8_t* p, const Pair& v) { std::memcpy(p, &v, sizeof v); }
// A word whose first byte is the least significant, whatever the processor's byte order (a single
// load where that is little-endian).
inline uint64_t LoadLittleWord(const uint8_t* p) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < kCopyWord; i++) v |= uint64_t(p[i]) << (8 * i);
  return v;
}
inline void StoreLittleWord(uint8_t* p, uint64_t v) {
  for (uint32_t i = 0; i < kCopyWord; i++) p[i] = uint8_t(v >> (8 * i));
}

// Copies a match into the window. The copy is defined byte by byte, strictly forward, with both
// positions taken modulo the window: a distance shorter than the length repeats the last
// `distance` bytes as a pattern, and a match may wrap around the window's end.
//
// MoveMatch takes the matches that need no wrap, where kCopySlack bytes behind the destination
// and the source lie inside the window too, and copies them a word at a time:
// - a source at least a word behind the destination, or wholly ahead of it and of those
//   kCopySlack bytes (a source in the window's previous round): a move then reads only bytes
//   already final (behind, a move of n bytes at offset i reads up to i + n - 1 - distance < i
//   when distance >= n; ahead, nothing the copy writes), so whole moves give the bytes the byte
//   loop gives. The first four words are moved whatever the length, which spares most matches a
//   loop (and one test serves every distance from a word up: whether a source lies 8 or 16 bytes
//   behind is as hard to foretell as the next match);
// - a source less than a word behind: the bytes repeat with the distance as their period, so the
//   first word of them, stored at every multiple of the distance that fits a word, gives them all.
// Both may run up to kCopySlack bytes past the match, into bytes that later steps will write (or
// that a match reaching back a whole window still has to read): those bytes are saved first and
// put back last. The flush margin keeps unwritten bytes out of reach of every byte the copy
// changes. Everything else takes the byte loop of the definition: a distance of 0 (or the whole
// window) copying bytes onto themselves, sources just ahead of the destination, copies that wrap.

// A word of a pattern of period 1 to 7: its first `period` bytes (mask), multiplied by repeat
// (a 1 every period bytes) to place copies of them side by side without carries; stored every
// stride bytes, the largest multiple of the period in a word, it gives the pattern throughout.
// The first bytes are loaded as one word rather than assembled byte by byte in memory, which a
// word load would then wait for.
struct ShortPeriod {
  uint64_t mask;
  uint64_t repeat;
  uint32_t stride;
};
struct ShortPeriods {
  ShortPeriod period[kCopyWord];  // by period; 0 unused
  constexpr const ShortPeriod& operator[](uint32_t p) const { return period[p]; }
};
constexpr ShortPeriods MakeShortPeriods() {
  ShortPeriods t{};
  for (uint32_t p = 1; p < kCopyWord; p++) {
    t.period[p].mask = (uint64_t(1) << (8 * p)) - 1;
    for (uint32_t at = 0; at < kCopyWord; at += p) t.period[p].repeat |= uint64_t(1) << (8 * at);
    t.period[p].stride = kCopyWord - kCopyWord % p;
  }
  return t;
}
inline constexpr ShortPeriods kShortPeriods = MakeShortPeriods();

// Precondition: to + length + kCopySlack <= kWindowSize. Returns false, having written nothing,
// for a match it does not take.
inline bool MoveMatch(uint8_t* window, uint32_t to, uint32_t length, uint32_t distance) {
  assert(to + length + kCopySlack <= kWindowSize && length <= kMaxMatchLength);
  uint8_t* const out = window + to;
  const uint8_t* src;
  uint32_t period = distance;
  if (distance - 1 < to) {
    src = out - distance;  // behind, 1 <= distance <= to
  } else {
    const uint32_t from = (to - distance) & kWindowMask;
    if (from <= to || from - to < length + kCopySlack || from + length + kCopySlack > kWindowSize) {
      return false;
    }
    src = window + from;  // ahead: no overlap at all
    period = kCopyWord;
  }
  const Pair behind0 = LoadPair(out + length);
  const Pair behind1 = LoadPair(out + length + kCopyPair);
  if (period >= kCopyWord) {
    for (uint32_t i = 0; i < kCopyFirstWords * kCopyWord; i += kCopyWord) StoreWord(out + i, LoadWord(src + i));
    for (uint32_t i = kCopyFirstWords * kCopyWord; i < length; i += kCopyWord) StoreWord(out + i, LoadWord(src + i));
  } else {
    const ShortPeriod& p = kShortPeriods[period];
    const uint64_t pattern = (LoadLittleWord(src) & p.mask) * p.repeat;
    for (uint32_t i = 0; i < length; i += p.stride) StoreLittleWord(out + i, pattern);
  }
  StorePair(out + length, behind0);
  StorePair(out + length + kCopyPair, behind1);
  return true;
}

// The byte loop of the definition.
inline void CopyMatchBytes(uint8_t* window, uint32_t& writePosition, uint32_t length, uint32_t distance) {
  uint32_t position = writePosition;
  for (uint32_t i = 0; i < length; i++) {
    window[position] = window[(position - distance) & kWindowMask];
    position = (position + 1) & kWindowMask;
  }
  writePosition = position;
}

inline void CopyMatch(uint8_t* window, uint32_t& writePosition, uint32_t length, uint32_t distance) {
  const uint32_t to = writePosition;
  assert(to < kWindowSize && length <= kMaxMatchLength);
  if (to + length + kCopySlack <= kWindowSize && MoveMatch(window, to, length, distance)) {
    writePosition = to + length;
    return;
  }
  CopyMatchBytes(window, writePosition, length, distance);
}

// ===== bounds on damaged input ==================================================================

// Bounded work on exhausted input. Once an entry's packed data are used up, the bytes behind them
// in the buffer are stale (carried or left by earlier fills), and decoding them could go on as
// long as the entry claims bytes: a 130-byte entry claiming 2 GiB would write 2 GB. So:
//
//   A step starts only while the read position lies inside the entry's packed data, that is,
//   before bit 8 x (packed bytes delivered). A step that would start at or behind that bit ends
//   the entry, which fails (kUnpackInputExhausted).
//
// Stale input therefore serves at most: the look-ahead (the register's refill, up to
// kReaderReach bytes past the read position) and the fields of the one step that started inside
// the data (at most kMaxStepBits bits); after the loop, the end-of-entry check, which looks only
// when kTrailingCheckBytes of data remain, and the one table block it may read. The work on an
// entry is thereby bounded by its packed size: every step consumes at least one bit, so an entry
// of P packed bytes runs at most 8 x P steps, each writing at most kMaxMatchLength bytes.
//
// No well-formed entry reaches the bound. Its packed data hold every symbol that its steps read,
// each wholly inside the data (the encoder writes them there and then pads): table blocks in the
// middle, and the symbols that produce its bytes up to its unpacked size. A step starts only while
// bytes are still due, and in a well-formed entry bytes are due exactly while such a symbol is
// left to read, so every step starts at the first bit of a symbol inside the data. A table block
// behind the last symbol is read after the loop, not by a step. The unpack tests decode a table
// of entries built to end on the data's last bit (the longest codes and extra fields last, a
// trailing table block, ends at every refill point) and the independent generator's streams, all
// without reaching the bound.
inline bool InputExhausted(const BitReader& r, const BitInput& in) {
  return int32_t(ReaderBitPosition(r)) >= 8 * in.dataEnd;
}

// Guard against damaged input that keeps the loop running without output. Table blocks and
// zero-length repeats produce nothing and leave the counter alone. Each such step is charged the
// fewest bits it can consume: 1 for a zero-length repeat (a code is 1 to 15 bits),
// kTableBlockCharge for a table block (its code, a 78-bit header, and at least 3 length symbols,
// since a run covers at most 138 of the 374 lengths). In a well-formed entry every step reads bits
// of the data delivered so far, D bytes, so the charges never add up to more than 8 x D. The loop
// ends the entry once they pass 8 x (D + 8,192), a bound no well-formed entry reaches.
constexpr uint64_t kTableBlockCharge = 80;

bool TooManyIdleBits(const LzDecoder& d, uint64_t idleBits) {
  return idleBits > 8 * (uint64_t(d.in.deliveredBytes) + kInputSize);
}

// ===== the step loop ============================================================================
//
// A step starts with the checks the format makes at its top: bytes still due (else the entry
// ends), masking the write position, the refill threshold, the exhaustion bound, the flush
// margin. ExactStep makes them and runs one step of any kind: it is the definition. It also works
// out two limits for the steps after it:
//
//   write position < fastWriteEnd: the counter stays at 0 or above (it falls by exactly what the
//     write position rises while no step wraps), no flush is due (the write position stays more
//     than kFlushMargin bytes short of the unwritten bytes ahead of it), and no step wraps or
//     needs the mask, nor does a copy's slack pass the window's end; when the exact step finds no
//     such room (the step it admits may wrap), the limit is 0;
//   register byte position <= fastNextEnd: every step of a round lies before kRefillBeforeStep + 1
//     and before the end of the entry's data (see kRoundLiterals), and the round's refills read
//     inside the buffer.
//
// Below both limits those checks cannot fire, so the hot loop runs without them, in rounds: up to
// kRoundLiterals + 1 literals, or up to kRoundLiterals literals and a step of another kind, from
// one refill of the register and one more before that step. It calls nothing, so that its state
// stays in registers, and it leaves to the exact step, before consuming anything of it, every step
// that needs more: a code longer than a lookup table's index, a table block, a repeat of length 0.
// Rather than test both limits every round, it runs a budget of rounds worked out from them, the
// rounds that fit below both however much each writes and reads (FastRounds), and works out the
// next budget when that one is spent. The counter is brought up to date from the bytes written
// since the last exact step.

// The literals a round may run before its last step. A literal from the main lookup table takes
// at most kMainLookupBits bits, so the register, refilled at the round's start, still holds the
// lookup bits of the entry after them.
constexpr uint32_t kRoundLiterals = 3;
static_assert((kRoundLiterals + 1) * kMainLookupBits + kMainLookupBits <= kReaderMinBits,
              "after a round's literals the register still holds the next symbol's lookup bits");
// A round's steps start within its first kRoundLiterals x kMainLookupBits bits, which lie more
// than a byte short of the register's byte position at the round's start (the register then holds
// at least kReaderMinBits bits). So a round that starts at a register byte position of at most
// the data's end and kRefillBeforeStep + 1 starts all its steps inside the data, at byte positions
// the refill threshold admits.
static_assert(kRoundLiterals * kMainLookupBits + 8 <= kReaderMinBits, "a round's steps start short of the register");

// The most a step of the hot loop reads: the codes the lookup tables decide, and extra fields.
constexpr uint32_t kMaxFastStepBits =
    kMainLookupBits + kLengthBits[kLengthSlots - 1] + kDistanceLookupBits + kMaxDistanceExtraBits;
static_assert(kMaxFastStepBits >= kMainLookupBits + kShortBits[kShortSlots - 1] &&
                  kMaxFastStepBits >= kMainLookupBits + kRepeatLengthLookupBits + kLengthBits[kLengthSlots - 1],
              "the ordinary match is the longest step");
static_assert(kMaxFastStepBits + kMainLookupBits <= kReaderMinBits,
              "after a step from a refilled register, the next entry's lookup bits are there");

// What a round takes at most: output bytes, and bytes of register advance (its bits, and the
// register's fill growing from kReaderMinBits to 63 bits). A round is either literals alone, or
// literals and a step.
constexpr uint32_t kMaxRoundBytes = kRoundLiterals + kMaxMatchLength;
constexpr uint32_t kMaxRoundBits = kRoundLiterals * kMainLookupBits + kMaxFastStepBits;
static_assert(kMaxRoundBits >= (kRoundLiterals + 1) * kMainLookupBits, "the literals-only round");
constexpr uint32_t kMaxRoundAdvance = (kMaxRoundBits + 63 - kReaderMinBits) / 8;
// A round that starts at a register byte position of at most kRefillBeforeStep + 1 refills, at
// the latest, kMaxRoundAdvance bytes further on; the eight bytes that refill reads stay inside.
static_assert(kRefillBeforeStep + 1 + kMaxRoundAdvance + 8 <= kInputSize, "the refills of a round stay inside the buffer");

// A round from below the window's end less this keeps the bytes behind its match copy inside
// the window, and its steps short of the flush check at the window's end.
constexpr uint32_t kFastWindowMargin = kRoundLiterals + kMaxMatchLength + kCopySlack;
static_assert(kFastWindowMargin >= kFlushMargin, "no flush is due below the margin");

// The moving parts of the step loop, held outside the record (see the file's opening comment).
struct StepState {
  BitReader r;
  uint32_t write;         // write position; may stand at 0x100000 until the next exact step
  uint32_t flush;         // flush position
  int32_t counter;        // bytes still due, less one, as of write position `counted`
  uint32_t counted;
  MatchHistory h;
  uint32_t fastWriteEnd;  // the limits; 0 makes the next step an exact one
  uint32_t fastNextEnd;
  uint64_t idleBits;      // charged to steps without output (the guard)
};

// The write position from which a round may need the exact checks.
uint32_t FastWriteEnd(uint32_t write, uint32_t flush, int32_t counter) {
  uint32_t end = kWindowSize - kFastWindowMargin;
  if (flush > write) end = flush - write > kFlushMargin ? flush - kFlushMargin : 0;
  const uint32_t due = uint32_t(counter) < kWindowSize ? uint32_t(counter) : kWindowSize;
  if (write + due + 1 < end) end = write + due + 1;
  end = end > kRoundLiterals ? end - kRoundLiterals : 0;
  // Empty: 0, so that a step that wraps the write position to the window's start is no reason to
  // skip the checks after it.
  return end > write ? end : 0;
}

// The register byte position up to which a round needs neither a refill nor the exhaustion check.
uint32_t FastNextEnd(const BitInput& in) {
  const int32_t dataEnd = in.dataEnd < int32_t(kRefillBeforeStep + 1) ? in.dataEnd : kRefillBeforeStep + 1;
  return dataEnd > 0 ? uint32_t(dataEnd) : 0;
}

// How many rounds may run from here below both limits: each starts below fastWriteEnd and at most
// at fastNextEnd, whatever the rounds before it wrote and read.
inline uint32_t FastRounds(uint32_t write, uint32_t writeEnd, uint32_t next, uint32_t nextEnd) {
  if (write >= writeEnd || next > nextEnd) return 0;
  const uint32_t byWrite = (writeEnd - write - 1) / kMaxRoundBytes + 1;
  const uint32_t byNext = (nextEnd - next) / kMaxRoundAdvance + 1;
  return byWrite < byNext ? byWrite : byNext;
}

inline uint32_t Top(const BitReader& r, uint32_t indexBits) { return uint32_t(r.bits >> (64 - indexBits)); }
// The top bit of the value field, which no other main entry's value reaches: one test.
inline bool IsLiteral(uint32_t entry) { return (entry & kLiteralFlag) != 0; }
inline uint32_t EntryKind(uint32_t entry) { return (entry & kEntryKindMask) >> kEntryKindShift; }

// A literal's entry has no extra field, so its low six bits are its code length alone: the shift
// takes them as they are, and only the bit count, off the lookups' path, needs the mask.
static_assert(kEntryExtraShift == 5 && (MakeEntry(0, 0xFF, 0) & 0x20) == 0,
              "a literal's entry is its length up to bit 5");
inline void PutLiteral(BitReader& r, uint8_t* window, uint32_t& write, uint32_t entry) {
  assert(IsLiteral(entry) && EntryExtra(entry) == 0 && EntryBits(entry) <= r.count);
  r.bits <<= entry & 63;
  r.count -= EntryBits(entry);
  window[write++] = uint8_t(EntryValue(entry));  // not masked: the next exact step does that
}

inline void RecordMatch(MatchHistory& h, uint32_t length, uint32_t distance) {
  h.recent[h.count & 3] = distance;
  h.count++;  // only its low bits matter; it wraps harmlessly
  h.lastDistance = distance;
  h.lastLength = length;
}


// A literal run: kRunLiterals literals whose codes all have the table's literal run length. The
// place of each is known in advance if the ones before it have that length, so their lookups do
// not wait for each other; the run is taken only when every entry found is such a literal, and
// otherwise the round goes on as if no run had been tried. A round of a run reads kRunLiterals
// codes of at most kMainLookupBits bits and writes kRunLiterals bytes, within a round's limits.
constexpr uint32_t kRunLiterals = kRoundLiterals + 1;
constexpr uint32_t kRunEntryMask = kLiteralFlag | kEntryBitsMask;
// The entry pattern of a literal of the run length; none for a length of 0.
inline uint32_t RunEntry(uint32_t literalRunBits) { return kLiteralFlag | literalRunBits; }

// One round of the hot loop. It starts with the register refilled and `entry`, the main-table
// entry of its top bits, looked up by the round before (or before the loop), and ends so for the
// next round: it refills and looks up the next entry before it copies its match, so that the
// lookup does not wait for the copy. Returns false at a step the exact step must take, having
// consumed nothing of it.
inline bool FastRound(const LzDecoder& d, uint32_t runEntry, uint8_t* window, BitReader& r, uint32_t& write,
                      MatchHistory& h, uint32_t& entry) {
  if ((entry & kRunEntryMask) == runEntry) {
    const uint32_t runBits = runEntry & kEntryBitsMask;
    const uint32_t e1 = d.mainLookup[uint32_t((r.bits << runBits) >> (64 - kMainLookupBits))];
    const uint32_t e2 = d.mainLookup[uint32_t((r.bits << 2 * runBits) >> (64 - kMainLookupBits))];
    const uint32_t e3 = d.mainLookup[uint32_t((r.bits << 3 * runBits) >> (64 - kMainLookupBits))];
    if ((((e1 ^ runEntry) | (e2 ^ runEntry) | (e3 ^ runEntry)) & kRunEntryMask) == 0) {
      window[write] = uint8_t(EntryValue(entry));
      window[write + 1] = uint8_t(EntryValue(e1));
      window[write + 2] = uint8_t(EntryValue(e2));
      window[write + 3] = uint8_t(EntryValue(e3));
      write += kRunLiterals;
      r.bits <<= kRunLiterals * runBits;
      r.count -= kRunLiterals * runBits;
      RefillReader(r);
      entry = d.mainLookup[Top(r, kMainLookupBits)];
      return true;
    }
  }
  if (IsLiteral(entry)) {
    // Unrolled by the compiler; a literal's lookup waits only for the one before it.
    uint32_t taken = 0;
    do {
      PutLiteral(r, window, write, entry);
      entry = d.mainLookup[Top(r, kMainLookupBits)];
    } while (++taken <= kRoundLiterals && IsLiteral(entry));
    RefillReader(r);  // for the next round, or the step's fields; the entry's lookup bits stay
    if (taken > kRoundLiterals || IsLiteral(entry)) return true;
  }
  // A step of another kind. The lookup tables decide its codes (a longer one goes to the exact
  // step), so it leaves the next entry's lookup bits in the register: that entry is looked up
  // before the refill and the copy, neither of which it then waits for.
  const uint32_t kind = EntryKind(entry);
  if (kind == kOtherKind) return false;  // a table block, or a code longer than the index
  const uint32_t bits = EntryBits(entry);
  const uint64_t rest = r.bits << bits;
  uint32_t length;
  uint32_t distance;
  if (kind == kMatchKind) {
    const uint32_t slot = d.distanceLookup[rest >> (64 - kDistanceLookupBits)];
    if (EntryBits(slot) == 0) return false;
    distance = EntryValue(slot) + ExtraValue(rest, slot);
    length = EntryValue(entry) + ExtraValue(r.bits, entry) + OrdinaryLengthBonus(distance);
    SkipReader(r, bits + EntryBits(slot));
  } else if (kind == kShortKind) {
    distance = EntryValue(entry) + ExtraValue(r.bits, entry);
    length = kShortMatchLength;
    SkipReader(r, bits);
  } else if (EntryValue(entry) == 0) {  // the last match again
    if (h.lastLength == 0) return false;  // a step without output, which the guard counts
    distance = h.lastDistance;
    length = h.lastLength;
    SkipReader(r, bits);
  } else {
    const uint32_t slot = d.repeatLengthLookup[rest >> (64 - kRepeatLengthLookupBits)];
    if (EntryBits(slot) == 0) return false;
    distance = h.recent[(h.count - EntryValue(entry)) & 3];
    length = EntryValue(slot) + ExtraValue(rest, slot) + RecentLengthBonus(distance);
    SkipReader(r, bits + EntryBits(slot));
  }
  RecordMatch(h, length, distance);
  entry = d.mainLookup[Top(r, kMainLookupBits)];
  RefillReader(r);
  if (MoveMatch(window, write, length, distance)) {  // the limits leave room behind the match
    write += length;
  } else {
    CopyMatchBytes(window, write, length, distance);
  }
  return true;
}

// The entry of a field: its lookup table's, or the search's for a code longer than the index.
inline uint32_t FieldEntry(const DecodeTable& table, const uint32_t* lookup, SymbolEntry symbolEntry,
                           uint32_t indexBits, const BitReader& r) {
  return LookupEntry(table, lookup, symbolEntry, indexBits, uint32_t(r.bits >> 48));
}

// The exact top of a step and the step, of any kind. Returns kUnpackOk to go on, or ends the
// loop: kStepsDone when no bytes are due any more, or a failing UnpackResult. Kept out of line
// (compilers that do not know the attribute ignore it): inlined, its calls would make the
// compiler keep the hot loop's state in memory.
constexpr int kStepsDone = -1;

[[gnu::noinline]] int ExactStep(LzDecoder& d, StepState& s) {
  uint8_t* const window = d.window;
  s.counter -= int32_t((s.write - s.counted) & kWindowMask);  // fewer than a window since then
  s.counted = s.write;
  if (s.counter < 0) return kStepsDone;
  s.write &= kWindowMask;
  s.counted = s.write;
  if (ReaderBitPosition(s.r) >> 3 > kRefillBeforeStep) {
    StoreReader(s.r, d.in);
    FillInput(d.in, d.io, false);
    StartReader(s.r, d.in);
  }
  if (InputExhausted(s.r, d.in)) return kUnpackInputExhausted;
  if (((s.flush - s.write) & kWindowMask) < kFlushMargin && s.flush != s.write) {
    d.writePosition = s.write;
    d.flushPosition = s.flush;
    d.io.unpackedLeft = s.counter;
    FlushWindow(d);
    s.flush = d.flushPosition;
  }
  s.fastWriteEnd = FastWriteEnd(s.write, s.flush, s.counter);
  s.fastNextEnd = FastNextEnd(d.in);

  BitReader& r = s.r;
  RefillReader(r);
  const uint32_t entry = FieldEntry(d.mainTable, d.mainLookup, MainSymbolEntry, kMainLookupBits, r);
  const uint32_t extra = ExtraValue(r.bits, entry);
  SkipReader(r, EntryBits(entry));
  if (IsLiteral(entry)) {
    window[s.write++] = uint8_t(EntryValue(entry));
    return kUnpackOk;
  }
  uint32_t length;
  uint32_t distance;
  switch (EntryKind(entry)) {
    case kMatchKind: {
      const uint32_t slot = FieldEntry(d.distanceTable, d.distanceLookup, DistanceSymbolEntry, kDistanceLookupBits, r);
      length = EntryValue(entry) + extra;
      distance = EntryValue(slot) + ExtraValue(r.bits, slot);
      SkipReader(r, EntryBits(slot));
      length += OrdinaryLengthBonus(distance);
      break;
    }
    case kShortKind:
      distance = EntryValue(entry) + extra;
      length = kShortMatchLength;
      break;
    case kRecentKind: {
      const uint32_t age = EntryValue(entry);
      if (age == 0) {
        length = s.h.lastLength;
        distance = s.h.lastDistance;
        if (length == 0 && TooManyIdleBits(d, ++s.idleBits)) return kUnpackIdleSteps;
        break;
      }
      distance = s.h.recent[(s.h.count - age) & 3];
      const uint32_t slot = FieldEntry(d.repeatLengthTable, d.repeatLengthLookup, RepeatLengthSymbolEntry,
                                       kRepeatLengthLookupBits, r);
      length = EntryValue(slot) + ExtraValue(r.bits, slot) + RecentLengthBonus(distance);
      SkipReader(r, EntryBits(slot));
      break;
    }
    default: {  // the table block, the one symbol of the other kind
      assert(EntryValue(entry) == kTableBlockSymbol);
      StoreReader(r, d.in);
      LoadHuffmanTables(d);
      StartReader(r, d.in);
      s.fastWriteEnd = 0;  // the block may have refilled the buffer: check exactly again
      s.idleBits += kTableBlockCharge;
      return TooManyIdleBits(d, s.idleBits) ? kUnpackIdleSteps : kUnpackOk;
    }
  }
  assert((s.flush == s.write || ((s.flush - s.write) & kWindowMask) >= length) &&
         "the flush check keeps every unwritten byte out of a match's reach");
  RecordMatch(s.h, length, distance);
  CopyMatch(window, s.write, length, distance);
  return kUnpackOk;
}

}  // namespace

void InitLzDecoder(LzDecoder& d) {
  for (int k = 0; k < 4; k++) d.channelTables[k] = &d.channelTableInstances[k];
}

int UnpackEntry(LzDecoder& d, uint8_t* window, int solid) {
  d.window = window;
  ResetDecoder(d, solid);
  FillInput(d.in, d.io, true);
  if (!solid) LoadHuffmanTables(d);

  StepState s = {};
  StartReader(s.r, d.in);
  s.write = d.writePosition;
  s.flush = d.flushPosition;
  // The counter runs signed; a size that is already the most negative value stays negative.
  s.counter = d.io.unpackedLeft > INT32_MIN ? d.io.unpackedLeft - 1 : INT32_MIN;
  s.counted = s.write;
  std::memcpy(s.h.recent, d.recentDistances, sizeof(s.h.recent));
  s.h.count = uint32_t(d.recentCount);
  s.h.lastLength = d.lastLength;
  s.h.lastDistance = d.lastDistance;

  int result;
  for (;;) {
    // The hot loop, on copies of the moving parts in locals.
    BitReader r = s.r;
    uint32_t write = s.write;
    MatchHistory h = s.h;
    if (write < s.fastWriteEnd && ReaderBytePosition(r) <= s.fastNextEnd) {
      RefillReader(r);  // the limit keeps its reads inside; a round starts refilled
      uint32_t rounds = FastRounds(write, s.fastWriteEnd, ReaderBytePosition(r), s.fastNextEnd);
      uint32_t entry = d.mainLookup[Top(r, kMainLookupBits)];
      const uint32_t runEntry = RunEntry(d.literalRunBits);
      while (rounds > 0 && FastRound(d, runEntry, window, r, write, h, entry)) {
        if (--rounds == 0) rounds = FastRounds(write, s.fastWriteEnd, ReaderBytePosition(r), s.fastNextEnd);
      }
    }
    s.r = r;
    s.write = write;
    s.h = h;

    result = ExactStep(d, s);
    if (result != kUnpackOk) break;
  }
  if (result == kStepsDone) result = kUnpackOk;

  s.counter -= int32_t((s.write - s.counted) & kWindowMask);
  StoreReader(s.r, d.in);
  d.writePosition = s.write;
  d.flushPosition = s.flush;
  d.io.unpackedLeft = s.counter;
  std::memcpy(d.recentDistances, s.h.recent, sizeof(s.h.recent));
  d.recentCount = int32_t(s.h.count);
  d.lastLength = s.h.lastLength;
  d.lastDistance = s.h.lastDistance;
  if (result == kUnpackOk) LoadTrailingTables(d);
  FlushWindow(d);
  return result;
}
