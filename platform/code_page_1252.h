// Names between the build machine's UTF-8 and the Windows ANSI code page 1252 that the payload
// stores and the setup passes to the narrow Windows functions. The build converts names into the
// code page; the POSIX twin of the platform layer and the tools convert them back. (Not built
// into the Windows setup, which hands the code page's bytes to Windows as they are.)
//
// Code page 1252 is Latin-1 with 27 extra characters in 0x80-0x9F; five bytes of that range
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) hold no character. Both directions are exact: a name converts
// to code page 1252 only when every character has a byte there.
#pragma once

#include <string>

// UTF-8 to code page 1252. False, with `ansi` unspecified, when the text is not valid UTF-8 or
// holds a character that code page 1252 cannot hold.
bool Utf8ToCp1252(const std::string& utf8, std::string& ansi);

// Code page 1252 to UTF-8. A byte without a character becomes U+FFFD.
std::string Cp1252ToUtf8(const std::string& ansi);
