// Index key encodings and their comparisons, the Soundex code, and calendar
// arithmetic on Julian day numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

// A numeric key: exponent, sign and digit count, then 20 BCD digits.
using BcdKey = std::array<uint8_t, 12>;

// The blank date as a key: the double 1e100.
inline constexpr double kBlankJulian = 1e100;
// Day numbers of 0001-01-01 and 9999-12-31.
inline constexpr double kFirstJulian = 1721426;
inline constexpr double kLastJulian = 5373484;

// Key compare routines: negative when the first key sorts first.
int CompareBytes(const uint8_t* a, const uint8_t* b, uint16_t n);
int CompareBcd(const uint8_t* a, const uint8_t* b);
int CompareDoubles(const uint8_t* a, const uint8_t* b);
int CompareCharKeysDesc(const uint8_t* a, const uint8_t* b, uint16_t n);
int CompareBcdDesc(const uint8_t* a, const uint8_t* b);
int CompareDoublesDesc(const uint8_t* a, const uint8_t* b);

// The key of number text; magnitudes beyond the exponent's byte (10^203 and
// more, under 10^-53) take the greatest or the smallest magnitude a key holds.
void BcdFromText(BcdKey& key, std::string_view text, int decimals);
void BcdFromDouble(BcdKey& key, int decimals, double value);

std::string SoundexCode(std::string_view text);

// 1-based day of the year, or -1 for a date that does not exist.
int DayOfYear(int year, int month, int day);
int64_t DaysBeforeYear(int year);
struct MonthDay {
  int month, day;
};
MonthDay MonthDayOf(int dayOfYear, bool leap);
double JulianFromYmd(int year, int month, int day);
double JulianFromDtos(std::string_view text);
std::string JulianToDateText(double julian);
std::string JulianToDtos(double julian);
double JulianFromDateText(std::string_view text);
std::string DateTextToDtos(std::string_view text);

}  // namespace xbase
