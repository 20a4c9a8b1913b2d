// The extraction driver's public run API: turns the archive appended to the setup executable into
// files in the target folder, with selection, verification, time stamps and attributes. What is
// selected, kept, shown and reported is the caller's install policy (settings/install_policy.h).
//
// A caller sees the run and its results only: the per-run state (archive/extraction_context.h),
// the walk and the decoder stay behind this header. A host tool that walks the archive itself
// takes the walk from archive/archive_reader.h and the plan of an entry from
// archive/entry_plan.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/file_stream.h"
#include "platform/platform.h"
#include "settings/install_policy.h"

enum ExtractStatus : int {
  kExtractOk = 0,            // end of the archive reached, every written entry verified
  kExtractFailed = 1,        // no context; unsupported version; output not created or not put in
                             // place; a name Windows treats specially; a link on the way
  kExtractNoArchive = 2,     // cannot open the executable; no archive; a damaged archive; one
                             // volume of a multi-volume set
  kExtractBadChecksum = 3,   // a written entry failed its checksum or came out of another size
                             // than it claims
  kExtractNoWindow = 9,      // the 2 MB window buffer could not be allocated
  kExtractNoCopyBuffer = -1, // the stored copy's buffer could not be allocated
};

// What made a written entry fail, where the status alone does not tell.
enum ExtractCause : int32_t {
  kCauseUnknown = 0,
  kCauseDiskFull = 1,          // its file could not be written: no space left (status 3)
  kCauseReadOnlyInTheWay = 2,  // a read-only file stands at its path and was left as it is (status 1)
  kCauseRefusedName = 3,       // a name the setup refuses, or one too long for the target (status 1)
  kCauseUnsupported = 4,       // a version the extraction cannot decode (status 1)
  kCauseLinkOnTheWay = 5,      // a link or reparse point on the way to its path (status 1)
  kCauseNotCreated = 6,        // its temporary file could not be created (status 1)
  kCauseNotReplaced = 7,       // its file could not take the old one's place: a folder stands
                               // there, or the system refused (status 1)
  kCauseNotAFileInTheWay = 8,  // no file but a folder, a pipe or a device stands where the kept
                               // settings file is looked for (status 1)
};

// How the run ended, for a host tool that explains its status: how the walk over the blocks
// ended (a status 2), the cause of the first entry that failed, and how far the run got.
struct ExtractFailure {
  int32_t walkState;   // WalkResult: kWalkDamaged or kWalkIncomplete when the walk caused it
  int32_t walkDamage;  // WalkDamage, when damaged
  int32_t offset;      // file offset of the damaged block
  int32_t cause;       // ExtractCause
  int32_t encrypted;   // 1 when the entry that failed is flagged encrypted
  uint32_t filesDone;  // files verified (a verifying run) or written and put in place (an extraction)
  char entry[kMaxPath];  // the name of the entry that failed, as stored; empty when none did
  int32_t volume;        // 1 when the main header marks the archive as a volume of a set
};

// Run options. Without them (null): the policy's password, real extraction, nothing reported back.
struct ExtractOptions {
  const char* password;     // null: the policy's; "" switches decryption off
  bool verifyOnly;          // decode and verify every entry; write, delete and stamp nothing
  ExtractFailure* failure;  // null, or filled in when the run ends
  // Null, or set when the run ends to the bytes of the product's files in the target folder: the
  // unpack sizes of the entries written and put in place, and of the kept settings file as the
  // payload ships it. Language files of packs not chosen are not counted; nor are folders.
  uint64_t* installedBytes;
  // Null: the engine opens archivePath itself. Otherwise the archive is read from this stream,
  // from its start, and the stream is left open: a caller that opened the file its own way (the
  // setup, through its UTF-16 path) keeps it. archivePath is then only the messages' caption.
  Stream archive;
};

// targetFolder: a caller's buffer of kMaxPath bytes; a missing trailing backslash is appended.
// A failure that showed no message of its own shows the policy's install-file message with
// archivePath as its caption before the status is returned.
int ExtractPayload(const char* archivePath, char* targetFolder,
                   const InstallPolicy& policy, const ExtractOptions* options = nullptr);
