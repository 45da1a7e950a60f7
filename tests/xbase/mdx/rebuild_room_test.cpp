// An index whose update was cut short is rebuilt in place, again and again:
// the rebuilt pages take the room of the old ones, so that the file stays
// the size a fresh build gives, and the file header's block marker names the
// file's end, where other software puts the next page it needs.  A rebuild
// killed half-way leaves the update mark for the next workstation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"
#include "xbase/mdx/repair.h"

namespace xbase::rebuild_room_test {
namespace {

using testing_support::BuildKey;
using testing_support::BuildRow;
using testing_support::ExpectedEntries;
using testing_support::LE32At;
using testing_support::TagReport;
using testing_support::ValidateTag;

class RebuildRoomTest : public testing_support::MdxTest {
 protected:
  void SetUp() override {
    MdxTest::SetUp();
    for (int i = 0; i < 2000; ++i) rows.push_back(testing_support::RandomBuildRow(random));
    ASSERT_TRUE(testing_support::MakeBuildTable(table(), rows));
    UseTable(table(), UseOptions().Exclusive());
    ASSERT_TRUE(MakeIndex(testing_support::FiveTags(), "")) << GetErrorMessage();
    CloseAll();
  }

  std::string table() const { return dir.file("B.DBF"); }
  std::string mdx() const { return dir.file("B.MDX"); }

  // The index as a workstation killed in the middle of an update leaves it.
  void MarkInterrupted() const {
    std::string bytes = dir.read("B.MDX");
    testing_support::PutLE32(bytes, mdx::kHdrUpdateMark, mdx::kUpdateMarkSet);
    dir.write("B.MDX", bytes);
  }

  // A shared open, which rebuilds a marked index, and a close.
  static void OpenAndClose(const std::string& path) {
    UseTable(path);
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    CloseAll();
  }

  // The size of a fresh build of the table as it is now.
  uint64_t FreshSize() const {
    UseTable(table(), UseOptions().Exclusive());
    EXPECT_TRUE(MakeIndex(testing_support::FiveTags(), "FRESH")) << GetErrorMessage();
    CloseAll();
    return dir.read("FRESH.MDX").size();
  }

  // Every tag holds exactly the rows, in order, by the checker.
  void ExpectTagsExact() const {
    const auto positive = [](const BuildRow& row) { return row.amt > 0; };
    const std::vector<std::pair<const char*, std::vector<testing_support::TagEntry>>> tags{
        {"BYNAME", ExpectedEntries(rows, BuildKey::Name, 'C')},
        {"BYAMT", ExpectedEntries(rows, BuildKey::Amt, 'N')},
        {"BYDAY", ExpectedEntries(rows, BuildKey::Day, 'D', true)},
        {"BYCODE", ExpectedEntries(rows, BuildKey::Code, 'C', false, true)},
        {"POSNAME", ExpectedEntries(rows, BuildKey::Name, 'C', false, false, positive)},
    };
    for (const auto& [name, expected] : tags) {
      const TagReport report = ValidateTag(mdx(), name, expected);
      EXPECT_TRUE(report.Sound()) << name << "\n" << report.Problems();
      EXPECT_EQ(report.entries, expected) << name;
    }
  }

  // The block marker names the file's length in blocks; the mark is gone.
  void ExpectHeaderAtFileEnd() const {
    const std::string bytes = dir.read("B.MDX");
    EXPECT_EQ(bytes.size() % mdx::kPageBytes, 0u);
    EXPECT_EQ(LE32At(bytes, mdx::kHdrBlockMarker), bytes.size() / mdx::kBlockBytes);
    EXPECT_EQ(LE32At(bytes, mdx::kHdrUpdateMark), 0u);
  }

  std::mt19937 random{5};
  std::vector<BuildRow> rows;
};

// Rows are added between the rebuilds (the tags split pages at the end of
// the file); each rebuild brings the file back to the size of a fresh build.
TEST_F(RebuildRoomTest, RepeatedRebuildsKeepTheSizeOfAFreshBuildAndTheMarkerAtTheEnd) {
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    UseTable(table(), UseOptions().Exclusive());
    ASSERT_TRUE(SetIndexTo(""));
    for (int i = 0; i < 60; ++i) {
      rows.push_back(testing_support::RandomBuildRow(random));
      testing_support::AppendBuildRow(rows.back());
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    }
    CloseAll();
    MarkInterrupted();
    OpenAndClose(table());
    ExpectHeaderAtFileEnd();
    EXPECT_LE(dir.read("B.MDX").size(), FreshSize());
    ExpectTagsExact();
  }
}

// The table gained rows the tags never got (a workstation appended them and
// died before their keys were in): the rebuild needs more pages than the
// old room holds, and the file grows past the end the block marker named.
// The marker then names the new end, so that another program that adds a
// page where the marker says the file ends writes over no rebuilt page.
TEST_F(RebuildRoomTest, APageAddedAtTheMarkerAfterARebuildLeavesEveryTagWhole) {
  const std::size_t oldEnd = std::size_t{LE32At(dir.read("B.MDX"), mdx::kHdrBlockMarker)} * mdx::kBlockBytes;
  for (int i = 0; i < 2000; ++i) rows.push_back(testing_support::RandomBuildRow(random));
  ASSERT_TRUE(testing_support::MakeBuildTable(table(), rows));
  MarkInterrupted();
  OpenAndClose(table());
  std::string bytes = dir.read("B.MDX");
  ASSERT_GT(bytes.size(), oldEnd + mdx::kPageBytes) << "the rebuilt pages outgrow the old room";
  const std::size_t at = std::size_t{LE32At(bytes, mdx::kHdrBlockMarker)} * mdx::kBlockBytes;
  bytes.resize(std::max(bytes.size(), at + mdx::kPageBytes));
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), mdx::kPageBytes, '\xFF');
  dir.write("B.MDX", bytes);
  ExpectTagsExact();
}

// Killed after each tag's rebuild: the mark stays set, the next open
// rebuilds every tag again.
TEST_F(RebuildRoomTest, ARebuildKilledBetweenTagsIsRebuiltByTheNextOpen) {
  for (int tag = 1; tag <= 4; ++tag) {
    SCOPED_TRACE(tag);
    MarkInterrupted();
    const std::string path = table();
    EXPECT_EQ(testing_support::RunKilledAt("mdx-rebuilt-tag", [path] { OpenAndClose(path); }, tag),
              testing_support::KillOutcome::Killed);
    EXPECT_EQ(LE32At(dir.read("B.MDX"), mdx::kHdrUpdateMark), mdx::kUpdateMarkSet);
    OpenAndClose(table());
    ExpectHeaderAtFileEnd();
    ExpectTagsExact();
  }
}

// A table cut short while another workstation keeps it open: its tags are
// rebuilt in place from the rows it holds, in the room of the old pages (the
// file does not grow), and the other workstation's next walk of them meets
// no key of a lost row.
TEST_F(RebuildRoomTest, ATableCutShortIsRebuiltInPlaceWhileAnotherWorkstationKeepsItOpen) {
  const std::string path = table();
  testing_support::OtherProcess other(
      [path] {
        UseTable(path);
        return EngineError.number == 0 && SetIndexTo("");
      },
      [] {
        int walked = 0;
        for (GoTop(); EngineError.number == 0 && !dEOF(); SKIP(1)) ++walked;
        if (EngineError.number != 0) return 1;
        return walked == 1500 ? 0 : 2;
      });
  ASSERT_TRUE(other.Ready());
  const std::size_t before = dir.read("B.MDX").size();
  ASSERT_TRUE(testing_support::CutInsideRecord(path, 1500));
  rows.resize(1500);
  UseTable(path);
  ASSERT_EQ(CurrentDbfArea()->RecordsMissingAtOpen, 500);
  ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
  EXPECT_TRUE(RebuildIndexInPlace()) << GetErrorMessage();
  CloseAll();
  EXPECT_EQ(other.Release(), 0);
  ExpectHeaderAtFileEnd();
  ExpectTagsExact();
  EXPECT_LE(dir.read("B.MDX").size(), before);
}

// A workstation appended rows and died before their keys were in the
// tags.  The first tag's new pages then take the room of the second tag,
// whose root was a page of 100-byte keys (nine to a page) and is now a page
// of 47 short keys: a kill between the two leaves the second tag's header
// naming an empty root, which the next open takes and rebuilds.
TEST_F(RebuildRoomTest, ARebuildKilledAfterItsFirstTagLeavesNoOtherTagOnItsPages) {
  const std::string path = dir.file("W.DBF");
  auto rowsOf = [](int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
      std::string name = "N" + std::to_string(i);
      name.resize(100, ' ');
      texts.push_back(name + std::to_string(10000 + i % 97).substr(0, 5));
    }
    return texts;
  };
  ASSERT_TRUE(testing_support::MakeTable(path, {{"NAME", 'C', 100}, {"AMT", 'N', 5}}, rowsOf(10)));
  UseTable(path, UseOptions().Exclusive());
  ASSERT_TRUE(MakeIndex({testing_support::Tag("BYAMT", "AMT"), testing_support::Tag("BYNAME", "NAME")}, ""));
  CloseAll();
  ASSERT_TRUE(testing_support::MakeTable(path, {{"NAME", 'C', 100}, {"AMT", 'N', 5}}, rowsOf(510)));
  std::string bytes = dir.read("W.MDX");
  testing_support::PutLE32(bytes, mdx::kHdrUpdateMark, mdx::kUpdateMarkSet);
  dir.write("W.MDX", bytes);
  EXPECT_EQ(testing_support::RunKilledAt("mdx-rebuilt-tag", [path] { OpenAndClose(path); }),
            testing_support::KillOutcome::Killed);
  EXPECT_EQ(LE32At(dir.read("W.MDX"), mdx::kHdrUpdateMark), mdx::kUpdateMarkSet);
  OpenAndClose(path);
  bytes = dir.read("W.MDX");
  EXPECT_EQ(LE32At(bytes, mdx::kHdrUpdateMark), 0u);
  EXPECT_EQ(LE32At(bytes, mdx::kHdrBlockMarker), bytes.size() / mdx::kBlockBytes);
  for (const char* tag : {"BYAMT", "BYNAME"}) {
    const TagReport report = ValidateTag(dir.file("W.MDX"), tag);
    EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
    EXPECT_EQ(report.entries.size(), 510u) << tag;
  }
}

}  // namespace
}  // namespace xbase::rebuild_room_test
