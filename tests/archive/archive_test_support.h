// Helpers shared by the archive-layer tests: temporary folders, files on disk, engine-form paths,
// a dialog that records what the engine shows, and a fixed time zone for time stamps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings/install_policy.h"
#include "settings/product_settings.h"
#include "tests/support/temp_folder.h"

// The Windows form the engine keeps: every '/' becomes '\'.
std::string EnginePath(const std::string& systemPath);
// A target folder as a caller of the engine gives it: on POSIX the path as it is; on Windows with
// backslashes only, as the setup's dialog gives it (the engine opens the folder by its NT path,
// where '/' separates nothing).
std::string CallerFolder(const std::string& systemPath);

bool FileExists(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
// Everything under `root`, relative, sorted, parts joined by '/' on every system; folders end in '/'.
std::vector<std::string> TreeEntries(const std::string& root);
void WriteText(const std::string& path, const std::string& text);
std::vector<uint8_t> Bytes(const std::string& text);
// Deterministic filler bytes.
std::vector<uint8_t> PatternBytes(size_t size, uint32_t seed);

// Collects the messages and label texts the engine hands to its dialog.
struct RecordingDialog {
  struct Message {
    std::string text;
    std::string caption;
  };
  RecordingDialog();
  PosixDialog dialog;
  std::vector<Message> messages;
  std::vector<std::string> labels;  // the progress texts, in order
  WindowHandle handle() { return &dialog; }
  // `base` with this dialog as its owner, the progress recorded in `labels` and the English
  // install-file message in `messages`.
  InstallPolicy Policy(InstallPolicy base);
};

// The tests' own install choices, as a caller of the engine keeps them: every language pack
// chosen, unless a test leaves one out. (The engine's messages are the policy's, in English.)
extern InstallChoices TestChoices;
// Starts TestChoices from the product's defaults and puts them back afterwards.
struct ChoicesGuard {
  ChoicesGuard();
  ~ChoicesGuard();
};

// Sets TZ for the life of the guard, so that local-time conversions have a known offset. On
// Windows only the C library's conversions follow it: the system's calls keep the system's zone,
// which Wine takes from TZ when the program starts; the Windows build runs its tests with TZ set to
// XST-2 (tests/CMakeLists.txt), the one zone they ask for.
struct TimeZoneGuard {
  explicit TimeZoneGuard(const char* zone);
  ~TimeZoneGuard();
  bool hadZone;
  std::string previous;
};
