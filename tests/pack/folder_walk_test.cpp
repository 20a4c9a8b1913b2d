// The folder walk: the archive order (folders first, then files grouped by extension), names in
// code page 1252, and the room an entry name has beside the default install folder.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pack/folder_payload.h"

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

TEST(FolderPayload, FoldersFirstThenFilesByExtensionAndName) {
  ScratchFolder s;
  s.Folder("sub");
  s.Folder("sub/inner");
  s.Folder("an empty one");
  for (const char* file : {"b.txt", "a.dll", "Z.TXT", "sub/c.dll", "sub/inner/d.txt", "README", "x.y.Dll"}) {
    s.File(file);
  }
  std::vector<FolderItem> items;
  std::string failed;
  ASSERT_EQ(CollectFolder(s.path, items, failed), kPayloadOk) << failed;
  std::vector<std::string> names;
  for (const FolderItem& item : items) names.push_back(item.name);
  const std::vector<std::string> expected = {
      "an empty one", "sub", "sub\\inner",                 // folders, a folder before its own
      "README",                                           // no extension
      "a.dll", "sub\\c.dll", "x.y.Dll",                   // "dll" in any letter case
      "Z.TXT", "b.txt", "sub\\inner\\d.txt",              // "txt", by name
  };
  EXPECT_EQ(names, expected);
}

TEST(FolderPayload, NamesInCodePage1252AndWithinTheInstallPath) {
  ScratchFolder s;
  s.File("Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.txt");  // "Größe €.txt" in UTF-8
  std::vector<FolderItem> items;
  std::string failed;
  ASSERT_EQ(CollectFolder(s.path, items, failed), kPayloadOk);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "Gr\xF6\xDF" "e \x80.txt");
  EXPECT_EQ(items[0].path, s.path + "/Gr\xC3\xB6\xC3\x9F" "e \xE2\x82\xAC.txt");

  // 259 characters with the install folder in front; the folder comes from the product settings.
  EXPECT_EQ(DefaultInstallFolder().size() + LongestEntryName(), kMaxInstallPath);
  EXPECT_EQ(DefaultInstallFolder().rfind(kDefaultInstallParent, 0), 0u);
  struct Case {
    size_t length;
    int result;
  };
  for (const Case c : {Case{LongestEntryName(), kPayloadOk}, Case{LongestEntryName() + 1, kPayloadNameTooLong}}) {
    ScratchFolder t;
    t.File(std::string(c.length, 'n'));
    EXPECT_EQ(CollectFolder(t.path, items, failed), c.result) << c.length;
  }
}

}  // namespace
