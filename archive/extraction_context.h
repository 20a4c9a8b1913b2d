// The per-run state of an extraction: one flat record, allocated zero-filled by ExtractPayload and
// released before it returns. It is the map of the engine: every operation of the archive reader,
// the extraction driver, the cipher and the decoder works on a section of it.
#pragma once

#include <cstdint>

#include "archive/archive_format.h"
#include "archive/checksum.h"
#include "archive/file_stream.h"
#include "archive/name_set.h"
#include "platform/platform.h"
#include "settings/install_policy.h"
#include "unpack/cipher20.h"
#include "unpack/unpack20.h"

// The password's characters and a terminator.
constexpr int kPasswordCapacity = int(kMaxPasswordLength) + 1;

// Zero-filled at allocation. ExtractPayload sets the caller's paths, policy and run options, the
// password and the decoder's data paths; BeginWalk and the reader set the archive and walk
// sections before anything reads them; every entry sets its data paths. What relies on starting
// at zero: messageShown and failureCause (nothing shown, cause unknown), temporaryCounter,
// installedBytes and filesDone (counts from 0), sweptFolders and targetNames (empty sets),
// targetListed (not listed yet), cryptVersion (no entry decrypted before one asks), and the decoder
// (its own list in unpack/unpack20.h).
struct ExtractionContext {
  // --- archive: what the reader found and where it stands
  uint8_t markerBytes[7];
  MainHeader mainHeader;
  FileHeader fileHeader;       // the current entry
  BlockHeader blockHeader;     // the block ReadNextBlock stopped at last
  char entryName[kMaxPath];    // normalised name of the current entry, at most 259 characters
  Stream archiveStream;        // the setup executable, opened and closed by ExtractEntries
  int32_t archiveKind;         // ArchiveKind
  int32_t archiveFormat;       // ArchiveFormat; chooses the data checksum
  int32_t archiveStart;        // file offset of the marker
  int32_t mainHeaderLengthRead;  // always 13
  int32_t blockStart;          // file offset of the current block (of the damage, when damaged)
  int32_t nextBlockPosition;   // file offset of the block after it

  // --- the walk (BeginWalk, NextEntry)
  int32_t archiveSize;         // where the archive must end: the file's size, or the start of
                               // the certificate table of a setup signed after its build
  int32_t signatureStart;      // that table's offset; 0 when none stands behind the archive
  int32_t walkState;           // WalkResult: kWalkWalking, or how the walk ended
  int32_t walkDamage;          // WalkDamage, when the walk ended as damaged
  int32_t firstEntryPending;   // 1 until the first file entry has been met
  uint32_t continuedFlag;      // flag 0x0002 of the last file entry

  // --- caller's paths, policy and run options
  const InstallPolicy* policy; // what is kept, selected, shown and reported
  char* targetFolder;          // caller's buffer, ending in a backslash
  const char* archivePath;     // full path of the setup executable
  uint8_t* window;             // the 2 MB window buffer, allocated and released by ExtractEntries
  int32_t verifyOnly;          // 1: decode and verify every entry, write and delete nothing
  int32_t messageShown;        // 1 once the run has shown a message of its own
  int32_t failureCause;        // ExtractCause of the first entry that failed, when known
  uint32_t temporaryCounter;   // names the next temporary file
  uint32_t runTag;             // names this run's temporary files apart from other runs'
  NameSet sweptFolders;        // folders (entry-relative) whose leftovers this run has removed
  NameSet targetNames;         // names in the target folder that a letter-case rule claims
  int32_t targetListed;        // 1 once the target folder has been listed for targetNames
  uint64_t installedBytes;     // unpack sizes of the files put in place (and of a kept one)
  uint32_t filesDone;          // files verified, or written and put in place, so far

  // --- data paths of the current entry
  int32_t skipMode;            // 1 while the entry is decoded into no file
  Stream inputStream;          // where ReadPackedData reads: the archive stream
  Stream outputStream;         // the output file; none in skip mode
  int32_t packedLeft;          // packed bytes of the entry not yet delivered
  uint64_t producedBytes;      // bytes of the entry produced so far: written, or decoded into no file
  uint32_t runningChecksum;    // checksum of the bytes written so far
  int32_t cryptVersion;        // 0, or the entry's unpack version when it is decrypted

  // --- cipher
  char password[kPasswordCapacity];  // copy of the password, zero-terminated
  Crc32Tables crc;                   // the Crc32 tables; the cipher reads the first
  Cipher20 cipher;

  // --- decoder (its io.unpackedLeft is the entry's count of bytes still to produce)
  LzDecoder decoder;
};
