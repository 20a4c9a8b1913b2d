// Snapshots of the encoder; see encoder_snapshot.h.
//
// The large tables (window mirror, chains, heads) are swapped out of the encoder while the rest is
// copied whole, so a snapshot costs the copy of the small state, of the two head tables, and of
// `span` chain slots and window bytes, not of the whole chain table and window.
#include "pack/encoder_snapshot.h"

#include <cassert>

namespace {

// The encoder's large tables, moved aside so that the rest can be copied cheaply.
struct LargeTables {
  std::vector<uint8_t> window;
  std::vector<uint32_t> head, chain, pairHead;
  std::vector<float> countBits;
};

void SwapLargeTables(StreamEncoder& enc, LargeTables& t) {
  enc.stream.window.swap(t.window);
  enc.finder.head.swap(t.head);
  enc.finder.chain.swap(t.chain);
  enc.finder.pairHead.swap(t.pairHead);
  enc.countBits.swap(t.countBits);
}

}  // namespace

void TakeSnapshot(StreamEncoder& enc, uint32_t span, EncoderSnapshot& snapshot) {
  assert(span <= kWindowSize);
  LargeTables aside;
  SwapLargeTables(enc, aside);
  snapshot.small = enc;
  SwapLargeTables(enc, aside);

  snapshot.span = span;
  snapshot.head = enc.finder.head;
  snapshot.pairHead = enc.finder.pairHead;
  // Chain slots from the first position not yet inserted on, window bytes from the write position.
  snapshot.chainSlots.resize(span);
  snapshot.windowBytes.resize(span);
  for (uint32_t i = 0; i < span; i++) {
    snapshot.chainSlots[i] = enc.finder.chain[(enc.finder.insertedEnd + i) & kWindowMask];
    snapshot.windowBytes[i] = enc.stream.window[(enc.stream.writePosition + i) & kWindowMask];
  }
}

void RestoreSnapshot(StreamEncoder& enc, EncoderSnapshot& snapshot) {
  LargeTables aside;
  SwapLargeTables(enc, aside);
  enc = snapshot.small;
  SwapLargeTables(enc, aside);
  enc.finder.head.swap(snapshot.head);
  enc.finder.pairHead.swap(snapshot.pairHead);
  for (uint32_t i = 0; i < snapshot.span; i++) {
    enc.finder.chain[(enc.finder.insertedEnd + i) & kWindowMask] = snapshot.chainSlots[i];
    enc.stream.window[(enc.stream.writePosition + i) & kWindowMask] = snapshot.windowBytes[i];
  }
}
