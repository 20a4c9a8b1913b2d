// Taking back an entry's first part: the build compresses a file's first part on trial and, when
// it does not compress, stores the file instead, which must leave the encoder as if the trial had
// never run (a stored entry does not enter the decoder's window). Only what the part can change is
// kept: the finder's head slots, chain slots and window bytes the part will overwrite, and the
// small state beside them, so that a small file's trial costs about as much as the file.
#pragma once

#include <cstdint>
#include <vector>

#include "pack/entry_compressor.h"

// The state an entry's first part changes, kept so that the entry can be taken back.
struct EncoderSnapshot {
  StreamEncoder small;                 // the encoder without its large tables
  SavedHeads heads;
  std::vector<uint32_t> chainSlots;    // chain slots from the part's first window place on
  std::vector<uint8_t> windowBytes;    // window bytes from the mirror's write position on
  uint32_t span;                       // bytes of window and chain kept
};
// Keeps what compressing data[0, size) (at most a window), the next part of a solid entry, can
// change. (A non-solid entry starts the window and the finder afresh: taken back, it leaves them
// so, which is what the next entry, non-solid too, starts from anyway.)
void TakeSnapshot(StreamEncoder& enc, const uint8_t* data, uint32_t size, EncoderSnapshot& snapshot);
// Puts the encoder back as it was when the snapshot was taken.
void RestoreSnapshot(StreamEncoder& enc, EncoderSnapshot& snapshot);
