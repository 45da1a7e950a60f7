// The user's language and regional settings, read from the POSIX locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Windows-style language identifier: primary language in the low 10 bits,
// sublanguage above.  Derived from LC_ALL, LC_MESSAGES or LANG (the first
// that is set and not empty); US English when none names a language.
uint16_t UserDefaultLangID();
// The same for a locale name such as "de_DE.UTF-8".
uint16_t LangIDFromLocaleName(std::string_view name);

inline constexpr uint16_t kLangGerman = 0x07;
inline constexpr uint16_t kLangEnglish = 0x09;
inline constexpr uint16_t kLangSpanish = 0x0A;
inline constexpr uint16_t kLangFrench = 0x0C;
inline constexpr uint16_t kLangItalian = 0x10;
inline constexpr uint16_t kLangRussian = 0x19;
inline constexpr uint16_t kLangUsEnglish = 0x0409;

inline constexpr uint16_t PrimaryLang(uint16_t id) { return id & 0x3FF; }
inline constexpr uint16_t SubLang(uint16_t id) { return id >> 10; }

}  // namespace platform
