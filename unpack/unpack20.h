// The LZ decoder of unpack version 20: the format's version 2.0 compression, which a file header
// names by that number (the version times ten), and which the "20" in unpack/'s file names means.
// Huffman-coded literals, matches and table blocks over a 1,048,576-byte window, with state that
// runs on across the entries of a solid archive.
//
// The decoder allocates nothing: its state, its tables and its input buffer are this record, and
// the window is the caller's. It reaches its input and output only through `io`, so it can be
// driven from memory as easily as from the archive.
//
// This header is what callers see. The decoder itself is cut into pieces, each with one job:
//   lz_entry.cpp            the entry: solid state carried over or reset, window output
//   lz_tables.cpp           the table block reader
//   match_copy.h            the match copy into the window
//   lz_steps.cpp            the step loop, its bounds on damaged input and its fast path's limits
//   lz_decoder_internal.h   what those pieces share and callers do not need
#pragma once

#include <cstdint>

#include "unpack/bit_input.h"
#include "unpack/entry_io.h"
#include "unpack/format20.h"
#include "unpack/huffman.h"
#include "unpack/match_history.h"

// Index widths of the lookup tables (see huffman.h): wide enough that nearly every code of real
// streams is decided by one load, small enough to stay in the first-level cache and to be
// rebuilt cheaply at every table block. A lookup table never built is all zero: every prefix
// then goes to the search, which answers from the (equally zero) decode table.
constexpr uint32_t kMainLookupBits = 11;
constexpr uint32_t kDistanceLookupBits = 10;
constexpr uint32_t kRepeatLengthLookupBits = 8;
constexpr uint32_t kCodeLengthLookupBits = 7;

// The decoder keeps the window in a buffer of twice its size, its positions taken modulo the
// buffer. A match copy may then run past the match's end (match_copy.h) over bytes that no later
// step reads: every byte a match reads lies at most a window behind the write position, and the
// bytes ahead of it were written two windows ago, or never.
constexpr uint32_t kWindowBufferSize = 2 * kWindowSize;
constexpr uint32_t kWindowBufferMask = kWindowBufferSize - 1;

// What UnpackEntry returns. Whatever it says, the entry checksum judges the bytes produced.
enum UnpackResult : int {
  kUnpackOk = 0,
  // The entry's packed data ran out while bytes were still due: a step would have started behind
  // their end. The entry ends there and fails.
  kUnpackInputExhausted = 1,
  // Steps that produce nothing (table blocks, repeats of length 0) far outnumber what the packed
  // data could hold: the entry ends there and fails.
  kUnpackIdleSteps = 2,
};

// Allocated zero-filled with its owner. The caller sets io and the window for every entry,
// UnpackEntry restarts the bit input, and a non-solid entry also resets the window, the positions,
// the history and the previous lengths. An entry that claims to continue a solid
// stream with nothing before it (damaged input) finds what zero-filling left, the state of a
// decoder that has seen nothing, and relies on it: write and flush positions 0, an empty history,
// previous lengths 0, no multimedia block (multimediaFlag, channelCount and currentChannel 0), the
// input buffer's bytes behind its first fill 0, and tables never built: zero lookup entries, which
// send every prefix to the search of the equally zero decode tables, and literalRunBits 0 (no
// literal runs).
struct LzDecoder {
  // --- data paths of the current entry
  EntryIo io;

  // --- window
  uint8_t* window;          // kWindowBufferSize bytes, supplied by the caller with every entry
  uint32_t writePosition;   // next byte to write; 0x200000 after a literal at 0x1FFFFF until masked
  uint32_t flushPosition;   // first byte not yet handed to the output

  // --- bit input
  BitInput in;
  uint8_t previousLengths[kPreviousLengths];  // lengths of the last table block: base of the next

  // --- matches
  MatchHistory history;     // the last match and the last four distances

  // --- tables; the lookup tables in front of the four read in loops are rebuilt with them
  uint32_t multimediaFlag;        // 0x8000 when the last table block was a multimedia block
  int32_t channelCount;           // 1..4, from the last multimedia block
  int32_t currentChannel;         // table used by the end-of-entry check in multimedia mode
  DecodeTable codeLengthTable;
  DecodeTable mainTable;
  DecodeTable distanceTable;
  DecodeTable repeatLengthTable;
  DecodeTable channelTables[4];    // the tables of a multimedia block, one per channel
  uint32_t literalRunBits;         // the main table's literal run length, 0 for none (lz_tables.cpp)
  uint32_t codeLengthLookup[1u << kCodeLengthLookupBits];
  uint32_t mainLookup[1u << kMainLookupBits];
  uint32_t distanceLookup[1u << kDistanceLookupBits];
  uint32_t repeatLengthLookup[1u << kRepeatLengthLookupBits];
};

// Decodes one entry: reads packed bytes through d.io.readPacked, hands every produced byte to
// d.io.writeOutput, counts d.io.unpackedLeft down. solid: nonzero to continue the state of the
// entries before it. Returns an UnpackResult. Damaged input yields wrong bytes (the entry
// checksum judges them) and may end the entry early with a failure; it never causes a read or
// write outside the record and the window, and the work it causes is bounded by the size of the
// packed data, never by the unpacked size the entry claims.
//
// Multimedia data are not decoded. A multimedia table block builds the channel tables only; the
// steps after it go on with the main, distance and repeat-length tables of the last ordinary
// block, so an entry with multimedia data yields wrong bytes and fails its checksum. At the end of
// such an entry the check for a trailing table block decodes with the current channel's table and
// looks for that table's table-block symbol, 256.
int UnpackEntry(LzDecoder& d, uint8_t* window, int solid);
