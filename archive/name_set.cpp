// A set of names for one run (see name_set.h): open addressing over a power of two of slots, at
// most half of them used, and the names in one growing text. A set holds one kind of match: a
// set of names found in any letter case hashes the folded characters, so that every case of a
// name lands on the same chain.
#include "archive/name_set.h"

#include <cstring>

#include "archive/zeroed_memory.h"
#include "platform/name_case.h"

namespace {

constexpr uint32_t kFirstSlotCount = 64;
constexpr uint32_t kFirstTextSize = 1024;

uint32_t HashOf(const char* name, int match) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (const char* c = name; *c != '\0'; c++) {
    const char folded = match == kMatchAnyCase ? FoldNameCharacter(*c) : *c;
    hash = (hash ^ static_cast<uint8_t>(folded)) * 16777619u;
  }
  return hash;
}

bool SameName(const char* a, const char* b, int match) {
  return match == kMatchAnyCase ? SameNameIgnoringCase(a, b) : strcmp(a, b) == 0;
}

void Place(uint32_t* slots, uint32_t slotCount, uint32_t hash, uint32_t value) {
  uint32_t at = hash & (slotCount - 1);
  while (slots[at] != 0) at = (at + 1) & (slotCount - 1);
  slots[at] = value;
}

// Doubles the slots (or makes the first ones) and places every name again.
bool GrowSlots(NameSet& set, int match) {
  const uint32_t count = set.slotCount == 0 ? kFirstSlotCount : set.slotCount * 2;
  if (count == 0 || count > UINT32_MAX / sizeof(uint32_t)) return false;
  uint32_t* const slots = static_cast<uint32_t*>(AllocZeroed(count * sizeof(uint32_t)));
  if (slots == nullptr) return false;
  for (uint32_t i = 0; i < set.slotCount; i++) {
    const uint32_t value = set.slots[i];
    if (value != 0) Place(slots, count, HashOf(set.text + value, match), value);
  }
  FreeAndNull(set.slots);
  set.slots = slots;
  set.slotCount = count;
  return true;
}

bool GrowText(NameSet& set, size_t needed) {
  uint64_t size = set.textSize == 0 ? kFirstTextSize : set.textSize;
  while (size < uint64_t(set.textUsed) + needed) size *= 2;
  if (size > UINT32_MAX) return false;
  char* const text = static_cast<char*>(AllocZeroed(static_cast<size_t>(size)));
  if (text == nullptr) return false;
  if (set.textUsed != 0) memcpy(text, set.text, set.textUsed);
  FreeAndNull(set.text);
  set.text = text;
  set.textSize = static_cast<uint32_t>(size);
  return true;
}

}  // namespace

bool AddName(NameSet& set, const char* name, int match) {
  const size_t length = strlen(name);
  if (uint64_t(set.nameCount + 1) * 2 > set.slotCount && !GrowSlots(set, match)) return false;
  if (uint64_t(set.textUsed) + length + 2 > set.textSize && !GrowText(set, length + 2)) return false;
  const uint32_t at = set.textUsed;
  set.text[at] = 1;
  memcpy(set.text + at + 1, name, length + 1);
  set.textUsed += static_cast<uint32_t>(length + 2);
  // A slot holds the offset of the characters; the flag byte stands right before them.
  Place(set.slots, set.slotCount, HashOf(name, match), at + 1);
  set.nameCount++;
  return true;
}

const char* NextMatch(const NameSet& set, const char* name, int match, uint32_t* cursor) {
  if (set.slotCount == 0) return nullptr;
  const uint32_t mask = set.slotCount - 1;
  // The cursor is the number of slots of the chain already looked at.
  const uint32_t start = HashOf(name, match) & mask;
  for (uint32_t step = *cursor; step < set.slotCount; step++) {
    const uint32_t value = set.slots[(start + step) & mask];
    if (value == 0) break;
    const char* const candidate = set.text + value;
    if (candidate[-1] == 1 && SameName(candidate, name, match)) {
      *cursor = step + 1;
      return candidate;
    }
  }
  *cursor = set.slotCount;
  return nullptr;
}

void RemoveFound(NameSet& set, const char* found) {
  set.text[found - set.text - 1] = 0;
}

void ReleaseNameSet(NameSet& set) {
  FreeAndNull(set.text);
  FreeAndNull(set.slots);
  set = NameSet{};
}
