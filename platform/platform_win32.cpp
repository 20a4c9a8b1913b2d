// The Win32 side of the platform layer: the real system calls behind the engine's few needs.
//
// Each function does one thing and releases what it obtains on every path. This is the only file
// of the engine that includes <windows.h>.
#include <windows.h>

#include <share.h>
#include <stdio.h>

#include "platform/platform.h"

bool PlatformCreateDirectory(const char* path, uint32_t* lastError) {
  if (CreateDirectoryA(path, nullptr)) return true;
  if (lastError) *lastError = GetLastError();
  return false;
}

uint32_t PlatformGetFileAttributes(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  return attributes == INVALID_FILE_ATTRIBUTES ? kInvalidFileAttributes : attributes;
}

bool PlatformSetFileAttributes(const char* path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) != 0;
}

// The entry's time is local time. The last-write time read from the file is turned into local
// time and then overwritten; should the conversion refuse the DOS value, that local copy of the old
// time is what goes back, so the file keeps its time. Creation and access times are written back
// as they were read.
bool PlatformStampFileTime(const char* path, uint32_t dosDateTime) {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool stamped = false;
  FILETIME created, accessed, written;
  if (GetFileTime(file, &created, &accessed, &written)) {
    FILETIME local;
    FileTimeToLocalFileTime(&written, &local);
    DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                          static_cast<WORD>(dosDateTime & 0xFFFF), &local);
    LocalFileTimeToFileTime(&local, &written);
    stamped = SetFileTime(file, &created, &accessed, &written) != 0;
  }
  CloseHandle(file);
  return stamped;
}

bool PlatformFullPath(const char* path, char* fullPath, uint32_t size) {
  const DWORD length = GetFullPathNameA(path, size, fullPath, nullptr);
  return length != 0 && length < size;
}

int PlatformRemoveFile(const char* path) { return remove(path); }

FILE* PlatformOpenFile(const char* path, const char* mode, int shareIndex) {
  int sharing = _SH_DENYNO;
  if (shareIndex == 0) sharing = _SH_DENYRD;
  if (shareIndex == 1) sharing = _SH_DENYWR;
  return _fsopen(path, mode, sharing);
}

void PlatformShowError(WindowHandle owner, const char* text, const char* caption) {
  MessageBoxA(static_cast<HWND>(owner), text, caption, MB_ICONERROR | MB_OK);
}

void PlatformSetControlText(WindowHandle dialog, int controlId, const char* text) {
  SetDlgItemTextA(static_cast<HWND>(dialog), controlId, text);
}
