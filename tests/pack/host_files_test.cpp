// The build machine's layer (platform/host_files.h) as the walk and the output rely on it, on both
// systems: a folder listed by its handle, items opened from their folder as the kind asked for,
// the status of an open item the same as that of its name, reads at an offset, the output created
// exclusively and put in place, local times, and the words of the errors. On Windows also what
// only Windows has: device names, the UTF-16 command line, paths for the engine's ANSI layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/code_page_1252.h"
#include "platform/host_console.h"
#include "platform/host_files.h"
#include "tests/support/temp_folder.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* file = HostCreateNewFile(path);
  ASSERT_NE(file, nullptr) << path << ": " << HostErrorText(errno);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

struct HostFiles : ::testing::Test {
  TempFolder temp;
  std::string At(const std::string& leaf) const { return temp.path + kHostSeparator + leaf; }
  void SetUp() override {
    ASSERT_FALSE(temp.path.empty());
    ASSERT_TRUE(HostCreateFolder(At("sub")));
    WriteFile(At("a.txt"), "hello, world");
    WriteFile(At("Gr\xC3\xB6\xC3\x9F" "e.txt"), "x");  // Größe.txt
    WriteFile(At("sub") + kHostSeparator + "inner.txt", "inner");
  }
};

TEST_F(HostFiles, ListsTheFolderByItsHandleAgainAndAgain) {
  HostHandle folder;
  ASSERT_TRUE(HostOpenFolder(temp.path, &folder));
  for (int round = 0; round < 2; round++) {  // a second listing of the same handle starts over
    std::vector<std::string> names;
    ASSERT_TRUE(HostListFolder(folder, names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Gr\xC3\xB6\xC3\x9F" "e.txt", "a.txt", "sub"}));
  }
  HostClose(folder);
  HostHandle file;
  EXPECT_FALSE(HostOpenFolder(At("a.txt"), &file));
  EXPECT_EQ(errno, ENOTDIR);
}

TEST_F(HostFiles, OpensItemsOfAFolderAsTheKindAskedFor) {
  HostHandle folder, item;
  ASSERT_TRUE(HostOpenFolder(temp.path, &folder));
  EXPECT_FALSE(HostOpenAt(folder, "missing.txt", kHostFile, false, &item));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(HostOpenAt(folder, "a.txt", kHostFolder, false, &item));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(item, kNoHostHandle);
  // A folder where a file was walked opens, and shows what it is: the caller's check refuses it.
  ASSERT_TRUE(HostOpenAt(folder, "sub", kHostFile, false, &item));
  HostStatus status;
  ASSERT_TRUE(HostStatusOf(item, &status));
  EXPECT_EQ(status.kind, kHostFolder);
  HostClose(item);

  ASSERT_TRUE(HostOpenAt(folder, "sub", kHostFolder, false, &item));
  std::vector<std::string> inner;
  ASSERT_TRUE(HostListFolder(item, inner));
  EXPECT_EQ(inner, std::vector<std::string>{"inner.txt"});
  HostClose(item);
  HostClose(folder);
}

TEST_F(HostFiles, AnOpenFileHasTheStatusOfItsName) {
  HostHandle folder, file;
  ASSERT_TRUE(HostOpenFolder(temp.path, &folder));
  HostStatus named, opened, byPath, other;
  ASSERT_TRUE(HostStatusAt(folder, "a.txt", false, &named));
  ASSERT_TRUE(HostOpenAt(folder, "a.txt", kHostFile, false, &file));
  ASSERT_TRUE(HostStatusOf(file, &opened));
  ASSERT_TRUE(HostStatusOfPath(At("a.txt"), false, &byPath));
  ASSERT_TRUE(HostStatusAt(folder, "Gr\xC3\xB6\xC3\x9F" "e.txt", false, &other));
  for (const HostStatus* s : {&opened, &byPath}) {
    EXPECT_EQ(s->device, named.device);
    EXPECT_EQ(s->index, named.index);
    EXPECT_EQ(s->kind, kHostFile);
    EXPECT_EQ(s->size, 12u);
    EXPECT_EQ(s->modifiedSeconds, named.modifiedSeconds);
    EXPECT_EQ(s->modifiedNanoseconds, named.modifiedNanoseconds);
    EXPECT_EQ(s->changedSeconds, named.changedSeconds);
  }
  EXPECT_NE(other.index, named.index);
  EXPECT_EQ(other.device, named.device);
  // Written a moment ago: its time is now, give or take the clock's steps.
  EXPECT_LE(std::llabs(named.modifiedSeconds - int64_t(std::time(nullptr))), 120);

  uint8_t bytes[32];
  size_t got = 0;
  ASSERT_TRUE(HostReadAt(file, 7, bytes, sizeof bytes, &got));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), got), "world");
  ASSERT_TRUE(HostReadAt(file, 12, bytes, sizeof bytes, &got));
  EXPECT_EQ(got, 0u);
  ASSERT_TRUE(HostRead(file, bytes, sizeof bytes, &got));
  EXPECT_EQ(got, 12u);
  HostClose(file);
  HostClose(folder);
}

TEST_F(HostFiles, TheOutputIsMadeNewAndPutInPlace) {
  EXPECT_EQ(HostCreateNewFile(At("a.txt")), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(HostCreateNewFile(At("sub")), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(HostCreateFolder(At("sub")));
  EXPECT_EQ(errno, EEXIST);

  WriteFile(At("new.tmp"), "fresh");
  ASSERT_TRUE(HostReplaceFile(At("new.tmp"), At("a.txt")));
  HostStatus status;
  ASSERT_TRUE(HostStatusOfPath(At("a.txt"), false, &status));
  EXPECT_EQ(status.size, 5u);
  EXPECT_FALSE(HostStatusOfPath(At("new.tmp"), false, &status));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(HostRemoveFile(At("new.tmp")));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(HostRemoveFile(At("a.txt")));

  const std::string real = HostRealPath(At("sub"));
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(real.substr(HostLastSeparator(real) + 1), "sub");
  EXPECT_EQ(HostRealPath(At("missing")), "");
}

TEST(HostDosTime, LocalTimeOfTheZoneHeldToTheFormatsRange) {
  // The zone two hours east of UTC, without daylight saving: on Windows the test's environment
  // sets TZ for the process, which Wine turns into the system's zone when it starts.
#ifndef _WIN32
  const char* const saved = std::getenv("TZ");
  const std::string before = saved != nullptr ? saved : "";
  setenv("TZ", "XST-2", 1);
  tzset();
#endif
  // 2024-07-01 10:34:56 UTC is 12:34:56 there; 2023-12-24 17:00:01 UTC is 19:00:00 (two seconds).
  EXPECT_EQ(HostDosTime(1719830096), (44u << 25) | (7u << 21) | (1u << 16) | (12u << 11) | (34u << 5) | 28u);
  EXPECT_EQ(HostDosTime(1703437201), (43u << 25) | (12u << 21) | (24u << 16) | (19u << 11) | (0u << 5) | 0u);
  const uint32_t earliest = (1u << 21) | (1u << 16);
  EXPECT_EQ(HostDosTime(0), earliest);
  EXPECT_EQ(HostDosTime(-5000000000LL), earliest);
  EXPECT_EQ(HostDosTime(315532800 - 7200 - 1), earliest);  // 1979 there
  EXPECT_EQ(HostDosTime(315532800 - 7200), earliest);      // 1980-01-01 00:00:00 there
  const uint32_t latest = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  EXPECT_EQ(HostDosTime(4354819200LL), latest);  // 2108 there
  EXPECT_EQ(HostDosTime(40000000000LL), latest);
#ifndef _WIN32
  if (saved != nullptr) {
    setenv("TZ", before.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

TEST(HostErrorText, WordsTheErrorsAsThePosixSideDoes) {
  EXPECT_STREQ(HostErrorText(ENOENT), "No such file or directory");
  EXPECT_STREQ(HostErrorText(ELOOP), "Too many levels of symbolic links");
  EXPECT_STREQ(HostErrorText(ENOSPC), "No space left on device");
  EXPECT_STREQ(HostErrorText(EACCES), "Permission denied");
}

#ifdef _WIN32
TEST_F(HostFiles, DeviceNamesAreDevicesInAnyFolder) {
  for (const std::string& path : {std::string("NUL"), std::string("con"), At("aux.txt"), At("COM1.log"),
                                   At("LPT9"), std::string("\\\\.\\NUL"), std::string("\\\\?\\GLOBALROOT\\Device\\Null")}) {
    HostStatus status;
    ASSERT_TRUE(HostStatusOfPath(path, true, &status)) << path;
    EXPECT_EQ(status.kind, kHostCharacterDevice) << path;
  }
  for (const char* leaf : {"console.txt", "nul_", "COM0", "LPT10"}) {
    HostStatus status;
    EXPECT_FALSE(HostStatusOfPath(At(leaf), true, &status)) << leaf;
    EXPECT_EQ(errno, ENOENT) << leaf;
  }
  EXPECT_EQ(HostCreateNewFile("NUL"), nullptr);
  // '/' separates parts on Windows too.
  HostStatus status;
  ASSERT_TRUE(HostStatusOfPath(temp.path + "/sub/inner.txt", false, &status));
  EXPECT_EQ(status.kind, kHostFile);
}

TEST(HostUtf8Arguments, AnUnpairedSurrogateBecomesBytesNoCodePageHolds) {
  wchar_t plain[] = L"Gr\u00F6\u00DFe";
  wchar_t paired[] = L"\U0001F600";
  wchar_t lone[] = {L'a', wchar_t(0xD800), L'b', 0};
  wchar_t* argv[] = {plain, paired, lone, nullptr};
  const std::vector<std::string> arguments = HostUtf8Arguments(3, argv);
  ASSERT_EQ(arguments.size(), 3u);
  EXPECT_EQ(arguments[0], "Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_EQ(arguments[1], "\xF0\x9F\x98\x80");
  EXPECT_EQ(arguments[2], "a\xED\xA0\x80" "b");
  std::string ansi;
  EXPECT_TRUE(Utf8ToCp1252(arguments[0], ansi));
  EXPECT_FALSE(Utf8ToCp1252(arguments[2], ansi));
}

TEST(HostEnginePath, AbsoluteInTheAnsiCodePageOrNotAtAll) {
  // Wine's ANSI code page here is 1252.
  std::string engine;
  ASSERT_TRUE(HostEnginePath("C:\\Programme\\Gr\xC3\xB6\xC3\x9F" "e\\..\\x", engine));
  EXPECT_EQ(engine, "C:\\Programme\\x");
  ASSERT_TRUE(HostEnginePath("C:\\\xC3\x9C" "bersicht", engine));
  EXPECT_EQ(engine, "C:\\\xDC" "bersicht");
  EXPECT_FALSE(HostEnginePath("C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA", engine));  // Łódź: no best fit
  EXPECT_EQ(errno, EILSEQ);
  ASSERT_TRUE(HostEnginePath("relative", engine));
  EXPECT_EQ(engine.substr(1, 2), ":\\");
}
#endif

}  // namespace
