// The build machine's side of the layer on Windows (see host_files.h): setupkit.exe's walk, reads
// and output (its console: host_console_win32.cpp).
//
// Every name crosses here between the tool's UTF-8 and the system's UTF-16. Items under the
// product folder are opened from their folder's handle (NtCreateFile with a root directory, as
// the setup's own layer does below its target folder), never through a reparse point that stands
// for another name unless the caller follows links; what a handle holds is then checked on that
// very handle. Inputs are opened for reading only and share reading, writing and deletion, so that
// the build locks nobody out of the product's files while it reads them.
//
// What Wine cannot show: it makes no junctions or mount points and reports a Unix symbolic link
// as the item it points to, keeps no ACLs, and lets root open read-only files for writing; the
// calls below are made for Windows, whose rules are the stricter.
#include <windows.h>
#include <winternl.h>
#include <ntsecapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/code_page_1252.h"
#include "platform/device_names.h"
#include "platform/host_files.h"
#include "platform/host_win32_text.h"
#include "platform/platform.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kFileAccess = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK kStatusAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;

constexpr DWORD kErrorStoppedOnSymlink = 681;  // ERROR_STOPPED_ON_SYMLINK, which the headers lack

// FILETIME counts 100-nanosecond units from 1601-01-01 UTC.
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsFrom1601To1970 = 11644473600LL;

// --- errors ------------------------------------------------------------------------------------

// The errno that words a Win32 error as the POSIX side's would be worded.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_CANNOT_MAKE:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_CANT_RESOLVE_FILENAME:
    case kErrorStoppedOnSymlink:
      return ELOOP;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
      return EINVAL;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
  }
  return EIO;
}

// Leaves errno set from the thread's last error; false, for the callers' returns.
bool FailWithLastError() {
  errno = ErrnoOf(GetLastError());
  return false;
}

bool Fail(int error) {
  errno = error;
  return false;
}

// --- the native calls ----------------------------------------------------------------------------

using CreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

// Looked up in ntdll, which every process has loaded, so that the program imports no more than
// the usual system DLLs.
struct NativeCalls {
  CreateFileCall createFile;
  StatusToErrorCall statusToError;
};

const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls found = {};
    if (const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
      found.createFile = reinterpret_cast<CreateFileCall>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
      found.statusToError = reinterpret_cast<StatusToErrorCall>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
    return found;
  }();
  return calls;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, wcslen(prefix), prefix) == 0;
}

}  // namespace

// --- names ---------------------------------------------------------------------------------------

bool WideFromUtf8(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
  if (length <= 0) return Fail(EINVAL);
  wide.resize(size_t(length));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &wide[0], length);
  return true;
}

std::string Utf8FromWide(const wchar_t* text, size_t length) {
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; i++) {
    uint32_t c = uint16_t(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && uint16_t(text[i + 1]) >= 0xDC00 &&
        uint16_t(text[i + 1]) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint16_t(text[i + 1]) - 0xDC00);
      i++;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

// The prefix also switches off the rewriting of '/' and of "..", so GetFullPathNameW does that
// first.
bool WideSystemPath(const std::string& path, std::wstring& wide) {
  if (!WideFromUtf8(path, wide)) return false;
  if (wide.empty()) return Fail(ENOENT);
  if (wide.size() < MAX_PATH - 12 || StartsWith(wide, L"\\\\?\\") || StartsWith(wide, L"\\\\.\\")) return true;
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return FailWithLastError();
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return FailWithLastError();
  full.resize(length);
  wide = StartsWith(full, L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  return true;
}

namespace {

// Whether a path's last part (after its last separator or colon) is a name that Windows takes
// for a device in any folder (device_names.h): opening such a path, even one that no file has,
// reaches the device. A leaf that code page 1252 cannot spell names none.
bool NamesDevice(const std::wstring& path) {
  size_t leaf = path.size();
  while (leaf > 0 && path[leaf - 1] != L'\\' && path[leaf - 1] != L'/' && path[leaf - 1] != L':') leaf--;
  std::string ansi;
  return Utf8ToCp1252(Utf8FromWide(path.data() + leaf, path.size() - leaf), ansi) &&
         IsDeviceName(ansi.data(), ansi.size());
}

// Whether a path lies in the device namespace rather than on a drive or a share: \\.\X or
// \\?\GLOBALROOT\..., apart from \\.\C:\... and \\?\C:\..., which are file paths.
bool InDeviceNamespace(const std::wstring& path) {
  const bool device = StartsWith(path, L"\\\\.\\") || StartsWith(path, L"\\\\?\\");
  if (!device) return false;
  const std::wstring rest = path.substr(4);
  const bool drivePath = rest.size() >= 3 && rest[1] == L':' && (rest[2] == L'\\' || rest[2] == L'/');
  const bool share = rest.size() >= 4 && (rest.compare(0, 4, L"UNC\\") == 0 || rest.compare(0, 4, L"unc\\") == 0);
  return !drivePath && !(share && StartsWith(path, L"\\\\?\\"));
}

// --- handles and what they hold --------------------------------------------------------------

HANDLE AsHandle(HostHandle handle) { return reinterpret_cast<HANDLE>(handle); }
HostHandle AsHost(HANDLE handle) { return reinterpret_cast<HostHandle>(handle); }

int64_t UnitsOf(const LARGE_INTEGER& time) { return time.QuadPart; }

// Seconds and nanoseconds since 1970 of a FILETIME count, rounded down (a time before 1970 too).
void SplitTime(int64_t units, int64_t* seconds, int64_t* nanoseconds) {
  int64_t whole = units / kUnitsPerSecond;
  int64_t rest = units % kUnitsPerSecond;
  if (rest < 0) {
    whole--;
    rest += kUnitsPerSecond;
  }
  *seconds = whole - kSecondsFrom1601To1970;
  *nanoseconds = rest * 100;
}

// The kind of what a handle holds, from its type and, on a disk, its attributes and reparse tag.
HostKind KindOf(HANDLE handle, DWORD attributes) {
  switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: return kHostCharacterDevice;
    case FILE_TYPE_PIPE: return kHostPipe;  // a socket is one too
    case FILE_TYPE_DISK: break;
    default: return kHostOtherKind;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    // A tag that cannot be read counts as a link: nothing unknown is gone through.
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
        LeadsToAnotherName(tag.FileAttributes, tag.ReparseTag)) {
      return kHostLink;
    }
  }
  if (attributes & FILE_ATTRIBUTE_DEVICE) return kHostCharacterDevice;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? kHostFolder : kHostFile;
}

bool StatusOfHandle(HANDLE handle, HostStatus* status) {
  *status = HostStatus{};
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    // A console, a device or a pipe: nothing of a file to tell but its kind.
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return FailWithLastError();
    status->kind = KindOf(handle, 0);
    return true;
  }
  // Asked for part by part: the whole of GetFileInformationByHandle brings the file's name too,
  // which costs a search of its folder under Wine.
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    // A volume or a disk opened as a device lies on no file system.
    status->kind = kHostBlockDevice;
    return true;
  }
  // The 64-bit serial and the 128-bit identifier where the file system has them (ReFS needs
  // more than 64 bits; NTFS gives its 64-bit index in the low half). The halves are folded into
  // one: the walk compares the size and the times of a file as well.
  FILE_ID_INFO id;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    uint64_t low, high;
    std::memcpy(&low, id.FileId.Identifier, 8);
    std::memcpy(&high, id.FileId.Identifier + 8, 8);
    status->device = id.VolumeSerialNumber;
    status->index = low ^ high;
  } else if (GetFileInformationByHandle(handle, &information)) {
    status->device = information.dwVolumeSerialNumber;
    status->index = (uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  } else {
    return FailWithLastError();
  }
  const DWORD attributes = basic.FileAttributes;
  status->kind = KindOf(handle, attributes);
  if (status->kind == kHostFile) status->size = uint64_t(standard.EndOfFile.QuadPart);
  SplitTime(UnitsOf(basic.LastWriteTime), &status->modifiedSeconds, &status->modifiedNanoseconds);
  SplitTime(UnitsOf(basic.ChangeTime), &status->changedSeconds, &status->changedNanoseconds);
  status->readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

// Whether `leaf` names one item of a folder: no separator, not empty, not "." or "..".
bool IsLeaf(const std::wstring& leaf) {
  return !leaf.empty() && leaf != L"." && leaf != L".." && leaf.find_first_of(L"\\/") == std::wstring::npos;
}

bool FailWithStatus(NTSTATUS status) {
  errno = Native().statusToError ? ErrnoOf(Native().statusToError(status)) : EIO;
  return false;
}

// Opens `name` relative to the open folder `root` (an empty name: the object `root` holds, anew).
NTSTATUS OpenRelative(HANDLE root, const std::wstring& name, ACCESS_MASK access, ULONG options, HANDLE* handle) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.c_str());
  text.Length = USHORT(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, nullptr);
  IO_STATUS_BLOCK io;
  const NTSTATUS status = Native().createFile(handle, access, &object, &io, nullptr, 0, kShareAll, FILE_OPEN,
                                              options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) *handle = INVALID_HANDLE_VALUE;
  return status;
}

// Opens `leaf` in `folder` without following a reparse point at it, then, unless it is one that
// stands for another name, gives the handle of the item itself: a reparse point of another kind
// (a deduplicated file, a cloud placeholder) is opened again through its filter, which the first
// open went around, and must be the same file. `follow`: opened as any path is. The handle, or
// false with errno set.
bool OpenLeaf(HANDLE folder, const std::string& leaf, ACCESS_MASK access, ULONG options, bool follow, HostKind kind,
              HANDLE* opened) {
  *opened = INVALID_HANDLE_VALUE;
  std::wstring wide;
  if (!WideFromUtf8(leaf, wide)) return false;
  if (!IsLeaf(wide)) return Fail(EINVAL);
  if (Native().createFile == nullptr) return Fail(ENOSYS);
  HANDLE handle;
  NTSTATUS status = OpenRelative(folder, wide, access, options | (follow ? 0 : FILE_OPEN_REPARSE_POINT), &handle);
  if (status < 0) return FailWithStatus(status);
  if (follow) {
    *opened = handle;
    return true;
  }
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    errno = ErrnoOf(error);
    return false;
  }
  if (LeadsToAnotherName(tag.FileAttributes, tag.ReparseTag)) {
    CloseHandle(handle);
    return Fail(kind == kHostFolder ? ENOTDIR : ELOOP);
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    *opened = handle;
    return true;
  }
  HANDLE itself;
  status = OpenRelative(handle, std::wstring(), access, options, &itself);
  HostStatus first, second;
  const bool same = status >= 0 && StatusOfHandle(handle, &first) && StatusOfHandle(itself, &second) &&
                    first.device == second.device && first.index == second.index && second.kind != kHostLink;
  CloseHandle(handle);
  if (same) {
    *opened = itself;
    return true;
  }
  if (status >= 0) CloseHandle(itself);
  return status < 0 ? FailWithStatus(status) : Fail(ELOOP);
}

// Opens what stands at a path the user gave, for `access`, following links (or not).
bool OpenPath(const std::string& path, DWORD access, DWORD flags, HANDLE* handle) {
  std::wstring wide;
  *handle = INVALID_HANDLE_VALUE;
  if (!WideSystemPath(path, wide)) return false;
  *handle = CreateFileW(wide.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                        nullptr);
  return *handle != INVALID_HANDLE_VALUE || FailWithLastError();
}

}  // namespace

uint32_t HostDosTime(int64_t unixSeconds) {
  constexpr uint32_t kEarliest = (uint32_t(0) << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00:00
  constexpr uint32_t kLatest = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  // A day's margin around the format's range, whatever the zone, keeps the arithmetic in range.
  if (unixSeconds < 315532800LL - 86400) return kEarliest;
  if (unixSeconds > 4354819200LL + 86400) return kLatest;
  const uint64_t units = uint64_t(unixSeconds + kSecondsFrom1601To1970) * kUnitsPerSecond;
  const FILETIME utcTime = {DWORD(units), DWORD(units >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&utcTime, &utc)) return kEarliest;
  // With the zone's rules of that very year (a zone that changed its daylight-saving dates), as
  // localtime_r takes them from the time-zone database; without the year's, with today's.
  // The rules of each year asked for are kept: the system reads them from the registry, and a
  // folder's files span a few dozen years at most.
  struct YearRules {
    bool known;
    TIME_ZONE_INFORMATION zone;
  };
  static std::mutex lock;
  static std::map<WORD, YearRules> years;
  YearRules rules;
  {
    const std::lock_guard<std::mutex> held(lock);
    auto found = years.find(utc.wYear);
    if (found == years.end()) {
      YearRules fresh = {};
      fresh.known = GetTimeZoneInformationForYear(utc.wYear, nullptr, &fresh.zone) != 0;
      found = years.emplace(utc.wYear, fresh).first;
    }
    rules = found->second;
  }
  const bool converted = (rules.known && SystemTimeToTzSpecificLocalTime(&rules.zone, &utc, &local)) ||
                         SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  if (!converted || local.wYear < 1980) return kEarliest;
  if (local.wYear > 2107) return kLatest;
  const uint32_t date = (uint32_t(local.wYear - 1980) << 9) | (uint32_t(local.wMonth) << 5) | local.wDay;
  const uint32_t time = (uint32_t(local.wHour) << 11) | (uint32_t(local.wMinute) << 5) | (local.wSecond / 2u);
  return (date << 16) | time;
}

bool HostOpenFolder(const std::string& path, HostHandle* folder) {
  HANDLE handle;
  *folder = kNoHostHandle;
  if (!OpenPath(path, kFolderAccess, 0, &handle)) return false;
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return Fail(ENOTDIR);
  }
  *folder = AsHost(handle);
  return true;
}

bool HostOpenFile(const std::string& path, HostHandle* file) {
  HANDLE handle;
  *file = kNoHostHandle;
  // A folder opens too (as on POSIX): the caller looks at what it opened.
  if (!OpenPath(path, GENERIC_READ, 0, &handle)) return false;
  *file = AsHost(handle);
  return true;
}

bool HostOpenAt(HostHandle folder, const std::string& leaf, HostKind kind, bool follow, HostHandle* opened) {
  const bool isFolder = kind == kHostFolder;
  HANDLE handle;
  const bool done = OpenLeaf(AsHandle(folder), leaf, isFolder ? kFolderAccess : kFileAccess,
                             isFolder ? FILE_DIRECTORY_FILE : 0, follow, kind, &handle);
  *opened = done ? AsHost(handle) : kNoHostHandle;
  return done;
}

bool HostStatusOf(HostHandle item, HostStatus* status) { return StatusOfHandle(AsHandle(item), status); }

bool HostStatusAt(HostHandle folder, const std::string& leaf, bool follow, HostStatus* status) {
  HANDLE handle;
  std::wstring wide;
  if (!WideFromUtf8(leaf, wide)) return false;
  if (!IsLeaf(wide)) return Fail(EINVAL);
  if (Native().createFile == nullptr) return Fail(ENOSYS);
  // The link itself, unless followed: its kind is all the walk needs of it.
  const NTSTATUS opened = OpenRelative(AsHandle(folder), wide, kStatusAccess, follow ? 0 : FILE_OPEN_REPARSE_POINT,
                                       &handle);
  if (opened < 0) return FailWithStatus(opened);
  const bool done = StatusOfHandle(handle, status);
  CloseHandle(handle);
  return done;
}

bool HostStatusOfPath(const std::string& path, bool follow, HostStatus* status) {
  std::wstring wide;
  if (!WideSystemPath(path, wide)) return false;
  // A device name or a path in the device namespace is a device, whether or not a file of that
  // name exists: opening one (a serial port, say) could wait, or do something of its own.
  if (NamesDevice(wide) || InDeviceNamespace(wide)) {
    *status = HostStatus{};
    status->kind = kHostCharacterDevice;
    return true;
  }
  HANDLE handle;
  if (!OpenPath(path, kStatusAccess, follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, &handle)) return false;
  const bool done = StatusOfHandle(handle, status);
  CloseHandle(handle);
  return done;
}

bool HostListFolder(HostHandle folder, std::vector<std::string>& names) {
  // By the folder's handle: the listing is of the very folder the walk holds.
  alignas(8) static thread_local unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS request = FileFullDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(AsHandle(folder), request, buffer, sizeof buffer)) {
      if (GetLastError() == ERROR_NO_MORE_FILES) return true;
      return FailWithLastError();
    }
    request = FileFullDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(Utf8FromWide(name));
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

bool HostRead(HostHandle file, uint8_t* buffer, size_t size, size_t* got) {
  *got = 0;
  while (*got < size) {
    const DWORD part = DWORD(std::min<size_t>(size - *got, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(AsHandle(file), buffer + *got, part, &read, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) break;
      return FailWithLastError();
    }
    if (read == 0) break;
    *got += read;
  }
  return true;
}

bool HostReadAt(HostHandle file, uint64_t offset, uint8_t* buffer, size_t size, size_t* got) {
  // A read at an offset moves a synchronous handle's position; it is put back, as pread leaves it.
  LARGE_INTEGER position;
  const LARGE_INTEGER none = {};
  if (!SetFilePointerEx(AsHandle(file), none, &position, FILE_CURRENT)) return FailWithLastError();
  OVERLAPPED at = {};
  at.Offset = DWORD(offset);
  at.OffsetHigh = DWORD(offset >> 32);
  DWORD read = 0;
  *got = 0;
  const bool done = ReadFile(AsHandle(file), buffer, DWORD(std::min<size_t>(size, 1u << 30)), &read, &at) ||
                    GetLastError() == ERROR_HANDLE_EOF;
  const DWORD error = GetLastError();
  SetFilePointerEx(AsHandle(file), position, nullptr, FILE_BEGIN);
  if (!done) {
    errno = ErrnoOf(error);
    return false;
  }
  *got = read;
  return true;
}

void HostClose(HostHandle item) {
  if (item != kNoHostHandle) CloseHandle(AsHandle(item));
}

std::string HostRealPath(const std::string& path) {
  HANDLE handle;
  if (!OpenPath(path, kStatusAccess, 0, &handle)) return std::string();
  std::wstring resolved(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(handle, &resolved[0], DWORD(resolved.size()), FILE_NAME_NORMALIZED);
  if (length >= resolved.size()) {
    resolved.resize(length);
    length = GetFinalPathNameByHandleW(handle, &resolved[0], DWORD(resolved.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (length == 0 || length >= resolved.size()) return std::string();
  resolved.resize(length);
  // The plain form, as the user types paths: C:\... and \\server\share\....
  if (StartsWith(resolved, L"\\\\?\\UNC\\")) {
    resolved = L"\\\\" + resolved.substr(8);
  } else if (StartsWith(resolved, L"\\\\?\\") && resolved.size() >= 6 && resolved[5] == L':') {
    resolved = resolved.substr(4);
  }
  return Utf8FromWide(resolved);
}

bool HostEnginePath(const std::string& path, std::string& enginePath) {
  std::wstring wide;
  if (!WideFromUtf8(path, wide)) return false;
  if (wide.empty()) return Fail(ENOENT);
  // Absolute: the setup's layer opens a target folder by its full path.
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(needed, L'\0');
  const DWORD length = needed == 0 ? 0 : GetFullPathNameW(wide.c_str(), needed, &full[0], nullptr);
  if (length == 0 || length >= needed) return FailWithLastError();
  full.resize(length);
  // Exactly, or not at all: a best fit (Ł as L) would name another file; the text must come back
  // as it went.
  const UINT codePage = GetACP();
  BOOL lossy = FALSE;
  BOOL* const lossyFlag = codePage == CP_UTF8 ? nullptr : &lossy;
  const DWORD flags = codePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  const int bytes = WideCharToMultiByte(codePage, flags, full.data(), int(full.size()), nullptr, 0, nullptr, lossyFlag);
  if (bytes <= 0 || lossy) return Fail(EILSEQ);
  enginePath.assign(size_t(bytes), '\0');
  WideCharToMultiByte(codePage, flags, full.data(), int(full.size()), &enginePath[0], bytes, nullptr, lossyFlag);
  std::wstring back(full.size() + 1, L'\0');
  const int characters = MultiByteToWideChar(codePage, 0, enginePath.data(), bytes, &back[0], int(back.size()));
  back.resize(size_t(std::max(characters, 0)));
  if (lossy || back != full) return Fail(EILSEQ);
  // The setup's layer holds its paths in MAX_PATH buffers and opens them with the narrow calls,
  // which reach no longer path (Wine's would, Windows' do not).
  if (enginePath.size() >= size_t(kMaxPath)) return Fail(ENAMETOOLONG);
  return true;
}

const char* HostPathNamesNoFile(const std::string& path) {
  size_t from = 0;
  if (path.compare(0, 4, "\\\\?\\") == 0 || path.compare(0, 4, "\\\\.\\") == 0) from = 4;
  const bool drive = path.size() >= from + 2 && path[from + 1] == ':' &&
                     ((path[from] >= 'A' && path[from] <= 'Z') || (path[from] >= 'a' && path[from] <= 'z'));
  if (drive) from += 2;
  if (path.find(':', from) != std::string::npos) return "a colon past the drive names a stream of another file";
  return nullptr;
}

FILE* HostCreateNewFile(const std::string& path) {
  std::wstring wide;
  if (!WideSystemPath(path, wide)) return nullptr;
  // CREATE_NEW fails on any name that is taken, a link too, which is never gone through. Others
  // may read the file meanwhile but not write it; delete sharing lets an interrupt remove it.
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    FailWithLastError();
    return nullptr;
  }
  // A device name opens its device even with CREATE_NEW: nothing but a file on a disk is taken.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    Fail(EEXIST);
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  FILE* const file = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
  if (file != nullptr) return file;
  const int error = errno;
  FILE_DISPOSITION_INFO remove = {TRUE};
  SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);
  if (descriptor >= 0) {
    _close(descriptor);
  } else {
    CloseHandle(handle);
  }
  errno = error != 0 ? error : ENOMEM;
  return nullptr;
}

bool HostReplaceFile(const std::string& from, const std::string& to) {
  std::wstring wideFrom, wideTo;
  if (!WideSystemPath(from, wideFrom) || !WideSystemPath(to, wideTo)) return false;
  return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ||
         FailWithLastError();
}

bool HostRemoveFile(const std::string& path) {
  std::wstring wide;
  if (!WideSystemPath(path, wide)) return false;
  return DeleteFileW(wide.c_str()) != 0 || FailWithLastError();
}

bool HostCreateFolder(const std::string& path) {
  std::wstring wide;
  if (!WideSystemPath(path, wide)) return false;
  return CreateDirectoryW(wide.c_str(), nullptr) != 0 || FailWithLastError();
}

// NTFS and the other Windows file systems keep no count of file entries apart from the space.
bool HostNoFileEntriesLeft(const std::string&) { return false; }

bool HostRandomBytes(uint8_t* buffer, size_t size) {
  for (size_t at = 0; at < size; at += 1u << 20) {
    if (!RtlGenRandom(buffer + at, ULONG(std::min<size_t>(size - at, 1u << 20)))) return false;
  }
  return true;
}

uint32_t HostProcessId() { return uint32_t(GetCurrentProcessId()); }

std::string HostProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a longer buffer
  }
  const size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return std::string();
  const std::string folder = Utf8FromWide(path.substr(0, separator));
  const std::string resolved = HostRealPath(folder);
  return resolved.empty() ? folder : resolved;
}

const char* HostErrorText(int error) {
  // The GNU C library's words for the errors the calls above leave; the Windows C library has
  // none for some (ELOOP) and other words for others.
  switch (error) {
    case ENOENT: return "No such file or directory";
    case EEXIST: return "File exists";
    case EACCES: return "Permission denied";
    case ENOSPC: return "No space left on device";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case ELOOP: return "Too many levels of symbolic links";
    case ENAMETOOLONG: return "File name too long";
    case EROFS: return "Read-only file system";
    case ENOTEMPTY: return "Directory not empty";
    case EXDEV: return "Invalid cross-device link";
    case ENOMEM: return "Cannot allocate memory";
    case EINVAL: return "Invalid argument";
    case EPIPE: return "Broken pipe";
    case EIO: return "Input/output error";
    case ENOSYS: return "Function not implemented";
    case EBADF: return "Bad file descriptor";
    case EMFILE: return "Too many open files";
    case EFBIG: return "File too large";
  }
  return std::strerror(error);
}
