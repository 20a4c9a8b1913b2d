// The installation's traces in Windows outside the target folder.
//
// Shortcuts go through the shell's link object with its wide-text link interface and its
// file-saving interface; the setup's paths, texts of the system's ANSI code page, are converted
// with that code page. Special folders are found through the shell's folder identifiers. Every COM
// object, registry key and item list is released where it was obtained, on every path, and no
// failure is reported: the install's success does not depend on any of this.
#include "setup/integration.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "settings/paths.h"
#include "settings/product_settings.h"

namespace {

constexpr const char* kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr const char* kLinkExtension = ".lnk";

// The shell's link object and its two interfaces, spelt out so that no GUID library is linked.
constexpr CLSID kClsidShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidShellLinkW = {
    0x000214F9, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID kIidPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Sets a REG_SZ value with its terminating zero counted in the data size.
void SetTextValue(HKEY key, const char* name, const char* text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>(strlen(text) + 1));
}

void SetNumberValue(HKEY key, const char* name, DWORD value) {
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// A narrow text of the system's ANSI code page as UTF-16, in MAX_PATH characters; empty when it
// does not convert.
void ToWide(const char* text, WCHAR* wide) {
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, MAX_PATH) == 0) wide[0] = 0;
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

// The file-system path of a special folder into `path` (MAX_PATH bytes), or the empty text. The
// item list is freed on every path; the shell allocates it with COM's task allocator, which needs
// no allocator object obtained first (one that could not be had would leave the list behind).
void SpecialFolderPath(int csidl, char* path) {
  path[0] = '\0';
  LPITEMIDLIST items = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) && items &&
      !SHGetPathFromIDListA(items, path)) {
    path[0] = '\0';
  }
  CoTaskMemFree(items);  // nothing to free when there is none
}

// Writes one link file. The result is that of the last step performed.
HRESULT WriteShortcut(const char* targetPath, const char* workingFolder, const char* linkPath,
                      const char* description) {
  IShellLinkW* link = nullptr;
  HRESULT result = CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW,
                                    reinterpret_cast<void**>(&link));
  if (FAILED(result)) return result;
  WCHAR wide[MAX_PATH];
  ToWide(targetPath, wide);
  link->SetPath(wide);
  ToWide(description, wide);
  link->SetDescription(wide);
  ToWide(workingFolder, wide);
  link->SetWorkingDirectory(wide);

  IPersistFile* file = nullptr;
  result = link->QueryInterface(kIidPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(result)) {
    ToWide(linkPath, wide);
    result = file->Save(wide, TRUE);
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
  char targetPath[MAX_PATH];
  char workingFolder[MAX_PATH];
  char linkPath[MAX_PATH];
  if (!JoinTexts(targetPath, installFolder, fileName)) return;
  memcpy(workingFolder, targetPath, sizeof(workingFolder));
  CutAtLastSeparator(workingFolder);
  if (!JoinTexts(linkPath, linkFolder, linkName, kLinkExtension)) return;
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

void RegisterUninstaller(const char* folder, uint64_t installedBytes) {
  char keyPath[MAX_PATH];
  if (!JoinTexts(keyPath, kUninstallKey, kProduct.shortcutName)) return;
  const HKEY key = CreateKeyForWriting(HKEY_LOCAL_MACHINE, keyPath, kProduct.shortcutName);
  if (!key) return;  // typically no right to write there
  SetTextValue(key, "DisplayName", kProduct.shortcutName);
  // Quoted: the path holds spaces, and a command line that is not quoted is split at them.
  char path[MAX_PATH];
  char quoted[MAX_PATH + 2] = "\"";
  if (JoinTexts(path, folder, kProduct.uninstallerFile)) {
    strcpy(quoted + 1, path);
    strcat(quoted, "\"");
    SetTextValue(key, "UninstallString", quoted);
  }
  // What the list of installed programs shows beside the name, and the changes it does not offer:
  // the setup has no modify or repair mode of its own.
  if (JoinTexts(path, folder, kProduct.mainProgramFile)) SetTextValue(key, "DisplayIcon", path);
  SetTextValue(key, "DisplayVersion", kProduct.versionText);
  // The vendor is the one whose key below Software the product keeps its settings in.
  const char* const vendor = strrchr(kProduct.productRegistryKey, '\\');
  SetTextValue(key, "Publisher", vendor ? vendor + 1 : kProduct.productRegistryKey);
  SetTextValue(key, "InstallLocation", folder);
  // In KB, rounded up: the bytes of the files this install put into the folder (the kept
  // settings file as shipped); not folders, not the shortcuts, not what the product writes later.
  const uint64_t kilobytes = (installedBytes + 1023) / 1024;
  SetNumberValue(key, "EstimatedSize", kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(kilobytes));
  SetNumberValue(key, "NoModify", 1);
  SetNumberValue(key, "NoRepair", 1);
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
  if (!JoinTexts(linkFolder, linkFolder, kProduct.productFolder)) return;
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
  if (!JoinTexts(linkPath, linkPath, kProduct.shortcutName, kLinkExtension)) return;
  char workingFolder[MAX_PATH];
  if (!JoinTexts(workingFolder, mainProgramPath, "")) return;
  CutAtLastSeparator(workingFolder);
  WriteShortcut(mainProgramPath, workingFolder, linkPath, kProduct.shortcutName);
}
