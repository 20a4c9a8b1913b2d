// Helpers shared by the archive-layer tests; see the header.
#include "archive_test_support.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/product_settings.h"

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "archive-test-XXXXXX").string();
  if (mkdtemp(pattern.data())) path = pattern;
}

TempFolder::~TempFolder() {
  if (path.empty()) return;
  std::error_code ignored;
  // Read-only files and folders get their write bits back so that everything can go.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path, ignored);
}

std::string EnginePath(const std::string& systemPath) {
  std::string converted = systemPath;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> TreeEntries(const std::string& root) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = std::filesystem::relative(item.path(), root).string();
    if (item.is_directory()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

RecordingDialog::RecordingDialog() {
  dialog.user = this;
  dialog.showError = [](void* user, const char* text, const char* caption) {
    static_cast<RecordingDialog*>(user)->messages.push_back({text, caption});
  };
  dialog.setControlText = [](void* user, int, const char* text) {
    static_cast<RecordingDialog*>(user)->labels.push_back(text);
  };
}

InstallPolicy RecordingDialog::Policy(InstallPolicy base) {
  base.owner = &dialog;
  base.reportError = ReportInstallFileErrorInEnglish;
  base.showProgress = [](void* owner, const char* entryName) {
    static_cast<RecordingDialog*>(static_cast<PosixDialog*>(owner)->user)->labels.push_back(entryName);
  };
  return base;
}

TimeZoneGuard::TimeZoneGuard(const char* zone) {
  const char* current = getenv("TZ");
  hadZone = current != nullptr;
  if (hadZone) previous = current;
  setenv("TZ", zone, 1);
  tzset();
}

TimeZoneGuard::~TimeZoneGuard() {
  if (hadZone) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

InstallChoices TestChoices = kDefaultInstallChoices;

ChoicesGuard::ChoicesGuard() { TestChoices = kDefaultInstallChoices; }

ChoicesGuard::~ChoicesGuard() { TestChoices = kDefaultInstallChoices; }
