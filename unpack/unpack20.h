// The LZ decoder of unpack version 20: Huffman-coded literals, matches and table blocks over a
// 1,048,576-byte window, with state that runs on across the entries of a solid archive.
//
// The decoder allocates nothing: its state, its tables and its input buffer are this record, and
// the window is the caller's. It reaches its input and output only through `io`, so it can be
// driven from memory as easily as from the archive.
#pragma once

#include <cstdint>

#include "unpack/bit_input.h"
#include "unpack/entry_io.h"
#include "unpack/format20.h"
#include "unpack/huffman.h"

// Every field relies on starting at zero: the record is allocated zero-filled with its owner.
struct LzDecoder {
  // --- data paths of the current entry
  EntryIo io;

  // --- window
  uint8_t* window;          // 1,048,576 bytes, supplied by the caller with every entry
  uint32_t writePosition;   // next byte to write; 0x100000 after a literal at 0xFFFFF until masked
  uint32_t flushPosition;   // first byte not yet handed to the output

  // --- bit input
  BitInput in;
  uint8_t previousLengths[kPreviousLengths];  // lengths of the last table block: base of the next

  // --- matches
  uint32_t lastDistance;
  uint32_t lastLength;
  int32_t matchLength;          // the match being copied
  uint32_t matchDistance;       // 1 is the byte just written
  uint32_t recentDistances[4];  // ring of the last four distances
  int32_t recentCount;          // matches since the last reset; next slot is recentCount & 3

  // --- tables
  DecodeTable* channelTables[4];  // point at channelTableInstances; set when the owner is created
  uint32_t multimediaFlag;        // 0x8000 when the last table block was a multimedia block
  int32_t channelCount;           // 1..4, from the last multimedia block
  int32_t currentChannel;         // table used by the end-of-entry check in multimedia mode
  DecodeTable codeLengthTable;
  DecodeTable mainTable;
  DecodeTable distanceTable;
  DecodeTable repeatLengthTable;
  DecodeTable channelTableInstances[4];
};

// Points the channel-table pointers at their instances; call once on a fresh zeroed record.
void InitLzDecoder(LzDecoder& d);

// Decodes one entry: reads packed bytes through d.io.readPacked, hands every produced byte to
// d.io.writeOutput, counts d.io.unpackedLeft down. solid: nonzero to continue the state of the
// entries before it. Damaged input yields wrong bytes (the entry checksum judges them), never a
// read or write outside the record and the window, and never an endless loop.
void UnpackEntry(LzDecoder& d, uint8_t* window, int solid);
