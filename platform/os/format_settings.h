// The program's short-date format and number separators, in the form the
// dataset layer and the data-aware controls read them, and the regional
// settings of the POSIX locale that they start from.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct FormatSettings {
  // Letters d, M and y stand for day, month and year; "yyyy" is a
  // four-digit year.  Text is ANSI (code page 1252).
  std::string ShortDateFormat = "MM/dd/yyyy";
  char DateSeparator = '/';
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
};

// The settings in use (process-wide; user-interface thread only).
FormatSettings& Formats();

// The regional settings of a locale: the short-date format from its date
// format (LC_TIME), the separators from its number format (LC_NUMERIC).
// An empty name means the user's locale from the environment.  The C and
// POSIX locales, and a locale that is not installed, give the US settings
// with four-digit years.
FormatSettings RegionalFormats(std::string_view localeName = {});

}  // namespace platform
