#include <gtest/gtest.h>

#include "tests/support/engine_test.h"
#include "tests/support/fake_memo.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

// A table with fields NAME C8, BORN D, QTY N6.2, OK L and two records.
class FieldsTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    path = dir.file("f.dbf");
    ASSERT_TRUE(testing_support::MakeTable(path, {{"NAME", 'C', 8}, {"BORN", 'D', 8}, {"QTY", 'N', 6, 2}, {"OK", 'L', 1}},
                                           {"Smith   20240315 12.50T", "*Jones   19991231  3.00F"}));
    Select(1);
  }
  void TearDown() override {
    CloseAll();
    Century = false;
    CenturyEpoch = savedEpoch_;
    EngineTest::TearDown();
  }
  testing_support::TempDir dir;
  std::string path;

 private:
  uint16_t savedEpoch_ = CenturyEpoch;
};

TEST_F(FieldsTest, DescriptionsOfFields) {
  UseTable(path);
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_EQ(FieldCount(), 4);
  EXPECT_EQ(RecSize(), 24);
  EXPECT_EQ(FieldType(3), 'N');
  EXPECT_EQ(FieldDec(3), 2);
  EXPECT_EQ(Field(1), "NAME");
  EXPECT_EQ(FieldLen(1), 8);
  // A date's text takes up to 10 characters with two-digit years too.
  EXPECT_EQ(FieldLen(2), 10);
  Century = true;
  EXPECT_EQ(FieldLen(2), 10);
  EXPECT_EQ(FieldNo("qty  "), 3);
  EXPECT_EQ(FieldNo(" QTY"), 0);
  EXPECT_EQ(FieldNo("okXXXXXXXXXXXX"), 0);
  EXPECT_EQ(FieldNo("NAMEYYYYYYZ"), 0);
  EXPECT_EQ(EngineError.number, 0);  // no match is no error

  uint8_t* start = FieldAddress(0);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(FieldAddress(1), start + 1);
  EXPECT_EQ(FieldAddress(2), start + 1 + 9);        // C8: length byte + 8
  EXPECT_EQ(FieldAddress(3), start + 1 + 9 + 11);   // D: 11 bytes
  EXPECT_EQ(*FieldAddress(1), 8);                   // the C field's length byte
}

TEST_F(FieldsTest, BadFieldNumbersAndMissingTable) {
  UseTable(path);
  EXPECT_EQ(FieldType(0), ' ');
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Invalid field number. [FieldType(0)]");
  EXPECT_EQ(FieldLen(5), 0);
  EXPECT_EQ(GetErrorMessage(), "Invalid field number. [FieldLen(5)]");
  EXPECT_EQ(FieldAddress(9), nullptr);
  CloseArea();
  Select(7);
  EXPECT_EQ(FieldCount(), 0);
  EXPECT_EQ(EngineError.number, 215);
  EXPECT_EQ(GetErrorMessage(), "No database in use [FieldCount()]  WorkArea = 7");
  EXPECT_EQ(Peek(1, 1), "");
  EXPECT_EQ(GetErrorMessage(), "No database in use [Peek]  WorkArea = 7");
}

TEST_F(FieldsTest, ScatterGatherAndClear) {
  UseTable(path);
  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  EXPECT_EQ(image.Text(0), "Smith   ");
  EXPECT_DOUBLE_EQ(image.Number(2), 12.5);
  EXPECT_TRUE(image.Logical(3));
  image.SetText(0, "Brown");
  image.SetNumber(2, 7.25);
  ASSERT_TRUE(Gather());
  EXPECT_EQ(std::string(CurrentDbfArea()->Record.data(), 24), " Brown   20240315  7.25T");
  image.SetNumber(2, 12345.0);  // too wide for N6.2: refused, field kept
  EXPECT_FALSE(Gather());
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(std::string(CurrentDbfArea()->Record.data() + 17, 6), "  7.25");
  ClearRecord();
  EXPECT_EQ(image.Text(0), std::string(8, ' '));
  EXPECT_FALSE(image.Deleted());
  EXPECT_EQ(std::string(CurrentDbfArea()->Record.data(), 24), std::string(24, ' '));
}

// A caller that keeps FieldLen characters of a date's text and writes them
// back stores the date it read: also a year that the century window would
// move, which keeps its four digits with two-digit years.
TEST_F(FieldsTest, DatesRoundTripThroughTheFieldFunctions) {
  CenturyEpoch = 1954;
  const std::vector<std::string> dates = {"19400315", "20240315", "20600101", "        ", "       0"};
  ASSERT_TRUE(testing_support::MakeTable(path, {{"BORN", 'D', 8}}, dates));
  for (const bool century : {false, true}) {
    Century = century;
    SCOPED_TRACE(century ? "four-digit years" : "two-digit years");
    UseTable(path, UseOptions().Exclusive());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    for (int32_t n = 1; n <= static_cast<int32_t>(dates.size()); ++n) {
      GO(n);
      uint8_t* at = FieldAddress(1);
      ASSERT_NE(at, nullptr);
      std::string kept(reinterpret_cast<const char*>(at + 1), std::min<std::size_t>(at[0], FieldLen(1)));
      // The caller's field is written back from what it kept.
      at[0] = static_cast<uint8_t>(kept.size());
      std::copy(kept.begin(), kept.end(), at + 1);
      Replace();
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
      EXPECT_EQ(Peek(1, n), dates[static_cast<std::size_t>(n) - 1]) << n << ": '" << kept << "'";
    }
    // A changed day of such a year is stored with its century.
    GO(1);
    CurrentDbfArea()->Converted->SetText(0, "03/16/1940");
    Replace();
    EXPECT_EQ(Peek(1, 1), "19400316");
    GO(1);
    CurrentDbfArea()->Converted->SetText(0, "03/15/1940");
    Replace();
    CloseArea();
  }
}

TEST_F(FieldsTest, PeekReadsStoredBytes) {
  UseTable(path);
  EXPECT_EQ(Peek(0, 2), "*");
  EXPECT_EQ(Peek(0, 1), " ");
  EXPECT_EQ(Peek(1, 2), "Jones   ");
  EXPECT_EQ(Peek(3, 1), " 12.50");
  EXPECT_EQ(Peek(1, 0), "");
  EXPECT_EQ(Peek(1, 3), "");
  EXPECT_EQ(Peek(5, 1), "");
  EXPECT_EQ(EngineError.number, 0);
}

TEST_F(FieldsTest, PeekAndPokeReachRowsAnotherWorkstationAppends) {
  UseTable(path);
  const std::string table = path;
  testing_support::OtherProcess other([table] {
    UseTable(table);
    if (!ALock()) return false;
    ClearRecord();
    CurrentDbfArea()->Converted->SetText(0, "Brown");
    Append();
    Unlock();
    return EngineError.number == 0;  // stays open: the header still says 2
  });
  ASSERT_TRUE(other.Ready());
  EXPECT_EQ(Peek(1, 3), "Brown   ");
  EXPECT_EQ(Peek(1, 4), "");
  ASSERT_TRUE(GoChecked(3));
  ASSERT_TRUE(RLock());
  Poke("Gr", 1, 3);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Peek(1, 3), "Grown   ");
}

TEST_F(FieldsTest, PokeWritesOnlyWhatItIsGiven) {
  UseTable(path, UseOptions().Exclusive());
  Poke("Ab", 1, 2);
  EXPECT_EQ(Peek(1, 2), "Abnes   ");
  Poke(" ", 0, 2);
  EXPECT_EQ(Peek(0, 2), " ");
  Poke("too long for it", 1, 1);
  EXPECT_EQ(Peek(1, 1), "too long");
  EXPECT_EQ(Peek(2, 1), "20240315");  // the neighbour is untouched
  Poke("x", 1, 9);                     // out of range: nothing
  EXPECT_EQ(EngineError.number, 0);
  // Records read ahead from an exclusive table show what Poke wrote.
  GO(1);
  GO(2);
  EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), "Abnes   ");
  Poke("Q", 1, 2);
  GO(1);
  GO(2);
  EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), "Qbnes   ");
}

TEST_F(FieldsTest, PokeOnASharedTableNeedsTheRecordLock) {
  UseTable(path);
  Poke("Zz", 1, 1);
  EXPECT_EQ(EngineError.number, 1200);
  EXPECT_EQ(GetErrorMessage(), "Record not locked [Poke(Zz,1,1)]");
  EXPECT_EQ(Peek(1, 1), "Smith   ");
  ASSERT_TRUE(ALock());  // a table lock does not count
  Poke("Zz", 1, 1);
  EXPECT_EQ(EngineError.number, 1200);
  Unlock();
  ASSERT_TRUE(RLock());  // the current record is 1
  Poke("Zz", 1, 1);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Peek(1, 1), "Zzith   ");
}

TEST_F(FieldsTest, MemoContainsReadsTheMemoByLines) {
  ClearMemoHooks();  // the memo module is not linked
  EXPECT_FALSE(MemoContains("X", "1"));
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "MEMO unit not linked in [Count/Sum/Continue]");

  std::vector<int32_t> asked;
  MemoDriver memo;
  memo.AssignMemo = [&](int32_t& block) -> std::unique_ptr<MemoLineReader> {
    asked.push_back(block);
    // "Grüße" as stored in code page 437
    return std::make_unique<testing_support::FakeMemoLines>(
        std::vector<std::string>{"first line", "Second Line", "Gr\x81\xE1" "e"});
  };
  RegisterMemoDriver(memo);
  EXPECT_TRUE(MemoContains("Second", "        12"));
  EXPECT_FALSE(MemoContains("SECOND", "12"));
  EXPECT_TRUE(MemoContains("SECOND", "12", /*noCase=*/true));
  EXPECT_FALSE(MemoContains("first line\r", "12"));
  EXPECT_FALSE(MemoContains("first", "          "));  // no memo
  EXPECT_TRUE(MemoContains("GR\xDC", "12", true, /*oemLines=*/true));  // folded through ANSI
  EXPECT_FALSE(MemoContains("GR\xDC", "12", true, /*oemLines=*/false));
  EXPECT_EQ(asked, (std::vector<int32_t>{12, 12, 12, 12, 12, 12}));
  ClearMemoHooks();
}

}  // namespace
}  // namespace xbase
