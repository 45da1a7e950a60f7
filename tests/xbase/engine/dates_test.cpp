/*
 * Checks the engine's date handling under each DateType style and the Century flag. It covers
 * conversion between a style's text and the internal month/day/year text, validation and the text
 * it rewrites, and the two-digit year window set by CenturyEpoch. It also covers weekday and name
 * lookups, DTOS and the date parts, SetDateType's effect on the platform format settings, and
 * CheckTime. Every test uses the DatesTest fixture, which records the global DateType, Century,
 * CenturyEpoch and platform formats when it is built and restores them in TearDown, so each test
 * may change those globals freely.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/os/format_settings.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

// Restores the date settings that a test changes.
class DatesTest : public ::testing::Test {
 protected:
  // Every window expectation in these tests assumes epoch 1954, so two-digit years 54 to 99 fall
  // in the 1900s and 00 to 53 in the 2000s.
  void SetUp() override { CenturyEpoch = 1954; }
  void TearDown() override {
    DateType = savedType_;
    Century = savedCentury_;
    CenturyEpoch = savedEpoch_;
    // The format settings are restored as well because SetDateType writes the short date format
    // and separator into them.
    platform::Formats() = savedFormats_;
  }
  // Sets both globals that decide how date text is read and written.
  void Style(uint8_t type, bool century) {
    DateType = type;
    Century = century;
  }

 private:
  // Member initialisers run when the fixture is constructed, before SetUp, so these hold the
  // values from before the test; savedEpoch_ therefore keeps the epoch from before SetUp's 1954.
  uint8_t savedType_ = DateType;
  bool savedCentury_ = Century;
  uint16_t savedEpoch_ = CenturyEpoch;
  platform::FormatSettings savedFormats_ = platform::Formats();
};

// A date in a style's pattern: D, M and Y stand for day, month and year.
std::string InStyle(std::string_view pattern, std::string_view d, std::string_view m, std::string_view y) {
  std::string out;
  // Each D, M or Y is replaced by its part and any other character is copied, e.g. D.M.Y with 15,
  // 03, 24 gives 15.03.24; parts go in as given, so uneven widths such as " 3" pass through
  // unchanged.
  for (char c : pattern) out += c == 'D' ? std::string(d) : c == 'M' ? std::string(m) : c == 'Y' ? std::string(y) : std::string(1, c);
  return out;
}

// One style's expectations, where index 0 of each pair is with Century off and index 1 with it on.
struct StyleRow {
  uint8_t type;
  const char* pattern;
  const char* march15[2];  // 15 March 2024 without and with Century
  const char* blank[2];    // the blank picture without and with Century
};

// Types 4 to 8 share the day.month.year layout; with Century on only the year part widens from two
// to four characters, so the blank picture gains two spaces where Y sits.
const StyleRow kStyles[] = {
    {0, "M/D/Y", {"03/15/24", "03/15/2024"}, {"  /  /  ", "  /  /    "}},
    {1, "Y.M.D", {"24.03.15", "2024.03.15"}, {"  .  .  ", "    .  .  "}},
    {2, "D/M/Y", {"15/03/24", "15/03/2024"}, {"  /  /  ", "  /  /    "}},
    {3, "D-M-Y", {"15-03-24", "15-03-2024"}, {"  -  -  ", "  -  -    "}},
    {4, "D.M.Y", {"15.03.24", "15.03.2024"}, {"  .  .  ", "  .  .    "}},
    {5, "D.M.Y", {"15.03.24", "15.03.2024"}, {"  .  .  ", "  .  .    "}},
    {6, "D.M.Y", {"15.03.24", "15.03.2024"}, {"  .  .  ", "  .  .    "}},
    {7, "D.M.Y", {"15.03.24", "15.03.2024"}, {"  .  .  ", "  .  .    "}},
    {8, "D.M.Y", {"15.03.24", "15.03.2024"}, {"  .  .  ", "  .  .    "}},
};

// Runs an in-place converter on a copy and returns the result, so expectations can compare
// converted text directly.
std::string Converted(void (*convert)(std::string&), std::string text) {
  convert(text);
  return text;
}

// ValidDate's answer and the text it leaves.
std::pair<bool, std::string> Validated(std::string text) {
  // The text is taken by value so callers can pass literals, and the pair lets one EXPECT_EQ check
  // the flag and the rewritten text together.
  bool ok = ValidDate(text);
  return {ok, text};
}

// The internal form is always month/day/year with slashes, whatever the style, and its year has
// two or four digits according to Century.
TEST_F(DatesTest, EveryStyleWithAndWithoutCentury) {
  for (const StyleRow& row : kStyles) {
    for (int c = 0; c < 2; ++c) {
      Style(row.type, c == 1);
      SCOPED_TRACE("DateType " + std::to_string(row.type) + (c ? " with Century" : " without Century"));
      const std::string internal = c ? "03/15/2024" : "03/15/24";
      const std::string blank0 = c ? "  /  /    " : "  /  /  ";

      EXPECT_EQ(EmptyDatePicture(row.type), row.blank[c]);
      EXPECT_EQ(Converted(DateToInternal, row.march15[c]), internal);
      EXPECT_EQ(Converted(DateToInternal, row.blank[c]), blank0);
      EXPECT_EQ(Converted(InternalToDate, internal), row.march15[c]);
      EXPECT_EQ(Converted(InternalToDate, blank0), row.blank[c]);
      // A two-digit year gets its century where four digits are shown.
      EXPECT_EQ(Converted(DateToInternal, row.march15[0]), internal);
      // With Century on, internal text with a two-digit year is widened through the window: 24 is
      // below 54, so it becomes 2024.
      EXPECT_EQ(Converted(InternalToDate, "03/15/24"), row.march15[c]);
      // Parts without leading zeros and with blanks around them.
      EXPECT_EQ(Converted(DateToInternal, InStyle(row.pattern, "15", " 3", "24 ")), internal);

      const auto valid = [&](std::string_view d, std::string_view m, std::string_view y) {
        return Validated(InStyle(row.pattern, d, m, y));
      };
      // An accepted date comes back with parts padded to two digits and the year shown as y2 with
      // Century off and y4 with it on.
      const auto normal = [&](std::string_view d, std::string_view m, std::string_view y2, std::string_view y4) {
        return std::make_pair(true, InStyle(row.pattern, d, m, c ? y4 : y2));
      };
      // A refused date comes back unchanged.
      const auto refused = [&](std::string_view d, std::string_view m, std::string_view y) {
        return std::make_pair(false, InStyle(row.pattern, d, m, y));
      };
      EXPECT_EQ(Validated(row.march15[c]), std::make_pair(true, std::string(row.march15[c])));
      // The single-digit month 3 is padded to 03 on acceptance.
      EXPECT_EQ(valid("15", "3", "24"), normal("15", "03", "24", "2024"));
      EXPECT_EQ(Validated(row.blank[c]), std::make_pair(true, std::string(row.blank[c])));
      EXPECT_EQ(valid("29", "02", "24"), normal("29", "02", "24", "2024"));
      // A four-digit 2024 is narrowed to 24 when Century is off, because the window maps 24 back
      // to 2024.
      EXPECT_EQ(valid("29", "02", "2024"), normal("29", "02", "24", "2024"));
      EXPECT_EQ(valid("29", "02", "23"), refused("29", "02", "23"));
      EXPECT_EQ(valid("29", "02", "2023"), refused("29", "02", "2023"));
      // 1900 is divisible by 100 but not by 400, so it is not a leap year; 2000, divisible by 400,
      // is accepted and shown as 00 without Century because 00 maps back to 2000.
      EXPECT_EQ(valid("29", "02", "1900"), refused("29", "02", "1900"));
      EXPECT_EQ(valid("29", "02", "2000"), normal("29", "02", "00", "2000"));
      EXPECT_EQ(valid("31", "04", "24"), refused("31", "04", "24"));
      EXPECT_EQ(valid("30", "04", "24"), normal("30", "04", "24", "2024"));
      // Day zero, month 13 and a non-digit part are each refused.
      EXPECT_EQ(valid("00", "04", "24"), refused("00", "04", "24"));
      EXPECT_EQ(valid("15", "13", "24"), refused("15", "13", "24"));
      EXPECT_EQ(valid("1x", "03", "24"), refused("1x", "03", "24"));
      // The window: 54 to 99 are 1954-1999, 00 to 53 are 2000-2053.
      EXPECT_EQ(valid("15", "03", "53"), normal("15", "03", "53", "2053"));
      // 53 and 54 sit on either side of the boundary at epoch 1954.
      EXPECT_EQ(valid("15", "03", "54"), normal("15", "03", "54", "1954"));
      // A four-digit year keeps its century; two digits are shown only where
      // the window gives the century back.
      EXPECT_EQ(valid("15", "03", "1940"), normal("15", "03", "1940", "1940"));
      // 2060 stays four digits even with Century off, since 60 would map back to 1960 and lose the
      // century; 1960 on the next line narrows to 60 because the window returns 1960.
      EXPECT_EQ(valid("15", "03", "2060"), normal("15", "03", "2060", "2060"));
      EXPECT_EQ(valid("15", "03", "1960"), normal("15", "03", "60", "1960"));
    }
  }
}

// A two-digit year maps to the first year at or after the epoch that ends in those digits: at
// epoch 2010, 10 is 2010 and 09 is 2109.
TEST_F(DatesTest, TheWindowMovesWithTheEpoch) {
  Style(0, false);
  // Epoch 1900 maps 00 to 1900, which is not a leap year, so 29 February is refused; at epoch
  // 1954, 00 is the leap year 2000.
  CenturyEpoch = 1900;
  EXPECT_EQ(Validated("02/29/00"), std::make_pair(false, std::string("02/29/00")));  // 1900
  CenturyEpoch = 1954;
  EXPECT_EQ(Validated("02/29/00"), std::make_pair(true, std::string("02/29/00")));  // 2000
  CenturyEpoch = 2010;
  Century = true;
  // With Century on, the accepted text shows the four-digit year the window chose.
  EXPECT_EQ(Validated("03/15/09"), std::make_pair(true, std::string("03/15/2109")));
  EXPECT_EQ(Validated("03/15/10"), std::make_pair(true, std::string("03/15/2010")));
}

// CenturyBase gives the hundreds the window adds to a two-digit year, and CenturyPrefix gives the
// same century as two characters of text.
TEST_F(DatesTest, CenturyWindowHelpers) {
  struct Case {
    uint16_t epoch;
    const char* yy;
    uint16_t base;
    const char* prefix;
  };
  // At epoch 1999, 99 is at or after 99 and so gets base 1900, while 98 is below it and gets 2000;
  // at epoch 2000 every two-digit year gets 2000.
  const Case cases[] = {
      {1954, "53", 2000, "20"}, {1954, "54", 1900, "19"}, {1954, "00", 2000, "20"},
      {1954, "99", 1900, "19"}, {2000, "00", 2000, "20"}, {2000, "99", 2000, "20"},
      {1999, "98", 2000, "20"}, {1999, "99", 1900, "19"},
  };
  for (const auto& c : cases) {
    CenturyEpoch = c.epoch;
    EXPECT_EQ(CenturyBase(c.yy), c.base) << c.epoch << " " << c.yy;
    EXPECT_EQ(CenturyPrefix(c.yy), c.prefix) << c.epoch << " " << c.yy;
  }
  CenturyEpoch = 1954;
  Century = true;
  // With Century on, a two-digit year is widened through the window, a one-digit year is
  // zero-padded to 0007 rather than windowed, and four digits are kept.
  EXPECT_EQ(ExpandYear("24"), "2024");
  EXPECT_EQ(ExpandYear("60"), "1960");
  EXPECT_EQ(ExpandYear("7"), "0007");
  EXPECT_EQ(ExpandYear("1940"), "1940");
  Century = false;
  // With Century off, years pass through unchanged.
  EXPECT_EQ(ExpandYear("24"), "24");
  EXPECT_EQ(ExpandYear("1940"), "1940");
}

// Text lacking the style's separators is not treated as a date: both conversions leave it as it is
// and ValidDate refuses it.
TEST_F(DatesTest, TextWithoutSeparatorIsLeftAlone) {
  Style(5, false);
  EXPECT_EQ(Converted(DateToInternal, "20240315"), "20240315");
  EXPECT_EQ(Converted(InternalToDate, "20240315"), "20240315");
  EXPECT_EQ(Validated("20240315"), std::make_pair(false, std::string("20240315")));
  // Blank text counts as the blank date.
  EXPECT_EQ(Validated("        "), std::make_pair(true, std::string("  .  .  ")));
}

TEST_F(DatesTest, LeapYears) {
  // Year 4 is a leap year; century years are leap years only when divisible by 400.
  for (int y : {1600, 2000, 2024, 1996, 4}) EXPECT_TRUE(IsLeapYear(y)) << y;
  for (int y : {1700, 1800, 1900, 2100, 2023, 2025}) EXPECT_FALSE(IsLeapYear(y)) << y;
}

// c_encoding numbers Sunday 0, so the +1 expects DOW to run from Sunday 1 to Saturday 7.
TEST_F(DatesTest, DayOfWeekAgreesWithTheCalendarFrom1899To2101) {
  using namespace std::chrono;
  Style(0, true);
  for (sys_days day = sys_days{1899y / January / 1}; day <= sys_days{2101y / December / 31}; day += days{1}) {
    const year_month_day ymd{day};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%04d", static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), static_cast<int>(ymd.year()));
    // ASSERT stops at the first mismatch rather than reporting every later day.
    ASSERT_EQ(DOW(text), static_cast<int>(weekday{day}.c_encoding()) + 1) << text;
  }
  // Two-digit years through the window.
  Style(5, false);
  // Two-digit years are checked only from 1954 to 2053, the range that the epoch 1954 window maps
  // back to the same year.
  for (sys_days day = sys_days{1954y / January / 1}; day <= sys_days{2053y / December / 31}; day += days{1}) {
    const year_month_day ymd{day};
    char text[16];
    std::snprintf(text, sizeof text, "%02u.%02u.%02d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()) % 100);
    ASSERT_EQ(DOW(text), static_cast<int>(weekday{day}.c_encoding()) + 1) << text;
  }
}

TEST_F(DatesTest, DayAndMonthNamesInEveryStyle) {
  struct Case {
    uint8_t type;
    const char* saturday;  // 1 January 2000
    const char* dayName;
    const char* march;
    const char* monthName;
  };
  // Code page 850 text, Russian code page 866.
  const Case cases[] = {
      {0, "01/01/00", "Saturday ", "03/15/24", "March    "},
      {1, "00.01.01", "Saturday ", "24.03.15", "March    "},
      {2, "01/01/00", "Saturday ", "15/03/24", "March    "},
      {3, "01-01-00", "Sabato   ", "15-03-24", "Marzo    "},
      {4, "01.01.00", "Samedi  ", "15.03.24", "Mars     "},
      {5, "01.01.00", "Samstag   ", "15.03.24", "M\x84rz     "},
      {6, "01.01.00", "Sabado   ", "15.03.24", "Marzo     "},
      {7, "01.01.00", "Samedi  ", "15.03.24", "Mars     "},
      {8, "01.01.00", "\x91\xE3\xA1\xA1\xAE\xE2\xA0    ", "15.03.24", "\x8C\xA0\xE0\xE2    "},
  };
  for (const auto& c : cases) {
    Style(c.type, false);
    // 1 January 2000 was a Saturday, so DOW gives 7 in every style.
    EXPECT_EQ(DOW(c.saturday), 7) << int(c.type);
    // Name widths differ between styles, so the trailing spaces are part of each expected name.
    EXPECT_EQ(CDOW(c.saturday), c.dayName) << int(c.type);
    EXPECT_EQ(CMONTH(c.march), c.monthName) << int(c.type);
    // A blank date gives blank names: 10 spaces for a day name and 9 for a month name.
    EXPECT_EQ(CDOW(EmptyDatePicture(c.type)), std::string(10, ' ')) << int(c.type);
    EXPECT_EQ(CMONTH(EmptyDatePicture(c.type)), std::string(9, ' ')) << int(c.type);
  }
  Style(4, false);
  EXPECT_EQ(CMONTH("15.02.24"), "F\x82vrier  ");
  EXPECT_EQ(CMONTH("15.08.24"), "Ao\x96t     ");
  EXPECT_EQ(CMONTH("15.12.24"), "D\x82" "cembre ");
  Style(8, false);
  // These names are longer than the usual width and are expected whole, without padding or
  // cutting.
  EXPECT_EQ(CDOW("03.01.00"), "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA");  // Monday, full width
  EXPECT_EQ(CMONTH("15.09.24"), "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC");          // September, full width
}

// Text that is not a real date gives blank names and DOW 0: a month outside 1 to 12, unparsable or
// missing parts, empty text, or 30 February.
TEST_F(DatesTest, NamesOfDatesOutsideTheCalendarAreBlank) {
  Style(0, false);
  for (const char* text : {"13/15/24", "00/15/24", "99/01/24"}) EXPECT_EQ(CMONTH(text), std::string(9, ' ')) << text;
  for (const char* text : {"ab/cd/ef", "  /  /", "", "/", "02/30/24", "13/01/24"}) {
    EXPECT_EQ(CDOW(text), std::string(10, ' ')) << text;
    EXPECT_EQ(DOW(text), 0) << text;
  }
}

// DTOS gives YYYYMMDD, widening two-digit years through the window, and eight spaces for anything
// that is not a real date, while MONTH, DAY and YEAR read the parts on their own and can still
// return numbers for text DTOS rejects.
TEST_F(DatesTest, DtosAndTheDateParts) {
  struct Case {
    uint8_t type;
    bool century;
    const char* date;
    const char* dtos;
    int month, day, year;
  };
  const Case cases[] = {
      {5, false, "15.03.24", "20240315", 3, 15, 24},
      {5, false, "15.03.60", "19600315", 3, 15, 60},
      {0, false, "03/15/1940", "19400315", 3, 15, 1940},
      {0, true, "03/15/2024", "20240315", 3, 15, 2024},
      {0, true, "03/15/24", "20240315", 3, 15, 2024},
      {1, true, "2024.03.15", "20240315", 3, 15, 2024},
      {0, false, "  /  /  ", "        ", 0, 0, 0},
      {5, true, "  .  .    ", "        ", 0, 0, 0},
      {0, false, "", "        ", 0, 0, 0},
      {0, false, "ab/cd/ef", "        ", 0, 0, 0},  // not a date: blank
      {0, false, "3x/1y/2z", "        ", 3, 0, 0},
      {0, false, "02/30/24", "        ", 2, 30, 24},  // not a real day
      {0, false, "abc", "        ", 0, 0, 0},
  };
  for (const auto& c : cases) {
    Style(c.type, c.century);
    EXPECT_EQ(DTOS(c.date), c.dtos) << c.date;
    EXPECT_EQ(MONTH(c.date), c.month) << c.date;
    EXPECT_EQ(DAY(c.date), c.day) << c.date;
    // YEAR follows Century: with it on, 03/15/24 gives 2024, and with it off the year is taken as
    // written, 24 or 1940.
    EXPECT_EQ(YEAR(c.date), c.year) << c.date;
  }
}

// Type values outside 0 to 8, such as 9 and 200, fall back to style 0.
TEST_F(DatesTest, SetDateTypeSetsTheShortDateFormat) {
  struct Case {
    uint8_t type;
    uint8_t dateType;
    const char* format[2];
    char separator;
  };
  const Case cases[] = {
      {0, 0, {"MM/dd/yy", "MM/dd/yyyy"}, '/'}, {1, 1, {"yy.MM.dd", "yyyy.MM.dd"}, '.'},
      {2, 2, {"dd/MM/yy", "dd/MM/yyyy"}, '/'}, {3, 3, {"dd-MM-yy", "dd-MM-yyyy"}, '-'},
      {4, 4, {"dd.MM.yy", "dd.MM.yyyy"}, '.'}, {5, 5, {"dd.MM.yy", "dd.MM.yyyy"}, '.'},
      {6, 6, {"dd.MM.yy", "dd.MM.yyyy"}, '.'}, {7, 7, {"dd.MM.yy", "dd.MM.yyyy"}, '.'},
      {8, 8, {"dd.MM.yy", "dd.MM.yyyy"}, '.'}, {9, 0, {"MM/dd/yy", "MM/dd/yyyy"}, '/'},
      {200, 0, {"MM/dd/yy", "MM/dd/yyyy"}, '/'},
  };
  for (const auto& c : cases) {
    for (int century = 0; century < 2; ++century) {
      Century = century == 1;
      // DateType is preset to 7 so that a result of 0 cannot come from the value being left
      // unchanged.
      DateType = 7;
      SetDateType(c.type);
      EXPECT_EQ(DateType, c.dateType) << int(c.type);
      // The short date format follows both the style and Century, with yy or yyyy.
      EXPECT_EQ(platform::Formats().ShortDateFormat, c.format[century]) << int(c.type);
      EXPECT_EQ(platform::Formats().DateSeparator, c.separator) << int(c.type);
    }
  }
}

// On success CheckTime normalises the text in place and sets TimeErrorCode to 0; on refusal it
// leaves the text as given and TimeErrorCode holds the code.
TEST_F(DatesTest, CheckTime) {
  struct Case {
    const char* text;
    uint16_t code;
    const char* result;  // the normalised text when code is 0
  };
  // Hours are padded and surrounding blanks trimmed; seconds and minutes carry over, so 10:59:75
  // becomes 11:00:15, and 99:60 would carry to 100:00, which is refused like 100:00 itself; N. and
  // M. suffixes pass with 12:00 but are refused with 12:01 or 11:00.
  const Case cases[] = {
      {"9:5", 0, "09:05"},
      {"9:05:07", 0, "09:05:07"},
      {"13:00 PM", 241, ""},
      {"12:00 PM", 0, "12:00 PM"},
      {"9:05   am  ", 0, "09:05   am"},
      {"12:00 N.", 0, "12:00 N."},
      {"12:00:00 m.", 0, "12:00:00 m."},
      {"12:01 N.", 241, ""},
      {"11:00 M.", 241, ""},
      {"9.30", 239, ""},
      {"930", 239, ""},
      {"9:123456", 239, ""},
      {"9:  30  ", 0, "09:30"},
      {":30", 0, "00:30"},
      {"99:59:59", 0, "99:59:59"},
      {"10:59:75", 0, "11:00:15"},
      {"9:60", 0, "10:00"},
      {"99:60", 241, ""},
      {"10:30:120", 241, ""},
      {"1a:00", 240, ""},
      {"10:3b", 240, ""},
      {"10:30:x", 240, ""},
      {"-1:00", 241, ""},
      {"10:-5", 241, ""},
      {"100:00", 241, ""},
  };
  // EngineError is cleared so that the final check shows CheckTime leaves its number at 0, with
  // refusals reported only through TimeErrorCode.
  EngineError = EngineErrorState{};
  for (const auto& c : cases) {
    std::string text = c.text;
    const bool ok = CheckTime(text);
    EXPECT_EQ(ok, c.code == 0) << c.text;
    EXPECT_EQ(TimeErrorCode, c.code) << c.text;
    EXPECT_EQ(text, c.code == 0 ? std::string(c.result) : std::string(c.text)) << c.text;
  }
  EXPECT_EQ(EngineError.number, 0);
}

}  // namespace
}  // namespace xbase
