// What the caller of an extraction decides, handed to the engine in one record as EntryIo hands
// the decoder its input and output: the password, which entries are kept or belong to a language
// pack, where the entry being installed is shown, and how a failure is told. The engine knows no
// product of its own; the setup fills the record from its product settings, setupkit from its
// options.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// One row of a language table. The table ends with a row whose suffix is null. (Which check box
// of the setup's dialog stands for a pack is the setup's business: setup/languages.h.)
struct LanguagePack {
  const char* suffix;  // inserted after the file prefix; "_??" stands for every other language
  int16_t selected;    // nonzero: the pack is chosen
};

// The row of every other language: its suffix's two letters are '?' (wildcards of a file search),
// and it claims any "_xx" the rows before it leave; it is never a real language.
inline bool IsOtherLanguagesPack(const LanguagePack& row) {
  return row.suffix[0] != '\0' && row.suffix[1] == '?' && row.suffix[2] == '?';
}

struct InstallPolicy {
  const char* password;               // for entries flagged as encrypted; "" switches it off
  const char* keptSettingsFile;       // written only where no file of its name (in any letter
                                      // case) stands yet; null: none
  const char* filePrefix;             // a language file is the prefix, a row's suffix and a '.'
  const LanguagePack* languagePacks;  // null: no name is a language file
  // The caller's own, handed back to both callbacks: the setup's dialog, a tool's host record.
  // The engine shows nothing itself and knows no window.
  void* owner;
  // Shows the entry being installed, by its name as stored; null: nothing is shown.
  void (*showProgress)(void* owner, const char* entryName);
  // Shows the install-file message with `caption`: the entry's name or path, or the archive's;
  // null: nothing is shown.
  void (*reportError)(void* owner, const char* caption);
};
