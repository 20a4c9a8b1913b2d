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


std::string EnginePath(const std::string& systemPath) {
  std::string converted = systemPath;
  for (char& c : converted) {
    if (c == '/') c = '\\';
  }
  return converted;
}

std::string CallerFolder(const std::string& systemPath) {
#ifdef _WIN32
  return EnginePath(systemPath);
#else
  return systemPath;
#endif
}

// Succeeds for a folder as well as a file, since only the success of stat counts.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty vector, the same as an empty file; a test that must
// tell them apart asks FileExists first.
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
    std::string name = std::filesystem::relative(item.path(), root).generic_string();
    // Added before the sort, so the slash takes part in the order: "a.txt" comes before "a/"
    // because '.' sorts below '/'.
    if (item.is_directory()) name += "/";
    names.push_back(name);
  }
  // Directory iteration has no specified order; sorting lets a test compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps "\n" as one byte on Windows. An existing file is replaced.
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A linear congruential generator modulo 2^32, relying on unsigned wraparound. Seed 0 starts at
// state 1, steps to 1015568748 and gives 60 as its first byte.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

RecordingDialog::RecordingDialog() {
  // The callbacks capture nothing and find their recorder through this pointer, so a copied
  // RecordingDialog would still record into the original.
  dialog.user = this;
  dialog.showError = [](void* user, const char* text, const char* caption) {
    static_cast<RecordingDialog*>(user)->messages.push_back({text, caption});
  };
  dialog.setControlText = [](void* user, int, const char* text) {
    static_cast<RecordingDialog*>(user)->labels.push_back(text);
  };
}

InstallPolicy RecordingDialog::Policy(InstallPolicy base) {
  // The policy keeps a pointer into this object, which must therefore outlive it. The callbacks
  // below go from owner to the PosixDialog, then through its user field to the recorder.
  base.owner = &dialog;
  // The tools' message, received here: on Windows the platform's message box would show it instead.
  base.reportError = [](void* owner, const char* caption) {
    static_cast<RecordingDialog*>(static_cast<PosixDialog*>(owner)->user)
        ->messages.push_back({InstallFileErrorText(kUiLanguageEnglish), caption});
  };
  base.showProgress = [](void* owner, const char* entryName) {
    static_cast<RecordingDialog*>(static_cast<PosixDialog*>(owner)->user)->labels.push_back(entryName);
  };
  return base;
}

namespace {

// TZ for the C library's own conversions. Windows' C library has its own call for it, and an empty
// value removes the variable there.
void SetZoneVariable(const char* zone) {
#ifdef _WIN32
  _putenv_s("TZ", zone ? zone : "");
  _tzset();
#else
  if (zone) {
    setenv("TZ", zone, 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
#endif
}

}  // namespace

TimeZoneGuard::TimeZoneGuard(const char* zone) {
  const char* current = getenv("TZ");
  hadZone = current != nullptr;
  // Copied before TZ changes, because the text getenv returned may not survive that.
  if (hadZone) previous = current;
  SetZoneVariable(zone);
}

TimeZoneGuard::~TimeZoneGuard() { SetZoneVariable(hadZone ? previous.c_str() : nullptr); }

InstallChoices TestChoices = kDefaultInstallChoices;

ChoicesGuard::ChoicesGuard() { TestChoices = kDefaultInstallChoices; }

// Restores the defaults, not the values found at construction, so an inner guard also resets an
// outer one's changes.
ChoicesGuard::~ChoicesGuard() { TestChoices = kDefaultInstallChoices; }
