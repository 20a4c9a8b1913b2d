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

constexpr uint32_t kRepeatPrevious = 16;
constexpr uint32_t kShortZeroRun = 17;
constexpr uint32_t kLongZeroRun = 18;
constexpr uint8_t kStepExtraBits[kCodeLengthSymbols] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                        0, 0, 0, 0, 0, 0, 2, 3, 7};
constexpr uint32_t kHeaderBits = 1 + 1 + 4 * kCodeLengthSymbols;

void BuildSteps(const uint8_t base[kTableLengths], const uint8_t lengths[kTableLengths],
                std::vector<LengthCodeStep>& steps) {
  steps.clear();
  uint32_t i = 0;
  while (i < kTableLengths) {
    uint32_t run = 1;
    if (lengths[i] == 0) {
      while (i + run < kTableLengths && lengths[i + run] == 0) run++;
      if (run >= 11) {
        run = std::min<uint32_t>(run, 138);
        steps.push_back({uint8_t(kLongZeroRun), uint8_t(run - 11)});
        i += run;
        continue;
      }
      if (run >= 3) {
        run = std::min<uint32_t>(run, 10);
        steps.push_back({uint8_t(kShortZeroRun), uint8_t(run - 3)});
        i += run;
        continue;
      }
    } else if (i > 0 && lengths[i] == lengths[i - 1]) {
      while (i + run < kTableLengths && lengths[i + run] == lengths[i - 1]) run++;
      if (run >= 3) {
        run = std::min<uint32_t>(run, 6);
        steps.push_back({uint8_t(kRepeatPrevious), uint8_t(run - 3)});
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
    bits += uint64_t(frequencies[s]) * (codeLengths[s] + kStepExtraBits[s]);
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
  for (uint32_t s = 0; s < kCodeLengthSymbols; s++) WriteBits(w, plan.codeLengths[s], 4);
  for (const LengthCodeStep& step : plan.steps) {
    WriteBits(w, plan.codes[step.symbol], plan.codeLengths[step.symbol]);
    WriteBits(w, step.extra, kStepExtraBits[step.symbol]);
  }
}
