// Workstations killed while they keep an index current: at each step of
// an append, a key change, a removal from a FOR tag and a page split, and
// at random moments while four of them share the table.  Afterwards every
// tag lists exactly the table's records in key order and a seek finds every
// row that was written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::KillOutcome;
using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;

// A row of K.DBF: NAME C100 (nine keys to a page: splits come soon), AMT N5.
struct KeyRow {
  std::string name;
  int amt = 0;
};

class IndexCrashTest : public testing_support::MdxTest {
 protected:
  std::string table() const { return dir.file("K.DBF"); }
  std::string mdx() const { return dir.file("K.MDX"); }

  // K.DBF with rows N001.. and the tags BYNAME and POS (NAME FOR AMT > 0).
  void MakeKeyTable(int rows) { testing_support::MakeKeyTable(table(), rows); }
  static std::string Name(int i) { return testing_support::KeyName(i); }

  // The first `count` rows as the table file holds them, read without the
  // engine.
  std::vector<KeyRow> RowsOnDisk(int32_t count) const {
    std::vector<KeyRow> rows;
    for (const std::string& record : testing_support::ReadRecords(dir.file("K.DBF"), count)) {
      rows.push_back({TrimRightStr(record.substr(1, 100)), std::atoi(record.substr(101, 5).c_str())});
    }
    return rows;
  }

  // Opens the table and its index as the next workstation does, then: every
  // tag exact per the checker, and every row's name found by a seek.
  void ExpectIndexExact() {
    UseTable(table());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ASSERT_TRUE(SetIndexTo("")) << GetErrorMessage();
    // The engine counts the whole records the file holds.
    const std::vector<KeyRow> rows = RowsOnDisk(RecCount());
    std::vector<TagEntry> all, positive;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const TagEntry entry{testing_support::CharKey(rows[i].name, 100), static_cast<uint32_t>(i + 1)};
      all.push_back(entry);
      if (rows[i].amt > 0) positive.push_back(entry);
    }
    std::vector<std::pair<std::string, std::vector<TagEntry>>> tags{{"BYNAME", all}, {"POS", positive}};
    for (auto& [tag, expected] : tags) {
      std::stable_sort(expected.begin(), expected.end(),
                       [](const TagEntry& a, const TagEntry& b) { return a.key < b.key; });
      const TagReport report = ValidateTag(mdx(), tag, expected);
      EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
      EXPECT_EQ(report.entries, expected) << tag;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_TRUE(Find(rows[i].name)) << rows[i].name;
      EXPECT_EQ(RecNo(), static_cast<int32_t>(i + 1)) << rows[i].name;
    }
    EXPECT_NE(testing_support::LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark), mdx::kUpdateMarkSet);
    CloseAll();
    // The last one out syncs the files and clears the mark.
    EXPECT_EQ(testing_support::LE32At(dir.read("K.MDX"), mdx::kHdrUpdateMark), 0u) << "the update mark is cleared";
  }

  // Shared use under the table's locks, as a workstation writes.
  static bool AppendRow(const std::string& name, int amt) { return testing_support::AppendNamed(name, amt); }
  static bool ChangeRow(int32_t record, const std::string& name, int amt) {
    return testing_support::ChangeKeyRow(record, name, amt);
  }
};

// Killed at each step of each kind of update: before the record is written,
// after it, after a tag's new pages, its header and each page in the tree.
TEST_F(IndexCrashTest, KilledAtEachMaintenanceStepTheNextOpenFindsEveryTagExact) {
  const std::vector<std::pair<const char*, std::function<void()>>> updates{
      {"append (both tags split)", [] { AppendRow("N000", 1); }},
      {"key change", [] { ChangeRow(3, "N100", 1); }},
      {"removal from the FOR tag", [] { ChangeRow(5, Name(5), 0); }},
  };
  const struct {
    const char* point;
    int occurrence;
  } points[] = {{"mdx-update-marked", 1}, {"dbf.record.written", 1}, {"mdx-change-new-pages", 1},
                {"mdx-change-anchor", 1}, {"mdx-change-page", 1},     {"mdx-change-page", 2}};
  for (const auto& [what, update] : updates) {
    for (const auto& [point, occurrence] : points) {
      SCOPED_TRACE(std::string(what) + " at " + point + " #" + std::to_string(occurrence));
      MakeKeyTable(9);
      const KillOutcome outcome = testing_support::RunKilledAt(
          point,
          [&] {
            UseTable(table());
            SetIndexTo("");
            update();
          },
          occurrence);
      // A step the update does not take lets it finish.
      EXPECT_NE(outcome, KillOutcome::Failed);
      ExpectIndexExact();
    }
  }
}

// Four workstations append and change keys; one of them is killed at a
// random moment, three times over.  The survivors meet the mark and go on.
TEST_F(IndexCrashTest, KilledAtRandomWhileFourShareTheTableEveryTagStaysExact) {
  MakeKeyTable(20);
  SemaphoreWaitLimit = 20s;
  auto work = [this](int n, int operations) {
    UseTable(table());
    if (EngineError.number != 0 || !SetIndexTo("")) return 4;
    std::mt19937 random(static_cast<unsigned>(n * 131));
    for (int i = 0; i < operations; ++i) {
      bool done = false;
      for (int tries = 0; tries < 4000 && !done; ++tries) {
        ClearError();
        const std::string name = "W" + std::to_string(n) + "-" + std::to_string(i);
        done = random() % 3 == 0 ? ChangeRow(1 + static_cast<int32_t>(random() % 20), name, static_cast<int>(random() % 3))
                                 : AppendRow(name, static_cast<int>(random() % 3));
        if (!done && EngineError.number != 0) return 3;
        if (!done) std::this_thread::sleep_for(100us);
      }
      if (!done) return 2;
    }
    CloseAll();
    return EngineError.number == 0 ? 0 : 5;
  };
  std::mt19937 random(7);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::unique_ptr<ChildProcess>> survivors;
    for (int n = 1; n <= 3; ++n)
      survivors.push_back(std::make_unique<ChildProcess>([&, n] { return work(10 * round + n, 60); }));
    const auto delay = std::chrono::microseconds(2000 + random() % 20000);
    EXPECT_NE(testing_support::RunKilledAfter(delay, [&] { work(10 * round, 1000000); }), KillOutcome::Failed);
    for (auto& survivor : survivors) EXPECT_EQ(survivor->Wait(), 0);
  }
  ExpectIndexExact();
}

}  // namespace
}  // namespace xbase
