// The file-prefix rule and the two-language install-file message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_test_support.h"
#include "settings/product_settings.h"

namespace {

TEST(FilePrefix, IsTheMaskUpToItsFirstStar) {
  struct Case {
    const char* mask;
    // The capacity includes the terminator: with 4, "ABCDEFG*" keeps three letters, although its
    // star comes only after the seventh.
    int capacity;
    const char* expected;
  };
  const Case cases[] = {
      {"MRVN*.*", 64, "MRVN"},
      {"MRVN.EXE", 64, "MRVN.EXE"},  // no star: the whole mask
      {"*.*", 64, ""},
      {"ABCDEFG*", 4, "ABC"},        // cut to the buffer, always terminated
  };
  for (const Case& c : cases) {
    char prefix[64];
    CutMaskAtWildcard(c.mask, prefix, c.capacity);
    EXPECT_STREQ(prefix, c.expected) << c.mask;
  }
  // This call takes no argument and leaves its result in the global FilePrefix, which is read
  // directly here.
  DeriveFilePrefix();
  EXPECT_STREQ(FilePrefix, "MRVN");
}

TEST(ReportInstallFileError, ShowsTheTextOfTheInterfaceLanguage) {
  struct Case {
    int32_t language;
    std::vector<std::string> expectedTexts;
  };
  // The language "none" expects an empty list: no message may be shown at all.
  const Case cases[] = {
      {kUiLanguageNone, {}},
      {kUiLanguageEnglish, {"Cannot install file."}},
      {kUiLanguageGerman, {"Kann nicht die Datei installieren."}},
  };
  // UiLanguage is a global that the message functions read when they are called. The old value is
  // kept here and put back at the end, so that later tests do not inherit a language.
  const int32_t saved = UiLanguage;
  for (const Case& c : cases) {
    RecordingDialog dialog;
    UiLanguage = c.language;
    ReportInstallFileError(dialog.handle(), "C:\\Tessel\\MRVN.EXE");
    // A fatal check, because the loop below indexes the messages by the expected count.
    ASSERT_EQ(dialog.messages.size(), c.expectedTexts.size()) << "language " << c.language;
    for (size_t i = 0; i < c.expectedTexts.size(); i++) {
      EXPECT_EQ(dialog.messages[i].text, c.expectedTexts[i]);
      // The path is shown as the caption only; the text stays the same for every file.
      EXPECT_EQ(dialog.messages[i].caption, "C:\\Tessel\\MRVN.EXE");
    }
  }
  UiLanguage = kUiLanguageGerman;
  EXPECT_STREQ(CreatePathErrorText(), "Kann nicht Verzeichnis erstellen.");
  UiLanguage = kUiLanguageEnglish;
  EXPECT_STREQ(CreatePathErrorText(), "Cannot create path.");
  UiLanguage = saved;
}

}  // namespace
