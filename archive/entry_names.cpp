// Which entry names Windows can create as plain files and folders.
//
// Windows refuses some characters outright, drops a trailing dot or space without a word (so
// "x." and "x" would be the same file), and opens a device instead of a file for the reserved
// device names, whatever extension follows them. A name that passes here means the same file on
// every Windows system.
#include "archive/entry_names.h"

#include <cstddef>
#include <cstring>

#include "platform/device_names.h"
#include "platform/name_case.h"
#include "platform/platform.h"
#include "settings/paths.h"

namespace {

bool IsReservedCharacter(unsigned char c) {
  return c < 0x20 || strchr("<>:\"|?*", c) != nullptr;
}

// Whether part[0..length) has the form of a short name that Windows makes for a longer name: a
// base of at most 8 characters ending in '~' and one or more digits, with something before the
// '~', then at most one dot and an extension of at most 3 characters.
bool IsShortNameForm(const char* part, size_t length) {
  size_t base = 0;
  while (base < length && part[base] != '.') base++;
  const size_t extension = base < length ? length - base - 1 : 0;
  if (base > 8 || extension > 3) return false;
  if (base < length && memchr(part + base + 1, '.', extension) != nullptr) return false;
  size_t digits = 0;
  while (digits < base && part[base - 1 - digits] >= '0' && part[base - 1 - digits] <= '9') digits++;
  return digits > 0 && base >= digits + 2 && part[base - 1 - digits] == '~';
}

// The build's rule is a second instance, so that the setup carries only the extraction's.
template <bool payload>
int CheckPart(const char* part, size_t length, unsigned char* character) {
  if (length == 0) return kNameEmptyPart;
  for (size_t i = 0; i < length; i++) {
    if (IsReservedCharacter(static_cast<unsigned char>(part[i]))) {
      *character = static_cast<unsigned char>(part[i]);
      return kNameReservedCharacter;
    }
  }
  if (part[length - 1] == '.' || part[length - 1] == ' ') return kNameBadEnding;
  if (IsDeviceName(part, length)) return kNameDevice;
  const size_t prefixLength = sizeof kTemporaryPrefix - 1;
  if (length >= prefixLength && SameLettersIgnoringCase(part, kTemporaryPrefix, prefixLength)) {
    return kNameTemporary;
  }
  if (payload && IsShortNameForm(part, length)) return kNameShortForm;
  return kNamePlain;
}

template <bool payload>
WindowsNameFault CheckName(const char* name) {
  WindowsNameFault fault = {kNamePlain, nullptr, 0, 0};
  const char* part = name;
  for (;;) {
    const char* const end = strchr(part, '\\');
    const size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
    fault.verdict = CheckPart<payload>(part, length, &fault.character);
    if (fault.verdict != kNamePlain) {
      fault.part = part;
      fault.partLength = length;
      return fault;
    }
    if (!end) return fault;
    part = end + 1;
  }
}

}  // namespace

int CheckWindowsName(const char* name) { return CheckName<false>(name).verdict; }

int CheckPayloadName(const char* name) { return CheckName<true>(name).verdict; }

WindowsNameFault FindPayloadNameFault(const char* name) { return CheckName<true>(name); }

bool EntryPathFits(size_t folderLength, const char* name) {
  const size_t longest = static_cast<size_t>(kMaxPath) - 1;
  const size_t folders = LeafOffset(name);
  return folderLength <= longest && strlen(name) <= longest - folderLength &&
         folders + kTemporaryLeafLength <= longest - folderLength;
}
