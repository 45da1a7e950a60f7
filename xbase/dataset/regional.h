// Date text and the regional settings: the engine's date style and the
// program's short-date format kept in agreement.
#pragma once

#include <string_view>

#include "platform/dataset/db_types.h"

namespace xbase {

// Date text in the engine's date style as a TDateTime: a blank date is 0; a
// two-digit year falls in the engine's century window.  Text the engine
// does not accept is 0, or with `strict` (and not empty) read with the
// short-date format, which raises EConvertError for text it cannot read.
platform::TDateTime DateTextToDateTime(std::string_view text, bool strict);
inline platform::TDateTime DateTextToDateTimeChecked(std::string_view text) {
  return DateTextToDateTime(text, true);
}

// Takes the regional settings of a locale (empty: the user's, from the
// environment) as the program's format settings, then gives the engine the
// decimal separator, the date style and four-digit years that they imply;
// the short-date format then takes the engine's form of that style.
void SyncEngineLocale(std::string_view localeName = {});

// The dataset module's start-up, once: the logical display words, then
// SyncEngineLocale from the environment.
void StartDatasetModule();

}  // namespace xbase
