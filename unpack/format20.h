// Constants of the packed format (the format's version 2.0 method, which file headers name as
// unpack version 20) that the decoder and the encoder on the build side must agree on: the
// window, the alphabets and the order of a table block's lengths, the main symbols with a fixed
// meaning, and the three slot tables that split lengths and distances into a coded slot and raw
// extra bits. They are format data, defined once here.
#pragma once

#include <cstddef>
#include <cstdint>

// --- window
constexpr uint32_t kWindowSize = 0x100000;
constexpr uint32_t kWindowMask = kWindowSize - 1;

// --- alphabets; an ordinary table block lists the main, distance and repeat-length lengths in
// this order
constexpr uint32_t kMainSymbols = 298;
constexpr uint32_t kDistanceSymbols = 48;
constexpr uint32_t kRepeatSymbols = 28;
constexpr uint32_t kCodeLengthSymbols = 19;
constexpr uint32_t kChannelSymbols = 257;
constexpr uint32_t kTableLengths = kMainSymbols + kDistanceSymbols + kRepeatSymbols;  // 374
constexpr uint32_t kDistanceTableStart = kMainSymbols;                       // 298
constexpr uint32_t kRepeatTableStart = kMainSymbols + kDistanceSymbols;      // 346
constexpr uint32_t kPreviousLengths = 4 * kChannelSymbols;                   // 1,028

// --- codes: canonical Huffman codes of 1 to 15 bits
constexpr uint32_t kMaxCodeLength = 15;

// --- table block: two flag bits, two channel-count bits in a multimedia block, then the 4-bit
// lengths of the code-length symbols; symbols 16 to 18 of that alphabet are runs whose count is
// a base plus an extra field
constexpr uint32_t kTableFlagBits = 2;
constexpr uint32_t kChannelCountBits = 2;
constexpr uint32_t kCodeLengthFieldBits = 4;
constexpr uint32_t kRepeatPreviousSymbol = 16;  // the length before, 3..6 times
constexpr uint32_t kShortZeroRunSymbol = 17;    // 3..10 zero lengths
constexpr uint32_t kLongZeroRunSymbol = 18;     // 11..138 zero lengths
inline constexpr uint8_t kRunBase[3] = {3, 3, 11};  // by symbol - 16
inline constexpr uint8_t kRunBits[3] = {2, 3, 7};
// The longest run a run symbol writes: its base plus its extra field's largest value.
constexpr uint32_t LongestRun(uint32_t symbol) {
  const uint32_t run = symbol - kRepeatPreviousSymbol;
  return kRunBase[run] + (1u << kRunBits[run]) - 1;
}

// --- main symbols with a fixed meaning (0..255 are literals)
constexpr uint32_t kRepeatLastSymbol = 256;   // the last match again
constexpr uint32_t kFirstRecentSymbol = 257;  // 257..260: a recent distance, newest first
constexpr uint32_t kFirstShortSymbol = 261;   // 261..268: length 2 at distance 1..256
constexpr uint32_t kTableBlockSymbol = 269;
constexpr uint32_t kFirstMatchSymbol = 270;   // 270..297: a length slot, then a distance slot
constexpr uint32_t kChannelTableBlockSymbol = 256;  // the same, in a channel table

// --- slot tables: a slot's value is its base plus an extra field of its width
constexpr uint32_t kLengthSlots = 28;
constexpr uint32_t kDistanceSlots = 48;
constexpr uint32_t kShortSlots = 8;

inline constexpr uint8_t kLengthBase[kLengthSlots] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,
                                                      12, 14, 16, 20, 24, 28, 32, 40, 48,  56,
                                                      64, 80, 96, 112, 128, 160, 192, 224};
inline constexpr uint8_t kLengthBits[kLengthSlots] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
inline constexpr uint32_t kDistanceBase[kDistanceSlots] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
inline constexpr uint8_t kDistanceBits[kDistanceSlots] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,
                                                          4,  4,  5,  5,  6,  6,  7,  7,  8,  8,
                                                          9,  9,  10, 10, 11, 11, 12, 12, 13, 13,
                                                          14, 14, 15, 15, 16, 16, 16, 16, 16, 16,
                                                          16, 16, 16, 16, 16, 16, 16, 16};
inline constexpr uint8_t kShortBase[kShortSlots] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kShortBits[kShortSlots] = {2, 2, 3, 4, 5, 6, 6, 6};

// Each slot's base is the one before plus 2 to the power of the one before's extra bits, so every
// value has exactly one slot.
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
static_assert(kLengthSlots == kRepeatSymbols, "the repeat-length table codes length slots");
static_assert(kDistanceSlots == kDistanceSymbols, "the distance table codes distance slots");

// --- match lengths: a length slot's value plus the base of the match's kind, plus bonuses that
// grow with the distance
constexpr uint32_t kMatchBaseLength = 3;        // an ordinary match (a length and a distance slot)
constexpr uint32_t kRecentBaseLength = 2;       // a match at a recent distance
constexpr uint32_t kShortMatchLength = 2;       // a short match is always 2 bytes long
constexpr uint32_t kRecentBonusDistance = 0x101;    // from here a recent match is 1 longer
constexpr uint32_t kFirstBonusDistance = 0x2000;    // from here every match is 1 longer
constexpr uint32_t kSecondBonusDistance = 0x40000;  // and from here 1 more
// The largest value a length slot codes: slot 27, 224 + 31.
constexpr uint32_t kMaxLengthValue =
    kLengthBase[kLengthSlots - 1] + (1u << kLengthBits[kLengthSlots - 1]) - 1;

constexpr uint32_t OrdinaryLengthBonus(uint32_t distance) {
  return uint32_t(distance >= kFirstBonusDistance) + uint32_t(distance >= kSecondBonusDistance);
}
constexpr uint32_t RecentLengthBonus(uint32_t distance) {
  return uint32_t(distance >= kRecentBonusDistance) + OrdinaryLengthBonus(distance);
}

// --- cipher: an encrypted entry's packed data are whole blocks of 16 bytes; the key is set up
// from at most 127 characters of the password, so every side cuts a longer one at the same place
constexpr uint32_t kCipherBlockSize = 16;
constexpr uint32_t kMaxPasswordLength = 127;

// The largest distance, 983,040 + 1 + 65,535, is the whole window.
constexpr uint32_t kMaxDistance = kDistanceBase[kDistanceSlots - 1] + 1 + 0xFFFF;
static_assert(kMaxDistance == kWindowSize, "the largest distance is the window");
constexpr uint32_t kMaxShortDistance = kShortBase[kShortSlots - 1] + 1 + 63;  // 256
// Longest match: slot 27 (224 + 31) + 3 + 2 bonuses, or + 2 + 3 bonuses at a recent distance.
constexpr uint32_t kMaxMatchLength = 260;
static_assert(kMaxMatchLength ==
                  kMatchBaseLength + kMaxLengthValue + OrdinaryLengthBonus(kMaxDistance),
              "the longest ordinary match");
static_assert(kMaxMatchLength ==
                  kRecentBaseLength + kMaxLengthValue + RecentLengthBonus(kMaxDistance),
              "the longest match at a recent distance");
static_assert(LongestRun(kRepeatPreviousSymbol) == 6 && LongestRun(kShortZeroRunSymbol) == 10 &&
                  LongestRun(kLongZeroRunSymbol) == 138,
              "the runs the symbols' comments name");
