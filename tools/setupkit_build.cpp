// setupkit build: archives a product folder into a payload, optionally behind a stub executable.
//
// Nothing is written before every check that can be made in advance has passed: the names (each
// must install on Windows), the output's place (never inside the input folder, never one of the
// input files), and a stored build's size. The payload is then streamed into OUT.tmp, checked
// with the engine's own locator (a stub that is too large for the locator's scan window, or that
// holds something that looks like an archive start, would give a setup that cannot find its
// payload), verified with the engine's own extraction in verify mode, and only then renamed to
// OUT, so a failed build never leaves a half-written or unverified OUT behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract.h"
#include "archive/stream.h"
#include "pack/archive_writer.h"
#include "platform/code_page_1252.h"
#include "pack/entry_compressor.h"
#include "pack/folder_payload.h"
#include "tools/setupkit_common.h"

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
      "  -o OUT          the archive to write; written to OUT.tmp, verified, then renamed to\n"
      "                  OUT, so OUT is replaced only when the build succeeds. OUT may not lie\n"
      "                  inside DIR nor be one of its files.\n"
      "  --level N       compression level from %d (fastest) to %d (smallest); default %d\n"
      "  --stub FILE     place FILE's bytes before the archive (the setup executable); the\n"
      "                  result is checked to be found by the setup's own locator\n"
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
      "COM1-COM9, LPT1-LPT9, also with an extension), a name with a character code page 1252\n"
      "cannot hold, a name too long for %s + name to stay within\n"
      "%zu characters, a file of 2 GiB or more. A payload that would reach 2 GiB fails as soon\n"
      "as that is known.\n"
      "\n"
      "Exit status: 0 success, 1 failure (OUT untouched), 2 usage error.\n",
      kFastestLevel, kSmallestLevel, kDefaultLevel, kLongestPassword, DefaultInstallFolder().c_str(),
      kMaxInstallPath);
}

bool ReadStub(const char* path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  bytes.clear();
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  return !failed;
}

// Opens the written file with the engine's locator; true when it finds the archive where the
// stub ends.
bool ArchiveFoundAt(const std::string& path, size_t expectedStart) {
  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  if (ctx == nullptr) return false;
  bool found = false;
  ctx->archiveStream = OpenSharedStream(path.c_str(), "rb", 1);
  if (ctx->archiveStream != nullptr) {
    found = LocateArchive(*ctx) != kArchiveNotFound && ctx->archiveFormat == kFormatNew &&
            size_t(ctx->archiveStart) == expectedStart;
    CloseStream(ctx->archiveStream);
  }
  FreeAndNull(ctx);
  return found;
}

// --- where the output goes --------------------------------------------------------------------

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The output's absolute path with its folder resolved (the file itself need not exist).
std::string ResolvedOutput(const std::string& out) {
  const size_t slash = out.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : out.substr(0, slash));
  const std::string leaf = slash == std::string::npos ? out : out.substr(slash + 1);
  const std::string real = RealPath(folder);
  if (real.empty()) return std::string();
  return (real == "/" ? "" : real) + "/" + leaf;
}

// Why the output may not be written there, or null: inside the input folder, or the same file as
// an input (a hard link, say) under another name.
const char* OutputConflict(const std::string& out, const std::string& folder, const std::vector<FolderItem>& items) {
  const std::string root = RealPath(folder);
  const std::string target = ResolvedOutput(out);
  if (!root.empty() && !target.empty() &&
      (target == root || target.compare(0, root.size() + 1, root + "/") == 0)) {
    return "the output lies inside the folder being archived";
  }
  for (const std::string& path : {out, out + ".tmp"}) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    for (const FolderItem& item : items) {
      if (!item.isFolder && item.device == uint64_t(st.st_dev) && item.inode == uint64_t(st.st_ino)) {
        return "the output is one of the files being archived";
      }
    }
  }
  return nullptr;
}

// --- progress and listing ---------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

struct BuildView {
  bool verbose;
  bool bar;                 // stderr is a terminal
  uint64_t filesTotal;
  uint64_t bytesTotal;
  Clock::time_point start;
  Clock::time_point lastDrawn;
  bool drawn;
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void DrawBar(BuildView& v, const PayloadProgress& p, bool force) {
  const Clock::time_point now = Clock::now();
  if (!force && v.drawn && now - v.lastDrawn < std::chrono::milliseconds(200)) return;
  v.lastDrawn = now;
  v.drawn = true;
  const double seconds = SecondsSince(v.start);
  const double fraction = v.bytesTotal > 0 ? double(p.bytesDone) / double(v.bytesTotal) : 1.0;
  const double speed = seconds > 0 ? double(p.bytesDone) / 1e6 / seconds : 0;
  const double ratio = p.bytesDone > 0 ? 100.0 * double(p.outputBytes) / double(p.bytesDone) : 0;
  const double left = speed > 0 ? double(v.bytesTotal - p.bytesDone) / 1e6 / speed : 0;
  constexpr int kWidth = 24;
  char bar[kWidth + 1];
  const int filled = int(fraction * kWidth);
  for (int i = 0; i < kWidth; i++) bar[i] = i < filled ? '#' : '.';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %3.0f%%  %llu/%llu files  %.1f/%.1f MB  %.1f MB/s  %.1f%%  %02d:%02d left ",
               bar, fraction * 100, (unsigned long long)p.filesDone, (unsigned long long)v.filesTotal,
               double(p.bytesDone) / 1e6, double(v.bytesTotal) / 1e6, speed, ratio, int(left) / 60,
               int(left) % 60);
  std::fflush(stderr);
}

void ClearBar(BuildView& v) {
  if (!v.drawn) return;
  std::fprintf(stderr, "\r%*s\r", 110, "");
  v.drawn = false;
}

void OnProgress(void* user, const PayloadProgress& p) {
  BuildView& v = *static_cast<BuildView*>(user);
  if (v.bar) DrawBar(v, p, false);
}

void OnEntry(void* user, const FolderItem& item, uint64_t packedSize, bool stored) {
  BuildView& v = *static_cast<BuildView*>(user);
  if (!v.verbose) return;
  ClearBar(v);  // the bar is drawn again by the next progress report
  const double ratio = item.size > 0 ? 100.0 * double(packedSize) / double(item.size) : 100.0;
  std::printf("%12llu %12llu %6.1f%% %s  %s\n", (unsigned long long)item.size, (unsigned long long)packedSize,
              ratio, stored ? "stored" : "packed", Cp1252ToUtf8(item.name).c_str());
  std::fflush(stdout);
}

// --- verification -----------------------------------------------------------------------------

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

// Removes the temporary output, if any, and reports the failure.
int Fail(const std::string& temporary, const std::string& message) {
  if (!temporary.empty()) std::remove(temporary.c_str());
  PrintError("%s", message.c_str());
  return kExitFailed;
}

}  // namespace

int RunBuild(int argc, char** argv) {
  const char* folder = nullptr;
  const char* out = nullptr;
  const char* stub = nullptr;
  const char* password = nullptr;
  const char* levelText = nullptr;
  bool store = false;
  bool solid = true;
  bool verbose = false;
  bool verify = true;
  bool optionsEnded = false;
  for (int i = 1; i < argc;) {
    const char* arg = argv[i];
    const char* value = nullptr;
    bool missing = false;
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      if (IsHelpOption(arg)) {
        PrintUsage();
        return kExitOk;
      }
      if (std::strcmp(arg, "--") == 0) {
        optionsEnded = true;
        ++i;
      } else if (std::strcmp(arg, "--store") == 0) {
        store = true;
        ++i;
      } else if (std::strcmp(arg, "--no-solid") == 0) {
        solid = false;
        ++i;
      } else if (std::strcmp(arg, "--no-verify") == 0) {
        verify = false;
        ++i;
      } else if (std::strcmp(arg, "--verbose") == 0) {
        verbose = true;
        ++i;
      } else if (TakeOptionValue(argc, argv, &i, "-o", &out, &missing) ||
                 TakeOptionValue(argc, argv, &i, "--stub", &stub, &missing) ||
                 TakeOptionValue(argc, argv, &i, "--level", &levelText, &missing) ||
                 TakeOptionValue(argc, argv, &i, "--password", &value, &missing)) {
        if (missing) return UsageError("build", "option %s needs a value", arg);
        if (value != nullptr) password = value;
      } else {
        return UsageError("build", "unknown option '%s'", arg);
      }
      continue;
    }
    if (folder != nullptr) return UsageError("build", "unexpected argument '%s'", arg);
    folder = arg;
    ++i;
  }
  if (folder == nullptr) return UsageError("build", "missing the folder to archive");
  if (out == nullptr || out[0] == '\0') return UsageError("build", "missing -o OUT");
  if (password != nullptr && std::strlen(password) > kLongestPassword) {
    return UsageError("build", "password longer than %zu characters", kLongestPassword);
  }
  int level = kDefaultLevel;
  if (levelText != nullptr) {
    if (levelText[0] < '1' || levelText[0] > '9' || levelText[1] != '\0') {
      return UsageError("build", "--level takes a number from %d to %d, not '%s'", kFastestLevel, kSmallestLevel,
                        levelText);
    }
    level = levelText[0] - '0';
  }
  const bool encrypt = password != nullptr && password[0] != '\0';

  // --- checks before anything is written
  std::vector<FolderItem> items;
  std::string failedPath;
  int result = CollectFolder(folder, items, failedPath);
  if (result == kPayloadNameTooLong) {
    return Fail("", std::string("cannot build ") + out + ": " + failedPath + ": name too long: " +
                        DefaultInstallFolder() + " and the name would pass " + std::to_string(kMaxInstallPath) +
                        " characters (at most " + std::to_string(LongestEntryName()) + " for the name)");
  }
  if (result != kPayloadOk) {
    return Fail("", std::string("cannot build ") + out + ": " + failedPath + ": " + PayloadResultText(result));
  }
  if (const char* conflict = OutputConflict(out, folder, items)) {
    return Fail("", std::string("cannot build ") + out + ": " + conflict);
  }
  std::vector<uint8_t> stubBytes;
  if (stub != nullptr && !ReadStub(stub, stubBytes)) {
    return Fail("", std::string("cannot build ") + out + ": cannot read the stub " + stub + ": " + std::strerror(errno));
  }
  if (store && StoredPayloadSize(items, stubBytes.size(), encrypt) > 0x7FFFFFFFu) {
    return Fail("", std::string("cannot build ") + out + ": " + PayloadResultText(kPayloadTooLarge));
  }

  // --- the payload, streamed into OUT.tmp
  BuildView view = {};
  view.verbose = verbose;
  view.bar = isatty(STDERR_FILENO) != 0;
  view.start = Clock::now();
  uint64_t files = 0;
  for (const FolderItem& item : items) {
    if (item.isFolder) continue;
    files++;
    view.bytesTotal += item.size;
  }
  view.filesTotal = files;

  const std::string temporary = std::string(out) + ".tmp";
  ArchiveWriter writer;
  writer.file = std::fopen(temporary.c_str(), "wb");
  if (writer.file == nullptr) {
    return Fail("", "cannot write " + temporary + ": " + std::strerror(errno));
  }
  BeginArchive(writer, stubBytes);
  if (verbose) std::printf("%12s %12s %7s %s  %s\n", "size", "packed", "ratio", "method", "name");
  const PayloadOptions options = {store, solid, password, level, OnProgress, OnEntry, &view};
  result = AddFolderItems(writer, items, options, failedPath);
  ClearBar(view);
  if (result == kPayloadOk) EndArchive(writer);
  const uint64_t archiveBytes = ArchiveSize(writer);
  const bool closed = std::fclose(writer.file) == 0;
  writer.file = nullptr;
  if (result != kPayloadOk) {
    return Fail(temporary, std::string("cannot build ") + out + ": " + failedPath + ": " + PayloadResultText(result));
  }
  if (writer.failed || !closed) {
    return Fail(temporary, "cannot write " + temporary + ": " + std::strerror(errno));
  }
  if (archiveBytes > 0x7FFFFFFFu) {
    return Fail(temporary, std::string("cannot build ") + out + ": " + PayloadResultText(kPayloadTooLarge));
  }
  if (!ArchiveFoundAt(temporary, stubBytes.size())) {
    return Fail(temporary, std::string("cannot build ") + out + ": the setup would not find the archive behind the stub " +
                               (stub != nullptr ? stub : "") +
                               " (a stub must be 7 to 249,996 bytes and hold no archive marker)");
  }
  if (verify) {
    std::string message;
    const int status = VerifyArchive(temporary, password, message);
    if (status != kExtractOk) {
      if (!message.empty()) PrintError("%s", message.c_str());
      return Fail(temporary, std::string("cannot build ") + out +
                                 ": the written archive failed its verification (status " + std::to_string(status) +
                                 ")");
    }
  }
  if (std::rename(temporary.c_str(), out) != 0) {
    return Fail(temporary, "cannot rename " + temporary + " to " + out + ": " + std::strerror(errno));
  }

  uint64_t inputBytes = view.bytesTotal;
  const double seconds = SecondsSince(view.start);
  char how[16];
  std::snprintf(how, sizeof how, store ? "stored" : "level %d", level);
  std::printf("%s: %llu files, %llu folders, %llu bytes in, %llu bytes out (%.1f%%), %s, %.1f s%s\n", out,
              (unsigned long long)files, (unsigned long long)(items.size() - files), (unsigned long long)inputBytes,
              (unsigned long long)archiveBytes,
              inputBytes > 0 ? 100.0 * double(archiveBytes) / double(inputBytes) : 100.0, how, seconds,
              verify ? ", verified" : "");
  return kExitOk;
}
