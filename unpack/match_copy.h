// The LZ decoder's match copy: a match's bytes from earlier in the window to the write position.
//
// The copy is defined byte by byte (CopyMatchBytes); MoveMatch gives the same bytes a word at a
// time where it can, which is most matches. Inline, so that the step loop's hot rounds inline the
// common case; the byte loop is the rest.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>

#include "unpack/format20.h"
#include "unpack/little_endian.h"
#include "unpack/unpack20.h"

// MoveMatch moves words (8 bytes) in runs of kCopyRunWords, at least one run whatever the length,
// so it writes up to kCopySlack bytes past the match: bytes that no later step reads before it
// writes them (see kWindowBufferSize).
constexpr uint32_t kCopyWord = 8;
constexpr uint32_t kCopyRunWords = 6;
constexpr uint32_t kCopySlack = kCopyRunWords * kCopyWord;

// Moves of one word. They only move bytes, so they load and store in the processor's own byte
// order.
inline uint64_t LoadRawWord(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreRawWord(uint8_t* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

// Copies a match into the window. The copy is defined byte by byte, strictly forward, from the
// byte `distance` behind (a distance of 0 is the whole window): a distance shorter than the length
// repeats the last `distance` bytes as a pattern. Positions are taken modulo the decoder's buffer,
// twice the window, so a match may wrap around the buffer's end.
//
// MoveMatch takes the matches that need no wrap, where kCopySlack bytes behind the destination
// and the source lie inside the buffer too, and copies them a word at a time:
// - a source at least a word behind the destination, or wholly ahead of it and of those
//   kCopySlack bytes (a source in the buffer's previous round): a move then reads only bytes
//   already final (behind, a move of n bytes at offset i reads up to i + n - 1 - distance < i
//   when distance >= n; ahead, nothing the copy writes), so whole moves give the bytes the byte
//   loop gives. The words go in runs of kCopyRunWords, the first whatever the length: most
//   matches take one run, longer ones few (one test serves every distance from a word up:
//   whether a source lies 8 or 16 bytes behind is as hard to foretell as the next match);
// - a source less than a word behind: the bytes repeat with the distance as their period, so the
//   first word of them, stored at every multiple of the distance that fits a word, gives them all.
// Both may run up to kCopySlack bytes past the match, into bytes that were written more than a
// window before (or never), which no step reads before it writes them again. Putting them back
// instead, as a buffer of one window would need (a match reaching back a whole window reads
// them), cost every match two loads and two stores; its loads, of bytes the copies before had
// just stored, were the step loop's slowest instructions, and it kept the runs short. The step loop's flush margin
// (lz_steps.cpp) keeps bytes not yet handed to the output out of reach of every byte the copy
// changes. Everything else takes the byte loop of the definition: a distance of 0 (the whole
// window), sources just ahead of the destination, copies that wrap.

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

// Precondition: to + length + kCopySlack <= kWindowBufferSize. Returns false, having written nothing,
// for a match it does not take.
inline bool MoveMatch(uint8_t* window, uint32_t to, uint32_t length, uint32_t distance) {
  assert(to + length + kCopySlack <= kWindowBufferSize && length <= kMaxMatchLength);
  uint8_t* const out = window + to;
  const uint8_t* src;
  uint32_t period = distance;
  if (distance - 1 < to) {
    src = out - distance;  // behind, 1 <= distance <= to
  } else {
    const uint32_t from = (to - distance) & kWindowBufferMask;
    if (from <= to || from - to < length + kCopySlack || from + length + kCopySlack > kWindowBufferSize) {
      return false;
    }
    src = window + from;  // ahead: no overlap at all
    period = kCopyWord;
  }
  if (period >= kCopyWord) {
    uint32_t i = 0;
    do {
      for (uint32_t k = 0; k < kCopySlack; k += kCopyWord) StoreRawWord(out + i + k, LoadRawWord(src + i + k));
      i += kCopySlack;
    } while (i < length);
  } else {
    const ShortPeriod& p = kShortPeriods[period];
    const uint64_t pattern = (ReadLe64(src) & p.mask) * p.repeat;
    for (uint32_t i = 0; i < length; i += p.stride) StoreLe64(out + i, pattern);
  }
  return true;
}

// The byte loop of the definition.
inline void CopyMatchBytes(uint8_t* window, uint32_t& writePosition, uint32_t length, uint32_t distance) {
  const uint32_t back = ((distance - 1) & kWindowMask) + 1;  // 0 is the whole window
  uint32_t position = writePosition;
  for (uint32_t i = 0; i < length; i++) {
    window[position] = window[(position - back) & kWindowBufferMask];
    position = (position + 1) & kWindowBufferMask;
  }
  writePosition = position;
}

inline void CopyMatch(uint8_t* window, uint32_t& writePosition, uint32_t length, uint32_t distance) {
  const uint32_t to = writePosition;
  assert(to < kWindowBufferSize && length <= kMaxMatchLength);
  if (to + length + kCopySlack <= kWindowBufferSize && MoveMatch(window, to, length, distance)) {
    writePosition = to + length;
    return;
  }
  CopyMatchBytes(window, writePosition, length, distance);
}
