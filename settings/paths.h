// In-place functions on narrow path texts in 260-byte buffers, and the install sequence's creation
// of the target folder (the extraction makes an entry's folders through the platform's entry
// functions instead). Backslash is the separator; LeafOffset and CutAtLastSeparator also accept '/'.
#pragma once

#include <cstddef>
#include <cstdint>

void AppendBackslash(char* path);
// The separators that take a path apart: the backslash, and the forward slash, which Windows
// takes as one too. The one rule for every layer from here up.
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// Where the last part of a path or an entry name begins: right after its last separator; 0 when
// it has none.
size_t LeafOffset(const char* path);
// Cuts the text at its last separator, '\\' or '/': one level up. A drive root (C:\\) keeps its
// separator; a text without a separator becomes empty.
void CutAtLastSeparator(char* path);
int PathMissing(const char* path);  // 2 when nothing of that name can be found, else 0
bool ToFullPath(char* path);  // true when the text now holds its full path
// first + second + third into `path` (kMaxPath bytes); false, with `path` empty, when the whole
// does not fit. The one way of forming a path or a text from pieces: `first` may be `path` itself,
// to append to it. An emptied path is never mistaken for a shorter one that still names a place.
bool JoinTexts(char* path, const char* first, const char* second, const char* third = "");

// Result of CreateFolderPath.
enum FolderCreateResult : int {
  kFolderCreated = 0,          // created, with any missing parents
  kFolderNotCreated = 2,       // first attempt failed (exists already, say) or no parent to make
  kFolderParentsOnly = 3,      // parents were made but the folder itself then failed
};
int CreateFolderPath(const char* path);
