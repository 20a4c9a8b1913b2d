// Fuzz target: UnpackEntry over arbitrary packed bytes, as a chain of one to four entries with
// arbitrary sizes and solid and encrypted flags, decoded into a sink that checks every piece handed
// to the output and keeps nothing.
//
// Input layout:
//   byte 0              entry count, low 2 bits + 1
//   6 bytes per entry   unpacked size and flags (3 bytes: bits 0-15 the size, 0 to 64 KB, times
//                       32 when bit 21 is set, so up to 2 MB; the largest size, 2 GiB - 1, when
//                       bit 20 is set; bit 23 solid, bit 22 encrypted),
//                       packed length (3 bytes; the last entry takes what is left)
//   the rest            the entries' packed bytes, one after the other
//
// What it checks beyond memory safety is the decoder's promise to its callers: every piece it
// hands to the output lies inside the window, an entry never yields more than its size plus one
// match, nor more than its packed data can make before the decoder stops over exhausted input
// (one match per packed bit), however large its size, no byte is left unflushed, and every entry ends (the guard against streams without
// output). Encrypted entries are decrypted on the way in as the driver's data path does, 16 bytes
// at a time, so the decoder sees the cipher's output over whatever bytes came.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "archive/checksum.h"
#include "fuzz/fuzz_target.h"
#include "unpack/cipher20.h"
#include "unpack/unpack20.h"

namespace {

constexpr char kPassword[] = "fuzz";
constexpr size_t kEntryFieldSize = 6;

struct Sink {
  const uint8_t* packed;
  size_t packedSize;
  size_t readOffset;
  bool encrypted;
  Cipher20* cipher;
  const uint32_t* crcTable;
  const uint8_t* window;
  uint64_t produced;  // by the current entry
};

int32_t ReadPacked(void* owner, uint8_t* buffer, int32_t count) {
  Sink& s = *static_cast<Sink*>(owner);
  if (count < 0) FuzzFail("negative read");
  const size_t n = std::min(size_t(count), s.packedSize - s.readOffset);
  if (n > 0) std::memcpy(buffer, s.packed + s.readOffset, n);
  s.readOffset += n;
  // The caller's buffer has room for the count rounded up to a whole block, as for the driver's
  // path.
  if (s.encrypted) {
    for (size_t at = 0; at < n; at += kCipherBlockSize) DecryptBlock(*s.cipher, s.crcTable, buffer + at);
  }
  return int32_t(n);
}

int32_t WriteOutput(void* owner, const uint8_t* data, int32_t count) {
  Sink& s = *static_cast<Sink*>(owner);
  if (count < 0 || data < s.window || data + count > s.window + kWindowBufferSize) FuzzFail("bad output piece");
  s.produced += uint64_t(count);
  return count;
}

struct Decoder {
  std::unique_ptr<LzDecoder> d{new LzDecoder()};
  std::vector<uint8_t> window = std::vector<uint8_t>(kWindowBufferSize);
  uint32_t crcTable[256];
  Cipher20 cipher;
  Decoder() { BuildCrcTable(crcTable); }
};

void DecodeOne(Decoder& decoder, const uint8_t* packed, size_t packedSize, int32_t unpacked,
               bool solid, bool encrypted) {
  // The buffer the decoder reads into is its own, 8,192 bytes, a multiple of 16.
  if (encrypted) SetPassword(decoder.cipher, decoder.crcTable, kPassword);
  Sink sink = {packed, packedSize, 0, encrypted, &decoder.cipher, decoder.crcTable,
               decoder.window.data(), 0};
  decoder.d->io = EntryIo{ReadPacked, WriteOutput, &sink, unpacked};
  UnpackEntry(*decoder.d, decoder.window.data(), solid ? 1 : 0);
  // No step starts once the size is reached, and one step writes at most 260 bytes.
  if (sink.produced > uint64_t(std::max(unpacked, 0)) + 259) FuzzFail("more output than the entry holds");
  if (sink.produced > (8 * uint64_t(packedSize) + 1) * kMaxMatchLength) {
    FuzzFail("more output than the packed data can make");
  }
  if (decoder.d->flushPosition != decoder.d->writePosition) FuzzFail("bytes left unflushed");
}

uint32_t Read24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }

void Put24(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 24; shift += 8) out.push_back(uint8_t(value >> shift));
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t entries = size_t(data[0] & 3) + 1;
  const size_t header = 1 + kEntryFieldSize * entries;
  if (size < header) return 0;
  // One decoder and window for the process: the first entry of a chain is never solid, so it
  // starts afresh, and allocating a megabyte per input would cost more than the decoding.
  static Decoder decoder;
  size_t at = header;
  for (size_t k = 0; k < entries; k++) {
    const uint8_t* field = data + 1 + kEntryFieldSize * k;
    const uint32_t sizeAndFlags = Read24(field);
    const bool solid = k > 0 && (sizeAndFlags & 0x800000) != 0;  // the first entry never is
    const bool encrypted = (sizeAndFlags & 0x400000) != 0;
    const size_t left = size - at;
    const size_t length = k + 1 == entries ? left : std::min(size_t(Read24(field + 3)), left);
    const int32_t unpacked = (sizeAndFlags & 0x100000)
                                 ? INT32_MAX
                                 : int32_t(sizeAndFlags & 0xFFFF) << ((sizeAndFlags & 0x200000) ? 5 : 0);
    DecodeOne(decoder, data + at, length, unpacked, solid, encrypted);
    at += length;
  }
  return 0;
}

// Random bytes, runs of one byte, or random bytes with long zero stretches, behind a header of
// sizes up to 256 KB so that a run stays short.
std::vector<uint8_t> FuzzGenerate(std::mt19937& random, int index) {
  const size_t entries = 1 + random() % 4;
  std::vector<uint8_t> input;
  input.push_back(uint8_t(entries - 1));
  const size_t body = 4 + random() % 20000;
  for (size_t k = 0; k < entries; k++) {
    Put24(input, (random() & 0xFFFF) | (random() & 0xF00000));
    Put24(input, uint32_t(body / entries));
  }
  const size_t start = input.size();
  for (size_t i = 0; i < body; i++) input.push_back(uint8_t(random()));
  if (index % 3 == 1) std::fill(input.begin() + start, input.end(), uint8_t(random()));
  if (index % 3 == 2) {
    for (size_t i = start; i < input.size(); i += 1 + random() % 4000) {
      const size_t end = std::min(input.size(), i + random() % 3000);
      std::fill(input.begin() + i, input.begin() + end, 0);
      i = end;
    }
  }
  return input;
}
