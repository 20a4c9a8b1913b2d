// The letter-case rules of the extraction, which go by names as Windows matches them: the kept
// settings file and the stale files of a language pack left out are found in every case from one
// listing of the folder, on a file system that tells cases apart as on one that does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive_test_support.h"
#include "install_fixture.h"
#include "pack/archive_writer.h"
#include "platform/name_case.h"
#include "settings/product_settings.h"

namespace {

namespace fs = std::filesystem;

// The language rule matches names as Windows does, like the kept file's: with a pack left out,
// the stale copies of an entry of it go in every case they stand in, on a file system that tells
// cases apart too; other files stay.
TEST(LetterCase, StaleLanguageFilesGoInEveryCase) {
  Install install;
  TestChoices.languagePacks[0].selected = 0;  // _DE left out
  WriteText(install.At("mrvn_de.hlp"), "stale");
  WriteText(install.At("Mrvn_De.Hlp"), "stale");
  WriteText(install.At("MRVN_DE.HLP"), "stale");
  WriteText(install.At("mrvn_de.txt"), "no entry of this name");
  WriteText(install.At("mrvn_us.hlp"), "old English help");
  const std::vector<uint8_t> archive =
      StoredArchive({{"MRVN_DE.HLP", "German help"}, {"MRVN_US.HLP", "English help"}, {"after.txt", "a"}});
  EXPECT_EQ(install.Run(archive), kExtractOk);
  EXPECT_TRUE(install.dialog.messages.empty());
  if (kPlatformFindsAnyCase) {
    // Windows: the three German names were one file from the start, and the English entry replaces
    // the file that stands under another case of its name. Which spelling the one file keeps is
    // the file system's to choose (Wine keeps the replaced file's), so either is taken.
    std::vector<std::string> files = install.Files();
    for (std::string& name : files) {
      if (SameNameIgnoringCase(name.c_str(), "MRVN_US.HLP")) name = "MRVN_US.HLP";
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"MRVN_US.HLP", "after.txt", "mrvn_de.txt"}));
    EXPECT_EQ(install.Content("MRVN_US.HLP"), "English help");  // found in any case here
  } else {
    EXPECT_EQ(install.Files(),
              (std::vector<std::string>{"MRVN_US.HLP", "after.txt", "mrvn_de.txt", "mrvn_us.hlp"}));
  }
}

// Entries of the kept file's name in many cases, among many other files: the first is written
// where none stands, every later one finds it (the one the run wrote, or the user's) and keeps it,
// so one settings file stands at the end.
TEST(LetterCase, EveryCaseOfTheKeptFileFindsTheOneThatStands) {
  for (const bool userFile : {false, true}) {
    Install install;
    if (userFile) WriteText(install.At("TessZip.Set"), "the user's");
    std::vector<StoredFile> files;
    const char* const cases[] = {"tesszip.set", "TESSZIP.SET", "TessZIP.set", "tESSZIP.SEt"};
    for (int i = 0; i < 400; i++) {
      files.push_back({"file" + std::to_string(i) + ".txt", "f"});
      files.push_back({cases[i % 4], "shipped"});
    }
    EXPECT_EQ(install.Run(StoredArchive(files)), kExtractOk);
    std::vector<std::string> settings;
    for (const std::string& name : install.Files()) {
      if (SameNameIgnoringCase(name.c_str(), "TESSZIP.SET")) settings.push_back(name);
    }
    EXPECT_EQ(settings, std::vector<std::string>{userFile ? "TessZip.Set" : "tesszip.set"});
    EXPECT_EQ(install.Content(settings[0]), userFile ? "the user's" : "shipped");
    EXPECT_EQ(install.Files().size(), 401u);
  }
}

}  // namespace
