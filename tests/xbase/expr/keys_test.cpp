#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

#include "tests/support/engine_test.h"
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
  EXPECT_EQ(big[0], 0x34 + 24);
  EXPECT_EQ(big[1], 0x4D);  // 19 digits: the 20th kept digit is a trailing zero
  EXPECT_EQ(Hex(big).substr(4), "12345678901234567890");
}

// Integer parts of 20 digits and more: the digits past the 20th count into
// the exponent and are never taken for trailing zeros.
TEST(BcdKeys, EncodingsOfLongIntegers) {
  struct Case {
    const char* text;
    const char* hex;
  };
  const Case cases[] = {
      {"50000000000000000000", "482950000000000000000000"},     // 5e19, 20 digits
      {"99999999999999999999", "485199999999999999999999"},     // N(20,0) at its greatest
      {"100000000000000000000", "492910000000000000000000"},    // 1e20
      {"200000000000000000000", "492920000000000000000000"},    // 2e20
      {"-100000000000000000000", "49A910000000000000000000"},   // -1e20
      {"1000000000000000000000", "4A2910000000000000000000"},   // 1e21
      {"10000000000000000000000000", "4E2910000000000000000000"},  // 1e25
      {"123456789012345678900000", "4C4D12345678901234567890"},  // 19 digits and a kept trailing zero
      {"100000000000000000000.5", "492910000000000000000000"},  // a decimal past the 20th digit
      // Zero has the zero key's bytes, also where digits were read.
      {"-000.000", "340100000000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Bcd(c.text)), c.hex) << "'" << c.text << "'";
  // The key of a number field holding 99999999999999999999: the number is
  // the double 1e20.
  BcdKey field;
  BcdFromDouble(field, 0, ReadNumber("99999999999999999999"));
  EXPECT_EQ(Hex(field), "492910000000000000000000");
}

// Magnitudes beyond the exponent's byte take the greatest or the smallest
// magnitude a key holds, so that they still sort on the right side of
// every other value.
TEST(BcdKeys, ExponentStaysWithinItsByte) {
  const std::string huge = "1" + std::string(250, '0');   // 10^250
  const std::string huger = "9" + std::string(260, '0');  // 9 * 10^260
  const std::string tiny = "." + std::string(60, '0') + "5";   // 5 * 10^-61
  const std::string least = "." + std::string(52, '0') + "1";  // 10^-53, exponent 0
  EXPECT_EQ(Hex(Bcd(huge)), "FF5199999999999999999999");
  EXPECT_EQ(Hex(Bcd("-" + huger)), "FFD199999999999999999999");
  EXPECT_EQ(Hex(Bcd(least)), "002910000000000000000000");
  EXPECT_EQ(Hex(Bcd(tiny)), "002910000000000000000000");
  EXPECT_EQ(Hex(Bcd("-" + tiny)), "00A910000000000000000000");
  EXPECT_GT(CompareBcd(Bcd(tiny).data(), Bcd("0").data()), 0);
  EXPECT_LT(CompareBcd(Bcd("-" + tiny).data(), Bcd("0").data()), 0);
  EXPECT_GT(CompareBcd(Bcd(huge).data(), Bcd("9" + std::string(201, '9')).data()), 0);
  BcdKey inf, minusInf;
  BcdFromDouble(inf, 2, std::numeric_limits<double>::infinity());
  BcdFromDouble(minusInf, 2, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(inf, Bcd(huge));
  EXPECT_EQ(minusInf, Bcd("-" + huge));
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

}

// Keys made as an index makes them, from the double and the expression's
// decimals.
BcdKey KeyOf(double value, int decimals = 0) {
  BcdKey key;
  BcdFromDouble(key, decimals, value);
  return key;
}

TEST(BcdKeys, LargeValuesSortByMagnitude) {
  const double field20 = ReadNumber("99999999999999999999");  // an N(20,0) field at its greatest
  const double ascending[] = {-1e300, -1e250, -1e25, -1e21, -2e20, -1e20, -5e19, -1e19, -1,
                              0,      1,      1e19,  5e19,  1e20,  2e20,  1e21,  1e25,  1e250};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    const double a = ascending[i - 1], b = ascending[i];
    if (a <= -1e203) continue;  // both beyond the exponent's byte: the same key
    EXPECT_LT(CompareBcd(KeyOf(a).data(), KeyOf(b).data()), 0) << a << " < " << b;
    EXPECT_GT(CompareBcd(KeyOf(b).data(), KeyOf(a).data()), 0) << b << " > " << a;
    EXPECT_GT(CompareBcdDesc(KeyOf(a).data(), KeyOf(b).data()), 0) << a << " < " << b;
  }
  EXPECT_GT(CompareBcd(KeyOf(1e250).data(), KeyOf(1e21).data()), 0);
  EXPECT_LT(CompareBcd(KeyOf(-1e250).data(), KeyOf(-1e21).data()), 0);
  EXPECT_GT(CompareBcd(KeyOf(field20).data(), KeyOf(5e19).data()), 0);
  EXPECT_GT(CompareBcd(KeyOf(field20).data(), KeyOf(0).data()), 0);
  EXPECT_LT(CompareBcd(KeyOf(-field20).data(), KeyOf(-5e19).data()), 0);
  EXPECT_EQ(CompareBcd(KeyOf(-1e300).data(), KeyOf(-1e250).data()), 0);
}

// Random values of both signs from 1e-30 to 1e300, with 0 to 40 decimals:
// ordered by value, their keys never go down, and they go up wherever the
// values differ below the greatest magnitude a key holds.
TEST(BcdKeys, RandomValuesSortByValue) {
  std::mt19937_64 random(20261214);
  std::uniform_real_distribution<double> magnitude(-30, 300);
  struct Entry {
    double value;  // as the key's text rounds it
    BcdKey key;
  };
  std::vector<Entry> entries;
  for (int i = 0; i < 20000; ++i) {
    const int decimals = static_cast<int>(random() % 41);
    double v = std::pow(10.0, magnitude(random)) * (random() % 2 ? -1 : 1);
    if (i % 100 == 0) v = 0;
    if (i % 100 == 1) v = std::pow(10.0, static_cast<double>(random() % 40)) * (random() % 2 ? -1 : 1);
    entries.push_back({std::stod(FixedText(v, decimals)), KeyOf(v, decimals)});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.value < b.value; });
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const Entry& a = entries[i - 1];
    const Entry& b = entries[i];
    const int order = CompareBcd(a.key.data(), b.key.data());
    if (a.value == b.value) {
      ASSERT_EQ(order, 0) << a.value << " " << Hex(a.key) << " " << Hex(b.key);
    } else if (a.value >= 1e203 || b.value <= -1e203) {
      ASSERT_LE(order, 0) << a.value << " " << b.value;
    } else {
      ASSERT_LT(order, 0) << a.value << " < " << b.value << ": " << Hex(a.key) << " " << Hex(b.key);
    }
  }
}

TEST(BcdKeys, FromDoubleUsesTheDecimals) {
  BcdKey a, b;
  BcdFromDouble(a, 2, 12.5);
  BcdFromText(b, "12.50", 2);
  EXPECT_EQ(a, b);
  BcdFromDouble(a, 0, 1e15);
  EXPECT_EQ(a[0], 0x34 + 16);
}

// The numeric tags of an MDX written by another dBASE program: every key in
// their leaves has the bytes our encoding gives the record's field value.
class ForeignMdxKeys : public testing_support::EngineTest {};

TEST_F(ForeignMdxKeys, NumericKeysEncodeAsStored) {
  const std::string folder = std::string(KESTRANE_TEST_DATA) + "/foreign/jdbfdriver/index/";
  std::ifstream in(folder + "TEST.MDX", std::ios::binary);
  const std::string mdx((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(mdx.size(), 6144u);
  auto u8 = [&](std::size_t at) { return static_cast<uint8_t>(mdx.at(at)); };
  auto u16 = [&](std::size_t at) { return static_cast<uint32_t>(u8(at) | u8(at + 1) << 8); };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };

  TDbfArea area;
  area.FileName = folder + "TEST.DBF";
  area.Exclusive = true;
  FileMode = kModeReadDenyNone;  // other tests read the same fixture at the same time
  ASSERT_TRUE(OpenDbf(area));
  int numericKeys = 0;
  for (std::size_t tag = 1; tag <= u8(28); ++tag) {
    const std::size_t entry = 512 + 32 * tag;
    const std::size_t anchor = 512 * u32(entry);
    if (u8(anchor + 9) != 'N') continue;
    std::string expression(mdx.data() + anchor + 24);
    for (char& c : expression) c = UpperChar(c);
    const auto field = std::find_if(area.Fields.begin(), area.Fields.end(),
                                    [&](const TDbfFieldDesc& f) { return f.Name == expression; });
    ASSERT_NE(field, area.Fields.end()) << expression;
    ASSERT_EQ(u16(anchor + 12), 12u);
    const std::size_t itemLength = u16(anchor + 18);
    const std::size_t page = 512 * u32(anchor);
    const std::size_t count = u16(page);
    ASSERT_EQ(u32(page + 8 + count * itemLength), 0u) << "a single leaf";
    const uint8_t* previous = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t item = page + 8 + i * itemLength;
      const uint8_t* stored = reinterpret_cast<const uint8_t*>(mdx.data() + item + 4);
      ASSERT_TRUE(GetDbfRecord(area, static_cast<int32_t>(u32(item))));
      const std::string text(area.Record.data() + field->Offset, field->Length);
      BcdKey key;
      BcdFromDouble(key, field->Decimals, ReadNumber(text));
      EXPECT_EQ(0, std::memcmp(key.data(), stored, key.size())) << "'" << text << "': " << Hex(key);
      if (previous) {
        EXPECT_LT(CompareBcd(previous, stored), 0);
      }
      previous = stored;
      ++numericKeys;
    }
  }
  EXPECT_EQ(numericKeys, 3);
  EXPECT_TRUE(CloseDbf(area));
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
