// The LZ decoder's entry: what carries over from the entries before it, and how its bytes leave
// the window.
//
// A step decodes one main symbol: a literal, a match (new, repeated, at a recent distance, or
// short), or a table block. Bytes go into the window and leave it in large pieces through
// FlushWindow, about once per buffer (two windows) and at the end of the entry. Solid entries continue the
// window, the tables, the previous lengths and the match history of the entries before them;
// only the bit input restarts. The table blocks are read by lz_tables.cpp, the steps run in
// lz_steps.cpp.
#include "unpack/lz_decoder_internal.h"

#include <cstring>

namespace {

// Every entry restarts the bit input; a non-solid one also starts from a clean window and
// history. Tables are never reset: a non-solid entry's data begin with a table block.
void ResetDecoder(LzDecoder& d, int solid) {
  d.in.bitOffset = 0;
  d.in.bytePosition = 0;
  if (solid) return;
  d.currentChannel = 0;
  d.history = MatchHistory{};
  std::memset(d.window, 0, kWindowBufferSize);
  std::memset(d.previousLengths, 0, sizeof(d.previousLengths));
  d.flushPosition = 0;
  d.writePosition = 0;
}

}  // namespace

// Two pieces when the bytes wrap past the end of the buffer.
void FlushWindow(LzDecoder& d) {
  EntryIo& io = d.io;
  if (d.writePosition < d.flushPosition) {
    // The first piece may be empty: a flush position of 0x200000, left by a literal written at
    // 0x1FFFFF at the end of the previous entry, is the buffer's end, and nothing is read there.
    io.writeOutput(io.owner, d.window + d.flushPosition, int32_t((0 - d.flushPosition) & kWindowBufferMask));
    io.writeOutput(io.owner, d.window, int32_t(d.writePosition));
  } else {
    io.writeOutput(io.owner, d.window + d.flushPosition, int32_t(d.writePosition - d.flushPosition));
  }
  d.flushPosition = d.writePosition;
}

int UnpackEntry(LzDecoder& d, uint8_t* window, int solid) {
  d.window = window;
  ResetDecoder(d, solid);
  FillInput(d.in, d.io, true);
  if (!solid) LoadHuffmanTables(d);
  const int result = RunSteps(d, window);
  if (result == kUnpackOk) LoadTrailingTables(d);
  FlushWindow(d);
  return result;
}
