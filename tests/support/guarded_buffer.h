// A buffer that ends right in front of a page that may not be read, for tests that show a reader
// never reads past its input: one byte too far faults at once instead of reading what lies there.
#pragma once

#include <cstddef>
#include <cstdint>

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // Null when the system gave no such mapping. Its `size` bytes end where the guard page starts.
  uint8_t* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  size_t mappingSize_ = 0;
  uint8_t* data_ = nullptr;
};
