#include <gtest/gtest.h>

#include "platform/dataset/conversions.h"
#include "tests/platform/report/report_test_support.h"

namespace platform::report {
namespace {

using testing::DecimalComma;
using testing::ScopedFormats;

struct PictureCase {
  const char* picture;
  double value;
  const char* us;     // "." decimal, "," thousands
  const char* comma;  // "," decimal, "." thousands
};

TEST(NumberPicture, WritesNumbersWithTheRegionalSeparators) {
  const PictureCase cases[] = {
      {"#,##0.00", 51234.5, "51,234.50", "51.234,50"},
      {"#,##0.00", 0, "0.00", "0,00"},
      {"#,##0.00", 1234567.891, "1,234,567.89", "1.234.567,89"},
      {"#,##0.00", 999.995, "1,000.00", "1.000,00"},
      {"#,##0.00", -1234.5, "-1,234.50", "-1.234,50"},
      // Halves round away from zero on the decimal digits a person sees,
      // although 2.675 and 1.005 are stored a hair below.
      {"#,##0.00", 2.675, "2.68", "2,68"},
      {"#,##0.00", 1.005, "1.01", "1,01"},
      {"#,##0.00", 0.125, "0.13", "0,13"},
      {"#,##0.00", 0.1 + 0.2, "0.30", "0,30"},
      // A sum that lands a hair below a half (0.08499999999999999) still
      // rounds as the half it is on 15 digits.
      {"#,##0.00", 0.01 + 0.075, "0.09", "0,09"},
      // Rounding to zero drops the minus.
      {"#,##0.00", -0.001, "0.00", "0,00"},
      {"#,##0.00", 123456789012.34, "123,456,789,012.34", "123.456.789.012,34"},
      {"#,##0.00", 1e20, "100,000,000,000,000,000,000.00", "100.000.000.000.000.000.000,00"},
      {"0.00", 1234.5, "1234.50", "1234,50"},
      {"#,##0", 1234.5, "1,235", "1.235"},
      {"#,##0", 0.4, "0", "0"},
      {"#.##", 0.5, ".5", ",5"},
      {"0.0#", 1.5, "1.5", "1,5"},
      {"0.0#", 1.256, "1.26", "1,26"},
      {"000", 7, "007", "007"},
      {"$#,##0.00", 12.3, "$12.30", "$12,30"},
      {"#,##0.00' USD'", 12.3, "12.30 USD", "12,30 USD"},
      {"#,##0.00;(#,##0.00)", -5, "(5.00)", "(5,00)"},
      {"#,##0.00;(#,##0.00);\"nil\"", 0, "nil", "nil"},
      {"#,##0.00;(#,##0.00);\"nil\"", 0.001, "nil", "nil"},
      {"#,##0.00;(#,##0.00);\"nil\"", 3, "3.00", "3,00"},
  };
  for (const PictureCase& c : cases) {
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.us) << c.picture << " " << c.value;
    ScopedFormats comma(DecimalComma());
    EXPECT_EQ(FormatFloat(c.picture, c.value), c.comma) << c.picture << " " << c.value;
  }
}

TEST(NumberPicture, AnEmptyPictureWritesTheNumberAsFloatToStrDoes) {
  EXPECT_EQ(FormatFloat("", 2.5), "2.5");
  ScopedFormats comma(DecimalComma());
  EXPECT_EQ(FormatFloat("", 2.5), "2,5");
}

}  // namespace
}  // namespace platform::report
