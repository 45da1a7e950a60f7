#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "xbase/engine/engine.h"

namespace xbase {
namespace {

// Field tables with offsets laid out as in a table file: the deletion byte
// first, then the fields one after another.
std::vector<TDbfFieldDesc> Fields(std::initializer_list<TDbfFieldDesc> list) {
  std::vector<TDbfFieldDesc> fields(list);
  uint16_t offset = 1;
  for (auto& f : fields) {
    f.Offset = offset;
    offset = static_cast<uint16_t>(offset + f.Length);
  }
  return fields;
}

std::size_t RecordLength(const std::vector<TDbfFieldDesc>& fields) {
  return fields.empty() ? 1 : fields.back().Offset + fields.back().Length;
}

// A field's value in the image, as text.
std::string ImageValue(const ConvertedRecord& image, std::size_t i) {
  switch (image.Kind(i)) {
    case ConvertedKind::Text:
    case ConvertedKind::Date: return std::string(image.Text(i));
    case ConvertedKind::Integer: return std::to_string(image.Integer(i));
    case ConvertedKind::Double: {
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, image.Number(i));
      return std::string(buf, res.ptr);
    }
    case ConvertedKind::Logical: return image.Logical(i) ? "1" : "0";
    case ConvertedKind::Memo: return std::to_string(image.MemoBlock(i));
    case ConvertedKind::None: return "";
  }
  return "";
}

// Sets a field's value in the image from text.
void SetImageValue(ConvertedRecord& image, std::size_t i, const std::string& value) {
  switch (image.Kind(i)) {
    case ConvertedKind::Text:
    case ConvertedKind::Date: image.SetText(i, value); break;
    case ConvertedKind::Integer: image.SetInteger(i, std::stoi(value)); break;
    case ConvertedKind::Double: {
      double d = 0;
      std::from_chars(value.data(), value.data() + value.size(), d);
      image.SetNumber(i, d);
      break;
    }
    case ConvertedKind::Logical: image.SetLogical(i, value == "1"); break;
    case ConvertedKind::Memo: image.SetMemoBlock(i, std::stoi(value)); break;
    case ConvertedKind::None: break;
  }
}

struct LocaleCase {
  const char* locale;
  char decimalChar;
};

// Runs under a given C locale and engine decimal separator, restoring the
// locale and the date and number settings afterwards.
class RecordsTest : public ::testing::TestWithParam<LocaleCase> {
 protected:
  void SetUp() override {
    ASSERT_NE(std::setlocale(LC_ALL, GetParam().locale), nullptr) << GetParam().locale;
    DecimalChar = GetParam().decimalChar;
    DateType = 0;
    Century = false;
    CenturyEpoch = 1954;
    EngineError = EngineErrorState{};
  }
  void TearDown() override {
    std::setlocale(LC_ALL, savedLocale_.c_str());
    DecimalChar = savedDecimal_;
    DateType = savedType_;
    Century = savedCentury_;
    CenturyEpoch = savedEpoch_;
    EngineError = EngineErrorState{};
  }

 private:
  std::string savedLocale_ = std::setlocale(LC_ALL, nullptr);
  char savedDecimal_ = DecimalChar;
  uint8_t savedType_ = DateType;
  bool savedCentury_ = Century;
  uint16_t savedEpoch_ = CenturyEpoch;
};

INSTANTIATE_TEST_SUITE_P(Locales, RecordsTest,
                         ::testing::Values(LocaleCase{"C", '.'}, LocaleCase{"de_DE.UTF-8", ','}),
                         [](const auto& info) { return info.index == 0 ? "C" : "German"; });

// One record of a table as stored: every kind of field.
const std::vector<TDbfFieldDesc> kPerson = Fields({
    {"NAME", 'C', 10, 0, 0},
    {"BORN", 'D', 8, 0, 0},
    {"AMOUNT", 'N', 10, 2, 0},
    {"COUNT", 'N', 5, 0, 0},
    {"BIG", 'N', 12, 0, 0},
    {"RATE", 'F', 8, 3, 0},
    {"MARRIED", 'L', 1, 0, 0},
    {"NOTES", 'M', 10, 0, 0},
    {"PICTURE", 'X', 3, 0, 0},
});
const std::string kPersonRaw =
    "*Smith     20240315   1234.56   42 12345678901   3.142T         7ABC";

TEST_P(RecordsTest, ImageLayoutHasNoGaps) {
  ASSERT_EQ(RecordLength(kPerson), kPersonRaw.size());
  EXPECT_EQ(ConvertedSize(kPerson), 1u + 11 + 11 + 8 + 4 + 8 + 8 + 1 + 4 + 0);
  ConvertedRecord image;
  RawToConverted(kPerson, kPersonRaw.data(), image);
  ASSERT_EQ(image.Size(), ConvertedSize(kPerson));
  const std::size_t offsets[] = {1, 12, 23, 31, 35, 43, 51, 52, 56};
  for (std::size_t i = 0; i < kPerson.size(); ++i) {
    EXPECT_EQ(image.FieldOffset(i), offsets[i]) << kPerson[i].Name;
    EXPECT_EQ(ConvertedFieldSize(kPerson[i]), (i + 1 < kPerson.size() ? offsets[i + 1] : image.Size()) - offsets[i])
        << kPerson[i].Name;
  }

  const auto b = image.Bytes();
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[1], 10);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[2]), 10), "Smith     ");
  EXPECT_EQ(b[12], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[13]), 8), "03/15/24");
  double amount, big, rate;
  std::memcpy(&amount, &b[23], 8);
  std::memcpy(&big, &b[35], 8);
  std::memcpy(&rate, &b[43], 8);
  EXPECT_EQ(amount, 1234.56);
  EXPECT_EQ(big, 12345678901.0);
  EXPECT_EQ(rate, 3.142);
  const std::vector<uint8_t> count(b.begin() + 31, b.begin() + 35);
  EXPECT_EQ(count, (std::vector<uint8_t>{42, 0, 0, 0}));
  EXPECT_EQ(b[51], 1);
  const std::vector<uint8_t> notes(b.begin() + 52, b.begin() + 56);
  EXPECT_EQ(notes, (std::vector<uint8_t>{7, 0, 0, 0}));

  // Written back unchanged, byte for byte; the unknown field keeps its bytes.
  std::string raw(kPersonRaw.size(), '#');
  ASSERT_TRUE(ConvertedToRaw(kPerson, image, raw.data()));
  EXPECT_EQ(raw, std::string("*Smith     20240315   1234.56   42 12345678901   3.142T         7###"));
}

// Reading one field and writing it back: a value nobody changed keeps the
// bytes it was read from, whatever their layout (blank numbers and logicals,
// "?" for an unknown logical, leading plus signs, text after the digits).
TEST_P(RecordsTest, ReadAndWriteBackEachFieldType) {
  struct Case {
    TDbfFieldDesc field;
    const char* stored;
    const char* value;  // the field in the image
  };
  const Case cases[] = {
      {{"C", 'C', 10, 0, 1}, "ABC       ", "ABC       "},
      {{"C", 'C', 3, 0, 1}, "\xE9t\xE9", "\xE9t\xE9"},
      {{"D", 'D', 8, 0, 1}, "20240315", "03/15/24"},
      {{"D", 'D', 8, 0, 1}, "19600315", "03/15/60"},
      {{"D", 'D', 8, 0, 1}, "        ", "  /  /  "},
      // Years outside the window keep four digits, so they survive the trip.
      {{"D", 'D', 8, 0, 1}, "19400315", "03/15/1940"},
      {{"D", 'D', 8, 0, 1}, "20600101", "01/01/2060"},
      {{"N", 'N', 3, 0, 1}, "  7", "7"},
      {{"N", 'N', 3, 0, 1}, "   ", "0"},
      {{"N", 'N', 3, 0, 1}, "-12", "-12"},
      {{"N", 'N', 5, 0, 1}, " +42 ", "42"},
      {{"N", 'N', 5, 0, 1}, " 12ab", "12"},
      {{"N", 'N', 9, 0, 1}, "999999999", "999999999"},
      {{"N", 'N', 9, 0, 1}, "-99999999", "-99999999"},
      {{"N", 'N', 10, 0, 1}, "9999999999", "9999999999"},
      {{"N", 'N', 12, 0, 1}, "-12345678901", "-12345678901"},
      {{"N", 'N', 5, 2, 1}, "12.50", "12.5"},
      {{"N", 'N', 5, 2, 1}, " -1.5", "-1.5"},
      {{"N", 'N', 5, 2, 1}, "  abc", "0"},
      {{"N", 'N', 5, 2, 1}, "*****", "0"},
      {{"N", 'N', 6, 2, 1}, "  .5  ", "0.5"},
      {{"F", 'F', 8, 3, 1}, "   3.142", "3.142"},
      {{"F", 'F', 8, 3, 1}, "  1.5e2 ", "150"},
      {{"F", 'F', 8, 3, 1}, "     nan", "0"},
      {{"L", 'L', 1, 0, 1}, "y", "1"},
      {{"L", 'L', 1, 0, 1}, "t", "1"},
      {{"L", 'L', 1, 0, 1}, "F", "0"},
      {{"L", 'L', 1, 0, 1}, "N", "0"},
      {{"L", 'L', 1, 0, 1}, " ", "0"},
      {{"L", 'L', 1, 0, 1}, "?", "0"},
      {{"M", 'M', 10, 0, 1}, "         7", "7"},
      {{"M", 'M', 10, 0, 1}, "0000000007", "7"},
      {{"M", 'M', 10, 0, 1}, "          ", "0"},
      {{"N", 'N', 6, 2, 1}, " -0.00", "-0"},
      {{"N", 'N', 6, 2, 1}, "    12", "12"},
  };
  for (const auto& c : cases) {
    const TDbfFieldDesc field[] = {c.field};
    const std::string raw = std::string(" ") + c.stored;
    ConvertedRecord image;
    RawToConverted(field, raw.data(), image);
    EXPECT_EQ(ImageValue(image, 0), c.value) << c.field.Type << " '" << c.stored << "'";
    std::string out = raw;
    EXPECT_TRUE(ConvertedToRaw(field, image, out.data())) << c.stored;
    EXPECT_EQ(out, raw) << c.field.Type << " '" << c.stored << "'";
  }
  EXPECT_EQ(EngineError.number, 0);
}

TEST_P(RecordsTest, DatesInEveryStyle) {
  struct Case {
    uint8_t type;
    bool century;
    const char* text;  // 15 March 2024
    const char* blank;
  };
  const Case cases[] = {
      {0, false, "03/15/24", "  /  /  "},     {0, true, "03/15/2024", "  /  /    "},
      {1, false, "24.03.15", "  .  .  "},     {1, true, "2024.03.15", "    .  .  "},
      {2, true, "15/03/2024", "  /  /    "}, {3, false, "15-03-24", "  -  -  "},
      {5, false, "15.03.24", "  .  .  "},     {8, true, "15.03.2024", "  .  .    "},
  };
  const TDbfFieldDesc field[] = {{"D", 'D', 8, 0, 1}};
  for (const auto& c : cases) {
    DateType = c.type;
    Century = c.century;
    ConvertedRecord image;
    RawToConverted(field, " 20240315", image);
    EXPECT_EQ(image.Text(0), c.text);
    RawToConverted(field, "         ", image);
    EXPECT_EQ(image.Text(0), c.blank);
    for (const char* text : {c.text, c.blank}) {
      image.SetText(0, text);
      std::string out(9, '#');
      EXPECT_TRUE(ConvertedToRaw(field, image, out.data())) << text;
      EXPECT_EQ(out, text == c.blank ? "         " : " 20240315") << text;
    }
  }
}

// Values written from the image over a field that held another value: what
// is stored, or the refusal that leaves the field's bytes as they were.
TEST_P(RecordsTest, WritingValues) {
  struct Case {
    uint8_t dateType;
    bool century;
    TDbfFieldDesc field;
    const char* value;
    const char* written;          // nullptr: refused
    const char* stored = nullptr;  // what the field held; "#" characters when not given
  };
  const Case cases[] = {
      {0, false, {"NAME", 'C', 10, 0, 1}, "ABC", "ABC       "},
      {0, false, {"NAME", 'C', 10, 0, 1}, "ABCDEFGHIJKL", "ABCDEFGHIJ"},
      {0, false, {"NAME", 'C', 10, 0, 1}, "", "          "},
      {0, false, {"BORN", 'D', 8, 0, 1}, "03/15/24", "20240315"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "03/15/60", "19600315"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "3/5/24", "20240305"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "03/15/2024", "20240315"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "03/15/1940", "19400315"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "", "        "},
      {0, false, {"BORN", 'D', 8, 0, 1}, "  /  /  ", "        "},
      {0, false, {"BORN", 'D', 8, 0, 1}, "  .  .    ", "        "},
      {0, false, {"BORN", 'D', 8, 0, 1}, "          ", "        "},
      {0, false, {"BORN", 'D', 8, 0, 1}, "02/30/24", "20240230"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "02/29/23", "20230229"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "02/29/2023", "20230229"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "13/01/24", "20241301"},
      // Text in the written form that makes no day is stored as it was set,
      // each part in its place: what partly blank or impossible stored
      // dates read as.
      {0, true, {"BORN", 'D', 8, 0, 1}, "  /  /2024", "2024    "},
      {0, true, {"BORN", 'D', 8, 0, 1}, "01/15/    ", "    0115"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "01/15/  ", "    0115"},
      {0, false, {"BORN", 'D', 8, 0, 1}, "1x/15/24", nullptr},
      {0, false, {"BORN", 'D', 8, 0, 1}, "ab/cd/ef", nullptr},
      {0, false, {"BORN", 'D', 8, 0, 1}, "20240315", nullptr},
      {0, true, {"BORN", 'D', 8, 0, 1}, "02/30/24", "20240230"},
      {0, true, {"BORN", 'D', 8, 0, 1}, "02/30/2024", "20240230"},
      {0, true, {"BORN", 'D', 8, 0, 1}, "03/15/24", "20240315"},
      {0, true, {"BORN", 'D', 8, 0, 1}, "03/15/1940", "19400315"},
      {5, false, {"BORN", 'D', 8, 0, 1}, "15.03.24", "20240315"},
      {5, false, {"BORN", 'D', 8, 0, 1}, "31.04.24", "20240431"},
      {5, false, {"BORN", 'D', 8, 0, 1}, "31/04/24", nullptr},
      {1, true, {"BORN", 'D', 8, 0, 1}, "2024.02.29", "20240229"},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "12.5", "12.50"},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "-9.99", "-9.99"},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "-0.001", " 0.00"},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "123.456", nullptr},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "99.995", nullptr},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "-10", nullptr},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "nan", nullptr},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "inf", nullptr},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "-inf", nullptr},
      {0, false, {"COUNT", 'N', 3, 0, 1}, "999", "999"},
      {0, false, {"COUNT", 'N', 3, 0, 1}, "-99", "-99"},
      {0, false, {"COUNT", 'N', 3, 0, 1}, "1000", nullptr},
      {0, false, {"COUNT", 'N', 3, 0, 1}, "-100", nullptr},
      {0, false, {"COUNT", 'N', 9, 0, 1}, "2147483647", nullptr},
      {0, false, {"BIG", 'N', 10, 0, 1}, "9999999999", "9999999999"},
      {0, false, {"BIG", 'N', 10, 0, 1}, "2.5", "         3"},
      {0, false, {"BIG", 'N', 10, 0, 1}, "12345678901", nullptr},
      {0, false, {"RATE", 'F', 8, 3, 1}, "3.14159", "   3.142"},
      {0, false, {"RATE", 'F', 8, 3, 1}, "1e300", nullptr},
      {0, false, {"OK", 'L', 1, 0, 1}, "1", "T"},
      {0, false, {"OK", 'L', 1, 0, 1}, "0", "F", "T"},
      {0, false, {"OK", 'L', 1, 0, 1}, "1", "T", "?"},
      // Set values are written as set, even where the stored bytes read the
      // same: other readers take '?' and blanks for empty, not false or 0.
      {0, false, {"OK", 'L', 1, 0, 1}, "0", "F", "?"},
      {0, false, {"OK", 'L', 1, 0, 1}, "0", "F", " "},
      {0, false, {"COUNT", 'N', 3, 0, 1}, "0", "  0", "   "},
      {0, false, {"AMOUNT", 'N', 5, 2, 1}, "0", " 0.00", "     "},
      {0, false, {"NOTES", 'M', 10, 0, 1}, "7", "         7"},
      // A memo taken away leaves blanks, never a block number 0.
      {0, false, {"NOTES", 'M', 10, 0, 1}, "0", "          ", "        12"},
      {0, false, {"COUNT", 'N', 3, 0, 1}, "5", "  5", "   "},
  };
  for (const auto& c : cases) {
    DateType = c.dateType;
    Century = c.century;
    EngineError = EngineErrorState{};
    DeferErrors deferred;
    const TDbfFieldDesc field[] = {c.field};
    ConvertedRecord image(field);
    SetImageValue(image, 0, c.value);
    const std::string before = " " + (c.stored ? std::string(c.stored) : std::string(c.field.Length, '#'));
    std::string raw = before;
    const bool ok = ConvertedToRaw(field, image, raw.data());
    SCOPED_TRACE(std::string(1, c.field.Type) + " '" + c.value + "'");
    if (c.written != nullptr) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(raw, std::string(" ") + c.written);
      EXPECT_EQ(EngineError.number, 0);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(raw, before);
      EXPECT_EQ(EngineError.number, 220);
      EXPECT_NE(EngineError.message.find(c.field.Name), std::string::npos) << EngineError.message;
      EXPECT_TRUE(EngineError.message.ends_with("[ConvertedToRaw]")) << EngineError.message;
    }
  }
}

TEST_P(RecordsTest, ARefusedFieldKeepsItsBytesWhileTheOthersAreWritten) {
  const auto fields = Fields({{"NAME", 'C', 6, 0, 0}, {"BORN", 'D', 8, 0, 0}, {"PAID", 'N', 4, 1, 0}});
  const std::string before = " Jones 19991231 1.5";
  ConvertedRecord image;
  RawToConverted(fields, before.data(), image);
  image.SetDeleted(true);
  image.SetText(0, "Brown");
  image.SetText(1, "ab/30/24");
  image.SetNumber(2, 12345.0);
  std::string raw = before;
  EngineError = EngineErrorState{};
  DeferErrors deferred;
  EXPECT_FALSE(ConvertedToRaw(fields, image, raw.data()));
  EXPECT_EQ(raw, "*Brown 19991231 1.5");
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(EngineError.message, "Invalid date \"ab/30/24\" for field BORN (D 8) [ConvertedToRaw]");
}

TEST_P(RecordsTest, StoredDatesThatAreNoDaysWriteBackUnchanged) {
  const auto fields = Fields({{"BORN", 'D', 8, 0, 0}, {"NAME", 'C', 4, 0, 0}});
  for (const char* stored : {" 20230231abcd", " 00000000abcd", " 2024 3 1abcd"}) {
    ConvertedRecord image;
    RawToConverted(fields, stored, image);
    image.SetText(1, "wxyz");  // another field changes; the date does not
    std::string raw = stored;
    EngineError = EngineErrorState{};
    DeferErrors deferred;
    EXPECT_TRUE(ConvertedToRaw(fields, image, raw.data())) << stored;
    EXPECT_EQ(raw, std::string(stored).substr(0, 9) + "wxyz") << stored;
    EXPECT_EQ(EngineError.number, 0) << stored;
  }
}

// Text for a table of OEM text that code page 437 cannot hold is refused
// rather than stored as lookalikes ("Ærø €‰ ŠŒ" would become "Æro E% SO");
// a table of ANSI text takes any byte, and a field nobody changed is never
// refused.
TEST_P(RecordsTest, TextTheOemPageLacksIsRefusedForOemTables) {
  const auto fields = Fields({{"NAME", 'C', 10, 0, 0}, {"QTY", 'N', 3, 0, 0}});
  const std::string before = " Jones       1";
  const std::string lacking = "\xC6r\xF8 \x80\x89 \x8A\x8C";
  ConvertedRecord image;
  RawToConverted(fields, before.data(), image);
  image.SetText(0, lacking);
  image.SetInteger(1, 2);
  std::string raw = before;
  EngineError = EngineErrorState{};
  DeferErrors deferred;
  EXPECT_FALSE(ConvertedToRaw(fields, image, raw.data(), /*oemTable=*/true));
  EXPECT_EQ(raw, " Jones       2");  // the name keeps its bytes
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(EngineError.message,
            "Text for field NAME (C 10) holds \"\xF8\" (character 3), which code page 437 cannot store "
            "[ConvertedToRaw]");

  EngineError = EngineErrorState{};
  raw = before;
  EXPECT_TRUE(ConvertedToRaw(fields, image, raw.data(), /*oemTable=*/false));
  EXPECT_EQ(raw, " " + lacking + "   2");
  image.SetText(0, "\xC6ro \xE9\xDF\xB5\xA3");  // Æ, é, ß, µ and £ are in both pages
  raw = before;
  EXPECT_TRUE(ConvertedToRaw(fields, image, raw.data(), /*oemTable=*/true));
  EXPECT_EQ(raw, " \xC6ro \xE9\xDF\xB5\xA3    2");

  const std::string stored = " \x80uro         7";
  RawToConverted(fields, stored.data(), image);
  raw = stored;
  EXPECT_TRUE(ConvertedToRaw(fields, image, raw.data(), /*oemTable=*/true));
  EXPECT_EQ(raw, stored);
  EXPECT_EQ(EngineError.number, 0);
}

// Writing a record back changes no field that nobody changed; a changed
// field is written in the normal layout of its type.
TEST_P(RecordsTest, OnlyChangedFieldsAreRewritten) {
  const auto fields = Fields({{"NAME", 'C', 5, 0, 0},
                              {"OK", 'L', 1, 0, 0},
                              {"QTY", 'N', 4, 0, 0},
                              {"PRICE", 'N', 7, 2, 0},
                              {"NOTE", 'M', 10, 0, 0},
                              {"BORN", 'D', 8, 0, 0}});
  // NAME, a '?' logical, a blank QTY, PRICE "+1.5", a blank memo field and
  // a date partly blank.
  const std::string stored = std::string(" Smith?") + "    " + "   +1.5" + std::string(10, ' ') + "       0";
  ASSERT_EQ(stored.size(), RecordLength(fields));
  ConvertedRecord image;
  RawToConverted(fields, stored.data(), image);
  std::string raw = stored;
  ASSERT_TRUE(ConvertedToRaw(fields, image, raw.data()));
  EXPECT_EQ(raw, stored);

  image.SetText(0, "Jones");
  ASSERT_TRUE(ConvertedToRaw(fields, image, raw.data()));
  EXPECT_EQ(raw, " Jones" + stored.substr(6));
  image.SetLogical(1, true);
  image.SetInteger(2, 0);  // set: written, though the blanks read as 0
  image.SetNumber(3, 2.5);
  image.SetMemoBlock(4, 3);
  ASSERT_TRUE(ConvertedToRaw(fields, image, raw.data()));
  EXPECT_EQ(raw, std::string(" JonesT") + "   0" + "   2.50" + "         3" + "       0");

  // A blank record stays blank where nothing was set.
  const std::string blank(stored.size(), ' ');
  RawToConverted(fields, blank.data(), image);
  image.SetText(0, "New");
  raw = blank;
  ASSERT_TRUE(ConvertedToRaw(fields, image, raw.data()));
  EXPECT_EQ(raw, " New" + std::string(blank.size() - 4, ' '));
}

// A date stored partly blank ("       0", as Perl's XBase stores an empty
// one) reads as its characters in their places, blanks kept: never as a day
// that was not stored.  Written back untouched, it keeps its bytes.
TEST_P(RecordsTest, PartlyBlankDatesReadAsTheirCharacters) {
  struct Case {
    uint8_t type;
    bool century;
    const char* stored;
    const char* text;
  };
  const Case cases[] = {
      {0, false, "       0", "  / 0/  "},   {0, true, "       0", "  / 0/    "},
      {5, false, "       0", " 0.  .  "},   {1, true, "       0", "    .  . 0"},
      {2, true, "      0 ", "0 /  /    "}, {0, false, "2024  15", "  /15/2024"},
      {0, true, "2024  15", "  /15/2024"}, {3, false, "    12  ", "  -12-  "},
  };
  const auto fields = Fields({{"BORN", 'D', 8, 0, 0}, {"NAME", 'C', 2, 0, 0}});
  for (const auto& c : cases) {
    DateType = c.type;
    Century = c.century;
    SCOPED_TRACE(std::string(c.stored) + " in style " + std::to_string(c.type));
    const std::string raw = std::string(" ") + c.stored + "ab";
    ConvertedRecord image;
    RawToConverted(fields, raw.data(), image);
    EXPECT_EQ(image.Text(0), c.text);
    int y, m, d;
    EXPECT_FALSE(ReadDate(image.Text(0), y, m, d));
    EXPECT_EQ(DTOS(image.Text(0)), "        ");
    image.SetText(1, "xy");
    std::string out = raw;
    EngineError = EngineErrorState{};
    DeferErrors deferred;
    EXPECT_TRUE(ConvertedToRaw(fields, image, out.data()));
    EXPECT_EQ(out, std::string(" ") + c.stored + "xy");
  }
}

TEST_P(RecordsTest, AnImageOfOtherFieldsIsRefused) {
  const auto fields = Fields({{"NAME", 'C', 6, 0, 0}});
  const auto other = Fields({{"NAME", 'C', 7, 0, 0}});
  ConvertedRecord image(other);
  std::string raw = " Jones ";
  DeferErrors deferred;
  EXPECT_FALSE(ConvertedToRaw(fields, image, raw.data()));
  EXPECT_EQ(raw, " Jones ");
  EXPECT_EQ(EngineError.number, 220);
}

TEST_P(RecordsTest, TypedAccessorsKeepToTheirKind) {
  const auto fields = Fields({{"COUNT", 'N', 5, 0, 0}, {"NAME", 'C', 4, 0, 0}, {"AMOUNT", 'N', 8, 2, 0}});
  ConvertedRecord image(fields);
  EXPECT_TRUE(image.SetNumber(0, 41.5));
  EXPECT_EQ(image.Integer(0), 42);
  EXPECT_FALSE(image.SetNumber(0, 3e9));
  EXPECT_FALSE(image.SetNumber(0, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(image.Integer(0), 42);
  image.SetText(1, "Longer than four");
  EXPECT_EQ(image.Text(1), "Long");
  EXPECT_THROW(image.Text(0), std::logic_error);
  EXPECT_THROW(image.Integer(2), std::logic_error);
  EXPECT_THROW(image.Logical(3), std::logic_error);
  // Each accessor refuses a field of another kind.
  EXPECT_THROW(image.Logical(0), std::logic_error);
  EXPECT_THROW(image.MemoBlock(0), std::logic_error);
  EXPECT_THROW(image.Number(1), std::logic_error);
  EXPECT_THROW(image.SetText(2, "x"), std::logic_error);
  EXPECT_THROW(image.SetInteger(2, 1), std::logic_error);
  EXPECT_THROW(image.SetLogical(1, true), std::logic_error);
  EXPECT_THROW(image.SetMemoBlock(1, 1), std::logic_error);
  EXPECT_EQ(image.Text(1), "Long");
  EXPECT_EQ(image.Integer(0), 42);
}

// Three records of 6 bytes and two bytes of a fourth.  The first record's
// deletion byte is a letter the tables would translate, to show that it is
// never touched.
const std::string kAnsiRecords = std::string("\xE9" "Caf\xE9!") + " \xC4\xD6\xDC\xE4\xF6" + "*abcde" + "\xE9\xE9";
const std::string kOemRecords = std::string("\xE9" "Caf\x82!") + " \x8E\x99\x9A\x84\x94" + "*abcde" + "\xE9\xE9";

struct HookCall {
  std::ptrdiff_t offset;
  std::string seen;
};

TEST_P(RecordsTest, TranslateRecordConvertsTheTextAfterEachDeletionByte) {
  std::string buffer = kAnsiRecords;
  TranslateRecord(true, true, nullptr, buffer.size(), 6, buffer.data());
  EXPECT_EQ(buffer, kOemRecords);
  TranslateRecord(false, true, nullptr, buffer.size(), 6, buffer.data());
  EXPECT_EQ(buffer, kAnsiRecords);

  // Neither translation nor hook, or no whole record: nothing changes.
  TranslateRecord(true, false, nullptr, buffer.size(), 6, buffer.data());
  TranslateRecord(true, true, nullptr, 5, 6, buffer.data());
  TranslateRecord(true, true, nullptr, buffer.size(), 0, buffer.data());
  EXPECT_EQ(buffer, kAnsiRecords);
}

TEST_P(RecordsTest, TranslateRecordRunsTheHookOnTheTableSideOfTheConversion) {
  std::vector<HookCall> calls;
  std::string buffer = kAnsiRecords;
  const RecordHook hook = [&](char* start, std::size_t length) {
    calls.push_back({start - buffer.data(), std::string(start, length)});
  };
  // Towards OEM the hook sees converted text.
  TranslateRecord(true, true, hook, buffer.size(), 6, buffer.data());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].offset, 1);
  EXPECT_EQ(calls[1].offset, 7);
  EXPECT_EQ(calls[2].offset, 13);
  EXPECT_EQ(calls[0].seen, "Caf\x82!");
  EXPECT_EQ(calls[1].seen, "\x8E\x99\x9A\x84\x94");
  EXPECT_EQ(buffer, kOemRecords);

  // Towards ANSI the hook sees the text as the table holds it.
  calls.clear();
  TranslateRecord(false, true, hook, buffer.size(), 6, buffer.data());
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].seen, "Caf\x82!");
  EXPECT_EQ(calls[1].seen, "\x8E\x99\x9A\x84\x94");
  EXPECT_EQ(buffer, kAnsiRecords);

  // A hook that changes the bytes: towards ANSI its change is converted with
  // the rest, towards OEM it is left as the hook wrote it.
  const RecordHook mark = [](char* start, std::size_t) { start[0] = '\x82'; };
  buffer = kOemRecords;
  TranslateRecord(false, true, mark, buffer.size(), 6, buffer.data());
  EXPECT_EQ(buffer.substr(1, 5), "\xE9" "af\xE9!");
  buffer = kAnsiRecords;
  TranslateRecord(true, true, mark, buffer.size(), 6, buffer.data());
  EXPECT_EQ(buffer.substr(1, 5), "\x82" "af\x82!");

  // Without translation only the hook runs.
  calls.clear();
  buffer = kAnsiRecords;
  TranslateRecord(true, false, hook, buffer.size(), 6, buffer.data());
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].seen, "Caf\xE9!");
  EXPECT_EQ(buffer, kAnsiRecords);
  for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(buffer[r * 6], kAnsiRecords[r * 6]);
}

// One record of a table: its OEM text is remembered when it is read, and a
// field whose ANSI text is still what that text reads as is written back
// with its own bytes, line drawing included; a changed field is converted.
TEST_P(RecordsTest, TableRecordsKeepTheOemTextOfUnchangedFields) {
  const auto fields = Fields({{"BOX", 'C', 4, 0, 0}, {"NAME", 'C', 4, 0, 0}});
  const std::string stored = " \xDA\xC4\xBF\xB3\x84" "bc\xC4";  // ┌─┐│ and "äbc─"
  std::string record = stored;
  std::vector<char> oem;
  TranslateTableRecord(false, true, nullptr, fields, record.size(), record.data(), oem);
  EXPECT_EQ(record, " +-+|\xE4" "bc-");
  EXPECT_EQ(std::string(oem.begin(), oem.end()), stored);

  std::string out = record;
  TranslateTableRecord(true, true, nullptr, fields, out.size(), out.data(), oem);
  EXPECT_EQ(out, stored);

  // NAME changed: converted; BOX kept.  What was written is remembered.
  out = record;
  out[8] = 'd';
  TranslateTableRecord(true, true, nullptr, fields, out.size(), out.data(), oem);
  EXPECT_EQ(out, " \xDA\xC4\xBF\xB3\x84" "bcd");
  EXPECT_EQ(std::string(oem.begin(), oem.end()), out);

  // Nothing remembered (a blank record): plain conversion.
  oem.clear();
  out = record;
  TranslateTableRecord(true, true, nullptr, fields, out.size(), out.data(), oem);
  EXPECT_EQ(out, " +-+|\x84" "bc-");

  // The hooks sit on the table side: the read hook before the text is
  // remembered, the write hook after the kept text is in place.
  const RecordHook flip = [](char* start, std::size_t length) {
    for (std::size_t k = 0; k < length; ++k) start[k] = static_cast<char>(start[k] ^ 0x01);
  };
  std::string file = stored;
  flip(file.data() + 1, file.size() - 1);
  record = file;
  TranslateTableRecord(false, true, flip, fields, record.size(), record.data(), oem);
  EXPECT_EQ(record, " +-+|\xE4" "bc-");
  EXPECT_EQ(std::string(oem.begin(), oem.end()), stored);
  TranslateTableRecord(true, true, flip, fields, record.size(), record.data(), oem);
  EXPECT_EQ(record, file);

  // Without translation only the hook runs, and nothing is remembered.
  oem.clear();
  record = stored;
  TranslateTableRecord(false, false, nullptr, fields, record.size(), record.data(), oem);
  EXPECT_EQ(record, stored);
  EXPECT_TRUE(oem.empty());
}

// After a write the image is settled from the fields the write changed
// (SettleConverted) instead of being converted again: it must come out byte
// for byte as a full conversion of the written record, whatever was changed,
// in every date style.
TEST_P(RecordsTest, ASettledImageIsTheImageOfTheWrittenRecord) {
  const auto fields = Fields({{"NAME", 'C', 6, 0, 0},
                              {"BORN", 'D', 8, 0, 0},
                              {"AMOUNT", 'N', 9, 2, 0},
                              {"QTY", 'N', 4, 0, 0},
                              {"OK", 'L', 1, 0, 0},
                              {"NOTE", 'M', 10, 0, 0},
                              {"PIC", 'X', 2, 0, 0}});
  // A full record, and one with a '?' logical, blank numbers and a date
  // partly blank.
  const std::vector<std::string> records = {
      " Smith 20240315   123.45  42T         7AB",
      "*Jo           0         +1.5?          XY",
  };
  using Change = std::function<void(ConvertedRecord&)>;
  const std::vector<std::pair<const char*, Change>> changes = {
      {"nothing", [](ConvertedRecord&) {}},
      {"text", [](ConvertedRecord& im) { im.SetText(0, "Jones"); }},
      {"date", [](ConvertedRecord& im) { im.SetText(1, DateText(1999, 12, 31)); }},
      {"date, the other year width", [](ConvertedRecord& im) {
         Century = !Century;
         const std::string text = DateText(2003, 1, 2);
         Century = !Century;
         im.SetText(1, text);
       }},
      {"blank date", [](ConvertedRecord& im) { im.SetText(1, ""); }},
      {"numbers", [](ConvertedRecord& im) {
         im.SetNumber(2, 2.5);
         im.SetInteger(3, -7);
       }},
      {"number of many decimals", [](ConvertedRecord& im) { im.SetNumber(2, 1.23456); }},
      {"logical and memo", [](ConvertedRecord& im) {
         im.SetLogical(4, true);
         im.SetMemoBlock(5, 12);
       }},
      {"deletion", [](ConvertedRecord& im) { im.SetDeleted(!im.Deleted()); }},
      {"everything", [](ConvertedRecord& im) {
         im.SetText(0, "ABCDEF");
         im.SetText(1, DateText(2001, 2, 3));
         im.SetNumber(2, -0.5);
         im.SetInteger(3, 9999);
         im.SetLogical(4, false);
         im.SetMemoBlock(5, 0);
         im.SetDeleted(false);
       }},
  };
  for (uint8_t type : {0, 1, 5}) {
    for (bool century : {false, true}) {
      DateType = type;
      Century = century;
      for (const std::string& stored : records) {
        ASSERT_EQ(stored.size(), RecordLength(fields));
        for (const auto& [label, change] : changes) {
          SCOPED_TRACE(std::string(label) + ", date type " + std::to_string(type) + (century ? ", century" : "") +
                       ", record \"" + stored + "\"");
          ConvertedRecord image;
          RawToConverted(fields, stored.data(), image);
          change(image);
          std::string raw = stored;
          WrittenFields written;
          ASSERT_TRUE(ConvertedToRaw(fields, image, raw.data(), false, &written));
          SettleConverted(fields, raw.data(), written, image);
          ConvertedRecord read;
          RawToConverted(fields, raw.data(), read);
          EXPECT_TRUE(std::equal(image.Bytes().begin(), image.Bytes().end(), read.Bytes().begin(),
                                 read.Bytes().end()));
          for (std::size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(ImageValue(image, i), ImageValue(read, i)) << fields[i].Name;
        }
      }
    }
  }
}

}  // namespace
}  // namespace xbase
