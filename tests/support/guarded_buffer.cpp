// GuardedBuffer with the memory calls of each system: pages reserved and committed together, and
// the last one made inaccessible.
#include "tests/support/guarded_buffer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return size_t(sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size) {
  const size_t page = PageSize();
  const size_t span = (size + page - 1) / page * page;
  mappingSize_ = span + page;
#ifdef _WIN32
  mapping_ = VirtualAlloc(nullptr, mappingSize_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!mapping_) return;
  DWORD previous;
  if (!VirtualProtect(static_cast<uint8_t*>(mapping_) + span, page, PAGE_NOACCESS, &previous)) return;
#else
  mapping_ = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    return;
  }
  if (mprotect(static_cast<uint8_t*>(mapping_) + span, page, PROT_NONE) != 0) return;
#endif
  data_ = static_cast<uint8_t*>(mapping_) + span - size;
}

GuardedBuffer::~GuardedBuffer() {
  if (!mapping_) return;
#ifdef _WIN32
  VirtualFree(mapping_, 0, MEM_RELEASE);
#else
  munmap(mapping_, mappingSize_);
#endif
}
