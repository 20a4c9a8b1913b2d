// The shell's folder-browse dialog behind the "..." button.
//
// The dialog opens on the folder in the edit field, or on its parent when the folder does not
// exist yet, so that choosing a sibling or confirming the parent is one click. Only a folder the
// user chooses ever reaches the edit field; cancelling leaves it exactly as it was.
#include <windows.h>
#include <shlobj.h>

#include "settings/paths.h"
#include "setup/target_folder.h"

namespace {

// Parses a path into an item list through the desktop folder; null when the shell cannot.
LPITEMIDLIST ParsePath(IShellFolder* desktop, HWND owner, const char* path) {
  WCHAR widePath[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, MAX_PATH) == 0) return nullptr;
  LPITEMIDLIST items = nullptr;
  if (FAILED(desktop->ParseDisplayName(owner, nullptr, widePath, nullptr, &items, nullptr))) {
    return nullptr;
  }
  return items;
}

// Selects the initial item list (the callback data) once the browse window is ready.
int CALLBACK BrowseCallback(HWND browseWindow, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageA(browseWindow, BFFM_SETSELECTIONA, FALSE, data);
  return 0;
}

}  // namespace

void BrowseForTargetFolder(WindowHandle dialog, int editId) {
  const HWND owner = static_cast<HWND>(dialog);
  // The shell expects COM on the calling thread; it is held only while the dialog is open.
  const HRESULT ole = OleInitialize(nullptr);
  char text[MAX_PATH];
  GetDlgItemTextA(owner, editId, text, MAX_PATH);

  BROWSEINFOA browse = {};
  browse.hwndOwner = owner;
  browse.ulFlags = BIF_RETURNONLYFSDIRS;

  IMalloc* allocator = nullptr;
  IShellFolder* desktop = nullptr;
  LPITEMIDLIST initial = nullptr;
  if (text[0] != '\0' && SUCCEEDED(SHGetMalloc(&allocator)) && allocator &&
      SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop) {
    ToFullPath(text);
    initial = ParsePath(desktop, owner, text);
    if (!initial) {
      CutAtLastSeparator(text);  // one level up; a drive root stays
      initial = ParsePath(desktop, owner, text);
    }
    if (initial) {
      browse.lpfn = BrowseCallback;
      browse.lParam = reinterpret_cast<LPARAM>(initial);
    }
  }

  const LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
  if (chosen) {
    if (SHGetPathFromIDListA(chosen, text)) SetDlgItemTextA(owner, editId, text);
    // The allocator is taken here too when the edit was empty and none was needed before.
    if (!allocator) SHGetMalloc(&allocator);
    if (allocator) allocator->Free(chosen);
  }
  if (initial && allocator) allocator->Free(initial);
  if (desktop) desktop->Release();
  if (allocator) allocator->Release();
  if (SUCCEEDED(ole)) OleUninitialize();
}
