// The compressor: turns entries of the payload into packed data of unpack version 20, method
// 0x35, continuing one stream across the solid entries, at a level from 1 (fastest) to 9
// (smallest).
//
// An entry arrives in parts (a file is read a few megabytes at a time), so memory stays bounded
// however large it is: bytes before the current part are read from the stream writer's mirror of
// the decoder's window. The parse comes in two kinds. Levels 1 to 7 choose at every position the
// cheapest way to cover the next bytes (greedy, then with one step of lazy evaluation), priced
// with the code lengths of the tables in force. Levels 8 and 9 parse near-optimally: every way to
// reach every position of a stretch is priced and the cheapest path kept, and each block is parsed
// again with the prices of the code it produced. Both kinds use the repeat of the last match, the
// recent distances and the length-2 short matches wherever they are cheaper.
//
// Symbols gather in blocks; a block is split where its statistics change, and each part gets
// tables of its own unless the tables in force are cheaper. The tables of the first block of a
// solid entry are written behind the last symbol of the entry before it, where the decoder looks
// for them anyway, so the entry needs no table-block symbol of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/compression_levels.h"
#include "pack/match_finder.h"
#include "pack/pack_status.h"
#include "pack/stream_writer.h"

constexpr uint32_t kDefaultBlockSymbols = 0x10000;

struct StreamEncoder {
  StreamState stream;      // mirror of the decoder across the solid stream
  MatchFinder finder;      // history of the stream for the match search
  uint32_t streamPosition; // stream position of the next byte; low 20 bits = window place
  uint32_t blockSymbols;   // symbols per table block at most (tests make it small)
  LevelSettings settings;
  std::vector<float> countBits;  // n * log2(n) for n up to blockSymbols: the block splitter's prices

  // --- the entry being compressed
  bool entryOpen;          // between BeginCompressedEntry and EndCompressedEntry
  bool entrySolid;
  bool entryStarted;       // its first block is written (and the entry before it finished)
  uint64_t entryLeft;      // bytes still to come

  // --- the entry before it, whose end waits for the tables of this one's first block
  bool tailPending;        // the previous entry's last symbols are written, its end is not
  std::vector<uint8_t> tail;  // its final bytes once the end is written (TakeFinishedTail)
  bool tailReady;
};

// A fresh encoder for a new archive at the given level.
void InitStreamEncoder(StreamEncoder& enc, int level = kDefaultLevel);

// Starts an entry of `size` bytes. A solid entry continues the stream (window, history, tables);
// the first entry of a stream cannot be solid. Returns kPackOk, kPackSolidWithoutTables or
// kPackEntryTooLarge; nothing changes on a refusal.
int BeginCompressedEntry(StreamEncoder& enc, uint64_t size, bool solid);
// Compresses the next part of the entry and appends the packed bytes that are finished to out.
void CompressEntryPart(StreamEncoder& enc, const uint8_t* data, size_t size, std::vector<uint8_t>& out);
// After the last part: the entry's last symbols are written, and its final bytes wait for the
// next entry (they may carry its tables). Any bytes that could be finished are appended to out.
void EndCompressedEntry(StreamEncoder& enc, std::vector<uint8_t>& out);
// The final bytes of the entry ended last, once they are written: by the first part of the next
// solid entry, or by CloseEntryTail. True when they were there (and are moved to out).
bool TakeFinishedTail(StreamEncoder& enc, std::vector<uint8_t>& out);
// Writes the end of the entry ended last without tables for a next one (the next entry is stored,
// not solid, or there is none); its final bytes are then ready for TakeFinishedTail.
void CloseEntryTail(StreamEncoder& enc);

// The whole of one entry at once: begin, one part, end and close. Returns as BeginCompressedEntry.
int CompressEntry(StreamEncoder& enc, const uint8_t* data, size_t size, bool solid,
                  std::vector<uint8_t>& packed);
// Compresses (and with a non-empty password, encrypts) one entry and appends it to the archive:
// method 0x35, unpack version 20, sizes, CRC, and the solid and encrypted flags are set here;
// name, time, attributes and host come from fields.
int AddCompressedEntry(ArchiveWriter& w, StreamEncoder& enc, EntryFields fields, const uint8_t* data,
                       size_t size, bool solid, const char* password);
