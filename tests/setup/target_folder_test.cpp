// The default target folder and the length rule of the target.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "../archive/archive_test_support.h"
#include "platform/platform_ui.h"
#include "settings/product_settings.h"
#include "setup/languages.h"
#include "setup/target_folder.h"
#include "setup_test_support.h"

namespace {

constexpr const char* kDirKey = "Software\\Kavrin\\Dir";
constexpr const char* kProgramFilesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir";

class TargetFolder : public ::testing::Test {
 protected:
  void SetUp() override { ResetSetupState(); }

  std::string Default() {
    char folder[kMaxPath];
    DefaultTargetFolder(folder);
    return folder;
  }
};

TEST_F(TargetFolder, DefaultComesFromRegistryThenProgramFilesThenWindowsDrive) {
  struct Case {
    const char* what;
    const char* dir;           // null: no stored install folder
    const char* programFiles;  // null: no value
    const char* expected;
  };
  const std::string kLongProgramFiles = "C:\\" + std::string(254, 'p');  // 257 characters
  const Case cases[] = {
      {"stored folder, verbatim, even when missing", "D:\\Apps\\Tessel", "C:\\Program Files",
       "D:\\Apps\\Tessel"},
      {"stored folder keeps its trailing backslash", "D:\\Apps\\Tessel\\", nullptr,
       "D:\\Apps\\Tessel\\"},
      {"stored relative text stays relative", "Tessel", nullptr, "Tessel"},
      {"empty stored value counts as absent", "", "C:\\Program Files", "C:\\Program Files\\Tessel"},
      {"program-files folder", nullptr, "C:\\Program Files", "C:\\Program Files\\Tessel"},
      {"no doubled backslash", nullptr, "C:\\Program Files\\", "C:\\Program Files\\Tessel"},
      {"no values: Windows drive, Program Files", nullptr, nullptr, "C:\\Program Files\\Tessel"},
      // The product's folder does not fit after it: no default rather than the folder itself.
      {"program-files folder too long", nullptr, kLongProgramFiles.c_str(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fake.Reset();
    if (c.dir) Fake.registry[{kRegistryCurrentUser, kDirKey}] = c.dir;
    if (c.programFiles) Fake.registry[{kRegistryLocalMachine, kProgramFilesKey}] = c.programFiles;
    EXPECT_EQ(Default(), c.expected);
  }
}

TEST_F(TargetFolder, GermanProgramFilesFolderIsTakenWhenItExists) {
  TempFolder drive;  // stands for the Windows drive
  Fake.windowsDirectory = EnginePath(drive.path + "/WINDOWS");
  EXPECT_EQ(Default(), EnginePath(drive.path + "/Program Files/Tessel"));
  ASSERT_EQ(mkdir((drive.path + "/Programme").c_str(), 0755), 0);
  EXPECT_EQ(Default(), EnginePath(drive.path + "/Programme/Tessel"));
}

TEST_F(TargetFolder, StoredFolderIsProbedForLanguagePacks) {
  TempFolder previous;
  WriteText(previous.path + "/MRVN_US.HLP", "help");
  Fake.registry[{kRegistryCurrentUser, kDirKey}] = EnginePath(previous.path);
  EXPECT_EQ(Default(), EnginePath(previous.path));
  EXPECT_EQ(SetupChoices.languagePacks[0].selected, 0);  // no German help
  EXPECT_EQ(SetupChoices.languagePacks[1].selected, 2);  // found packs are raised, not set
  EXPECT_EQ(SetupChoices.languagePacks[2].selected, 2);  // "_??" matches any language file
}

TEST_F(TargetFolder, TargetMustLeaveRoomForTheLongestFileName) {
  // The longest name appended is the uninstaller's, "UnInst.exe": 10 characters, plus a
  // backslash, in a buffer of 259 characters.
  const std::string fits(248, 'a');
  EXPECT_TRUE(TargetLeavesRoomForNames(fits.c_str()));
  EXPECT_FALSE(TargetLeavesRoomForNames((fits + "a").c_str()));
  EXPECT_TRUE(TargetLeavesRoomForNames((fits + "\\").c_str()));  // its backslash is there already
  EXPECT_FALSE(TargetLeavesRoomForNames((fits + "a\\").c_str()));
}

// A target typed as a relative path is made full before anything uses it: the install folder in
// the registry, the uninstall entry and the shortcuts must not depend on the folder the setup was
// started from. One whose full path does not fit, or leaves no room for the product's names, is
// refused.
TEST_F(TargetFolder, TargetIsMadeFullBeforeUse) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = EnginePath(cwd);
  ASSERT_LT(here.size(), 200u);
  struct Case {
    std::string typed;
    bool usable;
    std::string expected;  // when usable
  };
  const Case cases[] = {
      {"Tessel2", true, here + "\\Tessel2"},
      {"Apps\\..\\Tessel2\\", true, here + "\\Tessel2\\"},
      {"\\" + std::string(247, 'a'), true, "\\" + std::string(247, 'a')},
      {"\\" + std::string(248, 'a'), false, ""},  // full, but no room for UnInst.exe
      {std::string(259 - here.size(), 'r'), false, ""},  // fits only as typed
  };
  for (const Case& c : cases) {
    char target[kMaxPath];
    strcpy(target, c.typed.c_str());
    EXPECT_EQ(MakeTargetFull(target), c.usable) << c.typed;
    if (c.usable) {
      EXPECT_EQ(std::string(target), c.expected) << c.typed;
    }
  }
}

}  // namespace
