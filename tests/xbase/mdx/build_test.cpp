#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>

#include "tests/support/other_process.h"
#include "tests/support/scoped_env.h"
#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::BuildKey;
using testing_support::BuildRow;
using testing_support::EntryRecords;
using testing_support::ExpectedEntries;
using testing_support::FiveTags;
using testing_support::Tag;
using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;

namespace fs = std::filesystem;

class MdxBuildTest : public testing_support::MdxTest {
 protected:
  void TearDown() override {
    SetIndexProgress({}, 0);
    MdxTest::TearDown();
  }
  std::vector<BuildRow> RandomRows(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<BuildRow> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(testing_support::RandomBuildRow(random));
    return rows;
  }
  void UseRows(const std::vector<BuildRow>& rows, bool exclusive = false) {
    ASSERT_TRUE(testing_support::MakeBuildTable(dir.file("T.DBF"), rows));
    UseTable(dir.file("T.DBF"), UseOptions().Exclusive(exclusive));
    ASSERT_EQ(EngineError.number, 0);
  }
  // The record numbers of the controlling order, walked by the table layer.
  static std::vector<uint32_t> EngineWalk(const std::string& tag) {
    std::vector<uint32_t> records;
    SetOrderToTag(tag);
    for (GoTop(); !dEOF() && records.size() <= 100000; SKIP(1)) records.push_back(static_cast<uint32_t>(RecNo()));
    return records;
  }
  // The XBP files in a folder.
  static int RunFiles(const std::string& folder) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().filename().string().rfind("XBP", 0) == 0;
    return n;
  }
  std::string mdx() const { return dir.file("T.MDX"); }
};

// Five kinds of tag over 20,000 random rows: the file is sound, holds
// exactly the rows' entries in order, and another reader walks each tag in
// the same order as the table layer.
TEST_F(MdxBuildTest, BuildsEveryKindOfTagOver20000RandomRows) {
  const std::vector<BuildRow> rows = RandomRows(20000, 7);
  UseRows(rows);
  ASSERT_TRUE(MakeAndSetIndex(FiveTags(), "")) << GetErrorMessage();
  const auto positive = [](const BuildRow& r) { return r.amt > 0; };
  const struct {
    const char* tag;
    std::vector<TagEntry> expected;
  } cases[] = {
      {"BYNAME", ExpectedEntries(rows, BuildKey::Name, 'C')},
      {"BYAMT", ExpectedEntries(rows, BuildKey::Amt, 'N')},
      {"BYDAY", ExpectedEntries(rows, BuildKey::Day, 'D', true)},
      {"BYCODE", ExpectedEntries(rows, BuildKey::Code, 'C', false, true)},
      {"POSNAME", ExpectedEntries(rows, BuildKey::Name, 'C', false, false, positive)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const TagReport report = ValidateTag(mdx(), c.tag, c.expected);
    EXPECT_TRUE(report.Sound()) << report.Problems();
    EXPECT_EQ(report.entries, c.expected);
    EXPECT_GT(report.depth, 1u);
    EXPECT_EQ(EngineWalk(c.tag), EntryRecords(c.expected));
  }
  EXPECT_EQ(cases[3].expected.size(), 300u);  // one entry per code
  SKIP_WITHOUT_INDEX_DUMP();
  for (const auto& c : cases) EXPECT_EQ(testing_support::DumpedRecords(mdx(), c.tag), EntryRecords(c.expected)) << c.tag;
}

// 8,190 rows are one record more than a run holds: two runs go through the
// run file and are merged; equal keys stay in record order across them.
TEST_F(MdxBuildTest, TwoRunsAndAMergeGiveTheOrderOfOneSort) {
  std::vector<BuildRow> rows = RandomRows(kRunRecords + 1, 11);
  for (std::size_t i = 0; i < rows.size(); i += 3) rows[i].name = "same";
  UseRows(rows);
  testing_support::ScopedEnv env;
  testing_support::TempDir temp;
  env.Set("TMPDIR", temp.path());
  int runFilesSeen = 0;
  SetIndexProgress([&] { runFilesSeen = std::max(runFilesSeen, RunFiles(temp.path())); }, 100);
  ASSERT_TRUE(MakeIndex({Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT")}, "")) << GetErrorMessage();
  EXPECT_EQ(runFilesSeen, 1);
  EXPECT_EQ(RunFiles(temp.path()), 0);
  for (const auto& [tag, key, type] : {std::tuple{"BYNAME", BuildKey::Name, 'C'}, std::tuple{"BYAMT", BuildKey::Amt, 'N'}}) {
    const std::vector<TagEntry> expected = ExpectedEntries(rows, key, type);
    const TagReport report = ValidateTag(mdx(), tag, expected);
    EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
    EXPECT_EQ(report.entries, expected) << tag;
  }
  SKIP_WITHOUT_INDEX_DUMP();
  EXPECT_EQ(testing_support::DumpedRecords(mdx(), "BYNAME"), EntryRecords(ExpectedEntries(rows, BuildKey::Name, 'C')));
}

}  // namespace
}  // namespace xbase
