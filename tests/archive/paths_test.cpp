// The in-place path functions and the folder creation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "archive_test_support.h"
#include "settings/paths.h"

namespace {

using PathEdit = void (*)(char*);

// Each row pairs one edit function with the text before and after the edit. The signature takes a
// bare char* with no capacity, so every function reached through it has to assume a buffer of
// kMaxPath bytes.
struct EditCase {
  const char* name;
  PathEdit edit;
  const char* input;
  const char* expected;
};

// The cut drops the last separator together with what follows it, except where the separator
// belongs to a root. "C:\\WINDOWS" has its backslash at position 2 behind a colon and becomes
// "C:\\", while "ab\\c" has one at the same position without the colon and becomes "ab". With no
// separator at all, the text becomes empty.
TEST(PathFunctions, EditTextsInPlace) {
  const EditCase cases[] = {
      {"append to a folder", AppendBackslash, "C:\\Tessel", "C:\\Tessel\\"},
      {"append: empty stays empty", AppendBackslash, "", ""},
      {"append: root keeps its one backslash", AppendBackslash, "C:\\", "C:\\"},
      {"append: only the backslash counts", AppendBackslash, "C:/x/", "C:/x/\\"},
      {"cut: a root stays", CutAtLastSeparator, "C:\\", "C:\\"},
      {"cut: to the root", CutAtLastSeparator, "C:\\WINDOWS", "C:\\"},
      {"cut: inner level", CutAtLastSeparator, "D:\\OS\\WINNT", "D:\\OS"},
      {"cut: a slash is a separator too", CutAtLastSeparator, "C:/x/y", "C:/x"},
      {"cut: mixed separators, the last counts", CutAtLastSeparator, "C:\\a/b\\c", "C:\\a/b"},
      {"separator cut: slash root", CutAtLastSeparator, "C:/x", "C:/"},
      {"separator cut: file in folder", CutAtLastSeparator, "C:\\Tessel\\MRVN.EXE", "C:\\Tessel"},
      {"separator cut: file in root", CutAtLastSeparator, "C:\\MRVN.EXE", "C:\\"},
      {"separator cut: position 2 needs the colon", CutAtLastSeparator, "ab\\c", "ab"},
      {"separator cut: none leaves nothing", CutAtLastSeparator, "MRVN.EXE", ""},
  };
  for (const EditCase& c : cases) {
    // The input is a string literal and must not be written to, so each case edits a fresh copy.
    // The array has the full kMaxPath bytes that the functions count on.
    char buffer[kMaxPath];
    strcpy(buffer, c.input);
    c.edit(buffer);
    EXPECT_STREQ(buffer, c.expected) << c.name;
  }
}

TEST(PathFunctions, AppendBackslashNeverOutgrowsTheBuffer) {
  char buffer[kMaxPath + 1];
  // This leaves the array without any terminator; the next line sets the one that makes it a
  // string.
  memset(buffer, 'a', sizeof buffer);
  buffer[kMaxPath - 1] = '\0';  // 259 characters: no room for one more
  buffer[kMaxPath] = 'X';       // a guard byte that must stay
  AppendBackslash(buffer);
  // The length is unchanged, so a full buffer means that the backslash is left out silently: the
  // function returns nothing to tell the caller.
  EXPECT_EQ(strlen(buffer), size_t(kMaxPath - 1));
  EXPECT_EQ(buffer[kMaxPath], 'X');
  buffer[kMaxPath - 2] = '\0';  // 258 characters: the backslash fits
  AppendBackslash(buffer);
  // The backslash takes the place of the old terminator at index 258, and the new terminator takes
  // index 259, the last one inside kMaxPath.
  EXPECT_EQ(buffer[kMaxPath - 2], '\\');
  EXPECT_EQ(buffer[kMaxPath - 1], '\0');
}

// One contract for every join: the whole, or false and an empty text, never a cut one that could
// still name a place. Appending is a join whose first piece is the buffer itself.
TEST(PathFunctions, JoinTextsGivesTheWholeOrNothing) {
  const std::string folder = "C:\\" + std::string(250, 'f') + "\\";  // 254 characters
  struct Case {
    const char* name;
    std::string start;  // the buffer's text before the join
    // Selects whether the first piece is the buffer itself or the separate text "C:\\".
    bool appendToStart;
    const char* second;
    std::string third;
    bool fits;
    std::string expected;
  };
  // The limit is 259 characters plus the terminator. The folder's 254 with "Un" and "Ins" make
  // exactly 259 and fit; "Inst" makes 260 and the join fails.
  const Case cases[] = {
      {"three pieces", "", false, "Tessel\\", "MRVN.EXE", true, "C:\\Tessel\\MRVN.EXE"},
      {"append to itself", folder, true, "UnIn", "", true, folder + "UnIn"},
      {"exactly 259 characters", folder, true, "Un", "Ins", true, folder + "UnIns"},
      {"one more does not fit", folder, true, "Un", "Inst", false, ""},
      {"a piece alone too long", "", false, "", std::string(kMaxPath, 'x'), false, ""},
  };
  for (const Case& c : cases) {
    char buffer[kMaxPath + 1];
    memset(buffer, 'X', sizeof buffer);  // the guard byte past the buffer must stay
    strcpy(buffer, c.start.c_str());
    // When the first piece is the buffer, source and destination overlap. JoinTexts must therefore
    // not clear or overwrite the start of the buffer before it has used that piece.
    const char* const first = c.appendToStart ? buffer : "C:\\";
    EXPECT_EQ(JoinTexts(buffer, first, c.second, c.third.c_str()), c.fits) << c.name;
    // This also covers the failed append: the 254 characters that stood in the buffer before the
    // call must be gone, not left behind as a plausible path.
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    EXPECT_EQ(buffer[kMaxPath], 'X') << c.name;
  }
}

TEST(PathFunctions, LeafOffsetFindsTheFinalName) {
  struct Case {
    const char* path;
    size_t expected;
  };
  const Case cases[] = {
      {"C:\\dir\\file", 7}, {"file", 0}, {"a/b\\c/d", 6}, {"C:\\dir\\", 7}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(LeafOffset(c.path), c.expected) << c.path;
}

TEST(PathFunctions, PathMissingAndFullPath) {
  TempFolder temp;
  const std::string folder = EnginePath(temp.path);
  WriteText(temp.path + "/file", "x");
  EXPECT_EQ(PathMissing(folder.c_str()), 0);
  EXPECT_EQ(PathMissing((folder + "\\file").c_str()), 0);
  EXPECT_EQ(PathMissing((folder + "\\none").c_str()), 2);

  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char relative[kMaxPath] = "a\\.\\b\\..\\c";
  ToFullPath(relative);
  EXPECT_EQ(std::string(relative), EnginePath(cwd) + "\\a\\c");

  // A path from the root without a drive: Windows puts the current folder's drive in front of it
  // (under Wine that of the Unix folder, Z:); a POSIX path has none.
  const std::string drive = cwd[0] != '\0' && cwd[1] == ':' ? std::string(cwd, 2) : std::string();
  char absolute[kMaxPath] = "\\x\\y\\..\\z";
  ToFullPath(absolute);
  EXPECT_EQ(std::string(absolute), drive + "\\x\\z");

  // A full path that would not fit leaves the text as it was.
  ASSERT_GT(strlen(cwd), 4u);
  char longName[kMaxPath];
  memset(longName, 'r', 255);
  longName[255] = '\0';
  ToFullPath(longName);
  EXPECT_EQ(std::string(longName), std::string(255, 'r'));
}

TEST(CreateFolderPath, CreatesMissingLevelsAndReportsFailures) {
  TempFolder temp;
  const std::string root = EnginePath(temp.path);
  WriteText(temp.path + "/plain", "x");

  struct Case {
    const char* name;
    std::string path;
    int expected;
    std::string mustExist;  // system form, checked after a success
  };
  // The rows run in order and share one tree: "already there" relies on the levels made by the
  // first row. An existing folder gives kFolderNotCreated, the same result as a real failure.
  const Case cases[] = {
      {"three missing levels", root + "\\a\\b\\c", kFolderCreated, temp.path + "/a/b/c"},
      {"already there", root + "\\a\\b", kFolderNotCreated, ""},
      {"trailing backslash, parent missing", root + "\\t\\u\\", kFolderCreated, temp.path + "/t/u"},
      {"parent is a file", root + "\\plain\\sub", kFolderNotCreated, ""},
      {"missing drive: a root is never made", "Q:\\x", kFolderNotCreated, ""},
      {"short relative parent", "zq\\x", kFolderNotCreated, ""},
  };
  // The relative cases resolve inside the temporary folder, whatever happens.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // To the POSIX system "Q:" and "zq" are ordinary relative names, so a folder wrongly made for
  // them would appear here, where the checks after the loop look for it.
  ASSERT_EQ(chdir(temp.path.c_str()), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFolderPath(c.path.c_str()), c.expected) << c.name;
    if (!c.mustExist.empty()) {
      EXPECT_TRUE(FileExists(c.mustExist)) << c.name;
    }
  }
  EXPECT_FALSE(FileExists("Q:")) << "nothing may be made for a root or a short parent";
  EXPECT_FALSE(FileExists("zq"));
  // The working folder belongs to the whole process, so it is put back for the tests that run
  // afterwards.
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
