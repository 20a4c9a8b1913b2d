// Shared helpers of the setupkit commands (see setupkit_common.h).
//
// Names in a payload come from whoever made the file. Printed raw, a control character in one
// could move the cursor, clear the screen or hide a line, so every name reaches the terminal
// escaped. The terminal's encoding is asked once; payload names are Windows code page 1252.
#include "tools/setupkit_common.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/extract.h"
#include "archive/file_stream.h"
#include "archive/zeroed_memory.h"
#include "platform/code_page_1252.h"
#include "platform/host_console.h"
#include "platform/host_files.h"

namespace {

std::string Formatted(const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (length >= 0 && size_t(length) < sizeof small) {
    text.assign(small, size_t(length));
  } else if (length >= 0) {
    text.resize(size_t(length) + 1);
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(size_t(length));
  }
  va_end(again);
  return text;
}

}  // namespace

void Print(FILE* stream, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  HostWrite(stream, text);
}

void PrintText(FILE* stream, const std::string& text) { HostWrite(stream, text); }

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  HostWrite(stderr, "setupkit: " + text + "\n");
}

int UsageError(const char* command, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = Formatted(format, args);
  va_end(args);
  HostWrite(stderr, "setupkit: " + text + "\nTry 'setupkit " + command + " --help'.\n");
  return kExitUsage;
}

bool IsHelpOption(const char* arg) {
  return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// On a match *value points into argv and nothing is copied. For "--skip-pack", "--skip-pack=_DE"
// yields "_DE" and advances *index by 1, while "--skip-pack _DE" advances it by 2. Without a match
// no output is touched.
bool TakeOptionValue(int argc, char** argv, int* index, const char* name, const char** value,
                     bool* missing) {
  const char* arg = argv[*index];
  const size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0) return false;
  // An empty value counts as present: "--password=" yields "" with *missing false.
  if (arg[length] == '=') {
    *value = arg + length + 1;
    *missing = false;
    *index += 1;
    return true;
  }
  // A longer option that merely begins with this name, such as "--verbosely" for "--verbose", is
  // no match.
  if (arg[length] != '\0') return false;
  // *value keeps its old content here, so *missing must be checked first.
  if (*index + 1 >= argc) {
    *missing = true;
    *index += 1;
    return true;
  }
  *value = argv[*index + 1];
  *missing = false;
  *index += 2;
  return true;
}

namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The C1 controls, 0x80 to 0x9F: a terminal may act on them as a raw byte (as in ISO 8859) or as
// the characters U+0080 to U+009F in UTF-8 (0xC2 0x80 to 0xC2 0x9F); 0x9B, for one, opens an
// escape sequence as ESC [ does.
bool IsC1Byte(unsigned char c) { return c >= 0x80 && c <= 0x9F; }

// The length of the well-formed UTF-8 sequence that starts at text[at] (1 for a byte below 0x80),
// or 0 when none does; *codePoint is what it encodes.
size_t Utf8SequenceAt(const std::string& text, size_t at, uint32_t* codePoint) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t value = 0;
  unsigned char lowest = 0x80;  // the second byte's range: shortest forms and no surrogates
  unsigned char highest = 0xBF;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
    if (lead == 0xE0) lowest = 0xA0;
    if (lead == 0xED) highest = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
    if (lead == 0xF0) lowest = 0x90;
    if (lead == 0xF4) highest = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; i++) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    if (c < (i == 1 ? lowest : 0x80) || c > (i == 1 ? highest : 0xBF)) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  *codePoint = value;
  return length;
}

void AppendEscaped(std::string& out, unsigned char c) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
  out += escaped;
}

}  // namespace

std::string TerminalName(const std::string& name, bool separators) {
  const bool utf8 = HostTerminalUsesUtf8();
  std::string out;
  std::string pending;  // printable code page 1252 bytes not yet converted
  auto flush = [&] {
    out += utf8 ? Cp1252ToUtf8(pending) : pending;
    pending.clear();
  };
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (IsControl(c) || (c >= 0x80 && !utf8)) {
      flush();
      AppendEscaped(out, c);
    } else {
      pending += (separators && ch == '\\') ? '/' : ch;
    }
  }
  flush();
  return out;
}

std::string TerminalText(const std::string& text) {
  // A control character is escaped byte by byte: a C0 one, a C1 one in UTF-8, and a byte from 0x80
  // to 0x9F that is no part of a UTF-8 character. A terminal that does not use UTF-8 takes every
  // byte on its own, so there such a byte is escaped inside a UTF-8 character too.
  const bool utf8 = HostTerminalUsesUtf8();
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    uint32_t codePoint = 0;
    const size_t length = Utf8SequenceAt(text, at, &codePoint);
    const bool c1Character = length > 0 && codePoint >= 0x80 && codePoint <= 0x9F;
    const size_t count = length > 0 ? length : 1;
    for (size_t i = at; i < at + count; i++) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      if (c1Character || IsControl(c) || (IsC1Byte(c) && (length == 0 || !utf8))) {
        AppendEscaped(out, c);
      } else {
        out += text[i];
      }
    }
    at += count;
  }
  return out;
}

size_t TerminalWidth(const std::string& text) {
  if (!HostTerminalUsesUtf8()) return text.size();
  size_t columns = 0;
  // Every code point that code page 1252 can bring is one column wide; continuation bytes add none.
  for (const char ch : text) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) columns++;
  }
  return columns;
}

bool EnginePath(const std::string& path, std::string& engine, std::string& problem) {
  if (HostEnginePath(path, engine)) return true;
  problem = errno == EILSEQ ? TerminalText(path) + " cannot be spelt in the system's ANSI code page, in which the "
                                                   "setup's own file functions take their paths"
                            : "cannot reach " + TerminalText(path) + ": " + HostErrorText(errno);
  return false;
}

bool LocatePayload(const char* path, int32_t* format, int32_t* start) {
  std::string engine, problem;
  if (!EnginePath(path, engine, problem)) return false;
  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  if (ctx == nullptr) return false;
  bool found = false;
  ctx->archiveStream = OpenSharedStream(engine.c_str(), "rb", 1);
  if (ctx->archiveStream != nullptr) {
    found = LocateArchive(*ctx) != kArchiveNotFound;
    CloseStream(ctx->archiveStream);
  }
  if (format != nullptr) *format = ctx->archiveFormat;
  if (start != nullptr) *start = ctx->archiveStart;
  FreeAndNull(ctx);
  return found;
}

std::string NoArchiveInFileText(const char* path) {
  const std::string shown = TerminalText(path);
  HostStatus st;
  if (!HostStatusOfPath(path, true, &st)) return "cannot open " + shown + ": " + HostErrorText(errno);
  if (st.kind == kHostFolder) {
    return shown + " is a folder, not a setup or a payload; 'setupkit build " + shown +
           " -o Setup.exe' makes a setup of it";
  }
  std::string engine, problem;
  if (!EnginePath(path, engine, problem)) return problem;
  HostHandle probe;
  if (HostOpenFile(path, &probe)) {
    HostClose(probe);
    return "no archive found in " + shown;
  }
  return "cannot open " + shown + ": " + HostErrorText(errno);
}

std::string FullDiskText(const std::string& folder) {
  if (HostNoFileEntriesLeft(folder)) {
    return "no free inodes are left on the file system of " + TerminalText(folder);
  }
  return "the disk is full";
}

std::string IncompleteText(const char* path, bool volume) {
  const std::string shown = TerminalText(path);
  if (volume) return shown + " is one volume of a multi-volume set";
  return shown + " is damaged: an entry continues in another volume, though its main header marks no volume";
}

const char* WalkDamageText(int32_t damage) {
  switch (damage) {
    case kDamageCutHead: return "the file ends inside the head of a block";
    case kDamageShortHead: return "a block head is shorter than its type needs";
    case kDamagePastEnd: return "a block runs past the end of the file";
    case kDamageHeadCrc: return "a file header does not match its head checksum";
    case kDamageTableInPayload: return "the certificate table named in the PE header lies inside the payload";
  }
  return "damaged";
}
