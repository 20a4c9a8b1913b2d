// The compressor: turns entries of the payload into packed data of unpack version 20, method
// 0x35, continuing one stream across the solid entries, at a level from 1 (fastest) to 9
// (smallest), on as many threads as it is given.
//
// The bytes of the compressed entries, one after another, form the solid stream. It is cut into
// segments of kSegmentBytes at fixed places of the stream, and each segment is parsed on its own
// (segment_parse.h), on a worker thread; the parsed segments are then written one after another
// (token_emitter.h), which is where tables, blocks and entry ends are decided. The places of the
// cuts depend only on the entries and their sizes, never on the thread count or on timing, and a
// segment's parse only on its bytes, so the output is the same byte for byte whatever the number
// of threads, none included.
//
// The parse comes in two kinds. Levels 1 to 7 choose at every position the cheapest way to cover
// the next bytes (greedy, then with one step of lazy evaluation), over hash chains. Levels 8 and 9
// parse near-optimally over a binary tree of the window: every way to reach every position of a
// stretch is priced and the cheapest path kept, and each block is parsed again with the prices of
// the code it produced. Both kinds use the repeat of the last match, the recent distances and the
// length-2 short matches wherever they are cheaper.
//
// Entries come in parts (a file is read a few megabytes at a time), so memory stays bounded
// however large they are: a few segments at a time are held, each with the window before it. An
// entry's packed bytes come out once its segments are parsed and written, and it is complete once
// its end is written, which waits for the next entry (its end may carry that entry's tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/compression_levels.h"
#include "pack/pack_status.h"
#include "pack/token_emitter.h"
#include "pack/worker_pool.h"

constexpr uint32_t kDefaultBlockSymbols = 0x10000;
// Bytes of the solid stream per segment.
constexpr uint32_t kDefaultSegmentBytes = 2u << 20;

// An entry the writer has not finished: a compressed one with its bytes in the stream, or an
// entry outside it (a stored file, a folder), whose place only ends the compressed entry before.
struct StreamEntry {
  uint64_t size;   // stream bytes
  bool inStream;
  bool solid;
};

struct EntryOutput {
  std::vector<uint8_t> bytes;  // packed bytes not yet taken
  bool complete;               // the entry's last bytes are among them (or were taken)
};

struct StreamEncoder {
  LevelSettings settings;
  uint32_t blockSymbols;     // tokens per block at most (tests make it small)
  uint32_t segmentBytes;     // stream bytes per segment (tests make it small)
  WorkerPool pool;
  TokenEmitter emitter;

  // --- input: entries and their bytes, cut into segments
  bool streamStarted;        // a compressed entry has begun: the next may be solid
  bool entryOpen;            // between BeginCompressedEntry and EndCompressedEntry
  uint64_t entryLeft;        // bytes of the open entry still to come
  bool cutPending;           // the open entry's first byte is still to come
  bool cutFresh;             // and it starts afresh
  std::unique_ptr<ParseTask> filling;               // the segment being filled, null before its first byte
  std::vector<uint8_t> before;                      // the reachable window before the next segment
  std::deque<std::unique_ptr<ParseTask>> inFlight;  // segments given to the pool, in stream order
  uint64_t segmentsCut;                             // segments given to the pool so far
  // Token buffers of segments written, for the next ones given to the pool: reused as they are
  // rather than given back and grown again, which leaves the allocator's heaps in pieces.
  std::vector<std::vector<Token>> spareTokens;

  // --- output: parsed segments written, entry by entry
  std::deque<StreamEntry> unwritten;  // entries not yet written to their end, in order
  bool writing;                       // the front one is begun
  uint64_t writeLeft;                 // and has this many bytes still to write
  std::deque<EntryOutput> outputs;    // entries not yet released, in order
  uint64_t entryCount;                // entries registered (compressed or not)
  uint64_t firstOutput;               // index of outputs.front()
  uint64_t tailOwner;                 // the entry whose tail the emitter writes next

  // A build that fails leaves segments in flight: the workers are stopped before the segments
  // they may be reading are freed.
  ~StreamEncoder() { StopWorkerPool(pool); }
};

// A fresh encoder for a new archive at the given level, parsing on `threads` worker threads (0:
// on the caller's, as each segment is cut).
void InitStreamEncoder(StreamEncoder& enc, int level = kDefaultLevel, unsigned threads = 0);

// Starts a compressed entry of `size` bytes. A solid entry continues the stream (window, history,
// tables); the first entry of a stream cannot be solid. Returns kPackOk, kPackSolidWithoutTables
// or kPackEntryTooLarge; nothing changes on a refusal.
int BeginCompressedEntry(StreamEncoder& enc, uint64_t size, bool solid);
// The next part of the entry's bytes.
void CompressEntryPart(StreamEncoder& enc, const uint8_t* data, size_t size);
// After the last part.
void EndCompressedEntry(StreamEncoder& enc);
// An entry between compressed ones that is not compressed (a stored file, a folder): the
// compressed entry before it ends without the tables of the next one. With nothing unwritten
// before it, it is complete at once.
void AddOtherEntry(StreamEncoder& enc);
// Ends the current segment, and waits for every segment to be parsed and written.
void FlushStream(StreamEncoder& enc);
// The same at the end of the entries: the last compressed entry gets its end.
void FinishStream(StreamEncoder& enc);
// Writes every segment that is parsed already, in order, without waiting.
void WriteParsedSegments(StreamEncoder& enc);

// Moves the packed bytes that are ready of the oldest entry not yet released to out; true when
// that entry is complete, which releases it (the next call concerns the entry after it). An
// entry outside the stream has no bytes and is complete once the entries before it are.
bool TakeEntryOutput(StreamEncoder& enc, std::vector<uint8_t>& out);
// Index of the entry TakeEntryOutput concerns; entries count from 0 in the order registered.
inline uint64_t OldestUnreleasedEntry(const StreamEncoder& enc) { return enc.firstOutput; }

// The whole of one entry at once: begin, one part, end, and FinishStream; its packed bytes.
// Returns as BeginCompressedEntry. Earlier entries' bytes must have been taken.
int CompressEntry(StreamEncoder& enc, const uint8_t* data, size_t size, bool solid,
                  std::vector<uint8_t>& packed);
// Compresses (and with a non-empty password, encrypts) one entry and appends it to the archive:
// method 0x35, unpack version 20, sizes, CRC, and the solid and encrypted flags are set here;
// name, time, attributes and host come from fields.
int AddCompressedEntry(ArchiveWriter& w, StreamEncoder& enc, EntryFields fields, const uint8_t* data,
                       size_t size, bool solid, const char* password);
