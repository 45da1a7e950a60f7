// The dataset layer as a program uses it: a table opened by its path, walked,
// read and written field by field (a memo included) and closed, with no
// start-up of the engine, no error switches and no global open modes.  This
// test program brings its own main, which starts nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "xbase/dataset/dataset.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A copy of a table that python3-dbf wrote: NAME C12, AMOUNT N8.2, QTY N9,
// BORN D, ACTIVE L, NOTE M; four rows, the third deleted.
class DatasetUser : public ::testing::Test {
 protected:
  DatasetUser() {
    dir.write("people.dbf", FileBytes(KESTRANE_TEST_DATA "/pydbf/py_db3.dbf"));
    dir.write("people.dbt", FileBytes(KESTRANE_TEST_DATA "/pydbf/py_db3.dbt"));
  }
  testing_support::TempDir dir;
};

TEST_F(DatasetUser, OpensWalksReadsWritesAndClosesATableByItsPath) {
  xbase::TXbDataSet people;
  people.SetDbfFileName(dir.file("people"));  // the extension is added
  people.SetHideDeletedRecs(true);
  people.Open();

  std::vector<std::string> names;
  for (people.First(); !people.Eof(); people.Next()) names.push_back(people.FieldByName("name").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"M\xFCller", "Smith", "\xC9" "cole na\xEFve"}));

  people.First();
  EXPECT_DOUBLE_EQ(people.FieldByName("AMOUNT").AsFloat(), 12.5);
  EXPECT_EQ(people.FieldByName("QTY").AsInteger(), 1234567);
  EXPECT_EQ(people.FieldByName("BORN").AsDateTime(), platform::EncodeDate(2024, 3, 15));
  EXPECT_TRUE(people.FieldByName("ACTIVE").AsBoolean());
  EXPECT_EQ(people.FieldByName("NOTE").AsString(), "first memo\r\nsecond line");
  people.Last();
  EXPECT_EQ(people.FieldByName("NOTE").AsString(), std::string(700, 'x'));

  // Every type written through the fields.
  people.Locate("NAME", std::string("Smith"));
  people.Edit();
  people.FieldByName("NAME").SetAsString("Smythe");
  people.FieldByName("AMOUNT").SetAsFloat(3.75);
  people.FieldByName("QTY").SetAsInteger(8);
  people.FieldByName("BORN").SetAsDateTime(platform::EncodeDate(1941, 1, 1));
  people.FieldByName("ACTIVE").SetAsBoolean(true);
  people.FieldByName("NOTE").SetAsString("now with a memo");
  people.Post();

  people.Append();
  people.FieldByName("NAME").SetAsString("Na\xEFma");
  people.FieldByName("AMOUNT").SetAsString("-7.5");
  people.FieldByName("BORN").SetAsString("12/24/1999");
  people.FieldByName("NOTE").SetAsString("appended");
  people.Post();
  people.Close();

  // Errors arrive as exceptions, and the program goes on.
  EXPECT_THROW(people.FieldByName("NAME"), platform::EDatabaseError);  // closed: no fields
  xbase::TXbDataSet missing;
  missing.SetDbfFileName(dir.file("nowhere.dbf"));
  try {
    missing.Open();
    FAIL() << "a missing table opened";
  } catch (const xbase::EXbiError& e) {
    EXPECT_EQ(e.Code(), 2);
  }

  xbase::TXbDataSet again;
  again.SetDbfFileName(dir.file("people.dbf"));
  again.Open();
  EXPECT_EQ(again.RecordCount(), 5);
  ASSERT_TRUE(again.Locate("NAME", std::string("Smythe")));
  EXPECT_DOUBLE_EQ(again.FieldByName("AMOUNT").AsFloat(), 3.75);
  EXPECT_EQ(again.FieldByName("QTY").AsInteger(), 8);
  EXPECT_EQ(again.FieldByName("BORN").AsDateTime(), platform::EncodeDate(1941, 1, 1));
  EXPECT_TRUE(again.FieldByName("ACTIVE").AsBoolean());
  EXPECT_EQ(again.FieldByName("NOTE").AsString(), "now with a memo");
  again.Last();
  EXPECT_EQ(again.FieldByName("NAME").AsString(), "Na\xEFma");
  EXPECT_DOUBLE_EQ(again.FieldByName("AMOUNT").AsFloat(), -7.5);
  EXPECT_EQ(again.FieldByName("BORN").AsDateTime(), platform::EncodeDate(1999, 12, 24));
  EXPECT_EQ(again.FieldByName("NOTE").AsString(), "appended");
  again.Edit();
  EXPECT_THROW(again.FieldByName("AMOUNT").SetAsFloat(1e9), platform::EConvertError);
  again.Cancel();
}

TEST_F(DatasetUser, ReadOnlyAndExclusiveAreChosenForOneOpen) {
  xbase::TXbDataSet reader;
  reader.SetDbfFileName(dir.file("people.dbf"));
  reader.SetReadOnly(true);
  reader.SetExclusive(true);
  reader.Open();
  EXPECT_THROW(reader.Edit(), platform::EDatabaseError);
  xbase::TXbDataSet other;
  other.SetDbfFileName(dir.file("people.dbf"));
  EXPECT_THROW(other.Open(), xbase::EXbiError);
  reader.Close();
  other.Open();  // nothing of the first open is left behind
  other.Edit();
  other.FieldByName("QTY").SetAsInteger(1);
  other.Post();
  EXPECT_EQ(other.FieldByName("QTY").AsInteger(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
