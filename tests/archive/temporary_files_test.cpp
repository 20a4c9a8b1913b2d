// The extraction's temporary files and what stands in the target folder beside them: leftovers of
// runs that are gone are removed in every folder a run comes to, and only they; names of the
// temporary naming are refused; a pipe at the kept file's path is in the way and never opened.
// (The letter-case rules, which hold on Windows too: letter_case_test.cpp.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract.h"
#include "archive_test_support.h"
#include "install_fixture.h"
#include "pack/archive_writer.h"
#include "settings/product_settings.h"

namespace {

namespace fs = std::filesystem;

// A pipe that blocks whoever opens it for reading until a writer comes: a test that opened one
// would hang, so an alarm turns that into a failure.
struct HangGuard {
  HangGuard() { alarm(20); }
  ~HangGuard() { alarm(0); }
};

// What a killed run leaves (its temporary file, of the naming "~stp" and twelve hex digits, in any
// case) is removed from every folder the next run comes to, however the payload orders its
// entries. What a live run holds (here: its lock, taken by the test) stays, and so does everything
// else: a folder or a pipe of that naming (never opened), a name of another form, and leftovers in
// a folder the run does not come to.
TEST(TemporaryFiles, LeftoversOfRunsThatAreGoneGoFromEveryFolderTheRunEnters) {
  HangGuard guard;
  Install install;
  fs::create_directories(install.At("sub/deeper"));
  fs::create_directories(install.At("elsewhere"));
  WriteText(install.At("~stp12345678ABCD"), std::string(5000, 'x'));
  WriteText(install.At("~STP0000000000ab"), "left in another case");
  WriteText(install.At("sub/~stp0000000A00000"), "not the naming: 13 digits");
  WriteText(install.At("sub/deeper/~stpFFFFFFFF0001"), "left in a folder deeper down");
  WriteText(install.At("elsewhere/~stpFFFFFFFF0002"), "in a folder no entry goes to");
  WriteText(install.At("~stp0000"), "the old naming: a product file of an older payload");
  WriteText(install.At("~stp00000000000G"), "not hex");
  fs::create_directories(install.At("~stp00000000FFFF"));
  ASSERT_EQ(mkfifo(install.At("sub/~stp0000000000FF").c_str(), 0644), 0);
  WriteText(install.At("sub/~stpAAAAAAAA0000"), "held by a live run");
  const int live = open(install.At("sub/~stpAAAAAAAA0000").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(flock(live, LOCK_EX), 0);

  const std::vector<uint8_t> archive = StoredArchive(
      {{"one.txt", "1"}, {"sub\\deeper\\two.txt", "2"}, {"sub\\three.txt", "3"}, {"four.txt", "4"}});
  EXPECT_EQ(install.Run(archive), kExtractOk);
  close(live);
  EXPECT_TRUE(install.dialog.messages.empty());
  EXPECT_EQ(install.Files(),
            (std::vector<std::string>{"elsewhere/", "elsewhere/~stpFFFFFFFF0002", "four.txt", "one.txt",
                                      "sub/", "sub/deeper/", "sub/deeper/two.txt", "sub/three.txt",
                                      "sub/~stp0000000000FF", "sub/~stp0000000A00000",
                                      "sub/~stpAAAAAAAA0000", "~stp0000", "~stp00000000000G",
                                      "~stp00000000FFFF/"}));
  EXPECT_EQ(install.Content("sub/~stpAAAAAAAA0000"), "held by a live run");
}

// A folder the run comes to without writing into it (it keeps the settings file there, or deletes
// a stale language file) is rid of dead runs' leftovers too.
TEST(TemporaryFiles, LeftoversGoWhereTheRunOnlyKeepsOrDeletes) {
  Install install;
  TestChoices.languagePacks[0].selected = 0;
  WriteText(install.At("TESSZIP.SET"), "the user's");
  WriteText(install.At("MRVN_DE.HLP"), "stale");
  WriteText(install.At("~stp0123456789AB"), "left by a killed run");
  const std::vector<uint8_t> archive =
      StoredArchive({{"TESSZIP.SET", "shipped"}, {"MRVN_DE.HLP", "German"}, {"sub\\a.txt", "a"}});
  EXPECT_EQ(install.Run(archive), kExtractOk);
  EXPECT_EQ(install.Files(), (std::vector<std::string>{"TESSZIP.SET", "sub/", "sub/a.txt"}));
  EXPECT_EQ(install.Content("TESSZIP.SET"), "the user's");
}

// A name of the temporary naming is no entry's: the run refuses it before anything is made for
// it (so a product file of that name in the target is neither taken for a leftover nor replaced),
// and ends there.
TEST(TemporaryFiles, EntriesNamedLikeTemporaryFilesAreRefused) {
  for (const char* name : {"~stp0001", "~STP12345678ABCD", "docs\\~stpnotes.txt"}) {
    Install install;
    WriteText(install.At("~stp0001"), "a file of the user's");
    const std::vector<uint8_t> archive = StoredArchive({{"first.txt", "1"}, {name, "x"}, {"last.txt", "3"}});
    EXPECT_EQ(install.Run(archive), kExtractFailed) << name;
    ASSERT_EQ(install.dialog.messages.size(), 1u) << name;
    EXPECT_EQ(install.dialog.messages[0].caption, name);
    EXPECT_EQ(install.Files(), (std::vector<std::string>{"first.txt", "~stp0001"})) << name;
    EXPECT_EQ(install.Content("~stp0001"), "a file of the user's") << name;
  }
}

// Anything but a file at the kept settings file's path, in any case, is in the way: the entry
// fails with the path as caption, and nothing there is opened (a pipe would wait for a writer
// for ever) or changed.
TEST(TemporaryFiles, APipeOrAFolderAtTheKeptFilesPathIsInTheWay) {
  HangGuard guard;
  struct Case {
    const char* existing;
    bool pipe;  // else a folder
  };
  const Case cases[] = {{"TESSZIP.SET", true}, {"tesszip.set", true}, {"TessZip.Set", false}};
  for (const Case& c : cases) {
    Install install;
    if (c.pipe) {
      ASSERT_EQ(mkfifo(install.At(c.existing).c_str(), 0644), 0);
    } else {
      fs::create_directory(install.At(c.existing));
    }
    const std::vector<uint8_t> archive =
        StoredArchive({{"first.txt", "1"}, {"TESSZIP.SET", "shipped"}, {"last.txt", "3"}});
    ExtractFailure failure = {};
    ExtractOptions options = {};
    options.failure = &failure;
    EXPECT_EQ(install.Run(archive, &options), kExtractFailed) << c.existing;
    EXPECT_EQ(failure.cause, kCauseNotAFileInTheWay) << c.existing;
    ASSERT_EQ(install.dialog.messages.size(), 1u) << c.existing;
    EXPECT_EQ(install.dialog.messages[0].caption, std::string(install.folder) + "TESSZIP.SET") << c.existing;
    struct stat st;
    ASSERT_EQ(lstat(install.At(c.existing).c_str(), &st), 0);
    EXPECT_EQ(c.pipe ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true) << c.existing;
    EXPECT_FALSE(FileExists(install.At("last.txt"))) << c.existing;
  }
}

}  // namespace
