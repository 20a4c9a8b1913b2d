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
  EXPECT_STREQ(kDefaultInstallChoices.filePrefix.text, "MRVN");
}

TEST(ReportInstallFileError, ShowsTheTextOfTheInterfaceLanguage) {
  struct Case {
    int32_t language;
    std::vector<std::string> expectedTexts;
  };
  const Case cases[] = {
      {kUiLanguageNone, {}},
      {kUiLanguageEnglish, {"Cannot install file."}},
      {kUiLanguageGerman, {"Kann nicht die Datei installieren."}},
  };
  for (const Case& c : cases) {
    const char* const text = InstallFileErrorText(c.language);
    EXPECT_EQ(text ? std::vector<std::string>{text} : std::vector<std::string>{}, c.expectedTexts)
        << "language " << c.language;
#ifndef _WIN32
    // On Windows the owner is the dialog's window and the text goes to a message box, which only
    // the Wine suite's probe reads (tests/wine/setup_suite.sh); on POSIX it reaches the stand-in.
    RecordingDialog dialog;
    ReportInstallFileError(dialog.handle(), "C:\\Tessel\\MRVN.EXE", c.language);
    ASSERT_EQ(dialog.messages.size(), c.expectedTexts.size()) << "language " << c.language;
    for (size_t i = 0; i < c.expectedTexts.size(); i++) {
      EXPECT_EQ(dialog.messages[i].text, c.expectedTexts[i]);
      EXPECT_EQ(dialog.messages[i].caption, "C:\\Tessel\\MRVN.EXE");
    }
#endif
  }
  EXPECT_STREQ(CreatePathErrorText(kUiLanguageGerman), "Kann nicht Verzeichnis erstellen.");
  EXPECT_STREQ(CreatePathErrorText(kUiLanguageEnglish), "Cannot create path.");
  EXPECT_EQ(CreatePathErrorText(kUiLanguageNone), nullptr);
#ifndef _WIN32
  // The tools' message is the English one.
  RecordingDialog dialog;
  ReportInstallFileErrorInEnglish(dialog.handle(), "MRVN.EXE");
  ASSERT_EQ(dialog.messages.size(), 1u);
  EXPECT_EQ(dialog.messages[0].text, "Cannot install file.");
#endif
}

}  // namespace
