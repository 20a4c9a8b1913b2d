// TempFolder: a name no other folder has, made by the call that creates it (as mkdtemp does, which
// Windows lacks), so that two tests running at once never share one.
#include "tests/support/temp_folder.h"

#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::error_code error;
  const fs::path base = fs::temp_directory_path(error);
  if (error) return;
  std::random_device seed;
  std::mt19937_64 random((uint64_t(seed()) << 32) ^ seed());
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; attempt++) {
    // Six characters, as mkdtemp takes: a test that needs a short path (one of the default
    // install folder's length) has room beside it under /tmp.
    std::string name = "archive-test-";
    for (int i = 0; i < 6; i++) name += kLetters[random() % (sizeof kLetters - 1)];
    // create_directory is false for a folder that stands already: then another name is tried.
    if (fs::create_directory(base / name, error)) {
      path = (base / name).string();
      return;
    }
    if (error) return;
  }
}

TempFolder::~TempFolder() {
  if (path.empty()) return;
  std::error_code ignored;
  // Read-only files and folders get their write bits back so that everything can go (on Windows,
  // a read-only file's attribute goes; the standard library maps the owner's write bit onto it).
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ignored);
}
