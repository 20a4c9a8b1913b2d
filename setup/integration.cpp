// The installation's traces in Windows outside the target folder.
//
// Shortcuts go through the shell's link object with its narrow-text link interface and its
// file-saving interface; special folders through the shell's folder identifiers. Every COM object,
// registry key and item list is released where it was obtained, on every path, and no failure is
// reported: the install's success does not depend on any of this.
#include "setup/integration.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "setup/paths.h"
#include "setup/product_settings.h"

namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kLinkExtension = ".lnk";

// The shell's link object and its two interfaces, spelt out so that no GUID library is linked.
constexpr CLSID kClsidShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidShellLinkA = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Appends `text` when it fits a path buffer; false (the path unchanged) when it does not.
bool AppendToPath(char* path, const char* text) {
  const size_t length = strlen(path);
  const size_t added = strlen(text);
  if (length + added >= MAX_PATH) return false;
  memcpy(path + length, text, added + 1);
  return true;
}

// Sets a REG_SZ value with its terminating zero counted in the data size.
void SetTextValue(HKEY key, const char* name, const char* text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>(strlen(text) + 1));
}

// Creates or opens `subKey` for writing. The class string is kept by Windows only for a new key.
HKEY CreateKeyForWriting(HKEY root, const char* subKey, const char* keyClass) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, subKey, 0, const_cast<char*>(keyClass), REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// The file-system path of a special folder into `path` (MAX_PATH bytes), or the empty text.
void SpecialFolderPath(int csidl, char* path) {
  path[0] = '\0';
  LPITEMIDLIST items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return;
  if (!SHGetPathFromIDListA(items, path)) path[0] = '\0';
  IMalloc* allocator = nullptr;
  if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator) {
    allocator->Free(items);
    allocator->Release();
  }
}

// Writes one link file. The result is that of the last step performed.
HRESULT WriteShortcut(const char* targetPath, const char* workingFolder, const char* linkPath,
                      const char* description) {
  IShellLinkA* link = nullptr;
  HRESULT result = CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkA,
                                    reinterpret_cast<void**>(&link));
  if (FAILED(result)) return result;
  link->SetPath(targetPath);
  link->SetDescription(description);
  link->SetWorkingDirectory(workingFolder);

  IPersistFile* file = nullptr;
  result = link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(result)) {
    WCHAR widePath[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH) == 0) widePath[0] = 0;
    result = file->Save(widePath, TRUE);
    file->Release();
  }
  link->Release();
  return result;
}

// A link named `linkName` in `linkFolder` (ending in a backslash) to `fileName` in `installFolder`
// (ending in a backslash), made only when that file exists.
void MakeFolderShortcut(const char* linkName, const char* fileName, const char* linkFolder,
                        const char* installFolder) {
  if (!linkName || !linkName[0] || !fileName || !fileName[0]) return;
  char targetPath[MAX_PATH] = "";
  char workingFolder[MAX_PATH];
  char linkPath[MAX_PATH] = "";
  if (!AppendToPath(targetPath, installFolder) || !AppendToPath(targetPath, fileName)) return;
  memcpy(workingFolder, targetPath, sizeof(workingFolder));
  CutAtLastSeparator(workingFolder);
  if (!AppendToPath(linkPath, linkFolder) || !AppendToPath(linkPath, linkName) ||
      !AppendToPath(linkPath, kLinkExtension)) {
    return;
  }
  if (PathMissing(targetPath)) return;  // no shortcut to a program that is not there
  WriteShortcut(targetPath, workingFolder, linkPath, linkName);
}

}  // namespace

void RecordInstallFolder(const char* folder) {
  const HKEY key = CreateKeyForWriting(HKEY_CURRENT_USER, kProduct.productRegistryKey, folder);
  if (!key) return;
  SetTextValue(key, kProduct.installDirValue, folder);
  RegCloseKey(key);
}

void RegisterUninstaller(const char* uninstallerPath) {
  char keyPath[MAX_PATH] = "";
  if (!AppendToPath(keyPath, kUninstallKey) || !AppendToPath(keyPath, kProduct.shortcutName)) return;
  const HKEY key = CreateKeyForWriting(HKEY_LOCAL_MACHINE, keyPath, kProduct.shortcutName);
  if (!key) return;  // typically no right to write there
  SetTextValue(key, "DisplayName", kProduct.shortcutName);
  SetTextValue(key, "UninstallString", uninstallerPath);
  RegCloseKey(key);
}

void CreateStartMenuEntry(const char* folder) {
  // The programs folder of all users when it is known; the user's own only when it is not. When
  // the product folder cannot be made in the first, the entry is skipped, not moved.
  char linkFolder[MAX_PATH];
  SpecialFolderPath(CSIDL_COMMON_PROGRAMS, linkFolder);
  if (!linkFolder[0]) SpecialFolderPath(CSIDL_PROGRAMS, linkFolder);
  if (!linkFolder[0]) return;
  AppendBackslash(linkFolder);
  if (!AppendToPath(linkFolder, kProduct.productFolder)) return;
  if (PathMissing(linkFolder)) CreateDirectoryA(linkFolder, nullptr);
  if (PathMissing(linkFolder)) return;
  AppendBackslash(linkFolder);
  MakeFolderShortcut(kProduct.shortcutName, kProduct.mainProgramFile, linkFolder, folder);
}

void CreateDesktopIcon(const char* mainProgramPath) {
  char linkPath[MAX_PATH];
  SpecialFolderPath(CSIDL_DESKTOP, linkPath);
  if (!linkPath[0]) return;
  AppendBackslash(linkPath);
  if (!AppendToPath(linkPath, kProduct.shortcutName) || !AppendToPath(linkPath, kLinkExtension)) {
    return;
  }
  char workingFolder[MAX_PATH] = "";
  if (!AppendToPath(workingFolder, mainProgramPath)) return;
  CutAtLastSeparator(workingFolder);
  WriteShortcut(mainProgramPath, workingFolder, linkPath, kProduct.shortcutName);
}
