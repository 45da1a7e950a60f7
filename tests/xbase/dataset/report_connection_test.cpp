// A table as a report connection: the dataset over a table that another
// program wrote, read by the report engine through its row-source adapter,
// memo text and code-page translation included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/report/dataset_row_source.h"
#include "platform/report/layout.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/xbase/dataset/dataset_fixture.h"
#include "xbase/dataset/dataset.h"

namespace {

using platform::report::DataSetRowSource;

// python3-dbf's table (code page 437): NAME C12, AMOUNT N8.2, QTY N9, BORN D,
// ACTIVE L, NOTE M; four rows, the third deleted.
class ReportConnection : public testing_support::DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    dir.write("people.dbf", FileBytes(KESTRANE_TEST_DATA "/pydbf/py_db3.dbf"));
    dir.write("people.dbt", FileBytes(KESTRANE_TEST_DATA "/pydbf/py_db3.dbt"));
    people.SetDbfFileName(dir.file("people.dbf"));
    people.SetHideDeletedRecs(true);
    people.Open();
  }

  std::vector<std::string> Lay(DataSetRowSource& rows) {
    const platform::report::Project project = platform::report::testing::ProjectOf(
        R"({"name": "R", "body": [{"type": "detail", "connection": "Rows", "row": {"items": [
          {"type": "text", "width": 400, "wrap": false,
           "text": "{field:Rows.name}|{field:Rows.amount|#,##0.00}|{field:Rows.qty}|{field:Rows.born}|{field:Rows.active}|{field:Rows.note}"}]},
          "footer": {"items": [{"type": "text", "width": 100, "text": "{sum:Rows.amount|#,##0.00}"}]}}]})");
    platform::report::testing::FixedMeasurer measure;
    return platform::report::testing::AllTexts(
        platform::report::LayOut(project.reports[0], {}, {{"Rows", &rows}}, measure));
  }

  xbase::TXbDataSet people;
  platform::report::testing::ScopedFormats us{platform::FormatSettings{}};
};

TEST_F(ReportConnection, ATableDeliversItsVisibleRowsAsTheReportShowsThem) {
  DataSetRowSource rows(people);
  // UTF-8 on the page; the memo's lines stay lines; the deleted row is gone.
  EXPECT_EQ(Lay(rows), (std::vector<std::string>{"M\xC3\xBCller|12.50|1234567|03/15/2024|X|first memo",
                                                 "second line",
                                                 "Smith|-0.25|-42|12/31/1940||",
                                                 "\xC3\x89" "cole na\xC3\xAFve|99,999.99|0|02/29/2000|X|" +
                                                     std::string(700, 'x'),
                                                 "100,012.24"}));
}

TEST_F(ReportConnection, TheRowATableStandsOnIsItsOnlyRowAndStaysCurrent) {
  ASSERT_TRUE(people.Locate("NAME", std::string("Smith")));
  DataSetRowSource rows(people, DataSetRowSource::Rows::Current);
  EXPECT_EQ(Lay(rows), (std::vector<std::string>{"Smith|-0.25|-42|12/31/1940||", "-0.25"}));
  EXPECT_EQ(people.FieldByName("NAME").AsString(), "Smith");
}

}  // namespace
