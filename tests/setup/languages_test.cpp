// The language rules: which boxes start checked, which texts the dialog shows, how clicks change
// them, and what the product's INI file is told after the install.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../archive/archive_test_support.h"
#include "platform/platform_ui.h"
#include "settings/product_settings.h"
#include "setup/dialog_ids.h"
#include "setup/languages.h"
#include "setup_test_support.h"

namespace {

// Runs the language rules against the fake system and compares check boxes, control texts, pack
// selections and the INI key with tables of expected results. A dialog test first sets the system
// language and any previous install, then opens the dialog, because the opening state depends on
// both; clicks follow. The INI test skips the dialog and sets the pack selections directly. Fake,
// LanguagePacks and UiLanguage are shared by all tests, so each starts from a reset.
constexpr const char* kDirKey = "Software\\Kavrin\\Dir";

// The order matches LanguagePacks: German is 0, English 1 and the other languages 2.
struct Boxes {
  bool german, english, other;
};

void ExpectBoxes(FakeDialog& dialog, Boxes expected, const std::string& what) {
  EXPECT_EQ(dialog.checked[IDC_GERMAN], expected.german) << what << ": Deutsch";
  EXPECT_EQ(dialog.checked[IDC_ENGLISH], expected.english) << what << ": English";
  EXPECT_EQ(dialog.checked[IDC_OTHER_LANGUAGES], expected.other) << what << ": other languages";
}

// Every control of the setup's text table shows its text in the language, and no other control
// was given one.
void ExpectTexts(FakeDialog& dialog, int32_t language) {
  EXPECT_EQ(SetupChoices.uiLanguage, language);
  for (const UiText& t : kUiTexts) {
    EXPECT_EQ(dialog.texts[t.controlId], language == kUiLanguageGerman ? t.german : t.english)
        << "control " << t.controlId;
  }
  EXPECT_EQ(dialog.texts.size(), std::size(kUiTexts)) << "a control outside the text table got a text";
}

// Makes `folder` a previous install holding the given files, recorded in the registry.
void PreviousInstall(const TempFolder& folder, const std::vector<std::string>& files) {
  for (const std::string& file : files) WriteText(folder.path + "/" + file, "help");
  // The fake registry is searched by key and value name joined with a backslash, so kDirKey has to
  // hold both in one string.
  Fake.registry[{kRegistryCurrentUser, kDirKey}] = EnginePath(folder.path);
}

class LanguageRules : public ::testing::Test {
 protected:
  void SetUp() override { ResetSetupState(); }
};

TEST_F(LanguageRules, OpeningBoxesAndTextsFollowSystemAndPreviousInstall) {
  struct Case {
    const char* what;
    uint16_t systemLanguage;
    bool previousFolder;
    std::vector<std::string> helpFiles;
    Boxes boxes;
    bool germanTexts;
  };
  // A Windows language id holds the primary language in its low ten bits and the sublanguage above
  // them. 0x0C07 is thus primary language 7 with sublanguage 3, while 0x0007 has sublanguage 0 and
  // is expected to open like an English system.
  const Case cases[] = {
      {"English system, first install", 0x0409, false, {}, {true, true, true}, false},
      {"German system, first install", 0x0407, false, {}, {true, false, false}, true},
      {"Swiss German system", 0x0807, false, {}, {true, false, false}, true},
      {"Austrian German system", 0x0C07, false, {}, {true, false, false}, true},
      {"Luxembourg German system", 0x1007, false, {}, {true, false, false}, true},
      {"Liechtenstein German system", 0x1407, false, {}, {true, false, false}, true},
      {"neutral German is not German", 0x0007, false, {}, {true, true, true}, false},
      {"German system overrides the previous install", 0x0407, true, {"MRVN_US.HLP"},
       {true, false, false}, true},
      // '?' is a wildcard in the search: the German file also marks the other languages.
      {"previous install with German help only", 0x0409, true, {"MRVN_DE.HLP"},
       {true, false, true}, true},
      {"previous install with English and French help", 0x0409, true,
       {"MRVN_US.HLP", "MRVN_FR.HLP"}, {false, true, true}, false},
      {"previous install without help: English comes back", 0x0409, true, {"README.TXT"},
       {false, true, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, not per row, so without this reset a row would inherit
    // the registry entry and selections of the row before.
    ResetSetupState();
    TempFolder previous;
    Fake.systemLanguage = c.systemLanguage;
    // The files and the registry entry must be in place before OpenDialog, and the folder must
    // outlive it, since the help files are searched for on the real disk.
    if (c.previousFolder) PreviousInstall(previous, c.helpFiles);
    FakeDialog dialog;
    OpenDialog(dialog);
    ExpectBoxes(dialog, c.boxes, c.what);
    ExpectTexts(dialog, c.germanTexts ? kUiLanguageGerman : kUiLanguageEnglish);
  }
}

TEST_F(LanguageRules, ClicksOnDeutschAndEnglishSwitchTextsAndKeepOneLanguage) {
  FakeDialog dialog;
  OpenDialog(dialog);  // English system: all three checked, English texts
  const int textsAtStart = dialog.textsSet;

  ClickBox(dialog, IDC_OTHER_LANGUAGES);  // calls nothing until OK
  EXPECT_EQ(dialog.textsSet, textsAtStart);
  EXPECT_NE(SetupChoices.languagePacks[2].selected, 0);

  ClickBox(dialog, IDC_ENGLISH);  // unchecking English while Deutsch is checked
  ExpectTexts(dialog, kUiLanguageGerman);
  EXPECT_EQ(SetupChoices.languagePacks[1].selected, 0);
  EXPECT_EQ(SetupChoices.languagePacks[2].selected, 0);  // the click on 203 reached the table now

  ClickBox(dialog, IDC_ENGLISH);  // checking English again
  ExpectTexts(dialog, kUiLanguageEnglish);

  const int textsBefore = dialog.textsSet;
  ClickBox(dialog, IDC_GERMAN);  // unchecking Deutsch while English is checked: nothing to set
  ClickBox(dialog, IDC_GERMAN);  // and checking it again
  EXPECT_EQ(dialog.textsSet, textsBefore);

  ClickBox(dialog, IDC_GERMAN);
  ClickBox(dialog, IDC_ENGLISH);  // both unchecked: English is checked again at once
  ExpectBoxes(dialog, {false, true, false}, "after unchecking both");
  EXPECT_EQ(SetupChoices.languagePacks[1].selected, 1);
  ExpectTexts(dialog, kUiLanguageEnglish);
}

// The text table names each control once, with a text in each language, and the two languages
// tell every text apart (one left untranslated would read the same).
TEST(LanguageTexts, EveryControlOnceInBothLanguages) {
  std::set<int> controls;
  for (const UiText& t : kUiTexts) {
    EXPECT_TRUE(controls.insert(t.controlId).second) << "control " << t.controlId << " twice";
    ASSERT_NE(t.english, nullptr);
    ASSERT_NE(t.german, nullptr);
    EXPECT_GT(std::strlen(t.english), 0u) << "control " << t.controlId;
    EXPECT_GT(std::strlen(t.german), 0u) << "control " << t.controlId;
    EXPECT_STRNE(t.english, t.german) << "control " << t.controlId;
  }
  for (const int control : {IDC_TARGET_LABEL, IDC_EXIT, IDC_LANGUAGE_GROUP, IDC_START_MENU, IDC_DESKTOP,
                            IDC_OTHER_LANGUAGES}) {
    EXPECT_EQ(controls.count(control), 1u) << "control " << control << " has no text";
  }
}

// Each pack of the product's table has its own box of the dialog, and the three boxes are those of
// German, English and the other languages, in the table's order.
TEST(LanguageBoxes, EveryPackOfTheProductHasItsOwnBox) {
  std::vector<int> boxes;
  for (const LanguagePack* row = SetupChoices.languagePacks; row->suffix != nullptr; row++) boxes.push_back(PackBox(*row));
  EXPECT_EQ(boxes, (std::vector<int>{IDC_GERMAN, IDC_ENGLISH, IDC_OTHER_LANGUAGES}));
  const LanguagePack unknown = {"_FR", 1};
  EXPECT_EQ(PackBox(unknown), 0) << "a pack the dialog has no box for";
}

TEST_F(LanguageRules, NoTextsBeforeTheFirstChoice) {
  FakeDialog dialog;
  ApplyUiTexts(dialog.handle());
  EXPECT_EQ(dialog.textsSet, 0);
}

TEST_F(LanguageRules, DetectionOfAMissingFolderChangesNothing) {
  SetupChoices.languagePacks[0].selected = 3;
  DetectInstalledPacks("\\no\\such\\folder");
  EXPECT_EQ(SetupChoices.languagePacks[0].selected, 3);
  EXPECT_EQ(SetupChoices.languagePacks[1].selected, 1);
}

TEST_F(LanguageRules, IniLanguageKeyIsRepairedAndSet) {
  struct Case {
    const char* what;
    const char* before;  // null: no key
    bool german, english, other;
    const char* after;   // null: still no key
  };
  const Case cases[] = {
      {"GR becomes DE whatever the selection", "GR", true, true, true, "DE"},
      {"anything beginning with GR becomes DE", "GRE", false, true, false, "US"},
      {"only German, no INI file", nullptr, true, false, false, "DE"},
      {"only English, lower-case value", "us", false, true, false, "US"},
      {"two packs, none named: the value stays", "DE", false, true, true, "DE"},
      {"German and English, fresh install", nullptr, true, true, false, nullptr},
      {"German and others keep US", "US", true, false, true, "US"},
      {"value naming a chosen pack stays", "DE", true, true, false, "DE"},
  };
  const char* const ini = "C:\\Tessel\\MRVN.INI";
  const std::string entry = IniEntry(ini, "Morvane", "Language");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fake.Reset();
    if (c.before) Fake.ini[entry] = c.before;
    SetupChoices.languagePacks[0].selected = c.german;
    SetupChoices.languagePacks[1].selected = c.english;
    SetupChoices.languagePacks[2].selected = c.other;
    UpdateIniLanguage(ini);
    if (c.after) {
      EXPECT_EQ(Fake.ini[entry], c.after);
    } else {
      EXPECT_EQ(Fake.ini.count(entry), 0u);
    }
  }
}

}  // namespace
