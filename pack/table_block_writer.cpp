// Table blocks: planning the coded sequence of 374 lengths and writing it.
//
// The sequence is built greedily from left to right: a zero run of 11 or more becomes symbol 18,
// of 3 to 10 symbol 17, a repeat of the length just written 3 or more times symbol 16 (never at
// position 0, where the decoder has nothing to repeat), anything else one difference symbol.
// Both keep-flag settings are planned and the cheaper one, counting the code-length code's own
// 76 bits, is kept.
#include "pack/table_block_writer.h"

#include <algorithm>

#include "pack/code_lengths.h"

namespace {

// The extra bits each code-length symbol carries: only the run symbols have any.
struct StepExtraBits {
  uint8_t bits[kCodeLengthSymbols];
};
constexpr StepExtraBits MakeStepExtraBits() {
  StepExtraBits table = {};
  for (uint32_t symbol = kRepeatPreviousSymbol; symbol <= kLongZeroRunSymbol; symbol++) {
    table.bits[symbol] = kRunBits[symbol - kRepeatPreviousSymbol];
  }
  return table;
}
constexpr StepExtraBits kStepExtraBits = MakeStepExtraBits();

// A run of `run` equal lengths as a step of a run symbol, if the run reaches the symbol's base;
// a longer run is cut at the symbol's longest, and the rest is planned after it.
bool TakeRun(uint32_t symbol, uint32_t& run, std::vector<LengthCodeStep>& steps) {
  const uint32_t base = kRunBase[symbol - kRepeatPreviousSymbol];
  if (run < base) return false;
  run = std::min(run, LongestRun(symbol));
  steps.push_back({uint8_t(symbol), uint8_t(run - base)});
  return true;
}
constexpr uint32_t kHeaderBits = kTableFlagBits + kCodeLengthFieldBits * kCodeLengthSymbols;

void BuildSteps(const uint8_t base[kTableLengths], const uint8_t lengths[kTableLengths],
                std::vector<LengthCodeStep>& steps) {
  steps.clear();
  uint32_t i = 0;
  while (i < kTableLengths) {
    uint32_t run = 1;
    if (lengths[i] == 0) {
      while (i + run < kTableLengths && lengths[i + run] == 0) run++;
      if (TakeRun(kLongZeroRunSymbol, run, steps) || TakeRun(kShortZeroRunSymbol, run, steps)) {
        i += run;
        continue;
      }
    } else if (i > 0 && lengths[i] == lengths[i - 1]) {
      while (i + run < kTableLengths && lengths[i + run] == lengths[i - 1]) run++;
      if (TakeRun(kRepeatPreviousSymbol, run, steps)) {
        i += run;
        continue;
      }
    }
    steps.push_back({uint8_t((lengths[i] - base[i]) & 0x0F), 0});
    i++;
  }
}

// Code-length code for the steps, and the block's size in bits with it.
uint64_t PriceSteps(const std::vector<LengthCodeStep>& steps, uint8_t codeLengths[kCodeLengthSymbols]) {
  uint32_t frequencies[kCodeLengthSymbols] = {};
  for (const LengthCodeStep& step : steps) frequencies[step.symbol]++;
  BuildCodeLengths(frequencies, kCodeLengthSymbols, kMaxCodeLength, codeLengths);
  uint64_t bits = kHeaderBits;
  for (uint32_t s = 0; s < kCodeLengthSymbols; s++) {
    bits += uint64_t(frequencies[s]) * (codeLengths[s] + kStepExtraBits.bits[s]);
  }
  return bits;
}

}  // namespace

void PlanTableBlock(const uint8_t previous[kTableLengths], const uint8_t lengths[kTableLengths],
                    TableBlockPlan& plan) {
  static_assert(kTableLengths == 298 + 48 + 28, "main, distance and repeat-length tables");
  const uint8_t zeros[kTableLengths] = {};
  std::vector<LengthCodeStep> keptSteps;
  uint8_t keptCodeLengths[kCodeLengthSymbols];
  BuildSteps(previous, lengths, keptSteps);
  const uint64_t keptBits = PriceSteps(keptSteps, keptCodeLengths);

  BuildSteps(zeros, lengths, plan.steps);
  plan.bits = PriceSteps(plan.steps, plan.codeLengths);
  plan.keep = false;
  if (keptBits < plan.bits) {
    plan.keep = true;
    plan.bits = keptBits;
    plan.steps.swap(keptSteps);
    std::copy(keptCodeLengths, keptCodeLengths + kCodeLengthSymbols, plan.codeLengths);
  }
  AssignCanonicalCodes(plan.codeLengths, kCodeLengthSymbols, plan.codes);
}

void WriteTableBlock(BitWriter& w, const TableBlockPlan& plan) {
  WriteBits(w, 0, 1);                    // multimedia flag: never set by this writer
  WriteBits(w, plan.keep ? 1 : 0, 1);    // keep flag
  for (uint32_t s = 0; s < kCodeLengthSymbols; s++) {
    WriteBits(w, plan.codeLengths[s], kCodeLengthFieldBits);
  }
  for (const LengthCodeStep& step : plan.steps) {
    WriteBits(w, plan.codes[step.symbol], plan.codeLengths[step.symbol]);
    WriteBits(w, step.extra, kStepExtraBits.bits[step.symbol]);
  }
}
