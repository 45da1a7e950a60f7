#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "xbase/engine/engine.h"
#include "xbase/expr/expr.h"

namespace xbase {
namespace {

std::string Hex(const BcdKey& key) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : key) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

BcdKey Bcd(std::string_view text, int decimals = 0) {
  BcdKey key;
  BcdFromText(key, text, decimals);
  return key;
}

TEST(BcdKeys, EncodingsOfNumberText) {
  struct Case {
    const char* text;
    int decimals;
    const char* hex;
  };
  const Case cases[] = {
      {"  -0012.50", 2, "369112500000000000000000"},
      {"100", 0, "372910000000000000000000"},
      {".005", 0, "322950000000000000000000"},
      {"0", 0, "340100000000000000000000"},
      {"", 0, "340100000000000000000000"},
      {"-0", 0, "340100000000000000000000"},
      {"  ", 0, "340100000000000000000000"},
      {"-0.00", 2, "340100000000000000000000"},
      {"5", 0, "352950000000000000000000"},
      {"50", 0, "362950000000000000000000"},
      {"10", 0, "362910000000000000000000"},   // the test table's TEST2 keys of another program
      {"15", 0, "362915000000000000000000"},
      {"20", 0, "362920000000000000000000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(Bcd(c.text, c.decimals)), c.hex) << "'" << c.text << "'";
  }
  // 21 digits and more: the first 20 are kept, the exponent counts them all.
  BcdKey big = Bcd("123456789012345678901234");
  EXPECT_EQ(big[0], 0x34 + 20);
  EXPECT_EQ(big[1], 0x51);  // 20 digits
  EXPECT_EQ(Hex(big).substr(4), "12345678901234567890");
}

TEST(BcdKeys, CompareOrdersByValue) {
  EXPECT_GT(CompareBcd(Bcd("50").data(), Bcd("5").data()), 0);
  EXPECT_GT(CompareBcd(Bcd("-5").data(), Bcd("-50").data()), 0);
  EXPECT_GT(CompareBcd(Bcd("0").data(), Bcd("-0.001").data()), 0);
  EXPECT_LT(CompareBcd(Bcd("0").data(), Bcd("0.001").data()), 0);
  EXPECT_EQ(CompareBcd(Bcd("12.5", 2).data(), Bcd("12.50", 2).data()), 0);
  EXPECT_LT(CompareBcdDesc(Bcd("50").data(), Bcd("5").data()), 0);
  // A digit count above 20 (a damaged key) compares the 20 digits a key
  // holds and nothing after them.
  uint8_t x[18] = {}, y[18] = {};
  const BcdKey twenty = Bcd("12345678901234567890");
  std::memcpy(x, twenty.data(), twenty.size());
  std::memcpy(y, twenty.data(), twenty.size());
  x[1] = y[1] = 0x7D;  // 31 digits
  x[12] = 1;
  y[12] = 2;
  EXPECT_EQ(CompareBcd(x, y), 0);

  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> magnitude(-6, 11);
  struct Entry {
    double value;
    BcdKey key;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < 10000; ++i) {
    const int decimals = static_cast<int>(random() % 5);
    double v = std::pow(10.0, magnitude(random)) * (random() % 2 ? -1 : 1);
    if (i % 50 == 0) v = 0;
    const std::string text = FixedText(v, decimals);
    double rounded = std::stod(text);
    BcdKey key;
    BcdFromText(key, text, decimals);
    entries.push_back({rounded, key});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return CompareBcd(a.key.data(), b.key.data()) < 0; });
  for (std::size_t i = 1; i < entries.size(); ++i)
    ASSERT_LE(entries[i - 1].value, entries[i].value) << i;
}

TEST(BcdKeys, FromDoubleUsesTheDecimals) {
  BcdKey a, b;
  BcdFromDouble(a, 2, 12.5);
  BcdFromText(b, "12.50", 2);
  EXPECT_EQ(a, b);
  BcdFromDouble(a, 0, 1e15);
  EXPECT_EQ(a[0], 0x34 + 16);
}

TEST(CharacterKeys, CompareUnsignedBytes) {
  const uint8_t abc[] = "ABC", abd[] = "ABD", e9[] = "\xE9", z[] = "z";
  EXPECT_LT(CompareBytes(abc, abd, 3), 0);
  EXPECT_EQ(CompareBytes(abc, abd, 2), 0);
  EXPECT_GT(CompareBytes(e9, z, 1), 0);
  EXPECT_EQ(CompareBytes(abc, abd, 0), 0);
  EXPECT_GT(CompareCharKeysDesc(abc, abd, 3), 0);
}

TEST(DateKeys, DoublesCompareAsDays) {
  double a = JulianFromYmd(2000, 1, 1), b = kBlankJulian;
  uint8_t ka[8], kb[8];
  std::memcpy(ka, &a, 8);
  std::memcpy(kb, &b, 8);
  EXPECT_EQ(CompareDoubles(ka, kb), -1);  // the blank date sorts last
  EXPECT_EQ(CompareDoublesDesc(ka, kb), 1);
  EXPECT_EQ(CompareDoubles(ka, ka), 0);
  uint64_t bits;
  std::memcpy(&bits, &b, 8);
  EXPECT_EQ(bits, 0x54B249AD2594C37Dull);
}

TEST(Calendar, DayNumbers) {
  EXPECT_EQ(JulianFromYmd(1, 1, 1), 1721426);
  EXPECT_EQ(JulianFromYmd(9999, 12, 31), 5373484);
  EXPECT_EQ(JulianFromYmd(2000, 1, 1), 2451545);
  EXPECT_EQ(JulianFromYmd(1900, 2, 29), kBlankJulian);
  EXPECT_NE(JulianFromYmd(2000, 2, 29), kBlankJulian);
  EXPECT_EQ(JulianFromDtos("        "), kBlankJulian);
  EXPECT_EQ(JulianFromDtos("2000ab01"), kBlankJulian);
  EXPECT_EQ(JulianToDtos(kBlankJulian), "        ");
  EXPECT_EQ(JulianToDtos(5373485), "        ");
  EXPECT_EQ(DaysBeforeYear(1), 0);
  EXPECT_EQ(DaysBeforeYear(0), 0);
  EXPECT_EQ(DayOfYear(2024, 3, 1), 61);
  EXPECT_EQ(DayOfYear(2023, 2, 29), -1);
  // There is no year 0: its dates are no days, not days of the year 1.
  EXPECT_EQ(DayOfYear(0, 1, 1), -1);
  EXPECT_EQ(JulianFromYmd(0, 2, 29), kBlankJulian);
  EXPECT_EQ(JulianFromDtos("00000101"), kBlankJulian);
  // A day number with a fraction is the day it starts.
  EXPECT_EQ(JulianToDtos(2451545.5), "20000101");
  EXPECT_EQ(JulianToDtos(kFirstJulian - 0.5), "        ");
  EXPECT_EQ(JulianToDtos(kLastJulian + 0.5), "99991231");
}

// Every day from 0001-01-01 to 9999-12-31 agrees with the C++ calendar and
// survives the trip through date text of every style.
class JulianRoundTrip : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override {
    SetDateType(0);
    Century = false;
  }
};

TEST_P(JulianRoundTrip, EveryDayInThisStyle) {
  using namespace std::chrono;
  SetDateType(static_cast<uint8_t>(GetParam()));
  Century = true;
  const sys_days first = year{1} / January / 1;
  const sys_days last = year{9999} / December / 31;
  double julian = kFirstJulian;
  for (sys_days day = first; day <= last; day += days{1}, julian += 1) {
    const year_month_day ymd{day};
    if (GetParam() == 0) {
      const int y = int(ymd.year());
      const unsigned m = unsigned(ymd.month()), d = unsigned(ymd.day());
      ASSERT_EQ(JulianFromYmd(y, m, d), julian);
      char digits[24];
      std::snprintf(digits, sizeof digits, "%04d%02u%02u", y, m, d);
      ASSERT_EQ(JulianToDtos(julian), digits);
      ASSERT_EQ(JulianFromDtos(digits), julian);
    }
    const std::string text = JulianToDateText(julian);
    ASSERT_EQ(JulianFromDateText(text), julian) << text;
  }
  EXPECT_EQ(julian, kLastJulian + 1);
}

INSTANTIATE_TEST_SUITE_P(Styles, JulianRoundTrip, ::testing::Range(0, 9));

TEST(Calendar, DateTextInTheStyles) {
  SetDateType(0);
  Century = false;
  EXPECT_EQ(JulianToDateText(2451545), "01/01/00");
  SetDateType(5);
  Century = true;
  EXPECT_EQ(JulianToDateText(2451545), "01.01.2000");
  EXPECT_EQ(JulianToDateText(5373485), "  .  .    ");
  EXPECT_EQ(DateTextToDtos("15.03.2024"), "20240315");
  EXPECT_EQ(DateTextToDtos("  .  .    "), "        ");
  EXPECT_EQ(JulianFromDateText("31.04.2024"), kBlankJulian);
  SetDateType(0);
  Century = false;
}

TEST(Soundex, Codes) {
  struct Case {
    const char* text;
    const char* code;
  };
  const Case cases[] = {
      {"Robert", "R163"}, {"Rupert", "R163"}, {"Ashcraft", "A226"}, {"Tymczak", "T522"},
      {"A", "A000"},      {"1Abc", "1120"},   {"robert", "R163"},   {"Pfister", "P236"},
      {"", "0000"},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundexCode(c.text), c.code) << c.text;
  EXPECT_EQ(SoundexCode(std::string(200, 'b')), "B000");
}

}  // namespace
}  // namespace xbase
