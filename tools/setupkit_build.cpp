// setupkit build: archives a product folder into a payload, behind the setup program (a stub
// executable) or bare.
//
// Four steps, each of which ends the build on failure:
//   parse   the command line, and which setup program goes in front: the one given, one that
//           comes with setupkit (setupkit_stubs.h), or none;
//   check   everything that can be known before a byte is written: the folder's names (each must
//           install on Windows), the output's place (a regular file or nothing, outside the input
//           folder, none of the inputs, not the stub), the stub (a regular file of a size the
//           setup's locator can see past), a stored build's size;
//   write   the payload, streamed into a new temporary file beside OUT;
//   verify  with the engine's own locator (a stub holding something that looks like an archive
//           start would give a setup that cannot find its payload) and the engine's own
//           extraction in verify mode, and only then rename the temporary file to OUT.
// So a failed or interrupted build never leaves a half-written or unverified OUT, nor its
// temporary file, behind.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/entry_names.h"
#include "archive/extract.h"
#include "archive/file_stream.h"
#include "archive/pe_signature.h"
#include "archive/zeroed_memory.h"
#include "pack/archive_writer.h"
#include "pack/entry_compressor.h"
#include "pack/folder_payload.h"
#include "platform/host_console.h"
#include "platform/host_files.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "settings/product_settings.h"
#include "tools/setupkit_command_line.h"
#include "tools/setupkit_common.h"
#include "tools/setupkit_output_path.h"
#include "tools/setupkit_password_field.h"
#include "tools/setupkit_progress.h"
#include "tools/setupkit_stubs.h"

// What the command line asks for.
struct BuildRequest {
  const char* folder = nullptr;
  const char* out = nullptr;
  const char* stub = nullptr;
  const char* arch = nullptr;
  const char* password = nullptr;
  const char* levelText = nullptr;
  const char* threadsText = nullptr;
  bool payloadOnly = false;
  bool store = false;
  bool noSolid = false;
  bool noVerify = false;
  bool verbose = false;
  bool dereference = false;
  int level = kDefaultLevel;
  unsigned threads = 1;
  bool encrypt = false;
  std::string stubPath;            // the stub to put in front; empty for a bare payload
  const char* stubArch = nullptr;  // its architecture, when it came with setupkit
};

namespace {

std::vector<const char*> LevelChoices() {
  static_assert(kFastestLevel == 1 && kSmallestLevel == 9, "the levels are the digits 1 to 9");
  return {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
}

// More threads than this only add windows to hold: each parses a segment of a few megabytes.
constexpr unsigned kMostThreads = 64;

// One thread per processor, as many as the system says it has (one when it cannot say).
unsigned DefaultThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads);
}

// The engine's rule for a name that must install there (EntryPathFits), in words.
std::string LongestPathText() {
  return "the folder and the name, and the folder, the name's folders and the setup's " +
         std::to_string(kTemporaryLeafLength) + "-character temporary file name, must each stay within " +
         std::to_string(kMaxPath - 1) + " characters";
}

std::vector<const char*> ArchChoices() {
  std::vector<const char*> choices;
  for (const StubArch& stub : kStubs) choices.push_back(stub.arch);
  return choices;
}

}  // namespace

// The help's numbers and the install folder come from the engine's constants.
CommandTable BuildCommandTable(BuildRequest* r) {
  CommandTable table;
  table.name = "build";
  table.summary = "archive every file and folder under DIR into OUT: a Setup.exe, or a bare payload";
  table.description = {
      "Archives every file and folder under DIR into OUT. When OUT ends in .exe, the setup program "
      "that comes with setupkit goes in front of the payload (the 32-bit one unless --arch says "
      "otherwise), so that OUT is the finished Setup.exe; otherwise OUT is the bare payload. "
      "--stub FILE puts another setup program in front, --payload-only none.",
      "Entry names are relative to DIR with backslashes between folders, in the Windows code page "
      "1252. The folders come first, in sorted order (a folder before the folders inside it); then "
      "the files, grouped by extension and sorted by name, so that similar files sit together in the "
      "solid stream. Each entry keeps its modification time (as local time, to two seconds) and its "
      "read-only state (a file its owner may not write is read-only). A file that would not get "
      "smaller is stored (judged by an estimate from its first megabyte before it is compressed). "
      "The bytes written depend on these, "
      "the setup program and the options alone: not on the machine, the locale or the time of day.",
      "A progress bar goes to stderr when stderr is a terminal; a summary line ends a successful "
      "build and names the setup program put in front. Refused, before anything is written: an empty "
      "DIR, a link or other special file, a name Windows cannot create (the characters <>:\"|?* or "
      "control characters, a part ending in a dot or a space, the device names CON, PRN, AUX, NUL, "
      "CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9 and COM or LPT with a superscript 1-3, also with an "
      "extension), two names that differ only in letter case, a "
      "name with a character code page 1252 cannot hold, a name too long to install into " +
          DefaultInstallFolder() + " (" + LongestPathText() + "), a file of 2 GiB or more, a setup program that cannot be found. A payload that "
          "would reach 2 GiB fails as soon as that is known. Each file is read as the folder walk saw "
          "it: one replaced, moved or rewritten meanwhile fails the build, and so does one whose "
          "bytes, read a second time once packed, are not those packed (a write through a shared "
          "mapping moves none of the file's times).",
  };
  table.operands = {{"DIR", FieldOf(r, &BuildRequest::folder), "missing the folder to archive"}};
  table.options = {
      RequiredOption("-o", "OUT", FieldOf(r, &BuildRequest::out),
                     "the file to write; written to a new temporary file beside OUT (OUT.XXXXXX.tmp, "
                     "created exclusively, never through a link), verified, then renamed to OUT, so OUT "
                     "is replaced only when the build succeeds. OUT may not lie "
                     "inside DIR, be one of its files or the stub, nor exist as anything but a regular "
                     "file."),
      ValueOption("--level", "N", FieldOf(r, &BuildRequest::levelText),
                  "compression level from " + std::to_string(kFastestLevel) + " (fastest) to " +
                      std::to_string(kSmallestLevel) + " (smallest); default " + std::to_string(kDefaultLevel),
                  LevelChoices()),
      ValueOption("--threads", "N", FieldOf(r, &BuildRequest::threadsText),
                  "compress on N threads, 1 to " + std::to_string(kMostThreads) +
                      "; default: one per processor. The output is the same byte for byte whatever N is"),
      ValueOption("--arch", "ARCH", FieldOf(r, &BuildRequest::arch),
                  "put the setup program that comes with setupkit in front, whatever OUT's name: i686 "
                  "(32-bit Windows, the default for an OUT ending in .exe) or x86-64 (64-bit Windows)",
                  ArchChoices()),
      ValueOption("--stub", "FILE", FieldOf(r, &BuildRequest::stub),
                  "put FILE's bytes in front of the payload instead (a setup program: a regular file of " +
                      std::to_string(kSmallestStub) + " to " + std::to_string(kLargestStub) +
                      " bytes); the result is checked to be found by the setup's own locator"),
      SwitchOption("--payload-only", FieldOf(r, &BuildRequest::payloadOnly),
                   "write the bare payload, with no setup program in front, whatever OUT's name"),
      SwitchOption("--store", FieldOf(r, &BuildRequest::store),
                   "store the files as they are instead of compressing them"),
      ValueOption("--password", "P", FieldOf(r, &BuildRequest::password),
                  "encrypt the entries' data with P (at most " + std::to_string(kMaxPasswordLength) +
                      " characters) and put P into the setup program's password field, which the "
                      "setup decrypts with (a stub without that field is refused); '' or no "
                      "--password: no encryption, and an empty field"),
      SwitchOption("--no-solid", FieldOf(r, &BuildRequest::noSolid),
                   "compress every file on its own instead of as one solid stream"),
      SwitchOption("--no-verify", FieldOf(r, &BuildRequest::noVerify),
                   "skip the verification of the result (every entry decoded and checked against its "
                   "checksum with the setup's own extraction)"),
      SwitchOption("--dereference", FieldOf(r, &BuildRequest::dereference),
                   "follow symbolic links inside DIR, as cp -L does: a link to a file or folder inside DIR "
                   "is archived as what it points to. A link out of DIR, to nothing, or to a folder "
                   "that holds it is refused by name. Without it every link is refused"),
      SwitchOption("--verbose", FieldOf(r, &BuildRequest::verbose),
                   "list each file with its size, packed size and ratio"),
  };
  table.sections = {
      {"exit status",
       {"0 success, 1 failure (OUT untouched), 2 usage error. Interrupted (SIGINT, SIGTERM, SIGHUP), "
        "the build removes its temporary file and OUT stays as it was."},
       {}},
  };
  return table;
}

namespace {

// What the checks found, for the steps after them.
struct BuildPlan {
  FolderListing listing;
  std::vector<uint8_t> stub;
};

// "cannot build OUT: why"; returns kExitFailed.
int Refuse(const BuildRequest& r, const std::string& why) {
  PrintError("cannot build %s: %s", TerminalText(r.out).c_str(), why.c_str());
  return kExitFailed;
}

// Why the setup cannot take a name, with the character or the rule it breaks.
std::string WindowsNameText(const std::string& name) {
  const WindowsNameFault fault = FindPayloadNameFault(name.c_str());
  const std::string part = fault.part != nullptr ? TerminalName(std::string(fault.part, fault.partLength), false) : "";
  switch (fault.verdict) {
    case kNameReservedCharacter:
      if (fault.character < 0x20) {
        return "the control character " + TerminalText(std::string(1, char(fault.character))) +
               " is not allowed in Windows names";
      }
      return std::string("'") + char(fault.character) + "' is not allowed in Windows names";
    case kNameBadEnding:
      return "'" + part + "' ends in " + (part.back() == '.' ? "a dot" : "a space") +
             ", which Windows drops from a name";
    case kNameDevice: return "'" + part + "' is a device name in Windows, also with an extension";
    case kNameEmptyPart: return "an empty name part";
  }
  return "'" + part + "' is " + WindowsNameVerdictText(fault.verdict);
}

// One refused item and why, in words.
std::string RefusalText(const BuildRequest& r, const PayloadRefusal& refusal) {
  std::string what = TerminalText(refusal.path);
  switch (refusal.result) {
    case kPayloadWindowsName: return what + ": " + WindowsNameText(refusal.name);
    case kPayloadBadName: return what + ": '\\' is not allowed: the setup would read it as a folder separator";
    case kPayloadNotCodePage: {
      // A byte that starts no UTF-8 character is shown by its value.
      std::string shown = TerminalText(refusal.detail);
      if (refusal.detail.size() == 1 && static_cast<unsigned char>(refusal.detail[0]) >= 0x80) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "\\x%02X", unsigned(static_cast<unsigned char>(refusal.detail[0])));
        shown = byte;
      }
      return what + ": '" + shown + "' has no place in the Windows code page 1252";
    }
    case kPayloadNameTooLong: return what + ": name too long to install into " + DefaultInstallFolder() + ": " + LongestPathText();
    case kPayloadUnsupportedType:
      if (refusal.detail == "a symbolic link") {
        return what + ": a symbolic link; --dereference follows those that stay inside " + TerminalText(r.folder);
      }
      return what + ": " + refusal.detail + ", not a file or a folder";
    case kPayloadLinkOutside:
    case kPayloadLinkLoop: return what + ": " + TerminalText(refusal.detail);
    case kPayloadTooLarge: return what + ": a file of 2 GiB or more, which the setup cannot hold";
    case kPayloadCaseClash:
      return what + " and " + TerminalText(refusal.otherPath) + ": " + PayloadResultText(kPayloadCaseClash);
  }
  return what + ": " + PayloadResultText(refusal.result);
}

// The message of a failed walk or payload build, naming the item(s) concerned: every item the
// walk refused, one a line after the first when there are more.
int RefusePayload(const BuildRequest& r, int result, const PayloadFailure& failure) {
  if (failure.refused.size() == 1) return Refuse(r, RefusalText(r, failure.refused[0]));
  if (failure.refused.size() > 1) {
    std::string lines;
    for (const PayloadRefusal& refusal : failure.refused) lines += "\n  " + RefusalText(r, refusal);
    return Refuse(r, std::to_string(failure.refused.size()) + " items in " + TerminalText(r.folder) +
                         " cannot go into a setup:" + lines);
  }
  std::string what = TerminalText(failure.path);
  if (!failure.otherPath.empty()) what += " and " + TerminalText(failure.otherPath);
  HostStatus st;
  if (result == kPayloadNotAFolder && !HostStatusOfPath(failure.path, true, &st) && errno == ENOENT) {
    return Refuse(r, "the folder " + what + " does not exist");
  }
  if (result == kPayloadNotAFolder && HostStatusOfPath(failure.path, true, &st) && st.kind != kHostFolder) {
    return Refuse(r, what + " is a file, not a folder");
  }
  return Refuse(r, what + ": " + PayloadResultText(result));
}

// The folder OUT goes into, as typed ("." for a bare name).
std::string FolderOf(const std::string& out) {
  const size_t slash = HostLastSeparator(out);
  if (slash == std::string::npos) return ".";
  return out.substr(0, slash == 0 ? 1 : slash);
}

// Why OUT cannot be made where it is asked for: its folder is missing or not a folder; null when
// the folder is there.
std::string OutputFolderProblem(const std::string& out) {
  const size_t slash = HostLastSeparator(out);
  if (slash == std::string::npos || slash == 0) return std::string();
  const std::string folder = out.substr(0, slash);
  HostStatus st;
  // A device (on Windows a device's name in any folder, or a path of the device namespace) is
  // refused as what it is (OutputConflict), whatever its folder.
  if (HostStatusOfPath(out, true, &st) && st.kind != kHostFile && st.kind != kHostFolder) return std::string();
  if (!HostStatusOfPath(folder, true, &st)) {
    if (errno == ENOENT) return "the folder " + TerminalText(folder) + " does not exist";
    return "cannot reach the folder " + TerminalText(folder) + ": " + HostErrorText(errno);
  }
  if (st.kind != kHostFolder) return TerminalText(folder) + " is a file, not a folder";
  return std::string();
}

int ParseBuild(int argc, char** argv, BuildRequest& r, bool* helpShown) {
  const int parsed = ParseCommandLine(BuildCommandTable(&r), argc, argv, helpShown);
  if (parsed != kExitOk || *helpShown) return parsed;
  if (r.out[0] == '\0') return UsageError("build", "missing -o OUT");
  if (CheckPasswordLength("build", r.password) != kExitOk) return kExitUsage;
  if (r.payloadOnly && (r.stub != nullptr || r.arch != nullptr)) {
    return UsageError("build", "--payload-only puts no setup program in front: it cannot go with %s",
                      r.stub != nullptr ? "--stub" : "--arch");
  }
  if (r.stub != nullptr && r.arch != nullptr) {
    return UsageError("build", "--stub gives the setup program and --arch picks one that comes with setupkit: "
                               "give one of them");
  }
  if (r.levelText != nullptr) r.level = r.levelText[0] - '0';
  r.threads = DefaultThreads();
  if (r.threadsText != nullptr) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(r.threadsText, &end, 10);
    if (r.threadsText[0] < '0' || r.threadsText[0] > '9' || *end != '\0' || n < 1 || n > kMostThreads) {
      return UsageError("build", "--threads takes a number from 1 to %u, not '%s'", kMostThreads,
                        TerminalText(r.threadsText).c_str());
    }
    r.threads = unsigned(n);
  }
  r.encrypt = r.password != nullptr && r.password[0] != '\0';
  return kExitOk;
}

// An OUT named *.exe is meant to be run: it gets a setup program unless told otherwise.
bool NamesProgram(const char* out) {
  const size_t length = std::strlen(out);
  return length >= 4 && SameNameIgnoringCase(out + length - 4, ".exe");
}

// The setup program to put in front: the one given, one that comes with setupkit, or none.
int ChooseStub(BuildRequest& r) {
  if (r.stub != nullptr) {
    r.stubPath = r.stub;
    return kExitOk;
  }
  if (r.payloadOnly || (r.arch == nullptr && !NamesProgram(r.out))) return kExitOk;
  const StubArch& chosen = r.arch != nullptr ? *StubArchOf(r.arch) : kStubs[0];
  r.stubArch = chosen.arch;
  std::vector<std::string> looked;
  if (FindStub(chosen.arch, r.stubPath, looked)) return kExitOk;
  std::string places;
  for (const std::string& place : looked) places += "\n  " + TerminalText(place);
  PrintError("cannot build %s: the %s setup program is not there; looked for it at:%s\n"
             "Give one with --stub FILE, or write the bare payload with --payload-only.",
             TerminalText(r.out).c_str(), chosen.arch, places.c_str());
  return kExitFailed;
}

// Everything that can be known before a byte is written.
int CheckBuild(const BuildRequest& r, BuildPlan& plan) {
  PayloadFailure failure;
  WalkOptions walk;
  walk.dereference = r.dereference;
  const int result = CollectFolder(r.folder, plan.listing, failure, walk);
  if (result != kPayloadOk) return RefusePayload(r, result, failure);
  const std::string outputFolder = OutputFolderProblem(r.out);
  if (!outputFolder.empty()) return Refuse(r, outputFolder);
  // The written file is read back with the setup's own functions, which take the engine's paths.
  std::string enginePath, unreachable;
  if (!EnginePath(r.out, enginePath, unreachable)) return Refuse(r, unreachable);
  const char* const stub = r.stubPath.empty() ? nullptr : r.stubPath.c_str();
  if (const char* conflict = OutputConflict(r.out, plan.listing, stub)) return Refuse(r, conflict);
  std::string problem;
  if (stub != nullptr && !ReadStub(stub, plan.stub, problem)) {
    return Refuse(r, "cannot use the stub " + TerminalText(stub) + ": " + problem);
  }
  // A signed stub's certificate table would stand in front of the payload, where no signature
  // can cover it, and its directory would name bytes that the payload fills: sign after building.
  uint32_t tableOffset = 0;
  uint32_t tableSize = 0;
  if (ReadSecurityDirectory(plan.stub.data(), int32_t(std::min<size_t>(plan.stub.size(), kPeHeadBytes)),
                            &tableOffset, &tableSize) &&
      (tableOffset != 0 || tableSize != 0)) {
    return Refuse(r, "the stub " + TerminalText(stub) +
                         " is signed (its PE header names a certificate table): sign the setup after "
                         "building it, not the stub");
  }
  if (r.store && StoredPayloadSize(plan.listing, plan.stub.size(), r.encrypt) > kMaxSetupFileBytes) {
    return Refuse(r, PayloadResultText(kPayloadTooLarge));
  }
  return kExitOk;
}

// The setup decrypts with the password in its stub's field, which takes the one given here (or
// none). A stub without one (not made from these sources) is refused for a build that encrypts:
// its setup could not install what it carries.
int PutPasswordInStub(const BuildRequest& r, BuildPlan& plan) {
  if (r.stubPath.empty() || FillPasswordField(plan.stub, r.password ? r.password : "") || !r.encrypt) {
    return kExitOk;
  }
  return Refuse(r, "the stub " + TerminalText(r.stubPath) +
                       " has no password field (or more than one), so its setup could not decrypt "
                       "what --password encrypts");
}

// Streams the payload into a new temporary file beside OUT.
int WritePayload(const BuildRequest& r, const BuildPlan& plan, TemporaryOutput& temporary, BuildView& view,
                 uint64_t* archiveBytes) {
  std::string problem;
  if (!CreateTemporaryOutput(r.out, temporary, problem)) {
    if (errno == ENOSPC) return Refuse(r, FullDiskText(FolderOf(r.out)));
    PrintError("cannot write %s: %s", TerminalText(r.out).c_str(), problem.c_str());
    return kExitFailed;
  }
  ArchiveWriter writer;
  writer.file = temporary.file;
  BeginArchive(writer, plan.stub);
  PrintListingHeading(view);
  // N threads parse the segments beside the build's own, which reads the files, writes what is
  // parsed and mostly waits; a single thread parses on the build's own.
  const unsigned workers = r.threads == 1 ? 0 : r.threads;
  const PayloadOptions options = {r.store, !r.noSolid, r.password, r.level, workers, OnProgress, OnEntry, &view};
  PayloadFailure failure;
  const int result = AddFolderItems(writer, plan.listing, options, failure);
  ClearBar(view);
  if (result == kPayloadOk) EndArchive(writer);
  *archiveBytes = ArchiveSize(writer);
  const bool closed = std::fclose(temporary.file) == 0;
  const int closeError = errno;
  temporary.file = nullptr;
  if (result != kPayloadOk && result != kPayloadWriteFailed) return RefusePayload(r, result, failure);
  if (writer.failed || !closed) {
    const int error = writer.failed ? writer.error : closeError;
    if (error == ENOSPC) return Refuse(r, FullDiskText(FolderOf(r.out)));
    PrintError("cannot write %s: %s", TerminalText(temporary.path).c_str(), HostErrorText(error));
    return kExitFailed;
  }
  if (*archiveBytes > kMaxSetupFileBytes) return Refuse(r, PayloadResultText(kPayloadTooLarge));
  return kExitOk;
}

struct VerifyMessages {
  std::string archive;  // the caption of messages about the whole payload: the path as handed over
  std::string shown;    // that path as the user's system spells it
  std::string last;
};

// Keeps the engine's last message: its caption is the archive path, which is shown as it is,
// or an entry's name in the payload.
void CollectEngineError(void* owner, const char* caption) {
  VerifyMessages& messages = *static_cast<VerifyMessages*>(owner);
  messages.last = std::string(InstallFileErrorText(kUiLanguageEnglish)) + ": " +
                  (caption == messages.archive ? TerminalText(messages.shown) : TerminalName(caption, true));
}

// Decodes and checks every entry with the setup's own extraction, writing nothing.
int VerifyArchive(const std::string& path, const char* password, std::string& message) {
  char target[kMaxPath] = ".\\";
  VerifyMessages messages = {std::string(), path, ""};
  if (!EnginePath(path, messages.archive, message)) return kExtractNoArchive;
  const ExtractOptions options = {password != nullptr ? password : "", true, nullptr, nullptr,
                                  nullptr};
  InstallPolicy policy = ProductInstallPolicy(kDefaultInstallChoices);
  policy.owner = &messages;
  policy.reportError = CollectEngineError;
  const int status = ExtractPayload(messages.archive.c_str(), target, policy, &options);
  message = messages.last;
  return status;
}

// Walks the written file with the engine's own walk and compares what it finds with what was
// written: the same entries, by name and in order, and the walk ending at the end block that
// closes the file, so that nothing in the file can end the archive early. Empty when they agree.
std::string CompareWalkWithListing(const std::string& path, const FolderListing& listing,
                                   uint64_t archiveBytes) {
  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  if (ctx == nullptr) return "out of memory";
  std::string problem;
  std::string engine;
  ctx->archiveStream = EnginePath(path, engine, problem) ? OpenSharedStream(engine.c_str(), "rb", 1) : nullptr;
  if (ctx->archiveStream == nullptr || LocateArchive(*ctx) == kArchiveNotFound) {
    problem = "the archive cannot be found again";
  } else {
    size_t count = 0;
    int32_t walk = BeginWalk(*ctx);
    while ((walk = NextEntry(*ctx)) == kWalkEntry) {
      if (count < listing.items.size() && listing.items[count].name != ctx->entryName) {
        problem = "entry " + std::to_string(count + 1) + " reads as " + TerminalName(ctx->entryName, true) +
                  ", written as " + TerminalName(listing.items[count].name, true);
        break;
      }
      count++;
    }
    if (problem.empty() && (walk != kWalkEnd || count != listing.items.size())) {
      problem = "the walk finds " + std::to_string(count) + " entries of the " +
                std::to_string(listing.items.size()) + " written";
    } else if (problem.empty() && uint64_t(ctx->blockStart) + kCommonHeadSize != archiveBytes) {
      problem = "the walk ends before the end block";
    }
  }
  if (ctx->archiveStream != nullptr) CloseStream(ctx->archiveStream);
  FreeAndNull(ctx);
  return problem;
}

// Checks the written payload as the setup will see it, then puts it in OUT's place.
int VerifyAndRename(const BuildRequest& r, const BuildPlan& plan, TemporaryOutput& temporary,
                    uint64_t archiveBytes) {
  int32_t format = kFormatUnknown;
  int32_t start = -1;
  if (!LocatePayload(temporary.path.c_str(), &format, &start) || format != kFormatNew ||
      size_t(start) != plan.stub.size()) {
    return Refuse(r, "the setup would not find the archive behind the stub " + TerminalText(r.stubPath) +
                         ": the stub holds bytes that read as an archive start");
  }
  if (!r.noVerify) {
    // With the password the setup will use: the one its stub's field holds in the written file.
    std::string setupPassword;
    const char* password = r.password;
    if (!r.stubPath.empty()) {
      password = ReadSetupPassword(temporary.path.c_str(), setupPassword) ? setupPassword.c_str() : "";
    }
    std::string message;
    const int status = VerifyArchive(temporary.path, password, message);
    if (status != kExtractOk) {
      if (!message.empty()) PrintError("%s", message.c_str());
      return Refuse(r, "the written archive failed its verification (status " + std::to_string(status) + ")");
    }
    const std::string problem = CompareWalkWithListing(temporary.path, plan.listing, archiveBytes);
    if (!problem.empty()) return Refuse(r, "the written archive failed its verification: " + problem);
  }
  if (!RenameTemporaryOutput(temporary, r.out)) {
    PrintError("cannot rename %s to %s: %s", TerminalText(temporary.path).c_str(), TerminalText(r.out).c_str(),
               HostErrorText(errno));
    return kExitFailed;
  }
  return kExitOk;
}

// The summary's note on what stands in front of the payload.
std::string StubText(const BuildRequest& r, const BuildPlan& plan, uint64_t archiveBytes) {
  if (r.stubPath.empty()) return "no setup program in front";
  const std::string sizes = " (" + std::to_string(plan.stub.size()) + " bytes): " + std::to_string(archiveBytes) +
                            " bytes in all";
  if (r.stubArch == nullptr) return "behind the stub " + TerminalText(r.stubPath) + sizes;
  return std::string("behind the ") + r.stubArch + " setup program " + TerminalText(r.stubPath) + sizes;
}

std::string Counted(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line: what went in, the payload against it (the setup program apart, since its size says
// nothing of the compression), and what stands in front.
void PrintSummary(const BuildRequest& r, const BuildPlan& plan, const BuildView& view, uint64_t archiveBytes) {
  const uint64_t inputBytes = view.bytesTotal;
  const uint64_t payloadBytes = archiveBytes - plan.stub.size();
  char how[16];
  std::snprintf(how, sizeof how, r.store ? "stored" : "level %d", r.level);
  Print(stdout, "%s: %s, %s, %s in, payload %s (%.1f%% of the input), %s, %.1f s%s; %s\n",
              TerminalText(r.out).c_str(), Counted(view.filesTotal, "file", "files").c_str(),
              Counted(plan.listing.items.size() - view.filesTotal, "folder", "folders").c_str(),
              Counted(inputBytes, "byte", "bytes").c_str(), Counted(payloadBytes, "byte", "bytes").c_str(),
              inputBytes > 0 ? 100.0 * double(payloadBytes) / double(inputBytes) : 100.0, how,
              SecondsSince(view.start), r.noVerify ? "" : ", verified", StubText(r, plan, archiveBytes).c_str());
}

// A setup of this product without its program or its uninstaller at the top of DIR still reports
// success, and leaves a program menu and an uninstall entry that point at nothing. A bare payload
// may be anything, and is not judged.
void WarnOfMissingProduct(const BuildRequest& r, const BuildPlan& plan) {
  if (r.stubPath.empty()) return;
  bool program = false;
  bool uninstaller = false;
  for (const FolderItem& item : plan.listing.items) {
    if (item.isFolder || item.name.find('\\') != std::string::npos) continue;
    // Windows matches names without regard to letter case.
    program = program || SameNameIgnoringCase(item.name.c_str(), kProduct.mainProgramFile);
    uninstaller = uninstaller || SameNameIgnoringCase(item.name.c_str(), kProduct.uninstallerFile);
  }
  if (program && uninstaller) return;
  const std::string missing = !program && !uninstaller
                                  ? std::string("neither ") + kProduct.mainProgramFile + " nor " + kProduct.uninstallerFile
                                  : std::string("no ") + (program ? kProduct.uninstallerFile : kProduct.mainProgramFile);
  PrintError("warning: %s has %s at its top: a setup of the product needs %s (its program) and %s (its "
             "uninstaller) there; without them it reports success, and leaves a program menu and an "
             "uninstall entry that point at nothing",
             TerminalText(r.folder).c_str(), missing.c_str(), kProduct.mainProgramFile, kProduct.uninstallerFile);
}

}  // namespace

int RunBuild(int argc, char** argv) {
  BuildRequest request;
  bool helpShown = false;
  int exitCode = ParseBuild(argc, argv, request, &helpShown);
  if (exitCode != kExitOk || helpShown) return exitCode;
  exitCode = ChooseStub(request);
  if (exitCode != kExitOk) return exitCode;
  BuildPlan plan;
  exitCode = CheckBuild(request, plan);
  if (exitCode == kExitOk) exitCode = PutPasswordInStub(request, plan);
  if (exitCode != kExitOk) return exitCode;
  WarnOfMissingProduct(request, plan);

  HostRemoveFilesOnInterrupt();
  TemporaryOutput temporary;
  BuildView view = StartBuildView(plan.listing, plan.stub.size(), request.verbose);
  uint64_t archiveBytes = 0;
  exitCode = WritePayload(request, plan, temporary, view, &archiveBytes);
  if (exitCode == kExitOk) exitCode = VerifyAndRename(request, plan, temporary, archiveBytes);
  DiscardTemporaryOutput(temporary);  // none is left once renamed
  if (exitCode == kExitOk) PrintSummary(request, plan, view, archiveBytes);
  return exitCode;
}
