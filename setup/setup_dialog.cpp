// The setup's whole user interface and its main line: one modal dialog, and the install sequence
// behind its OK button.
//
// The program entry runs dialog 100 and returns when it ends; the dialog's modal loop is the
// program's only loop. Initialisation fills in the defaults (target folder, shortcut boxes,
// language boxes and texts), closes a running copy of the product and shows the dialog. OK reads
// the language boxes and runs RunInstall, which calls the other parts in a fixed order; the
// dialog stays open after any failure so that the user can correct the target and try again.
// Everything runs on the dialog's thread, and RunInstall pumps no messages.
#include <windows.h>

#include <share.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/extract.h"
#include "settings/paths.h"
#include "settings/product_settings.h"
#include "setup/dialog_ids.h"
#include "setup/integration.h"
#include "setup/languages.h"
#include "setup/target_folder.h"

namespace {

// Result of RunInstall.
enum InstallOutcome : int {
  kInstalled = 0,
  kInstallNoTarget = 1,       // the target edit is empty; nothing happened
  kInstallExtractFailed = 2,  // the extraction failed and showed its own message
  kInstallNoFolder = 3,       // the target folder cannot be created (or cannot hold the product)
};

// A running product gets this long in all to close its window before the setup goes on.
constexpr DWORD kCloseProductMs = 5000;
constexpr DWORD kCloseRetryMs = 50;

// The setup's own file in UTF-16, found at start; null when it could not be had. The ANSI form
// of a folder named outside the ANSI code page is a best-fit text that names no file, or another.
const WCHAR* OwnPath;
FILE* OwnFile;  // the setup's own file, open from the start; null when it could not be opened

// The title line's font; only its height is filled in, at initialisation. The font made from it
// lives until the process ends.
LOGFONTA TitleFont = {
    0,                         // height: a character height, set from the display's resolution
    0, 0, 0,                   // width, escapement, orientation
    FW_NORMAL,                 // weight
    0, 0, 0,                   // italic, underline, strike-out
    ANSI_CHARSET,
    OUT_STRING_PRECIS,
    CLIP_STROKE_PRECIS,
    DRAFT_QUALITY,
    VARIABLE_PITCH | FF_SWISS,
    "MS Sans Serif",
};

// GetModuleFileNameW into a buffer that doubles until the path fits (a longer path is cut to the
// buffer's size). A path of MAX_PATH characters or more gets the prefix that lets the file
// functions take it whole: the setup may sit deep in a user's folders. The text lives until the
// process ends; null when the path cannot be had.
const WCHAR* FindOwnPath() {
  constexpr DWORD kLongest = 32768;  // no path of Windows is longer
  constexpr DWORD kPrefixRoom = 8;   // "\\?\UNC\" in place of a network path's "\\"
  for (DWORD size = MAX_PATH; size <= kLongest; size *= 2) {
    WCHAR* const buffer = static_cast<WCHAR*>(malloc((kPrefixRoom + size) * sizeof(WCHAR)));
    if (!buffer) return nullptr;
    WCHAR* const path = buffer + kPrefixRoom;
    const DWORD length = GetModuleFileNameW(nullptr, path, size);
    if (length == 0) {
      free(buffer);
      return nullptr;
    }
    if (length >= size) {
      free(buffer);
      continue;
    }
    if (length < MAX_PATH || (path[0] == L'\\' && path[1] == L'\\' &&
                              (path[2] == L'?' || path[2] == L'.') && path[3] == L'\\')) {
      return path;
    }
    if (path[0] == L'\\' && path[1] == L'\\') {
      memcpy(buffer + 2, L"\\\\?\\UNC\\", 8 * sizeof(WCHAR));
      return buffer + 2;
    }
    memcpy(buffer + 4, L"\\\\?\\", 4 * sizeof(WCHAR));
    return buffer + 4;
  }
  return nullptr;
}

// A text of a code page as UTF-16 into `size` characters; empty when it does not convert.
void Widen(UINT codePage, const char* text, WCHAR* wide, int size) {
  if (MultiByteToWideChar(codePage, 0, text, -1, wide, size) == 0) wide[0] = L'\0';
}

// What the captions of the current run's install-file messages may hold besides an entry's name
// (code page 1252): the own path's ANSI form, which stands for the UTF-16 path, and the target
// folder (ANSI, with its backslash), which an entry's full path begins with.
struct RunTexts {
  const char* ownCaption;
  const char* target;
};
RunTexts Run;

// The install-file message through the wide call, each part of its caption converted from its own
// code page, so that a name reads right on a Russian or Japanese system too, and the own path as
// it is, in UTF-16.
// The entry being installed, in the dialog's progress label.
void ShowEntryInProgress(void* owner, const char* entryName) {
  PlatformSetControlText(owner, IDC_PROGRESS, entryName);
}

void ShowInstallFileError(void* owner, const char* caption) {
  const char* const text = InstallFileErrorText(SetupChoices.uiLanguage);
  if (!text) return;  // before the first language choice there is no text to show
  WCHAR wideText[kMaxPath];
  Widen(kPayloadCodePage, text, wideText, kMaxPath);
  WCHAR wideCaption[2 * kMaxPath];
  const WCHAR* shown = wideCaption;
  const size_t folderLength = Run.target ? strlen(Run.target) : 0;
  if (caption == Run.ownCaption && OwnPath) {
    shown = OwnPath;
  } else if (folderLength > 0 && strncmp(caption, Run.target, folderLength) == 0) {
    Widen(CP_ACP, Run.target, wideCaption, kMaxPath);
    const size_t wideLength = wcslen(wideCaption);
    Widen(kPayloadCodePage, caption + folderLength, wideCaption + wideLength,
          static_cast<int>(2 * kMaxPath - wideLength));
  } else {
    Widen(kPayloadCodePage, caption, wideCaption, 2 * kMaxPath);
  }
  MessageBoxW(static_cast<HWND>(owner), wideText, shown, MB_ICONERROR | MB_OK);
}

// The display resolution the dialog is shown at: its monitor's on systems that tell it (Windows
// 10 1607 on, with the per-monitor awareness the manifest asks for), else the system's.
int DialogDpi(HWND dialog) {
  using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
  const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow) {
    const UINT dpi = getDpiForWindow(dialog);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  const HDC context = GetDC(dialog);
  const int dpi = GetDeviceCaps(context, LOGPIXELSY);
  ReleaseDC(dialog, context);
  return dpi;
}

// The product picture, drawn for 96 dpi, scaled to fill its slot at the resolution the dialog is
// shown at (the template's slot grows with it; the stub has room for no second bitmap). Halftone
// stretching keeps its lines and text smooth. The scaled bitmap replaces the one the control
// loaded, which is freed; when anything fails the control keeps the original, stretched by itself.
void ScaleProductPicture(HWND dialog) {
  HWND picture = nullptr;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) picture = child;
  }
  if (!picture) return;
  RECT slot;
  GetClientRect(picture, &slot);
  const auto original = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP size;
  if (!original || !GetObjectW(original, sizeof size, &size)) return;
  if (size.bmWidth == slot.right && size.bmHeight == slot.bottom) return;
  const HDC screen = GetDC(dialog);
  const HDC from = CreateCompatibleDC(screen);
  const HDC to = CreateCompatibleDC(screen);
  HBITMAP scaled = CreateCompatibleBitmap(screen, slot.right, slot.bottom);
  if (from && to && scaled) {
    const HGDIOBJ oldFrom = SelectObject(from, original);
    const HGDIOBJ oldTo = SelectObject(to, scaled);
    SetStretchBltMode(to, HALFTONE);
    SetBrushOrgEx(to, 0, 0, nullptr);  // as halftone stretching requires
    const bool drawn = StretchBlt(to, 0, 0, slot.right, slot.bottom, from, 0, 0, size.bmWidth,
                                  size.bmHeight, SRCCOPY) != 0;
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    if (drawn) {
      SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled));
      DeleteObject(original);
      scaled = nullptr;
    }
  }
  if (scaled) DeleteObject(scaled);
  if (to) DeleteDC(to);
  if (from) DeleteDC(from);
  ReleaseDC(dialog, screen);
}

void CenterOnDesktop(HWND window) {
  RECT desktop;
  RECT own;
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(window, &own);
  // Arithmetic shifts: a window larger than the desktop lands at a negative position, rounded
  // towards minus infinity.
  const int x = ((desktop.right - desktop.left) - (own.right - own.left)) >> 1;
  const int y = ((desktop.bottom - desktop.top) - (own.bottom - own.top)) >> 1;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Sends the destroy message to every window of the product's class until none is left. A window
// that survives it, or a product that does not answer, holds the setup up for a few seconds at
// most; then the setup goes on.
void CloseRunningProduct() {
  const DWORD start = GetTickCount();
  for (;;) {
    const HWND product = FindWindowA(kProduct.productClass, nullptr);
    if (!product) return;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kCloseProductMs) return;
    DWORD_PTR ignored;
    SendMessageTimeoutA(product, WM_DESTROY, 0, 0, SMTO_ABORTIFHUNG, kCloseProductMs - elapsed,
                        &ignored);
    // Its process needs a moment to end after it let the window go.
    if (FindWindowA(kProduct.productClass, nullptr) == product) Sleep(kCloseRetryMs);
  }
}

void ShowControl(HWND dialog, int controlId, int command) {
  ShowWindow(GetDlgItem(dialog, controlId), command);
}

int RunInstall(HWND dialog) {
  char target[kMaxPath];
  GetDlgItemTextA(dialog, IDC_TARGET, target, kMaxPath);
  if (target[0] == '\0') return kInstallNoTarget;
  char typed[kMaxPath];  // the folder message names the target as the user typed it
  memcpy(typed, target, kMaxPath);

  const HCURSOR previousCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  SetErrorMode(SEM_FAILCRITICALERRORS);  // no system boxes for a drive that is not ready

  // From here on the target is a full path. One too long to hold the product's files is refused
  // like one that cannot be created.
  if (!MakeTargetFull(target) || (PathMissing(target) && CreateFolderPath(target) != 0)) {
    SetCursor(previousCursor);
    const char* const text = CreatePathErrorText(SetupChoices.uiLanguage);
    if (text) {
      // Through the wide call: the target is ANSI, the setup's text code page 1252.
      WCHAR wideText[kMaxPath];
      WCHAR wideTyped[kMaxPath];
      Widen(kPayloadCodePage, text, wideText, kMaxPath);
      Widen(CP_ACP, typed, wideTyped, kMaxPath);
      MessageBoxW(dialog, wideText, wideTyped, MB_ICONERROR | MB_OK);
    }
    return kInstallNoFolder;
  }

  // The payload is read through the stream opened at start. The own path's ANSI form is only the
  // caption of the install-file message.
  char ownCaption[kMaxPath] = "";
  if (OwnPath) {
    WideCharToMultiByte(CP_ACP, 0, OwnPath, -1, ownCaption, kMaxPath, nullptr, nullptr);
    ownCaption[kMaxPath - 1] = '\0';
  }
  FILE* const own = OwnFile;

  RecordInstallFolder(target);
  ShowControl(dialog, IDC_START_MENU, SW_HIDE);
  ShowControl(dialog, IDC_DESKTOP, SW_HIDE);
  ShowControl(dialog, IDC_PROGRESS, SW_SHOW);
  uint64_t installedBytes = 0;
  // The product's policy, with the entry being installed shown in the progress label.
  InstallPolicy policy = ProductInstallPolicy(SetupChoices);
  policy.owner = dialog;
  policy.showProgress = ShowEntryInProgress;
  policy.reportError = ShowInstallFileError;
  Run = RunTexts{ownCaption, target};
  const ExtractOptions options = {nullptr, false, nullptr, &installedBytes, own};
  // Without its own file the engine is not asked to open a path: the ANSI one may name another.
  const int extracted = own ? ExtractPayload(ownCaption, target, policy, &options)
                            : kExtractNoArchive;
  if (extracted != kExtractOk) {
    if (!own) policy.reportError(dialog, ownCaption);
    SetCursor(previousCursor);
    return kInstallExtractFailed;
  }

  AppendBackslash(target);
  SetDlgItemTextA(dialog, IDC_PROGRESS, "");
  SetCursor(previousCursor);

  // The paths below fit: the target left room for the longest of these names.
  char path[kMaxPath];
  JoinTexts(path, target, kProduct.mainProgramFile);
  // Only an initialisation that succeeded is undone: a failed one leaves nothing to undo, and an
  // uninitialisation without it would take COM from under whoever initialised it before.
  const bool ole = SUCCEEDED(OleInitialize(nullptr));
  // Hidden boxes still hold their check state.
  if (IsDlgButtonChecked(dialog, IDC_START_MENU) == BST_CHECKED) CreateStartMenuEntry(target);
  if (IsDlgButtonChecked(dialog, IDC_DESKTOP) == BST_CHECKED) CreateDesktopIcon(path);
  if (ole) OleUninitialize();

  RegisterUninstaller(target, installedBytes);
  if (JoinTexts(path, target, SetupChoices.filePrefix.text, ".INI")) UpdateIniLanguage(path);

  char message[kMaxPath];
  JoinTexts(message, kProduct.productName, kProduct.installedText);
  MessageBoxA(dialog, message, kProduct.setupCaption, MB_ICONINFORMATION | MB_OK);
  return kInstalled;
}

void InitialiseDialog(HWND dialog) {
  CenterOnDesktop(dialog);

  char folder[kMaxPath];
  DefaultTargetFolder(folder);
  SetDlgItemTextA(dialog, IDC_TARGET, folder);
  // A first install offers both shortcuts; a reinstall leaves them as the user had them.
  if (PathMissing(folder)) {
    CheckDlgButton(dialog, IDC_START_MENU, BST_CHECKED);
    CheckDlgButton(dialog, IDC_DESKTOP, BST_CHECKED);
  }
  if (IsGermanSystem()) ApplyGermanDefault();

  TitleFont.lfHeight = MulDiv(-24, DialogDpi(dialog), 72);
  ScaleProductPicture(dialog);

  char text[kMaxPath];
  JoinTexts(text, kProduct.productName, "  ", kProduct.versionText);
  SetDlgItemTextA(dialog, IDC_TITLE, text);
  JoinTexts(text, kProduct.setupCaption, kProduct.productName);
  SetWindowTextA(dialog, text);
  const HFONT font = CreateFontIndirectA(&TitleFont);
  if (font) SendDlgItemMessageA(dialog, IDC_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  CloseRunningProduct();
  ShowWindow(dialog, SW_SHOW);
  SetFocus(GetDlgItem(dialog, IDC_TARGET));

  ShowLanguagePacks(dialog);
  UpdateUiLanguage(dialog);  // the first call always sets the language and the texts
  KeepOneLanguage(dialog);
}

void HandleCommand(HWND dialog, int controlId) {
  switch (controlId) {
    case IDC_OK:
      ReadLanguagePacks(dialog);
      if (RunInstall(dialog) == kInstalled) EndDialog(dialog, 0);
      break;
    case IDC_EXIT:
      EndDialog(dialog, 0);
      break;
    case IDC_BROWSE:
      BrowseForTargetFolder(dialog, IDC_TARGET);
      break;
    case IDC_GERMAN:
    case IDC_ENGLISH:
      UpdateUiLanguage(dialog);
      ReadLanguagePacks(dialog);
      KeepOneLanguage(dialog);
      break;
    default:
      break;  // the other boxes are read when OK is pressed
  }
}

// Returns FALSE for every message: initialisation sets the focus itself, and everything else,
// close requests included, is left to the system's dialog handling.
INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) InitialiseDialog(dialog);
  if (message == WM_COMMAND) HandleCommand(dialog, LOWORD(wParam));
  return FALSE;
}

// DLLs that Windows' own components load by name while a setup runs: the dialog's themes and
// drawing, the shell's folders and links, COM, the registry's and the files' security. Loaded from
// System32 before anything asks for them, they are found loaded when it does.
// (Narrow texts, one after the other, each ended by its terminator and the list by an empty one:
// they take half the room of wide ones and no table of pointers; each is widened as it is used.)
constexpr char kSystemDlls[] =
    "uxtheme.dll\0msimg32.dll\0dwmapi.dll\0cryptbase.dll\0profapi.dll\0"
    "propsys.dll\0textshaping.dll\0userenv.dll\0version.dll\0winmm.dll\0"
    "apphelp.dll\0oleacc.dll\0clbcatq.dll\0ntmarta.dll\0setupapi.dll\0";

// The setup runs as administrator, typically from a Downloads folder, where a drive-by download
// can leave a DLL named like a system one: no DLL may ever come from the setup's folder or the
// current folder. SetDefaultDllDirectories is looked up, since systems without its update lack
// it; there each DLL is loaded by its full System32 path, its own dependencies searched from
// there. A DLL that is not there (not every Windows has every one) is skipped.
void LoadSystemDllsFirst() {
  using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                             "SetDefaultDllDirectories")));
  const bool systemOnly = setDefaultDllDirectories &&
                          setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");  // the current folder leaves the search too
  WCHAR path[MAX_PATH];
  const UINT folderLength = GetSystemDirectoryW(path, MAX_PATH);
  size_t nameLength;
  for (const char* name = kSystemDlls; *name != '\0'; name += nameLength + 1) {
    nameLength = strlen(name);
    if (folderLength == 0 || folderLength + 1 + nameLength >= MAX_PATH) continue;
    WCHAR* const file = path + folderLength + 1;
    for (size_t i = 0; i <= nameLength; i++) file[i] = static_cast<WCHAR>(name[i]);
    if (systemOnly) {
      LoadLibraryExW(file, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    } else {
      path[folderLength] = L'\\';
      LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  OwnPath = FindOwnPath();
  // Opened once, before the dialog, sharing it for reading only (the C runtime's deny-write
  // sharing grants neither write nor delete sharing): while the dialog waits, nobody can rename,
  // replace or rewrite the file whose payload OK installs, as Windows would otherwise allow for a
  // running program. Kept open until the process ends, so that a second OK after a failure reads
  // the same file. (Under Wine a rename from the Linux side passes beneath the sharing; the
  // stream still reads the file it opened.)
  if (OwnPath) OwnFile = _wfsopen(OwnPath, L"rb", _SH_DENYWR);
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SETUP), nullptr, SetupDialogProc, 0);
  return 0;
}

// The process entry. The C runtime is the system's DLL, which sets itself up when it is loaded,
// and the setup has no static constructors, so the compiler's start-up code (argument parsing,
// exit tables, thread-local storage) is left out of the program: the entry hands WinMain what it
// takes and ends the process with its result. Before anything else, the DLL search is closed to
// the setup's folder.
extern "C" void SetupEntry() {
  LoadSystemDllsFirst();
  ExitProcess(static_cast<UINT>(
      WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT)));
}
