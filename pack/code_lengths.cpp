// Length-limited canonical Huffman codes.
//
// The lengths come from an ordinary Huffman tree built with the two-queue method over the used
// symbols sorted by frequency (ties by symbol value, so the result is deterministic). When the
// tree is deeper than allowed, every frequency is halved (kept at least 1) and the tree rebuilt:
// flatter frequencies give a shallower tree, and equal frequencies give a balanced one of depth
// ceil(log2(n)) <= 9 for our largest alphabet, so the loop ends. The loss against an optimal
// limited code is a fraction of a percent, and deep trees are rare with 64K-symbol blocks.
//
// The code values follow the decoder's table build: codes of length L start where the codes of
// length L - 1 ended, doubled; within one length they go up with the symbol value.
#include "pack/code_lengths.h"

#include <algorithm>
#include <cassert>
#include <vector>

namespace {

struct Node {
  uint64_t weight;
  int32_t parent;
};

// Huffman depths of n leaves with the given weights, sorted ascending; returns the deepest.
uint32_t BuildDepths(const std::vector<uint64_t>& weights, std::vector<uint32_t>& depths) {
  const size_t n = weights.size();
  std::vector<Node> nodes(2 * n - 1);
  for (size_t i = 0; i < n; i++) nodes[i] = {weights[i], -1};
  // Leaves are sorted by weight; internal nodes are made in non-decreasing weight order, so the
  // two lightest nodes are always at the front of one of the two queues.
  size_t leaf = 0, inner = n, made = n;
  auto takeLightest = [&]() -> size_t {
    if (leaf < n && (inner >= made || nodes[leaf].weight <= nodes[inner].weight)) return leaf++;
    return inner++;
  };
  while (made < 2 * n - 1) {
    const size_t a = takeLightest();
    const size_t b = takeLightest();
    nodes[made] = {nodes[a].weight + nodes[b].weight, -1};
    nodes[a].parent = int32_t(made);
    nodes[b].parent = int32_t(made);
    made++;
  }
  // Parents are made after their children, so one pass from the root down sets every depth.
  std::vector<uint32_t> nodeDepth(2 * n - 1, 0);
  for (size_t i = 2 * n - 1; i-- > 0;) {
    if (nodes[i].parent >= 0) nodeDepth[i] = nodeDepth[size_t(nodes[i].parent)] + 1;
  }
  uint32_t deepest = 0;
  depths.assign(n, 0);
  for (size_t i = 0; i < n; i++) {
    depths[i] = nodeDepth[i];
    deepest = std::max(deepest, depths[i]);
  }
  return deepest;
}

}  // namespace

void BuildCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t maxBits, uint8_t* lengths) {
  assert(maxBits >= 1 && maxBits <= kMaxCodeLength);
  std::vector<uint32_t> used;
  for (uint32_t i = 0; i < count; i++) {
    lengths[i] = 0;
    if (frequencies[i] != 0) used.push_back(i);
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    // One bit, the code 0: the decoder's table build gives it the lone length-1 slot.
    lengths[used[0]] = 1;
    return;
  }
  assert(used.size() <= (size_t(1) << maxBits));

  std::vector<uint64_t> scaled(count, 0);
  for (const uint32_t symbol : used) scaled[symbol] = frequencies[symbol];
  std::vector<uint64_t> weights(used.size());
  std::vector<uint32_t> depths;
  for (;;) {
    std::stable_sort(used.begin(), used.end(), [&](uint32_t a, uint32_t b) { return scaled[a] < scaled[b]; });
    for (size_t i = 0; i < used.size(); i++) weights[i] = scaled[used[i]];
    if (BuildDepths(weights, depths) <= maxBits) break;
    for (const uint32_t symbol : used) scaled[symbol] = std::max<uint64_t>(1, scaled[symbol] >> 1);
  }
  for (size_t i = 0; i < used.size(); i++) lengths[used[i]] = uint8_t(depths[i]);
}

void AssignCanonicalCodes(const uint8_t* lengths, uint32_t count, uint16_t* codes) {
  uint32_t perLength[kMaxCodeLength + 1] = {};
  for (uint32_t i = 0; i < count; i++) {
    assert(lengths[i] <= kMaxCodeLength);
    perLength[lengths[i]]++;
  }
  perLength[0] = 0;
  uint32_t next[kMaxCodeLength + 1] = {};
  uint32_t code = 0;
  for (uint32_t bits = 1; bits <= kMaxCodeLength; bits++) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = code;
  }
  for (uint32_t i = 0; i < count; i++) {
    codes[i] = lengths[i] == 0 ? 0 : uint16_t(next[lengths[i]]++);
  }
}
