/*
 * Turns date text from the engine into a TDateTime, and keeps the engine's decimal separator,
 * four-digit-year flag and date type in step with a locale's format settings. StartDatasetModule
 * runs that set-up once.
 */
#include "xbase/dataset/regional.h"

#include "platform/dataset/conversions.h"
#include "platform/os/format_settings.h"
#include "xbase/dataset/control_info.h"
#include "xbase/dataset/field_classes.h"
#include "xbase/engine/dates.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"

namespace xbase {

platform::TDateTime DateTextToDateTime(std::string_view text, bool strict) {
  std::string s = TrimLeftStr(text);
  // Only the first ten characters after the leading blanks are read, so any text after a full date
  // is ignored.
  if (s.size() > 10) s.resize(10);
  if (ValidDate(s)) {
    int year, month, day;
    // ValidDate wrote s in normal form; a two-digit year is read in the
    // engine's window.
    if (!ReadDate(s, year, month, day)) return 0;
    platform::TDateTime value = 0;
    return platform::TryEncodeDate(year, month, day, value) ? value : 0;
  }
  if (strict && !text.empty()) return platform::StrToDate(text);
  return 0;
}

void SyncEngineLocale(std::string_view localeName) {
  platform::FormatSettings& formats = platform::Formats();
  formats = platform::RegionalFormats(localeName);
  DecimalChar = formats.DecimalSeparator;
  Century = UpperStr(formats.ShortDateFormat).find("YYYY") != std::string::npos;
  uint8_t type = 0;
  const char first = formats.ShortDateFormat.empty() ? ' ' : formats.ShortDateFormat[0];
  if (first == 'Y' || first == 'y') {
    type = 1;
  } else if (first == 'D' || first == 'd') {
    // For example, "dd.MM.yyyy" starts with 'd' and has '.' as separator, which gives type 5, and
    // Century is true. A format that starts with 'M' keeps type 0.
    type = formats.DateSeparator == '-' ? 3 : formats.DateSeparator == '.' ? 5 : 2;
  }
  SetDateType(type);
}

void StartDatasetModule() {
  // A second call returns at once.
  static bool started = false;
  if (started) return;
  started = true;
  LogicalDisplayWords();
  SyncEngineLocale();
  InstallControlInfo();
}

}  // namespace xbase
