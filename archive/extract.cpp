// The extraction driver: turns the archive appended to the setup executable into files in the
// target folder.
//
// One run owns one ExtractionContext and one 1 MB window. The archive reader's walk hands over one
// file entry at a time; for each, the driver decides whether it is written (the kept settings file
// and the language packs), lets the stored copy or the LZ decoder produce the bytes, verifies them
// against the entry's checksum and stamps the file with the entry's time and attributes. The
// payload is solid, so an entry that is not written is still decoded into no file (skip mode): the
// decoder's state must run on for the entries after it.
//
// The decoder reaches the archive and the output only through the two data paths at the end of
// this file, ReadPackedData and WriteEntryData, bound to it once per run.
//
// Nothing from the file is trusted. An entry name that Windows would treat specially (and with it
// any name that would leave the target folder), or that does not fit the path buffer with the
// folder, is refused before its path is used for anything; its data is still decoded so that the
// solid stream stays in step. Every file is written through the platform's entry functions, which
// never pass through a link below the target folder. A written entry goes to a new temporary file
// beside its path and takes the place of the old file only once it has verified and been stamped,
// so a failed update leaves the old file as it was. A run that fails without having shown a message
// of its own (no archive, a damaged one, no memory) shows the install-file message with the
// archive's path as caption: the setup never fails silently.
#include "archive/extract.h"

#include <cerrno>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/checksum.h"
#include "archive/entry_names.h"
#include "archive/zeroed_memory.h"
#include "platform/name_case.h"
#include "setup/paths.h"
#include "setup/product_settings.h"

namespace {

constexpr int32_t kCopyBufferSize = 32768;
constexpr uint8_t kLowestUnpackVersion = 13;
constexpr uint8_t kHighestDecodedOnlyVersion = 15;  // packed entries up to here are not decoded
constexpr int kArchiveShareIndex = 1;                // others may read the setup, not write it
// Temporary files are named "~stp" and four hex digits, beside the entry they will become. A file
// of that name found there is a run's leftover (one cut off by a power failure or a kill) and is
// deleted; a name that cannot be freed makes the next one be tried.
constexpr char kTemporaryPrefix[] = "~stp";
constexpr size_t kTemporaryLeafLength = 8;
constexpr int kTemporaryAttempts = 64;
constexpr char kHexDigits[] = "0123456789ABCDEF";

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

// --- entry names and paths -------------------------------------------------------------------

// Where the entry's last part begins in its (normalised) name.
size_t LeafOffset(const char* name) {
  const char* const separator = strrchr(name, '\\');
  return separator ? static_cast<size_t>(separator + 1 - name) : 0;
}

// Target folder followed by the entry name; false when the two do not fit one path buffer, or
// when the temporary file beside the entry would not.
bool FormTargetPath(const ExtractionContext& ctx, char targetPath[kMaxPath]) {
  const size_t folderLength = strlen(ctx.targetFolder);
  const size_t nameLength = strlen(ctx.entryName);
  const size_t leafOffset = LeafOffset(ctx.entryName);
  const size_t longest = nameLength > leafOffset + kTemporaryLeafLength
                             ? nameLength
                             : leafOffset + kTemporaryLeafLength;
  if (folderLength + longest >= static_cast<size_t>(kMaxPath)) return false;
  memcpy(targetPath, ctx.targetFolder, folderLength);
  memcpy(targetPath + folderLength, ctx.entryName, nameLength + 1);
  return true;
}

// A name is used only when Windows would create it as the plain file or folder it reads as. The
// rule also keeps every name inside the target folder: an empty part (a leading separator), a ':'
// (a drive) and a part ending in a dot ("..") are all refused by it.
bool NameUsable(const ExtractionContext& ctx, char targetPath[kMaxPath]) {
  return CheckWindowsName(ctx.entryName) == kNamePlain && FormTargetPath(ctx, targetPath);
}

// Keeps what made the run's first failing entry fail, for the host's message.
void NoteCause(ExtractionContext& ctx, int32_t cause) {
  if (ctx.failureCause == kCauseUnknown) ctx.failureCause = cause;
}

// After a write or close of the output failed: a full disk is told apart from other failures.
void NoteWriteFailure(ExtractionContext& ctx) {
  bool full = errno == ENOSPC;
#ifdef EDQUOT
  full = full || errno == EDQUOT;
#endif
  if (full) NoteCause(ctx, kCauseDiskFull);
}

// The run's own messages: noted, so that a failure without one can still be shown at the end.
void ReportEntryError(WindowHandle dialog, ExtractionContext& ctx, const char* caption) {
  ReportInstallFileError(dialog, caption);
  ctx.messageShown = 1;
}

// --- selection ---------------------------------------------------------------------------------

enum Selection : int {
  kSelectWrite = 0,
  kSelectSkip = 1,       // not written (a stale language file is deleted on the way)
  kSelectKeep = 2,       // the kept settings file, already there: not written, but stamped
  kSelectRefused = 3,    // a link or reparse point on the way to the entry's path
};

// The kept settings file, named as Windows matches names: without regard to letter case, so that
// "tesszip.set" is the user's TESSZIP.SET too.
bool IsKeptSettingsFile(const char* name) {
  return SameNameIgnoringCase(name, kProduct.keptSettingsFile);
}

// The language row that claims a language file (the prefix, a pack suffix and a '.' right after
// it): the first row that matches; null for any other name.
const LanguagePack* LanguagePackOf(const char* name) {
  const size_t prefixLength = strlen(FilePrefix);
  const size_t suffixLength = LanguagePacks[0].suffix ? strlen(LanguagePacks[0].suffix) : 0;
  const size_t dotIndex = prefixLength + suffixLength;
  if (strlen(name) <= dotIndex || name[dotIndex] != '.') return nullptr;
  if (!SameLettersIgnoringCase(name, FilePrefix, prefixLength)) return nullptr;

  for (const LanguagePack* row = LanguagePacks; row->suffix != nullptr; row++) {
    // The row of the other languages has '?' for both letters and claims any "_xx" left over.
    const bool otherLanguages = strlen(row->suffix) >= 3 && row->suffix[2] == '?';
    const bool matches =
        otherLanguages ? name[prefixLength] == '_'
                       : SameLettersIgnoringCase(name + prefixLength, row->suffix, suffixLength);
    if (matches) return row;
  }
  return nullptr;
}

// Decides whether the entry is written. The kept settings file is written only where nothing
// stands yet, in any letter case (`kept` receives the name of the file found there, for its
// stamp). A language file follows its row: a pack the user did not choose is not written, and a
// copy left by an earlier install is deleted. Every other name is written.
int SelectEntry(const ExtractionContext& ctx, char kept[kMaxPath]) {
  const char* const name = ctx.entryName;
  if (IsKeptSettingsFile(name)) {
    const int probe = PlatformProbeEntry(ctx.targetFolder, name, kept);
    if (probe == kEntryOpLinked) return kSelectRefused;
    return probe == kEntryOpMissing ? kSelectWrite : kSelectKeep;
  }
  const LanguagePack* const row = LanguagePackOf(name);
  if (row == nullptr || row->selected != 0) return kSelectWrite;
  // A failure to delete is ignored; a link on the way refuses the entry.
  if (PlatformDeleteEntry(ctx.targetFolder, name) == kEntryOpLinked) return kSelectRefused;
  return kSelectSkip;
}

}  // namespace

int32_t PlanEntry(const ExtractionContext& ctx, const LanguagePack** pack) {
  const FileHeader& f = ctx.fileHeader;
  *pack = nullptr;
  if (f.attributes & kAttributeVolumeLabel) return kPlanRefused;
  if (CheckWindowsName(ctx.entryName) != kNamePlain) return kPlanRefused;
  if (f.unpackVersion < kLowestUnpackVersion || f.unpackVersion > kUnpackVersion20) return kPlanRefused;
  if (f.attributes & kAttributeDirectory) return kPlanFolder;
  if (IsKeptSettingsFile(ctx.entryName)) return kPlanUnlessPresent;
  *pack = LanguagePackOf(ctx.entryName);
  return *pack != nullptr ? kPlanWithPack : kPlanWrite;
}

namespace {

// Creates a new temporary file beside the entry (its folders made as needed) and names it in
// `temporary`, the entry's name with its last part replaced. Returns an EntryOpResult.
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

// A stored entry holds its bytes as they are: at least its unpack size of packed data, and when
// it is decrypted, that size padded to the cipher's 16-byte blocks, since a block is decrypted
// whole. Bytes beyond are read and dropped, and the checksum judges what is kept. Less is damage:
// the copy would come up short, or decrypt its last block from bytes that are not the file's.
bool StoredDataComplete(const FileHeader& f, bool decrypted) {
  const uint64_t needed =
      decrypted ? (uint64_t(f.unpackSize) + 15) & ~uint64_t(15) : uint64_t(f.unpackSize);
  return f.packSize >= needed;
}

// A read-only file at an entry's path is the product's own when the entry installing over it is
// read-only itself (a reinstall meets the README it left), and it is replaced. Any other
// read-only file is the user's, and it stays: the entry is refused with a message.
bool ReplacesReadOnlyFile(const FileHeader& f) { return (f.attributes & kAttributeReadOnly) != 0; }

// --- one entry ---------------------------------------------------------------------------------

// Decides, produces, verifies and stamps the current entry, and puts it in place. Returns the
// run's new status.
int ProcessEntry(WindowHandle dialog, ExtractionContext& ctx) {
  const FileHeader& f = ctx.fileHeader;
  int status = kExtractOk;

  char targetPath[kMaxPath];
  char kept[kMaxPath];  // the kept settings file as found, whatever its case
  const bool pathUsable = NameUsable(ctx, targetPath);
  int selection = kSelectSkip;
  if (!pathUsable) {
    // Refused before the path is probed, deleted, created or opened.
    ReportEntryError(dialog, ctx, ctx.entryName);
    status = kExtractFailed;
  } else if (!ctx.verifyOnly) {
    selection = SelectEntry(ctx, kept);
    if (selection == kSelectRefused) {
      ReportEntryError(dialog, ctx, targetPath);
      status = kExtractFailed;
    }
  }
  if (f.unpackVersion < kLowestUnpackVersion || f.unpackVersion > kUnpackVersion20) {
    if (selection == kSelectWrite) selection = kSelectSkip;
    status = kExtractFailed;
  }
  // Volume labels and folders: nothing to do. Folders come into being as parents of files.
  if (f.attributes & (kAttributeVolumeLabel | kAttributeDirectory)) return status;

  // Decrypted from version 20 on (ReadPackedData); earlier versions are read as they are.
  const int32_t cryptVersion =
      (ctx.password[0] != '\0' && (f.flags & kFileEncrypted)) ? f.unpackVersion : 0;
  // A stored entry that holds less than it claims fails before anything is made for it.
  const bool stored = f.method == kMethodStored;
  if (stored && !StoredDataComplete(f, cryptVersion >= kUnpackVersion20)) {
    ReportEntryError(dialog, ctx, ctx.entryName);
    return kExtractBadChecksum;
  }

  Stream output = nullptr;
  char temporary[kMaxPath];
  bool write = selection == kSelectWrite;
  if (write) {
    const int created = CreateTemporaryFile(ctx, temporary, &output);
    if (created != kEntryOpDone) {
      ReportEntryError(dialog, ctx, targetPath);
      status = kExtractFailed;
      write = false;
    }
  }

  // A verifying run checks every entry it could extract, with no file behind it.
  ctx.skipMode = (write || (ctx.verifyOnly && status == kExtractOk)) ? 0 : 1;
  ctx.outputStream = output;
  ctx.runningChecksum = ctx.archiveFormat == kFormatOld ? 0 : 0xFFFFFFFFu;
  ctx.cryptVersion = cryptVersion;
  if (ctx.cryptVersion != 0) SetPassword(ctx.cipher, ctx.crc.slices[0], ctx.password);
  // The walk has checked that the block lies inside the file; its data area is the entry's
  // packed data (none for a block without one).
  const int64_t dataArea = int64_t(ctx.nextBlockPosition) - ctx.blockStart - f.headSize;
  const int64_t packed = f.packSize < dataArea ? int64_t(f.packSize) : (dataArea > 0 ? dataArea : 0);
  ctx.packedLeft = static_cast<int32_t>(packed);
  // Sizes are signed 32-bit quantities: one of 2 GiB or more counts as negative, so nothing is
  // produced for it and it fails its checksum.
  ctx.decoder.io.unpackedLeft = static_cast<int32_t>(f.unpackSize);
  ctx.inputStream = ctx.archiveStream;
  SeekStream(ctx.archiveStream, ctx.nextBlockPosition - ctx.packedLeft, kSeekStart);
  PlatformSetControlText(dialog, kProgressLabel, ctx.entryName);

  // The decoder fails an entry whose packed data run out while bytes are still due, or that
  // spins without output; the entry then fails like one whose checksum does not match.
  int unpacked = kUnpackOk;
  if (stored) {
    const int copied = CopyStoredEntry(ctx);
    if (copied != 0) status = copied;
  } else if (f.unpackVersion > kHighestDecodedOnlyVersion) {
    unpacked = UnpackEntry(ctx.decoder, ctx.window, f.flags & kFileSolid);
  }

  // The checksum covers the bytes the stream accepted; the last of them reach the file only when
  // it is closed, so a file that cannot be completed then (a full disk) fails like a short write.
  const bool closeFailed = CloseStream(ctx.outputStream) != 0;
  if (closeFailed) NoteWriteFailure(ctx);
  ctx.outputStream = nullptr;
  bool mismatch = false;
  if (ctx.skipMode == 0) {
    const uint32_t expected = ctx.archiveFormat == kFormatOld ? f.fileCrc : ~f.fileCrc;
    if (ctx.runningChecksum != expected || closeFailed || unpacked != kUnpackOk) {
      mismatch = true;
      status = kExtractBadChecksum;
    }
  }

  if (mismatch) ReportEntryError(dialog, ctx, ctx.entryName);
  if (write) {
    if (!mismatch) {
      const int replaced = PlatformReplaceEntry(ctx.targetFolder, temporary, ctx.entryName,
                                                ReplacesReadOnlyFile(f));
      if (replaced == kEntryOpDone) {
        // Stamped once in place (a read-only temporary file could not be removed should the
        // replacement fail). Failures to stamp are not acted upon.
        PlatformStampEntry(ctx.targetFolder, ctx.entryName, f.fileTime, f.attributes);
        ctx.installedBytes += f.unpackSize;
      } else {
        // A read-only file or a folder in the way: the old one stays as it was.
        if (replaced == kEntryOpReadOnly) NoteCause(ctx, kCauseReadOnlyInTheWay);
        ReportEntryError(dialog, ctx, targetPath);
        if (status == kExtractOk) status = kExtractFailed;
        mismatch = true;
      }
    }
    // A temporary file that did not take the entry's place goes; the old file was never touched.
    if (mismatch) PlatformDeleteEntry(ctx.targetFolder, temporary);
  } else if (selection == kSelectKeep && status == kExtractOk) {
    // The kept settings file takes the entry's time and attributes, never through a link.
    PlatformStampEntry(ctx.targetFolder, kept, f.fileTime, f.attributes);
    ctx.installedBytes += f.unpackSize;
  }
  return status;
}

}  // namespace

// --- the run -------------------------------------------------------------------------------------

int ExtractPayload(WindowHandle dialog, const char* archivePath, char* targetFolder,
                   const ExtractOptions* options) {
  ExtractFailure* const failure = options ? options->failure : nullptr;
  if (failure) *failure = ExtractFailure{kWalkEnd, kDamageNone, 0, kCauseUnknown};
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
    ReportInstallFileError(dialog, archivePath);
    return kExtractFailed;
  }
  ctx->archivePath = archivePath;
  ctx->targetFolder = targetFolder;
  AppendBackslash(targetFolder);

  InitLzDecoder(ctx->decoder);
  ctx->decoder.io.readPacked = ReadPackedForDecoder;
  ctx->decoder.io.writeOutput = WriteOutputForDecoder;
  ctx->decoder.io.owner = ctx;

  // A longer password is cut to the field; the setup's own is 8 characters.
  const char* const password = (options && options->password) ? options->password : ArchivePassword;
  strncpy(ctx->password, password, kPasswordCapacity - 1);
  ctx->verifyOnly = (options && options->verifyOnly) ? 1 : 0;

  const int status = ExtractEntries(dialog, *ctx);
  // OK never fails silently: a failure that showed nothing of its own is shown here.
  if (status != kExtractOk && !ctx->messageShown) ReportInstallFileError(dialog, archivePath);
  if (failure) {
    *failure = ExtractFailure{ctx->walkState, ctx->walkDamage, ctx->blockStart, ctx->failureCause};
  }
  if (options && options->installedBytes) *options->installedBytes = ctx->installedBytes;
  FreeAndNull(ctx);
  return status;
}

int ExtractEntries(WindowHandle dialog, ExtractionContext& ctx) {
  ctx.archiveStream = OpenSharedStream(ctx.archivePath, "rb", kArchiveShareIndex);
  if (!ctx.archiveStream) return kExtractNoArchive;
  if (LocateArchive(ctx) == kArchiveNotFound) {
    CloseStream(ctx.archiveStream);
    ctx.archiveStream = nullptr;
    return kExtractNoArchive;
  }
  ctx.window = static_cast<uint8_t*>(AllocZeroed(kWindowSize));
  if (!ctx.window) {
    CloseStream(ctx.archiveStream);
    ctx.archiveStream = nullptr;
    return kExtractNoWindow;
  }

  int status = kExtractOk;
  BeginWalk(ctx);
  while (status == kExtractOk) {
    const int32_t walk = NextEntry(ctx);
    if (walk == kWalkEntry) {
      status = ProcessEntry(dialog, ctx);
    } else {
      // A damaged archive, or one volume of a set, ends the run as a missing archive would.
      if (walk != kWalkEnd) status = kExtractNoArchive;
      break;
    }
  }

  FreeAndNull(ctx.window);
  CloseStream(ctx.archiveStream);
  ctx.archiveStream = nullptr;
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
    for (int32_t at = 0; at < total; at += 16) DecryptBlock(ctx.cipher, ctx.crc.slices[0], buffer + at);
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
  return 0;
}

uint32_t UpdateChecksum(ExtractionContext& ctx, uint32_t value, const uint8_t* data, int32_t count,
                        int kind) {
  if (count <= 0) return kind == kChecksumRotateSum16 ? (value & 0xFFFF) : value;
  if (kind == kChecksumRotateSum16) return UpdateRotateSum16(value, data, static_cast<size_t>(count));
  return UpdateCrc32(ctx.crc, value, data, static_cast<size_t>(count));
}
