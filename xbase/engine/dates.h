// Date styles, date text and the calendar functions of the xBase language.
//
// Date text is written in one of nine styles (DateType 0..8) with two- or
// four-digit years (Century).  The routines convert it into the engine's
// month-first form "MM/DD/YY" or "MM/DD/YYYY" before they compute.  Two-digit
// years fall in the hundred years that start at CenturyEpoch; a four-digit
// year always keeps its century.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

// ---- Date style ----
// The date style for the user's default language.
uint8_t DateTypeFromLanguage();
// The same for a given Windows-style language identifier.
uint8_t DateTypeFromLangID(uint16_t langId);
// Sets DateType (0 for 9 or more) and the short-date format and date
// separator of platform::Formats() to the form of that style.
void SetDateType(uint8_t type);
// The blank date of a style: blanks for the digits, a two-blank year, or a
// four-blank year with Century ("  /  /  ", "    .  .  ", ...).
std::string EmptyDatePicture(uint8_t type);

// ---- Conversions between a style and the month-first form ----
// Date text of the current DateType to the month-first form.  Text without
// any of the separators "/", "-" or "." is left as it is.
void DateToInternal(std::string& date);
// Month-first text to the current DateType.
void InternalToDate(std::string& date);

// ---- Century window ----
// The first year of the century that the two-digit year `yy` falls in.
uint16_t CenturyBase(std::string_view yy);
// The two leading digits of CenturyBase(yy): "19", "20", ...
std::string CenturyPrefix(std::string_view yy);
// With Century on, a two-digit year gets its century in front and shorter
// texts are filled with "0" up to four digits; with Century off the text is
// returned as it is.
std::string ExpandYear(std::string_view year);

// ---- Validation ----
// Checks date text of the current DateType and rewrites it in normal form
// (two-digit day and month; the year in four digits with Century, else in
// two digits unless the window would move it to another century).  A blank
// date is valid.  On false the text is left unchanged.
bool ValidDate(std::string& date);
bool IsLeapYear(int year);
// Whether date text holds no digits, only blanks and date separators.
bool IsBlankDate(std::string_view date);
// Reads date text of the current DateType as a calendar day (a two-digit year
// by the window, a four-digit year as written).  False for a blank date and
// for text that is not a real day.
bool ReadDate(std::string_view date, int& year, int& month, int& day);
// Splits text in the written form of the current DateType (8 or 10
// characters, the style's separators in their places) into its parts as they
// stand, digits or not; false for text of any other form.
bool SplitWrittenDate(std::string_view date, std::string_view& month, std::string_view& day,
                      std::string_view& year);
// The date in the current DateType, its year written as ValidDate writes it.
std::string DateText(int year, int month, int day);
// DateText into `out`, which has room for 10 characters; the text's length.
std::size_t DateTextTo(char* out, int year, int month, int day);
// The date as a table stores it: "YYYYMMDD".
std::string DateDigits(int year, int month, int day);
// Date text of the current DateType from month, day and year text placed as
// they stand (nothing filled in, no year read through the window), into
// `out`, which has room for the parts and two separators; the text's length.
std::size_t ComposeDateTo(char* out, std::string_view month, std::string_view day, std::string_view year);

// ---- Calendar functions (date text of the current DateType) ----
// Day of the week, 1 = Sunday .. 7 = Saturday; 0 for a blank or unreadable date.
int DOW(std::string_view date);
// Day name padded to the width of the style's name block; 10 blanks for a
// blank date.  Names are code page 850 text (Russian: code page 866).
std::string CDOW(std::string_view date);
// Month name padded likewise; 9 blanks for a blank date or a month outside 1..12.
std::string CMONTH(std::string_view date);
// "YYYYMMDD"; eight blanks for a blank date.
std::string DTOS(std::string_view date);
// The numbers at the month, day and year positions of the month-first form.
// YEAR gives the year as written (two digits give a value below 100).  Text
// that is not a number gives 0, except that MONTH reads its leading digits.
int MONTH(std::string_view date);
int DAY(std::string_view date);
int YEAR(std::string_view date);

// ---- Time text ----
// Failure code of the latest CheckTime: 0, or 239 (no ":" after the hours /
// too much text after it), 240 (not a number), 241 (out of range).
extern uint16_t TimeErrorCode;
// Checks a time of day "h:m[:s]" with an optional "AM"/"PM" (hour at most
// 12) or "N."/"M." (noon or midnight: 12:00:00 only) and rewrites it as
// "hh:mm[:ss]" followed by the suffix.  On false the text is left unchanged
// and TimeErrorCode tells why.
bool CheckTime(std::string& text);

}  // namespace xbase
