/*
 * Tests RecordingReport, which logs each call with its arguments and, at Execute, keeps a Run
 * holding the current parameters and the rows each connection delivers. Open refuses a missing
 * project with the same message as LoadProject and leaves the report closed.
 */
#include <gtest/gtest.h>

#include "platform/report/recording_report.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform::report {
namespace {

using testing::N;
using testing::T;
using testing::TableRows;

TEST(RecordingReport, RefusesAMissingProjectAsTheEngineDoes) {
  testing_support::TempDir dir;
  RecordingReport report;
  std::string engine, recording;
  try {
    LoadProject(dir.file("Rave/Kestrane"));
  } catch (const ReportError& e) {
    engine = e.what();
  }
  try {
    report.Open(dir.file("Rave/Kestrane"));
  } catch (const ReportError& e) {
    recording = e.what();
  }
  EXPECT_FALSE(engine.empty());
  EXPECT_EQ(recording, engine);
  EXPECT_FALSE(report.IsOpen());
  // After a failed Open the report is not open, and SetParam throws.
  EXPECT_THROW(report.SetParam("r_sep", "X"), ReportError);
}

TEST(RecordingReport, RecordsTheCallsAndWhatEachConnectionDeliversAtExecute) {
  testing_support::TempDir dir;
  // The content is not JSON, so Open only has to find the file, here in another letter case, and
  // never parses it.
  dir.write("KESTRANE.RAV", "not read");
  TableRows cash({"matter", "amount"}, {{T("Doe"), N(10.5)}, {T("Doe"), Value::Null()}});
  RecordingReport report;
  report.Open(dir.file("Kestrane"));
  report.SetConnection("RvDataSetCash", &cash);
  report.SetParam("r_sep", "");
  report.SetParam("r_sep", "X");
  EXPECT_TRUE(report.Execute("Kestrane"));
  report.Close();

  using C = RecordingReport::Call;
  // SetConnection records "set" in place of the table itself.
  EXPECT_EQ(report.calls, (std::vector<C>{{"Open", dir.file("Kestrane"), ""},
                                          {"SetConnection", "RvDataSetCash", "set"},
                                          {"SetParam", "r_sep", ""},
                                          {"SetParam", "r_sep", "X"},
                                          {"Execute", "Kestrane", ""},
                                          {"Close", "", ""}}));
  ASSERT_EQ(report.runs.size(), 1u);
  const RecordingReport::Run& run = report.runs[0];
  // A later SetParam of the same name replaces the earlier value, so the run holds only "X".
  EXPECT_EQ(run.parameters, (Parameters{{"r_sep", "X"}}));
  // Rows are keyed by the connection name in lower case.
  const auto& rows = run.rows.at("rvdatasetcash");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][0].first, "matter");
  EXPECT_EQ(rows[0][0].second.text, "Doe");
  EXPECT_EQ(rows[0][1].second.number, 10.5);
  EXPECT_EQ(rows[1][1].second.kind, Value::Kind::Null);
  EXPECT_EQ(cash.firsts, 2);  // read, then put back on its first row
  // Because the table is put back on its first row, it is not at its end after Execute and can be
  // read again.
  EXPECT_FALSE(cash.Eof());
}

}  // namespace
}  // namespace platform::report
