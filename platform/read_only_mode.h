// What the Windows read-only attribute is on a POSIX file system, for the build's folder walk
// (which reads it from the product's files) and the POSIX twin (which reads it from the files in
// an extraction's way and gives it to the files it installs).
//
// Windows has one read-only bit for everyone. Here a file is read-only when its owner may not
// write it: the files that setupkit reads and meets belong to the user who runs it, `chmod u-w`
// and `chmod a-w` both make a file read-only, and a write bit of the group or of others does not
// let its owner write. A read-only entry's file is given no write bit at all, a writable one its
// owner's, so that what one side writes the other reads back as it was.
#pragma once

#include <sys/stat.h>

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

inline bool ModeIsReadOnly(mode_t mode) { return (mode & S_IWUSR) == 0; }

// The permission bits of a file made read-only or writable.
inline mode_t ModeWithReadOnly(mode_t permissions, bool readOnly) {
  return readOnly ? (permissions & ~kWriteBits) : (permissions | S_IWUSR);
}
