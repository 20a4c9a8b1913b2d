// The compressor: turns each entry of the payload into packed data of unpack version 20, method
// 0x35, continuing one stream across the solid entries.
//
// A greedy parse over hash chains, with one step of lazy evaluation, picks at every position the
// cheapest way to cover the next bytes: the repeat of the last match, a recent distance, a length-2
// short match, an ordinary match or a literal, priced with the code lengths of the tables in force.
// Symbols gather in blocks; each block gets tables built from its own frequencies, unless the
// tables in force are cheaper. A solid entry announces its new tables with the table-block symbol
// at its start, so an entry never needs to know the one after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/match_finder.h"
#include "pack/pack_status.h"
#include "pack/stream_writer.h"

constexpr uint32_t kDefaultBlockSymbols = 0x10000;
constexpr uint32_t kDefaultMaxChain = 64;
constexpr uint32_t kDefaultNiceLength = 64;

struct StreamEncoder {
  StreamState stream;      // mirror of the decoder across the solid stream
  MatchFinder finder;      // history of the stream for the match search
  uint32_t streamPosition; // stream position of the next byte; low 20 bits = window place
  uint32_t blockSymbols;   // symbols per table block (tests make it small)
};

// A fresh encoder for a new archive. Tuning fields may be changed after this call.
void InitStreamEncoder(StreamEncoder& enc);
// Compresses one entry into packed. A solid entry continues the stream (window, history, tables);
// the first entry of a stream cannot be solid. Returns kPackOk, kPackSolidWithoutTables or
// kPackEntryTooLarge.
int CompressEntry(StreamEncoder& enc, const uint8_t* data, size_t size, bool solid,
                  std::vector<uint8_t>& packed);
// Compresses (and with a non-empty password, encrypts) one entry and appends it to the archive:
// method 0x35, unpack version 20, sizes, CRC, and the solid and encrypted flags are set here;
// name, time, attributes and host come from fields.
int AddCompressedEntry(ArchiveWriter& w, StreamEncoder& enc, EntryFields fields, const uint8_t* data,
                       size_t size, bool solid, const char* password);
