// Which entry names Windows can create as plain files and folders.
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
};

// The verdict on a whole name.
int CheckWindowsName(const char* name);

// A short English description of a verdict, for the build tool's messages.
const char* WindowsNameVerdictText(int verdict);

// An entry is written beside its path under a temporary leaf of this many characters, and renamed
// into place once it has verified (entry_commit.cpp names them); a path must leave room for it.
constexpr size_t kTemporaryLeafLength = 8;

// Whether an entry name installs into a target folder of folderLength characters (its closing
// backslash included): the folder and the name, and the folder, the name's folders and a temporary
// leaf, must each stay within one path buffer. The build applies it to the default install folder,
// the extraction to the folder it installs into.
bool EntryPathFits(size_t folderLength, const char* name);
