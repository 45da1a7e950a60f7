/*
 * Tests the engine's string functions: search, building, case mapping, number to text and back,
 * and removing keywords from command text. The NumberText cases run under both the C locale and a
 * German one. SetUp saves DecimalChar and switches the C library locale, skipping when that locale
 * is not installed; TearDown restores both, so each case may set DecimalChar freely. The other
 * suites are plain tables of cases, each fed through one loop.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "xbase/engine/engine.h"

namespace xbase {
namespace {

// In "aaaa", OCCURS counts "aa" at positions 1 and 3 only, giving 2, while AT(n) finds the nth
// start counting overlaps: 1, 2, 3. An empty substring, or one longer than the text, finds nothing
// and gives 0.
TEST(StringSearch, OccursAndAt) {
  struct Case {
    const char* sub;
    const char* text;
    int occurs;
    int at1, at2, at3;
  };
  const Case cases[] = {
      {"aa", "aaaa", 2, 1, 2, 3},  // OCCURS skips overlaps, AT counts them
      {"a", "banana", 3, 2, 4, 6},
      {"x", "abc", 0, 0, 0, 0},
      {"", "abc", 0, 0, 0, 0},
      {"abc", "", 0, 0, 0, 0},
      {"abcd", "abc", 0, 0, 0, 0},
      {"ana", "banana", 1, 2, 4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OCCURS(c.sub, c.text), c.occurs) << c.sub << " in " << c.text;
    EXPECT_EQ(AT(1, c.sub, c.text), c.at1) << c.sub << " in " << c.text;
    EXPECT_EQ(AT(2, c.sub, c.text), c.at2) << c.sub << " in " << c.text;
    EXPECT_EQ(AT(3, c.sub, c.text), c.at3) << c.sub << " in " << c.text;
  }
  // An occurrence number of 0 answers 0, the same as a miss.
  EXPECT_EQ(AT(0, "a", "a"), 0);
}

TEST(StringBuild, ReplicateAndIif) {
  EXPECT_EQ(REPLICATE('|', 3), "|||");
  EXPECT_EQ(REPLICATE('x', 0), "");
  // A negative count yields an empty string, as zero does.
  EXPECT_EQ(REPLICATE('x', -4), "");
  EXPECT_EQ(IifStr(true, "a", "b"), "a");
  EXPECT_EQ(IifStr(false, "a", "b"), "b");
  EXPECT_EQ(RTRIM(" a "), " a");
  EXPECT_EQ(LTRIM(" a "), "a ");
}

TEST(StringCase, FollowsCodePage1252NotTheCLocale) {
  // Case mapping uses the engine's own code page 1252 table, so the result does not depend on the
  // C library's locale; bytes without a case counterpart pass through unchanged.
  EXPECT_EQ(UpperStr("abc\xE4\xF6\xFC\xE9\xFF\x9A\xDF"), "ABC\xC4\xD6\xDC\xC9\x9F\x8A\xDF");
  EXPECT_EQ(LowerChar('\xC4'), '\xE4');
  EXPECT_EQ(UpperChar('\xF7'), '\xF7');  // division sign has no case
  EXPECT_TRUE(IsAlphaStr("\xE9t\xE9"));
  EXPECT_TRUE(IsAlphaStr("Z"));
  EXPECT_FALSE(IsAlphaStr("1a"));
  EXPECT_FALSE(IsAlphaStr("_"));
  // The empty string counts as not alphabetic.
  EXPECT_FALSE(IsAlphaStr(""));
}

// The number cases run under the C locale and under a German one: nothing may
// depend on the C library's idea of the decimal point.
class NumberText : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    saved_ = DecimalChar;
    // setlocale returns null for a locale that is not installed, and the test is skipped rather
    // than run under the wrong locale.
    if (std::setlocale(LC_ALL, GetParam()) == nullptr) GTEST_SKIP() << GetParam() << " missing";
  }
  void TearDown() override {
    DecimalChar = saved_;
    // Back to C, so the locale does not carry into tests outside this suite.
    std::setlocale(LC_ALL, "C");
  }
  char saved_ = '.';
};

TEST_P(NumberText, Val) {
  struct Case {
    char decimal;
    const char* text;
    int16_t value;
  };
  // VAL returns int16_t and clamps, so 99999 gives 32767 and -99999 gives -32768. It stops at the
  // first character that cannot continue the number: "5-3" is 5 and "  12 34" is 12. With ',' as
  // the decimal, "1.234,5" skips the '.' as grouping and truncates at the ',' to 1234.
  const Case cases[] = {
      {'.', "+ 42", 42},     {'.', "$1,234", 1234},  {',', "1.234,5", 1234}, {'.', "99999", 32767},
      {'.', "-99999", -32768}, {'.', "-7abc", -7},   {'.', "", 0},           {'.', "1,234.56", 1234},
      {'.', "  12 34", 12},  {'.', "abc", 0},        {'.', "-", 0},          {'.', "5-3", 5},
      {'.', "99999999999999999999", 32767},
  };
  for (const auto& c : cases) {
    // VAL reads DecimalChar, not the C locale's point, which is why the German instance must give
    // the same results.
    DecimalChar = c.decimal;
    EXPECT_EQ(VAL(c.text), c.value) << "'" << c.text << "' with " << c.decimal;
  }
}

TEST_P(NumberText, NumStr) {
  struct Case {
    char decimal;
    double value;
    int width, decimals;
    const char* text;
  };
  // The width is a minimum: shorter text is padded on the left with spaces, and longer text is not
  // cut. Rounding is half away from zero on the decimal form, so 2.5 gives 3, -2.5 gives -3, and
  // -0.004 at two places prints with no minus sign.
  const Case cases[] = {
      {',', 3.5, 6, 2, "  3,50"},
      {'.', 3.5, 6, 2, "  3.50"},
      {'.', 1234.5, 3, 1, "1234.5"},   // longer than the width when it must be
      {'.', -0.004, 5, 2, " 0.00"},    // no negative zero
      {'.', 1.005, 0, 2, "1.01"},      // rounds the decimal form, half away from zero
      {'.', 2.5, 3, 0, "  3"},
      {'.', -2.5, 3, 0, " -3"},
      {'.', 99.995, 6, 2, "100.00"},
      {',', 42, 4, 0, "  42"},         // no decimals: no point to replace
      {'.', 0.1, 0, 3, "0.100"},
      {'.', 123456789012.25, 15, 2, "123456789012.25"},
  };
  for (const auto& c : cases) {
    DecimalChar = c.decimal;
    EXPECT_EQ(NumStr(c.value, c.width, c.decimals), c.text) << c.value;
  }
}

TEST_P(NumberText, NumStrIsAtMost30Characters) {
  DecimalChar = '.';
  // The result is capped at 30 characters: a width of 40 yields exactly 30, and a huge value stays
  // within the cap.
  EXPECT_LE(NumStr(1e300, 10, 2).size(), 30u);
  EXPECT_EQ(NumStr(1, 40, 0).size(), 30u);
}

TEST_P(NumberText, IntStr) {
  EXPECT_EQ(IntStr(42, 5), "   42");
  EXPECT_EQ(IntStr(-42, 0), "-42");
  // IntStr pads to the width but does not truncate, so 123456 in width 3 stays whole.
  EXPECT_EQ(IntStr(123456, 3), "123456");
}

TEST_P(NumberText, CleanNumberTextAndIntValue) {
  struct Case {
    char decimal;
    const char* text;
    const char* clean;
    int32_t intValue;
  };
  // CleanNumberText rewrites the text with '.' as the point, dropping '$', grouping characters and
  // spaces after a sign, and it stops at the first character that cannot continue the number.
  // IntValue truncates and clamps to int32_t. For example, "- ,5" with ',' becomes "-0.5" and 0,
  // "12." loses its bare point, "+-" leaves nothing, and 99999999999 stays as text but clamps to
  // 2147483647.
  const Case cases[] = {
      {',', "- ,5", "-0.5", 0},
      {'.', "12.", "12", 12},
      {'.', "$ 1,234.50", "1234.50", 1234},
      {',', "1.234,50", "1234.50", 1234},
      {'.', ".5", "0.5", 0},
      {'.', "+-", "", 0},
      {'.', "-+ 3", "-3", -3},
      {'.', "12 34", "12", 12},
      {'.', "1a2", "1", 1},
      {'.', "", "", 0},
      {'.', "3-4", "3", 3},
      {'.', "99999999999", "99999999999", 2147483647},
  };
  for (const auto& c : cases) {
    DecimalChar = c.decimal;
    std::string text = c.text;
    // CleanNumberText edits its argument in place, hence the copy, while IntValue is given the
    // original text.
    CleanNumberText(text);
    EXPECT_EQ(text, c.clean) << "'" << c.text << "'";
    EXPECT_EQ(IntValue(c.text), c.intValue) << "'" << c.text << "'";
  }
}

TEST_P(NumberText, FixedTextOfNonFiniteValues) {
  // Non-finite values print as nan and inf with their sign rather than as digits; -1.25 at one
  // place rounds away from zero to -1.3.
  EXPECT_EQ(FixedText(std::numeric_limits<double>::quiet_NaN(), 2), "nan");
  EXPECT_EQ(FixedText(-std::numeric_limits<double>::infinity(), 2), "-inf");
  EXPECT_EQ(FixedText(-1.25, 1), "-1.3");
}

INSTANTIATE_TEST_SUITE_P(Locales, NumberText, ::testing::Values("C", "de_DE.UTF-8"),
                         [](const auto& info) {
                           // Names the instances for the test output; any parameter not starting
                           // with 'C' is labelled German.
                           return std::string(info.param[0] == 'C' ? "C" : "German");
                         });

TEST(ExtractKeyword, RemovesWholeWordsOnly) {
  struct Case {
    const char* keyword;
    const char* command;
    bool found;
    const char* rest;
  };
  // Only whole words match: "aliasname", "exclusive2", "exclusive_x", "exclusive/t.dbf" and
  // "exclusive" followed by a code page 1252 letter do not count. Every separate copy of the
  // keyword is removed. The keyword carries a leading space, so a bare "exact" at the start is not
  // found. Whether or not anything is found, the command comes back upper-cased and trimmed.
  const Case cases[] = {
      {" EXCLUSIVE", "t.dbf exclusive", true, "T.DBF"},
      {" ALIAS", "x.dbf aliasname", false, "X.DBF ALIASNAME"},
      {" EXCLUSIVE", "t.dbf exclusive exclusive", true, "T.DBF"},
      {" EXCLUSIVE", "t.dbf exclusive2 exclusive", true, "T.DBF EXCLUSIVE2"},
      {" EXCLUSIVE", "t.dbf exclusive_x", false, "T.DBF EXCLUSIVE_X"},
      {" EXCLUSIVE", "old exclusive/t.dbf", false, "OLD EXCLUSIVE/T.DBF"},
      {" NOCASE", "name = 'x' nocase exact", true, "NAME = 'X' EXACT"},
      {" NOCASE", "  abc  ", false, "ABC"},
      {"", "  abc  ", false, "ABC"},
      {" EXACT", "exact", false, "EXACT"},
      {" EXACT", "a exact\xE9", false, "A EXACT\xC9"},  // a letter of code page 1252
  };
  for (const auto& c : cases) {
    std::string command = c.command;
    EXPECT_EQ(ExtractKeyword(c.keyword, command), c.found) << c.command;
    EXPECT_EQ(command, c.rest) << c.command;
  }
}

TEST(ExtractKeyword, KeepsTheLetterCaseOfWhatRemainsWhenAsked) {
  struct Case {
    const char* command;
    const char* keyword;
    const char* upper;
    const char* kept;
  };
  const Case cases[] = {
      {"  Data/General.dbf exclusive ", " EXCLUSIVE", "DATA/GENERAL.DBF", "Data/General.dbf"},
      {"Old Exclusive/t.Dbf Exclusive", " EXCLUSIVE", "OLD EXCLUSIVE/T.DBF", "Old Exclusive/t.Dbf"},
      {"a Exclusive b", " EXCLUSIVE", "A B", "a b"},
      {"plain.dbf", " EXCLUSIVE", "PLAIN.DBF", "plain.dbf"},
  };
  for (const auto& c : cases) {
    std::string upper = c.command;
    std::string kept = c.command;
    // With a third argument, the same removal is made in that copy, which keeps its original
    // letter case but is trimmed like the first.
    ExtractKeyword(c.keyword, upper, &kept);
    EXPECT_EQ(upper, c.upper) << c.command;
    EXPECT_EQ(kept, c.kept) << c.command;
  }
}

}  // namespace
}  // namespace xbase
