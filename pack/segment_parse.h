// The parse of one segment of the solid stream, on its own: what a worker thread runs.
//
// A segment is a stretch of the stream's bytes (the compressed entries' bytes one after another)
// with up to a window of the bytes before it, so that its matches reach back across its start as
// the decoder's do. Its parse depends on nothing else: the match finder starts empty and enters
// the bytes before the segment first, the match history starts empty, and the prices start from
// a guess and follow the parse's own tokens. So segments can be parsed in any order, on any
// thread, and give the same tokens.
//
// Entries divide the segment: no token crosses the end of an entry (the decoder stops there), and
// an entry that starts afresh (not solid) resets what the decoder resets, its window and match
// history: the parse then reaches back no further than that entry's first byte.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/compression_levels.h"
#include "pack/match_finder.h"
#include "pack/optimal_parse.h"
#include "pack/parse_tokens.h"
#include "pack/tree_finder.h"

// Where an entry begins inside a segment.
struct EntryCut {
  uint32_t offset;  // in SegmentJob::bytes
  bool fresh;       // the entry starts afresh
};

struct SegmentJob {
  std::vector<uint8_t> bytes;  // the bytes before the segment (at most a window), then the segment;
                               // released once parsed
  uint32_t start;              // the segment's first byte in `bytes`
  std::vector<EntryCut> cuts;  // entries beginning inside the segment, by offset (start < offset < end)
  uint32_t blockSymbols;       // tokens per block of the code the parse prices with
  std::vector<Token> tokens;   // the parse, once made
};

// A worker's tables, kept from one segment to the next so that they are allocated once.
struct ParseScratch {
  ChainFinder chains;
  TreeFinder tree;
  OptimalScratch optimal;
  std::vector<Token> block;
};

// Parses job.bytes from job.start to its end into job.tokens, and releases job.bytes.
void ParseSegment(SegmentJob& job, const LevelSettings& settings, ParseScratch& scratch);
