/*
 * Exercises the xbase field layer and its helpers: the sizes number fields accept, date text read
 * under each engine date style, the engine's locale settings taken from regional settings, and the
 * text fields show and take under them. Further tests cover the type letter, length and text width
 * given to data-aware controls, caption placement beside a control, and the engine's message and
 * error text. Many calls read process-wide settings (xbase::Century, DateType, DecimalChar and
 * platform::Formats()), so each case sets what it needs before its call. Tables come from the
 * fixture's Table helper, and its ui member records the message boxes shown.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/platform/dataset/memory_dataset.h"
#include "tests/support/scoped_env.h"
#include "tests/xbase/dataset/dataset_fixture.h"

namespace {

using platform::EncodeDate;
using platform::TDateTime;
using xbase::TXbDataLink;

// Adds nothing to the fixture. Table builds a table file from field descriptions and row text and
// returns its path, and StoredRecord reads a record back as raw text, whose leading blank is the
// dBASE deletion flag.
class FieldClasses : public testing_support::DatasetTest {};

TEST_F(FieldClasses, NumberFieldsTakeTheTableLengthAsSize) {
  xbase::TXbFloatField xbFloat;
  xbase::TXbIntegerField xbInteger;
  // Both xbase number classes take 20 but refuse 21 and -1, and a refused size leaves the earlier
  // 20 in place. The plain float field below refuses even 5.
  for (platform::TField* field : std::vector<platform::TField*>{&xbFloat, &xbInteger}) {
    field->SetSize(20);
    EXPECT_EQ(field->Size(), 20);
    EXPECT_THROW(field->SetSize(21), platform::EDatabaseError);
    EXPECT_THROW(field->SetSize(-1), platform::EDatabaseError);
    EXPECT_EQ(field->Size(), 20);
  }
  platform::TFloatField plain;
  EXPECT_THROW(plain.SetSize(5), platform::EDatabaseError);
}

TEST_F(FieldClasses, DateTextBecomesADateInTheEnginesStyle) {
  struct Case {
    uint8_t dateType;
    bool century;
    const char* text;
    bool strict;
    // A case with no value expects DateTextToDateTime to throw EConvertError rather than return.
    std::optional<TDateTime> expected;  // nullopt: a conversion error
  };
  const TDateTime newYearsEve = EncodeDate(1999, 12, 31);
  // The strict flag decides bad text: "13/45/2001" gives 0.0 when not strict and throws when
  // strict. Two-digit years fall in a window from 1950, so 99 reads as 1999 and 49 as 2049.
  // "02/29/2001" fails because 2001 is no leap year. By the cases, style 5 reads day.month.year
  // and rejects slashes.
  const Case cases[] = {
      {0, true, "12/31/1999", false, newYearsEve},
      {0, true, "  12/31/1999", true, newYearsEve},  // leading blanks
      {0, true, "12/31/1999xyz", true, newYearsEve},  // cut to 10 characters
      {0, false, "12/31/99", false, newYearsEve},     // the window starts in 1950
      {0, false, "01/01/49", false, EncodeDate(2049, 1, 1)},
      {0, true, "  /  /    ", true, 0.0},  // the blank picture
      {0, true, "", true, 0.0},
      {0, true, "13/45/2001", false, 0.0},
      {0, true, "13/45/2001", true, std::nullopt},
      {0, true, "02/29/2001", true, std::nullopt},
      {0, true, "02/29/2000", true, EncodeDate(2000, 2, 29)},
      {1, true, "1999.12.31", false, newYearsEve},
      {1, false, "99.12.31", false, newYearsEve},
      {2, true, "31/12/1999", false, newYearsEve},
      {3, false, "31-12-99", false, newYearsEve},
      {5, true, "31.12.1999", true, newYearsEve},
      {5, true, "12/31/1999", true, std::nullopt},
  };
  for (const Case& c : cases) {
    // DateTextToDateTime reads these globals, so both are set before every case.
    xbase::Century = c.century;
    xbase::SetDateType(c.dateType);
    const std::string label = std::to_string(c.dateType) + " \"" + c.text + "\"";
    if (!c.expected) {
      EXPECT_THROW(xbase::DateTextToDateTime(c.text, c.strict), platform::EConvertError) << label;
    } else {
      EXPECT_EQ(xbase::DateTextToDateTime(c.text, c.strict), *c.expected) << label;
    }
  }
}

TEST_F(FieldClasses, SyncEngineLocaleTakesTheDateStyleFromTheRegionalSettings) {
  struct Case {
    const char* locale;
    uint8_t dateType;
    bool century;
    char decimal;
    const char* format;  // as the engine rewrites it
    char separator;
  };
  // Each locale sets four things at once: the engine's date type and century flag, its decimal
  // character, and the program's short date format and separator. For example, en_GB gives style 2
  // with two-digit years and "dd/MM/yy".
  const Case cases[] = {
      {"C", 0, true, '.', "MM/dd/yyyy", '/'},
      {"en_US.UTF-8", 0, true, '.', "MM/dd/yyyy", '/'},
      {"en_GB.UTF-8", 2, false, '.', "dd/MM/yy", '/'},
      {"es_ES.UTF-8", 2, false, ',', "dd/MM/yy", '/'},
      {"it_IT.UTF-8", 2, true, ',', "dd/MM/yyyy", '/'},
      {"nl_NL.UTF-8", 3, false, ',', "dd-MM-yy", '-'},
      {"de_DE.UTF-8", 5, true, ',', "dd.MM.yyyy", '.'},
      {"de_CH.UTF-8", 5, true, '.', "dd.MM.yyyy", '.'},
      {"fr_CA.UTF-8", 1, true, ',', "yyyy.MM.dd", '.'},
  };
  for (const Case& c : cases) {
    xbase::SyncEngineLocale(c.locale);
    EXPECT_EQ(xbase::DateType, c.dateType) << c.locale;
    EXPECT_EQ(xbase::Century, c.century) << c.locale;
    EXPECT_EQ(xbase::DecimalChar, c.decimal) << c.locale;
    EXPECT_EQ(platform::Formats().ShortDateFormat, c.format) << c.locale;
    EXPECT_EQ(platform::Formats().DateSeparator, c.separator) << c.locale;
  }

  // Without a name: the user's locale from the environment.
  testing_support::ScopedEnv env{"LC_ALL", "LC_TIME", "LC_NUMERIC"};
  // With no name, SyncEngineLocale takes the locale from the environment, and LANG set to German
  // here brings back style 5 and a comma decimal.
  env.Set("LANG", "de_DE.UTF-8");
  xbase::SyncEngineLocale();
  EXPECT_EQ(xbase::DateType, 5);
  EXPECT_EQ(xbase::DecimalChar, ',');
}

TEST_F(FieldClasses, UnderAGermanLocaleFieldsShowAndTakeGermanText) {
  xbase::SyncEngineLocale("de_DE.UTF-8");
  EXPECT_EQ(xbase::DateTextToDateTime("24.12.2003", true), EncodeDate(2003, 12, 24));
  EXPECT_EQ(xbase::DateTextToDateTime("  .  .    ", true), 0.0);
  EXPECT_THROW(xbase::DateTextToDateTime("12/24/2003", true), platform::EConvertError);

  // The row text holds the date as "20031224" followed by the amount right-aligned in 8
  // characters, which the German locale shows as "24.12.2003" and "12,5".
  const std::string path = Table("de.dbf", {{"DAY", 'D', 8}, {"AMOUNT", 'N', 8, 2}}, {"20031224   12.50"});
  xbase::TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  EXPECT_EQ(table.FieldByName("DAY").AsString(), "24.12.2003");
  EXPECT_EQ(table.FieldByName("AMOUNT").AsString(), "12,5");
  table.Edit();
  table.FieldByName("DAY").SetAsString("01.02.2004");
  table.FieldByName("AMOUNT").SetAsString("3,25");
  // Under a comma decimal, a dot in number text is refused.
  EXPECT_THROW(table.FieldByName("AMOUNT").SetAsString("3.25"), platform::EConvertError);
  table.Post();
  table.Close();
  // Storage keeps the dBASE form whatever the locale: the date as yyyymmdd and the amount padded
  // to 8 with a dot.
  EXPECT_EQ(StoredRecord(path, 1), " 20040201    3.25");
}

TEST_F(FieldClasses, DateFieldsTakeTheBlankPictureAsNullAndRefuseOtherText) {
  const std::string path = Table("d.dbf", {{"DAY", 'D', 8}}, {"19991231"});
  xbase::TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  platform::TField& day = table.FieldByName("DAY");
  EXPECT_NE(dynamic_cast<xbase::TXbDateField*>(&day), nullptr);
  table.Edit();
  day.SetAsString("  /  /    ");
  EXPECT_TRUE(day.IsNull());
  // The default style reads month/day, so "1/2/2003" needs no leading zeros and is January 2.
  day.SetAsString("1/2/2003");
  EXPECT_EQ(day.AsDateTime(), EncodeDate(2003, 1, 2));
  EXPECT_EQ(day.AsString(), "01/02/2003");  // the engine's normal form
  day.SetAsString("");
  EXPECT_TRUE(day.IsNull());
  EXPECT_THROW(day.SetAsString("13/45/2001"), platform::EConvertError);
  // The shown text is the engine's normal form even where the program's
  // format writes it otherwise.
  day.SetAsDateTime(EncodeDate(2003, 1, 2));
  // Changing the program's format leaves AsString in the engine's form.
  platform::Formats().ShortDateFormat = "M/d/yyyy";
  EXPECT_EQ(day.AsString(), "01/02/2003");
  table.Post();
  table.Close();
  EXPECT_EQ(StoredRecord(path, 1), " 20030102");
  // No message box was shown, because the refused text came only as an exception.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(FieldClasses, FieldInformationForTheDataAwareControls) {
  const std::string path = Table("info.dbf", {{"MATTER", 'C', 50},
                                              {"BORN", 'D', 8},
                                              {"AMOUNT", 'N', 8, 2},
                                              {"KIDS", 'N', 2},
                                              {"MARRIED", 'L', 1},
                                              {"NOTES", 'M', 10}});
  xbase::TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  platform::TDataSource source(&table);
  struct Case {
    const char* field;
    char type;
    int length;
    int textWidth;
  };
  // BORN reports length 10, the shown length of a date, not the 8 it is stored in.
  const Case cases[] = {
      {"MATTER", 'C', 50, 50}, {"BORN", 'D', 10, 10}, {"AMOUNT", 'N', 8, 8},
      {"KIDS", 'N', 2, 2},     {"MARRIED", 'L', 1, 5}, {"NOTES", 'M', 10, 5},
  };
  for (const Case& c : cases) {
    TXbDataLink link;
    link.SetDataSource(&source);
    link.SetField(&table.FieldByName(c.field));
    EXPECT_EQ(xbase::FieldTypeChar(link), c.type) << c.field;
    EXPECT_EQ(xbase::FieldLength(link), c.length) << c.field;
    EXPECT_EQ(xbase::FieldTextWidth(link), c.textWidth) << c.field;
    // DbfFieldType names the same letter for an xbase field, so the '?' fallback is not used.
    EXPECT_EQ(xbase::DbfFieldType(&table, link.Field(), '?'), c.type) << c.field;
    // The data-aware controls get the same answers once they are installed
    // (the module's start-up does so).
    xbase::InstallControlInfo();
    const platform::DataControlInfo& info = platform::ControlInfo();
    EXPECT_EQ(info.typeLetter(&table, link.Field()), c.type) << c.field;
    EXPECT_EQ(info.length(&table, link.Field()), c.length) << c.field;
    EXPECT_EQ(info.textWidth(&table, link.Field()), c.textWidth) << c.field;
  }
  // A link with no source and no field gives a blank type and length 0.
  TXbDataLink none;
  EXPECT_EQ(xbase::FieldTypeChar(none), ' ');
  EXPECT_EQ(xbase::FieldLength(none), 0);

  // Outside a table the field's own description answers.
  testing_support::MemoryDataSet memory({{"NAME", platform::TFieldType::ftString, 12}});
  memory.Open();
  platform::TDataSource memorySource(&memory);
  TXbDataLink link;
  link.SetDataSource(&memorySource);
  link.SetField(&memory.FieldByName("NAME"));
  EXPECT_EQ(xbase::FieldTypeChar(link), 'C');
  EXPECT_EQ(xbase::FieldLength(link), 12);
  EXPECT_EQ(xbase::FieldTextWidth(link), 0);
  // For a dataset that is not an xbase table, DbfFieldLength returns the default it was given.
  EXPECT_EQ(xbase::DbfFieldLength(&memory, link.Field(), -1), -1);
}

TEST_F(FieldClasses, CaptionsArePlacedBesideTheirControl) {
  using CaptionPlacement = platform::CaptionSpot;
  using TCaptionAlignment = platform::CaptionAlignment;
  // Read as left, top, width and height, the cases follow. Left places the caption at 100 − 40 − 4
  // = 56 and top at 20 + (21 − 13) / 2 = 24. Right places it at 100 + 121 + 4 = 225. Top places it
  // at 20 − 13 − 4 = 3, and bottom at 20 + 21 + 4 = 45.
  const platform::CaptionRect control{100, 20, 121, 21};
  const platform::CaptionRect label{0, 0, 40, 13};
  struct Case {
    int position;
    std::optional<CaptionPlacement> expected;
  };
  // Right-aligned spots end at the control's right edge, 100 + 121 − 40 = 181. Centred spots use
  // 100 + (121 − 40) / 2 = 140, the 40.5 cut to 40. Position 129 places like 1, so the bit of 128
  // does not move the spot, while 6 and 9 give no spot.
  const Case cases[] = {
      {0, CaptionPlacement{56, 24, TCaptionAlignment::Right}},    // left
      {1, CaptionPlacement{225, 24, TCaptionAlignment::Left}},    // right
      {2, CaptionPlacement{100, 3, TCaptionAlignment::Left}},     // top left
      {3, CaptionPlacement{181, 3, TCaptionAlignment::Right}},    // top right
      {4, CaptionPlacement{100, 45, TCaptionAlignment::Left}},    // bottom left
      {5, CaptionPlacement{181, 45, TCaptionAlignment::Right}},   // bottom right
      {6, std::nullopt},                                          // detached
      {7, CaptionPlacement{140, 3, TCaptionAlignment::Center}},   // top centre
      {8, CaptionPlacement{140, 45, TCaptionAlignment::Center}},  // bottom centre
      {9, std::nullopt},
      {128 + 1, CaptionPlacement{225, 24, TCaptionAlignment::Left}},
  };
  for (const Case& c : cases) EXPECT_EQ(xbase::PlaceCaption(&label, c.position, &control), c.expected) << c.position;
  // A missing caption or missing control gives no spot.
  EXPECT_EQ(xbase::PlaceCaption(nullptr, 0, &control), std::nullopt);
  EXPECT_EQ(xbase::PlaceCaption(&label, 0, nullptr), std::nullopt);
  // An odd difference of widths centres toward zero.
  const platform::CaptionRect narrow{0, 0, 41, 13};
  EXPECT_EQ(xbase::PlaceCaption(&narrow, 7, &control)->left, 140);

  // The data-aware controls place their captions so once the answers are
  // installed.
  xbase::InstallControlInfo();
  const auto placed = platform::ControlInfo().placeCaption({0, 0, 40, 13}, 0, {100, 20, 121, 21});
  EXPECT_EQ(placed, (platform::CaptionSpot{56, 24, platform::CaptionAlignment::Right}));
  EXPECT_EQ(platform::ControlInfo().placeCaption({0, 0, 40, 13}, 7, {100, 20, 121, 21}),
            (platform::CaptionSpot{140, 3, platform::CaptionAlignment::Center}));
  EXPECT_EQ(platform::ControlInfo().placeCaption({0, 0, 40, 13}, 6, {100, 20, 121, 21}), std::nullopt);
}

TEST_F(FieldClasses, MessagesAreShownInAnsiWhileTheModeIsTwo) {
  xbase::ShowEngineMessage("Lock failed [%s]", {"Post"});
  // Text from the engine is turned from code page 437 into ANSI, so byte 0x81 is shown as 0xFC.
  xbase::ShowEngineText("\x81" "ber");  // ü in code page 437
  ASSERT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(ui.boxes[0].text, "Lock failed [Post]");
  EXPECT_EQ(ui.boxes[1].text, "\xFC" "ber");
  // MessageMode returns the mode in force before the call. Setting 1 stops boxes from showing, so
  // "hidden" adds none, and setting 2 turns them back on.
  EXPECT_EQ(xbase::MessageMode(0), 2);  // 0 only reads
  EXPECT_EQ(xbase::MessageMode(1), 2);
  xbase::ShowEngineText("hidden");
  EXPECT_EQ(ui.boxes.size(), 2u);
  EXPECT_EQ(xbase::MessageMode(2), 1);
  try {
    // Error text is formatted and converted the same way, then thrown as EXbError instead of being
    // shown.
    xbase::RaiseEngineError("Invalid input: %s (%d)", {"\x81", 7});
    FAIL();
  } catch (const xbase::EXbError& e) {
    EXPECT_STREQ(e.what(), "Invalid input: \xFC (7)");
  }
  EXPECT_EQ(xbase::AllTrimString("\t  a b \r\n"), "a b");
  EXPECT_EQ(xbase::FormatToAnsi("Could not create \"%s\"", {"x.dbf"}), "Could not create \"x.dbf\"");
  const xbase::LogicalWords& words = xbase::LogicalDisplayWords();
  EXPECT_EQ((std::vector<std::string>{words.yes, words.no, words.trueText, words.falseText}),
            (std::vector<std::string>{"yes", "no", "True", "False"}));
}

}  // namespace
