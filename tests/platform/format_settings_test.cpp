#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/os/format_settings.h"
#include "tests/support/scoped_env.h"

namespace platform {
namespace {

TEST(FormatSettings, RegionalSettingsOfLocales) {
  struct Case {
    const char* locale;
    const char* format;
    char dateSeparator;
    char decimal;
    char thousands;
  };
  const Case cases[] = {
      // The C locale and locales that are not installed: US, four-digit years.
      {"C", "MM/dd/yyyy", '/', '.', ','},
      {"POSIX", "MM/dd/yyyy", '/', '.', ','},
      {"C.UTF-8", "MM/dd/yyyy", '/', '.', ','},
      {"xx_YY.UTF-8", "MM/dd/yyyy", '/', '.', ','},
      {"en_US.UTF-8", "MM/dd/yyyy", '/', '.', ','},
      {"en_GB.UTF-8", "dd/MM/yy", '/', '.', ','},
      {"de_DE.UTF-8", "dd.MM.yyyy", '.', ',', '.'},
      {"es_ES.UTF-8", "dd/MM/yy", '/', ',', '.'},
      {"fr_CA.UTF-8", "yyyy-MM-dd", '-', ',', '\xA0'},  // narrow no-break space
      {"de_CH.UTF-8", "dd.MM.yyyy", '.', '.', '\x92'},  // right single quotation mark
      // Kanji after each field, which code page 1252 lacks: "/" between the
      // fields, nothing after the last one.
      {"ja_JP.UTF-8", "yyyy/MM/dd", '/', '.', ','},
  };
  for (const auto& c : cases) {
    const FormatSettings f = RegionalFormats(c.locale);
    EXPECT_EQ(f.ShortDateFormat, c.format) << c.locale;
    EXPECT_EQ(f.DateSeparator, c.dateSeparator) << c.locale;
    EXPECT_EQ(f.DecimalSeparator, c.decimal) << c.locale;
    EXPECT_EQ(f.ThousandSeparator, c.thousands) << c.locale;
  }
}

// Starts without the environment variables that name the user's locale and
// restores them afterwards.
class EnvironmentLocale : public ::testing::Test {
 protected:
  testing_support::ScopedEnv env{"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"};
};

TEST_F(EnvironmentLocale, UserSettingsComeFromTheEnvironment) {
  const std::string processLocale = std::setlocale(LC_ALL, nullptr);
  EXPECT_EQ(RegionalFormats().ShortDateFormat, "MM/dd/yyyy");

  env.Set("LANG", "de_DE.UTF-8");
  FormatSettings f = RegionalFormats();
  EXPECT_EQ(f.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(f.DecimalSeparator, ',');

  // Dates and numbers follow their own categories.
  env.Set("LC_TIME", "en_GB.UTF-8");
  env.Set("LC_NUMERIC", "C");
  f = RegionalFormats();
  EXPECT_EQ(f.ShortDateFormat, "dd/MM/yy");
  EXPECT_EQ(f.DecimalSeparator, '.');
  EXPECT_EQ(f.ThousandSeparator, ',');

  env.Set("LC_ALL", "en_US.UTF-8");
  EXPECT_EQ(RegionalFormats().ShortDateFormat, "MM/dd/yyyy");

  // Reading the settings leaves the process's locale alone.
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

}  // namespace
}  // namespace platform
