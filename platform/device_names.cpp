// The device names of Windows (see device_names.h).
#include "platform/device_names.h"

#include <cstring>

#include "platform/name_case.h"

namespace {

// The superscript digits one, two and three of code page 1252, which Windows also accepts as the
// number of a COM or LPT device.
bool IsDeviceDigit(unsigned char c) {
  return (c >= '1' && c <= '9') || c == 0xB9 || c == 0xB2 || c == 0xB3;
}

}  // namespace

// The device name is what stands before the first dot, without trailing spaces.
bool IsDeviceName(const char* part, size_t length) {
  size_t base = 0;
  while (base < length && part[base] != '.') base++;
  while (base > 0 && part[base - 1] == ' ') base--;
  char upper[8];
  if (base < 3 || base > 7) return false;
  for (size_t i = 0; i < base; i++) upper[i] = FoldNameCharacter(part[i]);
  upper[base] = '\0';

  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : kDevices) {
    if (strcmp(upper, device) == 0) return true;
  }
  if (base == 4 && (memcmp(upper, "COM", 3) == 0 || memcmp(upper, "LPT", 3) == 0)) {
    return IsDeviceDigit(static_cast<unsigned char>(upper[3]));
  }
  return false;
}
