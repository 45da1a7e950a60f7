// Date styles, date text and the calendar functions of the xBase language.
#pragma once

#include <cstdint>

namespace xbase {

// The date style for the user's default language.
uint8_t DateTypeFromLanguage();
// The same for a given Windows-style language identifier.
uint8_t DateTypeFromLangID(uint16_t langId);

}  // namespace xbase
