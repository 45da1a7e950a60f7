// Posting a row that another workstation stored meanwhile, and rows whose
// stored bytes other programs wrote: a post writes what this workstation
// set, onto the row as it is stored now, and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/dataset/dataset_fixture.h"

namespace {

using testing_support::ChildProcess;
using testing_support::OtherProcess;
using xbase::TXbDbf;

class MergedPosts : public testing_support::DatasetTest {
 protected:
  // One Gross Income row: name, salary, bonus.
  std::string Income(const char* row = "Smith    60000.00 75000.00") {
    return Table("income.dbf", {{"NAME", 'C', 8}, {"SALARY", 'N', 9, 2}, {"BONUS", 'N', 9, 2}}, {row});
  }

  static void OpenOn(TXbDbf& table, const std::string& path) {
    table.SetDbfFileName(path);
    table.Open();
  }

  // Another workstation's whole edit of one field of row 1.
  static bool StoreOn(TXbDbf& table, const std::string& path, const char* field, double value) {
    OpenOn(table, path);
    table.Edit();
    table.FieldByName(field).SetAsFloat(value);
    return true;
  }

  // Opens `path` on `table` and begins renaming Smith Smyth; `asked` counts
  // the fields a post then puts to the user, who keeps this workstation's
  // value.
  static void RenameSmith(TXbDbf& table, const std::string& path, int& asked) {
    table.OnPostConflict = [&asked](xbase::TXbDataSet&, const xbase::TXbPostConflict&) {
      ++asked;
      return true;
    };
    OpenOn(table, path);
    table.Edit();
    table.FieldByName("NAME").SetAsString("Smyth");
  }

  // Another workstation storing one field of row 1 at once; its exit status.
  static int PostElsewhere(const std::string& path, const char* field, double value) {
    ChildProcess other([&] {
      TXbDbf theirs;
      StoreOn(theirs, path, field, value);
      theirs.Post();
      return 0;
    });
    return other.Wait();
  }
};

// Both workstations began editing the row before either posted; whichever
// posts first, each keeps the field it changed.
TEST_F(MergedPosts, TwoWorkstationsEditingOneRowKeepEachOthersFields) {
  for (const bool otherPostsFirst : {true, false}) {
    SCOPED_TRACE(otherPostsFirst ? "the other workstation posts first" : "this workstation posts first");
    const std::string path = Income();
    TXbDbf mine;
    OpenOn(mine, path);
    TXbDbf theirs;
    OtherProcess other([&] { return StoreOn(theirs, path, "BONUS", 80000); },
                       [&] {
                         theirs.Post();
                         return theirs.FieldByName("SALARY").AsFloat() == 65000 ? 0 : 1;
                       });
    ASSERT_TRUE(other.Ready());
    mine.Edit();
    mine.FieldByName("SALARY").SetAsFloat(65000);
    if (otherPostsFirst) {
      ASSERT_EQ(other.Release(), 1);  // it posted before this workstation did
      mine.Post();
    } else {
      mine.Post();
      EXPECT_EQ(other.Release(), 0);  // its row shows this workstation's salary
    }
    EXPECT_EQ(StoredRecord(path, 1), " Smith    65000.00 80000.00");
    EXPECT_TRUE(ui.boxes.empty());
    mine.Close();
  }
}

// The same field changed on both: the user is told both values and chooses;
// the row then shows what was kept.
TEST_F(MergedPosts, AFieldChangedOnBothWorkstationsIsTheUsersChoice) {
  for (const bool keepMine : {true, false}) {
    SCOPED_TRACE(keepMine ? "keeps this workstation's value" : "keeps the stored value");
    const std::string path = Income();
    TXbDbf mine;
    OpenOn(mine, path);
    std::vector<xbase::TXbPostConflict> asked;
    mine.OnPostConflict = [&](xbase::TXbDataSet&, const xbase::TXbPostConflict& conflict) {
      asked.push_back(conflict);
      return keepMine;
    };
    mine.Edit();
    mine.FieldByName("BONUS").SetAsFloat(90000);
    mine.FieldByName("NAME").SetAsString("Smyth");
    ASSERT_EQ(PostElsewhere(path, "BONUS", 80000), 0);
    mine.Post();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Field->FieldName(), "BONUS");
    EXPECT_EQ(asked[0].Mine, "90000.00");
    EXPECT_EQ(asked[0].Theirs, "80000.00");
    EXPECT_EQ(StoredRecord(path, 1), keepMine ? " Smyth    60000.00 90000.00" : " Smyth    60000.00 80000.00");
    EXPECT_EQ(mine.FieldByName("BONUS").AsFloat(), keepMine ? 90000 : 80000);
    mine.Close();
  }
}

// Values that read the same as the table stores them are no conflict: a
// text without its trailing blanks, a number at the field's decimals.
TEST_F(MergedPosts, TheSameValueStoredOnBothIsNoQuestion) {
  const std::string path = Income();
  TXbDbf mine;
  int asked = 0;
  RenameSmith(mine, path, asked);
  mine.FieldByName("BONUS").SetAsFloat(0.1 + 0.2);
  ASSERT_EQ(ChildProcess([&] {
              TXbDbf theirs;
              StoreOn(theirs, path, "BONUS", 0.3);
              theirs.FieldByName("NAME").SetAsString("Smyth");
              theirs.Post();
              return 0;
            }).Wait(),
            0);
  mine.Post();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(StoredRecord(path, 1), " Smyth    60000.00     0.30");
}

// Defaults the program fills in where the row lacks a value go by the row
// as stored now, and give way to a value another workstation stores before
// the post: the user is asked nothing and the stored value stays; what the
// user set is written as usual.
TEST_F(MergedPosts, DefaultsNeverQuestionOrOverrideAStoredValue) {
  for (const bool storedBeforeDefaults : {true, false}) {
    SCOPED_TRACE(storedBeforeDefaults ? "stored before the defaults" : "stored after the defaults");
    const std::string path = Income("Smith    60000.00          ");
    TXbDbf mine;
    int asked = 0;
    RenameSmith(mine, path, asked);
    if (storedBeforeDefaults) {
      ASSERT_EQ(PostElsewhere(path, "BONUS", 80000), 0);
    }
    mine.SetDefaults([&] {
      if (mine.FieldByName("BONUS").AsFloat() == 0) mine.FieldByName("BONUS").SetAsFloat(1000);
    });
    if (!storedBeforeDefaults) {
      ASSERT_EQ(PostElsewhere(path, "BONUS", 80000), 0);
    }
    mine.Post();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(StoredRecord(path, 1), " Smyth    60000.00 80000.00");
    mine.Close();
  }
}

// What another workstation stores while the user is being asked is put to
// the user in turn; nothing is written over it unasked.
TEST_F(MergedPosts, AValueStoredWhileTheUserDecidesIsAskedAgain) {
  const std::string path = Income();
  TXbDbf mine;
  OpenOn(mine, path);
  std::vector<std::string> theirs;
  mine.OnPostConflict = [&](xbase::TXbDataSet&, const xbase::TXbPostConflict& conflict) {
    theirs.push_back(conflict.Theirs);
    // While the first question is open, the other workstation stores
    // again; the user keeps this value first, then the stored one.
    if (theirs.size() == 1) {
      EXPECT_EQ(PostElsewhere(path, "BONUS", 85000), 0);
    }
    return theirs.size() == 1;
  };
  mine.Edit();
  mine.FieldByName("BONUS").SetAsFloat(90000);
  ASSERT_EQ(PostElsewhere(path, "BONUS", 80000), 0);
  mine.Post();
  EXPECT_EQ(theirs, (std::vector<std::string>{"80000.00", "85000.00"}));
  EXPECT_EQ(StoredRecord(path, 1), " Smith    60000.00 85000.00");
}

// Without a handler the question is a message box naming the field's label
// and both values; No keeps what is stored.
TEST_F(MergedPosts, WithoutAHandlerAMessageBoxAsks) {
  const std::string path = Income();
  TXbDbf mine;
  OpenOn(mine, path);
  mine.FieldByName("BONUS").SetDisplayLabel("Bonus");
  mine.Edit();
  mine.FieldByName("BONUS").SetAsFloat(90000);
  ASSERT_EQ(PostElsewhere(path, "BONUS", 80000), 0);
  ui.answer = platform::MsgResult::No;
  mine.Post();
  ASSERT_EQ(ui.boxes.size(), 1u);
  const std::string& text = ui.boxes[0].text;
  EXPECT_NE(text.find("\"Bonus\""), std::string::npos) << text;
  EXPECT_NE(text.find("Stored now: 80000.00"), std::string::npos) << text;
  EXPECT_NE(text.find("Yours: 90000.00"), std::string::npos) << text;
  EXPECT_EQ(ui.boxes[0].buttons, platform::MsgButtons::YesNo);
  EXPECT_EQ(StoredRecord(path, 1), " Smith    60000.00 80000.00");
}

// Bytes other programs stored that this system reads only loosely (dates
// partly blank or no day, a '?' logical, blank numbers) survive a post that
// changed another field; values set are written as set.
TEST_F(MergedPosts, APostWritesWhatWasSetAndNothingElse) {
  const std::vector<testing_support::FieldSpec> fields = {
      {"NAME", 'C', 5}, {"D1", 'D', 8}, {"D2", 'D', 8}, {"D3", 'D', 8}, {"OK", 'L', 1}, {"QTY", 'N', 4}};
  const std::string stored = "Smith2024    20241301    0115?    ";
  const std::string path = Table("odd.dbf", fields, {stored});
  TXbDbf table;
  table.SetDbfFileName(path);
  table.Open();
  table.Edit();
  table.FieldByName("NAME").SetAsString("Jones");
  table.Post();
  EXPECT_EQ(StoredRecord(path, 1), " Jones2024    20241301    0115?    ");
  // False over '?' and 0 over blanks are written: other readers take '?'
  // and blanks for empty.
  table.Edit();
  table.FieldByName("OK").SetAsBoolean(false);
  table.FieldByName("QTY").SetAsInteger(0);
  table.Post();
  EXPECT_EQ(StoredRecord(path, 1), " Jones2024    20241301    0115F   0");
  // A new row holds what was set in it, 0 and false included; the rest is blank.
  table.Append();
  table.FieldByName("NAME").SetAsString("New");
  table.FieldByName("OK").SetAsBoolean(false);
  table.FieldByName("QTY").SetAsInteger(0);
  table.Post();
  EXPECT_EQ(StoredRecord(path, 2), " New  " + std::string(24, ' ') + "F   0");
}

}  // namespace
