/*
 * Tests `DataSetRowSource`, which lets a report read a dataset's rows as typed `Value`s. The
 * fixture fills a `MemoryDataSet` with three rows: one full, one with a negative amount and a
 * false flag, and one with empty fields. `First`, `Next` and `Eof` walk either every row or only
 * the row the dataset stands on, and `FieldValue` reads a field of the current row. The last two
 * tests connect the source to a report, either directly through `LayOut` or by name through
 * `RecordingReport::SetDataSet`.
 */
#include <gtest/gtest.h>

#include "platform/dataset/conversions.h"
#include "platform/report/dataset_row_source.h"
#include "platform/report/recording_report.h"
#include "tests/platform/dataset/memory_dataset.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform::report {
namespace {

using testing_support::MemoryDataSet;

class DataSetRowSourceTest : public ::testing::Test {
 protected:
  // Opens the dataset before appending, because rows can only be added to an open dataset.
  void SetUp() override {
    data_.Open();
    // The trailing blanks in the name let the source show that it trims text values.
    Add("Smith   ", 1234.5, 3, true, EncodeDate(2024, 3, 7));
    Add("Jones", -2, 0, false, EncodeDate(1999, 12, 31));
    // Appending and posting without setting any field leaves a row whose every field is empty. The
    // source must deliver it as a row of `Null` values.
    data_.Append();  // a row of empty fields
    data_.Post();
  }
  void Add(const char* name, double amount, int count, bool flag, TDateTime day) {
    data_.Append();
    data_.FieldByName("name").SetAsString(name);
    data_.FieldByName("amount").SetAsFloat(amount);
    data_.FieldByName("count").SetAsInteger(count);
    data_.FieldByName("flag").SetAsBoolean(flag);
    data_.FieldByName("day").SetAsDateTime(day);
    data_.Post();
  }

  // `name` is a 20-character string field. The other fields take their sizes from their types.
  MemoryDataSet data_{{{"name", TFieldType::ftString, 20},
                       {"amount", TFieldType::ftFloat},
                       {"count", TFieldType::ftInteger},
                       {"flag", TFieldType::ftBoolean},
                       {"day", TFieldType::ftDate}}};
};

TEST_F(DataSetRowSourceTest, DeliversEveryRowWithValuesOfTheirKind) {
  DataSetRowSource rows(data_);
  // Field names come in the order the dataset defines them.
  EXPECT_EQ(rows.FieldNames(), (std::vector<std::string>{"name", "amount", "count", "flag", "day"}));
  rows.First();
  ASSERT_FALSE(rows.Eof());
  Value v = rows.FieldValue("name");
  EXPECT_EQ(v.kind, Value::Kind::Text);
  EXPECT_EQ(v.text, "Smith");  // without trailing blanks
  v = rows.FieldValue("amount");
  EXPECT_EQ(v.kind, Value::Kind::Number);
  EXPECT_EQ(v.number, 1234.5);
  // Asks for "COUNT" in capitals, so field lookup ignores letter case.
  v = rows.FieldValue("COUNT");
  EXPECT_EQ(v.kind, Value::Kind::Number);
  EXPECT_EQ(v.number, 3);
  v = rows.FieldValue("flag");
  EXPECT_EQ(v.kind, Value::Kind::Boolean);
  EXPECT_TRUE(v.boolean);
  v = rows.FieldValue("day");
  EXPECT_EQ(v.kind, Value::Kind::Date);
  EXPECT_EQ(v.date, EncodeDate(2024, 3, 7));
  rows.Next();
  EXPECT_EQ(rows.FieldValue("name").text, "Jones");
  EXPECT_FALSE(rows.FieldValue("flag").boolean);
  rows.Next();
  // The empty row delivers `Null` for every kind of field, not a zero, false or empty text.
  for (const char* field : {"name", "amount", "count", "flag", "day"})
    EXPECT_EQ(rows.FieldValue(field).kind, Value::Kind::Null) << field;
  rows.Next();
  EXPECT_TRUE(rows.Eof());
  // A field the dataset lacks raises `ReportError`, even once the source is past its last row.
  EXPECT_THROW(rows.FieldValue("missing"), ReportError);
}

TEST_F(DataSetRowSourceTest, TheCurrentRowOnlyIsTheRowTheDataSetStandsOn) {
  // Moves the dataset to its second row, "Jones", before the source is made.
  data_.First();
  data_.Next();
  // `Rows::Current` delivers the row the dataset stands on as a source with exactly one row.
  DataSetRowSource rows(data_, DataSetRowSource::Rows::Current);
  int delivered = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    EXPECT_EQ(rows.FieldValue("name").text, "Jones");
    ++delivered;
  }
  EXPECT_EQ(delivered, 1);
  // `RecNo` counts from 1, so 2 is the "Jones" row the dataset was moved to. Walking the source
  // must not have moved it.
  EXPECT_EQ(data_.RecNo(), 2);  // never moved
}

TEST_F(DataSetRowSourceTest, AClosedOrEmptyDataSetHasNoRows) {
  // A closed dataset must yield no rows in either mode, rather than fail.
  data_.Close();
  for (auto mode : {DataSetRowSource::Rows::All, DataSetRowSource::Rows::Current}) {
    DataSetRowSource rows(data_, mode);
    rows.First();
    EXPECT_TRUE(rows.Eof());
  }
  // An open dataset without rows must likewise report `Eof` straight after `First`, even in the
  // current-row mode.
  MemoryDataSet empty({{"name", TFieldType::ftString, 10}});
  empty.Open();
  for (auto mode : {DataSetRowSource::Rows::All, DataSetRowSource::Rows::Current}) {
    DataSetRowSource rows(empty, mode);
    rows.First();
    EXPECT_TRUE(rows.Eof());
  }
}

TEST_F(DataSetRowSourceTest, AReportReadsADataSetThroughItsConnection) {
  // Fixes the number and date formats to the defaults, so the texts below come out as "1,234.50"
  // and "03/07/2024" whatever the machine's settings are.
  testing::ScopedFormats us(FormatSettings{});
  DataSetRowSource rows(data_);
  testing::FixedMeasurer measure;
  // "NAME" in capitals still finds the field. The flag prints "X" for true and nothing for false.
  // The footer sums the amounts.
  const Project project = testing::ProjectOf(R"({"name": "R", "body": [{"type": "detail", "connection": "Rows",
    "row": {"items": [{"type": "text", "width": 500,
                       "text": "{field:Rows.NAME}|{field:Rows.amount|#,##0.00}|{field:Rows.flag}|{field:Rows.day}"}]},
    "footer": {"items": [{"type": "text", "width": 100, "text": "{sum:Rows.amount|#,##0.00}"}]}}]})");
  const Document doc = LayOut(project.reports[0], {}, {{"Rows", &rows}}, measure);
  // The empty row prints as three separators with nothing between them. The sum 1234.5 - 2 =
  // 1232.5 leaves the empty amount out.
  EXPECT_EQ(testing::AllTexts(doc), (std::vector<std::string>{"Smith|1,234.50|X|03/07/2024", "Jones|-2.00||12/31/1999",
                                                               "|||", "1,232.50"}));
}

TEST_F(DataSetRowSourceTest, AProgramConnectsDataSetsByName) {
  testing_support::TempDir dir;
  // A report file must exist for `Open` to succeed. Its content is never read by this test.
  dir.write("Kestrane.rav", "not read");
  MemoryDataSet other({{"name", TFieldType::ftString, 10}});
  other.Open();
  other.Append();
  other.FieldByName("name").SetAsString("Other");
  other.Post();
  data_.First();
  data_.Next();  // on "Jones"

  RecordingReport report;
  // The report's name is given without the extension written above.
  report.Open(dir.file("Kestrane"));
  report.SetDataSet("Every", &data_);
  report.SetDataSet("Current", &data_, DataSetRowSource::Rows::Current);
  report.SetDataSet("Replaced", &data_);
  // Names are compared without regard to letter case, so this replaces the "Replaced" connection
  // with `other`. The connection keeps the name it was first given.
  report.SetDataSet("replaced", &other);  // the same connection in another letter case
  report.SetDataSet("Gone", &data_);
  // A null dataset removes the connection, so "Gone" delivers no rows at all.
  report.SetDataSet("Gone", nullptr);
  ASSERT_TRUE(report.Execute("Kestrane"));

  auto names = [&](const char* connection) {
    std::vector<std::string> out;
    for (const RecordingReport::Row& row : report.runs.at(0).rows.at(connection))
      out.push_back(row.at(0).second.text);
    return out;
  };
  EXPECT_EQ(report.runs[0].rows.size(), 3u);  // "Gone" delivers nothing
  EXPECT_EQ(names("Current"), (std::vector<std::string>{"Jones"}));
  // "Every" includes the empty row as an empty text.
  EXPECT_EQ(names("Every"), (std::vector<std::string>{"Smith", "Jones", ""}));
  EXPECT_EQ(names("Replaced"), (std::vector<std::string>{"Other"}));
}

}  // namespace
}  // namespace platform::report
