// Build-time product strings and the few values the whole setup process shares: the file-name
// prefix, the language-pack table, the interface language and the two-language messages.
//
// Everything product-specific lives here, so that the dialog and the tools read one definition;
// the engine sees none of it, only the install policy filled from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "settings/install_policy.h"

struct ProductSettings {
  const char* productName;         // title line, caption and success message
  const char* versionText;         // version in the title line
  const char* setupCaption;        // start of the dialog caption; caption of the success message
  const char* installedText;       // tail of the success message
  const char* productClass;        // window class of the running product; section of its INI file
  const char* fileMask;            // mask of the product's file names; gives FilePrefix
  const char* mainProgramFile;     // target of the shortcuts
  const char* uninstallerFile;     // registered as the uninstall command
  const char* productFolder;       // leaf of the default install folder; Start-menu folder name
  const char* shortcutName;        // shortcut names; name of the uninstall entry
  const char* productRegistryKey;  // per-user registry key of the product
  const char* installDirValue;     // value under productRegistryKey holding the install folder
  const char* iniLanguageKey;      // key in the INI section naming the interface language
  const char* keptSettingsFile;    // product file that an update never overwrites
};

extern const ProductSettings kProduct;

// The archive password travels in a field of the setup program: a tag by which `setupkit build`
// finds the field in the stub it puts in front of a payload, then the password, zero-padded. A
// program is built with the CMake cache variable ARCHIVE_PASSWORD in its field (empty by
// default), so that no password is ever written into the sources; setupkit build puts its own
// --password there, and test and extract read a setup's field back. The text holds the cipher's
// longest password and a terminator (kMaxPasswordLength, checked where both are seen).
constexpr size_t kPasswordFieldTagSize = 16;
constexpr char kPasswordFieldTag[] = "\x7FSetupPassword:\x1A";
static_assert(sizeof kPasswordFieldTag == kPasswordFieldTagSize + 1, "a tag of 16 characters");
constexpr size_t kPasswordFieldTextSize = 128;
struct PasswordField {
  char tag[kPasswordFieldTagSize];
  char text[kPasswordFieldTextSize];
};
static_assert(sizeof(PasswordField) == kPasswordFieldTagSize + kPasswordFieldTextSize, "no padding");

// This program's field, and the password in it, for entries flagged as encrypted; empty switches
// decryption off.
extern PasswordField OwnPasswordField;
extern const char* const ArchivePassword;

// fileMask up to its first '*'; the whole mask when it has none. Valid after DeriveFilePrefix.
constexpr int kFilePrefixCapacity = 64;
extern char FilePrefix[kFilePrefixCapacity];
void DeriveFilePrefix();
// The rule behind DeriveFilePrefix, for any mask: copies the part before the first '*' into
// prefix (capacity bytes, always terminated).
void CutMaskAtWildcard(const char* mask, char* prefix, int capacity);

// The suffixes of the product's language packs: German, English, and every other language.
constexpr const char* kGermanPackSuffix = "_DE";
constexpr const char* kEnglishPackSuffix = "_US";
constexpr const char* kOtherLanguagesPackSuffix = "_??";

// The product's language table (rows as the install policy reads them), one row for each suffix
// above.
extern LanguagePack LanguagePacks[];

// Language of the setup's texts: 0 before the first choice, 1 English, 2 German.
constexpr int32_t kUiLanguageNone = 0;
constexpr int32_t kUiLanguageEnglish = 1;
constexpr int32_t kUiLanguageGerman = 2;
extern int32_t UiLanguage;

// The two-language failure texts; null while UiLanguage is 0.
const char* InstallFileErrorText();
const char* CreatePathErrorText();

// Shows "Cannot install file." (or its German text) with `caption` in a message box owned by
// `owner`; nothing while UiLanguage is 0.
void ReportInstallFileError(void* owner, const char* caption);

// The product's policy for an extraction: its password, kept settings file, file prefix (valid
// after DeriveFilePrefix) and language table, and the install-file message above. The owner and
// the progress are left null: where the messages belong and how progress shows are the caller's.
InstallPolicy ProductInstallPolicy();
