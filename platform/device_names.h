// Which names Windows takes for a device rather than a file, in any folder: CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, and COM or LPT with a digit 1 to 9 or a superscript 1 to 3, in any letter case,
// also with an extension or with spaces before it ("nul.txt", "COM1 .log"). The extraction refuses
// such an entry name (archive/entry_names.h) and setupkit.exe such an OUT; both ask this.
#pragma once

#include <cstddef>

// Whether the name part[0..length), code page 1252, names a device.
bool IsDeviceName(const char* part, size_t length);
