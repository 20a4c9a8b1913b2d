// A stand-in for the setup dialog and the system services behind the language and target-folder
// rules: check boxes and control texts, the system language, the product's INI file, the registry
// and the Windows directory. File searches and existence tests go to the real file system, so
// that a test lays out a previous install folder as files in a temporary folder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "platform/platform.h"

struct FakeDialog {
  FakeDialog();
  WindowHandle handle() { return &host; }

  std::map<int, bool> checked;                    // check boxes by control id
  std::map<int, std::string> texts;               // control texts by id
  int textsSet = 0;                               // calls that set a control text
  PosixDialog host;
};

// What the fake system holds. Reset() gives an English machine with an empty registry, no INI
// files and C:\WINDOWS as its Windows directory.
struct FakeSystem {
  uint16_t systemLanguage;
  std::string windowsDirectory;
  std::map<std::pair<int, std::string>, std::string> registry;  // (root, key\value) -> text
  std::map<std::string, std::string> ini;                       // path|section|key -> value
  int iniWrites;
  void Reset();
};
extern FakeSystem Fake;

std::string IniEntry(const std::string& path, const std::string& section, const std::string& key);
