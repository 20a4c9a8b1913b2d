// A limit on the size of the files this process writes, for the life of the guard, so that a test
// can make a write fail as a full disk would, without filling one.
#pragma once

#include <cstdint>

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // POSIX: the process's file-size limit is set, with SIGXFSZ ignored, so that a write beyond it
  // fails instead of ending the process. Windows gives a process no such limit: false there.
  bool active() const { return active_; }

 private:
  bool active_ = false;
  uint64_t savedCurrent_ = 0;
  void (*savedHandler_)(int) = nullptr;
};
