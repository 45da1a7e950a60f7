/*
 * Tests how a callback filter on a TXbDbf decides which rows navigation shows. Each test builds
 * the seven-row matters table described above, opens a dataset on it and reads the visible rows
 * with Items. The tests check where the cursor lands when a filter or the hiding of deleted rows
 * is set, and how GetFilteredCount differs from RecordCount. They also cover a filter that passes
 * nothing or throws, FieldCount on a closed table, and how SetDbfFileName normalizes a name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xbase/dataset/dataset_fixture.h"

namespace {

using testing_support::FieldSpec;
using xbase::TXbDbf;

// Two matters whose rows interleave, some of them deleted:
//   1 A a1   2 B b1   3 *A a2   4 B b2   5 A a3   6 *B b3   7 B b4
class Filtered : public testing_support::DatasetTest {
 protected:
  std::string Matters() {
    return Table("matters.dbf", {{"MATTER", 'C', 5}, {"ITEM", 'C', 5}},
                 {"A    a1   ", "B    b1   ", "*A    a2   ", "B    b2   ", "A    a3   ", "*B    b3   ",
                  "B    b4   "});
  }
  // The rows the dataset shows, from the first.
  static std::vector<std::string> Items(TXbDbf& table) {
    std::vector<std::string> items;
    // Items moves the cursor and leaves it at Eof, so a test that checks RecNo must do so before
    // calling it.
    for (table.First(); !table.Eof(); table.Next()) items.push_back(table.FieldByName("ITEM").AsString());
    return items;
  }
  static std::function<bool()> MatterIs(TXbDbf& table, std::string matter) {
    // The table is captured by reference and read on each call, so the filter judges whatever row
    // the dataset is on while it scans; the dataset must outlive the filter.
    return [&table, matter] { return table.FieldByName("MATTER").AsString() == matter; };
  }
};

TEST_F(Filtered, AFilterThatRejectsTheCurrentRowMovesToTheLastRowThatPasses) {
  TXbDbf table;
  table.SetDbfFileName(Matters());
  table.Open();
  table.SetRecNo(2);  // a row of matter B
  table.SetFilterToCB(MatterIs(table, "A"));
  EXPECT_TRUE(table.Filtered);
  // Row 2 (B) fails, and the cursor lands on row 5, the last A row, not on row 1.
  EXPECT_EQ(table.RecNo(), 5);
  EXPECT_EQ(table.FieldByName("ITEM").AsString(), "a3");
  // Row 3 (a2) is deleted but still shows, because deleted rows are not hidden unless asked.
  EXPECT_EQ(Items(table), (std::vector<std::string>{"a1", "a2", "a3"}));

  // Another matter: the row stays when it passes.
  table.SetRecNo(4);
  table.SetFilterToCB(nullptr);
  EXPECT_FALSE(table.Filtered);
  EXPECT_EQ(table.RecNo(), 4);
  table.SetFilterToCB(MatterIs(table, "B"));
  EXPECT_EQ(table.RecNo(), 4);
  EXPECT_EQ(Items(table), (std::vector<std::string>{"b1", "b2", "b3", "b4"}));
}

TEST_F(Filtered, CountsFollowTheFilterAndTheHidingOfDeletedRowsWithoutMoving) {
  TXbDbf table;
  table.SetDbfFileName(Matters());
  table.Open();
  table.SetFilterToCB(MatterIs(table, "B"));
  // After Open the cursor is on row 1 (A), which fails, so it moves to row 7, the last B row.
  ASSERT_EQ(table.RecNo(), 7);
  table.Prior();
  ASSERT_EQ(table.RecNo(), 6);
  // B rows 2, 4, 6 and 7 give 4, and counting leaves the cursor on row 6.
  EXPECT_EQ(table.GetFilteredCount(), 4);
  EXPECT_EQ(table.RecNo(), 6);
  EXPECT_EQ(table.FieldByName("ITEM").AsString(), "b3");
  // Hiding deleted rows moves off row 6 and leaves three of matter B.
  table.SetHideDeletedRecs(true);
  EXPECT_EQ(table.RecNo(), 7);
  EXPECT_EQ(table.GetFilteredCount(), 3);
  EXPECT_EQ(Items(table), (std::vector<std::string>{"b1", "b2", "b4"}));
  table.SetFilterToCB(MatterIs(table, "A"));
  // With deleted rows hidden, A keeps rows 1 and 5, since row 3 is deleted.
  EXPECT_EQ(table.GetFilteredCount(), 2);
  table.SetFilterToCB(nullptr);
  // Without a filter, 7 rows minus deleted rows 3 and 6 leaves 5; RecordCount below ignores both
  // filter and hiding.
  EXPECT_EQ(table.GetFilteredCount(), 5);
  EXPECT_EQ(table.RecordCount(), 7);  // every record of the file
}

TEST_F(Filtered, AFilterThatPassesNothingLeavesTheDatasetEmpty) {
  TXbDbf table;
  table.SetDbfFileName(Matters());
  table.Open();
  table.SetFilterToCB(MatterIs(table, "C"));
  EXPECT_TRUE(table.IsEmpty());
  EXPECT_TRUE(table.Eof());
  EXPECT_EQ(table.GetFilteredCount(), 0);
  EXPECT_TRUE(Items(table).empty());
  // The filter goes with the table; reopened, every row shows again.
  table.Close();
  table.Open();
  // Filtered stays true after reopening while the count is 7.
  EXPECT_TRUE(table.Filtered);
  EXPECT_EQ(table.GetFilteredCount(), 7);
}

TEST_F(Filtered, AFilterThatRaisesEndsTheMoveAndTheRowShowsAgain) {
  TXbDbf table;
  table.SetDbfFileName(Matters());
  table.Open();
  table.SetFilterToCB(nullptr);
  bool raise = false;
  // raise is set only after SetFilterToCB, so evaluating rows while the filter is being set does
  // not throw.
  table.SetFilterToCB([&] {
    if (raise && table.FieldByName("ITEM").AsString() == "b1") throw platform::Exception("no b1");
    return true;
  });
  raise = true;
  // Next evaluates row 2 (b1), which throws; the cursor stays on a1.
  EXPECT_THROW(table.Next(), platform::Exception);
  EXPECT_EQ(table.FieldByName("ITEM").AsString(), "a1");
}

TEST_F(Filtered, FieldCountIsTheNumberOfFieldsInTheFile) {
  TXbDbf table;
  table.Name = "T_Matters";
  // The declared field list has one field, yet FieldCount below reports the file's two.
  table.DbfFields = {"matter, C, 5, 0"};
  table.SetDbfFileName(Matters());
  try {
    table.FieldCount();
    FAIL() << "counted the fields of a closed table";
  } catch (const xbase::EXbiError& e) {
    // The message names the dataset's Name and the method in brackets.
    EXPECT_EQ(e.Code(), 1103);
    EXPECT_NE(std::string(e.what()).find("[T_Matters.FieldCount]"), std::string::npos) << e.what();
  }
  table.Open();
  EXPECT_EQ(table.FieldCount(), 2);
}

TEST_F(Filtered, TheFileNameIsTrimmedAndGetsItsExtension) {
  const std::string path = Matters();
  TXbDbf table;
  // Surrounding blanks are trimmed and ".DBF" is added when the name has no extension, e.g. "
  // dir/matters  " becomes "dir/matters.DBF".
  table.SetDbfFileName("  " + path.substr(0, path.size() - 4) + "  ");
  EXPECT_EQ(table.DbfFileName(), path.substr(0, path.size() - 4) + ".DBF");
  // A name ending in a dot is kept as given, with no extension added.
  table.SetDbfFileName(dir.file("plain."));
  EXPECT_EQ(table.DbfFileName(), dir.file("plain."));
  table.SetDbfFileName(path);
  table.Open();
  // Setting an empty name on an open table closes it.
  table.SetDbfFileName("");
  EXPECT_FALSE(table.Active());
}

}  // namespace
