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

HINSTANCE Instance;  // set by WinMain, read by RunInstall for the setup's own path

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
    const char* const text = CreatePathErrorText();
    if (text) MessageBoxA(dialog, text, typed, MB_ICONERROR | MB_OK);
    return kInstallNoFolder;
  }

  char ownPath[kMaxPath];
  const DWORD ownLength = GetModuleFileNameA(Instance, ownPath, kMaxPath);
  if (ownLength == 0 || ownLength >= static_cast<DWORD>(kMaxPath)) ownPath[0] = '\0';

  RecordInstallFolder(target);
  ShowControl(dialog, IDC_START_MENU, SW_HIDE);
  ShowControl(dialog, IDC_DESKTOP, SW_HIDE);
  ShowControl(dialog, IDC_PROGRESS, SW_SHOW);
  uint64_t installedBytes = 0;
  // The product's policy, with the entry being installed shown in the progress label.
  InstallPolicy policy = ProductInstallPolicy();
  policy.progressLabel = IDC_PROGRESS;
  const ExtractOptions options = {nullptr, false, nullptr, &installedBytes};
  if (ExtractPayload(dialog, ownPath, target, policy, &options) != kExtractOk) {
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
  if (JoinTexts(path, target, FilePrefix, ".INI")) UpdateIniLanguage(path);

  char message[kMaxPath];
  JoinTexts(message, kProduct.productName, kProduct.installedText);
  MessageBoxA(dialog, message, kProduct.setupCaption, MB_ICONINFORMATION | MB_OK);
  return kInstalled;
}

void InitialiseDialog(HWND dialog) {
  DeriveFilePrefix();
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

  const HDC context = GetDC(dialog);
  TitleFont.lfHeight = MulDiv(-24, GetDeviceCaps(context, LOGPIXELSY), 72);
  ReleaseDC(dialog, context);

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

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Instance = instance;
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SETUP), nullptr, SetupDialogProc, 0);
  return 0;
}

// The process entry. The C runtime is the system's DLL, which sets itself up when it is loaded,
// and the setup has no static constructors, so the compiler's start-up code (argument parsing,
// exit tables, thread-local storage) is left out of the program: the entry hands WinMain what it
// takes and ends the process with its result.
extern "C" void SetupEntry() {
  ExitProcess(static_cast<UINT>(
      WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT)));
}
