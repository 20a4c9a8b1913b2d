#include "setup_test_support.h"

#include "settings/product_settings.h"
#include "setup/dialog_ids.h"
#include "setup/languages.h"
#include "setup/target_folder.h"

void ResetSetupState() {
  SetupChoices = kDefaultInstallChoices;
  Fake.Reset();
}

std::string OpenDialog(FakeDialog& dialog) {
  char folder[kMaxPath];
  DefaultTargetFolder(folder);
  if (IsGermanSystem()) ApplyGermanDefault();
  ShowLanguagePacks(dialog.handle());
  UpdateUiLanguage(dialog.handle());
  KeepOneLanguage(dialog.handle());
  return folder;
}

void ClickBox(FakeDialog& dialog, int boxId) {
  dialog.checked[boxId] = !dialog.checked[boxId];
  if (boxId == IDC_GERMAN || boxId == IDC_ENGLISH) {
    UpdateUiLanguage(dialog.handle());
    ReadLanguagePacks(dialog.handle());
    KeepOneLanguage(dialog.handle());
  }
}
