// The Win32 side of the services behind the setup's language and target-folder rules.
//
// Each function does one thing and releases what it obtains on every path: a registry read opens,
// queries, closes and terminates the text; a file search closes its handle at once.
#include <windows.h>

#include "platform/platform_ui.h"

bool PlatformIsChecked(WindowHandle dialog, int controlId) {
  return IsDlgButtonChecked(static_cast<HWND>(dialog), controlId) == BST_CHECKED;
}

void PlatformCheck(WindowHandle dialog, int controlId) {
  CheckDlgButton(static_cast<HWND>(dialog), controlId, BST_CHECKED);
}

uint16_t PlatformSystemLanguage() { return GetSystemDefaultLangID(); }

bool PlatformFindFirstMatch(const char* pattern) {
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

void PlatformReadIniText(const char* iniPath, const char* section, const char* key, char* text,
                         uint32_t size) {
  GetPrivateProfileStringA(section, key, "", text, size, iniPath);
}

void PlatformWriteIniText(const char* iniPath, const char* section, const char* key,
                          const char* value) {
  WritePrivateProfileStringA(section, key, value, iniPath);
}

bool PlatformReadRegistryText(RegistryRoot root, const char* key, const char* value, char* text,
                              uint32_t size) {
  text[0] = '\0';
  HKEY opened;
  const HKEY base = root == kRegistryLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  if (RegOpenKeyExA(base, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD length = size;
  const LONG result = RegQueryValueExA(opened, value, nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(text), &length);
  RegCloseKey(opened);
  if (result != ERROR_SUCCESS) {
    text[0] = '\0';
    return false;
  }
  // The data need not end in a zero byte. A value that fills the whole buffer without one has no
  // room for the terminator: it counts as absent rather than being cut to a different path.
  DWORD end = 0;
  while (end < length && text[end] != '\0') end++;
  if (end == size) {
    text[0] = '\0';
    return false;
  }
  text[end] = '\0';
  return true;
}

bool PlatformWindowsDirectory(char* text, uint32_t size) {
  const UINT length = GetWindowsDirectoryA(text, size);
  if (length == 0 || length >= size) {
    text[0] = '\0';
    return false;
  }
  return true;
}
