// A set of names for one run of the extraction: the folders whose leftovers the run has removed,
// and the names in the target folder that a letter-case rule claims. Each is looked up once per
// entry, so a payload of many entries costs a hash lookup each, never a search through all.
//
// Flat and allocated zero-filled like every buffer of the extraction: a set that starts as all
// zeroes is empty, and ReleaseNameSet gives it back as all zeroes. Internal to archive/.
#pragma once

#include <cstddef>
#include <cstdint>

struct NameSet {
  char* text;          // the names, each a flag byte (1: present, 0: gone) and its characters
  uint32_t textSize;   // bytes allocated, and used, of `text`
  uint32_t textUsed;
  uint32_t* slots;     // 0 for an empty slot, else the offset of a name's flag byte plus one
  uint32_t slotCount;  // a power of two, or 0 before the first name
  uint32_t nameCount;
};

// How names are matched: byte for byte, or as Windows matches file names (name_case.h).
enum NameMatch : int { kMatchExact = 0, kMatchAnyCase = 1 };

// Adds `name`; false when memory runs out (the set is left as it was).
bool AddName(NameSet& set, const char* name, int match);

// The names present that match `name`, one after the other: start with *cursor = 0; null when
// there are no more. Names added or removed meanwhile may or may not be met.
const char* NextMatch(const NameSet& set, const char* name, int match, uint32_t* cursor);

// Marks as gone a name that NextMatch returned, before any name is added.
void RemoveFound(NameSet& set, const char* found);

void ReleaseNameSet(NameSet& set);
