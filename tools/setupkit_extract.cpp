// setupkit test and setupkit extract: run the setup's extraction driver on this machine.
//
// Both call ExtractPayload as the setup does, with the product's install policy (its file prefix
// derived, the English interface language set, so that its install-file messages appear), the
// language packs chosen by --skip-pack. The messages arrive through a PosixDialog and go to
// stderr, one line each; the progress label the policy names is printed to stdout with --verbose. The archive path and the target folder are this system's
// paths as the user typed them and are handed over as they are; only entry names, which the
// engine keeps with backslashes, are shown with '/'. Every name is escaped for the terminal.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract.h"
#include "platform/platform.h"
#include "settings/product_settings.h"
#include "tools/setupkit_command_line.h"
#include "tools/setupkit_common.h"
#include "tools/setupkit_interrupt.h"

struct RunRequest {
  const char* file = nullptr;
  const char* folder = nullptr;
  const char* password = nullptr;  // null: the build's ArchivePassword
  bool verbose = false;
  std::vector<const char*> skippedPacks;
};

namespace {

OptionRow PasswordOption(RunRequest* r) {
  return ValueOption("--password", "P", FieldOf(r, &RunRequest::password),
                     "password for encrypted entries; '' switches decryption off; without it the "
                     "build's ARCHIVE_PASSWORD applies");
}

OptionRow VerboseOption(RunRequest* r) {
  return SwitchOption("--verbose", FieldOf(r, &RunRequest::verbose), "print each entry's name as it is processed");
}

std::vector<const char*> PackChoices() {
  std::vector<const char*> choices;
  for (const LanguagePack* row = LanguagePacks; row->suffix != nullptr; ++row) choices.push_back(row->suffix);
  return choices;
}

}  // namespace

CommandTable TestCommandTable(RunRequest* r) {
  CommandTable table;
  table.name = "test";
  table.summary = "decode and verify every entry of the payload in FILE; write nothing";
  table.description = {
      "Decodes every entry of the payload in FILE (an archive or a setup executable) and verifies it "
      "against its checksum. Nothing is written."};
  table.operands = {{"FILE", FieldOf(r, &RunRequest::file), "missing the archive"}};
  table.options = {PasswordOption(r), VerboseOption(r)};
  table.sections = {{"exit status",
                    {"0 when every entry verifies; otherwise 1, and the last line on stderr ends with "
                     "'(status N)' (see 'setupkit --help')."},
                    {}}};
  return table;
}

CommandTable ExtractCommandTable(RunRequest* r) {
  CommandTable table;
  table.name = "extract";
  table.summary = "install the payload in FILE into DIR as the setup would";
  table.description = {
      std::string("Installs the payload in FILE into DIR with the setup's own extraction: files are "
                  "verified and get their time and read-only state; an existing ") +
          kProduct.keptSettingsFile +
          " (in any letter case) is kept; a read-only file is replaced only by an entry that is "
          "read-only itself; language files of skipped packs are not written, and stale copies of "
          "them in DIR are deleted. DIR is created when missing, once the archive has been found in FILE. "
          "Interrupted (SIGINT, SIGTERM, SIGHUP), the extraction removes the file it was writing; a "
          "later extraction removes what a killed one left.",
      "Messages of the setup ('Cannot install file.') go to stderr with the path or name concerned, "
      "'/'-separated."};
  table.operands = {{"FILE", FieldOf(r, &RunRequest::file), "missing the archive"},
                   {"DIR", FieldOf(r, &RunRequest::folder), "missing the target folder"}};
  table.options = {PasswordOption(r),
                  RepeatedOption("--skip-pack", "SUFFIX", FieldOf(r, &RunRequest::skippedPacks),
                                 "leave out a language pack: _DE, _US, or _?? (every other language); may "
                                 "be repeated. All packs are installed by default.",
                                 PackChoices()),
                  VerboseOption(r)};
  table.sections = {{"exit status",
                    {"0 on success; otherwise 1, and the last line on stderr ends with '(status N)' "
                     "(see 'setupkit --help')."},
                    {}}};
  return table;
}

namespace {

// What the engine's messages are told apart by: its caption is the archive path, a target path
// (the folder text handed over followed by an entry name), or an entry name.
struct EngineHost {
  std::string archive;
  std::string folder;      // as handed over, before the engine appended its backslash
  std::string folderText;  // as the engine holds it, with that backslash
  bool verbose;
};

std::string CaptionText(const EngineHost& host, const std::string& caption) {
  if (caption == host.archive) return TerminalText(caption);
  if (caption.compare(0, host.folderText.size(), host.folderText) == 0) {
    return TerminalText(host.folder) + TerminalName(caption.substr(host.folderText.size()), true);
  }
  return TerminalName(caption, true);
}

void ShowEngineError(void* user, const char* text, const char* caption) {
  const EngineHost& host = *static_cast<const EngineHost*>(user);
  std::fprintf(stderr, "setupkit: %s: %s\n", text, CaptionText(host, caption).c_str());
}

// The control that the tool's policy names for the entry being extracted.
constexpr int kEntryLabel = 1;

void ShowProgress(void* user, int controlId, const char* text) {
  const EngineHost& host = *static_cast<const EngineHost*>(user);
  if (host.verbose && controlId == kEntryLabel) {
    std::printf("  %s\n", TerminalName(text, true).c_str());
  }
}

// The product's language rows, each chosen unless --skip-pack names it, and the closing row. The
// option loop has taken only the rows' suffixes, compared without case, as the driver compares
// file names.
std::vector<LanguagePack> ChosenLanguagePacks(const std::vector<const char*>& skippedPacks) {
  std::vector<LanguagePack> rows;
  for (const LanguagePack* row = LanguagePacks; row->suffix != nullptr; ++row) {
    LanguagePack chosen = *row;
    chosen.selected = 1;
    for (const char* suffix : skippedPacks) {
      if (strcasecmp(row->suffix, suffix) == 0) chosen.selected = 0;
    }
    rows.push_back(chosen);
  }
  rows.push_back(LanguagePack{nullptr, 0, 0});
  return rows;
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

// Why a run failed, in a few words, where the status and the walk tell it.
std::string FailureText(int status, const ExtractFailure& failure) {
  if (status == kExtractNoArchive && failure.walkState == kWalkDamaged) {
    return "the archive is damaged at offset " + std::to_string(failure.offset) + ": " +
           WalkDamageText(failure.walkDamage);
  }
  if (status == kExtractNoArchive && failure.walkState == kWalkIncomplete) {
    return "it is one volume of a multi-volume set";
  }
  switch (status) {
    case kExtractFailed:
      if (failure.cause == kCauseReadOnlyInTheWay) {
        return "a read-only file stands where an entry goes and was left as it is";
      }
      return "an entry has an unsupported version or a name the setup refuses, or could not be written";
    case kExtractBadChecksum:
      if (failure.cause == kCauseDiskFull) return "the disk is full";
      return "checksum mismatch, or an entry of another size than it claims";
    case kExtractNoWindow: return "cannot allocate the decoding window";
    case kExtractNoCopyBuffer: return "cannot allocate the copy buffer";
  }
  return std::string();
}

// The closing line of a failed run: what failed, and the extraction status.
void ReportFailure(const char* verb, const char* file, int status, const ExtractFailure& failure) {
  const std::string shown = TerminalText(file);
  const std::string why = FailureText(status, failure);
  if (!why.empty()) {
    PrintError("%s %s failed: %s (status %d)", verb, shown.c_str(), why.c_str(), status);
  } else if (status != kExtractNoArchive) {
    PrintError("%s %s failed (status %d)", verb, shown.c_str(), status);
  } else if (FILE* probe = std::fopen(file, "rb")) {
    std::fclose(probe);
    PrintError("no archive found in %s, or it is one volume of a multi-volume set (status %d)", shown.c_str(),
               status);
  } else {
    PrintError("cannot open %s: %s (status %d)", shown.c_str(), std::strerror(errno), status);
  }
}

int RunEngine(const RunRequest& options, bool verifyOnly) {
  DeriveFilePrefix();
  UiLanguage = kUiLanguageEnglish;

  // The folder as typed, with a closing '/' so that the backslash the engine appends to it is
  // never taken for one of its own characters.
  EngineHost host;
  host.archive = options.file;
  host.folder = verifyOnly ? "./" : options.folder;
  if (host.folder.empty() || host.folder.back() != '/') host.folder += '/';
  host.verbose = options.verbose;
  // The setup's paths hold 259 characters, the target folder's closing backslash included.
  if (host.folder.size() + 1 >= size_t(kMaxPath)) {
    PrintError("target folder %s is too long: it must stay within %d characters",
               TerminalText(options.folder).c_str(), kMaxPath - 3);
    return kExitFailed;
  }
  char target[kMaxPath] = {};
  std::memcpy(target, host.folder.c_str(), host.folder.size() + 1);
  host.folderText = host.folder + "\\";

  const std::vector<LanguagePack> packs = ChosenLanguagePacks(options.skippedPacks);
  InstallPolicy policy = ProductInstallPolicy();
  policy.languagePacks = packs.data();
  policy.progressLabel = kEntryLabel;
  PosixDialog dialog = {ShowEngineError, ShowProgress, &host};
  ExtractFailure failure = {};
  const ExtractOptions extractOptions = {options.password, verifyOnly, &failure, nullptr, nullptr};
  const int status = ExtractPayload(&dialog, options.file, target, policy, &extractOptions);
  if (status != kExtractOk) {
    ReportFailure(verifyOnly ? "testing" : "extracting", options.file, status, failure);
    return kExitFailed;
  }
  if (verifyOnly) {
    std::printf("%s: every entry verified\n", TerminalText(options.file).c_str());
  } else {
    std::printf("%s: extracted into %s\n", TerminalText(options.file).c_str(), TerminalText(options.folder).c_str());
  }
  return kExitOk;
}

}  // namespace

int RunTest(int argc, char** argv) {
  RunRequest options;
  bool helpShown = false;
  const int parsed = ParseCommandLine(TestCommandTable(&options), argc, argv, &helpShown);
  if (parsed != kExitOk || helpShown) return parsed;
  if (CheckPasswordLength("test", options.password) != kExitOk) return kExitUsage;
  return RunEngine(options, true);
}

int RunExtract(int argc, char** argv) {
  RunRequest options;
  bool helpShown = false;
  const int parsed = ParseCommandLine(ExtractCommandTable(&options), argc, argv, &helpShown);
  if (parsed != kExitOk || helpShown) return parsed;
  if (CheckPasswordLength("extract", options.password) != kExitOk) return kExitUsage;
  // Nothing is created for a file that holds no archive.
  if (!LocatePayload(options.file, nullptr, nullptr)) {
    ReportFailure("extracting", options.file, kExtractNoArchive, ExtractFailure{});
    return kExitFailed;
  }
  if (!CreateFolders(options.folder)) {
    PrintError("cannot create the target folder %s: %s", TerminalText(options.folder).c_str(), std::strerror(errno));
    return kExitFailed;
  }
  RemoveTemporaryFilesOnInterrupt();
  return RunEngine(options, false);
}
