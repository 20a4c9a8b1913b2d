// Rules of the platform layer that both of its sides follow: when two names are one file to
// Windows, and which reparse points the extraction refuses to go through.
#include <gtest/gtest.h>

#include "platform/name_case.h"
#include "platform/platform.h"

namespace {

TEST(PlatformRules, NamesMatchAsWindowsMatchesThem) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"TESSZIP.SET", "tesszip.set", true},
      {"TESSZIP.SET", "TessZip.Set", true},
      {"TESSZIP.SET", "TESSZIP.SE", false},
      {"TESSZIP.SET", "TESSZIP.SET ", false},
      {"M\xDC" "LLER.TXT", "m\xFC" "ller.txt", true},     // U and u with diaeresis
      {"\x8A\x8C\x8E\x9F", "\x9A\x9C\x9E\xFF", true},     // S, OE, Z with caron, Y diaeresis
      {"\xD7", "\xF7", false},                            // multiplication and division signs
      {"\xDF", "SS", false},                              // sharp s has no one-letter capital
      {"[", "{", false},                                  // 0x5B and 0x7B differ by 0x20 too
      {"\xC0", "\xE0", true},                             // A with grave
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameNameIgnoringCase(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SameNameIgnoringCase(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
  EXPECT_TRUE(SameLettersIgnoringCase("MRVN_de.hlp", "mrvn_DE", 7));
  EXPECT_FALSE(SameLettersIgnoringCase("MRVN_DE.HLP", "MRVN_US", 7));
  EXPECT_TRUE(SameLettersIgnoringCase("MRV", "mrv", 7));  // both end before the count
}

// Links, junctions and mount points carry the name-surrogate bit in their tag; a deduplicated
// file or a cloud placeholder does not and is the file itself. Tags as Windows defines them.
TEST(PlatformRules, OnlyNameSurrogatesLeadToAnotherName) {
  struct Case {
    const char* what;
    uint32_t attributes;
    uint32_t tag;
    bool leads;
  };
  const Case cases[] = {
      {"symbolic link", kAttributeReparsePoint | kAttributeArchive, 0xA000000C, true},
      {"junction or mount point", kAttributeReparsePoint | kAttributeDirectory, 0xA0000003, true},
      {"link of the Linux subsystem", kAttributeReparsePoint, 0xA000001D, true},
      {"deduplicated file", kAttributeReparsePoint | kAttributeArchive, 0x80000013, false},
      {"cloud placeholder", kAttributeReparsePoint | kAttributeArchive, 0x9000001A, false},
      {"cloud folder", kAttributeReparsePoint | kAttributeDirectory, 0x9000701A, false},
      {"compressed system file", kAttributeReparsePoint | kAttributeArchive, 0x80000017, false},
      {"no reparse point: the tag is not one", kAttributeArchive, 0xA000000C, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LeadsToAnotherName(c.attributes, c.tag), c.leads) << c.what;
  }
}

}  // namespace
