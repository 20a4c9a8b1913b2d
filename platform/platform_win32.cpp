// The Win32 side of the platform layer: the real system calls behind the engine's few needs.
//
// Each function does one thing and releases what it obtains on every path. This is the only file
// of the engine that includes <windows.h>; platform_win32_ui.cpp serves the setup's front end.
//
// Files below the target folder go through the wide functions. Their paths are joined in UTF-16
// from two texts in two code pages: the target folder in the system's ANSI code page (as the
// dialog and the registry give it) and the entry's name in code page 1252 (as the payload stores
// it), so that Müller.txt installs as Müller.txt on a Russian or a Japanese Windows too. Before a
// path is used, every part of it below the target folder that exists is looked at, and a reparse
// point among them that stands for another name (a symbolic link, a junction, a mount point)
// refuses the entry, so the extraction never writes, deletes or stamps through one. A deduplicated
// file or a cloud placeholder is a reparse point too, but it is the file itself and passes. What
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

constexpr UINT kEntryCodePage = 1252;  // the code page of the payload's names
// A scanner or an indexer may be reading a fresh file: the stamp shares it with them all.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An entry's path in UTF-16, and what stands at it.
struct EntryPath {
  WCHAR path[kMaxPath];
  DWORD attributes;  // of the entry's path when looked at; INVALID_FILE_ATTRIBUTES when missing
};

// Whether the part of the path that ends here leads to another name. The tag of a reparse point
// comes with the find data; one that cannot be read counts as a link.
bool LeadsElsewhere(const WCHAR* path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return true;
  FindClose(search);
  return LeadsToAnotherName(found.dwFileAttributes, found.dwReserved0);
}

// The one look before an entry's path is used: joins the folder and the name (each from its own
// code page), then looks at each part below the target folder in turn, and at the entry's own path
// when withLeaf is set. The first part that does not exist ends the look, since nothing can exist
// beneath it. Returns kEntryOpDone with entry->attributes set, kEntryOpLinked, or kEntryOpFailed
// when the path cannot be formed (it does not fit, or a text does not convert).
int LookAtEntry(const char* folder, const char* name, bool withLeaf, EntryPath* entry) {
  entry->attributes = INVALID_FILE_ATTRIBUTES;
  int folderLength = 0;
  if (folder[0] != '\0') {
    folderLength = MultiByteToWideChar(CP_ACP, 0, folder, -1, entry->path, kMaxPath) - 1;
    if (folderLength < 0) return kEntryOpFailed;
  }
  WCHAR* const parts = entry->path + folderLength;
  if (MultiByteToWideChar(kEntryCodePage, 0, name, -1, parts, kMaxPath - folderLength) == 0) {
    return kEntryOpFailed;
  }
  for (WCHAR* at = parts;; at++) {
    const WCHAR c = *at;
    if (c != L'\\' && c != L'\0') continue;
    if (c == L'\0' && !withLeaf) return kEntryOpDone;
    *at = L'\0';
    const DWORD attributes = GetFileAttributesW(entry->path);
    const bool linked = attributes != INVALID_FILE_ATTRIBUTES &&
                        LeadsElsewhere(entry->path, attributes);
    *at = c;
    if (linked) return kEntryOpLinked;
    if (attributes == INVALID_FILE_ATTRIBUTES) return kEntryOpDone;
    if (c == L'\0') {
      entry->attributes = attributes;
      return kEntryOpDone;
    }
  }
}

// Creates every missing folder of the path up to its last backslash, the target folder's own
// missing levels included. Failures are not examined: they show when the file is created.
void CreateFoldersOf(WCHAR* path) {
  for (WCHAR* at = path; *at != L'\0'; at++) {
    if (*at != L'\\' || at == path || at[-1] == L':') continue;
    *at = L'\0';
    CreateDirectoryW(path, nullptr);
    *at = L'\\';
  }
}

// The entry's MS-DOS time (local time) as the last-write time of an open file; creation and
// access times are written back as they were read. Should the conversion refuse the DOS value,
// the local copy of the old time is what goes back, so the file keeps its time.
bool StampLastWriteTime(HANDLE file, uint32_t dosDateTime) {
  FILETIME created, accessed, written;
  if (!GetFileTime(file, &created, &accessed, &written)) return false;
  FILETIME local;
  FileTimeToLocalFileTime(&written, &local);
  DosDateTimeToFileTime(static_cast<WORD>(dosDateTime >> 16),
                        static_cast<WORD>(dosDateTime & 0xFFFF), &local);
  LocalFileTimeToFileTime(&local, &written);
  return SetFileTime(file, &created, &accessed, &written) != 0;
}

// Opens an existing file for writing its time; a read-only file refuses, and keeps its time.
bool StampFileTimeW(const WCHAR* path, uint32_t dosDateTime) {
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool stamped = StampLastWriteTime(file, dosDateTime);
  CloseHandle(file);
  return stamped;
}

// SetFileAttributesW takes FILE_ATTRIBUTE_NORMAL, not 0, for a file without attributes.
bool SetAttributesW(const WCHAR* path, DWORD attributes) {
  return SetFileAttributesW(path, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) != 0;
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

bool PlatformStampFileTime(const char* path, uint32_t dosDateTime) {
  WCHAR widePath[kMaxPath];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, kMaxPath) == 0) return false;
  return StampFileTimeW(widePath, dosDateTime);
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
  WCHAR wide[kMaxPath];
  if (MultiByteToWideChar(kEntryCodePage, 0, text, -1, wide, kMaxPath) == 0) wide[0] = L'\0';
  SetDlgItemTextW(static_cast<HWND>(dialog), controlId, wide);
}

// --- files below the target folder ----------------------------------------------------------

int PlatformProbeEntry(const char* folder, const char* name, char* found) {
  // Windows finds the name in any letter case itself; the name is returned as it came.
  strcpy(found, name);
  EntryPath entry;
  const int look = LookAtEntry(folder, name, true, &entry);
  if (look == kEntryOpLinked) return kEntryOpLinked;
  if (look != kEntryOpDone || entry.attributes == INVALID_FILE_ATTRIBUTES) return kEntryOpMissing;
  return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? kEntryOpNotAFile : kEntryOpTaken;
}

int PlatformListEntryFolder(const char* folder, const char* name,
                            void (*take)(void* user, const char* leaf), void* user) {
  EntryPath entry;
  const int look = LookAtEntry(folder, name, false, &entry);
  if (look != kEntryOpDone) return look;
  WCHAR* const leaf = wcsrchr(entry.path, L'\\');
  WCHAR* const pattern = leaf != nullptr ? leaf + 1 : entry.path;
  if (pattern + 2 > entry.path + kMaxPath - 1) return kEntryOpFailed;
  wcscpy(pattern, L"*");
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(entry.path, &found);
  if (search == INVALID_HANDLE_VALUE) return kEntryOpMissing;
  do {
    char ansi[kMaxPath];
    BOOL lossy = FALSE;
    if (WideCharToMultiByte(kEntryCodePage, WC_NO_BEST_FIT_CHARS, found.cFileName, -1, ansi,
                            kMaxPath, nullptr, &lossy) != 0 &&
        !lossy && strcmp(ansi, ".") != 0 && strcmp(ansi, "..") != 0) {
      take(user, ansi);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return kEntryOpDone;
}

int PlatformRemoveLeftover(const char* folder, const char* name) {
  // A live run holds its temporary file open without delete sharing, so the deletion fails for
  // as long as it lives. (Between closing the file and putting it in place it is not held; a run
  // names its files apart from every other run's, so it then loses the file at worst, never puts
  // another run's in place.)
  return PlatformDeleteEntry(folder, name);
}

uint64_t PlatformRunSeed() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return ((uint64_t(GetCurrentProcessId()) << 32) | now.dwLowDateTime) ^
         (uint64_t(now.dwHighDateTime) << 16);
}

int PlatformDeleteEntry(const char* folder, const char* name) {
  EntryPath entry;
  const int look = LookAtEntry(folder, name, true, &entry);
  if (look != kEntryOpDone) return look;
  if (entry.attributes == INVALID_FILE_ATTRIBUTES) return kEntryOpMissing;
  if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) return kEntryOpFailed;
  // DeleteFileW refuses read-only files, as the engine expects.
  return DeleteFileW(entry.path) ? kEntryOpDone : kEntryOpFailed;
}

int PlatformCreateEntryFile(const char* folder, const char* name, FILE** file) {
  *file = nullptr;
  EntryPath entry;
  int look = LookAtEntry(folder, name, false, &entry);
  if (look != kEntryOpDone) return look;
  CreateFoldersOf(entry.path);
  // Looked at again now that the folders stand: one made meanwhile by someone else counts too.
  look = LookAtEntry(folder, name, false, &entry);
  if (look != kEntryOpDone) return look;
  const HANDLE handle = CreateFileW(entry.path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) ? kEntryOpTaken
                                                                        : kEntryOpFailed;
  }
  // The handle becomes a C stream; closing the stream closes the handle.
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    DeleteFileW(entry.path);
    return kEntryOpFailed;
  }
  *file = _fdopen(descriptor, "w+b");
  if (*file == nullptr) {
    _close(descriptor);
    DeleteFileW(entry.path);
    return kEntryOpFailed;
  }
  return kEntryOpDone;
}

int PlatformReplaceEntry(const char* folder, const char* temporary, const char* name,
                         bool replaceReadOnly) {
  EntryPath from;
  EntryPath to;
  // The temporary file stands beside the entry: the look at the entry covers the folders of both.
  if (LookAtEntry(folder, temporary, false, &from) != kEntryOpDone) return kEntryOpFailed;
  const int look = LookAtEntry(folder, name, true, &to);
  if (look != kEntryOpDone) return look;
  // A folder at the entry's path stays. A read-only file stays too, unless it may be replaced:
  // Windows replaces no read-only file, so its attribute goes first. (Wine would replace it
  // as it is; Windows is the stricter.)
  const DWORD present = to.attributes;
  const bool readOnly = present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_READONLY);
  if (present != INVALID_FILE_ATTRIBUTES && (present & FILE_ATTRIBUTE_DIRECTORY)) {
    return kEntryOpFailed;
  }
  if (readOnly && !replaceReadOnly) return kEntryOpReadOnly;
  if (readOnly && !SetAttributesW(to.path, present & ~FILE_ATTRIBUTE_READONLY)) return kEntryOpFailed;
  // One rename on the same volume: the old file is replaced or stays, read-only again if it was.
  if (MoveFileExW(from.path, to.path, MOVEFILE_REPLACE_EXISTING)) return kEntryOpDone;
  if (readOnly) SetAttributesW(to.path, present);
  return kEntryOpFailed;
}

int PlatformStampEntry(const char* folder, const char* name, uint32_t dosDateTime,
                       uint32_t attributes) {
  EntryPath entry;
  const int look = LookAtEntry(folder, name, true, &entry);
  if (look != kEntryOpDone) return look;
  if (entry.attributes == INVALID_FILE_ATTRIBUTES) return kEntryOpMissing;
  if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) return kEntryOpFailed;
  // The time first: it needs the file opened for writing, which a read-only file refuses.
  StampFileTimeW(entry.path, dosDateTime);
  return SetFileAttributesW(entry.path, attributes) ? kEntryOpDone : kEntryOpFailed;
}
