// Placeholder until the bit input lands: nothing is read.
#include "unpack/bit_input.h"

void FillInput(BitInput& in, EntryIo&, bool) { in.bufferEnd = in.bytePosition; }
