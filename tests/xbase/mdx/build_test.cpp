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

using testing_support::BuildRow;
using testing_support::CharKey;
using testing_support::DateKey;
using testing_support::NumKey;
using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;

namespace fs = std::filesystem;

// The key bytes a tag of the build tests holds for a row.
enum class Key { Name, Amt, Day, Code };
std::string KeyOf(const BuildRow& row, Key key) {
  switch (key) {
    case Key::Name: return CharKey(platform::AnsiToOem(row.name), 20);
    case Key::Amt: return NumKey(row.amt, 2);
    case Key::Day: return DateKey(JulianFromDtos(row.day));
    default: return CharKey(row.code, 6);
  }
}

// The entries a freshly built tag holds, in its order: every row (or those
// `admit` lets in), equal keys by record number; a unique tag keeps the
// first record of each key.
std::vector<TagEntry> Expected(const std::vector<BuildRow>& rows, Key key, char type, bool descending = false,
                               bool unique = false, const std::function<bool(const BuildRow&)>& admit = {}) {
  std::vector<TagEntry> entries;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!admit || admit(rows[i])) entries.push_back({KeyOf(rows[i], key), static_cast<uint32_t>(i + 1)});
  std::stable_sort(entries.begin(), entries.end(), [&](const TagEntry& a, const TagEntry& b) {
    return testing_support::CompareTagKeys(type, descending, a.key, b.key) < 0;
  });
  if (unique) {
    std::vector<TagEntry> kept;
    for (const TagEntry& e : entries)
      if (kept.empty() || testing_support::CompareTagKeys(type, descending, kept.back().key, e.key) != 0) kept.push_back(e);
    entries = kept;
  }
  return entries;
}

std::vector<uint32_t> RecordsOf(const std::vector<TagEntry>& entries) {
  std::vector<uint32_t> records;
  for (const TagEntry& e : entries) records.push_back(e.record);
  return records;
}

TTagDef Tag(std::string name, std::string key, std::string condition = "", bool descending = false,
            bool unique = false) {
  return {std::move(name), std::move(key), std::move(condition), descending, unique};
}

// The five tags of the build tests.
std::vector<TTagDef> FiveTags() {
  return {Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT"), Tag("BYDAY", "DAY", "", true),
          Tag("BYCODE", "CODE", "", false, true), Tag("POSNAME", "NAME", "AMT > 0")};
}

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
      {"BYNAME", Expected(rows, Key::Name, 'C')},
      {"BYAMT", Expected(rows, Key::Amt, 'N')},
      {"BYDAY", Expected(rows, Key::Day, 'D', true)},
      {"BYCODE", Expected(rows, Key::Code, 'C', false, true)},
      {"POSNAME", Expected(rows, Key::Name, 'C', false, false, positive)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const TagReport report = ValidateTag(mdx(), c.tag, c.expected);
    EXPECT_TRUE(report.Sound()) << report.Problems();
    EXPECT_EQ(report.entries, c.expected);
    EXPECT_GT(report.depth, 1u);
    EXPECT_EQ(EngineWalk(c.tag), RecordsOf(c.expected));
  }
  EXPECT_EQ(cases[3].expected.size(), 300u);  // one entry per code
  SKIP_WITHOUT_INDEX_DUMP();
  for (const auto& c : cases) EXPECT_EQ(testing_support::DumpedRecords(mdx(), c.tag), RecordsOf(c.expected)) << c.tag;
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
  for (const auto& [tag, key, type] : {std::tuple{"BYNAME", Key::Name, 'C'}, std::tuple{"BYAMT", Key::Amt, 'N'}}) {
    const std::vector<TagEntry> expected = Expected(rows, key, type);
    const TagReport report = ValidateTag(mdx(), tag, expected);
    EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
    EXPECT_EQ(report.entries, expected) << tag;
  }
  SKIP_WITHOUT_INDEX_DUMP();
  EXPECT_EQ(testing_support::DumpedRecords(mdx(), "BYNAME"), RecordsOf(Expected(rows, Key::Name, 'C')));
}

}  // namespace
}  // namespace xbase
