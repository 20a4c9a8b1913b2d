// The parse of levels 1 to 7: at every position the candidate that saves the most bits against
// literals, priced with the code lengths the parse expects; with one step of lazy evaluation at
// the levels that ask for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/compression_levels.h"
#include "pack/match_finder.h"
#include "pack/parse_tokens.h"
#include "pack/token_prices.h"

// Parses the run from `offset` into at most `room` more tokens, appended to tokens, and returns
// the offset reached; h follows the tokens. The finder has every position before `offset` entered.
uint32_t ParseGreedy(ChainFinder& finder, const LevelSettings& settings, const ParseRun& run, MatchHistory& h,
                     const Prices& p, uint32_t offset, size_t room, std::vector<Token>& tokens);
