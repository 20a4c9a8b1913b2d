// Texts between the build side's UTF-8 and Windows' UTF-16, shared by the Windows files of the
// build machine's layer (host_win32.cpp, host_console_win32.cpp). Windows only.
#pragma once

#include <cstddef>
#include <string>

// UTF-8 to UTF-16; false (errno EINVAL) for a text that is no valid UTF-8, which names nothing.
bool WideFromUtf8(const std::string& text, std::wstring& wide);

// UTF-16 to UTF-8. A surrogate without its partner (a name Windows keeps but no character spells)
// becomes the three bytes of its code point, which no valid UTF-8 text holds, so that it converts
// to no code page and the walk refuses it by name.
std::string Utf8FromWide(const wchar_t* text, size_t length);
std::string Utf8FromWide(const std::wstring& text);

// A path the user gave, in the form the wide calls take: one too long for the plain form made
// absolute and given the prefix that lifts the limit. False with errno set.
bool WideSystemPath(const std::string& path, std::wstring& wide);
