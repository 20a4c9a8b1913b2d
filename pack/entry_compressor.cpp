// The compressor's entries, segments and output; see entry_compressor.h.
//
// Input: the bytes of compressed entries fill the current segment; a segment is cut when it holds
// segmentBytes, and at a flush. Each segment carries the reachable window before it: the bytes
// since the last entry that started afresh, at most a window. Where an entry begins inside a
// segment, a cut tells the parse (no token crosses it; a fresh entry resets what the decoder
// resets).
//
// Output: parsed segments are written strictly in stream order. The writer walks the entries
// registered, in order: an entry outside the stream closes the tail of the compressed entry
// before it; a compressed one takes tokens until its bytes are covered. Tokens never cross an
// entry's end, so the walk needs nothing but the token lengths. Which entries are registered when
// a segment is written varies with timing, but the emitter sees the same calls in the same order
// either way, so the bytes are the same.
#include "pack/entry_compressor.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "archive/archive_format.h"
#include "archive/checksum.h"
#include "pack/packed_encryption.h"

namespace {

// An entry's sizes are signed 32-bit fields in the setup file, as the file itself is.
constexpr uint64_t kMaxEntrySize = kMaxSetupFileBytes;

EntryOutput& OutputOf(StreamEncoder& enc, uint64_t entry) {
  assert(entry >= enc.firstOutput && entry - enc.firstOutput < enc.outputs.size());
  return enc.outputs[size_t(entry - enc.firstOutput)];
}

// Hands the emitter's finished bytes to their entries: the tail to the entry it ends, which is
// then complete, and the rest to the entry being written.
void CollectEmitted(StreamEncoder& enc, uint64_t current) {
  if (enc.emitter.tailReady) {
    EntryOutput& owner = OutputOf(enc, enc.tailOwner);
    TakeTail(enc.emitter, owner.bytes);
    owner.complete = true;
  }
  if (current != UINT64_MAX) TakeEntryBytes(enc.emitter, OutputOf(enc, current).bytes);
}

// Index of the front entry of enc.unwritten.
uint64_t FrontEntry(const StreamEncoder& enc) {
  return enc.entryCount - enc.unwritten.size();
}

// Walks the entries from the front of enc.unwritten as far as they need no more tokens: entries
// outside the stream, empty ones, and the start of the next compressed one.
void WriteEntryStarts(StreamEncoder& enc) {
  while (!enc.writing && !enc.unwritten.empty()) {
    const StreamEntry e = enc.unwritten.front();
    const uint64_t index = FrontEntry(enc);
    if (!e.inStream) {
      CloseTail(enc.emitter);
      CollectEmitted(enc, UINT64_MAX);
      // Complete once every compressed entry before it is: the tail written above was the last.
      OutputOf(enc, index).complete = true;
      enc.unwritten.pop_front();
      continue;
    }
    BeginEmittedEntry(enc.emitter, e.solid);
    CollectEmitted(enc, index);
    if (e.size != 0) {
      enc.writing = true;
      enc.writeLeft = e.size;
      return;
    }
    EndEmittedEntry(enc.emitter);
    CollectEmitted(enc, index);
    enc.tailOwner = index;
    enc.unwritten.pop_front();
  }
}

// Writes a parsed segment's tokens into the entries they belong to.
void WriteSegment(StreamEncoder& enc, const std::vector<Token>& tokens) {
  size_t t = 0;
  for (;;) {
    WriteEntryStarts(enc);
    if (t == tokens.size()) return;
    assert(enc.writing && "a segment's bytes belong to registered entries");
    const uint64_t index = FrontEntry(enc);
    size_t u = t;
    uint64_t covered = 0;
    while (u < tokens.size() && covered < enc.writeLeft) covered += tokens[u++].length;
    assert(covered <= enc.writeLeft && "no token crosses the end of an entry");
    EmitEntryTokens(enc.emitter, tokens.data() + t, u - t);
    CollectEmitted(enc, index);
    enc.writeLeft -= covered;
    t = u;
    if (enc.writeLeft == 0) {
      EndEmittedEntry(enc.emitter);
      CollectEmitted(enc, index);
      enc.tailOwner = index;
      enc.writing = false;
      enc.unwritten.pop_front();
    }
  }
}

// Writes the oldest segment in flight, waiting for its parse.
void WriteOldestSegment(StreamEncoder& enc) {
  std::unique_ptr<ParseTask> task = std::move(enc.inFlight.front());
  enc.inFlight.pop_front();
  WaitParsed(enc.pool, *task);
  WriteSegment(enc, task->job.tokens);
  enc.spareTokens.push_back(std::move(task->job.tokens));
}

// Gives the segment being filled to the pool, and keeps its window's end for the next one.
void CutSegment(StreamEncoder& enc) {
  if (!enc.filling) return;
  SegmentJob& job = enc.filling->job;
  const size_t keep = std::min<size_t>(job.bytes.size(), kWindowSize);
  // The next segment reaches back no further than the last fresh entry in this one.
  size_t from = job.bytes.size() - keep;
  for (const EntryCut& cut : job.cuts) {
    if (cut.fresh) from = std::max<size_t>(from, cut.offset);
  }
  enc.before.assign(job.bytes.begin() + long(from), job.bytes.end());
  if (!enc.spareTokens.empty()) {
    job.tokens = std::move(enc.spareTokens.back());
    enc.spareTokens.pop_back();
  }
  // A token covers a byte or more: room for them all at once, so that the parse never moves them.
  job.tokens.reserve(job.bytes.size() - job.start);
  SubmitParse(enc.pool, *enc.filling);
  enc.inFlight.push_back(std::move(enc.filling));
  enc.segmentsCut++;
  // Segments held at once: one per thread, and one more being written while they parse.
  const size_t most = enc.pool.threads.size() + 1;
  while (enc.inFlight.size() > most) WriteOldestSegment(enc);
}

// Appends stream bytes to the segment being filled, cutting where it is full.
void AppendStreamBytes(StreamEncoder& enc, const uint8_t* data, size_t size) {
  while (size > 0) {
    if (!enc.filling) {
      enc.filling.reset(new ParseTask());
      SegmentJob& job = enc.filling->job;
      if (enc.cutPending && enc.cutFresh) enc.before.clear();  // a fresh entry sees nothing before
      job.bytes.reserve(enc.before.size() + enc.segmentBytes);
      job.bytes = enc.before;
      job.start = uint32_t(job.bytes.size());
      job.blockSymbols = enc.blockSymbols;
      enc.cutPending = false;
    }
    SegmentJob& job = enc.filling->job;
    if (enc.cutPending) {
      job.cuts.push_back({uint32_t(job.bytes.size()), enc.cutFresh});
      enc.cutPending = false;
    }
    const size_t room = job.start + size_t(enc.segmentBytes) - job.bytes.size();
    const size_t n = std::min(size, room);
    job.bytes.insert(job.bytes.end(), data, data + n);
    data += n;
    size -= n;
    if (job.bytes.size() - job.start == enc.segmentBytes) CutSegment(enc);
  }
}

uint64_t RegisterEntry(StreamEncoder& enc, const StreamEntry& e) {
  enc.unwritten.push_back(e);
  enc.outputs.push_back(EntryOutput{{}, false});
  return enc.entryCount++;
}

}  // namespace

void InitStreamEncoder(StreamEncoder& enc, int level, unsigned threads) {
  enc.settings = SettingsOfLevel(level);
  enc.blockSymbols = kDefaultBlockSymbols;
  enc.segmentBytes = kDefaultSegmentBytes;
  StartWorkerPool(enc.pool, enc.settings, threads);
  InitTokenEmitter(enc.emitter, enc.blockSymbols);
  enc.streamStarted = false;
  enc.entryOpen = false;
  enc.entryLeft = 0;
  enc.cutPending = false;
  enc.cutFresh = false;
  enc.filling.reset();
  enc.before.clear();
  enc.inFlight.clear();
  enc.spareTokens.clear();
  enc.segmentsCut = 0;
  enc.unwritten.clear();
  enc.writing = false;
  enc.writeLeft = 0;
  enc.outputs.clear();
  enc.entryCount = 0;
  enc.firstOutput = 0;
  enc.tailOwner = 0;
}

int BeginCompressedEntry(StreamEncoder& enc, uint64_t size, bool solid) {
  assert(!enc.entryOpen);
  if (size > kMaxEntrySize) return kPackEntryTooLarge;
  // A solid first entry would be decoded with tables that were never built.
  if (solid && !enc.streamStarted) return kPackSolidWithoutTables;
  // Tests may have changed it since Init.
  enc.emitter.blockSymbols = enc.blockSymbols;
  enc.streamStarted = true;
  enc.entryOpen = true;
  enc.entryLeft = size;
  // Where its first byte lands is a cut, unless a segment starts there; several empty entries in
  // a row make one cut, fresh when any of them is.
  enc.cutFresh = (enc.cutPending && enc.cutFresh) || !solid;
  enc.cutPending = true;
  RegisterEntry(enc, StreamEntry{size, true, solid});
  return kPackOk;
}

void CompressEntryPart(StreamEncoder& enc, const uint8_t* data, size_t size) {
  assert(enc.entryOpen && size <= enc.entryLeft);
  AppendStreamBytes(enc, data, size);
  enc.entryLeft -= size;
}

void EndCompressedEntry(StreamEncoder& enc) {
  assert(enc.entryOpen && enc.entryLeft == 0);
  enc.entryOpen = false;
}

void AddOtherEntry(StreamEncoder& enc) {
  assert(!enc.entryOpen);
  RegisterEntry(enc, StreamEntry{0, false, false});
  if (!enc.filling && enc.inFlight.empty()) WriteEntryStarts(enc);
}

void FlushStream(StreamEncoder& enc) {
  assert(!enc.entryOpen);
  CutSegment(enc);
  while (!enc.inFlight.empty()) WriteOldestSegment(enc);
  WriteEntryStarts(enc);
}

void FinishStream(StreamEncoder& enc) {
  FlushStream(enc);
  CloseTail(enc.emitter);
  CollectEmitted(enc, UINT64_MAX);
}

void WriteParsedSegments(StreamEncoder& enc) {
  while (!enc.inFlight.empty() && IsParsed(enc.pool, *enc.inFlight.front())) WriteOldestSegment(enc);
}

bool TakeEntryOutput(StreamEncoder& enc, std::vector<uint8_t>& out) {
  if (enc.outputs.empty()) return false;
  EntryOutput& front = enc.outputs.front();
  out.insert(out.end(), front.bytes.begin(), front.bytes.end());
  front.bytes.clear();
  if (!front.complete) return false;
  enc.outputs.pop_front();
  enc.firstOutput++;
  return true;
}

int CompressEntry(StreamEncoder& enc, const uint8_t* data, size_t size, bool solid, std::vector<uint8_t>& packed) {
  assert(enc.outputs.empty() && "earlier entries' bytes must have been taken");
  const int status = BeginCompressedEntry(enc, size, solid);
  if (status != kPackOk) return status;
  packed.clear();
  CompressEntryPart(enc, data, size);
  EndCompressedEntry(enc);
  FinishStream(enc);
  [[maybe_unused]] const bool complete = TakeEntryOutput(enc, packed);
  assert(complete);
  return kPackOk;
}

int AddCompressedEntry(ArchiveWriter& w, StreamEncoder& enc, EntryFields fields, const uint8_t* data, size_t size,
                       bool solid, const char* password) {
  const bool encrypted = password != nullptr && password[0] != 0;
  // Checked before compressing: a refused entry must leave the stream as it was.
  if (encrypted && strlen(password) > kMaxPasswordLength) return kPackPasswordTooLong;
  std::vector<uint8_t> packed;
  int status = CompressEntry(enc, data, size, solid, packed);
  if (status != kPackOk) return status;
  if (encrypted) {
    status = EncryptPackedData(packed, password);
    if (status != kPackOk) return status;
  }
  uint32_t crcTable[256];
  BuildCrcTable(crcTable);
  fields.method = kMethodBest;
  fields.unpackVersion = kUnpackVersion20;
  fields.unpackSize = uint32_t(size);
  fields.fileCrc = Crc32Of(crcTable, data, size);
  fields.flags = uint16_t(fields.flags & ~(kFileSolid | kFileEncrypted));
  if (solid) fields.flags |= kFileSolid;
  if (encrypted) fields.flags |= kFileEncrypted;
  AddEntry(w, fields, packed);
  return kPackOk;
}
