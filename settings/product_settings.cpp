// The product's build-time strings.
//
// Everything that ties the setup to one product lives here, so that the dialog, the language rules
// and the extraction (through ProductInstallPolicy) read one definition. All of it is constant but
// the password field, which setupkit writes in the file: what an install chooses, its caller owns. The archive password is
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
    kProductFileMask,                       // fileMask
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

const char* InstallFileErrorText(int32_t uiLanguage) {
  if (uiLanguage == kUiLanguageEnglish) return "Cannot install file.";
  if (uiLanguage == kUiLanguageGerman) return "Kann nicht die Datei installieren.";
  return nullptr;
}

const char* CreatePathErrorText(int32_t uiLanguage) {
  if (uiLanguage == kUiLanguageEnglish) return "Cannot create path.";
  if (uiLanguage == kUiLanguageGerman) return "Kann nicht Verzeichnis erstellen.";
  return nullptr;
}

void ReportInstallFileError(void* owner, const char* caption, int32_t uiLanguage) {
  // Before the first language choice there is no text to show, so nothing is shown.
  const char* const text = InstallFileErrorText(uiLanguage);
  if (text) PlatformShowError(owner, text, caption);
}

void ReportInstallFileErrorInEnglish(void* owner, const char* caption) {
  ReportInstallFileError(owner, caption, kUiLanguageEnglish);
}

InstallPolicy ProductInstallPolicy(const InstallChoices& choices) {
  return InstallPolicy{ArchivePassword, kProduct.keptSettingsFile, choices.filePrefix.text, choices.languagePacks,
                       nullptr, nullptr, nullptr};
}
