// The number text a box or a grid cell takes for a number field.
#include "platform/qt/number_validator.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

using platform::NumberShape;
using platform::NumberValidator;

// Each case runs a fresh validator over the whole text, with the cursor at its end.
TEST(NumberValidator, TakesNoDigitTheFieldWouldRoundAwayNorTextABoxCannotHold) {
  // The fields are given positionally. Only `anyText` is set by name below, to turn a box shape
  // into a cell shape.
  const NumberShape money{true, false, 10, 2, false};
  const NumberShape whole{true, true, 5, 0, false};
  NumberShape moneyCell = money;
  moneyCell.anyText = true;
  NumberShape wholeCell = whole;
  wholeCell.anyText = true;
  const struct Case {
    const NumberShape* shape;
    const char* text;
    bool taken;
  } cases[] = {
      {&money, "-1234.56", true},     {&money, "1234.567", false},  {&money, "12.5.0", false},
      {&money, "12a", false},         {&money, "12345678901", false}, {&whole, "123", true},
      {&whole, "12.5", false},        {&moneyCell, "a lot", true},  {&moneyCell, "12.345", false},
      {&moneyCell, "1,234", true}, {&wholeCell, "12.5", false},  {&wholeCell, "ten", true},
  };
  for (const Case& c : cases) {
    NumberValidator validator(*c.shape, nullptr);
    QString text = QString::fromLatin1(c.text);
    int position = static_cast<int>(text.size());
    // Only `Acceptable` counts as taken. `Intermediate` or `Invalid` both count as refused here.
    EXPECT_EQ(validator.validate(text, position) == QValidator::Acceptable, c.taken) << c.text;
  }
}

}  // namespace
