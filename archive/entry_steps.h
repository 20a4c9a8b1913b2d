// The three steps of one entry, called by the run in extract.cpp: decide what the entry becomes
// (entry_decision.cpp), produce and verify its bytes (extract.cpp), commit them to the target
// folder (entry_commit.cpp). Everything an entry's steps hand on stands in one EntryDecision, so
// that no step reads another's locals. Internal to archive/.
#pragma once

#include <cstddef>

#include "archive/extraction_context.h"

// What the run does with the current entry, settled before anything is made for it.
enum EntryAction : int {
  kActionWrite = 0,  // produced into a temporary file, verified, then put in the entry's place
  kActionCheck = 1,  // produced into no file and verified: a verifying run
  kActionSkip = 2,   // decoded into no file and not verified, so that the solid stream runs on
  kActionKeep = 3,   // the kept settings file, already there: decoded into no file, then stamped
};

struct EntryDecision {
  int action;                 // EntryAction; kActionSkip for an entry that has failed already
  int status;                 // kExtractOk, or the ExtractStatus the entry has failed with
  char targetPath[kMaxPath];  // the folder and the name, once the name is usable
  char kept[kMaxPath];        // the kept settings file as found, whatever its case
};

// Whether a file name (a last part) is of the temporary files' naming: "~stp" and twelve hex
// digits (the run's tag and a count), in any letter case.
bool IsTemporaryFileName(const char* leaf);

// Packed entries up to this unpack version are not decoded: they come out empty.
constexpr uint8_t kHighestDecodedOnlyVersion = 15;

// Whether the entry's header claims sizes its data could deliver: an unpack size below 2 GiB
// (sizes are signed 32-bit), data to decode unless it is empty, and for a stored entry at least
// the unpack size of packed data, padded to the cipher's blocks when it is decrypted. An entry
// that could only come out of another size than it claims is damage, known before it is read.
bool ClaimedSizesPossible(const FileHeader& f, bool decrypted);

// Decides the current entry; reports a refusal itself.
void DecideEntry(ExtractionContext& ctx, EntryDecision& decision);

// Removes from the folder of the current entry, the first time the run comes to it, the temporary
// files of runs that are gone. A folder the run cannot note (no memory) is looked at again the
// next time.
void RemoveLeftoversOnce(ExtractionContext& ctx);

// Creates a new temporary file beside the entry (its folders made as needed) and names it in
// `temporary`, after RemoveLeftoversOnce. Returns an EntryOpResult.
int CreateTemporaryFile(ExtractionContext& ctx, char temporary[kMaxPath], Stream* output);

// Puts a produced entry in place and stamps it, or discards its temporary file; `produced` is
// what producing the bytes gave (an ExtractStatus). Returns the entry's status.
int CommitEntry(ExtractionContext& ctx, const EntryDecision& decision,
                const char* temporary, int produced);

// Tells the letter-case rules that the run has put a file of this name in the target folder.
void NoteWrittenName(ExtractionContext& ctx, const char* name);

// The run's own messages, through the caller's policy: noted, so that a failure without one can
// still be shown at the end.
void ReportEntryError(ExtractionContext& ctx, const char* caption);

// Keeps what made the run's first failing entry fail, for the host's message.
void NoteCause(ExtractionContext& ctx, int32_t cause);
