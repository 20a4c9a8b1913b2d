// setupkit test and setupkit extract: run the setup's extraction driver on this machine.
//
// Both call ExtractPayload as the setup does, with the product's install policy and the language
// packs chosen by --skip-pack. The policy's owner is the tool's own record: the install-file
// messages, in English, go to stderr, one line each; the entry being installed is printed to
// stdout with --verbose. The archive path and the target folder are this system's
// paths as the user typed them and are handed over as they are; only entry names, which the
// engine keeps with backslashes, are shown with '/'. Every name is escaped for the terminal.
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_names.h"
#include "archive/extract.h"
#include "archive/zeroed_memory.h"
#include "platform/code_page_1252.h"
#include "platform/host_console.h"
#include "platform/host_files.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "settings/product_settings.h"
#include "tools/setupkit_command_line.h"
#include "tools/setupkit_common.h"
#include "tools/setupkit_password_field.h"

struct RunRequest {
  const char* file = nullptr;
  const char* folder = nullptr;
  const char* password = nullptr;  // null: the setup's own, else the build's ArchivePassword
  bool verbose = false;
  std::vector<const char*> skippedPacks;
};

namespace {

OptionRow PasswordOption(RunRequest* r) {
  return ValueOption("--password", "P", FieldOf(r, &RunRequest::password),
                     "password for encrypted entries; '' switches decryption off; without it, the "
                     "password the setup program in front of the payload holds (the one build gave "
                     "it), or for a bare payload the ARCHIVE_PASSWORD setupkit was built with");
}

OptionRow VerboseOption(RunRequest* r) {
  return SwitchOption("--verbose", FieldOf(r, &RunRequest::verbose), "print each entry's name as it is processed");
}

std::vector<const char*> PackChoices() {
  std::vector<const char*> choices;
  for (const LanguagePack* row = kDefaultInstallChoices.languagePacks; row->suffix != nullptr; ++row) choices.push_back(row->suffix);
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
          "later extraction removes what a killed one left in every folder it has an entry for, and "
          "never a file another extraction running meanwhile still holds. A payload with an entry "
          "that would take the place of FILE itself is refused.",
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
  std::string archive;      // as handed over (HostEnginePath)
  std::string typedArchive; // as the user typed it
  std::string folder;      // as typed, with a closing separator
  std::string folderText;  // as the engine holds it: as handed over, with the backslash it appends
  std::string typed;       // the target folder as the user typed it
  bool verbose;
  bool showMessages;       // extract shows the setup's messages; test, which installs nothing, does not
  std::string lastCaption; // the caption of the last message, as shown
  std::string lastPath;    // the same as a path of this system, when it names the target
};

std::string CaptionText(const EngineHost& host, const std::string& caption) {
  if (caption == host.archive) return TerminalText(host.typedArchive);
  if (caption.compare(0, host.folderText.size(), host.folderText) == 0) {
    return TerminalText(host.folder) + TerminalName(caption.substr(host.folderText.size()), true);
  }
  return TerminalName(caption, true);
}

void ShowEngineError(EngineHost& host, const char* text, const char* caption) {
  host.lastCaption = CaptionText(host, caption);
  const std::string held = caption;
  host.lastPath.clear();
  if (held.compare(0, host.folderText.size(), host.folderText) == 0) {
    host.lastPath = host.folder + TerminalName(held.substr(host.folderText.size()), true);
  }
  if (host.showMessages) Print(stderr, "setupkit: %s: %s\n", text, host.lastCaption.c_str());
}
void ShowProgress(const EngineHost& host, const char* entryName) {
  if (host.verbose) Print(stdout, "  %s\n", TerminalName(entryName, true).c_str());
}

// The product's choices with every language row chosen unless --skip-pack names it. The option
// loop has taken only the rows' suffixes, compared without case, as the driver compares file names.
InstallChoices ChosenLanguagePacks(const std::vector<const char*>& skippedPacks) {
  InstallChoices choices = kDefaultInstallChoices;
  for (LanguagePack* row = choices.languagePacks; row->suffix != nullptr; ++row) {
    row->selected = 1;
    for (const char* suffix : skippedPacks) {
      if (SameNameIgnoringCase(row->suffix, suffix)) row->selected = 0;
    }
  }
  return choices;
}

// Creates the target folder and the folders above it; false with `problem` set when it cannot.
bool CreateFolders(const std::string& path, std::string& problem) {
  std::string partial;
  size_t start = 0;
  HostStatus st;
  while (start <= path.size()) {
    size_t end = start;
    while (end < path.size() && !IsHostSeparator(path[end])) end++;
    partial = path.substr(0, end);
    start = end + 1;
    if (partial.empty() || HostCreateFolder(partial)) continue;
    const int error = errno;
    if (error == EEXIST && HostStatusOfPath(partial, true, &st) && st.kind == kHostFolder) continue;
    if (error == EEXIST) {
      problem = TerminalText(partial) + " is a file, not a folder";
    } else {
      problem = "cannot create " + TerminalText(partial) + ": " + HostErrorText(error);
    }
    return false;
  }
  return true;
}

// The entry that failed, as the terminal shows it.
std::string EntryText(const ExtractFailure& failure) {
  return failure.entry[0] != '\0' ? TerminalName(failure.entry, true) : std::string("an entry");
}

// The target path the last message named, or else the entry.
std::string TargetText(const EngineHost& host, const ExtractFailure& failure) {
  return !host.lastPath.empty() ? host.lastCaption : EntryText(failure);
}

// Why an entry failed with status 1, from the engine's cause and the target as it stands now.
std::string RefusalText(const EngineHost& host, const ExtractFailure& failure) {
  const std::string target = TargetText(host, failure);
  HostStatus st;
  switch (failure.cause) {
    case kCauseReadOnlyInTheWay:
      return "the read-only file " + target + " stands where an entry goes and was left as it is";
    case kCauseRefusedName: {
      const int verdict = CheckWindowsName(failure.entry);
      if (verdict != kNamePlain) {
        return "the setup refuses the name " + EntryText(failure) + ": " + WindowsNameVerdictText(verdict);
      }
      return "the name " + EntryText(failure) + " is too long for a path in the target folder";
    }
    case kCauseUnsupported: return EntryText(failure) + " is stored in a version the setup cannot decode";
    case kCauseLinkOnTheWay: return "a link stands on the way to " + target + ", and the setup never goes through one";
    case kCauseDiskFull: return FullDiskText(host.typed);
    case kCauseNotCreated: return "cannot create a file beside " + target;
    case kCauseNotAFileInTheWay:
      return "no file but a folder, a pipe or a device stands at " + target +
             ", where the settings file an installed product keeps is looked for";
    case kCauseNotReplaced:
      if (!host.lastPath.empty() && HostStatusOfPath(host.lastPath, false, &st) && st.kind == kHostFolder) {
        return "a folder stands where the file " + target + " goes";
      }
      return target + " could not take the place of the file there";
  }
  return EntryText(failure) + " could not be installed";
}

// Why a run failed, in a few words: the status, the walk and the run's own record tell it.
std::string FailureText(const EngineHost& host, const RunRequest& options, int status, const ExtractFailure& failure) {
  switch (status) {
    case kExtractFailed: return RefusalText(host, failure);
    case kExtractBadChecksum: {
      if (failure.cause == kCauseDiskFull) return FullDiskText(host.typed);
      const std::string entry = EntryText(failure);
      if (failure.encrypted == 0) return entry + " does not match its checksum or its size: the payload is damaged";
      const char* password = options.password != nullptr ? options.password : ArchivePassword;
      if (password[0] == '\0') return entry + " is encrypted, and no password was given: give it with --password P";
      return entry + " is encrypted, and the password given is wrong: give the right one with --password P";
    }
    case kExtractNoWindow: return "cannot allocate the decoding window";
    case kExtractNoCopyBuffer: return "cannot allocate the copy buffer";
  }
  return std::string();
}

// Why FILE gave no archive: it cannot be opened, it is a folder, it is damaged, it is one volume
// of a set, or it holds none.
std::string NoArchiveText(const char* file, const ExtractFailure& failure) {
  const std::string shown = TerminalText(file);
  if (failure.walkState == kWalkDamaged) {
    return shown + " is damaged at offset " + std::to_string(failure.offset) + ": " + WalkDamageText(failure.walkDamage);
  }
  if (failure.walkState == kWalkIncomplete) return IncompleteText(file, failure.volume != 0);
  return NoArchiveInFileText(file);
}

// What the run left in the target folder, for the closing line of a failed extraction.
std::string LeftText(uint32_t filesDone) {
  if (filesDone == 0) return "; no file was written";
  return "; " + std::to_string(filesDone) + (filesDone == 1 ? " file" : " files") + " written before the failure";
}

// The closing line of a failed run: what failed, what an extraction left, and the status.
void ReportFailure(const EngineHost& host, const RunRequest& options, bool verifyOnly, int status,
                   const ExtractFailure& failure) {
  const std::string shown = TerminalText(options.file);
  if (status == kExtractNoArchive) {
    PrintError("%s (status %d)", NoArchiveText(options.file, failure).c_str(), status);
    return;
  }
  const std::string why = FailureText(host, options, status, failure);
  const std::string left = verifyOnly ? std::string() : LeftText(failure.filesDone);
  PrintError("%s %s failed: %s%s (status %d)", verifyOnly ? "testing" : "extracting", shown.c_str(),
             why.empty() ? "unknown cause" : why.c_str(), left.c_str(), status);
}

int RunEngine(const RunRequest& options, bool verifyOnly) {
  EngineHost host;
  host.typedArchive = options.file;
  host.typed = verifyOnly ? "." : options.folder;
  host.folder = host.typed;
  if (host.folder.empty() || !IsHostSeparator(host.folder.back())) host.folder += kHostSeparator;
  host.verbose = options.verbose;
  host.showMessages = !verifyOnly;
  // The paths in the form the engine's file functions take: on Windows absolute, in the ANSI code
  // page, as the setup's own are.
  std::string folder, problem;
  if (!EnginePath(options.file, host.archive, problem) || !EnginePath(host.typed, folder, problem)) {
    PrintError("cannot %s %s: %s (status %d)", verifyOnly ? "test" : "extract", TerminalText(options.file).c_str(),
               problem.c_str(), kExtractFailed);
    return kExitFailed;
  }
  // On POSIX with a closing '/', so that the backslash the engine appends to it is never taken
  // for one of its own characters; on Windows without any, since that backslash is the separator.
  if (kHostSeparator == '/') {
    if (folder.empty() || folder.back() != '/') folder += '/';
  } else {
    while (folder.size() > 1 && IsHostSeparator(folder.back())) folder.pop_back();
  }
  // The setup's paths hold 259 characters, the target folder's closing backslash included.
  if (folder.size() + 1 >= size_t(kMaxPath)) {
    PrintError("target folder %s is too long: it must stay within %d characters",
               TerminalText(options.folder).c_str(), kMaxPath - 3);
    return kExitFailed;
  }
  char target[kMaxPath] = {};
  std::memcpy(target, folder.c_str(), folder.size() + 1);
  host.folderText = folder + "\\";

  const InstallChoices choices = ChosenLanguagePacks(options.skippedPacks);
  InstallPolicy policy = ProductInstallPolicy(choices);
  policy.owner = &host;
  policy.reportError = [](void* owner, const char* caption) {
    ShowEngineError(*static_cast<EngineHost*>(owner), InstallFileErrorText(kUiLanguageEnglish), caption);
  };
  policy.showProgress = [](void* owner, const char* entryName) {
    ShowProgress(*static_cast<const EngineHost*>(owner), entryName);
  };
  ExtractFailure failure = {};
  // Without --password, the one the setup will use: its own field's, when it has one.
  std::string setupPassword;
  const char* password = options.password;
  if (password == nullptr && ReadSetupPassword(options.file, setupPassword)) password = setupPassword.c_str();
  const ExtractOptions extractOptions = {password, verifyOnly, &failure, nullptr, nullptr};
  const int status = ExtractPayload(host.archive.c_str(), target, policy, &extractOptions);
  if (status != kExtractOk) {
    ReportFailure(host, options, verifyOnly, status, failure);
    return kExitFailed;
  }
  const std::string files = std::to_string(failure.filesDone) + (failure.filesDone == 1 ? " file" : " files");
  if (verifyOnly) {
    Print(stdout, "%s: %s verified\n", TerminalText(options.file).c_str(), files.c_str());
  } else {
    Print(stdout, "%s: extracted into %s: %s written\n", TerminalText(options.file).c_str(),
                TerminalText(options.folder).c_str(), files.c_str());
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

namespace {

// The entry that would replace, delete or stamp FILE itself, were FILE in DIR: one whose folder in
// DIR is the very folder FILE stands in (the same directory, however it is reached), and whose
// last part is FILE's name in any letter case, as the setup's rules match names. Empty when none
// is; the walk is the one the extraction runs, so it meets the same entries.
std::string EntryOverInput(const char* file, const char* folder) {
  HostStatus home;
  const std::string input = HostRealPath(file);
  if (input.empty()) return std::string();
  const size_t slash = HostLastSeparator(input);
  std::string leaf;
  if (!Utf8ToCp1252(input.substr(slash + 1), leaf)) return std::string();  // no entry can name it
  if (!HostStatusOfPath(input.substr(0, slash == 0 ? 1 : slash), true, &home)) return std::string();

  std::string found;
  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  if (ctx == nullptr) return found;
  std::string engine, problem;
  ctx->archiveStream = EnginePath(file, engine, problem) ? OpenSharedStream(engine.c_str(), "rb", 1) : nullptr;
  if (ctx->archiveStream != nullptr && LocateArchive(*ctx) != kArchiveNotFound && BeginWalk(*ctx) == kWalkWalking) {
    while (found.empty() && NextEntry(*ctx) == kWalkEntry) {
      if (ctx->fileHeader.attributes & (kAttributeDirectory | kAttributeVolumeLabel)) continue;
      const char* const name = ctx->entryName;
      const char* const separator = std::strrchr(name, '\\');
      const char* const entryLeaf = separator ? separator + 1 : name;
      if (!SameNameIgnoringCase(entryLeaf, leaf.c_str())) continue;
      std::string place = std::string(folder) + kHostSeparator + Cp1252ToUtf8(std::string(name, size_t(entryLeaf - name)));
      for (char& c : place) {
        if (c == '\\') c = kHostSeparator;
      }
      HostStatus st;
      if (HostStatusOfPath(place, true, &st) && st.device == home.device && st.index == home.index) found = name;
    }
  }
  if (ctx->archiveStream != nullptr) CloseStream(ctx->archiveStream);
  FreeAndNull(ctx);
  return found;
}

}  // namespace

int RunExtract(int argc, char** argv) {
  RunRequest options;
  bool helpShown = false;
  const int parsed = ParseCommandLine(ExtractCommandTable(&options), argc, argv, &helpShown);
  if (parsed != kExitOk || helpShown) return parsed;
  if (CheckPasswordLength("extract", options.password) != kExitOk) return kExitUsage;
  // Nothing is created for a file that holds no archive.
  if (!LocatePayload(options.file, nullptr, nullptr)) {
    PrintError("%s (status %d)", NoArchiveInFileText(options.file).c_str(), kExtractNoArchive);
    return kExitFailed;
  }
  // The run reads FILE to its end: an entry must not take its place, as OUT may not be one of
  // build's inputs.
  const std::string over = EntryOverInput(options.file, options.folder);
  if (!over.empty()) {
    PrintError("cannot extract %s into %s: its entry %s would take the place of %s itself (status %d)",
               TerminalText(options.file).c_str(), TerminalText(options.folder).c_str(),
               TerminalName(over, true).c_str(), TerminalText(options.file).c_str(), kExtractFailed);
    return kExitFailed;
  }
  // Nor for a target that the engine's file functions could not reach (on Windows one that the
  // ANSI code page cannot spell).
  std::string problem, engine;
  if (!EnginePath(options.folder, engine, problem)) {
    PrintError("cannot extract into %s: %s (status %d)", TerminalText(options.folder).c_str(), problem.c_str(),
               kExtractFailed);
    return kExitFailed;
  }
  if (!CreateFolders(options.folder, problem)) {
    PrintError("cannot extract into %s: %s", TerminalText(options.folder).c_str(), problem.c_str());
    return kExitFailed;
  }
  HostRemoveFilesOnInterrupt();
  return RunEngine(options, false);
}
