// Whether a file is worth compressing, judged before it enters the solid stream.
//
// The stream is parsed in segments on several threads, later than files are read, so a file
// cannot be compressed on trial and taken back when it does not get smaller: the segments after
// it would already hold it. Instead each file's first part is judged by an estimate of its packed
// size, made from what the build has seen in the order it saw it, so the verdict is the same
// whatever the thread count:
//
// - its bytes as literals, priced by the byte statistics of the recent stream (a small file is
//   coded with the tables in force there), or by its own statistics with the cost of learning
//   them (a file unlike the stream gets tables of its own), whichever is lower;
// - for a part whose bytes look incompressible, repeats: runs of at least 16 bytes seen before in
//   the part or in the last window of the stream (by fingerprints of 8 bytes at every 8th
//   position), priced as one match each instead of their literals.
//
// A file is compressed when the estimate, with the two bytes an entry's end costs, is below its
// size; encryption pads both to whole blocks. Files are judged by their first part only (as a
// trial compression judged them); an estimate can miss by a little either way, which costs a few
// bytes, never correctness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Fingerprint {
  uint32_t check;  // the fingerprint's high bits
  uint64_t at;     // where it was taken, in bytes counted since the judge began; 0: none
};

struct StoreJudge {
  uint32_t counts[256];                 // bytes of the recent stream, halved as they grow
  uint32_t total;
  float literalBits[256];               // prices from the counts, refreshed now and then
  uint32_t sinceRefresh;                // stream bytes since
  std::vector<Fingerprint> stream;      // of the stream's bytes, every 8th position
  uint64_t streamBytes;                 // stream bytes seen (positions count from 1)
  uint64_t streamFloor;                 // positions up to here are out of reach (ForgetStream)
  std::vector<Fingerprint> own;         // of the bytes of the part being judged
  uint64_t judgedBytes;                 // bytes judged (positions count from 1)
};

void InitStoreJudge(StoreJudge& j);
// True when a file whose first part is part[0, size) would get smaller compressed. fresh: it
// would start afresh (the first compressed entry, or not solid), with a table block of its own
// and nothing before it to match.
bool WorthCompressing(StoreJudge& j, const uint8_t* part, size_t size, bool fresh, bool encrypted);
// Bytes that went into the solid stream (every part of every compressed file), in order.
void NoteStreamBytes(StoreJudge& j, const uint8_t* bytes, size_t size);
// A file that starts afresh: the stream before it is out of reach.
void ForgetStream(StoreJudge& j);
