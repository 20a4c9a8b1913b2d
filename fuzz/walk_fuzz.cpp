// Fuzz target: the walk behind list, test and extract (LocateArchive, BeginWalk, NextEntry) over
// an arbitrary file, read from memory.
//
// Beyond memory safety it checks the walk's promises: it ends, at the latest after one step per
// 7 bytes of the file; every entry's block lies inside the file and after the one before; and
// every name comes out normalised (backslashes only, no empty part past a leading one, no "."
// part), which is what the selection and name rules rely on.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive_reader.h"
#include "archive/zeroed_memory.h"
#include "fuzz/archive_inputs.h"
#include "fuzz/fuzz_target.h"

namespace {

void CheckName(const char* name) {
  const char* part = name[0] == '\\' ? name + 1 : name;
  for (;;) {
    const char* const end = std::strchr(part, '\\');
    const size_t length = end ? size_t(end - part) : std::strlen(part);
    if (std::memchr(part, '/', length) != nullptr) FuzzFail("a slash left in a name");
    // Only a name that was nothing but "." parts is empty, or nothing but its leading separator.
    if (length == 0 && (end != nullptr || part > name + 1)) FuzzFail("an empty name part");
    if (length == 1 && part[0] == '.') FuzzFail("a '.' part left in a name");
    if (!end) return;
    part = end + 1;
  }
}

}  // namespace

int FuzzOne(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // fmemopen reads the caller's bytes in place; it never writes to a stream opened "rb".
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (file == nullptr) return 0;
  ExtractionContext* ctx = static_cast<ExtractionContext*>(AllocZeroed(sizeof(ExtractionContext)));
  ctx->archiveStream = file;
  if (LocateArchive(*ctx) != kArchiveNotFound) {
    int32_t walk = BeginWalk(*ctx);
    int32_t lastBlock = -1;
    size_t steps = 0;
    while ((walk = NextEntry(*ctx)) == kWalkEntry) {
      if (++steps > size / 7 + 1) FuzzFail("the walk does not end");
      if (ctx->blockStart <= lastBlock) FuzzFail("the walk went backwards");
      if (ctx->nextBlockPosition > int64_t(size)) FuzzFail("an entry reaches past the file");
      lastBlock = ctx->blockStart;
      CheckName(ctx->entryName);
    }
    if (walk != kWalkEnd && walk != kWalkDamaged && walk != kWalkIncomplete) {
      FuzzFail("the walk ended in no known way");
    }
    if (NextEntry(*ctx) != walk) FuzzFail("an ended walk went on");
  }
  std::fclose(file);
  FreeAndNull(ctx);
  return 0;
}

std::vector<uint8_t> FuzzGenerate(std::mt19937& random, int index) {
  return GenerateArchive(random, index);
}
