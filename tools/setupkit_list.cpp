// setupkit list: shows the entries of a payload as the setup sees them.
//
// It walks the blocks with the engine's own reader (locator, block walk, host attributes) and
// moves between entries exactly as the extraction driver does, so the table shows what the setup
// would extract, not what a more forgiving reader would make of the file.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/extract.h"
#include "archive/stream.h"
#include "tools/setupkit_common.h"

namespace {

constexpr const char* kListUsage =
    "usage: setupkit list FILE\n"
    "\n"
    "Shows one line per entry of the payload in FILE (an archive or a setup executable):\n"
    "name, size, packed size, method (stored, m1..m5), attributes (D folder, R read-only,\n"
    "H hidden, S system, A archive, V volume label), modification date, CRC-32, and flags\n"
    "(S solid, E encrypted), then a summary line.\n"
    "Exit status 1 with '(status 2)' when FILE cannot be opened or holds no archive.\n";

struct ListRow {
  std::string name;
  uint32_t size;
  uint32_t packed;
  uint8_t method;
  uint32_t attributes;
  uint32_t fileTime;
  uint32_t fileCrc;
  uint16_t flags;
};

std::string MethodText(uint8_t method) {
  char text[8];
  if (method == kMethodStored) return "stored";
  if (method > kMethodStored && method <= kMethodBest) {
    std::snprintf(text, sizeof text, "m%c", char(method));
  } else {
    std::snprintf(text, sizeof text, "0x%02X", unsigned(method));
  }
  return text;
}

std::string AttributeText(uint32_t attributes) {
  std::string text = ".....";
  if (attributes & 0x10) text[0] = 'D';
  if (attributes & 0x01) text[1] = 'R';
  if (attributes & 0x02) text[2] = 'H';
  if (attributes & 0x04) text[3] = 'S';
  if (attributes & 0x20) text[4] = 'A';
  if (attributes & 0x08) text += 'V';
  return text;
}

std::string DateText(uint32_t fileTime) {
  const uint32_t date = fileTime >> 16;
  const uint32_t time = fileTime & 0xFFFF;
  char text[24];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (date >> 9),
                (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2);
  return text;
}

std::string FlagText(uint16_t flags) {
  std::string text;
  if (flags & kFileSolid) text += 'S';
  if (flags & kFileEncrypted) text += 'E';
  return text.empty() ? "-" : text;
}

bool IsFolderEntry(uint32_t attributes) { return (attributes & 0x18) != 0; }

// The walk of the extraction driver, without extracting: returns false when the walk stops
// moving forward, which the driver itself guards against as well. *truncated is set when an
// entry's data would run past the end of the file (fileSize bytes).
bool WalkEntries(ExtractionContext& ctx, int64_t fileSize, std::vector<ListRow>& rows,
                 bool* truncated) {
  *truncated = false;
  // The driver skips the main header's extra bytes the same way.
  SeekStream(ctx.archiveStream, int32_t(ctx.mainHeader.headSize) - ctx.mainHeaderLengthRead,
             kSeekCurrent);
  int64_t lastBlockStart = -1;
  while (ReadNextBlock(ctx, kBlockFile, true) > 0) {
    if (ctx.blockStart <= lastBlockStart) return false;
    lastBlockStart = ctx.blockStart;
    if (ctx.blockHeader.type == kBlockSub) {
      SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);
      continue;
    }
    ApplyHostAttributes(ctx);
    const FileHeader& h = ctx.fileHeader;
    if (ctx.nextBlockPosition > fileSize) *truncated = true;
    rows.push_back({ctx.entryName, h.unpackSize, h.packSize, h.method, h.attributes, h.fileTime,
                    h.fileCrc, h.flags});
    // Like the driver: go to the entry's data; a folder entry stays there, anything else has its
    // data passed over to the next block.
    const int64_t dataPosition = int64_t(ctx.nextBlockPosition) - int64_t(h.packSize);
    SeekStream(ctx.archiveStream, int32_t(dataPosition), kSeekStart);
    if (!IsFolderEntry(h.attributes)) {
      SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);
    }
  }
  return true;
}

void PrintRows(const std::vector<ListRow>& rows) {
  size_t width = 4;
  for (const ListRow& row : rows) width = std::max(width, row.name.size());
  std::printf("%-*s %10s %10s %-6s %-6s %-19s %-8s %s\n", int(width), "Name", "Size", "Packed",
              "Method", "Attr", "Date", "CRC", "Flags");
  uint64_t totalSize = 0;
  uint64_t totalPacked = 0;
  size_t folders = 0;
  for (const ListRow& row : rows) {
    std::printf("%-*s %10" PRIu32 " %10" PRIu32 " %-6s %-6s %-19s %08" PRIX32 " %s\n", int(width),
                row.name.c_str(), row.size, row.packed, MethodText(row.method).c_str(),
                AttributeText(row.attributes).c_str(), DateText(row.fileTime).c_str(),
                row.fileCrc, FlagText(row.flags).c_str());
    if (IsFolderEntry(row.attributes)) {
      ++folders;
    } else {
      totalSize += row.size;
      totalPacked += row.packed;
    }
  }
  std::printf("%zu files, %zu folders, %" PRIu64 " bytes, %" PRIu64 " packed\n",
              rows.size() - folders, folders, totalSize, totalPacked);
}

}  // namespace

int RunList(int argc, char** argv) {
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (IsHelpOption(argv[i])) {
      std::fputs(kListUsage, stdout);
      return kExitOk;
    }
    if (argv[i][0] == '-' && argv[i][1] != '\0') {
      return UsageError("list", "unknown option '%s'", argv[i]);
    }
    if (file != nullptr) return UsageError("list", "unexpected argument '%s'", argv[i]);
    file = argv[i];
  }
  if (file == nullptr) return UsageError("list", "missing the archive to list");

  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  if (ctx == nullptr) {
    PrintError("cannot list %s: out of memory (status %d)", file, kExtractFailed);
    return kExitFailed;
  }
  ctx->archiveStream = OpenSharedStream(ToEnginePath(file).c_str(), "rb", 1);
  if (ctx->archiveStream == nullptr) {
    PrintError("cannot open %s: %s (status %d)", file, std::strerror(errno), kExtractNoArchive);
    FreeAndNull(ctx);
    return kExitFailed;
  }
  int exitCode = kExitOk;
  std::vector<ListRow> rows;
  if (LocateArchive(*ctx) == kArchiveNotFound) {
    PrintError("no archive found in %s (status %d)", file, kExtractNoArchive);
    exitCode = kExitFailed;
  } else {
    // The driver never asks how long the file is; the listing does, to tell a cut-off archive.
    struct stat st;
    const int64_t fileSize = stat(file, &st) == 0 ? int64_t(st.st_size) : INT64_MAX;
    bool truncated = false;
    const bool complete = WalkEntries(*ctx, fileSize, rows, &truncated);
    PrintRows(rows);
    if (truncated) {
      PrintError("%s is cut short: the data of an entry runs past the end of the file", file);
      exitCode = kExitFailed;
    }
    if (!complete) {
      PrintError("the block walk of %s stops moving forward at offset %" PRId32, file,
                 ctx->blockStart);
      exitCode = kExitFailed;
    }
  }
  CloseStream(ctx->archiveStream);
  FreeAndNull(ctx);
  return exitCode;
}
