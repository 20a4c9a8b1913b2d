// The console and interrupts on POSIX (see host_console.h): the terminal's character set from the
// locale, and the interrupt handling that platform_posix.cpp keeps for the extraction too.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "platform/host_console.h"

bool HostIsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0; }

bool HostTerminalUsesUtf8() {
  static const bool utf8 = [] {
    std::setlocale(LC_CTYPE, "");
    const char* const codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }();
  return utf8;
}

void HostWrite(FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

void HostHoldInterrupts(HostHeldInterrupts& held) { PlatformHoldInterrupts(held.held); }
void HostResumeInterrupts(const HostHeldInterrupts& held) { PlatformResumeInterrupts(held.held); }
void HostRemoveFilesOnInterrupt() { PlatformRemoveFilesOnInterrupt(); }
void HostNameInterruptedOutput(const char* path) { PlatformNameInterruptedOutput(path); }
