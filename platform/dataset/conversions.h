// Conversions between values and their text in the program's regional
// settings (platform::Formats()): dates in the short-date format, numbers
// with its decimal separator.  Text is ANSI (code page 1252).  Failures
// raise EConvertError.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "platform/dataset/db_types.h"

namespace platform {

// `text` in single quotes, as conversion errors name the value they refuse.
std::string Quoted(std::string_view text);

// ---- Dates ----
// The day as a TDateTime; false for a day that does not exist or a year
// outside 1..9999.
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
// The calendar day of a TDateTime (its time of day ignored); false when it
// is not a number or lies outside the years 1..9999.
bool DecodeDate(TDateTime value, int& year, int& month, int& day);
// Two-digit years read by StrToDate fall in the hundred years that start
// this many years before the current year.
inline constexpr int kTwoDigitYearWindow = 50;

// The date in the short-date format ("/" in the format stands for the date
// separator).
std::string DateToStr(TDateTime value);
// Reads day, month and year in the order of the short-date format, separated
// by the date separator.
bool TryStrToDate(std::string_view text, TDateTime& out);
TDateTime StrToDate(std::string_view text);

// ---- Numbers ----
// Up to 15 significant digits, the decimal separator for the point.
std::string FloatToStr(double value);
bool TryStrToFloat(std::string_view text, double& out);
double StrToFloat(std::string_view text);
std::string IntToStr(int64_t value);
bool TryStrToInt(std::string_view text, int64_t& out);
int64_t StrToInt(std::string_view text);
// A number written by a picture such as "#,##0.00": "0" is a digit always
// written, "#" a digit written only when it counts, "." marks where the
// decimal separator goes, and a "," in the integer part asks for thousands
// separators (both separators those of Formats()).  Other characters, and
// text in single or double quotes, are copied before or after the number.
// Up to three sections separated by ";" picture positive numbers (and zero),
// negative numbers (written without their minus) and zero.  The number is
// rounded on its first 15 significant digits, then half away from zero to
// the picture's decimals; a number that rounds to zero has no minus.  An
// empty picture writes FloatToStr's text.
std::string FormatFloat(std::string_view picture, double value);

// ---- Formatting ----
// One argument of Format: text or a whole number.
struct FormatArg {
  FormatArg(std::string_view text) : value(std::string(text)) {}
  FormatArg(const std::string& text) : value(text) {}
  FormatArg(const char* text) : value(std::string(text)) {}
  template <typename T>
    requires std::is_integral_v<T>
  FormatArg(T number) : value(static_cast<int64_t>(number)) {}
  std::variant<std::string, int64_t> value;
};
// Replaces each %s and %d with the next argument (a number given for %s is
// written as text, and text for %d as it is); %% is a percent sign.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace platform
