/*
 * Checks that locale names map to the expected language identifiers, and that the user's default
 * language follows the environment, with LC_ALL over LC_MESSAGES over LANG.
 */
#include <gtest/gtest.h>

#include "platform/os/locale.h"
#include "tests/support/scoped_env.h"

namespace platform {
namespace {

TEST(Locale, LanguageIdentifiersFromLocaleNames) {
  struct Case {
    const char* name;
    uint16_t id;
  };
  // C, POSIX, C.UTF-8 and the empty name all get the same identifier as en_US.UTF-8.
  const Case cases[] = {
      {"de_DE.UTF-8", 0x0407}, {"de_AT", 0x0C07},      {"en_US.UTF-8", 0x0409},
      {"en_GB.UTF-8", 0x0809}, {"fr_CA.UTF-8", 0x0C0C}, {"fr_FR@euro", 0x040C},
      {"it_IT", 0x0410},       {"ru_RU.KOI8-R", 0x0419}, {"es_ES", 0x0C0A},
      {"C", 0x0409},           {"POSIX", 0x0409},       {"C.UTF-8", 0x0409},
      {"", 0x0409},
  };
  for (const auto& c : cases) EXPECT_EQ(LangIDFromLocaleName(c.name), c.id) << c.name;
}

TEST(Locale, UserLanguageComesFromTheEnvironment) {
  // Starts with these variables unset and restores them afterwards, so the first check sees no
  // locale at all.
  testing_support::ScopedEnv env{"LC_ALL", "LC_MESSAGES", "LANG"};
  EXPECT_EQ(UserDefaultLangID(), kLangUsEnglish);
  env.Set("LANG", "fr_CA.UTF-8");
  EXPECT_EQ(UserDefaultLangID(), 0x0C0C);
  // Each variable set here wins over the ones set before it.
  env.Set("LC_MESSAGES", "de_DE.UTF-8");
  EXPECT_EQ(UserDefaultLangID(), 0x0407);
  env.Set("LC_ALL", "ru_RU.UTF-8");
  EXPECT_EQ(UserDefaultLangID(), 0x0419);
}

}  // namespace
}  // namespace platform
