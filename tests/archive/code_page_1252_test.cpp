// Names between UTF-8 and code page 1252.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page_1252.h"

namespace {

TEST(CodePage1252, ConvertsWesternNamesBothWays) {
  struct Case {
    const char* utf8;
    const char* ansi;
  };
  const Case cases[] = {
      {"MRVN.EXE", "MRVN.EXE"},
      {"Gr\xC3\xB6\xC3\x9F" "e.txt", "Gr\xF6\xDF" "e.txt"},      // Größe.txt: Latin-1 range
      {"\xE2\x82\xAC" "uro", "\x80" "uro"},                       // euro sign: 0x80
      {"\xC5\x93uvre", "\x9Cuvre"},                               // oe ligature: 0x9C
      {"\xC5\xB8", "\x9F"},                                       // Y with diaeresis: 0x9F
      {"\xC2\xA0nbsp\xC3\xBF", "\xA0nbsp\xFF"},                   // both ends of the upper half
  };
  for (const Case& c : cases) {
    std::string ansi;
    ASSERT_TRUE(Utf8ToCp1252(c.utf8, ansi)) << c.utf8;
    EXPECT_EQ(ansi, c.ansi);
    EXPECT_EQ(Cp1252ToUtf8(ansi), c.utf8);
  }
}

TEST(CodePage1252, RefusesWhatTheCodePageCannotHold) {
  const char* const refused[] = {
      "\xE6\x97\xA5.txt",       // a CJK character
      "\xC2\x81",               // U+0081: its byte 0x81 holds no character in the code page
      "\xC3",                   // cut-off sequence
      "\xC3\x28",               // bad continuation byte
      "\xC0\xAF",               // overlong '/'
      "\xED\xA0\x80",           // surrogate
      "\xF0\x9F\x98\x80",       // outside the BMP
      "\xFF",                   // never valid in UTF-8
  };
  for (const char* name : refused) {
    std::string ansi;
    EXPECT_FALSE(Utf8ToCp1252(name, ansi)) << name;
  }
}

TEST(CodePage1252, ShowsEmptyBytesAsReplacementCharacters) {
  EXPECT_EQ(Cp1252ToUtf8("a\x81" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
