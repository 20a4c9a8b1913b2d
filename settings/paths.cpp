// In-place functions on narrow path texts in 260-byte buffers, and the install sequence's creation
// of the target folder.
//
// The backslash is the separator throughout; only LeafOffset and CutAtLastSeparator also accept
// the forward slash, as Windows does, because they take apart texts that came from the shell or
// the archive. The functions never grow a text beyond the 259 characters a buffer holds.
#include "settings/paths.h"

#include <cstring>

#include "platform/platform.h"

void AppendBackslash(char* path) {
  const size_t length = strlen(path);
  if (length == 0 || path[length - 1] == '\\') return;
  // A 259-character text has no room for one more character: it is left as it is rather than
  // written past its buffer. Callers that need the backslash check the length themselves.
  if (length >= static_cast<size_t>(kMaxPath - 1)) return;
  path[length] = '\\';
  path[length + 1] = '\0';
}

size_t LeafOffset(const char* path) {
  size_t offset = 0;
  for (size_t i = 0; path[i] != '\0'; i++) {
    if (IsPathSeparator(path[i])) offset = i + 1;
  }
  return offset;
}

void CutAtLastSeparator(char* path) {
  size_t position = 0;
  for (size_t i = 0; path[i] != '\0'; i++) {
    if (IsPathSeparator(path[i])) position = i;
  }
  // A separator after a drive letter's colon is the drive's root (C:\): the cut keeps it.
  if (position == 2 && path[1] == ':') {
    path[3] = '\0';
  } else {
    path[position] = '\0';
  }
}

int PathMissing(const char* path) {
  return PlatformGetFileAttributes(path) == kInvalidFileAttributes ? 2 : 0;
}

bool ToFullPath(char* path) {
  char full[kMaxPath];
  if (!PlatformFullPath(path, full, kMaxPath)) return false;
  memcpy(path, full, strlen(full) + 1);
  return true;
}

bool JoinTexts(char* path, const char* first, const char* second, const char* third) {
  const char* const pieces[] = {first, second, third};
  size_t length = 0;
  for (const char* piece : pieces) {
    const size_t pieceLength = strlen(piece);
    if (length + pieceLength >= static_cast<size_t>(kMaxPath)) {
      path[0] = '\0';
      return false;
    }
    memmove(path + length, piece, pieceLength);  // `first` may be `path` itself
    length += pieceLength;
  }
  path[length] = '\0';
  return true;
}

// Creates the missing levels from the outermost inward, one call per missing level. The recursion
// ends because every parent is strictly shorter than its child.
int CreateFolderPath(const char* path) {
  const size_t length = strlen(path);
  if (length >= static_cast<size_t>(kMaxPath)) return kFolderNotCreated;
  // A trailing backslash is dropped first: otherwise the parent step would make the folder without
  // it and the final attempt would then fail on the folder it had just made.
  if (length > 3 && path[length - 1] == '\\') {
    char trimmed[kMaxPath];
    memcpy(trimmed, path, length - 1);
    trimmed[length - 1] = '\0';
    return CreateFolderPath(trimmed);
  }

  uint32_t error = 0;
  if (PlatformCreateDirectory(path, &error)) return kFolderCreated;
  if (error != kErrorPathNotFound) return kFolderNotCreated;  // an existing folder lands here too

  char parent[kMaxPath];
  memcpy(parent, path, length + 1);
  CutAtLastSeparator(parent);
  // A drive root (C:\) or a text without a usable backslash is never created.
  if (strlen(parent) <= 3) return kFolderNotCreated;

  const int parentResult = CreateFolderPath(parent);
  if (parentResult != kFolderCreated) return parentResult;
  return PlatformCreateDirectory(path, &error) ? kFolderCreated : kFolderParentsOnly;
}
