// The product's build-time strings and the few values the whole setup process shares.
//
// Everything that ties the setup to one product lives here, so that the dialog, the language rules
// and the extraction (through ProductInstallPolicy) read one definition. The archive password is
// a build setting passed in by the build system and never written into the sources, and it stands
// in a field that setupkit build fills in the setup it makes; an empty value switches decryption
// off.
#include "settings/product_settings.h"

#include "settings/setup_version.h"

#ifndef ARCHIVE_PASSWORD
#define ARCHIVE_PASSWORD ""  // builds that pass no setting get no password
#endif

const ProductSettings kProduct = {
    SETUP_PRODUCT_NAME,                     // productName
    SETUP_PRODUCT_VERSION_TEXT,             // versionText
    "  Setup ",                             // setupCaption
    " has been successfully installed.",    // installedText
    "Morvane",                              // productClass
    "MRVN*.*",                              // fileMask
    "MRVN.EXE",                             // mainProgramFile
    "UnInst.exe",                           // uninstallerFile
    "Tessel",                               // productFolder
    "Morvane",                              // shortcutName
    "Software\\Kavrin",                     // productRegistryKey
    "Dir",                                  // installDirValue
    "Language",                             // iniLanguageKey
    "TESSZIP.SET",                          // keptSettingsFile
};

namespace {

// The field as the program is built: its tag, then the build setting. Made at compile time, so
// the bytes stand in the program's data as they are, for setupkit to find and fill; the tag
// constant itself never reaches the program, so the field is the tag's one occurrence in it.
constexpr PasswordField BuiltPasswordField(const char* password) {
  PasswordField field = {};
  for (size_t i = 0; i < kPasswordFieldTagSize; i++) field.tag[i] = kPasswordFieldTag[i];
  for (size_t i = 0; i + 1 < kPasswordFieldTextSize && password[i] != '\0'; i++) field.text[i] = password[i];
  return field;
}

}  // namespace

// Not const: setupkit changes its bytes in the file, so the compiler must read them as they stand.
PasswordField OwnPasswordField = BuiltPasswordField(ARCHIVE_PASSWORD);
const char* const ArchivePassword = OwnPasswordField.text;

char FilePrefix[kFilePrefixCapacity];

void CutMaskAtWildcard(const char* mask, char* prefix, int capacity) {
  if (capacity <= 0) return;
  int n = 0;
  while (mask[n] != '\0' && mask[n] != '*' && n < capacity - 1) {
    prefix[n] = mask[n];
    n++;
  }
  prefix[n] = '\0';
}

void DeriveFilePrefix() { CutMaskAtWildcard(kProduct.fileMask, FilePrefix, kFilePrefixCapacity); }

// Process-wide and writable: the language rules of the dialog change `selected`. The row without a
// suffix ends the table.
LanguagePack LanguagePacks[] = {
    {kGermanPackSuffix, 1},
    {kEnglishPackSuffix, 1},
    {kOtherLanguagesPackSuffix, 1},
    {nullptr, 0},
};

int32_t UiLanguage = kUiLanguageNone;

const char* InstallFileErrorText() {
  if (UiLanguage == kUiLanguageEnglish) return "Cannot install file.";
  if (UiLanguage == kUiLanguageGerman) return "Kann nicht die Datei installieren.";
  return nullptr;
}

const char* CreatePathErrorText() {
  if (UiLanguage == kUiLanguageEnglish) return "Cannot create path.";
  if (UiLanguage == kUiLanguageGerman) return "Kann nicht Verzeichnis erstellen.";
  return nullptr;
}

void ReportInstallFileError(void* owner, const char* caption) {
  // Before the first language choice there is no text to show, so nothing is shown.
  const char* const text = InstallFileErrorText();
  if (text) PlatformShowError(owner, text, caption);
}

InstallPolicy ProductInstallPolicy() {
  return InstallPolicy{ArchivePassword, kProduct.keptSettingsFile, FilePrefix, LanguagePacks, nullptr, nullptr,
                       ReportInstallFileError};
}
