// The folder walk: the archive order (folders first, then files grouped by extension), names in
// code page 1252, the room an entry name has beside the default install folder, and names that
// Windows would take for one; what read-only means.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/entry_names.h"
#include "pack/folder_walk.h"
#include "platform/platform.h"

namespace {

struct ScratchFolder {
  std::string path;
  ScratchFolder() {
    char name[] = "/tmp/folder_payload_test.XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchFolder() { (void)!system(("rm -rf '" + path + "'").c_str()); }
  void File(const std::string& rel) const {
    FILE* f = std::fopen((path + "/" + rel).c_str(), "wb");
    ASSERT_NE(f, nullptr) << rel;
    std::fputs("x", f);
    std::fclose(f);
  }
  void Folder(const std::string& rel) const { mkdir((path + "/" + rel).c_str(), 0777); }
};

TEST(FolderWalk, FoldersFirstThenFilesByExtensionAndName) {
  ScratchFolder s;
  s.Folder("sub");
  s.Folder("sub/inner");
  s.Folder("an empty one");
  for (const char* file : {"b.txt", "a.dll", "Z.TXT", "sub/c.dll", "sub/inner/d.txt", "README", "x.y.Dll"}) {
    s.File(file);
  }
  FolderListing listing;
  PayloadFailure failed;
  ASSERT_EQ(CollectFolder(s.path, listing, failed), kPayloadOk) << failed.path;
  std::vector<std::string> names;
  std::vector<std::string> parents;
  for (const FolderItem& item : listing.items) {
    names.push_back(item.name);
    parents.push_back(item.parent == kInRoot ? "" : listing.items[size_t(item.parent)].name);
  }
  const std::vector<std::string> expected = {
      "an empty one", "sub", "sub\\inner",                 // folders, a folder before its own
      "README",                                           // no extension
      "a.dll", "sub\\c.dll", "x.y.Dll",                   // "dll" in any letter case
      "Z.TXT", "b.txt", "sub\\inner\\d.txt",              // "txt", by name
  };
  EXPECT_EQ(names, expected);
  // Each item points at the folder that holds it, whatever the order put between them.
  const std::vector<std::string> expectedParents = {"", "", "sub", "", "", "sub", "", "", "", "sub\\inner"};
  EXPECT_EQ(parents, expectedParents);
}

TEST(FolderWalk, NamesInCodePage1252AndWithinTheInstallPath) {
  ScratchFolder s;
  s.File("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.txt");  // "Größe €.txt" in UTF-8
  FolderListing listing;
  PayloadFailure failed;
  ASSERT_EQ(CollectFolder(s.path, listing, failed), kPayloadOk);
  ASSERT_EQ(listing.items.size(), 1u);
  EXPECT_EQ(listing.items[0].name, "Gr\xF6\xDF" "e \x80.txt");
  EXPECT_EQ(listing.items[0].path, s.path + "/Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.txt");

  // The walk refuses a name exactly where the extraction's rule says it would not install into
  // the default folder: on both sides of the longest file name the rule admits there, and of the
  // longest folder name that leaves room for the extraction's temporary leaf beside a file in it.
  // (Names in folders: ExtractPayload.NamesTheBuildAcceptsInstallIntoAFolderOfTheDefaultLength.)
  EXPECT_EQ(DefaultInstallFolder().rfind(kDefaultInstallParent, 0), 0u);
  const size_t folder = DefaultInstallFolder().size();
  size_t longestFile = 0;
  while (EntryPathFits(folder, std::string(longestFile + 1, 'n').c_str())) longestFile++;
  size_t longestFolder = 0;
  while (EntryPathFits(folder, (std::string(longestFolder + 1, 'd') + "\\x").c_str())) longestFolder++;
  ASSERT_GT(longestFile, 200u);
  ASSERT_LT(longestFolder + 2, longestFile) << "the temporary leaf asks more room than the name";
  struct Case {
    size_t folderLength;  // 0: the file stands at the top
    size_t fileLength;
    int result;
  };
  const Case cases[] = {
      {0, longestFile, kPayloadOk},
      {0, longestFile + 1, kPayloadNameTooLong},
      {longestFolder, 1, kPayloadOk},
      {longestFolder + 1, 1, kPayloadNameTooLong},
  };
  for (const Case& c : cases) {
    ScratchFolder t;
    std::string name(c.fileLength, 'n');
    if (c.folderLength > 0) {
      t.Folder(std::string(c.folderLength, 'd'));
      name = std::string(c.folderLength, 'd') + "/" + std::string(c.fileLength, 'x');
    }
    t.File(name);
    EXPECT_EQ(CollectFolder(t.path, listing, failed), c.result) << c.folderLength << " + " << c.fileLength;
  }
}

// Windows holds one file for two names that differ only in letter case, accented letters
// included; the walk refuses the pair and names both. Names that only look alike stay apart.
TEST(FolderWalk, NamesEqualWithoutLetterCaseAreRefused) {
  struct Case {
    std::vector<const char*> files;  // UTF-8, as on this system
    int result;
  };
  const Case cases[] = {
      {{"TESSZIP.SET", "TessZip.Set"}, kPayloadCaseClash},
      {{"docs/a.txt", "DOCS/b.txt"}, kPayloadCaseClash},          // two folders
      {{"sub/Readme", "SUB"}, kPayloadCaseClash},                 // a folder and a file
      {{"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.TXT"}, kPayloadCaseClash},  // été, ÉTÉ
      {{"\xC5\x93uvre", "\xC5\x92UVRE"}, kPayloadCaseClash},            // œuvre, ŒUVRE
      {{"stra\xC3\x9F" "e", "STRASSE"}, kPayloadOk},                 // ß has no capital here
      {{"a.txt", "a.txt.bak", "b.TXT"}, kPayloadOk},
  };
  for (const Case& c : cases) {
    ScratchFolder s;
    for (const char* file : c.files) {
      const std::string rel = file;
      if (rel.find('/') != std::string::npos) s.Folder(rel.substr(0, rel.find('/')));
      s.File(rel);
    }
    FolderListing listing;
    PayloadFailure failed;
    EXPECT_EQ(CollectFolder(s.path, listing, failed), c.result) << c.files[0];
    if (c.result == kPayloadCaseClash) {
      EXPECT_FALSE(failed.path.empty());
      EXPECT_FALSE(failed.otherPath.empty());
      EXPECT_NE(failed.path, failed.otherPath);
    }
  }
}

// A name the extraction would take for its own temporary file, or one in the form of a short name
// that could be another file's second name on Windows, is refused with its path.
TEST(FolderWalk, NamesTheSetupKeepsOrThatCouldAliasAreRefused) {
  struct Case {
    const char* file;
    int result;
  };
  const Case cases[] = {
      {"~stp0001", kPayloadWindowsName},
      {"docs/~STPfile.txt", kPayloadWindowsName},
      {"TESSZI~1.SET", kPayloadWindowsName},
      {"docs/MRVN_D~1.HLP", kPayloadWindowsName},
      {"LONGNAME~1.TXT", kPayloadOk},
      {"docs/a~b.txt", kPayloadOk},
  };
  for (const Case& c : cases) {
    ScratchFolder s;
    s.Folder("docs");
    s.File(c.file);
    FolderListing listing;
    PayloadFailure failed;
    EXPECT_EQ(CollectFolder(s.path, listing, failed), c.result) << c.file;
    if (c.result != kPayloadOk) {
      EXPECT_EQ(failed.path, s.path + "/" + c.file);
    }
  }
}

// The walk refuses items one by one and goes on, so that one build names every item in the way;
// the good items are still listed. Followed links must stay inside the root and not loop.
TEST(FolderWalk, EveryRefusedItemIsListedAndLinksAreFollowedOnlyInside) {
  struct Case {
    bool dereference;
    std::vector<int> refused;    // the results, in the walk's order
    std::vector<std::string> listed;
  };
  const Case cases[] = {
      // CON, a:b, in/up, inlink, out
      {false,
       {kPayloadWindowsName, kPayloadWindowsName, kPayloadUnsupportedType, kPayloadUnsupportedType,
        kPayloadUnsupportedType},
       {"in", "good.txt", "in\\f.txt"}},
      // CON, a:b, in/up, inlink/up (in/up met again through inlink), out
      {true, {kPayloadWindowsName, kPayloadWindowsName, kPayloadLinkLoop, kPayloadLinkLoop, kPayloadLinkOutside},
       {"in", "inlink", "good.txt", "in\\f.txt", "inlink\\f.txt"}},
  };
  for (const Case& c : cases) {
    ScratchFolder s;
    s.Folder("in");
    s.File("in/f.txt");
    s.File("good.txt");
    s.File("CON");
    s.File("a:b");
    ASSERT_EQ(symlink("in", (s.path + "/inlink").c_str()), 0);
    ASSERT_EQ(symlink("/etc", (s.path + "/out").c_str()), 0);
    ASSERT_EQ(symlink("..", (s.path + "/in/up").c_str()), 0);
    FolderListing listing;
    PayloadFailure failed;
    WalkOptions options;
    options.dereference = c.dereference;
    const int result = CollectFolder(s.path, listing, failed, options);
    std::vector<int> refused;
    for (const PayloadRefusal& r : failed.refused) refused.push_back(r.result);
    EXPECT_EQ(refused, c.refused) << c.dereference;
    EXPECT_EQ(result, c.refused[0]);
    EXPECT_EQ(failed.path, failed.refused[0].path);
    std::vector<std::string> listed;
    for (const FolderItem& item : listing.items) listed.push_back(item.name);
    EXPECT_EQ(listed, c.listed) << c.dereference;
  }
}

// Read-only is one rule on both sides: what the build stores for a file and what the extraction
// sees in its way (and refuses to write into) agree for every mode, a write bit of the group or of
// others alone included.
TEST(FolderWalk, ReadOnlyIsTheSameRuleAsTheExtractions) {
  struct Case {
    mode_t mode;
    bool readOnly;
  };
  const Case cases[] = {{0644, false}, {0620, false}, {0444, true}, {0464, true}, {0466, true}, {0400, true}};
  ScratchFolder s;
  s.File("f");
  const std::string file = s.path + "/f";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    HostStatus walked;
    ASSERT_TRUE(HostStatusOfPath(file, false, &walked));
    EXPECT_EQ((AttributesOf(walked) & kAttributeReadOnly) != 0, c.readOnly);
    std::string enginePath = file;
    for (char& ch : enginePath) ch = ch == '/' ? '\\' : ch;
    EXPECT_EQ((PlatformGetFileAttributes(enginePath.c_str()) & kAttributeReadOnly) != 0, c.readOnly);
    // Refused even to root, who the permission bits would not stop.
    FILE* const writer = PlatformOpenFile(file.c_str(), "r+b", 0);
    EXPECT_EQ(writer == nullptr, c.readOnly);
    if (writer) std::fclose(writer);
  }
}

}  // namespace
