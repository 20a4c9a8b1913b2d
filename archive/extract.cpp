// The extraction driver: turns the archive appended to the setup executable into files in the
// target folder.
//
// One run owns one ExtractionContext and one window buffer (2 MB, twice the window). The archive
// reader's walk hands over one file entry at a time, and each passes three steps: decide
// (entry_decision.cpp: may its name be used, and what does the caller's install policy say of
// it), produce (here: the stored copy or the LZ decoder makes the bytes, which are verified
// against the entry's checksum), commit (entry_commit.cpp: the temporary file takes the old
// file's place and is stamped). The payload is solid, so an entry that is not written is still
// decoded into no file: the decoder's state must run on for the entries after it. The first entry
// that fails ends the run.
//
// The decoder reaches the archive and the output only through the two data paths at the end of
// this file, ReadPackedData and WriteEntryData, bound to it once per run.
//
// A run that fails without having shown a message of its own (no archive, a damaged one, no
// memory) shows the install-file message with the archive's path as caption: the setup never
// fails silently.
#include "archive/extract.h"

#include <cerrno>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/checksum.h"
#include "archive/entry_steps.h"
#include "archive/zeroed_memory.h"
#include "settings/paths.h"

namespace {

constexpr int32_t kCopyBufferSize = 32768;
constexpr int kArchiveShareIndex = 1;                // others may read the setup, not write it

int32_t ReadPackedData(ExtractionContext& ctx, uint8_t* buffer, int32_t count);
int32_t WriteEntryData(ExtractionContext& ctx, const uint8_t* data, int32_t count);
int CopyStoredEntry(ExtractionContext& ctx);
uint32_t UpdateChecksum(ExtractionContext& ctx, uint32_t value, const uint8_t* data, int32_t count,
                        int kind);

// A 32-bit finaliser: every bit of the value moves about half of the result's bits.
uint32_t Mix(uint32_t value) {
  value ^= value >> 16;
  value *= 0x85EBCA6Bu;
  value ^= value >> 13;
  value *= 0xC2B2AE35u;
  return value ^ (value >> 16);
}

// The run's tag, from the platform's seed: its two halves (the process id and the clock) mixed,
// so that runs whose seeds differ in a few bits get tags that differ in many.
uint32_t RunTagOf(uint64_t seed) {
  return Mix(static_cast<uint32_t>(seed) ^ Mix(static_cast<uint32_t>(seed >> 32)));
}

int ChecksumKindOf(const ExtractionContext& ctx) {
  return ctx.archiveFormat == kFormatOld ? kChecksumRotateSum16 : kChecksumCrc32;
}

// --- the decoder's data paths, bound once per run -------------------------------------------

int32_t ReadPackedForDecoder(void* owner, uint8_t* buffer, int32_t count) {
  return ReadPackedData(*static_cast<ExtractionContext*>(owner), buffer, count);
}

int32_t WriteOutputForDecoder(void* owner, const uint8_t* data, int32_t count) {
  return WriteEntryData(*static_cast<ExtractionContext*>(owner), data, count);
}

// After a write or close of the output failed: a full disk is told apart from other failures.
void NoteWriteFailure(ExtractionContext& ctx) {
  bool full = errno == ENOSPC;
#ifdef EDQUOT
  full = full || errno == EDQUOT;
#endif
  if (full) NoteCause(ctx, kCauseDiskFull);
}

// The caller's message, when it gave a way to show one.
void ShowError(const ExtractionContext& ctx, const char* caption) {
  if (ctx.policy->reportError != nullptr) ctx.policy->reportError(ctx.policy->owner, caption);
}

// --- producing one entry -----------------------------------------------------------------------

// Decrypted from version 20 on (ReadPackedData); earlier versions are read as they are.
int32_t CryptVersionOf(const ExtractionContext& ctx) {
  const FileHeader& f = ctx.fileHeader;
  return (ctx.password[0] != '\0' && (f.flags & kFileEncrypted)) ? f.unpackVersion : 0;
}

// A stored entry holds its bytes as they are: at least its unpack size of packed data, and when
// it is decrypted, that size padded to the cipher's 16-byte blocks, since a block is decrypted
// whole. Bytes beyond are read and dropped, and the checksum judges what is kept. Less is damage:
// the copy would come up short, or decrypt its last block from bytes that are not the file's.
bool ClaimedSizesPossible(const ExtractionContext& ctx) {
  return ClaimedSizesPossible(ctx.fileHeader, CryptVersionOf(ctx) >= kUnpackVersion20);
}

// Produces the entry's bytes into `output` (none: into no file), and verifies them when `verify`
// is set: the checksum, and the count against the unpack size, since a checksum alone passes an
// empty file whose header claims bytes and a CRC of 0, or a last match run past the claim. Returns
// kExtractOk, kExtractBadChecksum when they do not match, or kExtractNoCopyBuffer.
int ProduceEntry(ExtractionContext& ctx, Stream output, bool verify) {
  const FileHeader& f = ctx.fileHeader;
  ctx.skipMode = verify ? 0 : 1;
  ctx.outputStream = output;
  ctx.runningChecksum = ctx.archiveFormat == kFormatOld ? 0 : 0xFFFFFFFFu;
  ctx.cryptVersion = CryptVersionOf(ctx);
  if (ctx.cryptVersion != 0) SetPassword(ctx.cipher, ctx.crc.slices[0], ctx.password);
  // The walk has checked that the block lies inside the file; its data area is the entry's
  // packed data (none for a block without one).
  const int64_t dataArea = int64_t(ctx.nextBlockPosition) - ctx.blockStart - f.headSize;
  const int64_t packed = f.packSize < dataArea ? int64_t(f.packSize) : (dataArea > 0 ? dataArea : 0);
  ctx.packedLeft = static_cast<int32_t>(packed);
  ctx.producedBytes = 0;
  // Below 2 GiB (ClaimedSizesPossible): the count runs signed, as the decoder's does.
  ctx.decoder.io.unpackedLeft = static_cast<int32_t>(f.unpackSize);
  ctx.inputStream = ctx.archiveStream;
  SeekStream(ctx.archiveStream, ctx.nextBlockPosition - ctx.packedLeft, kSeekStart);
  if (ctx.policy->showProgress != nullptr) ctx.policy->showProgress(ctx.policy->owner, ctx.entryName);

  // The decoder fails an entry whose packed data run out while bytes are still due, or that
  // spins without output; the entry then fails like one whose checksum does not match.
  int status = kExtractOk;
  int unpacked = kUnpackOk;
  if (f.method == kMethodStored) {
    status = CopyStoredEntry(ctx);
  } else if (f.unpackVersion > kHighestDecodedOnlyVersion) {
    unpacked = UnpackEntry(ctx.decoder, ctx.window, f.flags & kFileSolid);
  }

  // The checksum covers the bytes the stream accepted; the last of them reach the file only when
  // it is closed, so a file that cannot be completed then (a full disk) fails like a short write.
  const bool closeFailed = CloseStream(ctx.outputStream) != 0;
  if (closeFailed) NoteWriteFailure(ctx);
  ctx.outputStream = nullptr;
  if (verify) {
    const uint32_t expected = ctx.archiveFormat == kFormatOld ? f.fileCrc : ~f.fileCrc;
    if (ctx.runningChecksum != expected || ctx.producedBytes != f.unpackSize || closeFailed ||
        unpacked != kUnpackOk) {
      status = kExtractBadChecksum;
    }
  }
  return status;
}

// --- one entry ---------------------------------------------------------------------------------

// Decides, produces and commits the current entry. Returns its status: the run goes on only
// after kExtractOk.
int ProcessEntry(ExtractionContext& ctx) {
  EntryDecision decision;
  DecideEntry(ctx, decision);
  // Volume labels and folders: nothing to produce. Folders come into being as parents of files.
  if (ctx.fileHeader.attributes & (kAttributeVolumeLabel | kAttributeDirectory)) {
    return decision.status;
  }
  // An entry that claims what its data cannot deliver fails before anything is made for it.
  if (!ClaimedSizesPossible(ctx)) {
    ReportEntryError(ctx, ctx.entryName);
    return kExtractBadChecksum;
  }

  Stream output = nullptr;
  char temporary[kMaxPath];
  if (decision.action == kActionWrite &&
      CreateTemporaryFile(ctx, temporary, &output) != kEntryOpDone) {
    NoteWriteFailure(ctx);  // no space, or no free inode, for a new file
    NoteCause(ctx, kCauseNotCreated);
    ReportEntryError(ctx, decision.targetPath);
    decision.action = kActionSkip;
    decision.status = kExtractFailed;
  }
  const bool verify = decision.action == kActionWrite || decision.action == kActionCheck;
  const int produced = ProduceEntry(ctx, output, verify);
  if (produced == kExtractBadChecksum) ReportEntryError(ctx, ctx.entryName);
  const int committed = CommitEntry(ctx, decision, temporary, produced);
  if (committed == kExtractOk && verify) ctx.filesDone++;
  return committed;
}

}  // namespace

void NoteCause(ExtractionContext& ctx, int32_t cause) {
  if (ctx.failureCause == kCauseUnknown) ctx.failureCause = cause;
}

void ReportEntryError(ExtractionContext& ctx, const char* caption) {
  ShowError(ctx, caption);
  ctx.messageShown = 1;
}

namespace {

// Lets go of the archive stream: closed when the run opened it, left open when it is the caller's.
void ReleaseArchive(ExtractionContext& ctx, Stream given) {
  if (!given) CloseStream(ctx.archiveStream);
  ctx.archiveStream = nullptr;
}

// Opens the archive (or takes the caller's stream, from its start), walks it entry by entry until
// the end or the first failure, and lets it go.
int ExtractEntries(ExtractionContext& ctx, Stream given) {
  ctx.archiveStream = given ? given : OpenSharedStream(ctx.archivePath, "rb", kArchiveShareIndex);
  if (!ctx.archiveStream) return kExtractNoArchive;
  if (given && SeekStream(given, 0, kSeekStart) != 0) {
    ReleaseArchive(ctx, given);
    return kExtractNoArchive;
  }
  if (LocateArchive(ctx) == kArchiveNotFound) {
    ReleaseArchive(ctx, given);
    return kExtractNoArchive;
  }
  ctx.window = static_cast<uint8_t*>(AllocZeroed(kWindowBufferSize));
  if (!ctx.window) {
    ReleaseArchive(ctx, given);
    return kExtractNoWindow;
  }

  int status = kExtractOk;
  BeginWalk(ctx);
  while (status == kExtractOk) {
    const int32_t walk = NextEntry(ctx);
    if (walk == kWalkEntry) {
      status = ProcessEntry(ctx);
    } else {
      // A damaged archive, or one volume of a set, ends the run as a missing archive would.
      if (walk != kWalkEnd) status = kExtractNoArchive;
      break;
    }
  }

  FreeAndNull(ctx.window);
  ReleaseArchive(ctx, given);
  ctx.inputStream = nullptr;
  return status;
}

// --- data paths --------------------------------------------------------------------------------

int32_t ReadPackedData(ExtractionContext& ctx, uint8_t* buffer, int32_t count) {
  int32_t total = 0;
  int32_t wanted = count;
  while (wanted > 0) {
    const int32_t n = wanted < ctx.packedLeft ? wanted : ctx.packedLeft;
    if (!ctx.inputStream) return 0;
    if (n <= 0) break;
    const int32_t got = ReadBytes(ctx.inputStream, buffer + total, n);
    total += got;
    wanted -= got;
    ctx.packedLeft -= got;
    // The file may end before the entry's data does: deliver what there is.
    if (ctx.packedLeft <= 0 || got == 0) break;
  }
  // Encrypted data are decrypted in place in 16-byte blocks from the buffer's start; the caller's
  // buffer has room for the count rounded up to 16. Versions below 20 are not decrypted.
  if (ctx.cryptVersion >= kUnpackVersion20) {
    for (int32_t at = 0; at < total; at += int32_t(kCipherBlockSize)) DecryptBlock(ctx.cipher, ctx.crc.slices[0], buffer + at);
  }
  return total;
}

int32_t WriteEntryData(ExtractionContext& ctx, const uint8_t* data, int32_t count) {
  if (count <= 0) return 0;
  // A verifying run has no file: the bytes are checked as they are handed over. Otherwise only
  // the bytes actually written count, so a short write shows as a checksum failure.
  const int32_t written = (ctx.verifyOnly && ctx.skipMode == 0)
                              ? count
                              : WriteBytes(ctx.outputStream, data, count);
  if (written < count && ctx.outputStream) NoteWriteFailure(ctx);
  ctx.producedBytes += uint32_t(ctx.skipMode ? count : written);
  if (ctx.skipMode == 0) {
    ctx.runningChecksum =
        UpdateChecksum(ctx, ctx.runningChecksum, data, written, ChecksumKindOf(ctx));
  }
  return written;
}

int CopyStoredEntry(ExtractionContext& ctx) {
  uint8_t* buffer = static_cast<uint8_t*>(AllocZeroed(kCopyBufferSize));
  if (!buffer) return kExtractNoCopyBuffer;
  int32_t& unpackedLeft = ctx.decoder.io.unpackedLeft;
  for (;;) {
    const int32_t n = ReadPackedData(ctx, buffer, kCopyBufferSize);
    if (n <= 0) break;
    // Packed bytes beyond the unpacked size are read and dropped.
    const int32_t take = n < unpackedLeft ? n : (unpackedLeft > 0 ? unpackedLeft : 0);
    WriteEntryData(ctx, buffer, take);
    if (unpackedLeft >= 0) unpackedLeft -= take;
  }
  FreeAndNull(buffer);
  return kExtractOk;
}

uint32_t UpdateChecksum(ExtractionContext& ctx, uint32_t value, const uint8_t* data, int32_t count,
                        int kind) {
  if (count <= 0) return kind == kChecksumRotateSum16 ? (value & 0xFFFF) : value;
  if (kind == kChecksumRotateSum16) return UpdateRotateSum16(value, data, static_cast<size_t>(count));
  return UpdateCrc32(ctx.crc, value, data, static_cast<size_t>(count));
}

}  // namespace

// --- the run -------------------------------------------------------------------------------------

int ExtractPayload(const char* archivePath, char* targetFolder,
                   const InstallPolicy& policy, const ExtractOptions* options) {
  ExtractFailure* const failure = options ? options->failure : nullptr;
  if (failure) *failure = ExtractFailure{kWalkEnd, kDamageNone, 0, kCauseUnknown, 0, 0, {}, 0};
  // The folder must leave room for its backslash and still be a text of one path buffer; a longer
  // one could only overflow the buffers the entries' paths are formed in.
  size_t folderLength = 0;
  while (folderLength < static_cast<size_t>(kMaxPath) && targetFolder[folderLength] != '\0') {
    folderLength++;
  }
  const bool folderFits =
      folderLength < static_cast<size_t>(kMaxPath) &&
      !(folderLength == static_cast<size_t>(kMaxPath - 1) && targetFolder[folderLength - 1] != '\\');

  // Zero-filled: the walk, the data paths and the decoder all start from zero.
  ExtractionContext* ctx =
      folderFits ? static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext))) : nullptr;
  if (!ctx) {
    if (policy.reportError != nullptr) policy.reportError(policy.owner, archivePath);
    return kExtractFailed;
  }
  ctx->policy = &policy;
  ctx->runTag = RunTagOf(PlatformRunSeed());
  ctx->archivePath = archivePath;
  ctx->targetFolder = targetFolder;
  AppendBackslash(targetFolder);

  ctx->decoder.io.readPacked = ReadPackedForDecoder;
  ctx->decoder.io.writeOutput = WriteOutputForDecoder;
  ctx->decoder.io.owner = ctx;

  // A longer password is cut to the field; the setup's own is 8 characters.
  const char* password = (options && options->password) ? options->password : policy.password;
  if (password == nullptr) password = "";
  strncpy(ctx->password, password, kPasswordCapacity - 1);
  ctx->verifyOnly = (options && options->verifyOnly) ? 1 : 0;

  const int status = ExtractEntries(*ctx, options ? options->archive : nullptr);
  // OK never fails silently: a failure that showed nothing of its own is shown here.
  if (status != kExtractOk && !ctx->messageShown) ShowError(*ctx, archivePath);
  if (failure) {
    // The run stops at the first entry that fails, so the walk still stands at it.
    const bool entryFailed = status != kExtractOk && ctx->walkState == kWalkWalking;
    *failure = ExtractFailure{ctx->walkState,
                              ctx->walkDamage,
                              ctx->blockStart,
                              ctx->failureCause,
                              entryFailed && (ctx->fileHeader.flags & kFileEncrypted) ? 1 : 0,
                              ctx->filesDone,
                              {},
                              (ctx->mainHeader.flags & kMainVolume) != 0 ? 1 : 0};
    if (entryFailed) strncpy(failure->entry, ctx->entryName, sizeof failure->entry - 1);
  }
  if (options && options->installedBytes) *options->installedBytes = ctx->installedBytes;
  ReleaseNameSet(ctx->sweptFolders);
  ReleaseNameSet(ctx->targetNames);
  FreeAndNull(ctx);
  return status;
}
