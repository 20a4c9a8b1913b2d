// Snapshots of the encoder; see encoder_snapshot.h.
//
// The large tables (window mirror, chains, heads) are swapped out of the encoder while the rest is
// copied whole, so a snapshot costs the copy of the small state, of the head slots the part can
// reach (SaveHeads), and of as many chain slots and window bytes as the part has.
#include "pack/encoder_snapshot.h"

#include <algorithm>
#include <cassert>

namespace {

// The encoder's large tables, moved aside so that the rest can be copied cheaply.
struct LargeTables {
  std::vector<uint8_t> window;
  std::vector<uint32_t> head, chain, head3, pairHead;
  std::vector<float> countBits;
};

void SwapLargeTables(StreamEncoder& enc, LargeTables& t) {
  enc.stream.window.swap(t.window);
  enc.finder.head.swap(t.head);
  enc.finder.chain.swap(t.chain);
  enc.finder.head3.swap(t.head3);
  enc.finder.pairHead.swap(t.pairHead);
  enc.countBits.swap(t.countBits);
}

}  // namespace

void TakeSnapshot(StreamEncoder& enc, const uint8_t* data, uint32_t span, EncoderSnapshot& snapshot) {
  assert(span <= kWindowSize);
  LargeTables aside;
  SwapLargeTables(enc, aside);
  snapshot.small = enc;
  SwapLargeTables(enc, aside);

  snapshot.span = span;
  const MatchView view = {enc.stream.window.data(), data, enc.streamPosition, enc.streamPosition + span};
  SaveHeads(enc.finder, view, snapshot.heads);
  // Chain slots from the first position not yet inserted on, window bytes from the write position.
  snapshot.chainSlots.resize(span);
  snapshot.windowBytes.resize(span);
  for (uint32_t i = 0; i < span; i++) {
    snapshot.chainSlots[i] = enc.finder.chain[(enc.finder.insertedEnd + i) & kWindowMask];
    snapshot.windowBytes[i] = enc.stream.window[(enc.stream.writePosition + i) & kWindowMask];
  }
}

void RestoreSnapshot(StreamEncoder& enc, EncoderSnapshot& snapshot) {
  // A non-solid part wrote the window from place 0 on, outside the span kept: those places stay
  // marked as written, so that the next clear reaches them.
  const uint32_t dirtyEnd = enc.stream.windowDirtyEnd;
  LargeTables aside;
  SwapLargeTables(enc, aside);
  enc = snapshot.small;
  SwapLargeTables(enc, aside);
  enc.stream.windowDirtyEnd = std::max(enc.stream.windowDirtyEnd, dirtyEnd);
  RestoreHeads(enc.finder, snapshot.heads);
  for (uint32_t i = 0; i < snapshot.span; i++) {
    enc.finder.chain[(enc.finder.insertedEnd + i) & kWindowMask] = snapshot.chainSlots[i];
    enc.stream.window[(enc.stream.writePosition + i) & kWindowMask] = snapshot.windowBytes[i];
  }
}
