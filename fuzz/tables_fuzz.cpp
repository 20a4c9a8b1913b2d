// Fuzz target: the table reader alone. Two parts over one input:
//
//   1. BuildDecodeTable over arbitrary code lengths (over-full, incomplete, empty), then a search
//      of look-aheads spread over all 65,536: every answer must be a length of 1 to 15 and a
//      symbol inside the table's list, whatever the lengths were, and the lookup table built
//      from the same lengths must give the same answer.
//   2. Table blocks through the decoder: a non-solid entry of size 0 reads the table block at its
//      start and the one that may stand behind it, and nothing else; a second, solid entry of size
//      0 reads further blocks on top of the first (the keep flag, multimedia blocks).
//
// Input layout: byte 0 chooses the alphabet size (1 to 298), the next bytes are the lengths
// (low 4 bits each); the rest is split in two halves, the packed data of the two entries.
#include <algorithm>
#include <memory>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "unpack/huffman.h"
#include "unpack/unpack20.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t offset;
};

int32_t ReadPacked(void* owner, uint8_t* buffer, int32_t count) {
  Input& in = *static_cast<Input*>(owner);
  const size_t n = std::min(size_t(count), in.size - in.offset);
  std::copy(in.data + in.offset, in.data + in.offset + n, buffer);
  in.offset += n;
  return int32_t(n);
}

int32_t WriteOutput(void*, const uint8_t*, int32_t count) {
  // A size-0 entry flushes nothing: every byte it could write belongs to no entry.
  if (count != 0) FuzzFail("a size-0 entry produced bytes");
  return count;
}

// An entry that carries the symbol itself, with no extra field.
uint32_t PlainEntry(uint32_t symbol) { return MakeEntry(0, symbol, 0); }

void CheckTable(const uint8_t* lengths, uint32_t count) {
  std::unique_ptr<DecodeTable> table(new DecodeTable());
  BuildDecodeTable(lengths, *table, count);
  std::vector<uint32_t> entries(1u << kMainLookupBits);
  BuildLookupTable(*table, PlainEntry, kMainLookupBits, entries.data());
  for (uint32_t v = 0; v < 0x10000; v += 7) {
    uint32_t length = 0;
    const uint32_t symbol = SearchSymbol(*table, v, 1, length);
    if (length < 1 || length > kMaxCodeLength) FuzzFail("a code length outside 1..15");
    if (symbol >= kMaxTableSymbols) FuzzFail("a symbol outside the table's list");
    const uint32_t entry = LookupEntry(*table, entries.data(), PlainEntry, kMainLookupBits, v);
    if (EntryValue(entry) != symbol || EntryBits(entry) != length) {
      FuzzFail("the lookup table and the search disagree");
    }
  }
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t count = 1 + uint32_t(data[0]) % kMaxTableSymbols;
  uint8_t lengths[kMaxTableSymbols] = {};
  const size_t given = std::min(size_t(count), size - 1);
  for (size_t i = 0; i < given; i++) lengths[i] = data[1 + i] & 15;
  CheckTable(lengths, count);

  const size_t rest = 1 + given;
  const size_t half = (size - rest) / 2;
  // One decoder and window for the process: a non-solid entry starts afresh in both, and
  // allocating two megabytes per input would cost more than the decoding.
  static LzDecoder* const decoder = new LzDecoder();
  static std::vector<uint8_t> window(kWindowBufferSize);
  Input first = {data + rest, half, 0};
  decoder->io = EntryIo{ReadPacked, WriteOutput, &first, 0};
  UnpackEntry(*decoder, window.data(), 0);
  Input second = {data + rest + half, size - rest - half, 0};
  decoder->io = EntryIo{ReadPacked, WriteOutput, &second, 0};
  UnpackEntry(*decoder, window.data(), 1);
  return 0;
}

// Lengths from a narrow range (so that many tables come out complete or nearly so), then random
// bytes for the table blocks.
std::vector<uint8_t> FuzzGenerate(std::mt19937& random, int index) {
  std::vector<uint8_t> input;
  input.push_back(uint8_t(random()));
  const uint32_t top = 1 + uint32_t(index) % 15;
  for (uint32_t i = 0; i < kMaxTableSymbols; i++) input.push_back(uint8_t(random() % (top + 1)));
  const size_t body = random() % 600;
  for (size_t i = 0; i < body; i++) input.push_back(uint8_t(random()));
  return input;
}
