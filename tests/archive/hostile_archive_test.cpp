// The hostile-archive suite: payloads made with the archive writer as an attacker would make
// them, each extracted into a target folder that holds what a previous install and an attacker
// may have left there (files, a read-only file, symbolic links to a folder and to a file outside).
//
// Every case proves three things: the status the extraction returns and the message it shows;
// what the target folder holds afterwards (and that no temporary file is left in it); and that
// nothing outside the target folder was written, deleted or stamped: a snapshot of everything
// beside the target (paths, kinds, bytes, link targets, permission bits and modification times)
// is the same after the run as before it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/checksum.h"
#include "archive/extract.h"
#include "archive_test_support.h"
#include "pack/archive_writer.h"
#include "settings/product_settings.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTime1980 = 0x00210000;  // 1980-01-01 00:00:00
constexpr uint32_t kTime2021 = 0x526428C4;  // 2021-03-04 05:06:08
constexpr time_t kOldTime = 1000000000;     // the time of every file made before a run

// One thing on disk as a snapshot sees it.
struct Item {
  std::string kind;     // "file", "folder", "link"
  std::string content;  // a file's bytes, a link's target
  mode_t mode;
  int64_t mtime;
  bool operator==(const Item& o) const {
    return kind == o.kind && content == o.content && mode == o.mode && mtime == o.mtime;
  }
};
using Snapshot = std::map<std::string, Item>;

// Everything under root except the subtree `skip`, links not followed.
Snapshot Take(const std::string& root, const std::string& skip) {
  Snapshot snapshot;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().string();
    if (path == skip) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st;
    lstat(path.c_str(), &st);
    Item item{"file", "", st.st_mode & 07777, int64_t(st.st_mtim.tv_sec)};
    if (S_ISLNK(st.st_mode)) {
      item.kind = "link";
      item.content = fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      item.kind = "folder";
    } else {
      const std::vector<uint8_t> bytes = ReadFileBytes(path);
      item.content.assign(bytes.begin(), bytes.end());
    }
    snapshot[path.substr(root.size())] = item;
  }
  return snapshot;
}

void SetOldTime(const std::string& path) {
  const struct timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void MakeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  WriteText(path, text);
  chmod(path.c_str(), mode);
  SetOldTime(path);
}

void MakeLink(const std::string& target, const std::string& path) {
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
  SetOldTime(path);
}

// A sandbox: root/setup.exe, root/target (the target folder), root/outside (what must stay as
// it is, with a file and a folder), and in the target two links that lead outside.
struct Sandbox {
  Sandbox() {
    root = temp.path;
    target = root + "/target";
    outside = root + "/outside";
    archive = root + "/setup.exe";
    fs::create_directories(outside + "/folder");
    fs::create_directory(target);
    MakeFile(outside + "/victim.txt", "outside the target");
    MakeFile(outside + "/folder/inner.txt", "inside a folder outside");
    MakeLink("../outside/folder", target + "/dirlink");
    MakeLink("../outside/victim.txt", target + "/filelink.txt");
  }
  // written: the archive is already in place (written before a file-size limit was set).
  int Run(const std::vector<uint8_t>& bytes, bool written = false) {
    if (!written) WriteFileBytes(archive, bytes);
    SetOldTime(archive);
    before = Take(root, target);
    dialog.messages.clear();
    strcpy(folder, target.c_str());
    const int status = ExtractPayload(archive.c_str(), folder, dialog.Policy(ProductInstallPolicy(TestChoices)));
    after = Take(root, target);
    return status;
  }
  std::string At(const std::string& relative) const { return target + "/" + relative; }
  std::string Content(const std::string& relative) const {
    const std::vector<uint8_t> bytes = ReadFileBytes(At(relative));
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    for (const auto& m : dialog.messages) captions.push_back(m.caption);
    return captions;
  }
  // Fails the test when anything beside the target changed, or a temporary file is left.
  void ExpectOutsideUntouched(const std::string& what) const {
    EXPECT_TRUE(before == after) << what << ": something outside the target folder changed";
    for (const auto& item : fs::recursive_directory_iterator(target)) {
      EXPECT_NE(item.path().filename().string().substr(0, 4), "~stp")
          << what << ": temporary file left: " << item.path();
    }
  }
  bool IsLink(const std::string& relative) const {
    struct stat st;
    return lstat(At(relative).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  ChoicesGuard choices;
  TempFolder temp;
  std::string root, target, outside, archive;
  char folder[kMaxPath];
  RecordingDialog dialog;
  Snapshot before, after;
};

uint32_t CrcOf(const std::string& text) {
  uint32_t table[256];
  BuildCrcTable(table);
  return Crc32Of(table, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

EntryFields Stored(const std::string& name, const std::string& content, uint32_t attributes = 0x20) {
  EntryFields fields;
  fields.name = name;
  fields.unpackSize = uint32_t(content.size());
  fields.fileCrc = CrcOf(content);
  fields.fileTime = kTime2021;
  fields.attributes = attributes;
  return fields;
}

// A payload of the given entries, stored, each with its content as its data.
struct Entry {
  std::string name;
  std::string content;
};
std::vector<uint8_t> Payload(const std::vector<Entry>& entries) {
  ArchiveWriter w;
  BeginArchive(w);
  for (const Entry& e : entries) AddEntry(w, Stored(e.name, e.content), Bytes(e.content));
  EndArchive(w);
  return w.bytes;
}

// --- links ------------------------------------------------------------------------------------

// A link below the target folder is never gone through: a folder link on the way refuses the
// entry; a link at the entry's own path is replaced (a written entry), deleted (a stale language
// file), or left alone and not stamped (the kept settings file).
TEST(HostileArchive, LinksInTheTargetAreNeverFollowed) {
  struct Case {
    const char* what;
    std::string entry;
    std::string prepare;  // a link to plant in the target as prepare -> ../outside/victim.txt
    bool germanChosen;
    int status;
    std::vector<std::string> captions;  // relative to the target path, "" for none
    std::string afterwards;             // what the entry's path holds: "link", "gone", or bytes
  };
  const Case cases[] = {
      {"folder link on the way", "dirlink\\evil.txt", "", true, kExtractFailed,
       {"dirlink\\evil.txt"}, "gone"},
      {"folder link deeper on the way", "dirlink\\new\\evil.txt", "", true, kExtractFailed,
       {"dirlink\\new\\evil.txt"}, "gone"},
      {"file link at the path is replaced", "filelink.txt", "", true, kExtractOk, {}, "new bytes"},
      {"dangling link at the path is replaced", "dangling.txt", "dangling.txt", true, kExtractOk,
       {}, "new bytes"},
      {"kept settings file as a link", "TESSZIP.SET", "TESSZIP.SET", true, kExtractOk, {}, "link"},
      {"stale language file as a link", "MRVN_DE.HLP", "MRVN_DE.HLP", false, kExtractOk, {},
       "gone"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    if (c.prepare == "dangling.txt") MakeLink("../outside/created.txt", box.At(c.prepare));
    if (c.prepare == "TESSZIP.SET" || c.prepare == "MRVN_DE.HLP") {
      MakeLink("../outside/victim.txt", box.At(c.prepare));
    }
    TestChoices.languagePacks[0].selected = c.germanChosen ? 1 : 0;
    const int status = box.Run(Payload({{c.entry, "new bytes"}, {"after.txt", "after"}}));
    EXPECT_EQ(status, c.status) << c.what;
    std::vector<std::string> captions;
    for (const std::string& name : c.captions) captions.push_back(box.target + "\\" + name);
    EXPECT_EQ(box.Captions(), captions) << c.what;
    std::string system = c.entry;
    for (char& ch : system) ch = ch == '\\' ? '/' : ch;
    if (c.afterwards == "link") {
      EXPECT_TRUE(box.IsLink(system)) << c.what;
    } else if (c.afterwards == "gone") {
      EXPECT_FALSE(fs::exists(fs::symlink_status(box.At(system)))) << c.what;
    } else {
      EXPECT_FALSE(box.IsLink(system)) << c.what;
      EXPECT_EQ(box.Content(system), c.afterwards) << c.what;
    }
    EXPECT_EQ(fs::exists(box.At("after.txt")), c.status == kExtractOk) << c.what;
    box.ExpectOutsideUntouched(c.what);
  }
}

// --- bounded work ------------------------------------------------------------------------------

// A stored entry whose sizes disagree fails before anything is made for it: a 130-byte entry
// that claims 2 GiB, or 1 GiB, writes nothing at all.
TEST(HostileArchive, StoredEntryClaimingMoreThanItHoldsFails) {
  for (const uint32_t claim : {0x80000000u, 0x40000000u, 131u}) {
    Sandbox box;
    ArchiveWriter w;
    BeginArchive(w);
    EntryFields fields = Stored("huge.bin", std::string(130, 'h'));
    fields.unpackSize = claim;
    AddEntry(w, fields, Bytes(std::string(130, 'h')));
    AddEntry(w, Stored("after.txt", "after"), Bytes("after"));
    EndArchive(w);
    EXPECT_EQ(box.Run(w.bytes), kExtractBadChecksum) << claim;
    EXPECT_EQ(box.Captions(), std::vector<std::string>{"huge.bin"}) << claim;
    EXPECT_FALSE(fs::exists(box.At("huge.bin"))) << claim;
    EXPECT_FALSE(fs::exists(box.At("after.txt"))) << claim;
    box.ExpectOutsideUntouched("claim");
  }
}

// --- damage ------------------------------------------------------------------------------------

// Damage is never success: a cut or altered archive ends with status 2 and the install-file
// message with the archive's path, before the damaged block; entries before it stay. Nothing
// after the end block is read, and a file may end only right after a block.
TEST(HostileArchive, DamagedArchivesEndWithStatusTwo) {
  ArchiveWriter good;
  BeginArchive(good);
  AddEntry(good, Stored("first.txt", "first"), Bytes("first"));
  const size_t secondStart = good.bytes.size();
  AddEntry(good, Stored("second.txt", "second entry"), Bytes("second entry"));
  const size_t endStart = good.bytes.size();
  EndArchive(good);

  ArchiveWriter appended;
  BeginArchive(appended);
  AddEntry(appended, Stored("appended.txt", "from a second archive"), Bytes("from a second archive"));
  EndArchive(appended);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
    std::vector<std::string> files;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(good.bytes.begin(), good.bytes.begin() + size); };
  std::vector<uint8_t> longerData = good.bytes;
  longerData[secondStart + 7] += 100;  // pack size beyond the end of the file (head CRC made before)
  std::vector<uint8_t> afterEnd = good.bytes;
  afterEnd.insert(afterEnd.end(), appended.bytes.begin() + 20, appended.bytes.end());
  std::vector<uint8_t> oldEnd = cut(endStart);  // an older payload: 0x79 and the end of the file
  AddBlock(appended, kBlockEnd, 0, {}, {});
  const std::vector<uint8_t> oldBlock(appended.bytes.end() - 7, appended.bytes.end());
  oldEnd.insert(oldEnd.end(), oldBlock.begin(), oldBlock.end());
  std::vector<uint8_t> garbageAfterOldEnd = oldEnd;
  garbageAfterOldEnd.push_back(0x55);

  const Case cases[] = {
      {"cut inside a file header", cut(secondStart + 20), kExtractNoArchive, {"first.txt"}},
      {"cut inside the common head", cut(secondStart + 3), kExtractNoArchive, {"first.txt"}},
      {"cut inside the data", cut(endStart - 4), kExtractNoArchive, {"first.txt"}},
      {"cut inside the end block", cut(endStart + 3), kExtractNoArchive,
       {"first.txt", "second.txt"}},
      {"data size past the end of the file", longerData, kExtractNoArchive, {"first.txt"}},
      {"second archive after the end block", afterEnd, kExtractOk, {"first.txt", "second.txt"}},
      {"older final block, then the end of the file", oldEnd, kExtractOk,
       {"first.txt", "second.txt"}},
      {"a stray byte after the older final block", garbageAfterOldEnd, kExtractNoArchive,
       {"first.txt", "second.txt"}},
      {"no archive at all", Bytes("MZ nothing here"), kExtractNoArchive, {}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    EXPECT_EQ(box.Run(c.bytes), c.status) << c.what;
    if (c.status == kExtractOk) {
      EXPECT_TRUE(box.Captions().empty()) << c.what;
    } else {
      EXPECT_EQ(box.Captions(), std::vector<std::string>{box.archive}) << c.what;
    }
    for (const char* name : {"first.txt", "second.txt", "appended.txt"}) {
      const bool expected = std::find(c.files.begin(), c.files.end(), name) != c.files.end();
      EXPECT_EQ(fs::exists(box.At(name)), expected) << c.what << ": " << name;
    }
    box.ExpectOutsideUntouched(c.what);
  }
}

// --- names -------------------------------------------------------------------------------------

// Every name Windows treats specially is refused with the install-file message and status 1
// before its path is used for anything: nothing is made, deleted or stamped for it.
TEST(HostileArchive, NamesWindowsTreatsSpeciallyAreRefused) {
  const char* const names[] = {
      "file.txt:stream", "CON", "con.txt", "nul\\x", "x.", "x ", "dir.\\f.txt", "a?b", "a<b",
      "a>b", "a\"b", "a|b", "a*b", "bell\x07.txt", "esc\x1b[2J.txt", "COM1", "lpt9.log", "AUX",
      "PRN.txt", "..\\victim.txt", "\\abs.txt", "C:\\drive.txt", "dirlink\\..\\..\\x",
  };
  for (const char* name : names) {
    Sandbox box;
    MakeFile(box.At("before.txt"), "old");
    const int status = box.Run(Payload({{name, "hostile"}, {"after.txt", "after"}}));
    EXPECT_EQ(status, kExtractFailed) << name;
    ASSERT_EQ(box.dialog.messages.size(), 1u) << name;
    EXPECT_EQ(box.dialog.messages[0].text, "Cannot install file.") << name;
    EXPECT_FALSE(fs::exists(box.At("after.txt"))) << name;
    EXPECT_EQ(box.Content("before.txt"), "old") << name;
    size_t count = 0;
    for (const auto& item : fs::directory_iterator(box.target)) count += item.path().empty() ? 0 : 1;
    EXPECT_EQ(count, 3u) << name << ": only before.txt and the two links";
    box.ExpectOutsideUntouched(name);
  }
}

// "." parts and repeated separators are dropped before the selection rules, so an alias follows
// the rules of the plain name: .\TESSZIP.SET keeps the user's settings file, .\MRVN_DE.HLP is a
// German help file.
TEST(HostileArchive, AliasesFollowTheRulesOfThePlainName) {
  struct Case {
    const char* entry;
    const char* file;         // where it lands, relative
    bool germanChosen;
    const char* expected;     // content afterwards; null: absent
  };
  const Case cases[] = {
      {".\\TESSZIP.SET", "TESSZIP.SET", true, "the user's settings"},
      {"./TESSZIP.SET", "TESSZIP.SET", true, "the user's settings"},
      {"docs\\.\\..\\TESSZIP.SET", "TESSZIP.SET", true, nullptr},  // ".." refused: nothing at all
      {".\\MRVN_DE.HLP", "MRVN_DE.HLP", false, nullptr},
      {"docs\\\\.\\readme.txt", "docs/readme.txt", true, "shipped"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    MakeFile(box.At("TESSZIP.SET"), "the user's settings");
    MakeFile(box.At("MRVN_DE.HLP"), "stale help");
    TestChoices.languagePacks[0].selected = c.germanChosen ? 1 : 0;
    const int status = box.Run(Payload({{c.entry, "shipped"}}));
    const bool refused = std::strstr(c.entry, "..") != nullptr;
    EXPECT_EQ(status, refused ? kExtractFailed : kExtractOk) << c.entry;
    if (refused) {
      EXPECT_EQ(box.Content("TESSZIP.SET"), "the user's settings") << c.entry;
    } else if (c.expected) {
      EXPECT_EQ(box.Content(c.file), c.expected) << c.entry;
    } else {
      EXPECT_FALSE(fs::exists(box.At(c.file))) << c.entry;
    }
    box.ExpectOutsideUntouched(c.entry);
  }
}

// --- no lost files -----------------------------------------------------------------------------

// A payload whose second version of a file is corrupt leaves the first version in place, byte
// for byte, with its time and attributes; the install-file message names the entry.
TEST(HostileArchive, CorruptSecondVersionLeavesTheFirstInPlace) {
  TimeZoneGuard zone("UTC0");
  Sandbox box;
  ArchiveWriter w;
  BeginArchive(w);
  AddEntry(w, Stored("MRVN.EXE", "version one", 0x21), Bytes("version one"));
  EntryFields second = Stored("MRVN.EXE", "version two");
  second.fileTime = kTime1980;
  std::vector<uint8_t> corrupt = Bytes("version two");
  corrupt[3] ^= 0x20;
  AddEntry(w, second, corrupt);
  AddEntry(w, Stored("after.txt", "after"), Bytes("after"));
  EndArchive(w);

  EXPECT_EQ(box.Run(w.bytes), kExtractBadChecksum);
  EXPECT_EQ(box.Captions(), std::vector<std::string>{"MRVN.EXE"});
  EXPECT_EQ(box.Content("MRVN.EXE"), "version one");
  struct stat st;
  ASSERT_EQ(stat(box.At("MRVN.EXE").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1614834368);  // the first entry's 2021-03-04 05:06:08
  EXPECT_EQ(st.st_mode & 0222, 0u);           // and its read-only attribute
  EXPECT_FALSE(fs::exists(box.At("after.txt")));
  box.ExpectOutsideUntouched("corrupt second version");
}

// An update that fails leaves the old file as it was: a corrupt entry, an entry over a read-only
// file (which keeps its read-only state), and a file that cannot be completed (a full disk).
TEST(HostileArchive, FailedUpdateKeepsTheOldFile) {
  struct Case {
    const char* what;
    bool corrupt;
    bool readOnly;
    bool diskFull;
    int status;
    bool captionIsPath;
  };
  const Case cases[] = {
      {"corrupt entry", true, false, false, kExtractBadChecksum, false},
      {"read-only file in the way", false, true, false, kExtractFailed, true},
      {"disk full", false, false, true, kExtractBadChecksum, false},
  };
  for (const Case& c : cases) {
    Sandbox box;
    MakeFile(box.At("data.bin"), "the user's working copy", c.readOnly ? 0444 : 0644);
    struct stat before;
    ASSERT_EQ(stat(box.At("data.bin").c_str(), &before), 0);
    const std::string content(5000, 'n');
    ArchiveWriter w;
    BeginArchive(w);
    std::vector<uint8_t> packed = Bytes(content);
    if (c.corrupt) packed[100] ^= 1;
    AddEntry(w, Stored("data.bin", content), packed);
    EndArchive(w);

    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    void (*const savedHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    if (c.diskFull) {
      WriteFileBytes(box.archive, w.bytes);  // before the limit
      struct rlimit limited = saved;
      limited.rlim_cur = 1000;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    const int status = box.Run(w.bytes, c.diskFull);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, savedHandler);

    EXPECT_EQ(status, c.status) << c.what;
    const std::string caption = c.captionIsPath ? box.target + "\\data.bin" : "data.bin";
    EXPECT_EQ(box.Captions(), std::vector<std::string>{caption}) << c.what;
    EXPECT_EQ(box.Content("data.bin"), "the user's working copy") << c.what;
    struct stat after;
    ASSERT_EQ(stat(box.At("data.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << c.what;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.what;
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": the very same file";
    box.ExpectOutsideUntouched(c.what);
  }
}

// A read-only file at an entry's path is the product's own when the entry is read-only too (a
// reinstall meets the README it left): it is replaced, and the new file is read-only again. A
// read-only file that the entry does not mark read-only is the user's and stays, as does a folder
// in the way; the temporary file of a read-only entry still goes when it cannot take its place.
TEST(HostileArchive, ReadOnlyFileIsReplacedOnlyByAReadOnlyEntry) {
  TimeZoneGuard zone("UTC0");
  struct Case {
    const char* what;
    bool folderInTheWay;
    uint32_t entryAttributes;
    int status;
  };
  const Case cases[] = {
      {"read-only entry over a read-only file", false, 0x21, kExtractOk},
      {"plain entry over a read-only file", false, 0x20, kExtractFailed},
      {"read-only entry over a folder", true, 0x21, kExtractFailed},
  };
  for (const Case& c : cases) {
    Sandbox box;
    if (c.folderInTheWay) {
      fs::create_directory(box.At("README.TXT"));
    } else {
      MakeFile(box.At("README.TXT"), "the first install's readme", 0444);
    }
    ArchiveWriter w;
    BeginArchive(w);
    AddEntry(w, Stored("README.TXT", "the new readme", c.entryAttributes), Bytes("the new readme"));
    AddEntry(w, Stored("after.txt", "after"), Bytes("after"));
    EndArchive(w);

    EXPECT_EQ(box.Run(w.bytes), c.status) << c.what;
    struct stat st;
    ASSERT_EQ(stat(box.At("README.TXT").c_str(), &st), 0) << c.what;
    if (c.status == kExtractOk) {
      EXPECT_TRUE(box.Captions().empty()) << c.what;
      EXPECT_EQ(box.Content("README.TXT"), "the new readme") << c.what;
      EXPECT_EQ(st.st_mode & 0222, 0u) << c.what << ": read-only again";
      EXPECT_EQ(st.st_mtim.tv_sec, 1614834368) << c.what << ": the entry's time";
      EXPECT_EQ(box.Content("after.txt"), "after") << c.what;
    } else {
      EXPECT_EQ(box.Captions(), std::vector<std::string>{box.target + "\\README.TXT"}) << c.what;
      if (!c.folderInTheWay) {
        EXPECT_EQ(box.Content("README.TXT"), "the first install's readme") << c.what;
        EXPECT_EQ(st.st_mode & 0777, 0444u) << c.what;
        EXPECT_EQ(st.st_mtim.tv_sec, kOldTime) << c.what;
      }
      EXPECT_FALSE(fs::exists(box.At("after.txt"))) << c.what;
    }
    box.ExpectOutsideUntouched(c.what);
  }
}

// A run that fails without a message of its own (no archive, a damaged one, an unsupported
// version) shows the install-file message with the archive's path: OK never fails silently.
TEST(HostileArchive, EveryFailureShowsAMessage) {
  ArchiveWriter version;
  BeginArchive(version);
  EntryFields fields = Stored("later.txt", "made by a later version");
  fields.unpackVersion = 29;
  AddEntry(version, fields, Bytes("made by a later version"));
  EndArchive(version);
  ArchiveWriter continued;
  BeginArchive(continued);
  EntryFields first = Stored("part.txt", "continued");
  first.flags = kFileContinuedFrom;
  AddEntry(continued, first, Bytes("continued"));
  EndArchive(continued);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int status;
  };
  const Case cases[] = {
      {"no archive", Bytes("plain text"), kExtractNoArchive},
      {"unsupported version", version.bytes, kExtractFailed},
      {"a volume of a set", continued.bytes, kExtractNoArchive},
  };
  for (const Case& c : cases) {
    Sandbox box;
    EXPECT_EQ(box.Run(c.bytes), c.status) << c.what;
    EXPECT_EQ(box.Captions(), std::vector<std::string>{box.archive}) << c.what;
    box.ExpectOutsideUntouched(c.what);
  }
  // The archive cannot even be opened.
  Sandbox box;
  strcpy(box.folder, box.target.c_str());
  const std::string missing = box.root + "/missing.exe";
  EXPECT_EQ(ExtractPayload(missing.c_str(), box.folder, box.dialog.Policy(ProductInstallPolicy(TestChoices))), kExtractNoArchive);
  EXPECT_EQ(box.Captions(), std::vector<std::string>{missing});
}

}  // namespace
