#include "platform/qt/edit_mask.h"

#include <gtest/gtest.h>

#include <QLineEdit>

namespace {

using platform::CaretAfterClick;
using platform::DefaultEditMask;
using platform::MaskComplete;
using platform::MaskedDisplay;
using platform::MaskedText;
using platform::TranslateEditMask;

TEST(EditMask, ClassLibraryMaskCharactersBecomeQtMaskCharacters) {
  struct Case {
    const char* mask;
    char dateSeparator;
    const char* qtMask;
    bool saveLiterals;
  };
  const Case cases[] = {
      {"000-00-0000;1;_", '/', "999-99-9999;_", true},  // required digits are Qt's 9
      {"99/99/9999;1; ", '/', "00/00/0000; ", true},    // optional digits are Qt's 0
      {"99/99/9999;1; ", '.', "00.00.0000; ", true},    // "/" is the date separator
      {"!99/99/00;0;*", '-', "00-00-99;*", false},      // "!" has no counterpart
      {"LlAaCc#", '/', "AaNnXx#;_", true},              // letters, letters or digits, anything
      {">LL<ll<>cc", '/', ">AA<aa!xx;_", true},         // case conversion; "<>" ends it
      {"\\0\\9(999)", '/', "\\0\\9(000);_", true},      // escaped mask characters stay literals
      {"hh:mm", '/', "\\h\\h:mm;_", true},              // literals that Qt reads as mask characters
      {"DNXBb[]{}", '/', "\\D\\N\\X\\B\\b\\[\\]\\{\\};_", true},
      {"99_99", '/', "00 00;_", true},                  // "_" is a blank
      {"999;0", '/', "000;_", false},                   // no blank given: "_"
      {"9\\;9", '/', "0\\;0;_", true},                  // an escaped separator is a literal
  };
  for (const Case& c : cases) {
    const platform::EditMask m = TranslateEditMask(c.mask, c.dateSeparator);
    EXPECT_EQ(m.qtMask.toStdString(), c.qtMask) << c.mask;
    EXPECT_EQ(m.saveLiterals, c.saveLiterals) << c.mask;
  }
  EXPECT_TRUE(TranslateEditMask("", '/').IsEmpty());
  EXPECT_TRUE(TranslateEditMask(";1;_", '/').IsEmpty());
  EXPECT_EQ(TranslateEditMask("99:99", '/', '.').qtMask.toStdString(), "00.00;_");
}

TEST(EditMask, LayoutNamesEveryPositionOfTheBox) {
  const platform::EditMask m = TranslateEditMask(">L0\\-9_", '/');
  ASSERT_EQ(m.positions.size(), 5u);  // ">" takes no position
  EXPECT_FALSE(m.positions[0].literal);
  EXPECT_TRUE(m.positions[0].required);
  EXPECT_TRUE(m.positions[1].required);
  EXPECT_TRUE(m.positions[2].literal);
  EXPECT_EQ(m.positions[2].character, QChar(u'-'));
  EXPECT_FALSE(m.positions[3].required);
  EXPECT_TRUE(m.positions[4].literal);
  EXPECT_EQ(m.positions[4].character, QChar(u' '));

  // The layout matches what Qt shows for the translated mask.
  for (const char* mask : {"000-00-0000;1;_", "99/99/9999;1; ", ">LL<ll<>cc", "\\0\\9(999)", "hh:mm"}) {
    const platform::EditMask t = TranslateEditMask(mask, '/');
    QLineEdit box;
    box.setInputMask(t.qtMask);
    EXPECT_EQ(box.displayText().size(), static_cast<qsizetype>(t.positions.size())) << mask;
  }
}

TEST(EditMask, TextBetweenFieldAndBox) {
  const platform::EditMask ssn = TranslateEditMask("000-00-0000;1;_", '/');
  const platform::EditMask bare = TranslateEditMask("000-00-0000;0;_", '/');
  const platform::EditMask date = TranslateEditMask("99/99/9999;1; ", '/');
  struct Case {
    const platform::EditMask* mask;
    const char* shown;
    const char* text;
  };
  const Case toText[] = {
      {&ssn, "123-45-6789", "123-45-6789"},
      {&bare, "123-45-6789", "123456789"},      // literals not saved
      {&ssn, "12_-__-____", "12 -  -    "},     // untyped positions are blanks
      {&ssn, "___-__-____", ""},                // nothing typed: no text
      {&date, "12/31/2001", "12/31/2001"},
      {&date, "  /  /    ", ""},
  };
  for (const Case& c : toText) EXPECT_EQ(MaskedText(*c.mask, c.shown).toStdString(), c.text) << c.shown;

  const Case toBox[] = {
      {&ssn, "123-45-6789", "123-45-6789"},
      {&ssn, "123-45-6789", "123456789"},  // missing literals are put in
      {&bare, "123-45-6789", "123456789"},
      {&ssn, "12_-__-____", "12"},
      {&ssn, "12_-__-____", "12 -  -"},    // stored blanks show as untyped
      {&ssn, "___-__-____", ""},
      {&date, "01/02/2003", "01/02/2003"},
      {&date, "  /  /    ", ""},
  };
  for (const Case& c : toBox) EXPECT_EQ(MaskedDisplay(*c.mask, c.text).toStdString(), c.shown) << c.text;

  EXPECT_TRUE(MaskComplete(ssn, "123-45-6789"));
  EXPECT_TRUE(MaskComplete(ssn, "___-__-____"));  // an empty box is no wrong value
  EXPECT_FALSE(MaskComplete(ssn, "12_-__-____"));
  EXPECT_FALSE(MaskComplete(ssn, "123-45-678_"));
  EXPECT_TRUE(MaskComplete(date, "1 /  /    "));  // optional positions only
}

TEST(EditMask, AClickPastWhatIsTypedPutsTheCaretAtTheFirstFreePlace) {
  const platform::EditMask ssn = TranslateEditMask("000-00-0000;1;_", '/');
  const platform::EditMask date = TranslateEditMask("99/99/9999;1; ", '/');
  const platform::EditMask phone = TranslateEditMask("(999) 000-0000;1;_", '/');
  struct Case {
    const platform::EditMask* mask;
    const char* shown;
    int clicked;
    int caret;
  };
  const Case cases[] = {
      {&ssn, "___-__-____", 0, 0},
      {&ssn, "___-__-____", 5, 0},    // among the blanks
      {&ssn, "___-__-____", 11, 0},   // past the end
      {&date, "  /  /    ", 6, 0},    // blanks shown as blanks
      {&date, "  /  /    ", 10, 0},
      {&phone, "(___) ___-____", 8, 1},  // a leading literal is passed
      {&ssn, "12_-__-____", 7, 2},
      {&ssn, "123-__-____", 11, 4},   // the literal after what is typed is passed
      {&ssn, "123-__-____", 3, 4},
      {&date, "06/20/    ", 10, 6},
      {&ssn, "1__-__-__9_", 5, 5},    // before a typed character: stays
      {&ssn, "123-45-6789", 0, 0},    // on a typed character: stays
      {&ssn, "123-45-6789", 10, 10},
      {&ssn, "123-45-6789", 11, 11},  // typed to the end: stays
      {&phone, "(212) 555-1234", 14, 14},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CaretAfterClick(*c.mask, c.shown, c.clicked), c.caret) << c.shown << " clicked at " << c.clicked;
}

TEST(EditMask, DateFieldsGetTheDateMaskOfTheShortDateFormat) {
  EXPECT_EQ(DefaultEditMask('D', "MM/dd/yyyy"), "99/99/9999;1; ");
  EXPECT_EQ(DefaultEditMask('D', "dd.MM.yyyy"), "99/99/9999;1; ");
  EXPECT_EQ(DefaultEditMask('D', "MM/dd/yy"), "99/99/99;1; ");
  EXPECT_EQ(DefaultEditMask('D', "yyyy.MM.dd"), "9999/99/99;1; ");
  EXPECT_EQ(DefaultEditMask('D', "yy.MM.dd"), "99/99/99;1; ");
  for (char type : {'C', 'N', 'L', 'M', ' '}) EXPECT_EQ(DefaultEditMask(type, "MM/dd/yyyy"), "") << type;
}

}  // namespace
