// Every buffer of the extraction is taken zero-filled and released through these two: a record
// starts from zero, and a pointer released is null, never left dangling.
#pragma once

#include <cstddef>
#include <cstdlib>

// Null when the allocator fails.
inline void* AllocZeroed(size_t size) { return calloc(1, size); }

template <typename T>
inline void FreeAndNull(T*& pointer) {
  free(pointer);
  pointer = nullptr;
}
