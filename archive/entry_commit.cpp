// Committing one entry to the target folder: the temporary file it is produced into, the
// replacement of the old file by it, and the stamp of time and attributes.
//
// Every file is written through the platform's entry functions, which never pass through a link
// below the target folder. A written entry goes to a new temporary file beside its path and takes
// the place of the old file only once it has verified, so a failed update leaves the old file as
// it was.
#include <cstring>

#include "archive/entry_names.h"
#include "archive/entry_steps.h"
#include "archive/extract.h"

namespace {

// A file of a temporary name found beside the entry is a run's leftover (one cut off by a power
// failure or a kill) and is deleted; a name that cannot be freed makes the next one be tried.
constexpr char kTemporaryPrefix[] = "~stp";
constexpr int kTemporaryAttempts = 64;
constexpr char kHexDigits[] = "0123456789ABCDEF";
static_assert(sizeof kTemporaryPrefix - 1 + 4 == kTemporaryLeafLength, "prefix and four digits");

// A read-only file at an entry's path is the product's own when the entry installing over it is
// read-only itself (a reinstall meets the README it left), and it is replaced. Any other
// read-only file is the user's, and it stays: the entry is refused with a message.
bool ReplacesReadOnlyFile(const FileHeader& f) { return (f.attributes & kAttributeReadOnly) != 0; }

// Puts the verified temporary file in the entry's place and stamps it; false when the old file
// stays (it was never touched).
bool ReplaceEntry(WindowHandle dialog, ExtractionContext& ctx, const EntryDecision& decision,
                  const char* temporary) {
  const FileHeader& f = ctx.fileHeader;
  const int replaced =
      PlatformReplaceEntry(ctx.targetFolder, temporary, ctx.entryName, ReplacesReadOnlyFile(f));
  if (replaced != kEntryOpDone) {
    // A read-only file or a folder in the way: the old one stays as it was.
    NoteCause(ctx, replaced == kEntryOpReadOnly ? kCauseReadOnlyInTheWay : kCauseNotReplaced);
    ReportEntryError(dialog, ctx, decision.targetPath);
    return false;
  }
  // Stamped once in place (a read-only temporary file could not be removed should the replacement
  // fail). Failures to stamp are not acted upon.
  PlatformStampEntry(ctx.targetFolder, ctx.entryName, f.fileTime, f.attributes);
  ctx.installedBytes += f.unpackSize;
  return true;
}

}  // namespace

int CreateTemporaryFile(ExtractionContext& ctx, char temporary[kMaxPath], Stream* output) {
  const size_t leafOffset = LeafOffset(ctx.entryName);
  memcpy(temporary, ctx.entryName, leafOffset);
  int result = kEntryOpFailed;
  for (int attempt = 0; attempt < kTemporaryAttempts; attempt++) {
    const uint32_t n = ctx.temporaryCounter++;
    char* leaf = temporary + leafOffset;
    memcpy(leaf, kTemporaryPrefix, sizeof kTemporaryPrefix - 1);
    leaf += sizeof kTemporaryPrefix - 1;
    for (int shift = 12; shift >= 0; shift -= 4) *leaf++ = kHexDigits[(n >> shift) & 15];
    *leaf = '\0';
    result = PlatformCreateEntryFile(ctx.targetFolder, temporary, output);
    // On Windows a leftover that another process still holds open (another run of the setup, a
    // virus scanner) cannot be deleted, and the next name is tried; the POSIX twin, and so Wine's
    // tests, delete open files and cannot show that.
    if (result == kEntryOpTaken && PlatformDeleteEntry(ctx.targetFolder, temporary) == kEntryOpDone) {
      result = PlatformCreateEntryFile(ctx.targetFolder, temporary, output);
    }
    if (result != kEntryOpTaken) break;
  }
  return result;
}

int CommitEntry(WindowHandle dialog, ExtractionContext& ctx, const EntryDecision& decision,
                const char* temporary, int produced) {
  if (decision.action == kActionWrite) {
    if (produced == kExtractOk && ReplaceEntry(dialog, ctx, decision, temporary)) return kExtractOk;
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
