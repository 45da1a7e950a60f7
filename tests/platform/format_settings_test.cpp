#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os/format_settings.h"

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

// Restores the environment variables that name the user's locale.
class EnvironmentLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; i < kVars.size(); ++i) {
      const char* v = std::getenv(kVars[i]);
      saved_[i] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(kVars[i]);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < kVars.size(); ++i) {
      if (saved_[i])
        setenv(kVars[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kVars[i]);
    }
  }

 private:
  static constexpr std::array<const char*, 4> kVars = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"};
  std::array<std::optional<std::string>, 4> saved_;
};

TEST_F(EnvironmentLocale, UserSettingsComeFromTheEnvironment) {
  const std::string processLocale = std::setlocale(LC_ALL, nullptr);
  EXPECT_EQ(RegionalFormats().ShortDateFormat, "MM/dd/yyyy");

  setenv("LANG", "de_DE.UTF-8", 1);
  FormatSettings f = RegionalFormats();
  EXPECT_EQ(f.ShortDateFormat, "dd.MM.yyyy");
  EXPECT_EQ(f.DecimalSeparator, ',');

  // Dates and numbers follow their own categories.
  setenv("LC_TIME", "en_GB.UTF-8", 1);
  setenv("LC_NUMERIC", "C", 1);
  f = RegionalFormats();
  EXPECT_EQ(f.ShortDateFormat, "dd/MM/yy");
  EXPECT_EQ(f.DecimalSeparator, '.');
  EXPECT_EQ(f.ThousandSeparator, ',');

  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(RegionalFormats().ShortDateFormat, "MM/dd/yyyy");

  // Reading the settings leaves the process's locale alone.
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
}

}  // namespace
}  // namespace platform
