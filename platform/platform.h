// The thin layer between the payload engine and the operating system.
//
// The engine (archive/, unpack/) and the shared front-end code (setup/paths, setup/product_settings)
// keep Windows paths throughout: narrow ANSI texts with backslashes, in 260-byte buffers. Everything
// they need of the system goes through the few functions below. There are two implementations:
// platform_win32.cpp, the real Win32 calls used by the setup, and platform_posix.cpp, which maps
// backslashes to '/' at its boundary so that the same engine runs and is tested on Linux.
//
// Only platform/ includes <windows.h>.
#pragma once

#include <cstdint>
#include <cstdio>

// The owner of messages and of the progress label. On Windows it is the dialog's HWND; on POSIX it
// points at a PosixDialog (below), through which a host tool receives the texts.
using WindowHandle = void*;

constexpr int kMaxPath = 260;  // MAX_PATH: path buffers hold 259 characters plus the terminator

// Win32 error codes the engine tests for.
constexpr uint32_t kErrorPathNotFound = 3;     // ERROR_PATH_NOT_FOUND
constexpr uint32_t kErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS
constexpr uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;

// Windows file attributes the engine looks at.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeVolumeLabel = 0x08;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;

// CreateDirectoryA: true on success; on failure *lastError holds the Win32 error code
// (3 when a parent is missing, 183 when the name exists already).
bool PlatformCreateDirectory(const char* path, uint32_t* lastError);

// GetFileAttributesA: the attributes, or kInvalidFileAttributes when nothing can be found there.
uint32_t PlatformGetFileAttributes(const char* path);

// SetFileAttributesA. On POSIX only the read-only bit has an effect: it clears the write bits,
// and its absence gives the owner write access back.
bool PlatformSetFileAttributes(const char* path, uint32_t attributes);

// Sets the last-write time of an existing file from an MS-DOS date (high 16 bits) and time (low 16
// bits), taken as local time; creation and access times are kept. False when the file cannot be
// opened for writing or the time cannot be set.
bool PlatformStampFileTime(const char* path, uint32_t dosDateTime);

// GetFullPathNameA into a separate buffer of `size` bytes; false when it fails or does not fit.
bool PlatformFullPath(const char* path, char* fullPath, uint32_t size);

// The standard library's remove(), on the system's form of the path.
int PlatformRemoveFile(const char* path);

// fopen with the sharing of a share index (0 deny read, 1 deny write, 2 and 3 deny none).
FILE* PlatformOpenFile(const char* path, const char* mode, int shareIndex);

// A message box owned by `owner` with the error icon and an OK button.
void PlatformShowError(WindowHandle owner, const char* text, const char* caption);

// SetDlgItemTextA on a control of the dialog.
void PlatformSetControlText(WindowHandle dialog, int controlId, const char* text);

// What a POSIX host passes as WindowHandle to receive messages and label texts. Either callback
// may be null.
struct PosixDialog {
  void (*showError)(void* user, const char* text, const char* caption);
  void (*setControlText)(void* user, int controlId, const char* text);
  void* user;
};
