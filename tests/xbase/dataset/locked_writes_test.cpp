/*
 * Tests writes that meet locks held by another process. A post, insert or delete that cannot lock
 * within xbase::LockWaitMilliseconds throws EXbLockFailed and shows one message box. It leaves the
 * dataset's state, typed values and file bytes unchanged, so a later Post can retry. The fixture
 * shortens the wait in SetUp and restores it in TearDown. Holding gives the function an
 * OtherProcess runs to open the same file and hold a record or append lock until Release. Other
 * tests cover retry handlers, locks after deleting with hidden rows, and posts of unchanged rows.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/dataset/dataset_fixture.h"

namespace {

using platform::TDataSetState;
using testing_support::OtherProcess;
using xbase::EXbLockFailed;
using xbase::TXbDbf;

class LockedWrites : public testing_support::DatasetTest {
 protected:
  void SetUp() override {
    DatasetTest::SetUp();
    // The wait is global, so its old value is kept for TearDown; 200 ms keeps failing lock waits
    // short.
    savedWait_ = std::exchange(xbase::LockWaitMilliseconds, 200);
  }
  void TearDown() override {
    xbase::LockWaitMilliseconds = savedWait_;
    DatasetTest::TearDown();
  }

  std::string People() {
    return Table("people.dbf", {{"NAME", 'C', 10}, {"AGE", 'N', 3}},
                 {"Ann        31", "Bob        42", "Cid        17"});
  }

  // Another workstation holding record `n`'s lock (0: the append lock).
  static std::function<bool()> Holding(const std::string& path, int32_t n) {
    return [path, n] {
      xbase::Select(30);
      xbase::UseTable(path, xbase::UseOptions().Alias("OTHER"));
      // On an open error it returns false without taking any lock.
      if (xbase::EngineError.number != 0) return false;
      if (n == 0) return xbase::ALock();
      xbase::GO(n);
      return xbase::RLock();
    };
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    // Collects the texts of the message boxes the fixture's ui recorded, in order, for comparison
    // with expected lists.
    for (const auto& box : ui.boxes) texts.push_back(box.text);
    return texts;
  }

 private:
  int savedWait_ = 0;
};

TEST_F(LockedWrites, ARecordLockedElsewhereFailsThePostOnceAndKeepsTheTypedValuesForARetry) {
  const std::string path = People();
  const std::string before = FileBytes(path);
  TXbDbf table;
  table.SetDbfFileName(path);
  table.Open();
  table.Edit();
  table.FieldByName("NAME").SetAsString("Typed");
  {
    OtherProcess other(Holding(path, 1));
    ASSERT_TRUE(other.Ready());
    const auto start = std::chrono::steady_clock::now();
    try {
      // Post must lock record 1, which the other process holds, so it waits the full 200 ms and
      // then throws.
      table.Post();
      FAIL() << "posted under another's lock";
    } catch (const EXbLockFailed& e) {
      EXPECT_EQ(e.Operation(), "Post");
      EXPECT_EQ(e.Code(), 33);
    }
    // It waited for the lock, letting the windows repaint.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_GT(ui.paints, 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Lock failed [Post]"});
    EXPECT_EQ(table.State(), TDataSetState::dsEdit);
    EXPECT_EQ(table.FieldByName("NAME").AsString(), "Typed");
    // No byte of the file changed while the lock was refused.
    EXPECT_EQ(FileBytes(path), before);
  }
  // The other process left scope at the block's end, releasing its lock, so this retry of the same
  // edit succeeds with no new box.
  table.Post();
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  // The first stored byte is the dbf deletion flag, blank for a live row, followed by NAME (10)
  // and AGE (3).
  EXPECT_EQ(StoredRecord(path, 1), " Typed      31");
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(LockedWrites, ALockHeldOnlyForAMomentIsWaitedFor) {
  // A 2000 ms wait leaves ample room for the 150 ms release below.
  xbase::LockWaitMilliseconds = 2000;
  const std::string path = People();
  TXbDbf table;
  table.SetDbfFileName(path);
  table.Open();
  table.Edit();
  table.FieldByName("AGE").SetAsInteger(32);
  OtherProcess other(Holding(path, 1));
  ASSERT_TRUE(other.Ready());
  // The release happens while Post is still waiting, so Post gets the lock and shows no box.
  std::thread release([&other] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    other.Release();
  });
  EXPECT_NO_THROW(table.Post());
  release.join();
  EXPECT_TRUE(ui.boxes.empty());
  EXPECT_EQ(StoredRecord(path, 1), " Ann        32");
}

TEST_F(LockedWrites, AnAppendLockHeldElsewhereFailsTheInsertAndTheNewRowStays) {
  const std::string path = People();
  TXbDbf table;
  table.SetDbfFileName(path);
  table.Open();
  table.Insert();
  table.FieldByName("NAME").SetAsString("Dot");
  OtherProcess other(Holding(path, 0));
  ASSERT_TRUE(other.Ready());
  // Posting an inserted row needs the append lock, which the other process holds.
  EXPECT_THROW(table.Post(), EXbLockFailed);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Lock failed [Insert]"});
  EXPECT_EQ(table.State(), TDataSetState::dsInsert);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Dot");
  // The new row is not in the file yet, so the count stays at 3.
  EXPECT_EQ(table.RecordCount(), 3);
  other.Release();
  table.Post();
  EXPECT_EQ(table.RecordCount(), 4);
  // AGE was never set, so it is stored blank.
  EXPECT_EQ(StoredRecord(path, 4), " Dot          ");
}

TEST_F(LockedWrites, ADeleteUnderAnotherWorkstationsLockDeletesNothing) {
  const std::string path = People();
  const std::string before = FileBytes(path);
  TXbDbf table;
  table.SetDbfFileName(path);
  table.Open();
  table.SetRecNo(2);
  OtherProcess other(Holding(path, 2));
  ASSERT_TRUE(other.Ready());
  // Delete needs record 2's lock; the cursor stays put and the file is untouched.
  EXPECT_THROW(table.Delete(), EXbLockFailed);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Lock failed [Delete]"});
  EXPECT_EQ(table.RecNo(), 2);
  EXPECT_EQ(FileBytes(path), before);
}

TEST_F(LockedWrites, AHandlerDecidesOnRetriesInsteadOfTheMessage) {
  const std::string path = People();
  TXbDbf table;
  table.SetDbfFileName(path);
  table.Open();
  int calls = 0;
  // The handler replaces the message box. retry is true on calls 1 and 2 and false on call 3, so
  // Post gives up after three calls.
  table.OnRLockFailedOnPost = [&](platform::TDataSet& sender, bool& retry) {
    EXPECT_EQ(&sender, &table);
    retry = ++calls < 3;
  };
  table.Edit();
  table.FieldByName("AGE").SetAsInteger(1);
  OtherProcess other(Holding(path, 1));
  ASSERT_TRUE(other.Ready());
  EXPECT_THROW(table.Post(), EXbLockFailed);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(ui.boxes.empty());
  // A handler that retries once the other workstation let go.
  calls = 0;
  // This handler frees the lock before asking to retry, so one call is enough.
  table.OnRLockFailedOnPost = [&](platform::TDataSet&, bool& retry) {
    ++calls;
    other.Release();
    retry = true;
  };
  table.Post();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(StoredRecord(path, 1), " Ann         1");
}

TEST_F(LockedWrites, ADeleteWithDeletedRowsHiddenLeavesNoLockBehind) {
  const std::string path = People();
  TXbDbf table;
  table.SetDbfFileName(path);
  table.SetHideDeletedRecs(true);
  table.Open();
  table.SetRecNo(2);
  // With deleted rows hidden, the cursor moves to the next visible row, Cid.
  table.Delete();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Cid");
  EXPECT_EQ(StoredRecord(path, 2)[0], '*');
  // Another workstation can lock the row and the table at once.
  testing_support::ChildProcess other([path] {
    xbase::Select(30);
    xbase::UseTable(path, xbase::UseOptions().Alias("OTHER"));
    if (xbase::EngineError.number != 0) return 1;
    for (int32_t n = 1; n <= 3; ++n) {
      xbase::GO(n);
      if (!xbase::RLock()) return 10 + n;
    }
    xbase::Unlock();
    return xbase::ALock() ? 0 : 2;
  });
  EXPECT_EQ(other.Wait(), 0);
  // RecordCount still counts the deleted row.
  EXPECT_EQ(table.RecordCount(), 3);
}

TEST_F(LockedWrites, APostOfAnUnchangedRowWritesNothing) {
  const std::string path = People();
  TXbDbf mine, theirs;
  mine.SetDbfFileName(path);
  theirs.SetDbfFileName(path);
  mine.Open();
  theirs.Open();
  int posts = 0, cancels = 0;
  mine.BeforePost = [&](platform::TDataSet&) { ++posts; };
  mine.AfterCancel = [&](platform::TDataSet&) { ++cancels; };
  mine.Edit();
  theirs.Edit();
  theirs.FieldByName("AGE").SetAsInteger(50);
  theirs.Post();
  // The untouched copy does not overwrite the newer row.
  mine.Post();
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(mine.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(StoredRecord(path, 1), " Ann        50");
  EXPECT_EQ(mine.FieldByName("AGE").AsInteger(), 50);
  // A changed one is written.
  mine.Edit();
  // Only NAME changed, so the write keeps the 50 already stored.
  mine.FieldByName("NAME").SetAsString("Anna");
  mine.Post();
  EXPECT_EQ(posts, 1);
  EXPECT_EQ(StoredRecord(path, 1), " Anna       50");
}

TEST_F(LockedWrites, APostAsksTheControlsForTheirValuesOnce) {
  const std::string path = People();
  TXbDbf table;
  table.SetDbfFileName(path);
  table.Open();
  platform::TDataSource source(&table);
  int asked = 0;
  source.OnUpdateData = [&](platform::TDataSource&) { ++asked; };
  struct Case {
    const char* name;  // empty: the row is left unchanged
    bool browse;       // ended by CheckBrowseMode (as moving away does), not by Post
    int posts;
  };
  // Traced: "Anna" by Post writes once; blank by Post writes nothing; "Anne" by CheckBrowseMode
  // writes once; blank by CheckBrowseMode writes nothing. The file ends with "Anne".
  const Case cases[] = {{"Anna", false, 1}, {"", false, 0}, {"Anne", true, 1}, {"", true, 0}};
  for (const Case& c : cases) {
    asked = 0;
    int posts = 0;
    table.BeforePost = [&](platform::TDataSet&) { ++posts; };
    table.Edit();
    if (*c.name != '\0') table.FieldByName("NAME").SetAsString(c.name);
    if (c.browse) {
      table.CheckBrowseMode();
    } else {
      table.Post();
    }
    // The controls are asked exactly once, whether the edit ends by Post or by CheckBrowseMode and
    // whether or not the row changed.
    EXPECT_EQ(asked, 1) << c.name << c.browse;
    EXPECT_EQ(posts, c.posts) << c.name << c.browse;
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse) << c.name << c.browse;
  }
  EXPECT_EQ(StoredRecord(path, 1), " Anne       31");
}

}  // namespace
