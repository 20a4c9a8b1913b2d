// The language packs the setup installs and the language of its own texts.
//
// The setup's choices (SetupChoices below: its language table and interface language) change only
// here: from the build defaults, the packs found in a previous install, the German default on German systems and
// the user's clicks, under the rule that German or English always stays chosen. After the install
// the product's INI file is told which interface language to start in.
#pragma once

#include "platform/platform.h"
#include "settings/install_policy.h"
#include "settings/product_settings.h"
#include "setup/dialog_ids.h"

// The one install the setup runs: its packs, handed to the extraction's policy, and the language
// of its texts. Starts from the product's defaults.
extern InstallChoices SetupChoices;

// The dialog's texts in the two interface languages, in the order ApplyUiTexts sets them.
struct UiText {
  int controlId;
  const char* english;
  const char* german;
};
inline constexpr UiText kUiTexts[] = {
    {IDC_TARGET_LABEL, "Install to:", "Zielpfad:"},
    {IDC_EXIT, "Exit", "Beenden"},
    {IDC_LANGUAGE_GROUP, "Language", "Sprache"},
    {IDC_START_MENU, "Put entry to Start Menu", "Programmgruppe erstellen"},
    {IDC_DESKTOP, "Put icon to Desktop", "Desktop-Icon erstellen"},
    {IDC_OTHER_LANGUAGES, "Additional languages", "Weitere Sprachen"},
};

// The dialog's check box for a pack of the product's table: German, English, or the other
// languages; 0 for a row the dialog has no box for.
int PackBox(const LanguagePack& row);
// 1 when the system's default language is one of the five German ones, else 0.
int IsGermanSystem();
// Selects the German row alone.
void ApplyGermanDefault();
// Checks the box of every selected row; boxes of other rows are left as they are.
void ShowLanguagePacks(WindowHandle dialog);
// Sets every row's selection from its box.
void ReadLanguagePacks(WindowHandle dialog);
// Selects and checks English when no real language (German or English) is selected.
void KeepOneLanguage(WindowHandle dialog);
// Derives the interface language from the German and English boxes; re-applies the texts when it changes.
void UpdateUiLanguage(WindowHandle dialog);
// Sets the dialog's texts in the current interface language; nothing for any other value.
void ApplyUiTexts(WindowHandle dialog);
// Marks the rows whose help file exists in a previous install folder, unmarks the others.
void DetectInstalledPacks(const char* folder);
// Repairs and sets the language key of the product's INI file at iniPath.
void UpdateIniLanguage(const char* iniPath);
