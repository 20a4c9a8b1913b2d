// Removes the run's own temporary files when it is interrupted (see setupkit_interrupt.h).
//
// A signal handler can reach only what the process holds globally, and may call only functions
// that are safe at any moment: the one global of the tools is the name of the temporary output,
// kept with a flag that the handler reads, and the extraction's unfinished file is removed by the
// platform layer, which holds its folder open. unlink, sigaction and raise are async-signal-safe.
#include "tools/setupkit_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "platform/platform.h"

namespace {

volatile sig_atomic_t outputNamed = 0;
char outputPath[PATH_MAX];

void OnInterrupt(int signal) {
  if (outputNamed) unlink(outputPath);
  PlatformRemoveUnfinishedEntry();
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  raise(signal);  // delivered when the handler returns: the process ends by the signal
}

}  // namespace

void RemoveTemporaryFilesOnInterrupt() {
  for (const int signal : kInterruptSignals) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction handler = {};
    handler.sa_handler = OnInterrupt;
    sigemptyset(&handler.sa_mask);
    for (const int other : kInterruptSignals) sigaddset(&handler.sa_mask, other);
    sigaction(signal, &handler, nullptr);
  }
}

void SetInterruptedOutput(const char* path) {
  outputNamed = 0;
  if (path != nullptr && std::strlen(path) < sizeof outputPath) {
    std::memcpy(outputPath, path, std::strlen(path) + 1);
    outputNamed = 1;
  }
}
