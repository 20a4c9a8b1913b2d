// The extraction driver end to end: archives built with the writer, written to a temporary folder
// and extracted into a target folder through the POSIX platform layer, with a recording dialog.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/entry_names.h"
#include "archive/extract.h"
#include "archive_test_support.h"
#include "install_fixture.h"
#include "pack/archive_writer.h"
#include "pack/folder_walk.h"
#include "pack/packed_encryption.h"
#include "settings/product_settings.h"
#include "tests/support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTime2021 = 0x526428C4;  // 2021-03-04 05:06:08

// A stored entry whose fields the caller shapes; CRC and sizes from `content` unless changed.
EntryFields StoredFields(const std::string& name, const std::string& content) {
  EntryFields fields;
  fields.name = name;
  fields.unpackSize = uint32_t(content.size());
  uint32_t table[256];
  BuildCrcTable(table);
  fields.fileCrc = Crc32Of(table, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  fields.fileTime = kTime1980;
  return fields;
}

std::string Show(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += n + " ";
  return text;
}

TEST(ExtractPayload, WritesStoredEntriesIntoFoldersMadeForThem) {
  Install install;
  const std::vector<uint8_t> big = PatternBytes(70000, 7);  // more than one copy buffer
  ArchiveWriter w;
  BeginArchive(w);
  AddDirectory(w, "docs", kTime1980);
  AddDirectory(w, "emptydir", kTime1980);
  AddStoredFile(w, "MRVN.EXE", Bytes("program"), kTime1980, 0x20);
  AddBlock(w, kBlockSub, 0, {9, 9}, Bytes("sub-block"));
  AddStoredFile(w, "docs/readme.txt", Bytes("read me"), kTime1980, 0x20);
  AddBlock(w, 0x7A, 0, {}, Bytes("other block"));
  AddStoredFile(w, "docs\\deep\\big.bin", big, kTime1980, 0x20);
  AddStoredFile(w, "empty.txt", {}, kTime1980, 0x20);
  EndArchive(w);
  WriteText(install.At("MRVN.EXE"), "an older program that is replaced");

  ASSERT_EQ(install.Run(w.bytes), kExtractOk);
  EXPECT_TRUE(install.dialog.messages.empty());
  // The folder text got its backslash in the caller's buffer.
  EXPECT_EQ(std::string(install.folder), CallerFolder(install.target) + "\\");
  // Folders come only from the files in them; directory entries are not shown.
  EXPECT_EQ(install.Files(), (std::vector<std::string>{"MRVN.EXE", "docs/", "docs/deep/",
                                                       "docs/deep/big.bin", "docs/readme.txt",
                                                       "empty.txt"}));
  EXPECT_EQ(install.dialog.labels, (std::vector<std::string>{"MRVN.EXE", "docs\\readme.txt",
                                                             "docs\\deep\\big.bin", "empty.txt"}));
  EXPECT_EQ(install.Content("MRVN.EXE"), "program");
  EXPECT_EQ(install.Content("docs/readme.txt"), "read me");
  EXPECT_EQ(ReadFileBytes(install.At("docs/deep/big.bin")), big);
  EXPECT_EQ(install.Content("empty.txt"), "");
}

TEST(ExtractPayload, ArchiveShapes) {
  auto withFile = [](ArchiveWriter& w) { AddStoredFile(w, "f.txt", Bytes("f"), kTime1980, 0x20); };
  ArchiveWriter empty;
  BeginArchive(empty);
  EndArchive(empty);
  ArchiveWriter noEndBlock;
  BeginArchive(noEndBlock);
  withFile(noEndBlock);
  ArchiveWriter comment;
  BeginArchive(comment, {}, 0, Bytes("a comment in the main header"));
  withFile(comment);
  EndArchive(comment);
  ArchiveWriter stub;
  BeginArchive(stub, PatternBytes(200000, 3));
  withFile(stub);
  EndArchive(stub);
  ArchiveWriter subFirst;
  BeginArchive(subFirst);
  AddBlock(subFirst, kBlockSub, 0, {}, Bytes("x"));
  withFile(subFirst);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"no entries", empty.bytes, kExtractOk, {}},
      {"no final block", noEndBlock.bytes, kExtractOk, {"f.txt"}},
      {"comment in the main header", comment.bytes, kExtractOk, {"f.txt"}},
      {"behind a 200 KB stub", stub.bytes, kExtractOk, {"f.txt"}},
      {"sub-block before the first entry", subFirst.bytes, kExtractOk, {"f.txt"}},
      {"no marker", PatternBytes(5000, 4), kExtractNoArchive, {}},
      {"empty file", {}, kExtractNoArchive, {}},
  };
  for (const Case& c : cases) {
    Install install;
    EXPECT_EQ(install.Run(c.bytes), c.status) << c.name;
    EXPECT_EQ(install.Files(), c.files) << c.name;
  }

  Install missing;
  char folder[kMaxPath];
  strcpy(folder, CallerFolder(missing.target).c_str());
  EXPECT_EQ(ExtractPayload((missing.temp.path + "/none").c_str(), folder, missing.dialog.Policy(ProductInstallPolicy(TestChoices))),
            kExtractNoArchive);
}

// A caller that opened the setup file its own way hands the stream over: the path is then only
// the caption, the stream is read from its start whatever its position, and it stays open for the
// caller, who may run again from it.
TEST(ExtractPayload, ReadsTheCallersStreamAndLeavesItOpen) {
  Install install;
  const std::string stub(300, 'x');  // the archive is found behind the program's bytes
  std::vector<uint8_t> bytes(stub.begin(), stub.end());
  const std::vector<uint8_t> archive = StoredArchive({{"MRVN.EXE", "program"}, {"a.txt", "A"}});
  bytes.insert(bytes.end(), archive.begin(), archive.end());
  const std::string held = install.temp.path + "/held.exe";
  WriteFileBytes(held, bytes);
  FILE* const stream = fopen(held.c_str(), "rb");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fseek(stream, 123, SEEK_SET), 0);
  const ExtractOptions options = {nullptr, false, nullptr, nullptr, stream};
  const std::string caption = install.temp.path + "/not-opened.exe";
  for (int run = 0; run < 2; run++) {
    strcpy(install.folder, CallerFolder(install.target).c_str());
    EXPECT_EQ(ExtractPayload(caption.c_str(), install.folder, install.dialog.Policy(ProductInstallPolicy(TestChoices)), &options),
              kExtractOk)
        << "run " << run;
    EXPECT_EQ(install.Content("MRVN.EXE"), "program") << "run " << run;
    EXPECT_EQ(install.Content("a.txt"), "A") << "run " << run;
    fs::remove(install.At("MRVN.EXE"));
  }
  EXPECT_TRUE(install.dialog.messages.empty());
  // Still the caller's: it reads as before.
  ASSERT_EQ(fseek(stream, 0, SEEK_SET), 0);
  EXPECT_EQ(fgetc(stream), 'x');
  EXPECT_EQ(fclose(stream), 0);

  // A stream without an archive fails as a missing file would, with the path as the caption.
  FILE* const empty = fopen(install.archivePath.c_str(), "w+b");
  ASSERT_NE(empty, nullptr);
  const ExtractOptions emptyOptions = {nullptr, false, nullptr, nullptr, empty};
  strcpy(install.folder, CallerFolder(install.target).c_str());
  EXPECT_EQ(ExtractPayload(caption.c_str(), install.folder, install.dialog.Policy(ProductInstallPolicy(TestChoices)), &emptyOptions),
            kExtractNoArchive);
  ASSERT_EQ(install.dialog.messages.size(), 1u);
  EXPECT_EQ(install.dialog.messages[0].caption, caption);
  EXPECT_EQ(fclose(empty), 0);
}

TEST(ExtractPayload, StampsTimeAndAttributes) {
  TimeZoneGuard zone("XST-2");  // two hours east of UTC: the DOS time is local time
  Install install;
  ArchiveWriter w;
  BeginArchive(w);
  AddStoredFile(w, "ro.txt", Bytes("r"), kTime2021, 0x21);
  AddStoredFile(w, "rw.txt", Bytes("w"), kTime1980, 0x20);
  EntryFields unix = StoredFields("unix.txt", "u");
  unix.hostSystem = kHostUnix;
  unix.attributes = 0x01;  // a foreign host's bits: never read as read-only
  AddEntry(w, unix, Bytes("u"));
  EndArchive(w);
  ASSERT_EQ(install.Run(w.bytes), kExtractOk);

  struct Case {
    const char* name;
    int64_t mtime;
    bool readOnly;
  };
  const Case cases[] = {
      {"ro.txt", 1614827168, true}, {"rw.txt", 315525600, false}, {"unix.txt", 315525600, false}};
  for (const Case& c : cases) {
    struct stat st;
    ASSERT_EQ(stat(install.At(c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mtime, c.mtime) << c.name;
    EXPECT_EQ((st.st_mode & 0222) == 0, c.readOnly) << c.name;
  }
}

// The kept settings file is matched as Windows matches names, without regard to letter case: an
// entry in another case keeps the user's file as well (no second copy appears beside it on a file
// system that tells cases apart), and is written only where no case of it stands.
TEST(ExtractPayload, KeepsAnExistingSettingsFile) {
  struct Case {
    const char* entry;
    const char* existing;  // null: nothing there before
    const char* file;      // the settings file afterwards
    const char* expected;
  };
  const Case cases[] = {
      {"TESSZIP.SET", "TESSZIP.SET", "TESSZIP.SET", "user settings"},
      {"TESSZIP.SET", nullptr, "TESSZIP.SET", "shipped settings"},
      {"tesszip.set", "TESSZIP.SET", "TESSZIP.SET", "user settings"},
      {"TESSZIP.SET", "TessZip.Set", "TessZip.Set", "user settings"},
      {"tesszip.set", nullptr, "tesszip.set", "shipped settings"},
  };
  for (const Case& c : cases) {
    TimeZoneGuard zone("XST-2");
    Install install;
    if (c.existing) WriteText(install.At(c.existing), "user settings");
    ArchiveWriter w;
    BeginArchive(w);
    AddStoredFile(w, c.entry, Bytes("shipped settings"), kTime2021, 0x20);
    AddStoredFile(w, "after.txt", Bytes("after"), kTime1980, 0x20);
    EndArchive(w);
    EXPECT_EQ(install.Run(w.bytes), kExtractOk) << c.entry;
    std::vector<std::string> files = {c.file, "after.txt"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(install.Files(), files) << c.entry;
    EXPECT_EQ(install.Content(c.file), c.expected) << c.entry;
    EXPECT_EQ(install.Content("after.txt"), "after") << c.entry;
    // Kept or written, the file carries the entry's time (05:06:08 local, 03:06:08 UTC here).
    struct stat st;
    ASSERT_EQ(stat(install.At(c.file).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1614827168) << c.entry;
  }
}

TEST(ExtractPayload, SelectsLanguageFilesByPack) {
  struct Case {
    const char* entry;
    int deselectedRow;  // -1: every pack chosen
    bool written;
  };
  const Case cases[] = {
      {"MRVN_DE.HLP", 0, false},
      {"mrvn_de.hlp", 0, false},   // letter case does not matter
      {"MRVN_DE.H", 0, false},     // the shortest language file name Windows keeps as it is
      {"MRVN_FR.HLP", 2, false},   // every other language
      {"MRVN_FR.HLP", 0, true},
      {"MRVN_US.HLP", 2, true},    // claimed by its own row first
      {"MRVN_DE.HLP", -1, true},
      {"XXXX_DE.HLP", 0, true},    // not the product prefix
      {"MRVN_DEU.HLP", 0, true},   // no '.' at index 7
      {"MRVN_DE", 0, true},        // shorter than 8 characters
      {"MRVNXDE.HLP", 2, true},    // no '_' after the prefix
  };
  for (const Case& c : cases) {
    Install install;
    if (c.deselectedRow >= 0) TestChoices.languagePacks[c.deselectedRow].selected = 0;
    WriteText(install.At(c.entry), "stale copy of an earlier install");
    const std::vector<uint8_t> archive =
        StoredArchive({{c.entry, "fresh"}, {"after.txt", "after"}});
    EXPECT_EQ(install.Run(archive), kExtractOk) << c.entry;
    if (c.written) {
      EXPECT_EQ(install.Content(c.entry), "fresh") << c.entry;
    } else {
      EXPECT_FALSE(FileExists(install.At(c.entry))) << c.entry << ": the stale copy must go";
    }
    EXPECT_EQ(install.Content("after.txt"), "after") << c.entry;
    EXPECT_TRUE(install.dialog.messages.empty()) << c.entry;
  }
}

std::vector<std::string>& PolicyReports() {
  static std::vector<std::string> captions;
  return captions;
}

std::vector<std::string>& PolicyProgress() {
  static std::vector<std::string> names;
  return names;
}

// The owner the policy hands back, as the callbacks see it.
int policyOwner = 0;

void ReportToPolicyLog(void* owner, const char* caption) {
  if (owner == &policyOwner) PolicyReports().push_back(caption);
}
void ProgressToPolicyLog(void* owner, const char* entryName) {
  if (owner == &policyOwner) PolicyProgress().push_back(entryName);
}

// Every install decision comes from the policy the caller hands over, never from the product's
// settings behind it: the kept file, the prefix and the language table, the label, the messages.
TEST(ExtractPayload, DecidesByTheCallersPolicy) {
  const LanguagePack packs[] = {{"_XX", 0}, {"_??", 1}, {nullptr, 0}};
  const InstallPolicy own = {"", "KEEP.ME", "APP", packs, &policyOwner, ProgressToPolicyLog, ReportToPolicyLog};
  const InstallPolicy bare = {"", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  const InstallPolicy product = ProductInstallPolicy(TestChoices);
  const char* const names[] = {"KEEP.ME", "TESSZIP.SET", "APP_XX.DOC", "APP_YY.DOC", "MRVN_DE.HLP"};
  struct Case {
    const char* name;
    const InstallPolicy* policy;
    const char* expected[5];  // each name's content afterwards; null: not there
  };
  const Case cases[] = {
      {"own", &own, {"user", "shipped", nullptr, "shipped", "shipped"}},
      {"bare", &bare, {"shipped", "shipped", "shipped", "shipped", "shipped"}},
      {"product", &product, {"shipped", "user", "shipped", "shipped", nullptr}},
  };
  for (const Case& c : cases) {
    Install install;
    TestChoices.languagePacks[0].selected = 0;  // the product's German pack left out
    WriteText(install.At("KEEP.ME"), "user");
    WriteText(install.At("TESSZIP.SET"), "user");
    WriteText(install.At("APP_XX.DOC"), "user");
    WriteText(install.At("MRVN_DE.HLP"), "user");
    std::vector<StoredFile> files;
    for (const char* name : names) files.push_back({name, "shipped"});
    EXPECT_EQ(install.Run(StoredArchive(files), nullptr, c.policy), kExtractOk) << c.name;
    for (size_t i = 0; i < 5; i++) {
      if (c.expected[i] == nullptr) {
        EXPECT_FALSE(FileExists(install.At(names[i]))) << c.name << ": " << names[i];
      } else {
        EXPECT_EQ(install.Content(names[i]), c.expected[i]) << c.name << ": " << names[i];
      }
    }
  }

  // The entry's name goes to the policy's progress, a failure to its message function alone, each
  // with the policy's owner.
  Install install;
  std::vector<uint8_t> corrupted = StoredArchive({{"one.txt", "first file"}});
  corrupted[20 + 32 + 7 + 3] ^= 0x01;  // a bit of one.txt's data
  PolicyReports().clear();
  PolicyProgress().clear();
  EXPECT_EQ(install.Run(corrupted, nullptr, &own), kExtractBadChecksum);
  EXPECT_EQ(PolicyReports(), std::vector<std::string>{"one.txt"});
  EXPECT_EQ(PolicyProgress(), std::vector<std::string>{"one.txt"});
  EXPECT_TRUE(install.dialog.messages.empty());
  EXPECT_TRUE(install.dialog.labels.empty());
}

// The bytes of the product's files in the target folder, for the uninstall entry's size: every
// file written, and the kept settings file as the payload ships it; not a language file of a pack
// left out, nor an entry that failed.
TEST(ExtractPayload, CountsTheBytesOfTheInstalledFiles) {
  Install install;
  TestChoices.languagePacks[0].selected = 0;
  WriteText(install.At("TESSZIP.SET"), "the user's settings, longer than the shipped ones");
  ArchiveWriter w;
  BeginArchive(w);
  AddDirectory(w, "docs", kTime1980);
  AddStoredFile(w, "MRVN.EXE", PatternBytes(3000, 1), kTime1980, 0x20);
  AddStoredFile(w, "docs\\guide.txt", PatternBytes(700, 2), kTime1980, 0x21);
  AddStoredFile(w, "MRVN_DE.HLP", PatternBytes(5000, 3), kTime1980, 0x20);
  AddStoredFile(w, "TESSZIP.SET", PatternBytes(40, 4), kTime1980, 0x20);
  EndArchive(w);
  uint64_t installed = 1;
  const ExtractOptions options = {nullptr, false, nullptr, &installed, nullptr};
  EXPECT_EQ(install.Run(w.bytes, &options), kExtractOk);
  EXPECT_EQ(installed, 3000u + 700u + 40u);

  // A run that fails counts what it put in place before the failure.
  std::vector<uint8_t> corrupt = StoredArchive({{"first.txt", "12345"}, {"bad.txt", "abc"}});
  const std::string bad = "bad.txt";
  const auto at = std::search(corrupt.begin(), corrupt.end(), bad.begin(), bad.end());
  ASSERT_NE(at, corrupt.end());
  at[bad.size()] ^= 1;  // the first byte of its data, right after its name
  EXPECT_EQ(install.Run(corrupt, &options), kExtractBadChecksum);
  EXPECT_EQ(installed, 5u);
}

TEST(ExtractPayload, VersionsAndMethodsOutsideTheSupportedRange) {
  struct Case {
    const char* name;
    uint8_t version;
    uint8_t method;
    std::string content;
    int status;
    bool fileStays;
  };
  const Case cases[] = {
      {"version 29", 29, kMethodStored, "data", kExtractFailed, false},
      {"version 12", 12, kMethodStored, "data", kExtractFailed, false},
      {"version 13 stored", 13, kMethodStored, "data", kExtractOk, true},
      {"version 15 packed: left empty", 15, 0x33, "data", kExtractBadChecksum, false},
      {"version 15 packed, empty entry", 15, 0x33, "", kExtractOk, true},
  };
  for (const Case& c : cases) {
    Install install;
    ArchiveWriter w;
    BeginArchive(w);
    EntryFields fields = StoredFields("entry.bin", c.content);
    fields.unpackVersion = c.version;
    fields.method = c.method;
    AddEntry(w, fields, Bytes(c.content));
    AddStoredFile(w, "after.txt", Bytes("after"), kTime1980, 0x20);
    EndArchive(w);
    EXPECT_EQ(install.Run(w.bytes), c.status) << c.name;
    EXPECT_EQ(FileExists(install.At("entry.bin")), c.fileStays) << c.name;
    if (c.fileStays) {
      EXPECT_EQ(install.Content("entry.bin"), c.content) << c.name;
    }
    // A failing entry ends the run.
    EXPECT_EQ(FileExists(install.At("after.txt")), c.status == kExtractOk) << c.name;
  }
}

// A corrupted entry is reported with its name and leaves no file; the run ends there. Damage to
// the blocks themselves (a header that no longer matches its head CRC, a cut archive) is a
// damaged archive: status 2, reported with the archive's path, before the entry is begun.
TEST(ExtractPayload, CorruptedEntryIsReportedLeavesNoFileAndEndsTheRun) {
  const std::vector<uint8_t> good = StoredArchive(
      {{"one.txt", "first file"}, {"two.txt", "second file"}, {"three.txt", "third file"}});
  // Offsets: 20 bytes of marker and main header, then 32 + name + data per entry.
  const size_t twoData = 20 + (32 + 7 + 10) + 32 + 7;
  std::vector<uint8_t> flipped = good;
  flipped[twoData + 3] ^= 0x01;
  std::vector<uint8_t> wrongCrc = good;
  wrongCrc[20 + (32 + 7 + 10) + 16] ^= 0x80;  // file CRC of two.txt
  const std::vector<uint8_t> cut(good.begin(), good.begin() + twoData + 5);

  Install install;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
    std::string caption;
  };
  const Case cases[] = {{"flipped data bit", flipped, kExtractBadChecksum, "two.txt"},
                        {"altered file CRC", wrongCrc, kExtractNoArchive, install.archivePath},
                        {"archive cut inside the data", cut, kExtractNoArchive, install.archivePath}};
  for (const Case& c : cases) {
    EXPECT_EQ(install.Run(c.bytes), c.status) << c.name;
    ASSERT_EQ(install.dialog.messages.size(), 1u) << c.name;
    EXPECT_EQ(install.dialog.messages[0].text, "Cannot install file.");
    EXPECT_EQ(install.dialog.messages[0].caption, c.caption) << c.name;
    EXPECT_EQ(install.Files(), std::vector<std::string>{"one.txt"}) << c.name;
    fs::remove(install.At("one.txt"));
  }
}

// The last buffered bytes of a file reach the disk only when it is closed. A file that cannot be
// completed then (a full disk; here a file-size limit) fails its entry like a short write.
TEST(ExtractPayload, FileThatCannotBeCompletedFailsItsEntry) {
  Install install;
  ASSERT_TRUE(WriteFileBytes(install.archivePath,
                             StoredArchive({{"big.bin", std::string(3000, 'z')}})));
  strcpy(install.folder, CallerFolder(install.target).c_str());
  ExtractFailure failure = {};
  const ExtractOptions options = {nullptr, false, &failure, nullptr, nullptr};
  int status;
  {
    const FileSizeLimit limit(1000);  // below the 3000 bytes, which stdio takes into its buffer at once
    if (!limit.active()) GTEST_SKIP() << "this system gives a process no file-size limit";
    status = ExtractPayload(install.archivePath.c_str(), install.folder,
                            install.dialog.Policy(ProductInstallPolicy(TestChoices)), &options);
  }

  EXPECT_EQ(status, kExtractBadChecksum);
  // A size limit is no full disk: the cause is not claimed.
  EXPECT_EQ(failure.cause, kCauseUnknown);
  ASSERT_EQ(install.dialog.messages.size(), 1u);
  EXPECT_EQ(install.dialog.messages[0].caption, "big.bin");
  EXPECT_FALSE(fs::exists(install.At("big.bin")));
}

TEST(ExtractPayload, ReadOnlyFileInTheWayIsReportedWithItsFullPath) {
  Install install;
  WriteText(install.At("locked.txt"), "old");
  // No write bits: on Windows the read-only attribute.
  fs::permissions(install.At("locked.txt"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::vector<uint8_t> archive =
      StoredArchive({{"first.txt", "1"}, {"locked.txt", "new"}, {"last.txt", "3"}});
  ExtractFailure failure = {};
  const ExtractOptions options = {nullptr, false, &failure, nullptr, nullptr};
  EXPECT_EQ(install.Run(archive, &options), kExtractFailed);
  EXPECT_EQ(failure.cause, kCauseReadOnlyInTheWay);
  ASSERT_EQ(install.dialog.messages.size(), 1u);
  EXPECT_EQ(install.dialog.messages[0].caption, install.EngineAt("locked.txt"));
  EXPECT_EQ(install.Content("locked.txt"), "old");
  EXPECT_EQ(install.Files(), (std::vector<std::string>{"first.txt", "locked.txt"}));
}

// A stored entry yields exactly its unpack size: packed bytes beyond it are read and dropped, and
// the checksum judges what is kept. Fewer packed bytes than that, or than the cipher's whole
// blocks when the entry is decrypted, are damage and fail the entry before anything is made.
TEST(ExtractPayload, StoredEntryYieldsItsUnpackSize) {
  const char* const password = "Kv7!pass";
  const std::string content(20, 'e');
  auto encrypted = [&](size_t plainSize, size_t keep) {
    std::vector<uint8_t> data = Bytes(content);
    data.resize(plainSize, 0);
    EXPECT_EQ(EncryptPackedData(data, password), kPackOk);
    data.resize(keep);
    return std::string(data.begin(), data.end());
  };
  struct Case {
    const char* name;
    std::string packed;
    std::string content;
    uint16_t flags;
    const char* password;
    int status;
  };
  const Case cases[] = {
      {"longer", std::string(60, 'k') + std::string(40, 'x'), std::string(60, 'k'), 0, "",
       kExtractOk},
      {"shorter", std::string(60, 'k'), std::string(60, 'k') + "x", 0, "", kExtractBadChecksum},
      {"encrypted, read as it is, longer", content + std::string(28, '\0'), content,
       kFileEncrypted, "", kExtractOk},
      {"decrypted, padded to its block", encrypted(32, 32), content, kFileEncrypted, password,
       kExtractOk},
      {"decrypted, a block beyond", encrypted(48, 48), content, kFileEncrypted, password,
       kExtractOk},
      {"decrypted, short of its last block", encrypted(32, 20), content, kFileEncrypted, password,
       kExtractBadChecksum},
  };
  for (const Case& c : cases) {
    Install install;
    ArchiveWriter w;
    BeginArchive(w);
    EntryFields fields = StoredFields("entry.txt", c.content);
    fields.flags = c.flags;
    AddEntry(w, fields, Bytes(c.packed));
    AddStoredFile(w, "after.txt", Bytes("after"), kTime1980, 0x20);
    EndArchive(w);
    const ExtractOptions options = {c.password, false, nullptr, nullptr, nullptr};
    EXPECT_EQ(install.Run(w.bytes, &options), c.status) << c.name;
    if (c.status == kExtractOk) {
      EXPECT_EQ(install.Content("entry.txt"), c.content) << c.name;
      EXPECT_EQ(install.Content("after.txt"), "after") << c.name;
    } else {
      EXPECT_TRUE(install.Files().empty()) << c.name;
      ASSERT_EQ(install.dialog.messages.size(), 1u) << c.name;
      EXPECT_EQ(install.dialog.messages[0].caption, "entry.txt") << c.name;
    }
  }
}

// Sizes are signed 32-bit: an unpack size of 2 GiB or more is negative, so nothing is produced
// for the entry, even when its stored bytes would match the checksum.
TEST(ExtractPayload, UnpackSizeOfTwoGibibytesProducesNothing) {
  Install install;
  ArchiveWriter w;
  BeginArchive(w);
  EntryFields fields = StoredFields("huge.bin", "abc");
  fields.unpackSize = 0x80000003u;
  AddEntry(w, fields, Bytes("abc"));
  EndArchive(w);
  EXPECT_EQ(install.Run(w.bytes), kExtractBadChecksum);
  EXPECT_FALSE(fs::exists(install.At("huge.bin")));
}

// Names from the archive are not trusted: none may reach outside the target folder, and a refused
// name probes, deletes and creates nothing.
TEST(ExtractPayload, RefusesNamesThatLeaveTheTarget) {
  struct Case {
    const char* entry;
    bool directory;
    bool refused;
    const char* caption;  // the name as normalised
  };
  const Case cases[] = {
      {"..\\victim.txt", false, true, "..\\victim.txt"},
      {"../victim.txt", false, true, "..\\victim.txt"},
      {"sub\\..\\..\\victim.txt", false, true, "sub\\..\\..\\victim.txt"},
      {"..", false, true, ".."},
      {"\\victim.txt", false, true, "\\victim.txt"},
      {"\\\\server\\share\\victim.txt", false, true, "\\server\\share\\victim.txt"},
      {"C:\\victim.txt", false, true, "C:\\victim.txt"},
      {"c:victim.txt", false, true, "c:victim.txt"},
      {"..\\evil", true, true, "..\\evil"},
      {"..victim.txt", false, false, nullptr},
      {"a..b\\c..d\\victim.txt", false, false, nullptr},
  };
  for (const Case& c : cases) {
    Install install;
    WriteText(install.temp.path + "/victim.txt", "safe");
    ArchiveWriter w;
    BeginArchive(w);
    AddStoredFile(w, "before.txt", Bytes("b"), kTime1980, 0x20);
    if (c.directory) {
      AddDirectory(w, c.entry, kTime1980);
    } else {
      AddStoredFile(w, c.entry, Bytes("hostile"), kTime1980, 0x21);
    }
    AddStoredFile(w, "after.txt", Bytes("a"), kTime1980, 0x20);
    EndArchive(w);

    const int status = install.Run(w.bytes);
    EXPECT_EQ(ReadFileBytes(install.temp.path + "/victim.txt"), Bytes("safe")) << c.entry;
    EXPECT_FALSE(FileExists("C:")) << c.entry;
    EXPECT_FALSE(FileExists("c:victim.txt")) << c.entry;
    if (c.refused) {
      EXPECT_EQ(status, kExtractFailed) << c.entry;
      ASSERT_EQ(install.dialog.messages.size(), 1u) << c.entry;
      EXPECT_EQ(install.dialog.messages[0].caption, c.caption);
      EXPECT_EQ(install.Files(), std::vector<std::string>{"before.txt"}) << c.entry;
    } else {
      EXPECT_EQ(status, kExtractOk) << c.entry;
      EXPECT_TRUE(install.dialog.messages.empty()) << c.entry;
      EXPECT_EQ(install.Content("after.txt"), "a") << c.entry;
    }
  }
  EXPECT_FALSE(FileExists("/victim.txt"));
}

// A name of exactly `length` characters, in folders of 50 characters each, its last part longer
// than 60 (whatever the temporary folder's length): longer than the extraction's temporary leaf,
// so that the temporary file beside it fits wherever the name does.
std::string NameOfLength(size_t length) {
  std::string name;
  while (length - name.size() > 110) name += std::string(49, 's') + "\\";
  name += std::string(length - name.size(), 'f');
  return name;
}

TEST(ExtractPayload, RefusesPathsThatDoNotFitTheBuffer) {
  struct Case {
    int overBy;  // target folder plus name, beyond the 259 characters a path holds
    bool refused;
  };
  const Case cases[] = {{0, false}, {1, true}, {40, true}};
  for (const Case& c : cases) {
    Install install;
    const size_t folderLength = install.target.size() + 1;  // with its backslash
    const std::string name = NameOfLength(kMaxPath - 1 - folderLength + c.overBy);
    const int status = install.Run(StoredArchive({{name, "x"}}));
    if (c.refused) {
      EXPECT_EQ(status, kExtractFailed) << c.overBy;
      ASSERT_EQ(install.dialog.messages.size(), 1u) << c.overBy;
      // The reader keeps at most 259 characters of a name.
      EXPECT_EQ(install.dialog.messages[0].caption, name.substr(0, kMaxPath - 1)) << c.overBy;
      EXPECT_TRUE(install.Files().empty()) << c.overBy;
    } else {
      EXPECT_EQ(status, kExtractOk);
      std::string system = name;
      std::replace(system.begin(), system.end(), '\\', '/');
      EXPECT_EQ(install.Content(system), "x");
    }
  }
}

// One rule decides both: a name the build accepts (its folder walk asks EntryPathFits of the
// default install folder) installs into a target of that folder's length, room for the temporary
// file beside it included, and a name it refuses would not.
TEST(ExtractPayload, NamesTheBuildAcceptsInstallIntoAFolderOfTheDefaultLength) {
  const size_t folderLength = DefaultInstallFolder().size();  // with its backslash
  ASSERT_EQ(folderLength, 30u);  // C:\Program Files (x86)\Tessel\, the backslash included
  struct Case {
    size_t folders;  // characters of the name's folder part, its closing backslash included
    size_t leaf;
    bool fits;
  };
  const size_t room = kMaxPath - 1 - folderLength;  // 229
  const Case cases[] = {
      {0, room, true},                                  // the longest name in the folder's root
      {0, room + 1, false},
      {room - kTemporaryLeafLength, kTemporaryLeafLength, true},  // the deepest folder
      {room - kTemporaryLeafLength + 1, 2, false},     // room for the name, not for the temporary
      {225, 2, false},                                 // a 224-character folder, a 2-character file
      {100, room - 100, true},
  };
  for (const Case& c : cases) {
    std::string name = c.folders ? NameOfLength(c.folders - 1) + "\\" : std::string();
    name += std::string(c.leaf, 'n');
    EXPECT_EQ(EntryPathFits(folderLength, name.c_str()), c.fits) << c.folders << "+" << c.leaf;

    // The build's walk, over a folder holding that name.
    TempFolder source;
    std::string system = source.path + "/" + name;
    std::replace(system.begin(), system.end(), '\\', '/');
    fs::create_directories(fs::path(system).parent_path());
    WriteText(system, "x");
    FolderListing listing;
    PayloadFailure failure;
    EXPECT_EQ(CollectFolder(source.path, listing, failure) == kPayloadOk, c.fits)
        << c.folders << "+" << c.leaf;

    // The extraction, into a target folder of the default's length.
    Install install;
    const std::string base = install.temp.path + "/";
    if (base.size() + 2 > folderLength) GTEST_SKIP() << "the temporary folder's path is too long";
    install.target = base + std::string(folderLength - 1 - base.size(), 't');
    fs::create_directory(install.target);
    ASSERT_EQ(install.target.size() + 1, folderLength);
    const int status = install.Run(StoredArchive({{name, "x"}}));
    EXPECT_EQ(status, c.fits ? kExtractOk : kExtractFailed) << c.folders << "+" << c.leaf;
    if (c.fits) {
      std::string installed = name;
      std::replace(installed.begin(), installed.end(), '\\', '/');
      EXPECT_EQ(install.Content(installed), "x");
    } else {
      EXPECT_TRUE(install.Files().empty()) << c.folders << "+" << c.leaf;
    }
  }
}

TEST(ExtractPayload, TargetFolderMustLeaveRoomForItsBackslash) {
  Install install;
  ArchiveWriter empty;
  BeginArchive(empty);
  EndArchive(empty);
  WriteFileBytes(install.archivePath, empty.bytes);
  const std::string archive = install.archivePath;

  char folder[kMaxPath + 1];
  memset(folder, 'd', sizeof folder);
  folder[kMaxPath - 1] = '\0';  // 259 characters: no room
  EXPECT_EQ(ExtractPayload(archive.c_str(), folder, install.dialog.Policy(ProductInstallPolicy(TestChoices))), kExtractFailed);
  EXPECT_EQ(strlen(folder), size_t(kMaxPath - 1));
  folder[kMaxPath - 2] = '\0';  // 258 characters: the backslash fits
  EXPECT_EQ(ExtractPayload(archive.c_str(), folder, install.dialog.Policy(ProductInstallPolicy(TestChoices))), kExtractOk);
  EXPECT_EQ(folder[kMaxPath - 2], '\\');
  EXPECT_EQ(folder[kMaxPath - 1], '\0');
}

// Every cut of a small archive: success only where the file ends right after a block (then
// exactly the entries before the cut are there); a cut anywhere else is a damaged archive.
TEST(ExtractPayload, TruncatedArchives) {
  const std::vector<uint8_t> archive =
      StoredArchive({{"one.txt", "0123456789"}, {"two.txt", "abcdefghij"}});
  const size_t entryBlock = 32 + 7 + 10;
  const size_t blockEnds[] = {20, 20 + entryBlock, 20 + 2 * entryBlock, archive.size()};
  Install install;
  for (size_t cut = 0; cut <= archive.size(); cut++) {
    const std::vector<uint8_t> bytes(archive.begin(), archive.begin() + cut);
    const bool atBlockEnd =
        std::find(std::begin(blockEnds), std::end(blockEnds), cut) != std::end(blockEnds);
    const int expected = atBlockEnd ? kExtractOk : kExtractNoArchive;
    EXPECT_EQ(install.Run(bytes), expected) << "cut at " << cut;
    const size_t entries = cut >= 20 + 2 * entryBlock ? 2 : cut >= 20 + entryBlock ? 1 : 0;
    const std::vector<std::string> all = {"one.txt", "two.txt"};
    EXPECT_EQ(install.Files(), std::vector<std::string>(all.begin(), all.begin() + entries))
        << "cut at " << cut;
    for (const std::string& name : all) fs::remove(install.At(name));
  }
}

// Damaged archives end with a status, stay inside the target folder and never hang.
TEST(ExtractPayload, DamagedArchivesEndWithAStatus) {
  Install install;
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 300; round++) {
    ArchiveWriter w;
    BeginArchive(w);
    for (int i = 0; i < 3; i++) {
      EntryFields fields = StoredFields("d" + std::to_string(i) + "\\f.bin", "content");
      fields.flags = static_cast<uint16_t>(next() & 0x00F7);
      AddEntry(w, fields, Bytes("content"));
      if (next() % 3 == 0) AddBlock(w, kBlockSub, 0, {}, Bytes("s"));
    }
    EndArchive(w);
    const int flips = 1 + next() % 6;
    for (int i = 0; i < flips; i++) w.bytes[20 + next() % (w.bytes.size() - 20)] ^= 1 << (next() % 8);
    const int status = install.Run(w.bytes);
    EXPECT_TRUE(status == kExtractOk || status == kExtractFailed || status == kExtractNoArchive ||
                status == kExtractBadChecksum)
        << "round " << round << " status " << status;
  }
  std::vector<std::string> outside;
  for (const auto& item : fs::directory_iterator(install.temp.path)) {
    outside.push_back(item.path().filename().string());
  }
  std::sort(outside.begin(), outside.end());
  EXPECT_EQ(outside, (std::vector<std::string>{"setup.exe", "target"})) << Show(outside);
}

TEST(ExtractPayload, VerifyOnlyChecksEverythingAndTouchesNothing) {
  const std::vector<uint8_t> good = StoredArchive(
      {{"MRVN_DE.HLP", "german help"}, {"TESSZIP.SET", "shipped"}, {"dir\\f.txt", "f"}});
  std::vector<uint8_t> bad = good;
  bad[20 + 32 + 11 + 2] ^= 0x10;  // inside the data of the first entry

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int status;
    size_t messages;
  };
  const Case cases[] = {{"sound archive", good, kExtractOk, 0},
                        {"damaged entry", bad, kExtractBadChecksum, 1},
                        {"unsafe name", StoredArchive({{"..\\x", "x"}}), kExtractFailed, 1}};
  for (const Case& c : cases) {
    Install install;
    TestChoices.languagePacks[0].selected = 0;  // ignored: every entry is checked
    WriteText(install.At("TESSZIP.SET"), "user");
    WriteText(install.At("MRVN_DE.HLP"), "stale");
    struct stat before;
    ASSERT_EQ(stat(install.At("TESSZIP.SET").c_str(), &before), 0);
    const ExtractOptions options = {nullptr, true, nullptr, nullptr, nullptr};
    EXPECT_EQ(install.Run(c.bytes, &options), c.status) << c.name;
    EXPECT_EQ(install.dialog.messages.size(), c.messages) << c.name;
    EXPECT_EQ(install.Files(), (std::vector<std::string>{"MRVN_DE.HLP", "TESSZIP.SET"})) << c.name;
    EXPECT_EQ(install.Content("TESSZIP.SET"), "user") << c.name;
    EXPECT_EQ(install.Content("MRVN_DE.HLP"), "stale") << c.name;
    struct stat after;
    ASSERT_EQ(stat(install.At("TESSZIP.SET").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
  }
}

TEST(ExtractPayload, VolumeFlagsEndTheRun) {
  struct Case {
    const char* name;
    uint16_t firstFlags;
    uint16_t lastFlags;
    int status;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"first entry continued from a previous volume", kFileContinuedFrom, 0, kExtractNoArchive,
       {}},
      {"last entry continued in a next volume", 0, kFileContinuedIn, kExtractNoArchive,
       {"first.txt", "last.txt"}},
      {"continued entry followed by another", kFileContinuedIn, 0, kExtractOk,
       {"first.txt", "last.txt"}},
  };
  for (const Case& c : cases) {
    Install install;
    ArchiveWriter w;
    BeginArchive(w);
    EntryFields first = StoredFields("first.txt", "1");
    first.flags = c.firstFlags;
    AddEntry(w, first, Bytes("1"));
    EntryFields last = StoredFields("last.txt", "2");
    last.flags = c.lastFlags;
    AddEntry(w, last, Bytes("2"));
    EndArchive(w);
    EXPECT_EQ(install.Run(w.bytes), c.status) << c.name;
    EXPECT_EQ(install.Files(), c.files) << c.name;
  }
}

// An archive found by the old marker is checked with the rotating 16-bit sum, stored as it is.
TEST(ExtractPayload, OldLayoutUsesTheRotatingSum) {
  const std::string content = "hello world";
  struct Case {
    const char* name;
    uint32_t storedSum;
    int status;
  };
  const Case cases[] = {{"matching sum", 0x735E, kExtractOk},
                        {"CRC-32 in its place", 0x0D4A1185, kExtractBadChecksum}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = PatternBytes(64, 5);
    memcpy(&bytes[28], "RSFX", 4);
    // The 13 bytes read as the main header start at the old marker; head size 13 at offset 5.
    const uint8_t head[13] = {'R', 'E', '~', '^', 0, 13, 0};
    bytes.insert(bytes.end(), head, head + 13);
    ArchiveWriter w;
    BeginArchive(w);
    EntryFields fields = StoredFields("old.txt", content);
    fields.fileCrc = c.storedSum;
    AddEntry(w, fields, Bytes(content));
    EndArchive(w);
    bytes.insert(bytes.end(), w.bytes.begin() + 20, w.bytes.end());

    Install install;
    EXPECT_EQ(install.Run(bytes), c.status) << c.name;
    EXPECT_EQ(FileExists(install.At("old.txt")), c.status == kExtractOk) << c.name;
  }
}

TEST(ExtractPayload, EmptyPasswordReadsEncryptedEntriesAsTheyAre) {
  Install install;
  ArchiveWriter w;
  BeginArchive(w);
  EntryFields fields = StoredFields("plain.txt", "not really encrypted");
  fields.flags = kFileEncrypted;
  AddEntry(w, fields, Bytes("not really encrypted"));
  EndArchive(w);
  const ExtractOptions options = {"", false, nullptr, nullptr, nullptr};
  EXPECT_EQ(install.Run(w.bytes, &options), kExtractOk);
  EXPECT_EQ(install.Content("plain.txt"), "not really encrypted");
}

}  // namespace
