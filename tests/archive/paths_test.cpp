// The in-place path functions and the folder creation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "archive_test_support.h"
#include "settings/paths.h"

namespace {

using PathEdit = void (*)(char*);

struct EditCase {
  const char* name;
  PathEdit edit;
  const char* input;
  const char* expected;
};

TEST(PathFunctions, EditTextsInPlace) {
  const EditCase cases[] = {
      {"append to a folder", AppendBackslash, "C:\\Tessel", "C:\\Tessel\\"},
      {"append: empty stays empty", AppendBackslash, "", ""},
      {"append: root keeps its one backslash", AppendBackslash, "C:\\", "C:\\"},
      {"append: only the backslash counts", AppendBackslash, "C:/x/", "C:/x/\\"},
      {"backslash cut: root stays", CutAtLastBackslash, "C:\\", "C:\\"},
      {"backslash cut: to the root", CutAtLastBackslash, "C:\\WINDOWS", "C:\\"},
      {"backslash cut: inner level", CutAtLastBackslash, "D:\\OS\\WINNT", "D:\\OS"},
      {"backslash cut: none leaves nothing", CutAtLastBackslash, "MRVN.EXE", ""},
      {"backslash cut: slashes do not count", CutAtLastBackslash, "C:/x/y", ""},
      {"backslash cut: position 2 without colon", CutAtLastBackslash, "ab\\c", "ab\\"},
      {"separator cut: slash root", CutAtLastSeparator, "C:/x", "C:/"},
      {"separator cut: file in folder", CutAtLastSeparator, "C:\\Tessel\\MRVN.EXE", "C:\\Tessel"},
      {"separator cut: file in root", CutAtLastSeparator, "C:\\MRVN.EXE", "C:\\"},
      {"separator cut: position 2 needs the colon", CutAtLastSeparator, "ab\\c", "ab"},
      {"separator cut: none leaves nothing", CutAtLastSeparator, "MRVN.EXE", ""},
  };
  for (const EditCase& c : cases) {
    char buffer[kMaxPath];
    strcpy(buffer, c.input);
    c.edit(buffer);
    EXPECT_STREQ(buffer, c.expected) << c.name;
  }
}

TEST(PathFunctions, AppendBackslashNeverOutgrowsTheBuffer) {
  char buffer[kMaxPath + 1];
  memset(buffer, 'a', sizeof buffer);
  buffer[kMaxPath - 1] = '\0';  // 259 characters: no room for one more
  buffer[kMaxPath] = 'X';       // a guard byte that must stay
  AppendBackslash(buffer);
  EXPECT_EQ(strlen(buffer), size_t(kMaxPath - 1));
  EXPECT_EQ(buffer[kMaxPath], 'X');
  buffer[kMaxPath - 2] = '\0';  // 258 characters: the backslash fits
  AppendBackslash(buffer);
  EXPECT_EQ(buffer[kMaxPath - 2], '\\');
  EXPECT_EQ(buffer[kMaxPath - 1], '\0');
}

TEST(PathFunctions, NameOffsetFindsTheFinalName) {
  struct Case {
    const char* path;
    uint16_t expected;
  };
  const Case cases[] = {
      {"C:\\dir\\file", 7}, {"file", 0}, {"a/b\\c/d", 6}, {"C:\\dir\\", 7}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(NameOffset(c.path), c.expected) << c.path;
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

  char absolute[kMaxPath] = "\\x\\y\\..\\z";
  ToFullPath(absolute);
  EXPECT_STREQ(absolute, "\\x\\z");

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
  ASSERT_EQ(chdir(temp.path.c_str()), 0);
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFolderPath(c.path.c_str()), c.expected) << c.name;
    if (!c.mustExist.empty()) {
      EXPECT_TRUE(FileExists(c.mustExist)) << c.name;
    }
  }
  EXPECT_FALSE(FileExists("Q:")) << "nothing may be made for a root or a short parent";
  EXPECT_FALSE(FileExists("zq"));
  ASSERT_EQ(chdir(cwd), 0);
}

}  // namespace
