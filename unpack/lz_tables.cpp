// The LZ decoder's table block reader: the code lengths of a block, as differences to those of
// the block before, and the decode and lookup tables built from them.
//
// A block starts with its flags (a multimedia block, or keep the previous lengths as the base),
// then the lengths of the 19 code-length symbols, then the code-length symbols themselves, which
// the fast bit reader (bit_input.h) reads. The step loop meets a block as a main symbol
// (lz_steps.cpp); a non-solid entry starts with one, and one may stand behind an entry's last
// symbol (LoadTrailingTables).
#include "unpack/lz_decoder_internal.h"

#include <cstring>

namespace {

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

}  // namespace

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
      BuildDecodeTable(lengths + kChannelSymbols * uint32_t(k), d.channelTables[k], kChannelSymbols);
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
    const uint32_t symbol = DecodeSymbol(in, d.channelTables[d.currentChannel & 3]);
    if (symbol == kChannelTableBlockSymbol) LoadHuffmanTables(d);
  } else {
    if (DecodeSymbol(in, d.mainTable) == kTableBlockSymbol) LoadHuffmanTables(d);
  }
}
