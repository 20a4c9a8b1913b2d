// Writes parsed tokens as packed data, entry by entry, in stream order: cuts them into blocks
// (block_splitter.h), gives a block new tables when they pay, and ends each entry.
//
// The tables of the first block of a solid entry are written behind the last symbol of the entry
// before it, where the decoder looks for them anyway, so the entry needs no table-block symbol of
// its own. So an entry's end waits for the next entry's first block: its final bytes, the tail,
// are ready only then, or once CloseTail writes the end without tables (the next entry is not
// compressed, starts afresh, or there is none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/parse_tokens.h"
#include "pack/stream_writer.h"

struct TokenEmitter {
  StreamState stream;            // mirror of the decoder across the solid stream
  uint32_t blockSymbols;         // tokens per run given to the block splitter at most
  std::vector<float> countBits;  // the block splitter's n * log2(n)
  std::vector<size_t> ends;      // the block splitter's cuts

  bool entryStarted;             // the current entry's first block is written
  bool tailPending;              // the entry ended last has its symbols written, not its end
  std::vector<uint8_t> tail;     // that entry's final bytes, once written
  bool tailReady;
};

void InitTokenEmitter(TokenEmitter& e, uint32_t blockSymbols);
// Starts the next entry: a solid one continues the stream; a fresh one first closes the tail.
void BeginEmittedEntry(TokenEmitter& e, bool solid);
// Writes tokens of the current entry.
void EmitEntryTokens(TokenEmitter& e, const Token* tokens, size_t count);
// After the entry's last tokens: its start and tables when it has none yet (an empty entry), and
// its end waits for the next (tailPending).
void EndEmittedEntry(TokenEmitter& e);
// Writes the end of the entry ended last without tables for a next one.
void CloseTail(TokenEmitter& e);
// Moves the current entry's finished bytes to out.
void TakeEntryBytes(TokenEmitter& e, std::vector<uint8_t>& out);
// Moves the tail, when it is ready, to out; true when it was.
bool TakeTail(TokenEmitter& e, std::vector<uint8_t>& out);
