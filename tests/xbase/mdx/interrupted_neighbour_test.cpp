// A workstation writes while another one's update was cut short: the other
// is killed right after its record reached the table, so its update mark
// stays set and the writer's own admission rebuilds the tags first.  The
// rebuild must leave the writer's record alone: a record change, an append
// and a table component's post are each stored once, with their keys,
// whether the other workstation died before or after the writer took its
// lock.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/os/recording_ui.h"
#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"
#include "xbase/dataset/dataset.h"

namespace xbase::neighbour_test {
namespace {

using testing_support::KillOutcome;
using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;

constexpr int kRows = 10;

// A row of L.DBF: NAME C10 (the unique tag NAMES), CODE C4 (the tag CODES).
struct Row {
  std::string name, code;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& row, std::ostream* out) { *out << '"' << row.name << "\"/\"" << row.code << '"'; }

std::string RowName(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "R%02d", i);
  return text;
}

// When the dying workstation's write lands, next to the survivor's lock.
enum class Dies { BeforeTheLock, AfterTheLock };

class InterruptedNeighbourTest : public testing_support::MdxTest {
 protected:
  void SetUp() override {
    MdxTest::SetUp();
    std::vector<std::string> texts;
    for (int i = 1; i <= kRows; ++i) {
      std::string name = RowName(i);
      name.resize(10, ' ');
      texts.push_back(name + "C" + std::to_string(i % 3) + "  ");
    }
    ASSERT_TRUE(testing_support::MakeTable(table(), {{"NAME", 'C', 10}, {"CODE", 'C', 4}}, texts));
    UseTable(table(), UseOptions().Exclusive());
    ASSERT_TRUE(MakeIndex({testing_support::Tag("NAMES", "NAME", "", false, true), testing_support::Tag("CODES", "CODE")},
                          ""))
        << GetErrorMessage();
    CloseAll();
    for (int i = 1; i <= kRows; ++i) before.push_back({RowName(i), "C" + std::to_string(i % 3)});
  }

  std::string table() const { return dir.file("L.DBF"); }
  std::string mdx() const { return dir.file("L.MDX"); }

  // Another workstation changes record 3 to DYING and is killed once the
  // record is in the table, before its tags: its update mark stays set.
  void KillNeighbourAfterItsRecordWrite() {
    const std::string path = table();
    const KillOutcome outcome = testing_support::RunKilledAt("dbf.record.written", [path] {
      Select(30);
      UseTable(path, UseOptions().Alias("OTHER"));
      SetIndexTo("");
      GO(3);
      if (!RLock()) return;
      CurrentDbfArea()->Converted->SetText(0, "DYING");
      Replace();
    });
    ASSERT_EQ(outcome, KillOutcome::Killed);
    ASSERT_EQ(testing_support::LE32At(dir.read("L.MDX"), mdx::kHdrUpdateMark), mdx::kUpdateMarkSet);
  }

  // The rows as the table file holds them, read without the engine.
  std::vector<Row> RowsOnDisk() const {
    std::vector<Row> rows;
    for (const std::string& record : testing_support::ReadRecords(dir.file("L.DBF"))) {
      rows.push_back({TrimRightStr(record.substr(1, 10)), TrimRightStr(record.substr(11, 4))});
    }
    return rows;
  }

  // After the survivor closed: the table holds `expected` (record 3 as the
  // dying workstation wrote it), the mark is cleared, both tags list
  // exactly the rows on disk, and a seek finds each row by its name.
  void ExpectStored(std::vector<Row> expected) {
    expected[2].name = "DYING";
    EXPECT_EQ(RowsOnDisk(), expected);
    EXPECT_EQ(testing_support::LE32At(dir.read("L.MDX"), mdx::kHdrUpdateMark), 0u) << "the update mark is cleared";
    std::vector<TagEntry> names, codes;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const uint32_t record = static_cast<uint32_t>(i + 1);
      names.push_back({testing_support::CharKey(expected[i].name, 10), record});
      codes.push_back({testing_support::CharKey(expected[i].code, 4), record});
    }
    for (auto& [tag, entries] : {std::pair{"NAMES", names}, std::pair{"CODES", codes}}) {
      const TagReport report = ValidateTag(mdx(), tag, entries);
      EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
      EXPECT_EQ(report.entries.size(), entries.size()) << tag;
    }
    UseTable(table());
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(Find(expected[i].name)) << expected[i].name;
      EXPECT_EQ(RecNo(), static_cast<int32_t>(i + 1)) << expected[i].name;
    }
    CloseAll();
  }

  std::vector<Row> before;
};

class ChangeBesideKilledWriter : public InterruptedNeighbourTest, public ::testing::WithParamInterface<Dies> {};

TEST_P(ChangeBesideKilledWriter, IsStoredWithItsKeys) {
  UseTable(table());
  ASSERT_TRUE(SetIndexTo(""));
  if (GetParam() == Dies::BeforeTheLock) KillNeighbourAfterItsRecordWrite();
  GO(5);
  ASSERT_TRUE(RLock());
  CurrentDbfArea()->Converted->SetText(0, "CHANGED");
  if (GetParam() == Dies::AfterTheLock) KillNeighbourAfterItsRecordWrite();
  Replace();
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  Unlock();
  EXPECT_EQ(RecNo(), 5);
  EXPECT_EQ(TrimRightStr(CurrentDbfArea()->Converted->Text(0)), "CHANGED");
  CloseAll();
  std::vector<Row> expected = before;
  expected[4].name = "CHANGED";
  ExpectStored(expected);
}

class AppendBesideKilledWriter : public InterruptedNeighbourTest, public ::testing::WithParamInterface<Dies> {};

// The workstation stands on record 1 while it fills the new row.
TEST_P(AppendBesideKilledWriter, IsStoredOnceWithItsKeys) {
  UseTable(table());
  ASSERT_TRUE(SetIndexTo(""));
  ASSERT_EQ(RecNo(), 1);
  if (GetParam() == Dies::BeforeTheLock) KillNeighbourAfterItsRecordWrite();
  ASSERT_TRUE(ALock());
  ClearRecord();
  CurrentDbfArea()->Converted->SetText(0, "CHANGED");
  CurrentDbfArea()->Converted->SetText(1, "NEW");
  if (GetParam() == Dies::AfterTheLock) KillNeighbourAfterItsRecordWrite();
  Append();
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  Unlock();
  EXPECT_EQ(RecNo(), kRows + 1);
  CloseAll();
  std::vector<Row> expected = before;
  expected.push_back({"CHANGED", "NEW"});
  ExpectStored(expected);
}

class PostBesideKilledWriter : public InterruptedNeighbourTest, public ::testing::WithParamInterface<Dies> {
 protected:
  platform::RecordingUi ui;
  platform::ScopedUi scopedUi{ui};
};

// Through the table component: the row is changed in the edit buffer, the
// neighbour dies, the post writes.
TEST_P(PostBesideKilledWriter, IsStoredWithItsKeys) {
  {
    TXbDbf component;
    component.SetDbfFileName(table());
    component.IndexList = {"NAMES,F,T,NAME", "", "CODES,F,F,CODE", ""};
    component.Open();
    ASSERT_TRUE(IsIndexActive());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    component.First();
    for (int i = 1; i < 5; ++i) component.Next();
    ASSERT_EQ(component.FieldByName("NAME").AsString(), "R05");
    if (GetParam() == Dies::BeforeTheLock) KillNeighbourAfterItsRecordWrite();
    component.Edit();
    component.FieldByName("NAME").SetAsString("CHANGED");
    if (GetParam() == Dies::AfterTheLock) KillNeighbourAfterItsRecordWrite();
    EXPECT_NO_THROW(component.Post());
    EXPECT_EQ(component.FieldByName("NAME").AsString(), "CHANGED");
    component.Close();
  }
  for (const auto& box : ui.boxes) ADD_FAILURE() << box.caption << ": " << box.text;
  std::vector<Row> expected = before;
  expected[4].name = "CHANGED";
  ExpectStored(expected);
}

std::string DiesName(const ::testing::TestParamInfo<Dies>& info) {
  return info.param == Dies::BeforeTheLock ? "NeighbourDiesBeforeTheLock" : "NeighbourDiesAfterTheLock";
}

INSTANTIATE_TEST_SUITE_P(Both, ChangeBesideKilledWriter, ::testing::Values(Dies::BeforeTheLock, Dies::AfterTheLock), DiesName);
INSTANTIATE_TEST_SUITE_P(Both, AppendBesideKilledWriter, ::testing::Values(Dies::BeforeTheLock, Dies::AfterTheLock), DiesName);
INSTANTIATE_TEST_SUITE_P(Both, PostBesideKilledWriter, ::testing::Values(Dies::BeforeTheLock, Dies::AfterTheLock), DiesName);

}  // namespace
}  // namespace xbase::neighbour_test
