// The real decoder over in-memory entries; see memory_decode.h.
#include "memory_decode.h"

#include <algorithm>
#include <cstring>

#include "archive/checksum.h"

namespace {

// Feeds packed bytes from a vector to the decoder through a read callback and gathers its output
// through a write callback. InitMemoryDecoder comes first; DecodeEntry then runs once per entry in
// stream order, since a solid entry builds on the decoder state and window left by the one before.
int32_t ReadFromMemory(void* owner, uint8_t* buffer, int32_t count) {
  MemoryDecoder& m = *static_cast<MemoryDecoder*>(owner);
  const size_t left = m.packed->size() - m.readOffset;
  const size_t n = std::min(left, size_t(count));
  memcpy(buffer, m.packed->data() + m.readOffset, n);
  m.readOffset += n;
  // As the extraction does: every 16-byte step of the bytes just read, from the front.
  if (m.decrypting) {
    // Blocks are counted from the start of each read, so 40 bytes give blocks at 0 and 16, and the
    // last 8 stay undecrypted.
    for (size_t i = 0; i + 16 <= n; i += 16) DecryptBlock(m.cipher, m.crcTable, buffer + i);
  }
  return int32_t(n);
}

int32_t WriteToMemory(void* owner, const uint8_t* data, int32_t count) {
  MemoryDecoder& m = *static_cast<MemoryDecoder*>(owner);
  m.output.insert(m.output.end(), data, data + count);
  return count;
}

}  // namespace

void InitMemoryDecoder(MemoryDecoder& m) {
  m.decoder.reset(new LzDecoder());  // value-initialised: all zero, as the extraction allocates it
  m.window.assign(kWindowBufferSize, 0);
  BuildCrcTable(m.crcTable);
  m.decrypting = false;
  m.lastResult = kUnpackOk;
}

std::vector<uint8_t> DecodeEntry(MemoryDecoder& m, const std::vector<uint8_t>& packed, uint32_t size,
                                 bool solid, const std::string& password) {
  m.packed = &packed;
  m.readOffset = 0;
  m.output.clear();
  m.decrypting = !password.empty();
  // The key setup uses the CRC table, so InitMemoryDecoder must have built it.
  if (m.decrypting) SetPassword(m.cipher, m.crcTable, password.c_str());
  m.decoder->io.readPacked = ReadFromMemory;
  m.decoder->io.writeOutput = WriteToMemory;
  m.decoder->io.owner = &m;
  m.decoder->io.unpackedLeft = int32_t(size);
  m.lastResult = UnpackEntry(*m.decoder, m.window.data(), solid ? 1 : 0);
  return m.output;
}
