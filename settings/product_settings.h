// Build-time product strings: the names, the file-name prefix, the language-pack table as it ships,
// the interface languages and the two-language messages.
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
  const char* fileMask;            // kProductFileMask below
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

// The rule behind the file prefix, for any mask: copies the part before the first '*' into
// prefix (capacity bytes, always terminated).
constexpr void CutMaskAtWildcard(const char* mask, char* prefix, int capacity) {
  if (capacity <= 0) return;
  int n = 0;
  while (mask[n] != '\0' && mask[n] != '*' && n < capacity - 1) {
    prefix[n] = mask[n];
    n++;
  }
  prefix[n] = '\0';
}

// The mask of the product's file names (kProduct.fileMask). Its part up to the first '*' (the
// whole mask when it has none) is the file prefix of the language files and the INI file, cut when
// the program is built, in a text as long as the mask.
inline constexpr char kProductFileMask[] = "MRVN*.*";
template <size_t N>
struct MaskPrefix {
  char text[N];
};
template <size_t N>
constexpr MaskPrefix<N> CutMaskPrefix(const char (&mask)[N]) {
  MaskPrefix<N> prefix = {};
  CutMaskAtWildcard(mask, prefix.text, int(N));
  return prefix;
}

// The suffixes of the product's language packs: German, English, and every other language.
constexpr const char* kGermanPackSuffix = "_DE";
constexpr const char* kEnglishPackSuffix = "_US";
constexpr const char* kOtherLanguagesPackSuffix = "_??";

// Language of the setup's texts: 0 before the first choice, 1 English, 2 German.
constexpr int32_t kUiLanguageNone = 0;
constexpr int32_t kUiLanguageEnglish = 1;
constexpr int32_t kUiLanguageGerman = 2;

// What one install's caller chooses: which language packs go in and the language of its texts,
// with the file prefix the policy reads beside the table. Settings hold no such state; the caller
// owns a record of its own, started from kDefaultInstallChoices, and fills the policy from it.
constexpr int kLanguagePackRows = 4;
struct InstallChoices {
  // One row for each suffix above; the row without a suffix ends the table.
  LanguagePack languagePacks[kLanguagePackRows];
  int32_t uiLanguage;
  // The product's, never changed. It rides in the record every caller has anyway, which costs the
  // 32-bit stub no read-only data: that section has no room to spare below 64 KiB.
  MaskPrefix<sizeof kProductFileMask> filePrefix;
};
// Every pack chosen, no interface language yet.
inline constexpr InstallChoices kDefaultInstallChoices = {
    {{kGermanPackSuffix, 1}, {kEnglishPackSuffix, 1}, {kOtherLanguagesPackSuffix, 1}, {nullptr, 0}},
    kUiLanguageNone,
    CutMaskPrefix(kProductFileMask),
};

// The two-language failure texts; null for kUiLanguageNone.
const char* InstallFileErrorText(int32_t uiLanguage);
const char* CreatePathErrorText(int32_t uiLanguage);

// Shows "Cannot install file." (or its German text) with `caption` in a message box owned by
// `owner`; nothing for kUiLanguageNone.
void ReportInstallFileError(void* owner, const char* caption, int32_t uiLanguage);
// The same in English: the message of the tools, whose texts are English.
void ReportInstallFileErrorInEnglish(void* owner, const char* caption);

// The product's policy for an extraction: its password and kept settings file, with the file
// prefix and language table of the caller's `choices`, which must outlive the extraction. The
// owner and both callbacks are left null: where the messages belong, in which language, and how
// progress shows are the caller's.
InstallPolicy ProductInstallPolicy(const InstallChoices& choices);
