// The default target folder and the length rule of the target.
//
// The default is computed once, when the dialog opens; after that the edit field is the only
// holder of the target. A previous install folder is taken exactly as it was stored, so that a
// reinstall goes where the user put the product last time.
#include "setup/target_folder.h"

#include <cstring>

#include "platform/platform_ui.h"
#include "settings/paths.h"
#include "settings/product_settings.h"
#include "setup/languages.h"

namespace {

constexpr const char* kWindowsVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* kProgramFilesValue = "ProgramFilesDir";
// The program-files folder of German systems before it was localised through the registry.
constexpr const char* kGermanProgramFiles = "Programme";
constexpr const char* kEnglishProgramFiles = "Program Files";

}  // namespace

void ReadProgramFilesDir(char* folder) {
  PlatformReadRegistryText(kRegistryLocalMachine, kWindowsVersionKey, kProgramFilesValue, folder,
                           kMaxPath);
}

void DefaultTargetFolder(char* folder) {
  folder[0] = '\0';
  if (PlatformReadRegistryText(kRegistryCurrentUser, kProduct.productRegistryKey,
                               kProduct.installDirValue, folder, kMaxPath) &&
      folder[0] != '\0') {
    DetectInstalledPacks(folder);
    return;
  }

  ReadProgramFilesDir(folder);
  if (folder[0] == '\0') {
    // No program-files folder on record: one on the Windows drive, under the German name when a
    // folder of that name exists there.
    PlatformWindowsDirectory(folder, kMaxPath);
    CutAtLastSeparator(folder);
    AppendBackslash(folder);
    const size_t rootLength = strlen(folder);
    JoinTexts(folder, folder, kGermanProgramFiles);
    if (PathMissing(folder)) {
      folder[rootLength] = '\0';
      JoinTexts(folder, folder, kEnglishProgramFiles);
    }
  }
  AppendBackslash(folder);
  JoinTexts(folder, folder, kProduct.productFolder);
}

bool MakeTargetFull(char* target) {
  return ToFullPath(target) && TargetLeavesRoomForNames(target);
}

bool TargetLeavesRoomForNames(const char* target) {
  size_t longestName = strlen(kProduct.mainProgramFile);
  if (strlen(kProduct.uninstallerFile) > longestName) longestName = strlen(kProduct.uninstallerFile);
  const size_t iniName = strlen(SetupChoices.filePrefix.text) + strlen(".INI");
  if (iniName > longestName) longestName = iniName;
  const size_t length = strlen(target);
  const size_t separator = (length > 0 && target[length - 1] == '\\') ? 0 : 1;
  return length + separator + longestName < static_cast<size_t>(kMaxPath);
}
