// The extraction driver: turns the archive appended to the setup executable into files in the
// target folder.
//
// One run owns one ExtractionContext and one 1 MB window. The archive reader hands over one file
// entry at a time; for each, the driver decides whether it is written (the kept settings file and
// the language packs), opens the output, lets the stored copy or the LZ decoder produce the bytes,
// verifies them against the entry's checksum and stamps the file with the entry's time and
// attributes. The payload is solid, so an entry that is not written is still decoded into no file
// (skip mode): the decoder's state must run on for the entries after it.
//
// The decoder reaches the archive and the output only through the two data paths at the end of
// this file, ReadPackedData and WriteEntryData, bound to it once per run.
//
// Entry names come from the file and are not trusted: a name that would leave the target folder,
// or that does not fit the path buffer with the folder, is refused before its path is used for
// anything, and its data is still decoded so that the solid stream stays in step.
#include "archive/extract.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/checksum.h"
#include "setup/paths.h"
#include "setup/product_settings.h"

namespace {

constexpr int32_t kCopyBufferSize = 32768;
constexpr uint8_t kLowestUnpackVersion = 13;
constexpr uint8_t kHighestDecodedOnlyVersion = 15;  // packed entries up to here are not decoded
constexpr int kArchiveShareIndex = 1;                // others may read the setup, not write it
constexpr int kOutputShareIndex = 2;                 // ordinary open, no restriction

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

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char ToUpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares up to `count` characters without regard to letter case; stops at a terminator.
bool EqualIgnoringCase(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; i++) {
    if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

// A name stays inside the target folder when it is relative (no leading backslash, which would
// make it absolute or a network path, and no drive letter) and none of its parts climbs with "..".
// The name is already normalised: every separator is a backslash.
bool StaysInsideTarget(const char* name) {
  if (name[0] == '\\') return false;
  if (IsAsciiLetter(name[0]) && name[1] == ':') return false;
  const char* part = name;
  for (;;) {
    const char* const end = strchr(part, '\\');
    const size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    if (!end) return true;
    part = end + 1;
  }
}

// Target folder followed by the entry name; false when the two do not fit one path buffer.
bool FormTargetPath(const ExtractionContext& ctx, char targetPath[kMaxPath]) {
  const size_t folderLength = strlen(ctx.targetFolder);
  const size_t nameLength = strlen(ctx.entryName);
  if (folderLength + nameLength >= static_cast<size_t>(kMaxPath)) return false;
  memcpy(targetPath, ctx.targetFolder, folderLength);
  memcpy(targetPath + folderLength, ctx.entryName, nameLength + 1);
  return true;
}

// --- selection ---------------------------------------------------------------------------------

// Decides whether the entry is written. The kept settings file is written only where none exists.
// A language file (the prefix, a pack suffix and a '.' right after it) follows the first language
// row that claims it; a pack the user did not choose is not written, and a copy left by an earlier
// install is deleted. Every other name is written.
bool SelectEntry(const ExtractionContext& ctx, const char* targetPath) {
  const char* const name = ctx.entryName;
  if (strcmp(name, kProduct.keptSettingsFile) == 0) return PathMissing(targetPath) != 0;

  const size_t prefixLength = strlen(FilePrefix);
  const size_t suffixLength = LanguagePacks[0].suffix ? strlen(LanguagePacks[0].suffix) : 0;
  const size_t dotIndex = prefixLength + suffixLength;
  if (strlen(name) <= dotIndex || name[dotIndex] != '.') return true;
  if (!EqualIgnoringCase(name, FilePrefix, prefixLength)) return true;

  for (const LanguagePack* row = LanguagePacks; row->suffix != nullptr; row++) {
    // The row of the other languages has '?' for both letters and claims any "_xx" left over.
    const bool otherLanguages = strlen(row->suffix) >= 3 && row->suffix[2] == '?';
    const bool matches = otherLanguages
                             ? name[prefixLength] == '_'
                             : EqualIgnoringCase(name + prefixLength, row->suffix, suffixLength);
    if (!matches) continue;
    if (row->selected != 0) return true;
    if (PathMissing(targetPath) == 0) PlatformRemoveFile(targetPath);  // a failure is ignored
    return false;
  }
  return true;
}

// Creates the folders above the target path, all missing levels at once. The result is not
// examined: a folder that could not be made shows when the file cannot be opened.
void CreateParentFolders(const char* targetPath) {
  const uint16_t nameOffset = NameOffset(targetPath);
  if (nameOffset <= 1 || targetPath[nameOffset - 1] != '\\') return;
  char folder[kMaxPath];
  memcpy(folder, targetPath, nameOffset - 1);
  folder[nameOffset - 1] = '\0';
  CreateFolderPath(folder);
}

// --- one entry ---------------------------------------------------------------------------------

// Decides, opens, produces, verifies and stamps the current entry. The stream stands at the entry's
// data on entry and at the next block on return. Returns the run's new status.
int ProcessEntry(WindowHandle dialog, ExtractionContext& ctx) {
  const FileHeader& f = ctx.fileHeader;
  int status = kExtractOk;

  char targetPath[kMaxPath];
  const bool pathUsable = StaysInsideTarget(ctx.entryName) && FormTargetPath(ctx, targetPath);
  bool write = false;
  if (!pathUsable) {
    // Refused before the path is probed, deleted, created or opened.
    ReportInstallFileError(dialog, ctx.entryName);
    status = kExtractFailed;
  } else if (!ctx.verifyOnly) {
    write = SelectEntry(ctx, targetPath);
  }
  if (f.unpackVersion < kLowestUnpackVersion || f.unpackVersion > kUnpackVersion20) {
    write = false;
    status = kExtractFailed;
  }
  // Volume labels and folders: nothing to do. Folders come into being as parents of files. Their
  // blocks carry no data; should one carry some anyway, it is passed over, not read as blocks.
  if (f.attributes & (kAttributeVolumeLabel | kAttributeDirectory)) {
    SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);
    return status;
  }

  Stream output = nullptr;
  if (write) {
    CreateParentFolders(targetPath);
    if (PathMissing(targetPath) == 0) PlatformRemoveFile(targetPath);
    output = OpenSharedStream(targetPath, "w+b", kOutputShareIndex);
    if (!output) {
      ReportInstallFileError(dialog, targetPath);
      status = kExtractFailed;
      write = false;
    }
  }

  // A verifying run checks every entry it could extract, with no file behind it.
  ctx.skipMode = (write || (ctx.verifyOnly && status == kExtractOk)) ? 0 : 1;
  ctx.outputStream = output;
  ctx.runningChecksum = ctx.archiveFormat == kFormatOld ? 0 : 0xFFFFFFFFu;
  ctx.cryptVersion = (ctx.password[0] != '\0' && (f.flags & kFileEncrypted)) ? f.unpackVersion : 0;
  if (ctx.cryptVersion != 0) SetPassword(ctx.cipher, ctx.crc.slices[0], ctx.password);
  // The packed data are the last pack-size bytes of the block; a damaged head that claims more
  // than the block's data area holds gets only what the block holds, so that an entry never reads
  // outside its own block.
  const int64_t dataArea = int64_t(ctx.nextBlockPosition) - ctx.blockStart - f.headSize;
  const int64_t packed = f.packSize < dataArea ? int64_t(f.packSize) : (dataArea > 0 ? dataArea : 0);
  ctx.packedLeft = static_cast<int32_t>(packed);
  // Sizes are signed 32-bit quantities: one of 2 GiB or more counts as negative, so nothing is
  // produced for it and it fails its checksum, rather than 2 GiB being decoded from stale input.
  ctx.decoder.io.unpackedLeft = static_cast<int32_t>(f.unpackSize);
  ctx.inputStream = ctx.archiveStream;
  SeekStream(ctx.archiveStream, ctx.nextBlockPosition - ctx.packedLeft, kSeekStart);
  PlatformSetControlText(dialog, kProgressLabel, ctx.entryName);

  // The decoder fails an entry whose packed data run out while bytes are still due, or that
  // spins without output; the entry then fails like one whose checksum does not match.
  int unpacked = kUnpackOk;
  if (f.method == kMethodStored) {
    const int copied = CopyStoredEntry(ctx);
    if (copied != 0) status = copied;
  } else if (f.unpackVersion > kHighestDecodedOnlyVersion) {
    unpacked = UnpackEntry(ctx.decoder, ctx.window, f.flags & kFileSolid);
  }
  // Whatever the producer consumed, the walk goes on at the next block.
  SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);

  // The checksum covers the bytes the stream accepted; the last of them reach the file only when
  // it is closed, so a file that cannot be completed then (a full disk) fails like a short write.
  const bool closeFailed = CloseStream(ctx.outputStream) != 0;
  ctx.outputStream = nullptr;
  bool mismatch = false;
  if (ctx.skipMode == 0) {
    const uint32_t expected = ctx.archiveFormat == kFormatOld ? f.fileCrc : ~f.fileCrc;
    if (ctx.runningChecksum != expected || closeFailed || unpacked != kUnpackOk) {
      mismatch = true;
      status = kExtractBadChecksum;
    }
  }

  if (ctx.verifyOnly) {
    if (mismatch) ReportInstallFileError(dialog, ctx.entryName);
  } else if (mismatch) {
    ReportInstallFileError(dialog, ctx.entryName);
    PlatformRemoveFile(targetPath);
  } else if (pathUsable) {
    // Whether or not this entry wrote it: a kept settings file, and an existing file that could not
    // be replaced, take the entry's time and attributes too. Failures are not acted upon.
    PlatformStampFileTime(targetPath, f.fileTime);
    PlatformSetFileAttributes(targetPath, f.attributes);
  }
  return status;
}

}  // namespace

// --- the run -------------------------------------------------------------------------------------

int ExtractPayload(WindowHandle dialog, const char* archivePath, char* targetFolder,
                   const ExtractOptions* options) {
  // The folder must leave room for its backslash and still be a text of one path buffer; a longer
  // one could only overflow the buffers the entries' paths are formed in.
  size_t folderLength = 0;
  while (folderLength < static_cast<size_t>(kMaxPath) && targetFolder[folderLength] != '\0') {
    folderLength++;
  }
  if (folderLength >= static_cast<size_t>(kMaxPath)) return kExtractFailed;
  if (folderLength == static_cast<size_t>(kMaxPath - 1) && targetFolder[folderLength - 1] != '\\') {
    return kExtractFailed;
  }

  // Zero-filled: the walk, the data paths and the decoder all start from zero.
  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  if (!ctx) return kExtractFailed;
  ctx->archivePath = archivePath;
  ctx->targetFolder = targetFolder;
  AppendBackslash(targetFolder);

  InitLzDecoder(ctx->decoder);
  ctx->decoder.io.readPacked = ReadPackedForDecoder;
  ctx->decoder.io.writeOutput = WriteOutputForDecoder;
  ctx->decoder.io.owner = ctx;
  BuildCrc32Tables(ctx->crc);

  // A longer password is cut to the field; the setup's own is 8 characters.
  const char* const password = (options && options->password) ? options->password : ArchivePassword;
  strncpy(ctx->password, password, kPasswordCapacity - 1);
  ctx->verifyOnly = (options && options->verifyOnly) ? 1 : 0;

  const int status = ExtractEntries(dialog, *ctx);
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

  // Past the rest of the main header (a comment, say). A head size below the 13 bytes already
  // read is damage; the walk then starts right behind them rather than stepping back.
  const int32_t rest = int32_t(ctx.mainHeader.headSize) - ctx.mainHeaderLengthRead;
  if (rest > 0) SeekStream(ctx.archiveStream, rest, kSeekCurrent);

  int status = kExtractOk;
  ctx.continuedFlag = 0;
  bool firstEntry = true;
  while (status == kExtractOk) {
    if (ReadNextBlock(ctx, kBlockFile, true) <= 0) {
      // No next volume is ever opened: an entry continued in one leaves the set incomplete, which
      // ends the run as a missing archive would.
      if (ctx.continuedFlag != 0) status = kExtractNoArchive;
      break;
    }
    if (ctx.blockHeader.type == kBlockSub) {
      SeekStream(ctx.archiveStream, ctx.nextBlockPosition, kSeekStart);
      continue;
    }
    ApplyHostAttributes(ctx);
    if (firstEntry && (ctx.fileHeader.flags & kFileContinuedFrom)) {
      status = kExtractNoArchive;
      break;
    }
    firstEntry = false;
    ctx.continuedFlag = ctx.fileHeader.flags & kFileContinuedIn;
    status = ProcessEntry(dialog, ctx);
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

// --- memory --------------------------------------------------------------------------------------

void* AllocZeroed(size_t size) { return calloc(1, size); }

void FreeBlock(void* block) { free(block); }
