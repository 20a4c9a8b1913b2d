// setupkit build: archives a product folder into a payload, optionally behind a stub executable.
//
// The output is written to OUT.tmp and renamed only when complete, so a failed build never leaves
// a half-written OUT behind. Before the rename the result is opened with the engine's own locator:
// a stub that is too large for the locator's scan window, or that happens to hold something that
// looks like an archive start, would otherwise give a setup that cannot find its payload.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract.h"
#include "archive/stream.h"
#include "pack/archive_writer.h"
#include "pack/folder_payload.h"
#include "tools/setupkit_common.h"

namespace {

constexpr const char* kBuildUsage =
    "usage: setupkit build DIR -o OUT [--stub FILE] [--store] [--password P] [--no-solid]\n"
    "                      [--verbose]\n"
    "\n"
    "Archives every file and folder under DIR into OUT. Names are relative to DIR with\n"
    "backslashes between folders; entries are in sorted order, a folder's entry before its\n"
    "contents. Each entry keeps its modification time (as local time, to two seconds) and\n"
    "its read-only state.\n"
    "\n"
    "  -o OUT          the archive to write (replaced only when the build succeeds)\n"
    "  --stub FILE     place FILE's bytes before the archive (the setup executable); the\n"
    "                  result is checked to be found by the setup's own locator\n"
    "  --store         store the files as they are instead of compressing them\n"
    "  --password P    encrypt the entries' data with P (at most 127 characters);\n"
    "                  '' or no --password: no encryption\n"
    "  --no-solid      compress every file on its own instead of as one solid stream\n"
    "  --verbose       print each name as it is added\n"
    "\n"
    "Fails (exit 1) on an empty DIR, an unreadable file, a link or other special file,\n"
    "a name longer than 259 bytes, or a payload that would reach 2 GiB.\n";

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

}  // namespace

int RunBuild(int argc, char** argv) {
  const char* folder = nullptr;
  const char* out = nullptr;
  const char* stub = nullptr;
  const char* password = nullptr;
  bool store = false;
  bool solid = true;
  bool verbose = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc;) {
    const char* arg = argv[i];
    const char* value = nullptr;
    bool missing = false;
    if (!optionsEnded && arg[0] == '-' && arg[1] != '\0') {
      if (IsHelpOption(arg)) {
        std::fputs(kBuildUsage, stdout);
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
      } else if (std::strcmp(arg, "--verbose") == 0) {
        verbose = true;
        ++i;
      } else if (TakeOptionValue(argc, argv, &i, "-o", &out, &missing) ||
                 TakeOptionValue(argc, argv, &i, "--stub", &stub, &missing) ||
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

  std::vector<FolderItem> items;
  std::string failedPath;
  int result = CollectFolder(folder, items, failedPath);
  if (result != kPayloadOk) {
    PrintError("cannot build %s: %s: %s", out, failedPath.c_str(), PayloadResultText(result));
    return kExitFailed;
  }

  std::vector<uint8_t> stubBytes;
  if (stub != nullptr && !ReadStub(stub, stubBytes)) {
    PrintError("cannot build %s: cannot read the stub %s: %s", out, stub, std::strerror(errno));
    return kExitFailed;
  }

  ArchiveWriter writer;
  BeginArchive(writer, stubBytes);
  const PayloadOptions options = {store, solid, password};
  result = AddFolderItems(writer, items, options, failedPath);
  if (result != kPayloadOk) {
    PrintError("cannot build %s: %s: %s", out, failedPath.c_str(), PayloadResultText(result));
    return kExitFailed;
  }
  EndArchive(writer);
  if (writer.bytes.size() > 0x7FFFFFFFu) {
    PrintError("cannot build %s: %s", out, PayloadResultText(kPayloadTooLarge));
    return kExitFailed;
  }

  const std::string temporary = std::string(out) + ".tmp";
  if (!WriteFileBytes(temporary, writer.bytes)) {
    PrintError("cannot write %s: %s", temporary.c_str(), std::strerror(errno));
    std::remove(temporary.c_str());
    return kExitFailed;
  }
  if (!ArchiveFoundAt(temporary, stubBytes.size())) {
    std::remove(temporary.c_str());
    PrintError("cannot build %s: the setup would not find the archive behind the stub %s "
               "(a stub must be 7 to 249,996 bytes and hold no archive marker)",
               out, stub != nullptr ? stub : "");
    return kExitFailed;
  }
  if (std::rename(temporary.c_str(), out) != 0) {
    PrintError("cannot rename %s to %s: %s", temporary.c_str(), out, std::strerror(errno));
    std::remove(temporary.c_str());
    return kExitFailed;
  }

  size_t files = 0;
  for (const FolderItem& item : items) {
    if (!item.isFolder) ++files;
    if (verbose) std::printf("  %s\n", item.name.c_str());
  }
  std::printf("%s: %zu files, %zu folders, %zu bytes\n", out, files, items.size() - files,
              writer.bytes.size());
  return kExitOk;
}
