// When two payload names are the same file name to Windows: equal but for letter case.
//
// Windows matches file names without regard to case, so "tesszip.set" in the payload names the
// user's "TESSZIP.SET". The engine's name rules (the kept settings file, the language packs, the
// device names), the build's refusal of names that differ only in case, and the POSIX twin,
// whose file system tells the cases apart, share this one comparison. Names are
// code page 1252 texts, as the payload stores them; the letters of that code page fold as
// Windows folds them: a-z, the accented letters of its upper half, and the five letters of
// 0x80-0x9F that have a case partner.
#pragma once

#include <cstddef>

// A code page 1252 character as Windows compares names: a small letter becomes its capital, the
// accented ones and the letters of 0x9A, 0x9C, 0x9E and 0xFF included; any other character is
// returned as it is. Two names whose characters fold alike are one file on Windows.
char FoldNameCharacter(char c);

// Whether the first `count` characters of a and b are equal but for letter case; a terminator
// in both before `count` ends the comparison with a match.
bool SameLettersIgnoringCase(const char* a, const char* b, size_t count);

// Whether two whole names are equal but for letter case.
bool SameNameIgnoringCase(const char* a, const char* b);
