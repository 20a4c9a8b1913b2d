// The Windows name rule shared by the build and the extraction.
#include <gtest/gtest.h>

#include "archive/entry_names.h"

namespace {

struct NameCase {
  const char* name;
  int verdict;
};

TEST(WindowsNames, JudgesEveryPartOfAName) {
  const NameCase cases[] = {
      {"MRVN.EXE", kNamePlain},
      {"Plugins\\Viewers\\mrvn_img.dll", kNamePlain},
      {"Gr\xF6\xDF" "e.txt", kNamePlain},           // Western letters in code page 1252
      {".profile", kNamePlain},                      // a leading dot is an ordinary name
      {"a b\\c d.txt", kNamePlain},                  // inner spaces are fine
      {"CONSOLE.TXT", kNamePlain},                   // a device name only when it stands alone
      {"COM0", kNamePlain},                          // COM0 and LPT0 are no devices
      {"LPT10.txt", kNamePlain},
      {"xCON", kNamePlain},
      {"", kNameEmptyPart},
      {"\\root.txt", kNameEmptyPart},                // absolute
      {"a\\\\b", kNameEmptyPart},                    // doubled separator
      {"a\\", kNameEmptyPart},                       // final separator
      {"file.txt:stream", kNameReservedCharacter},  // alternate data stream
      {"a?b", kNameReservedCharacter},
      {"a*b", kNameReservedCharacter},
      {"dir\\x<y", kNameReservedCharacter},
      {"say\"hi\"", kNameReservedCharacter},
      {"a|b", kNameReservedCharacter},
      {"bell\x07.txt", kNameReservedCharacter},
      {"tab\there", kNameReservedCharacter},
      {"x.", kNameBadEnding},
      {"x ", kNameBadEnding},
      {"dir.\\file", kNameBadEnding},                // inner parts count too
      {".", kNameBadEnding},
      {"..", kNameBadEnding},
      {"CON", kNameDevice},
      {"con", kNameDevice},
      {"nul\\x", kNameDevice},                       // a device as a folder part
      {"Prn.txt", kNameDevice},                      // with an extension
      {"aux.tar.gz", kNameDevice},
      {"COM1", kNameDevice},
      {"lpt9.log", kNameDevice},
      {"COM1 .log", kNameDevice},                    // spaces before the extension are dropped
      {"COM\xB9", kNameDevice},                      // superscript one
      {"LPT\xB3.txt", kNameDevice},                  // superscript three
      {"CONOUT$", kNameDevice},
      {"conin$.log", kNameDevice},                   // in any case, with an extension
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(CheckWindowsName(c.name), c.verdict) << "name: " << c.name;
  }
}

}  // namespace
