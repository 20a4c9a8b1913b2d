// setupkit test and setupkit extract: run the setup's extraction driver on this machine.
//
// Both call ExtractPayload exactly as the setup does, with the product's file prefix derived and
// the English interface language set, so that its install-file messages appear. The messages
// arrive through a PosixDialog and go to stderr, one line each; the progress label (control 107)
// is printed to stdout with --verbose. The engine keeps Windows paths: the archive path and the
// target folder are handed over with backslashes and the platform layer maps them back.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "platform/platform.h"
#include "setup/product_settings.h"
#include "tools/setupkit_common.h"

namespace {

constexpr const char* kTestUsage =
    "usage: setupkit test FILE [--password P] [--verbose]\n"
    "\n"
    "Decodes every entry of the payload in FILE (an archive or a setup executable) and\n"
    "verifies it against its checksum. Nothing is written.\n"
    "\n"
    "  --password P    password for encrypted entries; '' switches decryption off;\n"
    "                  without it the build's ARCHIVE_PASSWORD applies\n"
    "  --verbose       print each entry's name as it is processed\n"
    "\n"
    "Exit status 0 when every entry verifies; otherwise 1 and the last line on stderr ends\n"
    "with '(status N)' (see 'setupkit --help').\n";

constexpr const char* kExtractUsage =
    "usage: setupkit extract FILE DIR [--password P] [--skip-pack SUFFIX]... [--verbose]\n"
    "\n"
    "Installs the payload in FILE into DIR (created when missing) with the setup's own\n"
    "extraction: files are verified and get their time and read-only state; an existing\n"
    "TESSZIP.SET is kept; language files of skipped packs are not written, and stale\n"
    "copies of them in DIR are deleted.\n"
    "\n"
    "  --password P        password for encrypted entries; '' switches decryption off;\n"
    "                      without it the build's ARCHIVE_PASSWORD applies\n"
    "  --skip-pack SUFFIX  leave out a language pack: _DE, _US, or _?? (every other\n"
    "                      language); may be repeated. All packs are installed by default.\n"
    "  --verbose           print each entry's name as it is processed\n"
    "\n"
    "Messages of the setup ('Cannot install file.') go to stderr with the path or name\n"
    "concerned, '/'-separated. Exit status 0 on success; otherwise 1 and the last line on\n"
    "stderr ends with '(status N)' (see 'setupkit --help').\n";

constexpr int kProgressLabel = 107;

struct RunOptions {
  const char* file = nullptr;
  const char* folder = nullptr;
  const char* password = nullptr;  // null: the build's ArchivePassword
  bool verbose = false;
  std::vector<const char*> skippedPacks;
};

void ShowEngineError(void* /*user*/, const char* text, const char* caption) {
  std::fprintf(stderr, "setupkit: %s: %s\n", text, ToSystemPath(caption).c_str());
}

void ShowProgress(void* user, int controlId, const char* text) {
  const bool verbose = *static_cast<const bool*>(user);
  if (verbose && controlId == kProgressLabel) std::printf("  %s\n", ToSystemPath(text).c_str());
}

// Parses the arguments of test (withFolder false) or extract (withFolder true).
int ParseRunOptions(int argc, char** argv, const char* command, const char* usage,
                    bool withFolder, RunOptions& options, bool* helpShown) {
  *helpShown = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc;) {
    const char* arg = argv[i];
    const char* value = nullptr;
    bool missing = false;
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      if (IsHelpOption(arg)) {
        std::fputs(usage, stdout);
        *helpShown = true;
        return kExitOk;
      }
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
        ++i;
      } else if (std::strcmp(arg, "--verbose") == 0) {
        options.verbose = true;
        ++i;
      } else if (TakeOptionValue(argc, argv, &i, "--password", &value, &missing)) {
        if (missing) return UsageError(command, "option %s needs a value", arg);
        options.password = value;
      } else if (withFolder && TakeOptionValue(argc, argv, &i, "--skip-pack", &value, &missing)) {
        if (missing) return UsageError(command, "option %s needs a value", arg);
        options.skippedPacks.push_back(value);
      } else {
        return UsageError(command, "unknown option '%s'", arg);
      }
      continue;
    }
    if (options.file == nullptr) {
      options.file = arg;
    } else if (withFolder && options.folder == nullptr) {
      options.folder = arg;
    } else {
      return UsageError(command, "unexpected argument '%s'", arg);
    }
    ++i;
  }
  if (options.file == nullptr) return UsageError(command, "missing the archive");
  if (withFolder && options.folder == nullptr) return UsageError(command, "missing the target folder");
  if (options.password != nullptr && std::strlen(options.password) > kLongestPassword) {
    return UsageError(command, "password longer than %zu characters", kLongestPassword);
  }
  return kExitOk;
}

// The language rows start selected; --skip-pack clears a row. False for a suffix that names no
// row (compared without case, as the driver compares file names).
bool SelectLanguagePacks(const std::vector<const char*>& skippedPacks, const char** unknown) {
  for (LanguagePack* row = LanguagePacks; row->suffix != nullptr; ++row) row->selected = 1;
  for (const char* suffix : skippedPacks) {
    LanguagePack* match = nullptr;
    for (LanguagePack* row = LanguagePacks; row->suffix != nullptr; ++row) {
      if (strcasecmp(row->suffix, suffix) == 0) match = row;
    }
    if (match == nullptr) {
      *unknown = suffix;
      return false;
    }
    match->selected = 0;
  }
  return true;
}

bool CreateFolders(const std::string& path) {
  std::string partial;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    partial = path.substr(0, end);
    if (!partial.empty() && mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    start = end + 1;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The closing line of a failed run: what failed, and the extraction status.
void ReportFailure(const char* verb, const char* file, int status) {
  switch (status) {
    case kExtractFailed:
      PrintError("%s %s failed: an entry has an unsupported version, an unsafe name, or could not "
                 "be written (status %d)", verb, file, status);
      break;
    case kExtractNoArchive: {
      FILE* probe = std::fopen(file, "rb");
      if (probe == nullptr) {
        PrintError("cannot open %s: %s (status %d)", file, std::strerror(errno), status);
      } else {
        std::fclose(probe);
        PrintError("no archive found in %s, or it is one volume of a multi-volume set "
                   "(status %d)", file, status);
      }
      break;
    }
    case kExtractBadChecksum:
      PrintError("%s %s failed: checksum mismatch (status %d)", verb, file, status);
      break;
    case kExtractNoWindow:
      PrintError("%s %s failed: cannot allocate the decoding window (status %d)", verb, file,
                 status);
      break;
    case kExtractNoCopyBuffer:
      PrintError("%s %s failed: cannot allocate the copy buffer (status %d)", verb, file, status);
      break;
    default:
      PrintError("%s %s failed (status %d)", verb, file, status);
      break;
  }
}

int RunEngine(const RunOptions& options, bool verifyOnly) {
  DeriveFilePrefix();
  UiLanguage = kUiLanguageEnglish;

  char target[kMaxPath] = {};
  const std::string folder = ToEnginePath(verifyOnly ? "." : options.folder);
  // The setup's paths hold 259 characters, the target folder's closing backslash included.
  const size_t withBackslash =
      folder.size() + (!folder.empty() && folder.back() == '\\' ? 0 : 1);
  if (withBackslash >= size_t(kMaxPath)) {
    PrintError("target folder %s is too long: with its closing separator it must stay within "
               "%d characters", options.folder, kMaxPath - 1);
    return kExitFailed;
  }
  std::memcpy(target, folder.c_str(), folder.size() + 1);

  bool verbose = options.verbose;
  PosixDialog dialog = {ShowEngineError, ShowProgress, &verbose};
  const ExtractOptions extractOptions = {options.password, verifyOnly};
  const std::string archive = ToEnginePath(options.file);
  const int status = ExtractPayload(&dialog, archive.c_str(), target, &extractOptions);
  if (status != kExtractOk) {
    ReportFailure(verifyOnly ? "testing" : "extracting", options.file, status);
    return kExitFailed;
  }
  if (verifyOnly) {
    std::printf("%s: every entry verified\n", options.file);
  } else {
    std::printf("%s: extracted into %s\n", options.file, options.folder);
  }
  return kExitOk;
}

}  // namespace

int RunTest(int argc, char** argv) {
  RunOptions options;
  bool helpShown = false;
  const int parsed = ParseRunOptions(argc, argv, "test", kTestUsage, false, options, &helpShown);
  if (parsed != kExitOk || helpShown) return parsed;
  return RunEngine(options, true);
}

int RunExtract(int argc, char** argv) {
  RunOptions options;
  bool helpShown = false;
  const int parsed =
      ParseRunOptions(argc, argv, "extract", kExtractUsage, true, options, &helpShown);
  if (parsed != kExitOk || helpShown) return parsed;
  const char* unknown = nullptr;
  if (!SelectLanguagePacks(options.skippedPacks, &unknown)) {
    return UsageError("extract", "unknown language pack '%s' (use _DE, _US or _?\?)", unknown);
  }
  if (!CreateFolders(options.folder)) {
    PrintError("cannot create the target folder %s: %s", options.folder, std::strerror(errno));
    return kExitFailed;
  }
  return RunEngine(options, false);
}
