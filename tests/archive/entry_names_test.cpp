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
      // The extraction's temporary files begin with ~stp: no entry may, in any case or part.
      {"~stp0001", kNameTemporary},
      {"~STP0000000000AB", kNameTemporary},
      {"docs\\~Stp.txt", kNameTemporary},
      {"~stp\\readme.txt", kNameTemporary},
      {"~st", kNamePlain},
      {"a~stp", kNamePlain},
      // Short-name forms are the build's concern only.
      {"TESSZI~1.SET", kNamePlain},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(CheckWindowsName(c.name), c.verdict) << "name: " << c.name;
  }
}

// The build refuses besides every part in the form of a short name Windows makes for a longer
// one, which can be another file's second name; longer names with a '~' stay.
TEST(WindowsNames, TheBuildRefusesShortNameForms) {
  const NameCase cases[] = {
      {"TESSZI~1.SET", kNameShortForm},
      {"tesszi~1.set", kNameShortForm},
      {"MRVN_~12.HLP", kNameShortForm},
      {"MRVN_D~12.HLP", kNamePlain},                 // a base of 9: no short name
      {"PROGRA~1", kNameShortForm},
      {"A~1", kNameShortForm},
      {"DOCUME~1\\readme.txt", kNameShortForm},     // a folder part
      {"docs\\AB~9.T", kNameShortForm},
      {"~1.txt", kNamePlain},                        // nothing before the '~'
      {"ABC~.TXT", kNamePlain},                      // no digit after it
      {"ABC~1X.TXT", kNamePlain},                    // the digits must end the base
      {"LONGERNAME~1.TXT", kNamePlain},              // a base of more than 8 characters
      {"ABC~1.TEXT", kNamePlain},                    // an extension of more than 3
      {"AB~1.TAR.GZ", kNamePlain},                   // two dots: no short name
      {"MRVN.EXE", kNamePlain},
      {"~stp0001", kNameTemporary},                  // what the extraction refuses comes first
      {"CON", kNameDevice},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(CheckPayloadName(c.name), c.verdict) << "name: " << c.name;
  }
}

}  // namespace
