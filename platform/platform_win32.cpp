// The Win32 side of the platform layer: the real system calls behind the engine's few needs.
//
// Each function does one thing and releases what it obtains on every path. This is the only file
// of the engine that includes <windows.h>; platform_win32_ui.cpp serves the setup's front end.
//
// Files below the target folder: before a path is used, every part of it below the target folder
// that exists is looked at, and a reparse point among them (a symbolic link, a junction, a mount
// point) refuses the entry, so the extraction never writes, deletes or stamps through one. What
// lies above the target folder is the user's choice and is not looked at.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

// folder followed by name, in a path buffer; false when the two do not fit.
bool JoinPath(const char* folder, const char* name, char path[kMaxPath]) {
  const size_t folderLength = strlen(folder);
  const size_t nameLength = strlen(name);
  if (folderLength + nameLength >= static_cast<size_t>(kMaxPath)) return false;
  memcpy(path, folder, folderLength);
  memcpy(path + folderLength, name, nameLength + 1);
  return true;
}

// True when a part of the entry's path below the target folder is a reparse point: each folder
// of the name in turn, and the entry's own path when withLeaf is set. The first part that does
// not exist ends the look, since nothing can exist beneath it.
bool ReparsePointOnTheWay(const char* folder, const char* name, bool withLeaf) {
  char path[kMaxPath];
  if (!JoinPath(folder, name, path)) return false;
  char* const parts = path + strlen(folder);
  for (char* at = parts;; at++) {
    const char c = *at;
    if (c != '\\' && c != '\0') continue;
    if (c == '\0' && !withLeaf) return false;
    *at = '\0';
    const DWORD attributes = GetFileAttributesA(path);
    *at = c;
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    if (c == '\0') return false;
  }
}

// Creates every missing folder of the path up to its last backslash, the target folder's own
// missing levels included. Failures are not examined: they show when the file is created.
void CreateFoldersOf(char path[kMaxPath]) {
  for (char* at = path; *at != '\0'; at++) {
    if (*at != '\\' || at == path || at[-1] == ':') continue;
    *at = '\0';
    CreateDirectoryA(path, nullptr);
    *at = '\\';
  }
}

}  // namespace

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

// --- files below the target folder ----------------------------------------------------------

int PlatformProbeEntry(const char* folder, const char* name) {
  char path[kMaxPath];
  if (!JoinPath(folder, name, path)) return kEntryOpMissing;
  if (ReparsePointOnTheWay(folder, name, true)) return kEntryOpLinked;
  return GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES ? kEntryOpMissing : kEntryOpTaken;
}

int PlatformDeleteEntry(const char* folder, const char* name) {
  char path[kMaxPath];
  if (!JoinPath(folder, name, path)) return kEntryOpFailed;
  if (ReparsePointOnTheWay(folder, name, true)) return kEntryOpLinked;
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kEntryOpMissing;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kEntryOpFailed;
  // DeleteFileA refuses read-only files, as the engine expects.
  return DeleteFileA(path) ? kEntryOpDone : kEntryOpFailed;
}

int PlatformCreateEntryFile(const char* folder, const char* name, FILE** file) {
  *file = nullptr;
  char path[kMaxPath];
  if (!JoinPath(folder, name, path)) return kEntryOpFailed;
  if (ReparsePointOnTheWay(folder, name, false)) return kEntryOpLinked;
  CreateFoldersOf(path);
  // Looked at again now that the folders stand: one made meanwhile by someone else counts too.
  if (ReparsePointOnTheWay(folder, name, false)) return kEntryOpLinked;
  const HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? kEntryOpTaken
                                                                        : kEntryOpFailed;
  }
  // The handle becomes a C stream; closing the stream closes the handle.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileA(path);
    return kEntryOpFailed;
  }
  *file = _fdopen(descriptor, "w+b");
  if (*file == nullptr) {
    _close(descriptor);
    DeleteFileA(path);
    return kEntryOpFailed;
  }
  return kEntryOpDone;
}

int PlatformReplaceEntry(const char* folder, const char* temporary, const char* name) {
  char from[kMaxPath];
  char to[kMaxPath];
  if (!JoinPath(folder, temporary, from) || !JoinPath(folder, name, to)) return kEntryOpFailed;
  if (ReparsePointOnTheWay(folder, name, true)) return kEntryOpLinked;
  // A read-only file or a folder at the entry's path stays. Windows refuses to replace either; the
  // rule is made here as well, so that it holds where a rename would let it pass (Wine does).
  const DWORD present = GetFileAttributesA(to);
  if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return kEntryOpFailed;
  }
  if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_READONLY) != 0) {
    return kEntryOpReadOnly;
  }
  // One rename on the same volume: the old file is replaced or stays.
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? kEntryOpDone : kEntryOpFailed;
}

int PlatformStampEntry(const char* folder, const char* name, uint32_t dosDateTime,
                       uint32_t attributes) {
  char path[kMaxPath];
  if (!JoinPath(folder, name, path)) return kEntryOpFailed;
  if (ReparsePointOnTheWay(folder, name, true)) return kEntryOpLinked;
  const DWORD present = GetFileAttributesA(path);
  if (present == INVALID_FILE_ATTRIBUTES) return kEntryOpMissing;
  if (present & FILE_ATTRIBUTE_DIRECTORY) return kEntryOpFailed;
  // The time first: it needs the file opened for writing, which a read-only file refuses.
  PlatformStampFileTime(path, dosDateTime);
  return SetFileAttributesA(path, attributes) ? kEntryOpDone : kEntryOpFailed;
}
