// The build machine's console as the tool sees it: whether a stream is a terminal, how a text
// reaches it, the program's arguments, and the interrupts that end a run (Ctrl-C and its kin),
// which remove the build's temporary output first. Only tools/ uses it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include "platform/platform.h"
#endif

// --- the console -------------------------------------------------------------------------------
// Whether the stream (stdout or stderr) is a terminal or console rather than a file or a pipe.
bool HostIsTerminal(FILE* stream);
// Whether what the tool writes to a terminal is read as UTF-8: the locale's character set on
// POSIX; on Windows always, since the console is written in UTF-16 from UTF-8 texts.
bool HostTerminalUsesUtf8();
// Writes a UTF-8 text to stdout or stderr: on a Windows console through the wide call, so that
// every character shows whatever the console's code page; otherwise (POSIX, or redirected) its
// bytes as they are.
void HostWrite(FILE* stream, const std::string& text);

#ifdef _WIN32
// The program's arguments, which Windows gives in UTF-16, as UTF-8 texts (an unpaired surrogate
// as in a listed name). Also puts stdout and stderr into binary mode, so that redirected output
// is the same bytes as on POSIX.
std::vector<std::string> HostUtf8Arguments(int argc, wchar_t** argv);
#endif

// --- interrupts ----------------------------------------------------------------------------------
// On POSIX SIGINT, SIGTERM and SIGHUP (see platform.h, which also removes an extraction's
// unfinished file); on Windows Ctrl-C, Ctrl-Break and the console window closed. Either way the
// build's temporary output is removed, and the process ends as it would have.
struct HostHeldInterrupts {
#ifndef _WIN32
  HeldInterrupts held;
#endif
};
// Holds the interrupts back, around the naming of the output, so that none falls in between.
void HostHoldInterrupts(HostHeldInterrupts& held);
void HostResumeInterrupts(const HostHeldInterrupts& held);
// Installs the handler for the rest of the process.
void HostRemoveFilesOnInterrupt();
// Names the temporary output that an interrupt removes (a copy is kept); null: none any more.
// Called while the interrupts are held.
void HostNameInterruptedOutput(const char* path);
