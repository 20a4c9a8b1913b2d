// The LZ decoder's step loop: the steps of one entry, from the table's symbols to the window,
// with the bound that keeps damaged input from running it longer than its packed data allow.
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
//   limits the hot loop runs without them (see "the fast path's limits" below);
// - matches are copied in runs of words where no side wraps (match_copy.h); the rest take
//   the byte loop of the definition.
// The read position, the write and flush positions, the counter and the match history live in
// locals: a byte stored into the window may alias any field of the record, so keeping them there
// would cost a reload after every byte. They are written back around every call that reads them
// (refills, table blocks, flushes) and at the end.
#include <cassert>
#include <climits>

#include "unpack/lz_decoder_internal.h"
#include "unpack/match_copy.h"

namespace {

// The value of the extra field behind the entry's code: the low `extra` of the `bits` bits at
// the top of the register (a shift by 64 - bits, which is -bits modulo 64).
inline uint32_t ExtraValue(uint64_t bits, uint32_t entry) {
  return uint32_t(bits >> ((0u - EntryBits(entry)) & 63)) & ~(~0u << EntryExtra(entry));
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
//     needs the mask, nor does a copy's slack pass the buffer's end; when the exact step finds no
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

// A flush starts once fewer than this many bytes separate the write position from the unwritten
// bytes ahead of it, so that no step (at most kMaxMatchLength bytes, and the kCopySlack bytes its
// copy may run over behind them) overwrites one before it is out.
constexpr uint32_t kFlushMargin = kMaxMatchLength + kCopySlack;

// ===== the fast path's limits ==================================================================
//
// What a round of the hot loop may take at most, and the two limits below which a round may run
// without the exact checks: everything the hot loop assumes, in one place.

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

// A round from below the buffer's end less this keeps the bytes behind its match copy inside
// the buffer, and its steps short of the flush check at the buffer's end.
constexpr uint32_t kFastWindowMargin = kRoundLiterals + kMaxMatchLength + kCopySlack;
static_assert(kFastWindowMargin >= kFlushMargin, "no flush is due below the margin");

// The write position from which a round may need the exact checks.
uint32_t FastWriteEnd(uint32_t write, uint32_t flush, int32_t counter) {
  uint32_t end = kWindowBufferSize - kFastWindowMargin;
  if (flush > write) end = flush - write > kFlushMargin ? flush - kFlushMargin : 0;
  const uint32_t due = uint32_t(counter) < kWindowBufferSize ? uint32_t(counter) : kWindowBufferSize;
  if (write + due + 1 < end) end = write + due + 1;
  end = end > kRoundLiterals ? end - kRoundLiterals : 0;
  // Empty: 0, so that a step that wraps the write position to the buffer's start is no reason to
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

// ===== the hot loop ============================================================================

// The moving parts of the step loop, held outside the record (see the file's opening comment).
struct StepState {
  BitReader r;
  uint32_t write;         // write position; may stand at 0x200000 until the next exact step
  uint32_t flush;         // flush position
  int32_t counter;        // bytes still due, less one, as of write position `counted`
  uint32_t counted;
  MatchHistory h;
  uint32_t fastWriteEnd;  // the limits; 0 makes the next step an exact one
  uint32_t fastNextEnd;
  uint64_t idleBits;      // charged to steps without output (the guard)
};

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


// A literal run: kRunLiterals literals whose codes all have the table's literal run length. The
// place of each is known in advance if the ones before it have that length, so their lookups do
// not wait for each other; the run is taken only when every entry found is such a literal, and
// otherwise the round goes on as if no run had been tried. A round of a run reads kRunLiterals
// codes of at most kMainLookupBits bits and writes kRunLiterals bytes, within a round's limits.
constexpr uint32_t kRunLiterals = kRoundLiterals + 1;
constexpr uint32_t kRunEntryMask = kLiteralFlag | kEntryBitsMask;
// The entry pattern of a literal of the run length; none for a length of 0.
inline uint32_t RunEntry(uint32_t literalRunBits) { return kLiteralFlag | literalRunBits; }

// Consumes a code of `bits` bits and the field behind it, whose entry is `slot`, from `rest`, the
// register already shifted past the code: the next lookup then waits for one shift, not for the
// sum of the two lengths and a shift of the register.
inline void SkipFromRest(BitReader& r, uint64_t rest, uint32_t bits, uint32_t slot) {
  assert(rest == r.bits << bits && bits + EntryBits(slot) <= r.count);
  r.bits = rest << EntryBits(slot);
  r.count -= bits + EntryBits(slot);
}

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
    SkipFromRest(r, rest, bits, slot);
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
    distance = RecentDistance(h, EntryValue(entry));
    length = EntryValue(slot) + ExtraValue(rest, slot) + RecentLengthBonus(distance);
    SkipFromRest(r, rest, bits, slot);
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


// ===== the exact step ==========================================================================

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
  s.counter -= int32_t((s.write - s.counted) & kWindowBufferMask);  // fewer than the buffer's size since then
  s.counted = s.write;
  if (s.counter < 0) return kStepsDone;
  s.write &= kWindowBufferMask;
  s.counted = s.write;
  if (ReaderBitPosition(s.r) >> 3 > kRefillBeforeStep) {
    StoreReader(s.r, d.in);
    FillInput(d.in, d.io, false);
    StartReader(s.r, d.in);
  }
  if (InputExhausted(s.r, d.in)) return kUnpackInputExhausted;
  if (((s.flush - s.write) & kWindowBufferMask) < kFlushMargin && s.flush != s.write) {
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
      distance = RecentDistance(s.h, age);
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
  assert((s.flush == s.write || ((s.flush - s.write) & kWindowBufferMask) >= length + kCopySlack) &&
         "the flush check keeps every unwritten byte out of a match's reach");
  RecordMatch(s.h, length, distance);
  CopyMatch(window, s.write, length, distance);
  return kUnpackOk;
}

}  // namespace

int RunSteps(LzDecoder& d, uint8_t* window) {
  StepState s = {};
  StartReader(s.r, d.in);
  s.write = d.writePosition;
  s.flush = d.flushPosition;
  // The counter runs signed; a size that is already the most negative value stays negative.
  s.counter = d.io.unpackedLeft > INT32_MIN ? d.io.unpackedLeft - 1 : INT32_MIN;
  s.counted = s.write;
  s.h = d.history;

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

  s.counter -= int32_t((s.write - s.counted) & kWindowBufferMask);
  StoreReader(s.r, d.in);
  d.writePosition = s.write;
  d.flushPosition = s.flush;
  d.io.unpackedLeft = s.counter;
  d.history = s.h;
  return result;
}
