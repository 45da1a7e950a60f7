#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/dataset/dataset_fixture.h"

namespace {

using platform::TDataSetState;
using testing_support::FieldSpec;
using xbase::EXbiError;
using xbase::TXbDataSet;

// The Xbi operations and the record buffer of a dataset, for tests.
class Probe : public TXbDataSet {
 public:
  using TXbDataSet::ActiveBuffer;
  using TXbDataSet::XbiGetNextRecord;
  using TXbDataSet::XbiGetPriorRecord;
  using TXbDataSet::XbiGetRecord;
  using TXbDataSet::XbiGotoBookmark;
  using TXbDataSet::XbiSetToBegin;
  using TXbDataSet::XbiSetToEnd;
  using TXbDataSet::XbiUpdateRecord;
  bool BofCrack() const { return bofCrack_; }
  bool EofCrack() const { return eofCrack_; }
  // The engine's current record number in the dataset's area.
  int32_t EngineRecNo() {
    xbase::Select(WorkArea());
    return xbase::RecNo();
  }
};

// C, D, N with and without decimals, L and M.
const std::vector<FieldSpec> kAllTypes = {
    {"NAME", 'C', 10}, {"BORN", 'D', 8}, {"AMOUNT", 'N', 8, 2}, {"COUNT", 'N', 4}, {"FLAG", 'L', 1},
    {"NOTES", 'M', 10}};

class XbDataSet : public testing_support::DatasetTest {
 protected:
  std::string People() {
    return Table("people.dbf", {{"NAME", 'C', 10}, {"AGE", 'N', 3}},
                 {"Ann        31", "Bob        42", "Cid        17"});
  }
};

TEST_F(XbDataSet, FieldsWrittenReachTheFileInTheTablesOwnLayout) {
  const std::string path = Table("all.dbf", kAllTypes);
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  table.Insert();
  table.FieldByName("NAME").SetAsString("M\xFCller");  // ü: 0x81 in code page 437
  table.FieldByName("BORN").SetAsDateTime(platform::EncodeDate(1961, 7, 4));
  table.FieldByName("AMOUNT").SetAsFloat(1234.5);
  table.FieldByName("COUNT").SetAsInteger(-42);
  table.FieldByName("FLAG").SetAsBoolean(true);
  table.FieldByName("NOTES").SetAsString("line one\r\nline \xE9");
  table.Post();
  table.Close();

  const std::string record = StoredRecord(path, 1);
  EXPECT_EQ(record.substr(0, 32), std::string(" M\x81ller    19610704 1234.50 -42T"));
  const std::string block = record.substr(32, 10);
  EXPECT_EQ(block, "         1");
  // A dBASE IV memo: block header, the length with it, the text in OEM.
  const std::string memo = FileBytes(dir.file("all.DBT")).substr(512, 8 + 16);
  EXPECT_EQ(memo, std::string("\xFF\xFF\x08\x00\x18\x00\x00\x00line one\r\nline \x82", 24));

  // Cleared values: a blank date, zero numbers, false, no memo.
  table.Open();
  table.Edit();
  for (const char* name : {"BORN", "AMOUNT", "COUNT", "FLAG", "NOTES"}) table.FieldByName(name).Clear();
  table.FieldByName("NAME").SetAsString("");
  table.Post();
  table.Close();
  EXPECT_EQ(StoredRecord(path, 1), std::string(19, ' ') + "    0.00" + "   0" + "F" + "         0");
}

TEST_F(XbDataSet, FieldsReadTheValuesOfEveryType) {
  const std::string path =
      Table("all.dbf", kAllTypes,
            {"Anna      19991231  -12.35   7T         0", "          20000229    0.00   0F         0",
             "Ed                   1.00   1?         0"});
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Anna");
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), platform::EncodeDate(1999, 12, 31));
  EXPECT_EQ(table.FieldByName("BORN").AsString(), "12/31/1999");
  EXPECT_DOUBLE_EQ(table.FieldByName("AMOUNT").AsFloat(), -12.35);
  EXPECT_EQ(table.FieldByName("AMOUNT").AsString(), "-12.35");
  EXPECT_EQ(table.FieldByName("COUNT").AsInteger(), 7);
  EXPECT_TRUE(table.FieldByName("FLAG").AsBoolean());
  EXPECT_EQ(table.FieldByName("FLAG").AsString(), "True");
  EXPECT_EQ(table.FieldByName("NOTES").AsString(), "");
  EXPECT_TRUE(table.FieldByName("NOTES").IsNull());
  EXPECT_EQ(table.FieldByName("COUNT").DataType(), platform::TFieldType::ftInteger);
  EXPECT_EQ(table.FieldByName("AMOUNT").DataType(), platform::TFieldType::ftFloat);

  table.Next();
  // A character field of blanks is an empty text, not null.
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "");
  EXPECT_FALSE(table.FieldByName("NAME").IsNull());
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), platform::EncodeDate(2000, 2, 29));
  EXPECT_FALSE(table.FieldByName("FLAG").AsBoolean());

  table.Next();
  // A blank date reads as null.
  EXPECT_TRUE(table.FieldByName("BORN").IsNull());
  // Its text is the blank picture, which a date field takes back as null.
  EXPECT_EQ(table.FieldByName("BORN").AsString(), "  /  /    ");
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), 0.0);
  EXPECT_FALSE(table.FieldByName("FLAG").AsBoolean());
}

}  // namespace
