// The POSIX platform layer: Windows error codes, the read-only attribute, and time stamps.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "archive_test_support.h"
#include "platform/platform.h"

namespace {

TEST(PlatformPosix, FolderCreationGivesWindowsErrorCodes) {
  TempFolder temp;
  const std::string root = EnginePath(temp.path);
  struct Case {
    std::string path;
    bool created;
    uint32_t error;
  };
  // The order matters: the first row creates the folder that the second must find already there.
  // The third asks for a leaf below a missing parent, which shows that a single call makes one
  // level only.
  const Case cases[] = {
      {root + "\\new", true, 0},
      {root + "\\new", false, kErrorAlreadyExists},
      {root + "\\missing\\leaf", false, kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    uint32_t error = 0;
    EXPECT_EQ(PlatformCreateDirectory(c.path.c_str(), &error), c.created) << c.path;
    // The error code is compared for failures only, so the 0 in the successful row is not a
    // promise about what the call stores.
    if (!c.created) {
      EXPECT_EQ(error, c.error) << c.path;
    }
  }
  EXPECT_EQ(PlatformGetFileAttributes((root + "\\new").c_str()) & kAttributeDirectory,
            kAttributeDirectory);
}

// A read-only file refuses writers and deletion, as on Windows, even for a process running as root.
TEST(PlatformPosix, ReadOnlyAttributeGuardsTheFile) {
  TempFolder temp;
  const std::string file = EnginePath(temp.path + "/ro.txt");
  WriteText(temp.path + "/ro.txt", "keep");

  ASSERT_TRUE(PlatformSetFileAttributes(file.c_str(), kAttributeReadOnly | kAttributeArchive));
  struct stat st;
  ASSERT_EQ(stat((temp.path + "/ro.txt").c_str(), &st), 0);
  // The mask 0222 covers the write bits of owner, group and others; the attribute has to clear all
  // three.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(PlatformGetFileAttributes(file.c_str()) & kAttributeReadOnly, kAttributeReadOnly);
  // The open takes the caller's own path as it is.
  const std::string system = temp.path + "/ro.txt";
  // The mode "w+b" would empty an existing file on opening, so the refusal has to come before the
  // open takes effect.
  EXPECT_EQ(PlatformOpenFile(system.c_str(), "w+b", 2), nullptr);
  // A nonzero result means failure. POSIX decides on deletion by the permissions of the folder,
  // not those of the file, so the platform layer has to check the attribute itself.
  EXPECT_NE(PlatformRemoveFile(file.c_str()), 0);
  EXPECT_FALSE(PlatformStampFileTime(file.c_str(), 0x00210000));
  FILE* reader = PlatformOpenFile(system.c_str(), "rb", 1);
  ASSERT_NE(reader, nullptr);
  fclose(reader);

  // The call replaces the attributes: leaving out the read-only bit is what makes the file
  // writable again, and the deletion below then succeeds.
  ASSERT_TRUE(PlatformSetFileAttributes(file.c_str(), kAttributeArchive));
  ASSERT_EQ(stat((temp.path + "/ro.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(PlatformGetFileAttributes(file.c_str()) & kAttributeReadOnly, 0u);
  EXPECT_EQ(PlatformRemoveFile(file.c_str()), 0);
  EXPECT_EQ(PlatformGetFileAttributes(file.c_str()), kInvalidFileAttributes);
}

TEST(PlatformPosix, RemoveFileLeavesFoldersAlone) {
  TempFolder temp;
  const std::string folder = EnginePath(temp.path + "/empty");
  uint32_t error = 0;
  ASSERT_TRUE(PlatformCreateDirectory(folder.c_str(), &error));
  // The folder is empty on purpose: the C library's remove() would delete an empty folder on
  // POSIX, so this result needs a call or a check that excludes folders.
  EXPECT_NE(PlatformRemoveFile(folder.c_str()), 0);
  EXPECT_TRUE(FileExists(temp.path + "/empty"));
}

// The DOS time is local time: in a zone two hours east of UTC, 05:06:08 is 03:06:08 UTC.
TEST(PlatformPosix, StampSetsLocalDosTimeAndKeepsAccessTime) {
  // POSIX zone strings count westward, so "-2" means two hours ahead of UTC.
  TimeZoneGuard zone("XST-2");
  TempFolder temp;
  const std::string system = temp.path + "/stamped";
  const std::string file = EnginePath(system);
  struct Case {
    uint32_t dosDateTime;
    bool stamped;
    int64_t expectedMtime;  // -1: unchanged
  };
  // The date is in the high 16 bits, the time in the low 16. 0x5264 splits into year 41 after
  // 1980, month 3, day 4; 0x28C4 into hour 5, minute 6 and 4 two-second units, which is 8 seconds.
  const Case cases[] = {
      {0x526428C4, true, 1614827168},  // 2021-03-04 05:06:08
      {0x00210000, true, 315525600},   // 1980-01-01 00:00:00
      {0x52000000, false, -1},         // month 0, day 0: refused, time kept
      {0x5264F000, false, -1},         // hour 30: refused, time kept
  };
  for (const Case& c : cases) {
    // Writing the file again gives it a current modification time, so a stamp from the previous
    // row cannot pass for the result of this one.
    WriteText(system, "t");
    struct stat before;
    ASSERT_EQ(stat(system.c_str(), &before), 0);
    // The first element is the access time, set to an old fixed value that a stray update would
    // visibly change. The second brings the modification time to whole seconds.
    const struct timespec times[2] = {{1000000000, 0}, {before.st_mtim.tv_sec, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, system.c_str(), times, 0), 0);

    EXPECT_EQ(PlatformStampFileTime(file.c_str(), c.dosDateTime), c.stamped) << c.dosDateTime;
    struct stat after;
    ASSERT_EQ(stat(system.c_str(), &after), 0);
    const int64_t expected = c.expectedMtime >= 0 ? c.expectedMtime : before.st_mtim.tv_sec;
    EXPECT_EQ(after.st_mtim.tv_sec, expected) << c.dosDateTime;
    EXPECT_EQ(after.st_atim.tv_sec, 1000000000) << "access time kept for " << c.dosDateTime;
  }
  // A missing file is reported as a failure too.
  EXPECT_FALSE(PlatformStampFileTime(EnginePath(temp.path + "/none").c_str(), 0x00210000));
}

// Whether another open of the file could take the lock a run's temporary file is held with.
bool Lockable(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// A temporary file is locked from its creation, after its stream is closed, until it is put in
// place: another run cannot take it for a leftover meanwhile. Once in place the lock is gone, and
// a file of the same name that nobody holds is a leftover that goes.
TEST(PlatformPosix, AnEntryFileIsHeldUntilItIsPutInPlace) {
  TempFolder temp;
  const std::string folder = temp.path + "\\";  // the target folder as the caller has it
  FILE* file = nullptr;
  ASSERT_EQ(PlatformCreateEntryFile(folder.c_str(), "sub\\~stp0000000000AA", &file), kEntryOpDone);
  const std::string made = temp.path + "/sub/~stp0000000000AA";
  EXPECT_FALSE(Lockable(made));
  EXPECT_EQ(PlatformRemoveLeftover(folder.c_str(), "sub\\~stp0000000000AA"), kEntryOpFailed);
  ASSERT_GE(std::fputs("new", file), 0);
  ASSERT_EQ(std::fclose(file), 0);
  EXPECT_FALSE(Lockable(made)) << "the lock outlives the stream";
  ASSERT_EQ(PlatformReplaceEntry(folder.c_str(), "sub\\~stp0000000000AA", "sub\\a.txt", false),
            kEntryOpDone);
  EXPECT_FALSE(FileExists(made));
  EXPECT_TRUE(Lockable(temp.path + "/sub/a.txt"));

  WriteText(made, "left by a run that is gone");
  EXPECT_EQ(PlatformRemoveLeftover(folder.c_str(), "sub\\~stp0000000000AA"), kEntryOpDone);
  EXPECT_FALSE(FileExists(made));
  // Only the file the run made last is put in place: any other is refused and stays.
  WriteText(made, "not made by this run");
  EXPECT_EQ(PlatformReplaceEntry(folder.c_str(), "sub\\~stp0000000000AA", "sub\\a.txt", false),
            kEntryOpFailed);
  EXPECT_TRUE(FileExists(made));
}

}  // namespace
