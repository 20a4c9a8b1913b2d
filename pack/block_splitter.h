// Where a run of tokens is cut into blocks, each of which gets tables of its own.
//
// The algorithm. The tokens are grouped in segments of kSplitSegment; a cut falls between two
// segments. A block's cost is estimated as the entropy of its symbol counts, total * log2(total)
// minus the sum of count * log2(count) over its symbols (the bits an ideal code for exactly that
// block would take), plus the price of a table block. With prefix sums of the counts per segment,
// any run of segments has its counts as one difference, and a dynamic programme finds the
// cheapest cutting: best[j], the cheapest cost of the first j segments, is the minimum over i < j
// of best[i] plus the cost of segments i..j as one block.
//
// Why: the statistics of a solid stream change where its files change (code, then data, then
// text), and a code fitted to each stretch pays for its table block many times over; an estimate
// is enough to find the places, since the real code of each block is built afterwards. The table
// price is set above a table block's real size on purpose: a cut must pay for the tables the
// decoder then builds as well (measured on the benchmark corpus, it also gave the smallest
// output).
//
// The cost: for s segments, s^2 / 2 runs, each costing one pass over the 374 symbol counts; with
// 64K-token blocks (s <= 64) that is about 770,000 count steps per block, a few percent of the
// parse at the fast levels. Memory: the prefix counts, (s + 1) * 374 words.
#pragma once

#include <cstddef>
#include <vector>

#include "pack/parse_tokens.h"

// Tokens per segment: a block boundary falls between segments.
constexpr uint32_t kSplitSegment = 1024;

// The ends of the blocks tokens[0, count) are cut into (token indexes, ascending, the last one
// count); no tokens make one empty block, which still starts an entry or gives it its first
// tables. countBits caches n * log2(n) by n and grows as needed.
void SplitIntoBlocks(const Token* tokens, size_t count, std::vector<float>& countBits, std::vector<size_t>& ends);
