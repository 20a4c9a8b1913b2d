// The parse of one segment; see segment_parse.h.
//
// Prices: a block's tokens are priced with the code the tokens before it would get (greedy), or
// with that and then with their own (optimal, one parse per pass). The first block of a segment
// has no tokens before it and starts from flat guesses; the optimal levels' later passes correct
// that within the block.
#include "pack/segment_parse.h"

#include <algorithm>
#include <cassert>

#include "pack/greedy_parse.h"
#include "pack/token_prices.h"

namespace {

// Parses the run [from, run.end) with the greedy levels' parse, block by block.
void ParseRunGreedy(ChainFinder& finder, const LevelSettings& settings, uint32_t blockSymbols, const ParseRun& run,
                    uint32_t from, History& h, Prices& p, std::vector<Token>& tokens, size_t& blockStart) {
  uint32_t offset = from;
  while (offset < run.end) {
    const size_t room = blockStart + blockSymbols - tokens.size();
    offset = ParseGreedy(finder, settings, run, h, p, offset, room, tokens);
    if (tokens.size() - blockStart >= blockSymbols) {
      PricesFromTokens(tokens, blockStart, p);
      blockStart = tokens.size();
    }
  }
}

// Parses the run [from, run.end) with the optimal parse, in pieces of blockSymbols bytes.
void ParseRunOptimal(TreeFinder& finder, const LevelSettings& settings, uint32_t blockSymbols, const ParseRun& run,
                     uint32_t from, History& h, Prices& p, std::vector<Token>& tokens, OptimalScratch& scratch) {
  for (uint32_t offset = from; offset < run.end;) {
    const uint32_t end = std::min(run.end, offset + blockSymbols);
    ParseOptimal(finder, settings, run, h, p, offset, end, tokens, scratch);
    offset = end;
  }
}

}  // namespace

void ParseSegment(SegmentJob& job, const LevelSettings& settings, ParseScratch& scratch) {
  const uint32_t blockSymbols = job.blockSymbols;
  const uint8_t* bytes = job.bytes.data();
  const uint32_t dataEnd = uint32_t(job.bytes.size());
  job.tokens.clear();
  // The bytes before the segment are entered first; the finder's tables start empty.
  if (settings.optimal) {
    ResetTreeFinder(scratch.tree, settings.searchLimit, settings.niceLength);
    InsertTreeOnly(scratch.tree, bytes, job.start, dataEnd, 0);
  } else {
    ResetChainFinder(scratch.chains, settings.searchLimit, settings.niceLength);
    InsertChains(scratch.chains, bytes, job.start, dataEnd);
  }
  History h = {};
  Prices p;
  SetFlatPrices(p);
  size_t blockStart = 0;
  uint32_t floor = 0;
  uint32_t from = job.start;
  for (size_t c = 0; c <= job.cuts.size(); c++) {
    const uint32_t to = c < job.cuts.size() ? job.cuts[c].offset : dataEnd;
    assert(to >= from);
    const ParseRun run = {bytes, floor, to, dataEnd};
    if (settings.optimal) {
      ParseRunOptimal(scratch.tree, settings, blockSymbols, run, from, h, p, job.tokens, scratch.optimal);
    } else {
      ParseRunGreedy(scratch.chains, settings, blockSymbols, run, from, h, p, job.tokens, blockStart);
    }
    if (c < job.cuts.size() && job.cuts[c].fresh) {
      // What the decoder resets: nothing before this entry can be reached.
      floor = to;
      h = History{};
    }
    from = to;
  }
}
