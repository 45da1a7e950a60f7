/*
 * Converts dates, numbers and messages to and from text, following the FormatSettings that
 * Formats() returns. A TDateTime counts days from 30 December 1899; conversions go through
 * std::chrono by shifting by the 1970 offset. Dates are written and read by the short date format
 * and the date separator. Numbers are written with 15 significant digits and read with the decimal
 * separator. FormatFloat lays a value out by a picture of up to three sections, for positive,
 * negative and zero values. Each Str-to function throws EConvertError where its Try counterpart
 * answers false.
 */
#include "platform/dataset/conversions.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/dataset/exceptions.h"
#include "platform/os/clock.h"
#include "platform/os/format_settings.h"

namespace platform {
namespace {

// Days from 30 December 1899 to 1 January 1970.
constexpr int kUnixEpochOffset = 25569;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Digits of a number padded with zeros in front to `width`.
std::string Padded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Whole number text made of digits only.
bool ReadDigits(std::string_view text, int& value) {
  // At most four digits are accepted, so any year up to 9999 fits and the int cannot overflow.
  // Empty text fails.
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

}  // namespace

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// ---- Dates ----

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  using namespace std::chrono;
  if (year < 1 || year > 9999) return false;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  // month and day are first checked as ints, because the unsigned casts would turn a negative
  // value into a large one. ymd.ok() then rejects a day past the month's end, such as 29 February
  // in a year that is not a leap year.
  if (month < 1 || month > 12 || day < 1 || !ymd.ok()) return false;
  // For example, day 0 of sys_days encodes to 25569.
  out = static_cast<TDateTime>(sys_days{ymd}.time_since_epoch().count() + kUnixEpochOffset);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime out;
  if (!TryEncodeDate(year, month, day, out)) throw EConvertError("Invalid argument to date encode");
  return out;
}

bool DecodeDate(TDateTime value, int& year, int& month, int& day) {
  using namespace std::chrono;
  // 1 January 0001 and 31 December 9999.
  constexpr double kFirst = -693593, kLast = 2958465;
  if (!std::isfinite(value)) return false;
  // Flooring drops the time of day, so -0.5 falls on day -1.
  const double whole = std::floor(value);
  if (whole < kFirst || whole > kLast) return false;
  const year_month_day ymd{sys_days{days{static_cast<int>(whole) - kUnixEpochOffset}}};
  year = static_cast<int>(ymd.year());
  month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  return true;
}

std::string DateToStr(TDateTime value) {
  int y, m, d;
  if (!DecodeDate(value, y, m, d)) return {};
  const FormatSettings& f = Formats();
  const std::string& format = f.ShortDateFormat;
  std::string out;
  // The format is walked in runs of one repeated character. For example, "dd/MM/yyyy" with day 5,
  // month 3 and year 1987 gives "05", a separator, "03", a separator, then "1987".
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case 'd': out += run >= 2 ? Padded(d, 2) : std::to_string(d); break;
      case 'M': out += run >= 2 ? Padded(m, 2) : std::to_string(m); break;
      // One or two y characters write the last two digits of the year; three or more write four
      // digits.
      case 'y': out += run >= 3 ? Padded(y, 4) : Padded(y % 100, 2); break;
      // A "/" in the format stands for the current date separator, repeated as many times as it
      // appears in the run.
      case '/': out.append(run, f.DateSeparator); break;
      default: out.append(run, c); break;
    }
    i += run;
  }
  return out;
}

bool TryStrToDate(std::string_view text, TDateTime& out) {
  const FormatSettings& f = Formats();
  // The order of day, month and year in the format.
  std::string order;
  for (char c : f.ShortDateFormat)
    if ((c == 'd' || c == 'M' || c == 'y') && order.find(c) == std::string::npos) order += c;
  // A format that lacks any of d, M or y falls back to month-day-year order.
  if (order.size() != 3) order = "Mdy";

  int parts[3];
  std::size_t yearDigits = 0;
  std::string_view rest = Trim(text);
  for (int k = 0; k < 3; ++k) {
    // The first two parts each end at a separator; the third part takes the rest of the text.
    const std::size_t sep = k < 2 ? rest.find(f.DateSeparator) : std::string_view::npos;
    if (k < 2 && sep == std::string_view::npos) return false;
    const std::string_view part = Trim(rest.substr(0, sep));
    if (!ReadDigits(part, parts[k])) return false;
    if (order[static_cast<std::size_t>(k)] == 'y') yearDigits = part.size();
    rest = k < 2 ? rest.substr(sep + 1) : std::string_view();
  }
  auto part = [&](char letter) { return parts[order[0] == letter ? 0 : order[1] == letter ? 1 : 2]; };
  int year = part('y');
  // A year of one or two digits is placed in the century-long window that starts
  // kTwoDigitYearWindow years before this year. If that base were 1974, "80" would become 1980,
  // and "05" would become 1905 and then 2005.
  if (yearDigits <= 2) {
    const int base = Today().year - kTwoDigitYearWindow;
    year += base / 100 * 100;
    if (year < base) year += 100;
  }
  return TryEncodeDate(year, part('M'), part('d'), out);
}

TDateTime StrToDate(std::string_view text) {
  TDateTime out;
  if (!TryStrToDate(text, out)) throw EConvertError(Quoted(text) + " is not a valid date");
  return out;
}

// ---- Numbers ----

std::string FloatToStr(double value) {
  char buffer[64];
  // 15 significant digits in general form, so 0.1 is written as "0.1".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  for (char& c : text) {
    if (c == '.') c = Formats().DecimalSeparator;
    // The exponent letter is written in upper case, so "1e+20" becomes "1E+20".
    if (c == 'e') c = 'E';
  }
  return text;
}

bool TryStrToFloat(std::string_view text, double& out) {
  std::string s(Trim(text));
  const char separator = Formats().DecimalSeparator;
  // When the separator is not a dot, a dot in the text is refused instead of being read as the
  // decimal point.
  if (separator != '.' && s.find('.') != std::string::npos) return false;
  for (char& c : s)
    if (c == separator) c = '.';
  // A leading plus is removed because from_chars does not accept one.
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // The whole text must be read. "inf" and "nan" are parsed by from_chars, but isfinite refuses
  // them.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

double StrToFloat(std::string_view text) {
  double out;
  if (!TryStrToFloat(text, out)) throw EConvertError(Quoted(text) + " is not a valid floating point value");
  return out;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt(std::string_view text, int64_t& out) {
  std::string_view s = Trim(text);
  // Values out of int64 range fail through ec, and trailing characters fail through end.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return false;
  out = value;
  return true;
}

int64_t StrToInt(std::string_view text) {
  int64_t out;
  if (!TryStrToInt(text, out)) throw EConvertError(Quoted(text) + " is not a valid integer value");
  return out;
}

// ---- Number pictures ----

namespace {

// One section of a number picture, taken apart.
struct Picture {
  std::string prefix;  // literal text before the first digit placeholder
  std::string suffix;  // literal text after it
  int minInteger = 0;  // integer digits always written
  int minDecimals = 0;
  int maxDecimals = 0;
  bool thousands = false;
};

// The sections of a picture, split at ";" outside quotes.
std::vector<std::string_view> PictureSections(std::string_view picture) {
  std::vector<std::string_view> sections;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    // A semicolon inside single or double quotes stays part of the section.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(picture.substr(start, i - start));
      start = i + 1;
    }
  }
  // There is always at least one section, even for an empty picture.
  sections.push_back(picture.substr(start));
  return sections;
}

Picture ReadPicture(std::string_view section) {
  Picture p;
  bool placeholders = false;  // a digit placeholder has been seen
  bool decimals = false;      // the decimal point has been seen
  // A "#" before the first "0" of the integer part is optional; every placeholder from that "0" on
  // counts toward minInteger, so "#0#" gives 2.
  bool firstZero = false;     // the integer part's first "0" has been seen
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    std::string& literal = placeholders ? p.suffix : p.prefix;
    if (c == '"' || c == '\'') {
      const std::size_t end = section.find(c, i + 1);
      // A quote that is never closed takes the rest of the section as literal text.
      const std::size_t stop = end == std::string_view::npos ? section.size() : end;
      literal.append(section.substr(i + 1, stop - i - 1));
      i = stop;
    } else if (c == '0' || c == '#') {
      placeholders = true;
      if (decimals) {
        ++p.maxDecimals;
        // minDecimals becomes the position of the last "0" after the point, so ".0#0#" gives
        // minDecimals 3 and maxDecimals 4.
        if (c == '0') p.minDecimals = p.maxDecimals;
      } else {
        if (c == '0') firstZero = true;
        if (firstZero) ++p.minInteger;
      }
    } else if (c == '.') {
      // Every point after the first is ignored.
      if (decimals) continue;
      decimals = true;
      placeholders = true;
    } else if (c == ',') {
      // A comma anywhere before the point turns on grouping; a comma after the point is dropped.
      if (!decimals) p.thousands = true;
    } else {
      literal += c;
    }
  }
  return p;
}

// The decimal digits of a non-negative value rounded on 15 significant
// digits and then half away from zero to `decimals` places: the digits
// before the point (no leading zeros, possibly none) and exactly `decimals`
// digits after it.
void RoundedDigits(double value, int decimals, std::string& integer, std::string& fraction) {
  char buffer[64];
  // Scientific form with 14 decimals gives 15 significant digits. For example, 1234.5 gives
  // mantissa "123450000000000" and exponent 3.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  std::string mantissa;
  int exponent = 0;
  if (ec == std::errc()) {
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    for (char c : text.substr(0, e))
      if (c != '.') mantissa += c;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  }
  // The value is 0.<mantissa> times ten to the power of `point`.
  int point = exponent + 1;
  std::string digits = mantissa;
  const int keep = point + decimals;  // digits that stay
  // A value too small to reach the last kept place leaves no digits. For example, 0.0004 with 2
  // decimals has point -3 and keep -1.
  if (keep < 0) {
    digits.clear();
  } else if (keep < static_cast<int>(digits.size())) {
    // Only the first dropped digit is looked at. For example, 1234.5 with 0 decimals keeps 4
    // digits, and the dropped "5" rounds the result up to 1235.
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        digits.insert(digits.begin(), '1');
        ++point;
      }
    }
  }
  // Lay the digits out around the point.
  if (point > 0) {
    integer = digits.substr(0, std::min<std::size_t>(digits.size(), static_cast<std::size_t>(point)));
    // When the point lies beyond the last digit, zeros are added to fill the integer part.
    integer.append(static_cast<std::size_t>(point) - integer.size(), '0');
    fraction = digits.size() > static_cast<std::size_t>(point) ? digits.substr(static_cast<std::size_t>(point)) : "";
  } else {
    integer.clear();
    // With point at or below zero, -point zeros go after the decimal point and before the digits.
    fraction = std::string(static_cast<std::size_t>(-point), '0') + digits;
  }
  fraction.resize(static_cast<std::size_t>(decimals), '0');
  const std::size_t first = integer.find_first_not_of('0');
  // Leading zeros are removed, so a value below 1 has an empty integer part.
  integer.erase(0, first == std::string::npos ? integer.size() : first);
}

std::string WriteByPicture(const Picture& p, double magnitude, bool minus) {
  std::string integer, fraction;
  RoundedDigits(magnitude, p.maxDecimals, integer, fraction);
  // Whether the value is zero is tested after rounding and before padding, so no "-0" is written.
  const bool zero = integer.empty() && fraction.find_first_not_of('0') == std::string::npos;
  if (static_cast<int>(integer.size()) < p.minInteger)
    integer.insert(0, static_cast<std::size_t>(p.minInteger) - integer.size(), '0');
  while (static_cast<int>(fraction.size()) > p.minDecimals && fraction.back() == '0') fraction.pop_back();
  if (p.thousands) {
    // A separator goes in every three digits from the right, so 1234567 becomes 1,234,567.
    for (int at = static_cast<int>(integer.size()) - 3; at > 0; at -= 3)
      integer.insert(static_cast<std::size_t>(at), 1, Formats().ThousandSeparator);
  }
  std::string out;
  if (minus && !zero) out += '-';
  out += p.prefix;
  out += integer;
  if (!fraction.empty()) {
    out += Formats().DecimalSeparator;
    out += fraction;
  }
  out += p.suffix;
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view picture, double value) {
  // An empty picture or a non-finite value falls back to FloatToStr.
  if (picture.empty() || !std::isfinite(value)) return FloatToStr(value);
  const std::vector<std::string_view> sections = PictureSections(picture);
  const Picture positive = ReadPicture(sections[0]);
  // A negative value under a non-empty second section is written without a minus sign; any sign
  // comes from that section's own literal text.
  if (value < 0 && sections.size() >= 2 && !sections[1].empty())
    return WriteByPicture(ReadPicture(sections[1]), -value, false);
  // The third section is used when the value rounds to zero at the first section's decimals. For
  // example, 0.004 under "0.00" rounds to zero and so takes the third section.
  if (sections.size() >= 3 && !sections[2].empty()) {
    std::string integer, fraction;
    RoundedDigits(std::fabs(value), positive.maxDecimals, integer, fraction);
    if (integer.empty() && fraction.find_first_not_of('0') == std::string::npos)
      return WriteByPicture(ReadPicture(sections[2]), 0, false);
  }
  return WriteByPicture(positive, std::fabs(value), value < 0);
}

// ---- Formatting ----

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A lone "%" at the end of the format is copied as it is.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char spec = format[++i];
    if (spec == '%') {
      out += '%';
    } else if ((spec == 's' || spec == 'd') && next != args.end()) {
      if (const auto* text = std::get_if<std::string>(&next->value))
        out += *text;
      else
        out += std::to_string(std::get<int64_t>(next->value));
      ++next;
    } else {
      // Any other spec is written unchanged, together with its "%".
      out += '%';
      out += spec;
    }
  }
  return out;
}

// ---- Exceptions ----

void Abort() { throw EAbort(); }

void DatabaseError(std::string_view message, std::string_view componentName) {
  // A component name goes before the message, as "Name: message".
  if (componentName.empty()) throw EDatabaseError(std::string(message));
  throw EDatabaseError(std::string(componentName) + ": " + std::string(message));
}

}  // namespace platform
