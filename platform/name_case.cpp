// Letter case of code page 1252 names, as Windows folds it when it matches file names.
//
// Plain C with no table: the setup is built for size, and only three ranges and four pairs fold.
#include "platform/name_case.h"

#include <cstdint>

char FoldNameCharacter(char c) {
  const uint8_t byte = static_cast<uint8_t>(c);
  // a-z, and the lower-case letters of the upper half (0xE0-0xFE but the division sign 0xF7).
  if ((byte >= 'a' && byte <= 'z') || (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7)) {
    return static_cast<char>(byte - 0x20);
  }
  switch (byte) {
    case 0x9A: return static_cast<char>(0x8A);  // s caron
    case 0x9C: return static_cast<char>(0x8C);  // oe ligature
    case 0x9E: return static_cast<char>(0x8E);  // z caron
    case 0xFF: return static_cast<char>(0x9F);  // y diaeresis
    // Everything else, the sharp s among them, has no capital in this code page that Windows
    // would take for it.
    default: return c;
  }
}

bool SameLettersIgnoringCase(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (FoldNameCharacter(a[i]) != FoldNameCharacter(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

bool SameNameIgnoringCase(const char* a, const char* b) {
  for (size_t i = 0;; i++) {
    if (FoldNameCharacter(a[i]) != FoldNameCharacter(b[i])) return false;
    if (a[i] == '\0') return true;
  }
}
