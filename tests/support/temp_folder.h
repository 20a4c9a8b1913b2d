// A fresh folder under the system's temporary folder, removed with everything in it at the end;
// on Linux and, cross-built, on Windows.
#pragma once

#include <string>

struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string path;  // system form, no trailing separator; empty when none could be made
};
