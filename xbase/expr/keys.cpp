#include "xbase/expr/keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "xbase/engine/dates.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"

namespace xbase {

namespace {

constexpr uint8_t kBaseExponent = 0x34;
constexpr int kMaxDigits = 20;
constexpr int kMonthStarts[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr std::string_view kSoundexDigits = "01230120022455012623010202";

int DigitCount(const uint8_t* key) { return (key[1] >> 2) & 0x1F; }
bool Negative(const uint8_t* key) { return (key[1] & 0x80) != 0; }

// Beyond the exponent's byte (10^203 and more): the greatest magnitude a
// key holds, so that all such values sort beyond every smaller one.
void GreatestMagnitude(BcdKey& key, bool negative) {
  key.fill(0x99);
  key[0] = 0xFF;
  key[1] = static_cast<uint8_t>((negative ? 0x80 : 0) | (kMaxDigits << 2) | 0x01);
}

std::string Digits(int value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

}  // namespace

int CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  return 0;
}

int CompareBcd(const uint8_t* a, const uint8_t* b) {
  const bool negA = Negative(a), negB = Negative(b);
  if (negA != negB) return negA ? -1 : 1;
  const int classA = DigitCount(a) == 0 ? 0 : a[0];
  const int classB = DigitCount(b) == 0 ? 0 : b[0];
  if (classA != classB) {
    const int magnitude = classA > classB ? 1 : -1;
    return negA ? -magnitude : magnitude;
  }
  // The count field holds up to 31, but a key has room for 20 digits; keys
  // read from a damaged index must not make the compare leave them.
  const int digits = std::min(std::max(DigitCount(a), DigitCount(b)), kMaxDigits);
  const uint16_t bytes = static_cast<uint16_t>((digits + 1) / 2);
  return negA ? CompareBytes(b + 2, a + 2, bytes) : CompareBytes(a + 2, b + 2, bytes);
}

int CompareDoubles(const uint8_t* a, const uint8_t* b) {
  double x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return x == y ? 0 : (x > y ? 1 : -1);
}

int CompareCharKeysDesc(const uint8_t* a, const uint8_t* b, uint16_t n) { return CompareBytes(b, a, n); }
int CompareBcdDesc(const uint8_t* a, const uint8_t* b) { return CompareBcd(b, a); }
int CompareDoublesDesc(const uint8_t* a, const uint8_t* b) { return CompareDoubles(b, a); }

void BcdFromText(BcdKey& key, std::string_view text, int decimals) {
  key.fill(0);
  std::size_t i = 0;
  auto at = [&](std::size_t k) { return k < text.size() ? text[k] : '\0'; };
  while (at(i) == ' ') ++i;
  bool negative = false;
  if (at(i) == '+') {
    ++i;
  } else if (at(i) == '-') {
    negative = true;
    ++i;
  }
  while (at(i) == ' ' || at(i) == '0') ++i;
  int exponent = kBaseExponent;
  bool pointSeen = false;
  if (at(i) == '.') {
    pointSeen = true;
    ++i;
    int zeros = 0;
    while (at(i) == '0') {
      ++zeros;
      ++i;
    }
    if (i < text.size()) exponent -= zeros;
  }
  // Every digit before the point counts into the exponent, also those past
  // the 20 the key holds; trailing zeros are counted among the held digits
  // only, so a digit dropped from a long number is never taken for one.
  int stored = 0, trailingZeros = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (!pointSeen && exponent <= 0xFF) ++exponent;  // past the byte it is clamped anyway
      if (stored < kMaxDigits) {
        const uint8_t digit = static_cast<uint8_t>(c - '0');
        key[2 + static_cast<std::size_t>(stored / 2)] |= stored % 2 == 0 ? static_cast<uint8_t>(digit << 4) : digit;
        ++stored;
        trailingZeros = c == '0' ? trailingZeros + 1 : 0;
      } else if (pointSeen) {
        break;  // decimals past the 20th digit change nothing
      }
    } else if (c == '.' && !pointSeen) {
      pointSeen = true;
    } else {
      break;
    }
  }
  int count = stored;
  if (!(pointSeen && decimals > trailingZeros)) {
    count -= std::min(trailingZeros, count);
    if (count >= 1 && count <= 9) count = 10;
  }
  count = std::min(count, kMaxDigits);
  if (count == 0) {  // the value zero, whatever its sign and digits
    key.fill(0);
    key[0] = kBaseExponent;
    key[1] = 0x01;
    return;
  }
  if (exponent > 0xFF) {
    GreatestMagnitude(key, negative);
    return;
  }
  if (exponent < 0) {
    // Below the exponent's byte (under 10^-53): the smallest magnitude a
    // key holds, above zero and below every greater value.
    exponent = 0;
    count = 10;
    std::fill(key.begin() + 2, key.end(), uint8_t{0});
    key[2] = 0x10;
  }
  key[0] = static_cast<uint8_t>(exponent);
  key[1] = static_cast<uint8_t>((negative ? 0x80 : 0) | (count << 2) | 0x01);
}

void BcdFromDouble(BcdKey& key, int decimals, double value) {
  if (std::isinf(value)) {
    GreatestMagnitude(key, value < 0);
    return;
  }
  // The whole text: cutting it would cut integer digits that the exponent
  // must count.
  BcdFromText(key, FixedText(value, std::max(decimals, 0)), decimals);
}

std::string SoundexCode(std::string_view input) {
  std::string text(input.substr(0, 100));
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string code = "0000";
  if (text.empty()) return code;
  auto digitOf = [](char c) { return (c >= 'A' && c <= 'Z') ? kSoundexDigits[static_cast<std::size_t>(c - 'A')] : '\0'; };
  code[0] = text[0];
  char previous = digitOf(text[0]) != '\0' ? digitOf(text[0]) : '0';
  std::size_t next = 1;
  for (std::size_t i = 1; i < text.size() && next < code.size(); ++i) {
    const char digit = digitOf(text[i]);
    if (digit == '\0' || digit == previous) continue;
    if (digit != '0') code[next++] = digit;
    previous = digit;
  }
  return code;
}

int DayOfYear(int year, int month, int day) {
  if (year < 1 || month < 1 || month > 12 || day < 1) return -1;
  const bool leap = IsLeapYear(year);
  const int leapDay = month > 2 && leap ? 1 : 0;
  const int length = kMonthStarts[month] - kMonthStarts[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day > length) return -1;
  return kMonthStarts[month - 1] + leapDay + day;
}

int64_t DaysBeforeYear(int year) {
  const int64_t y = year - 1;
  if (y < 1) return 0;
  return 365 * y + y / 4 - y / 100 + y / 400;
}

MonthDay MonthDayOf(int dayOfYear, bool leap) {
  if (leap && dayOfYear == 60) return {2, 29};
  if (leap && dayOfYear > 60) --dayOfYear;
  int month = 1;
  while (month < 12 && kMonthStarts[month] < dayOfYear) ++month;
  return {month, dayOfYear - kMonthStarts[month - 1]};
}

double JulianFromYmd(int year, int month, int day) {
  const int doy = DayOfYear(year, month, day);
  if (doy < 1) return kBlankJulian;
  return static_cast<double>(1721425 + DaysBeforeYear(year) + doy);
}

double JulianFromDtos(std::string_view text) {
  if (text.substr(0, 8) == "        ") return kBlankJulian;
  std::string s(text.substr(0, 8));
  s.resize(8, ' ');
  auto number = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t k = from; k < from + n; ++k) {
      if (s[k] < '0' || s[k] > '9') return -1;
      v = v * 10 + (s[k] - '0');
    }
    return v;
  };
  const int y = number(0, 4), m = number(4, 2), d = number(6, 2);
  if (y < 0 || m < 0 || d < 0) return kBlankJulian;
  return JulianFromYmd(y, m, d);
}

namespace {

// Year, month and day of a valid day number.
void YmdOf(double julian, int& year, int& month, int& day) {
  const int64_t d = static_cast<int64_t>(julian) - 1721425;  // 1 for 0001-01-01
  // No year has more than 366 days, so the year found here is not later
  // than the day's; the loop below moves it on.
  year = static_cast<int>((d - 1) / 366) + 1;
  int64_t doy = d - DaysBeforeYear(year);
  while (doy > (IsLeapYear(year) ? 366 : 365)) {
    doy -= IsLeapYear(year) ? 366 : 365;
    ++year;
  }
  const MonthDay md = MonthDayOf(static_cast<int>(doy), IsLeapYear(year));
  month = md.month;
  day = md.day;
}

// Whether the day number, its fraction dropped, is a day of 0001-01-01 to 9999-12-31.
bool ValidJulian(double julian) { return julian >= kFirstJulian && julian < kLastJulian + 1; }

}  // namespace

std::string JulianToDateText(double julian) {
  if (!ValidJulian(julian)) return EmptyDatePicture(DateType);
  int y, m, d;
  YmdOf(julian, y, m, d);
  const std::string yy = Century ? Digits(y, 4) : Digits(y % 100, 2);
  const std::string mm = Digits(m, 2), dd = Digits(d, 2);
  switch (DateType) {
    case 0: return mm + "/" + dd + "/" + yy;
    case 1: return yy + "." + mm + "." + dd;
    case 2: return dd + "/" + mm + "/" + yy;
    case 3: return dd + "-" + mm + "-" + yy;
    default: return dd + "." + mm + "." + yy;  // 4 to 8, as everywhere in the engine
  }
}

std::string JulianToDtos(double julian) {
  if (!ValidJulian(julian)) return std::string(8, ' ');
  int y, m, d;
  YmdOf(julian, y, m, d);
  return DateDigits(y, m, d);
}

namespace {

// Month, day and year read from date text of the current style.
bool ReadDateParts(std::string_view text, int& year, int& month, int& day) {
  std::string s(text.substr(0, 10));
  const bool saved = Century;
  Century = true;
  DateToInternal(s);
  Century = saved;
  s.resize(10, ' ');
  auto number = [&](std::size_t from, std::size_t n, int& out) {
    out = 0;
    bool any = false;
    for (std::size_t k = from; k < from + n; ++k) {
      if (s[k] == ' ') continue;
      if (s[k] < '0' || s[k] > '9') return false;
      out = out * 10 + (s[k] - '0');
      any = true;
    }
    return any;
  };
  return number(0, 2, month) & number(3, 2, day) & number(6, 4, year);
}

}  // namespace

double JulianFromDateText(std::string_view text) {
  int y, m, d;
  if (!ReadDateParts(text, y, m, d)) return kBlankJulian;
  return JulianFromYmd(y, m, d);
}

std::string DateTextToDtos(std::string_view text) {
  int y = 0, m = 0, d = 0;
  ReadDateParts(text, y, m, d);
  std::string digits = DateDigits(y, m, d);
  return digits == "00000000" ? std::string(8, ' ') : digits;
}

}  // namespace xbase
