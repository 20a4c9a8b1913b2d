// Names between UTF-8 and the Windows ANSI code page 1252.
//
// Only 0x80-0x9F differ from Latin-1, so one table of 32 code points carries the whole mapping;
// every other byte is its own code point.
#include "platform/code_page_1252.h"

#include <cstdint>

namespace {

// Code points of bytes 0x80-0x9F; 0 marks a byte that holds no character.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88-8F
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98-9F
};

// The byte of code point cp, or -1 when code page 1252 has none.
int ByteOf(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; i++) {
    if (kHighControls[i] != 0 && kHighControls[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Decodes one UTF-8 sequence at text[*i]; false on a malformed, overlong or surrogate sequence.
bool DecodeUtf8(const std::string& text, size_t* i, uint32_t* cp) {
  const auto byteAt = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byteAt(*i);
  int extra;
  uint32_t value;
  uint32_t lowest;
  if (lead < 0x80) {
    *cp = lead;
    *i += 1;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, lowest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, lowest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, lowest = 0x10000;
  } else {
    return false;
  }
  if (*i + extra >= text.size()) return false;  // the sequence is cut off
  for (int k = 1; k <= extra; k++) {
    const uint8_t next = byteAt(*i + k);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *cp = value;
  *i += 1 + extra;
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

bool Utf8ToCp1252(const std::string& utf8, std::string& ansi) {
  ansi.clear();
  size_t i = 0;
  while (i < utf8.size()) {
    uint32_t cp;
    if (!DecodeUtf8(utf8, &i, &cp)) return false;
    const int byte = ByteOf(cp);
    if (byte < 0) return false;
    ansi += static_cast<char>(byte);
  }
  return true;
}

std::string Cp1252ToUtf8(const std::string& ansi) {
  std::string out;
  for (const char c : ansi) {
    const uint8_t byte = static_cast<uint8_t>(c);
    uint32_t cp = byte;
    if (byte >= 0x80 && byte <= 0x9F) {
      cp = kHighControls[byte - 0x80] != 0 ? kHighControls[byte - 0x80] : 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}
