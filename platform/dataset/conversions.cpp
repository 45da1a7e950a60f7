#include "platform/dataset/conversions.h"

#include <charconv>
#include <chrono>
#include <cmath>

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

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Digits of a number padded with zeros in front to `width`.
std::string Padded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Whole number text made of digits only.
bool ReadDigits(std::string_view text, int& value) {
  if (text.empty() || text.size() > 4) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return true;
}

}  // namespace

// ---- Dates ----

bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  using namespace std::chrono;
  if (year < 1 || year > 9999) return false;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                           std::chrono::day{static_cast<unsigned>(day)}};
  if (month < 1 || month > 12 || day < 1 || !ymd.ok()) return false;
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
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    std::size_t run = 1;
    while (i + run < format.size() && format[i + run] == c) ++run;
    switch (c) {
      case 'd': out += run >= 2 ? Padded(d, 2) : std::to_string(d); break;
      case 'M': out += run >= 2 ? Padded(m, 2) : std::to_string(m); break;
      case 'y': out += run >= 3 ? Padded(y, 4) : Padded(y % 100, 2); break;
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
  if (order.size() != 3) order = "Mdy";

  int parts[3];
  std::size_t yearDigits = 0;
  std::string_view rest = Trim(text);
  for (int k = 0; k < 3; ++k) {
    const std::size_t sep = k < 2 ? rest.find(f.DateSeparator) : std::string_view::npos;
    if (k < 2 && sep == std::string_view::npos) return false;
    const std::string_view part = Trim(rest.substr(0, sep));
    if (!ReadDigits(part, parts[k])) return false;
    if (order[static_cast<std::size_t>(k)] == 'y') yearDigits = part.size();
    rest = k < 2 ? rest.substr(sep + 1) : std::string_view();
  }
  auto part = [&](char letter) { return parts[order[0] == letter ? 0 : order[1] == letter ? 1 : 2]; };
  int year = part('y');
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
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  for (char& c : text) {
    if (c == '.') c = Formats().DecimalSeparator;
    if (c == 'e') c = 'E';
  }
  return text;
}

bool TryStrToFloat(std::string_view text, double& out) {
  std::string s(Trim(text));
  const char separator = Formats().DecimalSeparator;
  if (separator != '.' && s.find('.') != std::string::npos) return false;
  for (char& c : s)
    if (c == separator) c = '.';
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (s.empty()) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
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

// ---- Formatting ----

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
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
      out += '%';
      out += spec;
    }
  }
  return out;
}

// ---- Exceptions ----

void Abort() { throw EAbort(); }

void DatabaseError(std::string_view message, std::string_view componentName) {
  if (componentName.empty()) throw EDatabaseError(std::string(message));
  throw EDatabaseError(std::string(componentName) + ": " + std::string(message));
}

}  // namespace platform
