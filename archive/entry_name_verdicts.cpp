// What each verdict of the Windows name rules says to a person (see entry_names.h).
//
// Only the build side and setupkit's messages show these texts; the setup shows its own fixed
// message. They stand in a file of their own so that the setup program, which links the rules
// but never these texts, carries none of their bytes.
#include "archive/entry_names.h"

const char* WindowsNameVerdictText(int verdict) {
  switch (verdict) {
    case kNamePlain: return "a plain name";
    case kNameEmptyPart: return "an empty name or folder part";
    case kNameReservedCharacter: return "a character Windows does not allow in names (<>:\"|?* or a control character)";
    case kNameBadEnding: return "a name part ending in a dot or a space";
    case kNameDevice:
      return "a Windows device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, COM or LPT "
             "with a superscript 1-3)";
    case kNameTemporary: return "a name beginning with ~stp, which the setup keeps for its temporary files";
    case kNameShortForm:
      return "a name in the form of a Windows short name (such as TESSZI~1.SET), which can be another "
             "file's second name";
  }
  return "an unknown verdict";
}
