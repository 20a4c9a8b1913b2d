// The decoder's two data paths for the current entry: packed bytes in, produced bytes out.
//
// The extraction driver points them at ReadPackedData and WriteEntryData; tests, fuzz targets and
// benchmarks point them at memory. Keeping them as two plain function pointers lets unpack/ depend
// on nothing but the standard library. Both are called rarely (per 8 KB of input, per window of
// output), so the indirection costs nothing measurable.
#pragma once

#include <cstdint>

struct EntryIo {
  // Places up to `count` packed bytes (already decrypted) in `buffer`; 0 when the entry's packed
  // data are exhausted. `buffer` has room for count rounded up to a multiple of 16.
  int32_t (*readPacked)(void* owner, uint8_t* buffer, int32_t count);
  // Takes `count` produced bytes (count may be 0); returns how many were written.
  int32_t (*writeOutput)(void* owner, const uint8_t* data, int32_t count);
  void* owner;
  // Bytes of the entry still to be produced; set by the driver before each entry and counted
  // down by whoever produces them. A match may take it well below -1.
  int32_t unpackedLeft;
};
