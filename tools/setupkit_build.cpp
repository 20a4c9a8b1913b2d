// setupkit build: archives a product folder into a payload, optionally behind a stub executable.
//
// Four steps, each of which ends the build on failure:
//   parse   the command line;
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
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/extract.h"
#include "pack/archive_writer.h"
#include "pack/entry_compressor.h"
#include "pack/folder_payload.h"
#include "tools/setupkit_command_line.h"
#include "tools/setupkit_common.h"
#include "tools/setupkit_interrupt.h"
#include "tools/setupkit_output.h"
#include "tools/setupkit_progress.h"

namespace {

// The usage text; its numbers and the install folder come from the engine's constants.
void PrintUsage() {
  std::printf(
      "usage: setupkit build DIR -o OUT [--level N] [--stub FILE] [--store] [--password P]\n"
      "                      [--no-solid] [--no-verify] [--verbose]\n"
      "\n"
      "Archives every file and folder under DIR into OUT. Entry names are relative to DIR with\n"
      "backslashes between folders, in the Windows code page 1252. The folders come first, in\n"
      "sorted order (a folder before the folders inside it); then the files, grouped by\n"
      "extension and sorted by name, so that similar files sit together in the solid stream.\n"
      "Each entry keeps its modification time (as local time, to two seconds) and its\n"
      "read-only state. A file that does not compress is stored.\n"
      "\n"
      "  -o OUT          the archive to write; written to a new temporary file beside OUT,\n"
      "                  verified, then renamed to OUT, so OUT is replaced only when the build\n"
      "                  succeeds. OUT may not lie inside DIR, be one of its files or the stub,\n"
      "                  nor exist as anything but a regular file.\n"
      "  --level N       compression level from %d (fastest) to %d (smallest); default %d\n"
      "  --stub FILE     place FILE's bytes before the archive (the setup executable, a regular\n"
      "                  file of %d to %d bytes); the result is checked to be found by the\n"
      "                  setup's own locator\n"
      "  --store         store the files as they are instead of compressing them\n"
      "  --password P    encrypt the entries' data with P (at most %zu characters);\n"
      "                  '' or no --password: no encryption\n"
      "  --no-solid      compress every file on its own instead of as one solid stream\n"
      "  --no-verify     skip the verification of the result (every entry decoded and\n"
      "                  checked against its checksum with the setup's own extraction)\n"
      "  --verbose       list each file with its size, packed size and ratio\n"
      "\n"
      "A progress bar goes to stderr when stderr is a terminal; a summary line ends a\n"
      "successful build. Refused, before anything is written: an empty DIR, a link or other\n"
      "special file, a name Windows cannot create (the characters <>:\"|?* or control\n"
      "characters, a part ending in a dot or a space, the device names CON, PRN, AUX, NUL,\n"
      "COM1-COM9, LPT1-LPT9, also with an extension), two names that differ only in letter\n"
      "case, a name with a character code page 1252 cannot hold, a name too long for\n"
      "%s + name to stay within %zu characters, a file of 2 GiB or more. A payload\n"
      "that would reach 2 GiB fails as soon as that is known. Each file is read as the folder\n"
      "walk saw it: one replaced, moved or rewritten meanwhile fails the build.\n"
      "\n"
      "Exit status: 0 success, 1 failure (OUT untouched), 2 usage error. Interrupted\n"
      "(SIGINT, SIGTERM, SIGHUP), the build removes its temporary file and OUT stays as it was.\n",
      kFastestLevel, kSmallestLevel, kDefaultLevel, kSmallestStub, kLargestStub, kLongestPassword,
      DefaultInstallFolder().c_str(), kMaxInstallPath);
}

// What the command line asks for.
struct BuildRequest {
  const char* folder = nullptr;
  const char* out = nullptr;
  const char* stub = nullptr;
  const char* password = nullptr;
  const char* levelText = nullptr;
  bool store = false;
  bool noSolid = false;
  bool noVerify = false;
  bool verbose = false;
  int level = kDefaultLevel;
  bool encrypt = false;
};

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

// The message of a failed walk or payload build, naming the item(s) concerned.
int RefusePayload(const BuildRequest& r, int result, const PayloadFailure& failure) {
  std::string what = TerminalText(failure.path);
  if (!failure.otherPath.empty()) what += " and " + TerminalText(failure.otherPath);
  if (result == kPayloadNameTooLong) {
    return Refuse(r, what + ": name too long: " + DefaultInstallFolder() + " and the name would pass " +
                         std::to_string(kMaxInstallPath) + " characters (at most " +
                         std::to_string(LongestEntryName()) + " for the name)");
  }
  return Refuse(r, what + ": " + PayloadResultText(result));
}

int ParseBuild(int argc, char** argv, BuildRequest& r, bool* helpShown) {
  const CommandSpec spec = {
      "build",
      PrintUsage,
      {{"-o", nullptr, &r.out, nullptr},
       {"--stub", nullptr, &r.stub, nullptr},
       {"--level", nullptr, &r.levelText, nullptr},
       {"--password", nullptr, &r.password, nullptr},
       {"--store", &r.store, nullptr, nullptr},
       {"--no-solid", &r.noSolid, nullptr, nullptr},
       {"--no-verify", &r.noVerify, nullptr, nullptr},
       {"--verbose", &r.verbose, nullptr, nullptr}},
      {{&r.folder, "missing the folder to archive"}},
  };
  const int parsed = ParseCommandLine(spec, argc, argv, helpShown);
  if (parsed != kExitOk || *helpShown) return parsed;
  if (r.out == nullptr || r.out[0] == '\0') return UsageError("build", "missing -o OUT");
  if (CheckPasswordLength("build", r.password) != kExitOk) return kExitUsage;
  if (r.levelText != nullptr) {
    if (r.levelText[0] < '1' || r.levelText[0] > '9' || r.levelText[1] != '\0') {
      return UsageError("build", "--level takes a number from %d to %d, not '%s'", kFastestLevel, kSmallestLevel,
                        TerminalText(r.levelText).c_str());
    }
    r.level = r.levelText[0] - '0';
  }
  r.encrypt = r.password != nullptr && r.password[0] != '\0';
  return kExitOk;
}

// Everything that can be known before a byte is written.
int CheckBuild(const BuildRequest& r, BuildPlan& plan) {
  PayloadFailure failure;
  const int result = CollectFolder(r.folder, plan.listing, failure);
  if (result != kPayloadOk) return RefusePayload(r, result, failure);
  if (const char* conflict = OutputConflict(r.out, plan.listing, r.stub)) return Refuse(r, conflict);
  std::string problem;
  if (r.stub != nullptr && !ReadStub(r.stub, plan.stub, problem)) {
    return Refuse(r, "cannot use the stub " + TerminalText(r.stub) + ": " + problem);
  }
  if (r.store && StoredPayloadSize(plan.listing, plan.stub.size(), r.encrypt) > kMaxSetupFileBytes) {
    return Refuse(r, PayloadResultText(kPayloadTooLarge));
  }
  return kExitOk;
}

// Streams the payload into a new temporary file beside OUT.
int WritePayload(const BuildRequest& r, const BuildPlan& plan, TemporaryOutput& temporary, BuildView& view,
                 uint64_t* archiveBytes) {
  std::string problem;
  if (!CreateTemporaryOutput(r.out, temporary, problem)) {
    PrintError("cannot write %s: %s", TerminalText(r.out).c_str(), problem.c_str());
    return kExitFailed;
  }
  ArchiveWriter writer;
  writer.file = temporary.file;
  BeginArchive(writer, plan.stub);
  PrintListingHeading(view);
  const PayloadOptions options = {r.store, !r.noSolid, r.password, r.level, OnProgress, OnEntry, &view};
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
    PrintError("cannot write %s: %s", TerminalText(temporary.path).c_str(),
               std::strerror(writer.failed ? writer.error : closeError));
    return kExitFailed;
  }
  if (*archiveBytes > kMaxSetupFileBytes) return Refuse(r, PayloadResultText(kPayloadTooLarge));
  return kExitOk;
}

struct VerifyMessages {
  std::string archive;  // the caption of messages about the whole payload
  std::string last;
};

// The caption is the payload's path (a path of this system) or an entry's name in the payload.
void CollectEngineError(void* user, const char* text, const char* caption) {
  VerifyMessages& messages = *static_cast<VerifyMessages*>(user);
  messages.last = std::string(text) + ": " +
                  (caption == messages.archive ? TerminalText(caption) : TerminalName(caption, true));
}

// Decodes and checks every entry with the setup's own extraction, writing nothing.
int VerifyArchive(const std::string& path, const char* password, std::string& message) {
  char target[kMaxPath] = ".\\";
  VerifyMessages messages = {path, ""};
  PosixDialog dialog = {CollectEngineError, nullptr, &messages};
  const ExtractOptions options = {password != nullptr ? password : "", true, nullptr};
  const int status = ExtractPayload(&dialog, path.c_str(), target, &options);
  message = messages.last;
  return status;
}

// Checks the written payload as the setup will see it, then puts it in OUT's place.
int VerifyAndRename(const BuildRequest& r, const BuildPlan& plan, TemporaryOutput& temporary) {
  int32_t format = kFormatUnknown;
  int32_t start = -1;
  if (!LocatePayload(temporary.path.c_str(), &format, &start) || format != kFormatNew ||
      size_t(start) != plan.stub.size()) {
    return Refuse(r, "the setup would not find the archive behind the stub " + TerminalText(r.stub ? r.stub : "") +
                         ": the stub holds bytes that read as an archive start");
  }
  if (!r.noVerify) {
    std::string message;
    const int status = VerifyArchive(temporary.path, r.password, message);
    if (status != kExtractOk) {
      if (!message.empty()) PrintError("%s", message.c_str());
      return Refuse(r, "the written archive failed its verification (status " + std::to_string(status) + ")");
    }
  }
  if (!RenameTemporaryOutput(temporary, r.out)) {
    PrintError("cannot rename %s to %s: %s", TerminalText(temporary.path).c_str(), TerminalText(r.out).c_str(),
               std::strerror(errno));
    return kExitFailed;
  }
  return kExitOk;
}

void PrintSummary(const BuildRequest& r, const BuildPlan& plan, const BuildView& view, uint64_t archiveBytes) {
  const uint64_t inputBytes = view.bytesTotal;
  char how[16];
  std::snprintf(how, sizeof how, r.store ? "stored" : "level %d", r.level);
  std::printf("%s: %llu files, %llu folders, %llu bytes in, %llu bytes out (%.1f%%), %s, %.1f s%s\n",
              TerminalText(r.out).c_str(), (unsigned long long)view.filesTotal,
              (unsigned long long)(plan.listing.items.size() - view.filesTotal), (unsigned long long)inputBytes,
              (unsigned long long)archiveBytes,
              inputBytes > 0 ? 100.0 * double(archiveBytes) / double(inputBytes) : 100.0, how,
              SecondsSince(view.start), r.noVerify ? "" : ", verified");
}

}  // namespace

int RunBuild(int argc, char** argv) {
  BuildRequest request;
  bool helpShown = false;
  int exitCode = ParseBuild(argc, argv, request, &helpShown);
  if (exitCode != kExitOk || helpShown) return exitCode;
  BuildPlan plan;
  exitCode = CheckBuild(request, plan);
  if (exitCode != kExitOk) return exitCode;

  RemoveTemporaryFilesOnInterrupt();
  TemporaryOutput temporary;
  BuildView view = StartBuildView(plan.listing, request.verbose);
  uint64_t archiveBytes = 0;
  exitCode = WritePayload(request, plan, temporary, view, &archiveBytes);
  if (exitCode == kExitOk) exitCode = VerifyAndRename(request, plan, temporary);
  DiscardTemporaryOutput(temporary);  // none is left once renamed
  if (exitCode == kExitOk) PrintSummary(request, plan, view, archiveBytes);
  return exitCode;
}
