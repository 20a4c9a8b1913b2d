// setupkit list: shows the entries of a payload as the setup sees them.
//
// It runs the engine's one walk over the blocks (BeginWalk, NextEntry), the walk the extraction
// driver runs, so the table shows exactly the entries that test and extract process, in their
// order and with their names, not what a more forgiving reader would make of the file. A walk
// that ends on damage or on an incomplete volume set is reported after the entries before it.
// Names are shown in the terminal's encoding with control characters escaped, in aligned columns.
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
    "(S solid, E encrypted), then a summary line. Names are shown as stored, with\n"
    "backslashes; control characters in them are shown as \\xNN.\n"
    "Exit status 1 with '(status 2)' when FILE cannot be opened, holds no archive, is\n"
    "damaged, or is one volume of a multi-volume set.\n";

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

void PrintRows(const std::vector<ListRow>& rows) {
  size_t width = 4;
  for (const ListRow& row : rows) width = std::max(width, TerminalWidth(row.name));
  std::printf("%-*s %10s %10s %-6s %-6s %-19s %-8s %s\n", int(width), "Name", "Size", "Packed",
              "Method", "Attr", "Date", "CRC", "Flags");
  uint64_t totalSize = 0;
  uint64_t totalPacked = 0;
  size_t folders = 0;
  for (const ListRow& row : rows) {
    // Padded by columns, not bytes: a converted name may take more bytes than columns.
    const std::string padding(width - TerminalWidth(row.name), ' ');
    std::printf("%s%s %10" PRIu32 " %10" PRIu32 " %-6s %-6s %-19s %08" PRIX32 " %s\n",
                row.name.c_str(), padding.c_str(), row.size, row.packed,
                MethodText(row.method).c_str(), AttributeText(row.attributes).c_str(),
                DateText(row.fileTime).c_str(), row.fileCrc, FlagText(row.flags).c_str());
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
  ctx->archiveStream = OpenSharedStream(file, "rb", 1);
  if (ctx->archiveStream == nullptr) {
    PrintError("cannot open %s: %s (status %d)", file, std::strerror(errno), kExtractNoArchive);
    FreeAndNull(ctx);
    return kExitFailed;
  }
  int exitCode = kExitOk;
  if (LocateArchive(*ctx) == kArchiveNotFound) {
    PrintError("no archive found in %s (status %d)", file, kExtractNoArchive);
    exitCode = kExitFailed;
  } else {
    std::vector<ListRow> rows;
    int32_t walk = BeginWalk(*ctx);
    while ((walk = NextEntry(*ctx)) == kWalkEntry) {
      const FileHeader& h = ctx->fileHeader;
      rows.push_back({TerminalName(ctx->entryName, false), h.unpackSize, h.packSize, h.method,
                      h.attributes, h.fileTime, h.fileCrc, h.flags});
    }
    PrintRows(rows);
    if (walk == kWalkDamaged) {
      PrintError("%s is damaged at offset %d: %s (status %d)", file, int(ctx->blockStart),
                 WalkDamageText(ctx->walkDamage), kExtractNoArchive);
      exitCode = kExitFailed;
    } else if (walk == kWalkIncomplete) {
      PrintError("%s is one volume of a multi-volume set (status %d)", file, kExtractNoArchive);
      exitCode = kExitFailed;
    }
  }
  CloseStream(ctx->archiveStream);
  FreeAndNull(ctx);
  return exitCode;
}
