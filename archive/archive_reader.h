// Finds the archive inside the setup executable and walks its blocks one file entry at a time.
#pragma once

#include <cstdint>

#include "archive/extraction_context.h"

// Returns the ArchiveKind, 0 when no archive was found. Expects the stream freshly opened at 0;
// on success it stands right after the 13 bytes of the main header.
int32_t LocateArchive(ExtractionContext& ctx);
// Reads 13 bytes (type 0x73) or 32 bytes (type 0x74) at the current position into the record of
// that kind; returns the byte count read.
int32_t ReadHeaderFields(ExtractionContext& ctx, uint8_t type);
// Walks to the next block of the wanted type (0: any), stopping at sub-blocks when includeSub is
// set. Returns the head bytes read, 0 at the end of the blocks.
int32_t ReadNextBlock(ExtractionContext& ctx, uint8_t wantedType, bool includeSub);
void NormaliseEntry(ExtractionContext& ctx);
void ApplyHostAttributes(ExtractionContext& ctx);
bool IsPathSeparator(char c);
