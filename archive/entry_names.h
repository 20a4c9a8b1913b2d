// Which entry names Windows can create as plain files and folders, and which the extraction
// keeps for itself.
//
// One rule for both sides: the build refuses a name that a setup could not install, and the
// extraction refuses the same names when an altered payload brings them. Names are narrow texts
// in the Windows ANSI code page with the backslash as the only separator; every part between
// separators is checked on its own.
#pragma once

#include <cstddef>

enum WindowsNameVerdict : int {
  kNamePlain = 0,             // every part is an ordinary file or folder name
  kNameEmptyPart = 1,         // an empty name, or an empty part (a leading, doubled or final separator)
  kNameReservedCharacter = 2, // one of < > : " | ? * or a control character (below 0x20)
  kNameBadEnding = 3,         // a part ending in a dot or a space (Windows drops them silently)
  kNameDevice = 4,            // CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9 (and COM or LPT
                              // with a superscript 1-3), also with an extension
  kNameTemporary = 5,         // a part beginning with the temporary files' prefix, in any case
  kNameShortForm = 6,         // (CheckPayloadName only) a part in the form of a Windows short name
};

// The extraction names its temporary files with this prefix; no entry may take it, so that a
// product file is never taken for a leftover, nor a temporary file for a product file.
inline constexpr char kTemporaryPrefix[] = "~stp";

// The verdict on a whole name: what both the build and the extraction refuse.
int CheckWindowsName(const char* name);

// The build's verdict: CheckWindowsName's, and a part in the form of a short (8.3) name that
// Windows makes for a longer one (at most 8 characters with a '~' and digits at their end, then at
// most one dot and 3 characters, such as TESSZI~1.SET) is refused too. Such a name can be another
// file's second name on a volume that keeps short names, and which file's depends on the order in
// which the files of the folder were made, so no build can tell which entry it might alias.
int CheckPayloadName(const char* name);

// Where a name breaks the build's rule, for a message that names it: the verdict, the first part
// that breaks it (a pointer into the name, and its length) and, for a reserved character, that one.
struct WindowsNameFault {
  int verdict;
  const char* part;
  size_t partLength;
  unsigned char character;
};
WindowsNameFault FindPayloadNameFault(const char* name);

// A short English description of a verdict, for the build tool's messages.
const char* WindowsNameVerdictText(int verdict);

// An entry is written beside its path under a temporary leaf of this many characters (the prefix,
// the run's tag and a count, in hex), and renamed into place once it has verified
// (entry_commit.cpp names them); a path must leave room for it.
constexpr size_t kTemporaryLeafLength = 16;

// Whether an entry name installs into a target folder of folderLength characters (its closing
// backslash included): the folder and the name, and the folder, the name's folders and a temporary
// leaf, must each stay within one path buffer. The build applies it to the default install folder,
// the extraction to the folder it installs into.
bool EntryPathFits(size_t folderLength, const char* name);
