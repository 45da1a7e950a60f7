// Processes killed while they append to a table or create one: afterwards
// every table opens, its count is the number of whole records written, and
// nothing the kill left behind makes a later operation fail.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "tests/support/dbf_readers.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/memo/memo.h"

namespace xbase {
namespace {

using testing_support::KillOutcome;
using testing_support::RunKilledAfter;
using testing_support::RunKilledWhen;
using testing_support::RunKilledAt;

constexpr uint64_t kNoteTableHeader = 32 + 2 * 32 + 1;  // NAME C6 and NOTE M
constexpr uint64_t kNoteTableRecord = 1 + 6 + 10;

std::string RowName(int i) {
  const std::string digits = std::to_string(i);
  return "R" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

class TableCrashTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartMemo();
  }
  void TearDown() override {
    CloseAll();
    ClearMemoHooks();
    EngineTest::TearDown();
  }

  bool Create(ExistingTable existing = ExistingTable::Replace) {
    std::vector<TDbfFieldDesc> defs(2);
    defs[0].Name = "NAME";
    defs[0].Type = 'C';
    defs[0].Length = 6;
    defs[1].Name = "NOTE";
    defs[1].Type = 'M';
    return CreateDBF(path, defs, existing);
  }

  // Appends rows `from` .. `to` in the current process, as one workstation
  // does: exclusive, or shared under the table lock.
  void AppendRows(int from, int to, bool exclusive) {
    UseTable(path, UseOptions().Exclusive(exclusive));
    if (!exclusive) ALock();
    for (int i = from; i <= to; ++i) {
      ClearRecord();
      CurrentDbfArea()->Converted->SetText(0, RowName(i));
      Append();
    }
    CloseArea();
  }

  // Opens the table shared and exclusive: both count `rows` (or, with -1,
  // as many as the file holds whole), and every record holds its own row.
  // Answers the count.
  int32_t CheckTable(int32_t rows) {
    const uint64_t size = std::filesystem::file_size(path);
    const int32_t whole = static_cast<int32_t>((size - kNoteTableHeader) / kNoteTableRecord);
    int32_t count = -1;
    for (bool exclusive : {false, true}) {
      SCOPED_TRACE(exclusive ? "exclusive" : "shared");
      UseTable(path, UseOptions().Exclusive(exclusive));
      EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
      if (CurrentDbfArea() == nullptr) return -1;
      count = RecCount();
      EXPECT_EQ(count, rows < 0 ? whole : rows);
      int32_t n = 0;
      for (GoTop(); !dEOF() && EngineError.number == 0; SKIP(1))
        EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), RowName(++n)) << "record " << n;
      EXPECT_EQ(n, count);
      CloseArea();
    }
    return count;
  }

  // The next append, exclusive and shared, goes right after record `count`.
  void AppendAfter(int32_t count) {
    AppendRows(count + 1, count + 1, true);
    AppendRows(count + 2, count + 2, false);
    EXPECT_EQ(CheckTable(count + 2), count + 2);
    EXPECT_EQ(std::filesystem::file_size(path), kNoteTableHeader + (count + 2) * kNoteTableRecord + 1);
  }

  // The names in the folder that are no table or memo file of ours.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename();
      if (name != "t.dbf" && name != "t.dbt") names.push_back(name);
    }
    return names;
  }

  testing_support::TempDir dir;
  std::string path = dir.file("t.dbf");
};

TEST_F(TableCrashTest, AppendsKilledAtChosenPoints) {
  struct Case {
    const char* point;
    int occurrence;
    int32_t stored;  // whole records in the file when the process dies
  };
  // The record written and the header not: killed at the first, a middle and
  // the last append; then between the header and the end-of-file mark of the
  // close.
  const Case cases[] = {
      {"dbf.record.written", 1, 1}, {"dbf.record.written", 37, 37}, {"dbf.record.written", 60, 60},
      {"dbf.header.written", 1, 60},
  };
  for (bool exclusive : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(exclusive ? "exclusive " : "shared ") + c.point + " #" + std::to_string(c.occurrence));
      ASSERT_TRUE(Create());
      ASSERT_EQ(RunKilledAt(c.point, [&] { AppendRows(1, 60, exclusive); }, c.occurrence), KillOutcome::Killed);
      EXPECT_EQ(CheckTable(c.stored), c.stored);
      AppendAfter(c.stored);
    }
  }
}

TEST_F(TableCrashTest, RecordsOfAKilledAppendAreCountedInTheHeaderForOtherPrograms) {
  for (bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive ? "exclusive" : "shared");
    ASSERT_TRUE(Create());
    ASSERT_EQ(RunKilledAt("dbf.record.written", [&] { AppendRows(1, 60, exclusive); }, 37), KillOutcome::Killed);
    const std::string killed = dir.read("t.dbf");
    ASSERT_EQ(testing_support::ReadTableEnd(path).count, 0);  // the header was due at the close
    ASSERT_EQ(killed.size(), kNoteTableHeader + 37 * kNoteTableRecord);

    // Opened by a workstation that may only read: nothing is written.
    OpenModeOverride = kModeReadDenyNone;
    UseTable(path);
    OpenModeOverride = kNoOpenModeOverride;
    EXPECT_EQ(RecCount(), 37);
    CloseArea();
    EXPECT_EQ(dir.read("t.dbf"), killed);

    // The next workstation that may write counts them in the header as it
    // opens the table, and other programs read every row while it works.
    UseTable(path);
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(testing_support::ReadTableEnd(path), (testing_support::TableEnd{37, true}));
    std::vector<std::string> rows;
    for (int i = 1; i <= 37; ++i) rows.push_back(RowName(i) + "|None");  // no memo
    EXPECT_EQ(testing_support::ReadRows(testing_support::DbfReader::DbfRead, path), rows);
    CloseArea();
    EXPECT_EQ(CheckTable(37), 37);
  }
}

TEST_F(TableCrashTest, AppendsKilledAtRandomMoments) {
  // Each kill lands a random few microseconds after a random record reached
  // the file: anywhere in the append of a record or between two appends.
  std::mt19937 random(20261214);
  std::uniform_int_distribution<int32_t> stage(1, 2900);
  std::uniform_int_distribution<int64_t> delay(0, 300);
  int killedMidway = 0;
  for (int round = 0; round < 16; ++round) {
    const bool exclusive = round % 2 == 0;
    const int32_t written = stage(random);
    SCOPED_TRACE("round " + std::to_string(round) + (exclusive ? " exclusive" : " shared") + ", killed after record " +
                 std::to_string(written));
    ASSERT_TRUE(Create());
    const KillOutcome outcome = RunKilledWhen(
        [&] { return std::filesystem::file_size(path) >= kNoteTableHeader + written * kNoteTableRecord; },
        std::chrono::microseconds(delay(random)), [&] { AppendRows(1, 3000, exclusive); });
    ASSERT_NE(outcome, KillOutcome::Failed);
    const int32_t count = CheckTable(-1);
    EXPECT_GE(count, written) << "records that reached the file were lost";
    if (outcome == KillOutcome::Killed && count < 3000) ++killedMidway;
    AppendAfter(count);
  }
  EXPECT_GT(killedMidway, 0) << "no kill fell between two appends";
}

TEST_F(TableCrashTest, CreationKilledAtEveryStep) {
  struct Case {
    const char* point;
    bool replacing;  // a table of 5 rows stood there
    bool tableAfter;  // a table is there after the kill: the old or the new one
  };
  const Case cases[] = {
      {"dbf.create.written", false, false},    {"dbf.create.memo-placed", false, false},
      {"dbf.create.placed", false, true},      {"dbf.create.written", true, true},
      {"dbf.create.old-removed", true, false}, {"dbf.create.memo-placed", true, false},
      {"dbf.create.placed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.point) + (c.replacing ? " replacing" : ""));
    std::filesystem::remove(path);
    std::filesystem::remove(dir.file("t.dbt"));
    if (c.replacing) {
      ASSERT_TRUE(Create());
      AppendRows(1, 5, true);
    }
    ASSERT_EQ(RunKilledAt(c.point, [&] { Create(c.replacing ? ExistingTable::Replace : ExistingTable::Refuse); }),
              KillOutcome::Killed);
    ASSERT_EQ(std::filesystem::exists(path), c.tableAfter);
    if (c.tableAfter) {
      // The old table before its removal, else the new one: each whole.
      const bool old = c.replacing && std::string(c.point) == "dbf.create.written";
      EXPECT_EQ(CheckTable(old ? 5 : 0), old ? 5 : 0);
    } else {
      UseTable(path);
      EXPECT_EQ(EngineError.number, 2);
      ClearError();
    }
    // The next creation (refused over a table that is there) is not hindered
    // by what the kill left, and clears it away.
    ASSERT_EQ(Create(ExistingTable::Refuse), !c.tableAfter) << GetErrorMessage();
    ClearError();
    ASSERT_TRUE(Create());
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_EQ(CheckTable(0), 0);
    AppendAfter(0);
  }
}

TEST_F(TableCrashTest, CreationKilledAfterRandomDelays) {
  std::mt19937 random(1214);
  std::uniform_int_distribution<int> delay(0, 3000);
  int without = 0, with = 0;
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(Create());
    AppendRows(1, 3, true);
    const KillOutcome outcome = RunKilledAfter(std::chrono::microseconds(delay(random)), [&] { Create(); });
    ASSERT_NE(outcome, KillOutcome::Failed);
    if (!std::filesystem::exists(path)) {
      ++without;
      UseTable(path);
      EXPECT_EQ(EngineError.number, 2);
      ClearError();
    } else {
      ++with;
      const int32_t count = CheckTable(-1);
      EXPECT_TRUE(count == 0 || count == 3) << count;
    }
    ASSERT_TRUE(Create()) << GetErrorMessage();
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    AppendAfter(0);
  }
  EXPECT_GT(with, 0);
}

}  // namespace
}  // namespace xbase
