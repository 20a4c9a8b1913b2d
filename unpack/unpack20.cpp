// Placeholder until the LZ decoder lands: produces nothing, so packed entries fail their checksum.
#include "unpack/unpack20.h"

void InitLzDecoder(LzDecoder& d) {
  for (int k = 0; k < 4; k++) d.channelTables[k] = &d.channelTableInstances[k];
}
void UnpackEntry(LzDecoder& d, uint8_t* window, int) { d.window = window; }
