// The parse of levels 1 to 7: at every position the candidate that saves the most bits against
// literals, priced with the code lengths of the tables in force; with one step of lazy
// evaluation at the levels that ask for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pack/compression_levels.h"
#include "pack/match_finder.h"
#include "pack/parse_tokens.h"
#include "pack/token_prices.h"

// Parses data[offset, end) of the view into at most `room` more tokens, appended to tokens, and
// returns the offset reached; h follows the tokens.
uint32_t ParseGreedy(MatchFinder& finder, const LevelSettings& settings, const MatchView& v, History& h,
                     const Prices& p, uint32_t offset, uint32_t end, size_t room, std::vector<Token>& tokens);
