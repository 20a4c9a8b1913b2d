// The decoder's fuzz targets: input split into entries, decoded into a sink that checks every
// piece handed to the output and keeps nothing.
#include "fuzz/unpack_fuzz.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "unpack/unpack20.h"

namespace {

// Stops the process: a fuzzing engine and the driver both report an abort with its input.
void Fail(const char* what) {
  (void)what;  // visible in a debugger and in the core; nothing is logged
  std::abort();
}

struct Sink {
  const uint8_t* packed;
  size_t packedSize;
  size_t readOffset;
  const uint8_t* window;
  uint64_t produced;  // by the current entry
  uint32_t checksum;  // touches every byte, so that a read outside the window shows
};

int32_t ReadPacked(void* owner, uint8_t* buffer, int32_t count) {
  Sink& s = *static_cast<Sink*>(owner);
  if (count < 0) Fail("negative read");
  const size_t n = std::min(size_t(count), s.packedSize - s.readOffset);
  if (n > 0) std::memcpy(buffer, s.packed + s.readOffset, n);
  s.readOffset += n;
  return int32_t(n);
}

int32_t WriteOutput(void* owner, const uint8_t* data, int32_t count) {
  Sink& s = *static_cast<Sink*>(owner);
  if (count < 0 || data < s.window || data + count > s.window + kWindowSize) Fail("bad output piece");
  for (int32_t i = 0; i < count; i++) s.checksum = s.checksum * 31 + data[i];
  s.produced += uint64_t(count);
  return count;
}

struct Decoder {
  std::unique_ptr<LzDecoder> d{new LzDecoder()};
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowSize);
  Decoder() { InitLzDecoder(*d); }
};

void DecodeOne(Decoder& decoder, const uint8_t* packed, size_t packedSize, int32_t unpacked,
               bool solid) {
  Sink sink = {packed, packedSize, 0, decoder.window.data(), 0, 0};
  decoder.d->io = EntryIo{ReadPacked, WriteOutput, &sink, unpacked};
  UnpackEntry(*decoder.d, decoder.window.data(), solid ? 1 : 0);
  // No step starts once the size is reached, and one step writes at most 260 bytes.
  if (sink.produced > uint64_t(std::max(unpacked, 0)) + 259) Fail("more output than the entry holds");
  if (decoder.d->flushPosition != decoder.d->writePosition) Fail("bytes left unflushed");
}

uint32_t Read24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }

}  // namespace

int FuzzDecodeEntry(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Decoder decoder;
  DecodeOne(decoder, data + 3, size - 3, int32_t(Read24(data) & 0x1FFFFF), false);
  return 0;
}

int FuzzDecodeSolidChain(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t entries = size_t(data[0] & 3) + 1;
  const size_t header = 1 + 3 * entries;
  if (size < header) return 0;
  const size_t share = (size - header) / entries;
  Decoder decoder;
  for (size_t k = 0; k < entries; k++) {
    const uint32_t field = Read24(data + 1 + 3 * k);
    const bool solid = k > 0 && (field & 0x800000) != 0;
    const size_t start = header + share * k;
    const size_t length = k + 1 == entries ? size - start : share;
    DecodeOne(decoder, data + start, length, int32_t(field & 0x1FFFFF), solid);
  }
  return 0;
}
