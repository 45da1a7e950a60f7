#include "xbase/engine/dates.h"

#include "platform/os/locale.h"

namespace xbase {

uint8_t DateTypeFromLangID(uint16_t langId) {
  const uint16_t sub = platform::SubLang(langId);
  switch (platform::PrimaryLang(langId)) {
    case platform::kLangGerman: return 5;
    case platform::kLangEnglish: return sub == 1 ? 0 : 2;
    case platform::kLangSpanish: return 6;
    case platform::kLangFrench: return sub == 3 ? 7 : 4;
    case platform::kLangItalian: return 3;
    case platform::kLangRussian: return 8;
    default: return 0;
  }
}

uint8_t DateTypeFromLanguage() { return DateTypeFromLangID(platform::UserDefaultLangID()); }

}  // namespace xbase
