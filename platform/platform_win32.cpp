// The Win32 side of the platform layer: the real system calls behind the engine's few needs.
//
// Each function does one thing and releases what it obtains on every path. This is the only file
// of the engine that includes <windows.h>; platform_win32_ui.cpp serves the setup's front end.
//
// Files below the target folder go through the wide functions. Their paths are joined in UTF-16
// from two texts in two code pages: the target folder in the system's ANSI code page (as the
// dialog and the registry give it) and the entry's name in code page 1252 (as the payload stores
// it), so that Müller.txt installs as Müller.txt on a Russian or a Japanese Windows too.
//
// The setup runs as administrator, and a standard user may own the target folder: whatever stands
// in it may be swapped at any moment. So the work inside it is done from folder handles, as the
// POSIX twin does with openat: the target folder is opened by its path, without following a
// reparse point at it, and each folder below it is opened relative to the one before, also
// without following one; each is checked by its handle, and a reparse point that stands for
// another name (a symbolic link, a junction, a mount point) refuses the entry. Files are then
// created, replaced, deleted, attributed and stamped relative to the handle of their folder
// (NtCreateFile with a root directory; NtSetInformationFile for rename, delete and attributes), so
// no folder can be swapped for a junction between the check and the use. A deduplicated file or a
// cloud placeholder is a reparse point too, but it is the file itself and passes. What lies above
// the target folder is the user's choice and is followed as usual.
// (Wine 8 cannot make junctions, so this race cannot be shown under Wine; every install runs
// through these calls all the same.)
#include <windows.h>
#include <winternl.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

constexpr UINT kEntryCodePage = 1252;  // the code page of the payload's names
// A scanner or an indexer may be reading a fresh file: the stamp shares it with them all.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The status codes that the entry operations tell apart.
constexpr NTSTATUS kStatusNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusPathNotFound = static_cast<NTSTATUS>(0xC000003A);
constexpr ULONG kFileNonDirectory = 0x00000040;  // FILE_NON_DIRECTORY_FILE
constexpr ULONG kFileOpen = 0x00000001;          // FILE_OPEN
constexpr ULONG kObjectCaseInsensitive = 0x40;   // OBJ_CASE_INSENSITIVE, as Win32 opens names
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
constexpr ACCESS_MASK kAttributeAccess = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;

// The native calls, looked up in ntdll (always loaded, and never taken from another folder)
// rather than imported, so that the setup imports nothing but its usual system DLLs.
using CreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                        PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                        ULONG, PVOID, ULONG);
using FileInformationCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                             FILE_INFORMATION_CLASS);
struct NativeCalls {
  CreateFileCall createFile;
  FileInformationCall queryFile;
  FileInformationCall setFile;
};
NativeCalls Native;  // zero until the first entry operation finds them

// The file index of the entry file this run made last, 0 when none waits to be put in place. No
// handle holds the file between its stream's close and the rename, so whoever may write in the
// target could put another file under its name then; the rename goes only through a handle
// whose file has this index.
LONGLONG MadeFileIndex;

LONGLONG FileIndexOf(HANDLE file) {
  FILE_INTERNAL_INFORMATION internal;
  IO_STATUS_BLOCK io;
  return Native.queryFile(file, &io, &internal, sizeof internal, FileInternalInformation) >= 0
             ? internal.IndexNumber.QuadPart
             : 0;
}

bool HaveNativeCalls() {
  if (Native.setFile) return true;
  static const char* const kNames[] = {"NtCreateFile", "NtQueryInformationFile",
                                       "NtSetInformationFile"};
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  FARPROC found[3];
  for (int i = 0; i < 3; i++) {
    found[i] = ntdll ? GetProcAddress(ntdll, kNames[i]) : nullptr;
    if (!found[i]) return false;
  }
  static_assert(sizeof found == sizeof Native, "one pointer for each call");
  memcpy(&Native, found, sizeof Native);
  return true;
}

// --- the protection of a folder the setup creates ------------------------------------------------

// The protection Program Files has: Administrators and SYSTEM have full control, Users may read
// and execute, each for the folder and everything below it, and nothing is inherited from the
// parent, whose rights (under C:\ every authenticated user may modify what is made there) would
// let any user replace the product's programs. As SDDL:
//   D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)
// A self-relative security descriptor laid out field by field: constant data, no code to build it.
template <int Parts>
struct NtAuthoritySid {  // S-1-5-...
  BYTE revision;
  BYTE partCount;
  BYTE authority[6];
  DWORD parts[Parts];
};
template <int Parts>
struct AllowedEntry {  // an ACCESS_ALLOWED_ACE
  ACE_HEADER header;
  ACCESS_MASK access;
  NtAuthoritySid<Parts> sid;
};
struct FolderProtection {
  SECURITY_DESCRIPTOR_RELATIVE head;
  ACL acl;
  AllowedEntry<1> system;
  AllowedEntry<2> administrators;
  AllowedEntry<2> users;
};
constexpr BYTE kInheritedBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr FolderProtection kFolderProtection = {
    {SECURITY_DESCRIPTOR_REVISION, 0, SE_SELF_RELATIVE | SE_DACL_PRESENT | SE_DACL_PROTECTED,
     0, 0, 0, offsetof(FolderProtection, acl)},
    {ACL_REVISION, 0, sizeof(FolderProtection) - offsetof(FolderProtection, acl), 3, 0},
    {{ACCESS_ALLOWED_ACE_TYPE, kInheritedBelow, sizeof(AllowedEntry<1>)}, FILE_ALL_ACCESS,
     {1, 1, {0, 0, 0, 0, 0, 5}, {SECURITY_LOCAL_SYSTEM_RID}}},
    {{ACCESS_ALLOWED_ACE_TYPE, kInheritedBelow, sizeof(AllowedEntry<2>)}, FILE_ALL_ACCESS,
     {1, 2, {0, 0, 0, 0, 0, 5}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}}},
    {{ACCESS_ALLOWED_ACE_TYPE, kInheritedBelow, sizeof(AllowedEntry<2>)},
     FILE_GENERIC_READ | FILE_GENERIC_EXECUTE,
     {1, 2, {0, 0, 0, 0, 0, 5}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}}},
};

// A new folder with that protection; an existing folder is left as it is.
BOOL CreateProtectedFolder(const WCHAR* path) {
  SECURITY_ATTRIBUTES protection = {sizeof protection,
                                    const_cast<FolderProtection*>(&kFolderProtection), FALSE};
  return CreateDirectoryW(path, &protection);
}

// --- entries below the target folder ----------------------------------------------------------

// An entry's path, walked: the open folder that holds the entry, the entry itself when it was
// asked for and stands there, and the texts they were opened by.
struct EntryWalk {
  HANDLE folder;
  HANDLE entry;         // INVALID_HANDLE_VALUE unless kEntryOpTaken
  DWORD attributes;     // the entry's, when open
  UNICODE_STRING leaf;  // the entry's last part, in `text`
  WCHAR text[8 + kMaxPath];  // the NT form of the target folder, then the entry's name
  WCHAR* dosPath;            // the joined path in its Win32 form, within `text`
};

void CloseWalk(EntryWalk* walk) {
  if (walk->entry != INVALID_HANDLE_VALUE) CloseHandle(walk->entry);
  if (walk->folder != INVALID_HANDLE_VALUE) CloseHandle(walk->folder);
  walk->entry = walk->folder = INVALID_HANDLE_VALUE;
}

void SetName(UNICODE_STRING* name, WCHAR* text, size_t length) {
  name->Buffer = text;
  name->Length = static_cast<USHORT>(length * sizeof(WCHAR));
  name->MaximumLength = name->Length;
}

// Opens `name` in the folder `root` (null: `name` is a full NT path), never following a reparse
// point at it; a folder it creates inherits from `root`.
NTSTATUS OpenInFolder(HANDLE root, UNICODE_STRING* name, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options, HANDLE* handle) {
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, name, kObjectCaseInsensitive, root, nullptr);
  IO_STATUS_BLOCK io;
  const NTSTATUS status = Native.createFile(
      handle, access | SYNCHRONIZE, &object, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) *handle = INVALID_HANDLE_VALUE;
  return status;
}

// Whether an open file or folder stands for another name, checked by its handle (what the
// handle holds is what the next step uses); its attributes into *attributes. One whose tag
// cannot be read counts as a link.
bool LeadsElsewhere(HANDLE handle, DWORD* attributes) {
  FILE_ATTRIBUTE_TAG_INFORMATION tag;
  IO_STATUS_BLOCK io;
  if (Native.queryFile(handle, &io, &tag, sizeof tag, FileAttributeTagInformation) < 0) {
    *attributes = 0;
    return true;
  }
  *attributes = tag.FileAttributes;
  return LeadsToAnotherName(tag.FileAttributes, tag.ReparseTag);
}

// Deletes an open file (opened with DELETE access) when its handle is closed.
bool DeleteOnClose(HANDLE file) {
  FILE_DISPOSITION_INFORMATION disposition = {TRUE};
  IO_STATUS_BLOCK io;
  return Native.setFile(file, &io, &disposition, sizeof disposition,
                        FileDispositionInformation) >= 0;
}

// Joins the folder and the name into `path`, each from its own code page. The folder's length
// in characters, its closing backslash included; -1 when the path does not fit or a text does
// not convert.
int JoinEntryPath(const char* folder, const char* name, WCHAR* path) {
  int folderLength = 0;
  if (folder[0] != '\0') {
    folderLength = MultiByteToWideChar(CP_ACP, 0, folder, -1, path, kMaxPath) - 1;
    if (folderLength < 0) return -1;
  }
  if (MultiByteToWideChar(kEntryCodePage, 0, name, -1, path + folderLength,
                          kMaxPath - folderLength) == 0) {
    return -1;
  }
  return folderLength;
}

// Walks to the entry: the target folder (a full path) is opened by its NT path, and each folder of
// the name after it relative to the one before, none through a reparse point at it: each is
// checked by its handle, the target folder too (what lies above it is the caller's and is
// followed). With `create`, missing folders below the target folder are made, inheriting from
// it; the target folder itself must stand (the setup makes it, with its protection, before it
// extracts, and makes it only so). Then, when `access` is not 0,
// the entry itself is opened with it. kEntryOpTaken with walk->entry open, or kEntryOpDone with
// only the folder open (nothing stands at the entry's path, or it was not asked for); otherwise
// nothing is left open: kEntryOpMissing for a folder on the way that does not exist,
// kEntryOpLinked for a reparse point on the way or at the entry's path, kEntryOpFailed.
int WalkToEntry(const char* folder, const char* name, bool create, ACCESS_MASK access,
                EntryWalk* walk) {
  walk->folder = walk->entry = INVALID_HANDLE_VALUE;
  WCHAR* const dos = walk->text + 8;
  const int folderLength = HaveNativeCalls() ? JoinEntryPath(folder, name, dos) : -1;
  if (folderLength < 3) return kEntryOpFailed;
  walk->dosPath = dos;
  // The NT form: \??\C:\... for a drive, \??\UNC\server\... for \\server\....
  const bool network = dos[0] == L'\\' && dos[1] == L'\\';
  WCHAR* part = network ? walk->text + 2 : walk->text + 4;
  memcpy(part, network ? L"\\??\\UNC" : L"\\??\\", (network ? 7 : 4) * sizeof(WCHAR));
  // The target folder's own text ends before its closing backslash, except after a drive.
  WCHAR* end = dos + folderLength - (dos[folderLength - 2] == L':' ? 0 : 1);
  HANDLE root = nullptr;
  for (;;) {
    UNICODE_STRING partName;
    SetName(&partName, part, static_cast<size_t>(end - part));
    HANDLE next;
    const NTSTATUS status =
        OpenInFolder(root, &partName, kFolderAccess, kShareAll,
                     create && root != nullptr ? FILE_OPEN_IF : kFileOpen, FILE_DIRECTORY_FILE,
                     &next);
    if (root) CloseHandle(root);
    // The NT prefix of a network path took the place of its first backslash; the Win32 form,
    // which the folder listing goes by, gets it back once the target folder is opened.
    if (network) dos[0] = L'\\';
    walk->folder = INVALID_HANDLE_VALUE;
    if (status < 0) {
      return status == kStatusNameNotFound || status == kStatusPathNotFound ? kEntryOpMissing
                                                                            : kEntryOpFailed;
    }
    DWORD attributes;
    if (LeadsElsewhere(next, &attributes)) {
      CloseHandle(next);
      return kEntryOpLinked;
    }
    walk->folder = root = next;
    part = end + (*end == L'\\');
    end = part;
    while (*end != L'\\' && *end != L'\0') end++;
    if (*end == L'\0') break;
  }
  SetName(&walk->leaf, part, static_cast<size_t>(end - part));
  if (access == 0) return kEntryOpDone;
  const NTSTATUS status =
      OpenInFolder(root, &walk->leaf, access, kShareAll, kFileOpen, 0, &walk->entry);
  if (status == kStatusNameNotFound) return kEntryOpDone;
  if (status >= 0 && !LeadsElsewhere(walk->entry, &walk->attributes)) return kEntryOpTaken;
  const int result = status < 0 ? kEntryOpFailed : kEntryOpLinked;
  CloseWalk(walk);
  return result;
}

// Sets the last-write time of an open file from an MS-DOS time (local time), when one is given,
// and its attributes, when they are not 0; the other times stay. 0 leaves a time or the
// attributes as they are: a DOS value the conversion refuses leaves the file its time (false).
bool SetBasicInformation(HANDLE file, const uint32_t* dosDateTime, DWORD attributes) {
  FILE_BASIC_INFORMATION basic = {};
  basic.FileAttributes = attributes;
  FILETIME local;
  FILETIME written;
  bool converted = dosDateTime == nullptr;
  if (!converted && DosDateTimeToFileTime(static_cast<WORD>(*dosDateTime >> 16),
                                          static_cast<WORD>(*dosDateTime & 0xFFFF), &local) &&
      LocalFileTimeToFileTime(&local, &written)) {
    basic.LastWriteTime.LowPart = written.dwLowDateTime;
    basic.LastWriteTime.HighPart = static_cast<LONG>(written.dwHighDateTime);
    converted = true;
  }
  IO_STATUS_BLOCK io;
  return Native.setFile(file, &io, &basic, sizeof basic, FileBasicInformation) >= 0 && converted;
}

// FILE_ATTRIBUTE_NORMAL stands for no attributes, since 0 means "unchanged".
bool SetAttributesOf(HANDLE file, DWORD attributes) {
  return SetBasicInformation(file, nullptr, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

bool PlatformCreateDirectory(const char* path, uint32_t* lastError) {
  WCHAR widePath[kMaxPath];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, kMaxPath) == 0) {
    if (lastError) *lastError = GetLastError();
    return false;
  }
  if (CreateProtectedFolder(widePath)) return true;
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
  // Opened for writing: a read-only file refuses, and keeps its time.
  const HANDLE file = CreateFileW(widePath, GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool stamped = HaveNativeCalls() && SetBasicInformation(file, &dosDateTime, 0);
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
  WCHAR wide[kMaxPath];
  if (MultiByteToWideChar(kEntryCodePage, 0, text, -1, wide, kMaxPath) == 0) wide[0] = L'\0';
  SetDlgItemTextW(static_cast<HWND>(dialog), controlId, wide);
}

// --- files below the target folder ----------------------------------------------------------

int PlatformProbeEntry(const char* folder, const char* name, char* found) {
  // Windows finds the name in any letter case itself; the name is returned as it came.
  strcpy(found, name);
  EntryWalk walk;
  int result = WalkToEntry(folder, name, false, FILE_READ_ATTRIBUTES, &walk);
  if (result == kEntryOpTaken && (walk.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    result = kEntryOpNotAFile;
  }
  CloseWalk(&walk);
  return result == kEntryOpTaken || result == kEntryOpNotAFile || result == kEntryOpLinked
             ? result
             : kEntryOpMissing;
}

int PlatformListEntryFolder(const char* folder, const char* name,
                            void (*take)(void* user, const char* leaf), void* user) {
  // The folders on the way are checked by their handles first. The listing itself goes by the
  // path: it only brings names, and whatever is done with them is done from handles again.
  EntryWalk walk;
  const int walked = WalkToEntry(folder, name, false, 0, &walk);
  CloseWalk(&walk);
  if (walked != kEntryOpDone) return walked;
  walk.leaf.Buffer[0] = L'*';  // in place of the entry's last part
  walk.leaf.Buffer[1] = L'\0';
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(walk.dosPath, &found);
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

void PlatformStandingName(const char* folder, const char* name, char* standing) {
  strcpy(standing, name);
  WCHAR path[kMaxPath];
  WCHAR longPath[kMaxPath];
  if (JoinEntryPath(folder, name, path) < 0) return;
  const DWORD length = GetLongPathNameW(path, longPath, kMaxPath);
  if (length == 0 || length >= static_cast<DWORD>(kMaxPath)) return;
  // The long path's last parts, as many as the name has, are the name as the folder holds it.
  int parts = 1;
  for (const char* c = name; *c != '\0'; c++) parts += *c == '\\';
  const WCHAR* start = longPath + length;
  while (start > longPath && !(start[-1] == L'\\' && --parts == 0)) start--;
  if (parts != 0) return;
  // A character code page 1252 lacks becomes '?', which no name of a rule holds; never its
  // best fit, which could turn a name such as a full-width one into the kept file's.
  char converted[kMaxPath];
  if (WideCharToMultiByte(kEntryCodePage, WC_NO_BEST_FIT_CHARS, start, -1, converted, kMaxPath,
                          nullptr, nullptr) > 0) {
    strcpy(standing, converted);
  }
}

int PlatformDeleteEntry(const char* folder, const char* name) {
  EntryWalk walk;
  int result = WalkToEntry(folder, name, false, DELETE | FILE_READ_ATTRIBUTES, &walk);
  if (result == kEntryOpTaken) {
    // Folders and read-only files stay, as DeleteFileW leaves them and as the engine expects.
    const DWORD staying = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY;
    result = (walk.attributes & staying) == 0 && DeleteOnClose(walk.entry) ? kEntryOpDone
                                                                           : kEntryOpFailed;
  } else if (result == kEntryOpDone) {
    result = kEntryOpMissing;
  }
  CloseWalk(&walk);
  return result;
}

int PlatformCreateEntryFile(const char* folder, const char* name, FILE** file) {
  *file = nullptr;
  EntryWalk walk;
  int result = WalkToEntry(folder, name, true, 0, &walk);
  if (result == kEntryOpDone) {
    const NTSTATUS status =
        OpenInFolder(walk.folder, &walk.leaf, GENERIC_READ | GENERIC_WRITE | DELETE,
                     FILE_SHARE_READ, FILE_CREATE, kFileNonDirectory, &walk.entry);
    result = status == kStatusNameCollision ? kEntryOpTaken : kEntryOpFailed;
    // The handle becomes a C stream; closing the stream closes the handle. Should that fail,
    // the new file goes through its own handle.
    const int descriptor =
        status < 0 ? -1 : _open_osfhandle(reinterpret_cast<intptr_t>(walk.entry), _O_RDWR | _O_BINARY);
    *file = descriptor >= 0 ? _fdopen(descriptor, "w+b") : nullptr;
    if (*file != nullptr) {
      MadeFileIndex = FileIndexOf(walk.entry);
      result = kEntryOpDone;
    } else if (status >= 0) {
      DeleteOnClose(walk.entry);
      if (descriptor < 0) CloseHandle(walk.entry);
      if (descriptor >= 0) _close(descriptor);
    }
    walk.entry = INVALID_HANDLE_VALUE;
  }
  CloseWalk(&walk);
  return result == kEntryOpMissing ? kEntryOpFailed : result;
}

int PlatformReplaceEntry(const char* folder, const char* temporary, const char* name,
                         bool replaceReadOnly) {
  // Both names share their folder: the one the temporary file's name leads to.
  EntryWalk walk;
  int result = WalkToEntry(folder, temporary, false, DELETE | FILE_READ_ATTRIBUTES, &walk);
  const LONGLONG made = MadeFileIndex;
  MadeFileIndex = 0;
  if (result != kEntryOpTaken || made == 0 || FileIndexOf(walk.entry) != made) {
    CloseWalk(&walk);
    return result == kEntryOpLinked ? kEntryOpLinked : kEntryOpFailed;
  }
  // The entry's last part, the new name of the rename relative to the folder's handle.
  struct {
    FILE_RENAME_INFORMATION head;
    WCHAR room[kMaxPath];
  } rename;
  const char* const separator = strrchr(name, '\\');
  const int length = MultiByteToWideChar(kEntryCodePage, 0, separator ? separator + 1 : name, -1,
                                         rename.head.FileName, kMaxPath) - 1;
  rename.head.ReplaceIfExists = TRUE;
  rename.head.RootDirectory = walk.folder;
  rename.head.FileNameLength = static_cast<ULONG>(length * sizeof(WCHAR));
  UNICODE_STRING target;
  SetName(&target, rename.head.FileName, length > 0 ? static_cast<size_t>(length) : 0);
  // A folder at the entry's path stays. A read-only file stays too, unless it may be replaced:
  // Windows replaces no read-only file, so its attribute goes first. (Wine would replace it
  // as it is; Windows is the stricter.) Its handle is closed before the rename: Windows replaces
  // no file that is open.
  HANDLE present = INVALID_HANDLE_VALUE;
  DWORD attributes = 0;
  const NTSTATUS opened = length > 0 ? OpenInFolder(walk.folder, &target, kAttributeAccess,
                                                    kShareAll, kFileOpen, 0, &present)
                                     : kStatusNameCollision;
  result = kEntryOpFailed;
  if (opened >= 0 && LeadsElsewhere(present, &attributes)) {
    result = kEntryOpLinked;
  } else if (opened >= 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
  } else if ((attributes & FILE_ATTRIBUTE_READONLY) && !replaceReadOnly) {
    result = kEntryOpReadOnly;
  } else if (opened >= 0 || opened == kStatusNameNotFound) {
    const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (!readOnly || SetAttributesOf(present, attributes & ~FILE_ATTRIBUTE_READONLY)) {
      if (present != INVALID_HANDLE_VALUE) CloseHandle(present);
      present = INVALID_HANDLE_VALUE;
      // One rename on the same volume: the old file is replaced or stays.
      IO_STATUS_BLOCK io;
      if (Native.setFile(walk.entry, &io, &rename, sizeof rename, FileRenameInformation) >= 0) {
        result = kEntryOpDone;
      } else if (readOnly && OpenInFolder(walk.folder, &target, kAttributeAccess, kShareAll,
                                          kFileOpen, 0, &present) >= 0) {
        SetAttributesOf(present, attributes);  // read-only again: the old file stays
      }
    }
  }
  if (present != INVALID_HANDLE_VALUE) CloseHandle(present);
  CloseWalk(&walk);
  return result;
}

int PlatformStampEntry(const char* folder, const char* name, uint32_t dosDateTime,
                       uint32_t attributes) {
  EntryWalk walk;
  int result = WalkToEntry(folder, name, false, kAttributeAccess, &walk);
  if (result == kEntryOpDone) result = kEntryOpMissing;
  if (result == kEntryOpTaken) {
    result = kEntryOpFailed;
    if ((walk.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // The time first, and not for a read-only file, which keeps its time (opening it for
      // writing, as the time once needed, would fail). The attributes follow either way.
      const bool readOnly = (walk.attributes & FILE_ATTRIBUTE_READONLY) != 0;
      if (!readOnly) SetBasicInformation(walk.entry, &dosDateTime, 0);
      if (SetAttributesOf(walk.entry, attributes)) result = kEntryOpDone;
    }
  }
  CloseWalk(&walk);
  return result;
}
