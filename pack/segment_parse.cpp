// The parse of one segment; see segment_parse.h.
//
// Prices: a block's tokens are priced with the code the tokens before it would get (greedy), or
// with that and then with their own (optimal, one parse per pass). A segment has no tokens before
// it and starts from flat guesses: the greedy levels refresh them after its first few thousand
// tokens and then ever less often, since a whole block at flat prices costs a tenth of a percent
// of the output at 2 MB segments; the optimal levels' later passes correct them within the block.
#include "pack/segment_parse.h"

#include <algorithm>
#include <cassert>

#include "pack/greedy_parse.h"
#include "pack/token_prices.h"

namespace {

// Tokens parsed at flat prices at a segment's start.
constexpr uint32_t kFirstPricing = 4096;

// Parses the run [from, run.end) with the greedy levels' parse. The prices follow the tokens: at
// the segment's start they are refreshed after a few thousand tokens, then after twice as many,
// up to once a block, each time from the last block's worth of tokens.
void ParseRunGreedy(ChainFinder& finder, const LevelSettings& settings, uint32_t blockSymbols, const ParseRun& run,
                    uint32_t from, MatchHistory& h, Prices& p, std::vector<Token>& tokens, size_t& nextPricing) {
  uint32_t offset = from;
  while (offset < run.end) {
    offset = ParseGreedy(finder, settings, run, h, p, offset, nextPricing - tokens.size(), tokens);
    if (tokens.size() >= nextPricing) {
      PricesFromTokens(tokens, tokens.size() - std::min<size_t>(tokens.size(), blockSymbols), p);
      nextPricing = tokens.size() + std::min<size_t>(tokens.size(), blockSymbols);
    }
  }
}

// Parses the run [from, run.end) with the optimal parse, in pieces of blockSymbols bytes.
void ParseRunOptimal(TreeFinder& finder, const LevelSettings& settings, uint32_t blockSymbols, const ParseRun& run,
                     uint32_t from, MatchHistory& h, Prices& p, std::vector<Token>& tokens, OptimalScratch& scratch) {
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
    ResetTreeFinder(scratch.tree, settings.searchLimit, settings.windowSteps, settings.niceLength);
    InsertTreeOnly(scratch.tree, bytes, job.start, dataEnd, 0);
    scratch.tree.enterDepth = settings.enterSteps;  // the segment's own positions not searched
  } else {
    ResetChainFinder(scratch.chains, settings.searchLimit, settings.niceLength);
    InsertChains(scratch.chains, bytes, job.start, dataEnd);
  }
  MatchHistory h = {};
  Prices p;
  SetFlatPrices(p);
  size_t nextPricing = std::min(kFirstPricing, blockSymbols);
  uint32_t floor = 0;
  uint32_t from = job.start;
  for (size_t c = 0; c <= job.cuts.size(); c++) {
    const uint32_t to = c < job.cuts.size() ? job.cuts[c].offset : dataEnd;
    assert(to >= from);
    const ParseRun run = {bytes, floor, to, dataEnd};
    if (settings.optimal) {
      ParseRunOptimal(scratch.tree, settings, blockSymbols, run, from, h, p, job.tokens, scratch.optimal);
    } else {
      ParseRunGreedy(scratch.chains, settings, blockSymbols, run, from, h, p, job.tokens, nextPricing);
    }
    if (c < job.cuts.size() && job.cuts[c].fresh) {
      // What the decoder resets: nothing before this entry can be reached.
      floor = to;
      h = MatchHistory{};
    }
    from = to;
  }
  // The tokens are all the writer needs: the bytes go now rather than while the segment waits.
  std::vector<uint8_t>().swap(job.bytes);
}
