// Finds the archive inside the setup executable and walks its blocks one file entry at a time.
//
// BeginWalk and NextEntry are the one walk over the blocks: the extraction driver, and every tool
// that lists or tests a payload, see the same entries in the same order with the same names.
#pragma once

#include <cstdint>

#include "archive/extraction_context.h"

// How a walk over the blocks stands, or how it ended.
enum WalkResult : int32_t {
  kWalkEnd = 0,          // the end block, or the end of the file right after the last block
  kWalkEntry = 1,        // the file header record and the entry name hold the next entry
  kWalkDamaged = -1,     // a block that cannot be part of a sound archive; see WalkDamage
  kWalkIncomplete = -2,  // one volume of a multi-volume set: an entry continued from or in another
  kWalkWalking = 2,      // started and not yet ended (the walk state only)
};

// What was wrong with the block at ctx.blockStart when the walk ended as damaged.
enum WalkDamage : int32_t {
  kDamageNone = 0,
  kDamageCutHead = 1,    // the file ends inside a block's common head
  kDamageShortHead = 2,  // a head size below the minimum of its block type
  kDamagePastEnd = 3,    // a head or a data area runs past the end of the file
  kDamageHeadCrc = 4,    // a file header whose head CRC does not match it
  kDamageTableInPayload = 5,  // the PE header's certificate table begins where a block does
};

// Returns the ArchiveKind, 0 when no archive was found. Expects the stream freshly opened at 0;
// on success it stands right after the 13 bytes of the main header.
int32_t LocateArchive(ExtractionContext& ctx);
// Reads 13 bytes (type 0x73) or 32 bytes (type 0x74) at the current position into the record of
// that kind; returns the byte count read.
int32_t ReadHeaderFields(ExtractionContext& ctx, uint8_t type);
// Walks to the next block of the wanted type (0: any), stopping at sub-blocks when includeSub is
// set. Returns the head bytes read; 0 at the end of the blocks (an end block, or the end of the
// file right after a block); kWalkDamaged when a block is damaged (ctx.walkDamage says how).
int32_t ReadNextBlock(ExtractionContext& ctx, uint8_t wantedType, bool includeSub);
void NormaliseEntry(ExtractionContext& ctx);

// Starts the walk right after LocateArchive: measures the file, builds the CRC table the head
// checks use, and passes over the rest of the main header. Returns kWalkWalking, or
// kWalkDamaged for a main header shorter than 13 bytes or longer than the file.
int32_t BeginWalk(ExtractionContext& ctx);
// The next file entry: sub-blocks and blocks of other types are passed over, host attributes
// applied. Returns kWalkEntry, or how the walk ended (kWalkEnd, kWalkDamaged, kWalkIncomplete);
// once ended it stays ended. The caller may move the stream freely between calls.
int32_t NextEntry(ExtractionContext& ctx);
