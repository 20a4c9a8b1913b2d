// The block splitter's dynamic programme; see block_splitter.h.
#include "pack/block_splitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr double kTableBlockEstimate = 1000;  // bits charged for a table block
constexpr double kTableLengthEstimate = 4;    // and for each symbol with a code in it

// Estimated bits of a run of segments coded with a table of its own.
double SegmentRunBits(const std::vector<float>& countBits, const uint32_t* counts, uint32_t total) {
  double bits = countBits[total];
  uint32_t used = 0;
  for (uint32_t i = 0; i < kTableLengths; i++) {
    if (counts[i] == 0) continue;
    used++;
    bits -= countBits[counts[i]];
  }
  return bits + kTableBlockEstimate + kTableLengthEstimate * used;
}

}  // namespace

void SplitIntoBlocks(const Token* tokens, size_t count, std::vector<float>& countBits, std::vector<size_t>& ends) {
  const size_t n = count;
  ends.clear();
  const size_t segments = (n + kSplitSegment - 1) / kSplitSegment;
  // At most two symbols count for each token.
  for (size_t c = countBits.size(); c <= 2 * n; c++) {
    countBits.push_back(c == 0 ? 0.0f : float(double(c) * std::log2(double(c))));
  }
  if (segments <= 1) {
    ends.push_back(n);
    return;
  }
  // counts[k]: symbol counts of the first k segments, so a run is a difference.
  std::vector<uint32_t> counts((segments + 1) * kTableLengths, 0);
  for (size_t k = 0; k < segments; k++) {
    uint32_t* row = &counts[(k + 1) * kTableLengths];
    memcpy(row, row - kTableLengths, kTableLengths * sizeof(uint32_t));
    for (size_t i = k * kSplitSegment; i < std::min(n, (k + 1) * kSplitSegment); i++) CountToken(tokens[i], row);
  }
  std::vector<double> best(segments + 1, 0);
  std::vector<size_t> from(segments + 1, 0);
  std::vector<uint32_t> run(kTableLengths);
  for (size_t j = 1; j <= segments; j++) {
    best[j] = 1e300;
    for (size_t i = 0; i < j; i++) {
      uint32_t total = 0;
      for (uint32_t x = 0; x < kTableLengths; x++) {
        run[x] = counts[j * kTableLengths + x] - counts[i * kTableLengths + x];
        total += run[x];
      }
      const double bits = best[i] + SegmentRunBits(countBits, run.data(), total);
      if (bits < best[j]) {
        best[j] = bits;
        from[j] = i;
      }
    }
  }
  for (size_t j = segments; j > 0; j = from[j]) ends.push_back(std::min(n, j * kSplitSegment));
  std::reverse(ends.begin(), ends.end());
}
