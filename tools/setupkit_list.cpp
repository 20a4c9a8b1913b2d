// setupkit list: shows the entries of a payload as the setup sees them.
//
// It runs the engine's one walk over the blocks (BeginWalk, NextEntry), the walk the extraction
// driver runs, so the table shows exactly the entries that test and extract process, in their
// order and with their names, not what a more forgiving reader would make of the file. A walk
// that ends on damage or on an incomplete volume set is reported after the entries before it.
// Names are shown in the terminal's encoding with control characters escaped, in aligned columns.
//
// Memory stays bounded whatever the entry count: no row is kept. The walk runs twice, first to
// size the name column, then to print, which about doubles the time of a listing; a million
// entries would otherwise hold hundreds of megabytes of rows.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive/archive_reader.h"
#include "archive/entry_plan.h"
#include "archive/extract.h"
#include "archive/file_stream.h"
#include "archive/zeroed_memory.h"
#include "platform/code_page_1252.h"
#include "platform/dos_time.h"
#include "platform/platform.h"
#include "settings/product_settings.h"
#include "tools/setupkit_command_line.h"
#include "tools/setupkit_common.h"

struct ListRequest {
  const char* file = nullptr;
  bool json = false;
};

CommandTable ListCommandTable(ListRequest* r) {
  CommandTable table;
  table.name = "list";
  table.summary = "show the entries of the payload in FILE";
  table.description = {
      "Shows one line per entry of the payload in FILE (an archive or a setup executable): name, "
      "size, packed size, method (stored, m1..m5), attributes (D folder, R read-only, H hidden, S "
      "system, A archive, V volume label), modification date (the header's raw MS-DOS value, as "
      "(DOS 0x...), where its fields name no date and time, such as 30 February), CRC-32, and flags (S solid, E "
      "encrypted), then a summary line. Names are shown as stored, with backslashes; control "
      "characters in them are shown as \\xNN. The entries are exactly those that test and extract "
      "process, in their order."};
  table.operands = {{"FILE", FieldOf(r, &ListRequest::file), "missing the archive to list"}};
  table.options = {SwitchOption(
      "--json", FieldOf(r, &ListRequest::json),
      "write a JSON array instead, one object per entry, one entry a line: name (UTF-8, as stored, "
      "with backslashes; a byte code page 1252 has no character for becomes U+FFFD), size, packed, "
      "method, attributes (the Windows attribute bits), folder, readOnly, time (ISO 8601, the local "
      "time the setup stamps, without a zone; null where the header's fields name no date and time), "
      "dosTime (that raw MS-DOS date and time, a number), crc (8 hex digits), solid, encrypted, and installs: "
      "\"always\", \"unless present\" (the settings file an installed product keeps), \"with pack "
      "SUFFIX\" (a language file, written when its pack is chosen), \"folder\" (made as the files in "
      "it are written) or \"never\" (a name or version the setup refuses). The array is complete "
      "even when the walk ends on damage.")};
  table.sections = {{"exit status",
                    {"0 on success; otherwise 1: FILE cannot be opened, holds no archive, is damaged, or "
                     "is one volume of a multi-volume set, and the last line on stderr ends with "
                     "'(status 2)' (see 'setupkit --help')."},
                    {}}};
  return table;
}

namespace {

// What the listing adds up while it prints.
struct ListTotals {
  uint64_t files;
  uint64_t folders;
  uint64_t size;
  uint64_t packed;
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
  if (attributes & kAttributeDirectory) text[0] = 'D';
  if (attributes & kAttributeReadOnly) text[1] = 'R';
  if (attributes & kAttributeHidden) text[2] = 'H';
  if (attributes & kAttributeSystem) text[3] = 'S';
  if (attributes & kAttributeArchive) text[4] = 'A';
  if (attributes & kAttributeVolumeLabel) text += 'V';
  return text;
}

// The entry's time as a date and time of day (`separator` between them), or empty when its
// fields name no moment (month 15, 30 February).
std::string DateText(uint32_t fileTime, char separator) {
  if (!DosTimeValid(fileTime)) return std::string();
  const DosTimeFields t = SplitDosTime(fileTime);
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d", t.year, t.month, t.day, separator,
                t.hour, t.minute, t.second);
  return text;
}

// The table's date column: the raw value where it is no date.
std::string DateColumn(uint32_t fileTime) {
  const std::string date = DateText(fileTime, ' ');
  if (!date.empty()) return date;
  char text[24];
  std::snprintf(text, sizeof text, "(DOS 0x%08" PRIX32 ")", fileTime);
  return text;
}

std::string FlagText(uint16_t flags) {
  std::string text;
  if (flags & kFileSolid) text += 'S';
  if (flags & kFileEncrypted) text += 'E';
  return text.empty() ? "-" : text;
}

bool IsFolderEntry(uint32_t attributes) {
  return (attributes & (kAttributeDirectory | kAttributeVolumeLabel)) != 0;
}

// The widest name among the entries, walked from the main header at `afterMain`; at least the
// heading's.
size_t NameColumnWidth(ExtractionContext& ctx, int32_t afterMain) {
  SeekStream(ctx.archiveStream, afterMain, kSeekStart);
  size_t width = 4;
  BeginWalk(ctx);
  while (NextEntry(ctx) == kWalkEntry) width = std::max(width, TerminalWidth(TerminalName(ctx.entryName, false)));
  return width;
}

void PrintRow(const ExtractionContext& ctx, size_t width, ListTotals& totals) {
  const FileHeader& h = ctx.fileHeader;
  const std::string name = TerminalName(ctx.entryName, false);
  // Padded by columns, not bytes: a converted name may take more bytes than columns.
  const size_t columns = TerminalWidth(name);
  const std::string padding(width > columns ? width - columns : 0, ' ');
  Print(stdout, "%s%s %10" PRIu32 " %10" PRIu32 " %-6s %-6s %-19s %08" PRIX32 " %s\n", name.c_str(),
              padding.c_str(), h.unpackSize, h.packSize, MethodText(h.method).c_str(),
              AttributeText(h.attributes).c_str(), DateColumn(h.fileTime).c_str(), h.fileCrc,
              FlagText(h.flags).c_str());
  if (IsFolderEntry(h.attributes)) {
    totals.folders++;
  } else {
    totals.files++;
    totals.size += h.unpackSize;
    totals.packed += h.packSize;
  }
}

// Prints the table of a located archive; returns how its walk ended.
int32_t PrintEntries(ExtractionContext& ctx) {
  const int32_t afterMain = TellStream(ctx.archiveStream);
  const size_t width = NameColumnWidth(ctx, afterMain);
  Print(stdout, "%-*s %10s %10s %-6s %-6s %-19s %-8s %s\n", int(width), "Name", "Size", "Packed", "Method",
              "Attr", "Date", "CRC", "Flags");
  SeekStream(ctx.archiveStream, afterMain, kSeekStart);
  ListTotals totals = {};
  int32_t walk = BeginWalk(ctx);
  while ((walk = NextEntry(ctx)) == kWalkEntry) PrintRow(ctx, width, totals);
  Print(stdout, "%" PRIu64 " files, %" PRIu64 " folders, %" PRIu64 " bytes, %" PRIu64 " packed\n", totals.files,
              totals.folders, totals.size, totals.packed);
  return walk;
}


// --- JSON ----------------------------------------------------------------------------------------

// A payload name as a JSON string: converted from code page 1252 to UTF-8 whatever the terminal
// uses, quotes, backslashes and every control character escaped, so the text is valid JSON
// whatever bytes the name holds.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", unsigned(c));
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

const char* Bool(bool value) { return value ? "true" : "false"; }

// What the setup would do with the entry, as the engine plans it.
std::string InstallsText(const ExtractionContext& ctx) {
  const LanguagePack* pack = nullptr;
  switch (PlanEntry(ProductInstallPolicy(kDefaultInstallChoices), ctx, &pack)) {
    case kPlanWrite: return "always";
    case kPlanUnlessPresent: return "unless present";
    case kPlanWithPack: return std::string("with pack ") + pack->suffix;
    case kPlanFolder: return "folder";
  }
  return "never";
}

void PrintJsonEntry(const ExtractionContext& ctx, bool first) {
  const FileHeader& h = ctx.fileHeader;
  // An ISO 8601 time, or null where the fields name no moment; the raw value stands beside it.
  const std::string date = DateText(h.fileTime, 'T');
  const std::string time = date.empty() ? "null" : "\"" + date + "\"";
  Print(stdout, "%s{\"name\":%s,\"size\":%" PRIu32 ",\"packed\":%" PRIu32
              ",\"method\":\"%s\",\"attributes\":%" PRIu32 ",\"folder\":%s,\"readOnly\":%s,"
              "\"time\":%s,\"dosTime\":%" PRIu32 ",\"crc\":\"%08" PRIX32
              "\",\"solid\":%s,\"encrypted\":%s,\"installs\":%s}",
              first ? "" : ",\n", JsonString(Cp1252ToUtf8(ctx.entryName)).c_str(), h.unpackSize, h.packSize,
              MethodText(h.method).c_str(), h.attributes, Bool(IsFolderEntry(h.attributes)),
              Bool((h.attributes & kAttributeReadOnly) != 0), time.c_str(), h.fileTime, h.fileCrc,
              Bool((h.flags & kFileSolid) != 0), Bool((h.flags & kFileEncrypted) != 0),
              JsonString(InstallsText(ctx)).c_str());
}

// Prints the entries of a located archive as a JSON array, complete whatever ends the walk;
// returns how it ended.
int32_t PrintJsonEntries(ExtractionContext& ctx) {
  PrintText(stdout, "[\n");
  bool first = true;
  int32_t walk = BeginWalk(ctx);
  while ((walk = NextEntry(ctx)) == kWalkEntry) {
    PrintJsonEntry(ctx, first);
    first = false;
  }
  PrintText(stdout, first ? "]\n" : "\n]\n");
  return walk;
}

}  // namespace

int RunList(int argc, char** argv) {
  ListRequest request;
  bool helpShown = false;
  const int parsed = ParseCommandLine(ListCommandTable(&request), argc, argv, &helpShown);
  if (parsed != kExitOk || helpShown) return parsed;
  const char* const file = request.file;

  const std::string shown = TerminalText(file);
  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  if (ctx == nullptr) {
    PrintError("cannot list %s: out of memory (status %d)", shown.c_str(), kExtractFailed);
    return kExitFailed;
  }
  std::string engine, problem;
  ctx->archiveStream = EnginePath(file, engine, problem) ? OpenSharedStream(engine.c_str(), "rb", 1) : nullptr;
  if (ctx->archiveStream == nullptr) {
    PrintError("%s (status %d)", NoArchiveInFileText(file).c_str(), kExtractNoArchive);
    FreeAndNull(ctx);
    return kExitFailed;
  }
  int exitCode = kExitOk;
  if (LocateArchive(*ctx) == kArchiveNotFound) {
    PrintError("%s (status %d)", NoArchiveInFileText(file).c_str(), kExtractNoArchive);
    exitCode = kExitFailed;
  } else {
    const int32_t walk = request.json ? PrintJsonEntries(*ctx) : PrintEntries(*ctx);
    if (walk == kWalkDamaged) {
      PrintError("%s is damaged at offset %d: %s (status %d)", shown.c_str(), int(ctx->blockStart),
                 WalkDamageText(ctx->walkDamage), kExtractNoArchive);
      exitCode = kExitFailed;
    } else if (walk == kWalkIncomplete) {
      PrintError("%s (status %d)", IncompleteText(file, (ctx->mainHeader.flags & kMainVolume) != 0).c_str(),
                 kExtractNoArchive);
      exitCode = kExitFailed;
    }
  }
  CloseStream(ctx->archiveStream);
  FreeAndNull(ctx);
  return exitCode;
}
