// The console and interrupts on Windows (see host_console.h): what the tool writes reaches a
// console in UTF-16, its arguments come in UTF-16, and a console event removes the build's
// temporary output before the process ends.
//
// What Wine cannot show: its programs under test write to files, never to a console, so the wide
// path is taken only on Windows itself.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

#include "platform/host_console.h"
#include "platform/host_win32_text.h"

namespace {

// --- interrupts ------------------------------------------------------------------------------------

// What the console handler and the naming of the output share. The handler runs on a thread of
// its own, and takes the lock that holds interrupts back.
struct Interrupts {
  CRITICAL_SECTION lock;
  std::wstring output;  // the temporary output that an interrupt removes; empty: none
  Interrupts() { InitializeCriticalSection(&lock); }
};

Interrupts& TheInterrupts() {
  static Interrupts interrupts;
  return interrupts;
}

// Ctrl-C, Ctrl-Break, the console window closed, the user logging off, the system shutting
// down: the temporary output goes, and the process ends at once as a Ctrl-C ends it. (The
// output is open with delete sharing: deleted now, it is gone when the process's handles close.)
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  Interrupts& interrupts = TheInterrupts();
  EnterCriticalSection(&interrupts.lock);
  if (!interrupts.output.empty()) DeleteFileW(interrupts.output.c_str());
  // Ended here, with the lock held, so that nothing else runs on: no exit handler waits for a
  // lock that the interrupted thread holds.
  TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  return TRUE;
}

}  // namespace

bool HostIsTerminal(FILE* stream) {
  DWORD mode;
  const intptr_t handle = _get_osfhandle(_fileno(stream));
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

// The console is written in UTF-16 (HostWrite), converted from the tool's UTF-8 texts.
bool HostTerminalUsesUtf8() { return true; }

void HostWrite(FILE* stream, const std::string& text) {
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode;
  std::wstring wide;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode) || text.empty()) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // A byte that is no UTF-8 (a path the user typed with an unpaired surrogate) shows as U+FFFD.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  wide.resize(size_t(length));
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], length);
  std::fflush(stream);  // what went through the stream before stays before
  for (size_t at = 0; at < wide.size();) {
    DWORD written = 0;
    const DWORD part = DWORD(std::min<size_t>(wide.size() - at, 8192));
    if (!WriteConsoleW(console, wide.data() + at, part, &written, nullptr) || written == 0) return;
    at += written;
  }
}

std::vector<std::string> HostUtf8Arguments(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; i++) arguments.push_back(Utf8FromWide(argv[i], wcslen(argv[i])));
  return arguments;
}

void HostHoldInterrupts(HostHeldInterrupts&) { EnterCriticalSection(&TheInterrupts().lock); }

void HostResumeInterrupts(const HostHeldInterrupts&) { LeaveCriticalSection(&TheInterrupts().lock); }

void HostRemoveFilesOnInterrupt() {
  TheInterrupts();  // made before any handler can need it
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void HostNameInterruptedOutput(const char* path) {
  std::wstring wide;
  if (path != nullptr && !WideSystemPath(path, wide)) wide.clear();
  TheInterrupts().output = wide;
}
