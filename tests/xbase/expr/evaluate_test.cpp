/*
 * Checks the values of compiled expressions on the fixture's tables. Value compiles a text through
 * Compiled, evaluates it with EvalExpr on the current record and area, and Render turns the raw
 * result bytes into a string according to the expression's result type. Check runs a list of text
 * and value pairs and also requires that no engine error is set. Some tests change global date
 * settings or the memo pool size; the fixture's TearDown restores the date settings, and the tests
 * set the pool back to 256 themselves.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "tests/xbase/expr/expr_fixture.h"

namespace xbase::expr_test {
namespace {

class EvaluateTest : public ExprTest {
 protected:
  // The value of `text` on the current record: C and M as text, N as the
  // shortest number text, L as T or F, D as its DTOS digits.
  std::string Value(const std::string& text) {
    // The result pointer belongs to the expression, so Render copies it into a std::string before
    // Compiled frees the handle at the end of this scope.
    Compiled e(text);
    // A failed compile returns its message in place of a value, so the mismatch shows the reason
    // in the EXPECT_EQ output.
    if (!e.handle) return "compile failed: " + GetErrorMessage();
    return Render(e.handle, EvalExpr(e.handle));
  }

  // The result type picks the decoding: C and M as NUL-ended text, L as a 4-byte int where nonzero
  // is T, D as an 8-byte Julian day turned into DTOS digits, and every other type as an 8-byte
  // double. memcpy avoids assuming the result bytes are aligned for int32_t or double.
  static std::string Render(const TExprRecord* e, const uint8_t* result) {
    if (!result) return "no result";
    switch (e->resultType) {
      case 'C':
      case 'M': return reinterpret_cast<const char*>(result);
      case 'L': {
        int32_t v;
        std::memcpy(&v, result, 4);
        return v ? "T" : "F";
      }
      case 'D': {
        double v;
        std::memcpy(&v, result, 8);
        return JulianToDtos(v);
      }
      default: {
        double v;
        std::memcpy(&v, result, 8);
        char buf[64];
        // to_chars without a precision writes the shortest text that reads back to the same
        // double. For example, 7 / 2 gives "3.5", 2 ^ 0.5 * 2 ^ 0.5 gives "2.0000000000000004",
        // and an infinity gives "inf".
        return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
      }
    }
  }

  struct Case {
    const char* text;
    const char* value;
  };
  // Each case clears EngineError first, so the second expectation only sees errors raised by that
  // case's compile or evaluation. The text is streamed so that failures name their case.
  void Check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      EngineError.number = 0;
      EXPECT_EQ(Value(c.text), c.value) << c.text;
      EXPECT_EQ(EngineError.number, 0) << c.text << ": " << GetErrorMessage();
    }
  }
};

// = on text compares only as far as the right operand ('AB' = 'A' is T, 'AB' = '' is F), while ==
// needs both sides equal. - joins text and moves the left side's trailing spaces to the end. ^
// groups from the left (2 ^ 3 ^ 2 = 8 ^ 2 = 64), and unary minus binds tighter than ^. .AND. binds
// tighter than .OR.. A date minus a date counts days: WHEN is 15 March 2024, 31 + 29 + 14 = 74
// days after 1 January.
TEST_F(EvaluateTest, Operators) {
  Check({
      {"'AB' = 'A'", "T"},       {"'A' = 'AB'", "F"},         {"'AB' = ''", "F"},
      {"'AB' == 'AB '", "F"},    {"'AB' == 'AB'", "T"},       {"'AB' < 'AB '", "T"},
      {"'b' > 'B'", "T"},        {"'\xE9' > 'z'", "T"},       {"'B' $ 'ABC'", "T"},
      {"'' $ 'ABC'", "F"},       {"'D' $ 'ABC'", "F"},        {"'a' <> 'b'", "T"},
      {"'a' # 'a'", "F"},        {"'a' <= 'a'", "T"},         {"'b' >= 'a'", "T"},
      {"'AB  ' - 'CD'", "ABCD  "}, {"'   ' - 'X'", "X   "},   {"'a' + 'b'", "ab"},
      {"7 / 2", "3.5"},          {"2 ^ 3", "8"},              {"2 ** 3", "8"},
      {"-2 ^ 2", "4"},           {"2 ^ 3 ^ 2", "64"},         {"2 ^ 0.5 * 2 ^ 0.5", "2.0000000000000004"},
      {"1 + 2 * 3", "7"},        {"(1 + 2) * 3", "9"},        {"10 - 2 - 3", "5"},
      {"-AMT", "-1234.5"},       {"+AMT", "1234.5"},          {"12 / 4 / 3", "1"},
      {"1 < 2", "T"},            {"2 > 1", "T"},              {"1 <= 1", "T"},
      {"1 >= 2", "F"},           {"1 = 1", "T"},              {"1 <> 1", "F"},
      {".NOT. .F. = .F.", "F"},  {"1 < 2 = 2 < 3", "T"},      {".T. .OR. .F. .AND. .F.", "T"},
      {"FLAG .AND. .T.", "T"},   {".T. = .T.", "T"},          {".T. <> .F.", "T"},
      {".NOT. FLAG", "F"},       {".F. .OR. .F.", "F"},
      {"WHEN + 1", "20240316"},  {"1 + WHEN", "20240316"},    {"WHEN - 15", "20240229"},
      {"WHEN - CTOD('01/01/2024')", "74"}, {"WHEN = WHEN", "T"}, {"WHEN > WHEN - 1", "T"},
      {"WHEN < WHEN", "F"},      {"WHEN <> WHEN", "F"},       {"WHEN <= WHEN", "T"},
      {"WHEN >= WHEN + 1", "F"},
  });
}

// Dividing by zero sets error 358 but does not stop the evaluation. The quotient is taken as
// 1e250, so the sum still yields a number.
TEST_F(EvaluateTest, DivisionByZeroReportsAndGoesOn) {
  Compiled e("7 / 0 + 1");
  ASSERT_NE(e.handle, nullptr);
  double v;
  std::memcpy(&v, EvalExpr(e.handle), 8);
  EXPECT_EQ(EngineError.number, 358);
  EXPECT_EQ(GetErrorMessage(), "Error during evaluation: Divide by 0 [Evaluate/Engine]");
  EXPECT_EQ(v, 1e250 + 1);
}

// CHR truncates its argument and wraps it modulo 256 (65.9 gives 65, 256 + 66 gives 66). CHR(0)
// ends the text, so it adds nothing. An impossible date gives a blank date. DOW gives 6 for a
// Friday. MOD matches truncating both operands and keeping the dividend's sign (7.9 mod 3 gives
// 1). Text results stop at 255 characters. STR defaults to width 10 with no decimals, rounds
// halves away from zero and fills a width that is too narrow with asterisks. LEFT returns nothing
// for a negative length, while RIGHT returns the whole text.
TEST_F(EvaluateTest, Functions) {
  Check({
      {"ABS(-3)", "3"},                   {"ABS(AMT)", "1234.5"},
      {"ASC('a')", "97"},                 {"ASC('\xE9')", "233"},         {"ASC('')", "0"},
      {"AT('C', 'ABC')", "3"},            {"AT('', 'ABC')", "0"},        {"AT('X', 'ABC')", "0"},
      {"TRIM(CDOW(WHEN))", "Friday"},     {"TRIM(CMONTH(WHEN))", "March"},
      {"CHR(65.9)", "A"},                 {"CHR(256 + 66)", "B"},        {"CHR(0) + 'x'", "x"},
      {"CTOD('03/15/2024')", "20240315"}, {"DTOS(CTOD('02/30/2024'))", "        "},
      {"DAY(WHEN)", "15"},                {"MONTH(WHEN)", "3"},          {"YEAR(WHEN)", "2024"},
      {"DOW(WHEN)", "6"},                 {"DELETED()", "F"},
      {"DTOC(WHEN)", "03/15/2024"},       {"DTOS(WHEN)", "20240315"},
      {"IIF(FLAG, 'yes', 'no')", "yes"},  {"IIF(.NOT. FLAG, 'yes', 'no')", "no"},
      {"INT(-2.7)", "-2"},                {"INT(2.7)", "2"},
      {"LEFT('ABC', 5)", "ABC"},          {"LEFT('ABC', 2)", "AB"},      {"LEFT('ABC', 0)", ""},
      {"LEFT('ABC', -1)", ""},
      {"LEN(NAME)", "10"},                {"LEN(TRIM(NAME))", "5"},      {"LEN('')", "0"},
      {"LOWER('AB\xC9" "c')", "ab\xE9" "c"},  {"UPPER('ab\xE9' + 'c')", "AB\xC9" "C"},
      {"LTRIM('  a ')", "a "},            {"RTRIM(' a  ')", " a"},       {"TRIM(NAME) + '|'", "Smith|"},
      {"MAX(1, 2)", "2"},                 {"MIN(1, 2)", "1"},            {"MAX(2, 1)", "2"},
      {"MIN(WHEN, WHEN + 1)", "20240315"}, {"MAX(WHEN, WHEN - 1)", "20240315"},
      {"MOD(-7, 3)", "-1"},               {"MOD(7.9, 3)", "1"},          {"MOD(7, -3)", "1"},
      {"RECNO()", "1"},
      {"REPLICATE('ab', 3)", "ababab"},   {"REPLICATE('ab', 0)", ""},    {"REPLICATE('ab', -2)", ""},
      {"LEN(REPLICATE('ab', 200))", "255"},
      {"RIGHT('ABC', 2)", "BC"},          {"RIGHT('ABC', 0)", ""},       {"RIGHT('ABC', -1)", "ABC"},
      {"RIGHT('ABC', 5)", "ABC"},
      {"SOUNDEX('Robert')", "R163"},      {"SOUNDEX(NAME)", "S530"},
      {"SPACE(3) + '|'", "   |"},         {"SPACE(-1)", ""},             {"LEN(SPACE(300))", "255"},
      {"STR(3.7)", "         4"},         {"STR(-1.25, 6, 1)", "  -1.3"}, {"STR(123456, 3)", "***"},
      {"STR(5, 0)", ""},                  {"STR(AMT, 8, 2)", " 1234.50"}, {"STR(2.675, 5, 2)", " 2.68"},
      {"STR(0.5)", "         1"},         {"STR(-0.5)", "        -1"},  {"STR(1, 300)", std::string(254, ' ').append("1").c_str()},
      {"STUFF('ABCDE', 2, 3, 'xy')", "AxyE"}, {"STUFF('ABC', 0, 1, 'x')", "xABC"},
      {"STUFF('ABC', 9, 1, 'x')", "ABCx"}, {"STUFF('ABC', 3, 5, 'x')", "ABx"},
      {"SUBSTR('ABCDE', 0, 2)", "AB"},    {"SUBSTR('ABCDE', 4, 10)", "DE"},
      {"SUBSTR('ABCDE', 6, 1)", ""},      {"SUBSTR('ABCDE', 2, -1)", ""}, {"SUBS(NAME, 2, 3)", "mit"},
      {"VAL('  12.5  ')", "12.5"},        {"VAL('12abc')", "12"},        {"VAL('1E3')", "1000"},
      {"VAL('abc')", "0"},                {"VAL('')", "0"},              {"VAL('-.5')", "0"},
  });
}

// DATE() must equal today from GetDate, taken through the same Julian conversion, and the
// difference of two dates is the number 0.
TEST_F(EvaluateTest, DateUsesTodayOfTheSystemClock) {
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  EXPECT_EQ(Value("DATE()"), JulianToDtos(JulianFromYmd(y, m, d)));
  EXPECT_EQ(Value("DATE() - DATE()"), "0");
}

// With Century off, YEAR and DTOC give two-digit years, and SetDateType(4) puts the day first with
// dots. With CenturyEpoch at 1950, CTOD reads 99 as 1999 and 49 as 2049, so two-digit years fall
// in 1950 to 2049.
TEST_F(EvaluateTest, DatePartsFollowTheDateSettings) {
  Century = false;
  EXPECT_EQ(Value("YEAR(WHEN)"), "24");
  EXPECT_EQ(Value("DTOC(WHEN)"), "03/15/24");
  SetDateType(4);  // German style, day first
  EXPECT_EQ(Value("DTOC(WHEN)"), "15.03.24");
  EXPECT_EQ(Value("DAY(WHEN)"), "15");
  CenturyEpoch = 1950;
  EXPECT_EQ(Value("DTOS(CTOD('31.12.99'))"), "19991231");
  EXPECT_EQ(Value("DTOS(CTOD('31.12.49'))"), "20491231");
  Century = true;
  EXPECT_EQ(Value("YEAR(WHEN)"), "2024");
}

// The weekday belongs to the day, not to the day that its two-digit year
// gives through the century window.
TEST_F(EvaluateTest, WeekdaysIgnoreTheCenturyWindow) {
  Century = false;
  CenturyEpoch = 1950;
  // Four-digit years given to CTOD keep their century even with Century off, so 15 March 1850 is a
  // Friday (6) and 15 March 1950 is a Wednesday (4).
  Check({{"DOW(CTOD('03/15/1850'))", "6"}, {"TRIM(CDOW(CTOD('03/15/1850')))", "Friday"},
         {"DOW(CTOD('03/15/1950'))", "4"}, {"TRIM(CDOW(CTOD('03/15/1950')))", "Wednesday"}});
  CenturyEpoch = 1900;  // 29 February 2000 as 29 February 1900, which does not exist
  // A blank date gives DOW 0 and a CDOW of spaces only.
  Check({{"DOW(CTOD('02/29/2000'))", "3"}, {"TRIM(CDOW(CTOD('02/29/2000')))", "Tuesday"},
         {"DOW(CTOD('  /  /  '))", "0"}, {"CDOW(CTOD('  /  /  ')) + '|'", "          |"}});
  // None of the weekday evaluations may change the Century setting.
  EXPECT_FALSE(Century);
}

// Rounding, powers and number reading behave as arithmetic does.
TEST_F(EvaluateTest, MendedArithmeticAndNumberReading) {
  // ROUND works on the shortest decimal form and moves halves away from zero, so ROUND(1.005, 2)
  // gives 1.01. A negative decimal count rounds left of the point (1250 gives 1300). Exponents too
  // long for any integer type are still read as inf or 0. The fields PADDED, BAD and STARS read
  // their leading number, and the all-asterisk STARS field reads 0.
  Check({
      {"ROUND(2.7, 0)", "3"},      {"ROUND(2.57, 2)", "2.57"},     {"ROUND(2.567, 2)", "2.57"},
      {"ROUND(-2.567, 2)", "-2.57"}, {"ROUND(2.5, 0)", "3"},       {"ROUND(-2.5, 0)", "-3"},
      {"ROUND(2.4, 0)", "2"},      {"ROUND(1250, -2)", "1300"},    {"ROUND(1.005, 2)", "1.01"},
      {"(-2) ^ 3", "-8"},          {"0 ^ 0", "1"},                 {"4 ^ -1", "0.25"},
      {"VAL('-1.5x')", "-1.5"},    {"VAL('1.5   ')", "1.5"},       {"VAL('  -3.25E1 ')", "-32.5"},
      {"VAL('1E')", "1"},          {"VAL('+7')", "7"},
      // Beyond the range of a double: infinite or 0 by the decimal magnitude.
      {"VAL('1E400')", "inf"},     {"VAL('-1E400')", "-inf"},      {"VAL('1E-400')", "0"},
      {"VAL('0.001E310')", "1e+307"},
      {"VAL('1E9223372036854775807')", "inf"},   {"VAL('0.01E-9223372036854775808')", "0"},
      {"VAL('1E99999999999999999999')", "inf"},  {"VAL('1E-99999999999999999999')", "0"},
      {"PADDED", "1.5"},           {"BAD", "-1.5"},                {"STARS", "0"},
      {"AMT", "1234.5"},           {"RATE", "12.125"},             {"FLOAT", "2.5"},
  });
}

// STR shows the number ROUND gives with the same decimals, halves away from
// zero on the shortest decimal form, and a zero without a sign.
TEST_F(EvaluateTest, StrShowsWhatRoundGives) {
  // A negative value that rounds to zero prints without a sign, as STR(-0.001, 6, 2) gives "
  // 0.00", while -0.005 rounds to -0.01 and keeps it.
  Check({
      {"STR(-0.4)", "         0"},          {"STR(-0.001, 6, 2)", "  0.00"},   {"STR(-0.005, 6, 2)", " -0.01"},
      {"STR(-0.4, 1)", "0"},                {"STR(-0.049, 4, 1)", " 0.0"},     {"STR(ROUND(-0.4, 0))", "         0"},
      {"STR(1.005, 4, 2)", "1.01"},         {"ROUND(1.005, 2)", "1.01"},       {"STR(-1.005, 5, 2)", "-1.01"},
      {"ROUND(-1.005, 2)", "-1.01"},        {"STR(0.285, 4, 2)", "0.29"},      {"ROUND(0.285, 2)", "0.29"},
      {"STR(1.0000000000000002, 20, 16)", "  1.0000000000000002"},
      {"ROUND(1.0000000000000002, 16) = 1.0000000000000002", "T"},
      {"STR(0.0000000000000000000123456789, 27, 25)", "0.0000000000000000000123457"},
      {"ROUND(0.0000000000000000000123456789, 25)", "1.23457e-20"},
  });
  // Values that end in a half at the rounded decimal, and others.
  std::mt19937_64 random(14);
  for (int i = 0; i < 2000; ++i) {
    // The decimal count is 0 to 4. x is a whole number in [-1000000, 1000000] over 10^(decimals +
    // 1), so it has one more digit than it is rounded to. For example, decimals 1 and 12345 give
    // 123.45, which must become 123.5.
    const int decimals = static_cast<int>(random() % 5);
    const double scale = std::pow(10.0, decimals + 1);
    double x = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / scale;
    // On odd rounds, x is stretched by up to 999 parts in a billion, which moves it off the exact
    // halves.
    if (i % 2) x *= 1.0 + static_cast<double>(random() % 1000) / 1e9;
    const std::string text = StrText(x, 40, decimals);
    // The STR text must read back to exactly the value RoundTo gives, and it may show a minus sign
    // only when that value is negative.
    ASSERT_EQ(std::stod(text), RoundTo(x, decimals)) << x << " " << decimals << ": " << text;
    ASSERT_TRUE(text.find('-') == std::string::npos || RoundTo(x, decimals) < 0) << x << ": " << text;
  }
}

// B-> reads area 2's current record without selecting area 2. Joining NAME with B->NAME keeps both
// fields' padding, 10 and 12 characters.
TEST_F(EvaluateTest, FieldValuesOfOtherRecordsAndAreas) {
  Check({{"B->NAME", "Second one  "}, {"B->QTY + 1", "18"}, {"DTOS(B->DATE)", "20231231"},
         {"NAME + B->NAME", "Smith     Second one  "}});
}

// Record 2 is marked deleted. Its flag byte '?' reads F, and its blank date shows as spaces in
// DTOS and as slashes with spaces in DTOC. Its blank BAD field reads 0.
TEST_F(EvaluateTest, SecondRecordBlankDateUnknownLogicalDeleted) {
  GO(2);
  Check({{"DELETED()", "T"},          {"FLAG", "F"},               {"DTOS(WHEN)", "        "},
         {"WHEN", "        "},        {"TRIM(CDOW(WHEN)) + '|'", "|"}, {"DTOC(WHEN)", "  /  /    "},
         {"DAY(WHEN)", "0"},          {"AMT", "-3"},               {"PADDED", "7.25"},
         {"STARS", "42"},             {"BAD", "0"},                {"RECNO()", "2"}});
}

// Area 3 has a table with no records, so each field gives its blank: NAME gives its 6 spaces.
TEST_F(EvaluateTest, TableWithoutRecordsGivesBlankValues) {
  Select(3);
  Check({{"NAME + '|'", "      |"}, {"AMT", "0"}, {"DTOS(WHEN)", "        "}, {"FLAG", "F"}});
}

// Both evaluations return the same pointer, so a result is overwritten by the next evaluation and
// must be copied first. MATTER comes back as all 50 bytes, and ETYPE + EXPENSE as 2 + 40 bytes.
TEST_F(EvaluateTest, ResultStaysUntilTheNextEvaluation) {
  Compiled e("TRIM(NAME) + '-' + STR(RECNO(), 1)");
  ASSERT_NE(e.handle, nullptr);
  const uint8_t* first = EvalExpr(e.handle);
  EXPECT_STREQ(reinterpret_cast<const char*>(first), "Smith-1");
  GO(2);
  const uint8_t* second = EvalExpr(e.handle);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(reinterpret_cast<const char*>(second), "Jones-2");
  // A character field keyed whole: its bytes at the start of the pool.
  Compiled key("MATTER");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(EvalExpr(key.handle))), "Roe v. Roe" + std::string(40, ' '));
  Compiled twoKeys("etype + expense");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(EvalExpr(twoKeys.handle))), "B2Food" + std::string(36, ' '));
}

// The NOTES field of record 1 holds block 12. The memo's lines are joined, and with a pool of 256
// the value stops at 255 characters. With 1024, the three 100-character lines give 300 x's and the
// 300-character line is cut to 255. The pool is set back because TearDown does not restore it.
TEST_F(EvaluateTest, MemoValuesAreTheirLinesRunTogether) {
  // Without a memo driver a memo reads as empty.
  EXPECT_EQ(Value("NOTES"), "");
  UseMemos({{12, {"ab", "cd"}}, {0, {"never"}}});
  EXPECT_EQ(Value("NOTES"), "abcd");
  EXPECT_EQ(Value("(NOTES)"), "abcd");
  std::vector<std::string> lines(3, std::string(100, 'x'));
  lines.push_back(std::string(300, 'y'));
  UseMemos({{12, lines}});
  const std::string value = Value("NOTES");
  EXPECT_EQ(value, std::string(255, 'x'));
  SetMemoPoolSize(1024);
  EXPECT_EQ(Value("NOTES"), std::string(300, 'x') + std::string(255, 'y'));  // lines cut to 255
  SetMemoPoolSize(256);
}

// The memo of area 4's table, read through the alias M, is fetched while area 4 is current
// (memoAreas records it), and area 1 is current again afterwards.
TEST_F(EvaluateTest, AliasedMemoIsReadWithItsAreaCurrent) {
  ASSERT_TRUE(testing_support::MakeTable(dir.file("memos.dbf"), {{"TEXT", 'M', 10}}, {"         7"}));
  Select(4);
  UseTable(dir.file("memos.dbf"), UseOptions().Alias("M"));
  ASSERT_EQ(EngineError.number, 0);
  Select(1);
  UseMemos({{7, {"seven"}}});
  EXPECT_EQ(Value("M->TEXT"), "seven");
  EXPECT_EQ(memoAreas, std::vector<uint8_t>{4});
  EXPECT_EQ(CurrentArea, 1);
}

// A field read from an area whose table has gone or has another layout
// gives a blank value instead of reading outside the record.
TEST_F(EvaluateTest, FieldsThatNoLongerExistReadBlank) {
  // All three texts compile against area 1's layout and are then evaluated with other areas
  // current.
  Compiled aliased("B->NAME + '|'"), local("TRIM(EXPENSE) + '|'"), number("STARS + 1");
  ASSERT_NE(aliased.handle, nullptr);
  ASSERT_NE(local.handle, nullptr);
  ASSERT_NE(number.handle, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(EvalExpr(aliased.handle)), "Second one  |");
  // Area 2's table lacks EXPENSE and STARS, so the text reads blank and STARS + 1 gives 1.
  Select(2);  // three fields only
  EXPECT_STREQ(reinterpret_cast<const char*>(EvalExpr(local.handle)), "|");
  double v;
  std::memcpy(&v, EvalExpr(number.handle), 8);
  EXPECT_EQ(v, 1);
  CloseArea();
  Select(1);
  // After area 2 is closed, B->NAME reads blank and no error is set.
  EXPECT_STREQ(reinterpret_cast<const char*>(EvalExpr(aliased.handle)), "|");
  EXPECT_EQ(EngineError.number, 0);
}

// The pool size in force at compile time governs, so restoring 256 before evaluating still
// overflows. Evaluation sets error 354 and leaves empty text.
TEST_F(EvaluateTest, TextThatDoesNotFitThePoolIsReportedAndEmpty) {
  UseMemos({{12, {"abc"}}});
  SetMemoPoolSize(0);
  Compiled e("NOTES");
  SetMemoPoolSize(256);
  ASSERT_NE(e.handle, nullptr);
  const uint8_t* result = EvalExpr(e.handle);
  EXPECT_EQ(EngineError.number, 354);
  EXPECT_EQ(GetErrorMessage(), "Working pool overflow [PARSER/Allocate]");
  EXPECT_EQ(result[0], 0);
}

// Checks the entries that registration fills. EvalExprRef of null gives null, and a logical
// result's first byte is 1 or 0. ParserEvalHook evaluates whatever CurrentExpr holds, and FreeExpr
// through the hook sets the caller's handle to null.
TEST_F(EvaluateTest, DriverEntries) {
  ASSERT_TRUE(ParserHooks.CompileExpr && ParserHooks.FreeExpr && ParserHooks.EvalExprRef && ParserHooks.ExprSource);
  ASSERT_TRUE(ParserEvalHook);
  TExprRecord* none = nullptr;
  EXPECT_EQ(ParserHooks.EvalExprRef(none), nullptr);
  TExprRecord* handle = ParserHooks.CompileExpr("FLAG .AND. AMT > 1000");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ParserHooks.ExprSource(handle), "FLAG .AND. AMT > 1000");
  EXPECT_EQ(ParserHooks.EvalExprRef(handle)[0], 1);
  GO(2);
  EXPECT_EQ(ParserHooks.EvalExprRef(handle)[0], 0);
  // Field names are found regardless of case, and AMT on record 2 is -3.
  TExprRecord* key = AssignExpr("amt");
  CurrentExpr = key;
  double amt;
  std::memcpy(&amt, ParserEvalHook(), 8);
  EXPECT_EQ(amt, -3);
  CurrentExpr = handle;
  EXPECT_EQ(ParserEvalHook()[0], 0);
  // CurrentExpr is cleared before the handle is freed, so it never names a freed expression.
  CurrentExpr = nullptr;
  ParserHooks.FreeExpr(handle);
  EXPECT_EQ(handle, nullptr);
  FreeExpr(key);
  // Registration runs once: a second start leaves the slots as they are.
  ParserEvalHook = nullptr;
  StartExpressions();
  EXPECT_FALSE(ParserEvalHook);
  // Because StartExpressions registers only once, the hooks are put back by calling the
  // registration directly.
  RegisterParserDriver(ParserHooks, EvaluateCurrent);
}

}  // namespace
}  // namespace xbase::expr_test
