// Filling the bit input from the entry's packed data.
//
// The initial fill asks for a whole buffer; a refill keeps the buffer's last 32 bytes (the bits
// not yet read, with the look-ahead's reach) at its front and asks for 8,160 bytes behind them.
// The buffer never shrinks: when the packed data run out, the bytes behind the buffer end are
// those of an earlier fill, and the decoder reads them like packed data. That is the format's
// behaviour for exhausted input, and the entry checksum catches what it produces.
#include "unpack/bit_input.h"

#include <cstring>

namespace {

// Asks the entry for up to count bytes; a negative answer counts as none.
uint32_t ReadIntoBuffer(BitInput& in, EntryIo& io, uint8_t* destination, uint32_t count) {
  const int32_t delivered = io.readPacked(io.owner, destination, int32_t(count));
  if (delivered <= 0) return 0;
  assert(uint32_t(delivered) <= count && "readPacked delivered more than asked");
  in.deliveredBytes += uint32_t(delivered);
  return uint32_t(delivered);
}

}  // namespace

void FillInput(BitInput& in, EntryIo& io, bool first) {
  if (first) {
    in.deliveredBytes = 0;
    in.bufferEnd = ReadIntoBuffer(in, io, in.buffer, kInputSize);
    in.dataEnd = int32_t(in.bufferEnd);
    in.bytePosition = 0;
    return;
  }
  assert(in.bytePosition >= kInputSize - kInputCarry && in.bytePosition < kInputSize &&
         "a refill must start inside the carried bytes");
  std::memmove(in.buffer, in.buffer + (kInputSize - kInputCarry), kInputCarry);
  in.bytePosition %= kInputCarry;  // the same byte at its new place
  const uint32_t delivered =
      ReadIntoBuffer(in, io, in.buffer + kInputCarry, kInputSize - kInputCarry);
  in.bufferEnd = delivered > 0 ? kInputCarry + delivered : in.bytePosition;
  // The data end moves with the carried bytes. Once data have been delivered behind them it is
  // the buffer end; after a refill that delivered nothing, only the data still inside the carried
  // bytes count, whatever the buffer end says.
  in.dataEnd = delivered > 0 ? int32_t(in.bufferEnd) : in.dataEnd - int32_t(kInputSize - kInputCarry);
}
