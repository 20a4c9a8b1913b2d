// The system services behind the setup's language and target-folder rules: check boxes of the
// dialog, the system language, file search, the product's INI file, registry reads and the Windows
// directory.
//
// The rules themselves (setup/languages, setup/target_folder) are plain code over these few calls,
// so they build on Linux too and are unit-tested there against a fake of this interface. The real
// implementation, platform_win32_ui.cpp, is built into the Windows setup only.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// IsDlgButtonChecked: whether the check box `controlId` of the dialog is checked.
bool PlatformIsChecked(WindowHandle dialog, int controlId);

// CheckDlgButton with BST_CHECKED. Nothing unchecks a box through this layer.
void PlatformCheck(WindowHandle dialog, int controlId);

// GetSystemDefaultLangID: the system's (not the user's) default language identifier.
uint16_t PlatformSystemLanguage();

// FindFirstFileA on a pattern ('?' and '*' are wildcards): whether anything matches. The search
// handle is closed before the function returns.
bool PlatformFindFirstMatch(const char* pattern);

// GetPrivateProfileStringA with the empty text as default, into `size` bytes (always terminated).
void PlatformReadIniText(const char* iniPath, const char* section, const char* key, char* text,
                         uint32_t size);

// WritePrivateProfileStringA; creates the file and the section when they are missing. The result
// is not reported: a failed write changes nothing the setup could act on.
void PlatformWriteIniText(const char* iniPath, const char* section, const char* key,
                          const char* value);

enum RegistryRoot : int {
  kRegistryCurrentUser = 0,   // HKEY_CURRENT_USER
  kRegistryLocalMachine = 1,  // HKEY_LOCAL_MACHINE
};

// Reads a registry value as text into `size` bytes: the key opened for reading only, the value's
// type not examined, the text ending at its first zero byte or at the end of the data. False, with
// the text empty, when the key or the value cannot be read, or the value leaves no room for the
// terminator.
bool PlatformReadRegistryText(RegistryRoot root, const char* key, const char* value, char* text,
                              uint32_t size);

// GetWindowsDirectoryA into `size` bytes; false, with the text empty, when it fails or does not fit.
bool PlatformWindowsDirectory(char* text, uint32_t size);
