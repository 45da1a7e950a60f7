/*
 * Turns a POSIX locale name into a Windows-style language identifier by looking up its language
 * part in one table and its territory in another, then packing the two numbers together.
 * UserDefaultLangID picks the locale name from the environment and passes it to
 * LangIDFromLocaleName.
 */
#include "platform/os/locale.h"

#include <cstdlib>

namespace platform {
namespace {

struct LanguageCode {
  std::string_view code;
  uint16_t primary;
};

// ISO 639 codes and their Windows primary language numbers.
constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"ro", 0x18},
    {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E},
    {"tr", 0x1F}, {"uk", 0x22}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
};

struct Sublanguage {
  uint16_t primary;
  std::string_view territory;
  uint16_t sub;
};

// Territories whose Windows sublanguage is not 1 (the language's home).
constexpr Sublanguage kSublanguages[] = {
    {0x09, "GB", 2}, {0x09, "AU", 3}, {0x09, "CA", 4}, {0x09, "NZ", 5}, {0x09, "IE", 6},
    {0x09, "ZA", 7}, {0x0C, "BE", 2}, {0x0C, "CA", 3}, {0x0C, "CH", 4}, {0x0C, "LU", 5},
    {0x07, "CH", 2}, {0x07, "AT", 3}, {0x07, "LU", 4}, {0x07, "LI", 5}, {0x0A, "MX", 2},
    {0x0A, "ES", 3}, {0x10, "CH", 2}, {0x13, "BE", 2}, {0x16, "BR", 1}, {0x16, "PT", 2},
};

}  // namespace

uint16_t LangIDFromLocaleName(std::string_view name) {
  // The language is the text before the first '_', '.' or '@', so "de_CH.UTF-8" gives "de".
  std::string_view lang = name.substr(0, name.find_first_of("_.@"));
  uint16_t primary = 0;
  // Every row is checked and the last match wins; "nb" and "no" both give 0x14.
  for (const auto& l : kLanguages)
    if (l.code == lang) primary = l.primary;
  // An unknown or empty language, such as "C" or "POSIX", gives the whole US English identifier,
  // not only its primary number.
  if (primary == 0) return kLangUsEnglish;
  std::string_view territory;
  if (auto us = name.find('_'); us != std::string_view::npos) {
    territory = name.substr(us + 1);
    territory = territory.substr(0, territory.find_first_of(".@"));
  }
  // Sublanguage 1 stands unless a row matches both language and territory: "de_CH.UTF-8" gives (2
  // << 10) | 0x07 = 0x0807, while "pt_BR" gives (1 << 10) | 0x16 = 0x0416.
  uint16_t sub = 1;
  for (const auto& s : kSublanguages)
    if (s.primary == primary && s.territory == territory) sub = s.sub;
  return static_cast<uint16_t>((sub << 10) | primary);
}

uint16_t UserDefaultLangID() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    // A variable that is set but empty is skipped, so an empty LC_ALL falls through to
    // LC_MESSAGES.
    if (value != nullptr && *value != '\0') return LangIDFromLocaleName(value);
  }
  return kLangUsEnglish;
}

}  // namespace platform
