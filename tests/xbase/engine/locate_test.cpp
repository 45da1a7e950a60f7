#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine_test.h"
#include "tests/support/fake_memo.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

// Runs with dates as MM/DD/YYYY; restores the locale, the number and date
// settings, the memo driver and the work areas afterwards.
class LocateTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    DateType = 0;
    Century = true;
    Select(1);
  }
  void TearDown() override {
    CloseAll();
    ClearMemoHooks();
    std::setlocale(LC_ALL, savedLocale_.c_str());
    DecimalChar = savedDecimal_;
    DateType = savedType_;
    Century = savedCentury_;
    EngineTest::TearDown();
  }

  // Creates a table whose rows are the stored bytes after the deletion byte
  // (written untranslated; a row starting with "*" is deleted) and opens it
  // shared in the current area.
  void OpenTable(const std::string& name, const std::vector<testing_support::FieldSpec>& fields,
                 const std::vector<std::string>& rows) {
    std::size_t recordLength = 1;
    for (const auto& f : fields) recordLength += static_cast<std::size_t>(f.length);
    for (const std::string& row : rows) ASSERT_EQ(row.size() + (row[0] == '*' ? 0 : 1), recordLength) << row;
    const std::string path = dir.file(name);
    ASSERT_TRUE(testing_support::MakeTable(path, fields, rows));
    UseTable(path);
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  }

  // NAME C10, BORN D, QTY N8.2, OK L, CNT N5; record 3 holds "Müller" in
  // code page 437 (0x81 for the u umlaut).
  void OpenPeople() {
    OpenTable("people.dbf",
              {{"NAME", 'C', 10, 0}, {"BORN", 'D', 8, 0}, {"QTY", 'N', 8, 2}, {"OK", 'L', 1, 0},
               {"CNT", 'N', 5, 0}},
              {
                  "SMITH     20240315   12.50T    7",
                  "Smithers  19991231    3.00F   42",
                  "M\x81ller    20000229  -12.50T   -3",
                  "JONES             " " 1234.00?    0",
              });
  }

  // Expects the table on the phantom record after a search that found nothing.
  void ExpectPhantom() {
    EXPECT_TRUE(dEOF());
    EXPECT_EQ(RecNo(), RecCount() + 1);
    const TDbfArea* area = CurrentDbfArea();
    EXPECT_EQ(std::string(area->Record.begin(), area->Record.end()), std::string(area->RecordLength, ' '));
  }

  testing_support::TempDir dir;

 private:
  std::string savedLocale_ = std::setlocale(LC_ALL, nullptr);
  char savedDecimal_ = DecimalChar;
  uint8_t savedType_ = DateType;
  bool savedCentury_ = Century;
};

TEST_F(LocateTest, ValuesOfEachTypeFindTheirRecordWhateverTheLocale) {
  OpenPeople();
  const std::string ansiMueller = "M\xFCller";  // the same name in code page 1252
  struct Case {
    const char* field;
    LocateValue value;
    bool noCase, exact;
    int32_t expected;  // 0: not found
  };
  const Case cases[] = {
      // C: a prefix, letter case respected unless NOCASE
      {"NAME", std::string("Smi"), false, false, 2},
      {"NAME", std::string("Smi"), true, false, 1},
      {"NAME", std::string("smithers"), true, false, 2},
      {"NAME", std::string("SMITH   "), false, false, 1},  // trailing blanks of the value ignored
      {"NAME", std::string("  SMITH"), false, false, 0},   // leading ones are not
      // EXACT: the whole field, its trailing blanks included
      {"NAME", std::string("SMITH"), false, true, 0},
      {"NAME", std::string("SMITH     "), false, true, 1},
      {"NAME", std::string("smith     "), true, true, 1},
      // Non-ASCII text of an OEM table: the value is engine (ANSI) text
      {"NAME", ansiMueller, false, false, 3},
      {"NAME", std::string("M\xFC"), false, false, 3},
      {"NAME", std::string("m\xFCLLER"), false, false, 0},
      {"NAME", std::string("m\xDCLLER"), true, false, 3},  // upper-case U umlaut folds to the stored one
      {"NAME", ansiMueller + "    ", false, true, 3},
      {"NAME", std::string("Nobody"), false, false, 0},
      // D: the stored eight digits
      {"BORN", LocateDate{1999, 12, 31}, false, false, 2},
      {"BORN", std::string("02/29/2000"), false, false, 3},
      {"BORN", LocateDate{1999, 12, 30}, false, false, 0},
      // N and F: the stored text, "." as decimal point, right-aligned
      {"QTY", 12.5, false, false, 1},
      {"QTY", 12.5, false, true, 1},
      {"QTY", -12.5, false, true, 3},
      {"QTY", int64_t{3}, false, true, 2},
      {"QTY", 1234.0, false, true, 4},
      {"QTY", 12.49, false, true, 0},
      {"CNT", int64_t{42}, false, true, 2},
      {"CNT", 42.0, false, true, 2},
      {"CNT", int64_t{-3}, false, true, 3},
      {"CNT", int64_t{4}, false, true, 0},
      // L
      {"OK", true, false, false, 1},
      {"OK", false, false, false, 2},
  };
  struct Setting {
    const char* locale;
    char decimalChar;
  };
  for (const Setting& s : {Setting{"C", '.'}, Setting{"de_DE.UTF-8", ','}}) {
    ASSERT_NE(std::setlocale(LC_ALL, s.locale), nullptr) << s.locale;
    DecimalChar = s.decimalChar;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(s.locale) + " " + c.field + " case " + std::to_string(&c - cases));
      GO(4);
      EXPECT_EQ(LocateField(c.field, c.value, c.noCase, c.exact), c.expected != 0);
      EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
      if (c.expected != 0) {
        EXPECT_EQ(RecNo(), c.expected);
      } else {
        ExpectPhantom();
      }
    }
  }
  // Number text typed by a user carries the engine's decimal separator.
  EXPECT_TRUE(LocateField("QTY", std::string("12,5"), false, true));
  EXPECT_EQ(RecNo(), 1);
}

TEST_F(LocateTest, ArgumentTextCarriesTheFieldNameAndOptions) {
  OpenPeople();
  struct Case {
    const char* arguments;
    const char* value;  // engine text
    int32_t expected;   // 0: not found
  };
  const Case cases[] = {
      {"NAME", "Smith", 2},  // "Smithers" starts with it; "SMITH" does not (letter case)
      {"  name nocase ", "Smith", 1},
      {"NAME CONTAINED", "MIT", 1},
      {"NAME CONTAINED", "ithe", 2},
      {"NAME CONTAINED", "MITHERS", 0},
      {"NAME CONTAINED NOCASE", "ITHE", 2},
      {"NAME CONTAINED", "\xFCll", 3},  // non-ASCII text inside an OEM field
      {"NAME NOCASE CONTAINED", "\xDCLL", 3},
      {"NAME EXACT", "SMITH", 0},
      {"NAME EXACT NOCASE", "jones     ", 4},
      {"BORN", "1999", 2},
      {"QTY EXACT", "   12.50", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + std::string(" / ") + c.value);
    GO(4);
    Locate(c.arguments, c.value);
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    if (c.expected != 0) {
      EXPECT_EQ(RecNo(), c.expected);
      EXPECT_FALSE(dEOF());
    } else {
      ExpectPhantom();
    }
  }
}

TEST_F(LocateTest, BadArgumentsReport220AndLeaveTheTableWhereItWas) {
  OpenPeople();
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"   ", "No field name specified [Locate/Count/Sum]"},
      {"nope nocase", "Unrecognized field name [Locate/Count/Sum(NOPE)]"},
      {"NAME EXACTLY", "Unrecognized field name [Locate/Count/Sum(NAME EXACTLY)]"},  // options are whole words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    GO(2);
    EngineError = EngineErrorState{};
    SetProcessImmediately(false);
    Locate(c.arguments, "SMITH");
    EXPECT_EQ(EngineError.number, 220);
    EXPECT_EQ(GetErrorMessage(), c.message);
    EXPECT_EQ(RecNo(), 2);
  }
  EngineError = EngineErrorState{};
  SetProcessImmediately(false);
  EXPECT_FALSE(LocateField("NOPE", std::string("x"), false, false));
  EXPECT_EQ(GetErrorMessage(), "Unrecognized field name [Locate/Count/Sum(NOPE)]");
  EXPECT_EQ(RecNo(), 2);
  EXPECT_FALSE(LocateField("   ", std::string("x"), false, false));

  CloseArea();
  EngineError = EngineErrorState{};
  SetProcessImmediately(false);
  EXPECT_FALSE(LocateField("NAME", std::string("x"), false, false));
  EXPECT_EQ(EngineError.number, 215);
  EXPECT_EQ(GetErrorMessage(), "No database in use [Locate/Count/Sum]  WorkArea = 1");
}

TEST_F(LocateTest, ContinueSearchesOnUntilNothingIsLeftAndThenRefuses) {
  OpenTable("t.dbf", {{"NAME", 'C', 6, 0}},
            {"SMITH ", "JONES ", "SMYTHE", "SMITH ", "BROWN "});
  Locate("NAME", "SM");
  EXPECT_EQ(RecNo(), 1);
  Continue();
  EXPECT_EQ(RecNo(), 3);
  Continue();
  EXPECT_EQ(RecNo(), 4);
  EXPECT_EQ(EngineError.number, 0);
  Continue();  // nothing after record 4
  EXPECT_EQ(EngineError.number, 0);
  ExpectPhantom();

  // The search that found nothing ended the LOCATE.
  Continue();
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
  ExpectPhantom();

  // A LOCATE that does not start ends the running one as well.
  EngineError = EngineErrorState{};
  SetProcessImmediately(false);
  Locate("NAME", "SM");
  EXPECT_EQ(RecNo(), 1);
  Locate("NAME", "XX");
  ExpectPhantom();
  EngineError = EngineErrorState{};
  SetProcessImmediately(false);
  Continue();
  EXPECT_EQ(EngineError.number, 220);
}

TEST_F(LocateTest, NoMatchOnAnEmptyTableStaysAtItsEnd) {
  OpenTable("empty.dbf", {{"NAME", 'C', 6, 0}}, {});
  EXPECT_FALSE(LocateField("NAME", std::string("A"), false, false));
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_TRUE(dEOF());
  EXPECT_EQ(RecNo(), 0);
}

TEST_F(LocateTest, RecordsThatAreNotVisibleArePassedOver) {
  OpenTable("t.dbf", {{"NAME", 'C', 6, 0}, {"CITY", 'C', 6, 0}},
            {"*SMITH Paris ", "JONES Rome  ", "SMITH Oslo  ", "*SMITH Lima  ", "BROWN Bonn  "});

  // Deleted records shown: the first match is the deleted record 1.
  EXPECT_TRUE(LocateField("NAME", std::string("SMITH"), false, false));
  EXPECT_EQ(RecNo(), 1);

  CurrentDbfArea()->HideDeleted = true;
  EXPECT_TRUE(LocateField("NAME", std::string("SMITH"), false, false));
  EXPECT_EQ(RecNo(), 3);
  // Continuing from there, the only further match is deleted: the end.
  EXPECT_FALSE(LocateField("CITY", std::string("Lima"), false, false));
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  ExpectPhantom();

  // A filter that passes only Oslo and Bonn (records 3 and 5).
  CurrentDbfArea()->HideDeleted = false;
  Set_Filter_ToCB([] {
    const std::string_view city = CurrentDbfArea()->Converted->Text(1);
    return city == "Oslo  " || city == "Bonn  ";
  });
  EXPECT_TRUE(LocateField("NAME", std::string("SMITH"), false, false));
  EXPECT_EQ(RecNo(), 3);
  EXPECT_FALSE(LocateField("NAME", std::string("JONES"), false, false));
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  ExpectPhantom();
  EXPECT_TRUE(LocateField("CITY", std::string("b"), true, false));
  EXPECT_EQ(RecNo(), 5);
}

TEST_F(LocateTest, EveryRecordFilteredOutEndsOnThePhantomWithoutAnError) {
  OpenTable("t.dbf", {{"NAME", 'C', 6, 0}}, {"SMITH ", "JONES ", "SMITH "});
  Set_Filter_ToCB([] { return false; });
  EXPECT_FALSE(LocateField("NAME", std::string("SMITH"), false, false));
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  ExpectPhantom();
  EXPECT_FALSE(LocateField("NAME", std::string("NOBODY"), false, false));
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  ExpectPhantom();
}

TEST_F(LocateTest, LocateFieldsTriesTheNamesInTurnWithoutRunningTheHook) {
  OpenTable("t.dbf", {{"NAME", 'C', 6, 0}, {"CITY", 'C', 6, 0}},
            {"SMITH Paris ", "JONES Rome  ", "BROWN Oslo  ", "GREY  Rome  "});
  int hookRuns = 0;
  CurrentDbfArea()->ChangeHook = [&hookRuns] { ++hookRuns; };
  struct Case {
    const char* names;
    std::vector<LocateValue> values;
    bool moveIfFound;
    bool found;
    int32_t expected;  // where the table stands afterwards
  };
  const Case cases[] = {
      {"NAME;CITY", {std::string("NOBODY"), std::string("Oslo")}, true, true, 3},  // only the second matches
      {"NAME;CITY", {std::string("GREY"), std::string("Oslo")}, true, true, 4},    // the first match ends it
      {"NAME;CITY", {std::string("NOBODY"), std::string("Nowhere")}, true, false, 2},
      {"NAME;CITY", {std::string("NOBODY"), std::string("Oslo")}, false, true, 2},
      {" city ", {std::string("Oslo")}, true, true, 3},
      {"CITY", {std::string("Paris")}, true, true, 1},
      {"CITY", {std::string("Paris")}, false, true, 2},
      {"NAME;CITY;NAME", {std::string("X"), std::string("Y"), std::string("BROWN")}, true, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.names) + " case " + std::to_string(&c - cases));
    GO(2);
    hookRuns = 0;
    EXPECT_EQ(LocateFields(c.names, c.values, false, false, c.moveIfFound), c.found);
    EXPECT_EQ(RecNo(), c.expected);
    EXPECT_EQ(hookRuns, 0);
    ASSERT_TRUE(CurrentDbfArea()->ChangeHook);  // put back
  }
  // Case-insensitive and exact reach each search.
  GO(2);
  EXPECT_TRUE(LocateFields("NAME;CITY", {std::string("x"), std::string("oslo  ")}, true, true, true));
  EXPECT_EQ(RecNo(), 3);
  EXPECT_FALSE(LocateFields("NAME;CITY", {std::string("x"), std::string("OSLO")}, true, true, true));
  EXPECT_EQ(RecNo(), 3);
}

TEST_F(LocateTest, MemoFieldsMatchWhenALineContainsTheValue) {
  OpenTable("memo.dbf", {{"NAME", 'C', 4, 0}, {"NOTES", 'M', 10, 0}},
            {"ANNA        17", "BERT          ", "CARL         5"});
  // Without a memo driver memos cannot be searched: reported once, no move.
  ClearMemoHooks();
  EXPECT_FALSE(LocateField("NOTES", std::string("x"), false, false));
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "MEMO unit not linked in [Count/Sum/Continue]");
  EXPECT_EQ(RecNo(), 1);

  MemoDriver memo;
  memo.AssignMemo = [](int32_t& block) -> std::unique_ptr<MemoLineReader> {
    // Memo lines as a memo file stores them for an OEM table.
    std::vector<std::string> lines;
    if (block == 5) lines = {"first line", "Gr\xE1\x94" "e aus K\x94ln"};  // "Grüße aus Köln" in code page 437
    if (block == 17) lines = {"Nothing to see", "koln"};
    return std::make_unique<testing_support::FakeMemoLines>(lines);
  };
  RegisterMemoDriver(memo);
  struct Case {
    const char* value;
    bool noCase;
    int32_t expected;  // 0: not found
  };
  const Case cases[] = {
      {"K\xF6ln", false, 3},      // Köln, converted to the stored code page
      {"K\xD6LN", false, 0},      // KÖLN, letter case respected
      {"K\xD6LN", true, 3},       // folded through engine text
      {"aus K", false, 3},        // anywhere in a line
      {"koln", false, 1},
      {"nothing", true, 1},
      {"first lineGr", false, 0}, // lines are searched one by one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EngineError = EngineErrorState{};
    SetProcessImmediately(false);
    GO(2);
    EXPECT_EQ(LocateField("NOTES", std::string(c.value), c.noCase, false), c.expected != 0);
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    if (c.expected != 0) {
      EXPECT_EQ(RecNo(), c.expected);
    } else {
      ExpectPhantom();
    }
  }
}

// A shared table is searched in blocks, but a match counts only as the file
// holds the record when the search gets to it: another workstation's change
// made after the block was read is what decides.  (The memo driver's read of
// record 2's memo comes after records 2 and 3 were read.)
TEST_F(LocateTest, ASharedTableSearchedInBlocksDecidesOnTheRecordAsTheFileHoldsIt) {
  struct Case {
    const char* label;
    const char* record3;  // record 3 as the other workstation writes it, read after record 2's memo
    int32_t expected;     // 0: not found
    const char* name;     // the NAME of the record found
  };
  const Case cases[] = {
      {"the memo now elsewhere", " CARL         9", 0, ""},
      {"another name, the same memo", " CATO         3", 3, "CATO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = "fresh" + std::to_string(&c - cases) + ".dbf";
    OpenTable(name, {{"NAME", 'C', 4, 0}, {"NOTES", 'M', 10, 0}},
              {"ANNA         1", "BERT         2", "CARL         3", "DORA         4"});
    const std::string path = dir.file(name);
    MemoDriver memo;
    memo.AssignMemo = [&](int32_t& block) -> std::unique_ptr<MemoLineReader> {
      if (block == 2) {
        // Header of 32 + 2 * 32 + 1 bytes, records of 15.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(97 + 2 * 15);
        file.write(c.record3, 15);
      }
      return std::make_unique<testing_support::FakeMemoLines>(
          std::vector<std::string>{block == 3 ? "the needle" : "hay"});
    };
    RegisterMemoDriver(memo);
    EXPECT_EQ(LocateField("NOTES", std::string("needle"), false, false), c.expected != 0);
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    if (c.expected != 0) {
      EXPECT_EQ(RecNo(), c.expected);
      EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), c.name);
    } else {
      ExpectPhantom();
    }
    CloseArea();
    ClearMemoHooks();
  }
}

// Text of an OEM table holds no character that code page 437 lacks: a value
// with one finds nothing, rather than the lookalike it would be converted to
// ("€uro" is no "Euro").
TEST_F(LocateTest, ACharacterTheTableCannotHoldMatchesNothing) {
  OpenTable("euro.dbf", {{"NAME", 'C', 8, 0}, {"NOTES", 'M', 10, 0}},
            {"Euro             7"});
  MemoDriver memo;
  memo.AssignMemo = [](int32_t&) -> std::unique_ptr<MemoLineReader> {
    return std::make_unique<testing_support::FakeMemoLines>(std::vector<std::string>{"Price in Euro"});
  };
  RegisterMemoDriver(memo);
  EXPECT_TRUE(LocateField("NAME", std::string("Euro"), false, false));
  EXPECT_EQ(RecNo(), 1);
  for (const char* field : {"NAME", "NOTES"}) {
    SCOPED_TRACE(field);
    GO(1);
    EXPECT_FALSE(LocateField(field, std::string("\x80uro"), false, false));
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    ExpectPhantom();
  }
}

}  // namespace
}  // namespace xbase
