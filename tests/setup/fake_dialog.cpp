// The fake behind platform/platform_ui.h for the Linux tests of the setup's rules.
#include "fake_dialog.h"

#include <glob.h>

#include <cstring>

#include "platform/platform_ui.h"

// Answers the setup's platform calls from memory: system services come from this one global, and
// dialog calls reach the FakeDialog behind the window handle. Tests fill it before they run a rule
// and read it back afterwards. Only the file search leaves memory and looks at the real disk.
FakeSystem Fake;

namespace {

// The casts are unchecked: the handle must come from FakeDialog::handle(), whose host carries the
// dialog's address in `user`.
FakeDialog& DialogOf(WindowHandle handle) {
  return *static_cast<FakeDialog*>(static_cast<PosixDialog*>(handle)->user);
}

void RecordText(void* user, int controlId, const char* text) {
  FakeDialog& dialog = *static_cast<FakeDialog*>(user);
  dialog.texts[controlId] = text;
  dialog.textsSet++;
}

std::string RegistryName(const char* key, const char* value) {
  return std::string(key) + "\\" + value;
}

std::string SystemPath(const char* path) {
  std::string converted(path);
  for (char& c : converted) {
    if (c == '\\') c = '/';
  }
  return converted;
}

}  // namespace

// The host stores this object's address, so a copied FakeDialog would still record its texts in
// the original.
FakeDialog::FakeDialog() : host{nullptr, RecordText, this} {}

void FakeSystem::Reset() {
  systemLanguage = 0x0409;
  windowsDirectory = "C:\\WINDOWS";
  registry.clear();
  ini.clear();
  iniWrites = 0;
}

std::string IniEntry(const std::string& path, const std::string& section, const std::string& key) {
  return path + "|" + section + "|" + key;
}

// A box nobody has touched is inserted as false by the map, so it reads as unchecked.
bool PlatformIsChecked(WindowHandle dialog, int controlId) { return DialogOf(dialog).checked[controlId]; }

void PlatformCheck(WindowHandle dialog, int controlId) { DialogOf(dialog).checked[controlId] = true; }

uint16_t PlatformSystemLanguage() { return Fake.systemLanguage; }

bool PlatformFindFirstMatch(const char* pattern) {
  glob_t found;
  const bool any = glob(SystemPath(pattern).c_str(), 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  globfree(&found);
  return any;
}

void PlatformReadIniText(const char* iniPath, const char* section, const char* key, char* text,
                         uint32_t size) {
  const auto entry = Fake.ini.find(IniEntry(iniPath, section, key));
  const std::string value = entry == Fake.ini.end() ? "" : entry->second;
  // A missing key reads as empty text, and a long value is cut to size - 1 characters; size must
  // be at least 1.
  strncpy(text, value.c_str(), size - 1);
  text[size - 1] = '\0';
}

void PlatformWriteIniText(const char* iniPath, const char* section, const char* key,
                          const char* value) {
  Fake.ini[IniEntry(iniPath, section, key)] = value;
  Fake.iniWrites++;
}

bool PlatformReadRegistryText(RegistryRoot root, const char* key, const char* value, char* text,
                              uint32_t size) {
  const auto entry = Fake.registry.find({root, RegistryName(key, value)});
  text[0] = '\0';
  // The terminator needs room too: with size 10, nine characters fit and ten fail, leaving the
  // text empty.
  if (entry == Fake.registry.end() || entry->second.size() >= size) return false;
  memcpy(text, entry->second.c_str(), entry->second.size() + 1);
  return true;
}

bool PlatformWindowsDirectory(char* text, uint32_t size) {
  if (Fake.windowsDirectory.size() >= size) return false;
  memcpy(text, Fake.windowsDirectory.c_str(), Fake.windowsDirectory.size() + 1);
  return true;
}
