// The language packs the setup installs and the language of its own texts.
//
// The table's `selected` values are counts, of which only zero or nonzero matters: a pack found in
// a previous install is raised rather than set, and KeepOneLanguage raises English. Row 3 ("_??")
// stands for every other language: its '?' are wildcards in a file search, and it is never a real
// language, so German or English must stay chosen beside it.
#include "setup/languages.h"

#include <cstring>

#include "platform/platform_ui.h"
#include "settings/install_policy.h"
#include "settings/paths.h"
#include "settings/product_settings.h"
#include "setup/dialog_ids.h"

namespace {

constexpr int kIniValueCapacity = 16;  // the language code read from the INI file

// The whole system language identifier: other German sublanguages do not count.
constexpr uint16_t kGermanLanguages[] = {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407};

// The pack's language code in the INI file: its suffix without the leading '_'.
const char* LanguageCode(const LanguagePack& row) { return row.suffix + 1; }

}  // namespace

InstallChoices SetupChoices = kDefaultInstallChoices;

int PackBox(const LanguagePack& row) {
  if (IsOtherLanguagesPack(row)) return IDC_OTHER_LANGUAGES;
  if (strcmp(row.suffix, kGermanPackSuffix) == 0) return IDC_GERMAN;
  if (strcmp(row.suffix, kEnglishPackSuffix) == 0) return IDC_ENGLISH;
  return 0;
}

int IsGermanSystem() {
  const uint16_t language = PlatformSystemLanguage();
  for (const uint16_t german : kGermanLanguages) {
    if (language == german) return 1;
  }
  return 0;
}

void ApplyGermanDefault() {
  for (LanguagePack* row = SetupChoices.languagePacks; row->suffix != nullptr; row++) {
    const int box = PackBox(*row);
    if (box == IDC_GERMAN) row->selected = 1;
    if (box == IDC_ENGLISH || box == IDC_OTHER_LANGUAGES) row->selected = 0;
  }
}

void ShowLanguagePacks(WindowHandle dialog) {
  for (const LanguagePack* row = SetupChoices.languagePacks; row->suffix != nullptr; row++) {
    if (row->selected != 0) PlatformCheck(dialog, PackBox(*row));
  }
}

void ReadLanguagePacks(WindowHandle dialog) {
  for (LanguagePack* row = SetupChoices.languagePacks; row->suffix != nullptr; row++) {
    row->selected = PlatformIsChecked(dialog, PackBox(*row)) ? 1 : 0;
  }
}

void KeepOneLanguage(WindowHandle dialog) {
  LanguagePack* english = nullptr;
  for (LanguagePack* row = SetupChoices.languagePacks; row->suffix != nullptr; row++) {
    if (row->selected != 0 && !IsOtherLanguagesPack(*row)) return;
    if (PackBox(*row) == IDC_ENGLISH) english = row;
  }
  if (!english) return;
  english->selected++;
  ShowLanguagePacks(dialog);
}

void UpdateUiLanguage(WindowHandle dialog) {
  // English wins when both boxes are checked and is taken when neither is.
  int32_t language = kUiLanguageEnglish;
  if (PlatformIsChecked(dialog, IDC_GERMAN)) language = kUiLanguageGerman;
  if (PlatformIsChecked(dialog, IDC_ENGLISH)) language = kUiLanguageEnglish;
  if (language == SetupChoices.uiLanguage) return;
  SetupChoices.uiLanguage = language;
  ApplyUiTexts(dialog);
}

void ApplyUiTexts(WindowHandle dialog) {
  if (SetupChoices.uiLanguage != kUiLanguageEnglish && SetupChoices.uiLanguage != kUiLanguageGerman) return;
  for (const UiText& text : kUiTexts) {
    PlatformSetControlText(dialog, text.controlId,
                           SetupChoices.uiLanguage == kUiLanguageGerman ? text.german : text.english);
  }
}

void DetectInstalledPacks(const char* folder) {
  if (PathMissing(folder)) return;
  char base[kMaxPath];
  if (!JoinTexts(base, folder, "")) return;
  AppendBackslash(base);
  for (LanguagePack* row = SetupChoices.languagePacks; row->suffix != nullptr; row++) {
    char name[kMaxPath];
    char pattern[kMaxPath];
    // A pattern too long for the buffer names no help file that could exist: the pack counts as
    // not found, as it would if the folder held none.
    const bool found = JoinTexts(name, SetupChoices.filePrefix.text, row->suffix, ".HLP") &&
                       JoinTexts(pattern, base, name) && PlatformFindFirstMatch(pattern);
    row->selected = found ? static_cast<int16_t>(row->selected + 1) : 0;
  }
}

void UpdateIniLanguage(const char* iniPath) {
  const char* const section = kProduct.productClass;
  const char* const key = kProduct.iniLanguageKey;
  char value[kIniValueCapacity];
  PlatformReadIniText(iniPath, section, key, value, sizeof(value));

  // An old code for German, "GR" and anything after it, becomes "DE" at once.
  if (value[0] == 'G' && value[1] == 'R') {
    memcpy(value, "DE", 3);
    PlatformWriteIniText(iniPath, section, key, value);
  }

  int selectedCount = 0;
  const LanguagePack* lastSelected = nullptr;
  for (const LanguagePack* row = SetupChoices.languagePacks; row->suffix != nullptr; row++) {
    if (row->selected == 0) continue;
    selectedCount++;
    lastSelected = row;
    if (strcmp(LanguageCode(*row), value) == 0) return;  // the key names a chosen language
  }
  // With several packs and none named, the product's own choice stays.
  if (selectedCount == 1) PlatformWriteIniText(iniPath, section, key, LanguageCode(*lastSelected));
}
