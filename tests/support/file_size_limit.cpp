// FileSizeLimit over the POSIX resource limit; nothing on Windows.
#include "tests/support/file_size_limit.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
#ifndef _WIN32
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  savedCurrent_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  savedHandler_ = signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    signal(SIGXFSZ, savedHandler_);
    return;
  }
  active_ = true;
#else
  (void)bytes;
#endif
}

FileSizeLimit::~FileSizeLimit() {
#ifndef _WIN32
  if (!active_) return;
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = savedCurrent_;
  setrlimit(RLIMIT_FSIZE, &limit);
  signal(SIGXFSZ, savedHandler_);
#endif
}
