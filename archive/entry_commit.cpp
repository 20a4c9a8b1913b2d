// Committing one entry to the target folder: the temporary file it is produced into, the
// replacement of the old file by it, and the stamp of time and attributes.
//
// Every file is written through the platform's entry functions, which never pass through a link
// below the target folder. A written entry goes to a new temporary file beside its path and takes
// the place of the old file only once it has verified, so a failed update leaves the old file as
// it was.
//
// Runs into one folder at the same time must not take each other's files. A temporary file's name
// carries the run's tag, so no two runs at once make the same name, and it is created as a new
// file, never opened as an existing one; the platform holds it (a lock, or no delete sharing) for
// as long as the run may still put it in place. The first time a run comes to a folder it removes
// the temporary files there that no live run holds: what a killed run, or a power failure, left.
#include <cstring>

#include "archive/entry_names.h"
#include "archive/entry_steps.h"
#include "archive/extract.h"
#include "platform/name_case.h"
#include "settings/paths.h"

namespace {

constexpr size_t kPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr size_t kTagDigits = 8;    // the run's tag
constexpr size_t kCountDigits = 4;  // the run's count of temporary files, from 0
static_assert(kPrefixLength + kTagDigits + kCountDigits == kTemporaryLeafLength,
              "prefix, tag and count");
// Names tried before the creation gives up; each is the run's own, so only names planted in the
// folder under this run's tag could take them all.
constexpr int kTemporaryAttempts = 64;
constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsHexDigit(char c) {
  const char folded = FoldNameCharacter(c);
  return (folded >= '0' && folded <= '9') || (folded >= 'A' && folded <= 'F');
}

void WriteHex(char* at, uint32_t value, size_t digits) {
  for (size_t i = 0; i < digits; i++) at[i] = kHexDigits[(value >> (4 * (digits - 1 - i))) & 15];
}

// The leftovers found in one folder are removed as the listing reports them.
struct Sweep {
  ExtractionContext* ctx;
  char path[kMaxPath];  // the folder's part of the entry name, then the leftover's name
  size_t folderLength;
};

void RemoveIfLeftover(void* user, const char* leaf) {
  Sweep& sweep = *static_cast<Sweep*>(user);
  if (!IsTemporaryFileName(leaf)) return;
  memcpy(sweep.path + sweep.folderLength, leaf, kTemporaryLeafLength + 1);
  PlatformRemoveLeftover(sweep.ctx->targetFolder, sweep.path);
}

}  // namespace

void RemoveLeftoversOnce(ExtractionContext& ctx) {
  Sweep sweep;
  sweep.ctx = &ctx;
  sweep.folderLength = LeafOffset(ctx.entryName);
  memcpy(sweep.path, ctx.entryName, sweep.folderLength);
  sweep.path[sweep.folderLength] = '\0';
  uint32_t cursor = 0;
  if (NextMatch(ctx.sweptFolders, sweep.path, kMatchExact, &cursor) != nullptr) return;
  AddName(ctx.sweptFolders, sweep.path, kMatchExact);
  PlatformListEntryFolder(ctx.targetFolder, ctx.entryName, RemoveIfLeftover, &sweep);
}

namespace {

// A read-only file at an entry's path is the product's own when the entry installing over it is
// read-only itself (a reinstall meets the README it left), and it is replaced. Any other
// read-only file is the user's, and it stays: the entry is refused with a message.
bool ReplacesReadOnlyFile(const FileHeader& f) { return (f.attributes & kAttributeReadOnly) != 0; }

// Puts the verified temporary file in the entry's place and stamps it; false when the old file
// stays (it was never touched).
bool ReplaceEntry(ExtractionContext& ctx, const EntryDecision& decision,
                  const char* temporary) {
  const FileHeader& f = ctx.fileHeader;
  const int replaced =
      PlatformReplaceEntry(ctx.targetFolder, temporary, ctx.entryName, ReplacesReadOnlyFile(f));
  if (replaced != kEntryOpDone) {
    // A read-only file or a folder in the way: the old one stays as it was.
    NoteCause(ctx, replaced == kEntryOpReadOnly ? kCauseReadOnlyInTheWay : kCauseNotReplaced);
    ReportEntryError(ctx, decision.targetPath);
    return false;
  }
  // Stamped once in place (a read-only temporary file could not be removed should the replacement
  // fail). Failures to stamp are not acted upon.
  PlatformStampEntry(ctx.targetFolder, ctx.entryName, f.fileTime, f.attributes);
  ctx.installedBytes += f.unpackSize;
  NoteWrittenName(ctx, ctx.entryName);
  return true;
}

}  // namespace

bool IsTemporaryFileName(const char* leaf) {
  if (strlen(leaf) != kTemporaryLeafLength) return false;
  if (!SameLettersIgnoringCase(leaf, kTemporaryPrefix, kPrefixLength)) return false;
  for (size_t i = kPrefixLength; i < kTemporaryLeafLength; i++) {
    if (!IsHexDigit(leaf[i])) return false;
  }
  return true;
}

int CreateTemporaryFile(ExtractionContext& ctx, char temporary[kMaxPath], Stream* output) {
  RemoveLeftoversOnce(ctx);
  const size_t leafOffset = LeafOffset(ctx.entryName);
  memcpy(temporary, ctx.entryName, leafOffset);
  char* const leaf = temporary + leafOffset;
  memcpy(leaf, kTemporaryPrefix, kPrefixLength);
  WriteHex(leaf + kPrefixLength, ctx.runTag, kTagDigits);
  leaf[kTemporaryLeafLength] = '\0';
  int result = kEntryOpFailed;
  for (int attempt = 0; attempt < kTemporaryAttempts; attempt++) {
    // A run has one temporary file at a time, so the count may wrap: its old names are gone.
    WriteHex(leaf + kPrefixLength + kTagDigits, ctx.temporaryCounter++, kCountDigits);
    // A name taken is no file of this run's: it is left as it is, and the next one tried.
    result = PlatformCreateEntryFile(ctx.targetFolder, temporary, output);
    if (result != kEntryOpTaken) break;
  }
  return result;
}

int CommitEntry(ExtractionContext& ctx, const EntryDecision& decision,
                const char* temporary, int produced) {
  if (decision.action == kActionWrite) {
    if (produced == kExtractOk && ReplaceEntry(ctx, decision, temporary)) return kExtractOk;
    // A temporary file that did not take the entry's place goes.
    PlatformDeleteEntry(ctx.targetFolder, temporary);
    return produced != kExtractOk ? produced : kExtractFailed;
  }
  if (produced != kExtractOk) return produced;
  if (decision.action == kActionKeep) {
    // The kept settings file takes the entry's time and attributes, never through a link.
    const FileHeader& f = ctx.fileHeader;
    PlatformStampEntry(ctx.targetFolder, decision.kept, f.fileTime, f.attributes);
    // What the payload ships of it, which is not verified: not what its header claims.
    ctx.installedBytes += ctx.producedBytes;
  }
  return decision.status;
}
