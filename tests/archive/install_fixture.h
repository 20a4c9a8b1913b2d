// One setup file and one target folder in a fresh temporary folder, for the tests that run the
// extraction end to end; and the stored archive most of them extract. It builds its archives with
// the writer, so only the archive tests include it (the setup's tests share archive_test_support.h,
// which needs nothing of the build side).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "archive_test_support.h"
#include "platform/platform.h"
#include "settings/install_policy.h"

// 1980-01-01 00:00:00, the time of the fixture's stored entries.
constexpr uint32_t kTime1980 = 0x00210000;

struct Install {
  Install();
  // Writes the archive and extracts it with the product's policy, unless another is given (it is
  // used as it is, with its own owner and callbacks).
  int Run(const std::vector<uint8_t>& bytes, const ExtractOptions* options = nullptr,
          const InstallPolicy* policy = nullptr);
  // A path below the target, as this system spells it, and as the engine spells it.
  std::string At(const std::string& relative) const { return target + "/" + relative; }
  std::string EngineAt(const std::string& relative) const { return CallerFolder(target) + "\\" + relative; }
  std::string Content(const std::string& relative) const { return ReadFileText(At(relative)); }
  std::vector<std::string> Files() const { return TreeEntries(target); }

  ChoicesGuard choices;
  TempFolder temp;
  std::string target;
  std::string archivePath;
  char folder[kMaxPath];
  RecordingDialog dialog;
};

struct StoredFile {
  std::string name;
  std::string content;
};

// An archive of stored files, each with kTime1980 and the archive attribute.
std::vector<uint8_t> StoredArchive(const std::vector<StoredFile>& files);
