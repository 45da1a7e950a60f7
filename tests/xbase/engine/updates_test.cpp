/*
 * Tests writing records (append, replace, delete and recall), the lock each one requires, the
 * calls made to an index driver around a write, and two processes appending at once. UpdatesTest
 * builds a fresh three-row table, u.dbf, with NAME C6 and QTY N4 before each test and unregisters
 * any index driver. TearDown closes everything, calls StartIndexes and resets OpenModeOverride,
 * which some tests change. KeyLog stands in for an index driver and records lock brackets and
 * handed keys as strings, so a test can compare the whole sequence.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/os/clock.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/mdx/driver.h"

namespace xbase {
namespace {

using testing_support::MakeTable;

class UpdatesTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    UnregisterIndexDriver();  // the tests install drivers of their own
    path = dir.file("u.dbf");
    // Each row string holds one record without its delete flag: "one   " fills the six NAME
    // characters and "   1" the four of QTY.
    ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 6}, {"QTY", 'N', 4}}, {"one      1", "two      2", "three    3"}));
  }
  void TearDown() override {
    CloseAll();
    UnregisterIndexDriver();
    StartIndexes();
    OpenModeOverride = kNoOpenModeOverride;
    EngineTest::TearDown();
  }
  // The record buffer of the current area: tests set fields here, and Append or Replace writes it
  // out.
  ConvertedRecord& Image() { return *CurrentDbfArea()->Converted; }
  testing_support::TempDir dir;
  std::string path;
};

// Logs the key calls of an index driver and the values it sees.
struct KeyLog {
  std::vector<std::string> calls;
  // Rises on each lock and falls on each unlock, so it is back at 0 once every bracket has been
  // closed.
  int writes = 0;
  // The navigation callbacks are fixed stubs, and only the key and lock callbacks record anything.
  // They capture this, so the KeyLog must outlive the registered driver.
  IndexDriver Driver() {
    IndexDriver d;
    d.IndexActive = [] { return true; };
    d.FindFirstRec = [] { return 1; };
    // Answers the current record number instead of advancing.
    d.FindNextRec = [] { return CurrentDbfArea()->RecNo; };
    d.IndexEOF = [] { return false; };
    d.IndexBOF = [] { return false; };
    d.SyncCurrentTag = [] {};
    d.RefreshCurrentKey = [] {};
    // Each key is logged as the NAME field in the record buffer at the moment of the call, padding
    // included.
    auto name = [] { return std::string(CurrentDbfArea()->Converted->Text(0)); };
    d.AppendNewKey = [this, name] { calls.push_back("add " + name()); };
    d.SaveOldKeys = [this, name] { calls.push_back("old " + name()); };
    d.UpdateChangedKeys = [this, name] { calls.push_back("new " + name()); };
    d.SetLockSemaphoreProc = [this](bool lock) {
      writes += lock ? 1 : -1;
      calls.push_back(lock ? "lock" : "unlock");
    };
    return d;
  }
};

TEST_F(UpdatesTest, AppendNeedsTheTableLockOnASharedTable) {
  UseTable(path);
  ClearRecord();
  Image().SetText(0, "four");
  Append();
  // Error 5 with no lock, and again below under a record lock alone: appending to a shared table
  // needs ALock.
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(GetErrorMessage(), "File must be locked to append: " + path + " [APPEND]");
  ASSERT_TRUE(RLock());
  Append();
  EXPECT_EQ(EngineError.number, 5);
  Unlock();
  ASSERT_TRUE(ALock());
  Append();
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_EQ(RecNo(), 4);
  EXPECT_EQ(RecCount(), 4);
  EXPECT_FALSE(dEOF());
  // Peek numbers fields from 1, with 0 as the delete flag, unlike Text and SetText, which count
  // NAME as 0; the new record 4 is current and not at EOF.
  EXPECT_EQ(Peek(1, 4), "four  ");
}

TEST_F(UpdatesTest, ReplaceNeedsTheRecordLock) {
  UseTable(path);
  GO(2);
  Image().SetText(0, "TWO");
  ASSERT_TRUE(ALock());  // a table lock does not count
  Replace();
  // Error 1200, and the file is left untouched: the table lock does not stand in for a lock on
  // record 2.
  EXPECT_EQ(EngineError.number, 1200);
  EXPECT_EQ(GetErrorMessage(), "Record #2 in " + path + " [REPLACE]");
  EXPECT_EQ(Peek(1, 2), "two   ");
  Unlock();
  ASSERT_TRUE(RLock());
  Replace();
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_EQ(Peek(1, 2), "TWO   ");
  EXPECT_EQ(RecNo(), 2);
}

TEST_F(UpdatesTest, ReplaceRefusesEmptyTablesAndThePhantomRecord) {
  UseTable(path, UseOptions().Exclusive());
  // Skipping 5 from record 1 of 3 goes past the last record, onto the phantom record. Replace then
  // gives 212 with "at EOF", while on an empty table it gives 212 with "is empty".
  SKIP(5);
  Replace();
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), "Database \"" + path + "\" is at EOF. [REPLACE]");
  ASSERT_TRUE(MakeTable(dir.file("e.dbf"), {{"NAME", 'C', 6}}, {}));
  UseTable(dir.file("e.dbf"), UseOptions().Exclusive());
  Replace();
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(GetErrorMessage(), "Database \"" + dir.file("e.dbf") + "\" is empty. [REPLACE]");
}

TEST_F(UpdatesTest, ReplaceHandsTheDriverOldAndNewKeys) {
  KeyLog keys;
  ASSERT_TRUE(RegisterIndexDriver(keys.Driver()));
  UseTable(path, UseOptions().Exclusive());
  GO(2);
  Image().SetText(0, "zwei");
  // Opened exclusively, so no record lock is needed. The driver sees the old key before the write
  // and the new one after, both inside one lock/unlock pair.
  Replace();
  ASSERT_EQ(EngineError.number, 0);
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"lock", "old two   ", "new zwei  ", "unlock"}));
  EXPECT_EQ(Image().Text(0), "zwei  ");
  GO(1);
  GO(2);  // read again (from the records read ahead): the new value
  EXPECT_EQ(Image().Text(0), "zwei  ");
  keys.calls.clear();
  ClearRecord();
  Image().SetText(0, "vier");
  Append();
  // An append hands the driver only the new key, with no old one.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"lock", "add vier  ", "unlock"}));
}

TEST_F(UpdatesTest, FailedWritesChangeNoKeysAndLeaveTheBracket) {
  KeyLog keys;
  ASSERT_TRUE(RegisterIndexDriver(keys.Driver()));
  OpenModeOverride = kModeReadExclusive;  // the file can only be read
  UseTable(path, UseOptions().Exclusive());
  ClearRecord();
  Image().SetText(0, "x");
  // The append fails with error 5 and hands over no key, yet the lock bracket is still opened and
  // closed.
  Append();
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(RecCount(), 3);
  GO(1);
  Image().SetText(0, "y");
  Replace();
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(keys.writes, 0);
  // Replace had saved the old key before its write failed, but no new key followed; writes at 0
  // shows that each lock was matched by an unlock.
  EXPECT_EQ(keys.calls, (std::vector<std::string>{"lock", "unlock", "lock", "old one   ", "unlock"}));
  // A value the table cannot hold writes nothing.
  OpenModeOverride = kNoOpenModeOverride;
  UseTable(path, UseOptions().Exclusive());
  keys.calls.clear();
  ClearRecord();
  // 123456 has six digits and QTY holds four, so the append fails with error 220 before the driver
  // is called at all, not even to lock.
  Image().SetInteger(1, 123456);  // N4
  Append();
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(RecCount(), 3);
  EXPECT_TRUE(keys.calls.empty());
}

TEST_F(UpdatesTest, DeleteChangesExactlyOneByte) {
  UseTable(path);
  GO(2);
  // On a shared table with no lock, the delete is refused with error 1200.
  DeleteRec();
  EXPECT_EQ(EngineError.number, 1200);
  EXPECT_EQ(GetErrorMessage(), path + " Record not locked [DeleteRec]");
  ASSERT_TRUE(ALock());  // a table lock does not count
  DeleteRec();
  EXPECT_EQ(EngineError.number, 1200);
  RecallRec();
  EXPECT_EQ(EngineError.number, 1200);
  EXPECT_EQ(GetErrorMessage(), "Record not locked [RecallRec]");
  Unlock();
  ASSERT_TRUE(RLock());
  const std::string before = dir.read("u.dbf");
  DeleteRec();
  ASSERT_EQ(EngineError.number, 0);
  const std::string after = dir.read("u.dbf");
  ASSERT_EQ(before.size(), after.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < before.size(); ++i)
    if (before[i] != after[i]) changed.push_back(i);
  // Offset 108 is 32 header bytes, two 32-byte field descriptors and one terminator byte, then the
  // 11-byte first record (flag, 6 and 4). That lands on the delete flag of record 2, the only byte
  // that changes.
  EXPECT_EQ(changed, (std::vector<std::size_t>{32 + 64 + 1 + 11}));
  EXPECT_EQ(after[32 + 64 + 1 + 11], '*');
  EXPECT_EQ(Peek(0, 2), "*");
  EXPECT_TRUE(Image().Deleted());
  // Hidden now: the next move passes it.
  SetIgnoreDel(true);
  // With deleted records ignored, SKIP(1) from record 1 passes over record 2 and lands on 3.
  GO(1);
  SKIP(1);
  EXPECT_EQ(RecNo(), 3);
  // Recall.
  GO(2);
  RecallRec();
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Peek(0, 2), " ");
  // Recall restores the file byte for byte.
  EXPECT_EQ(dir.read("u.dbf"), before);
  // GO past the last record reaches the phantom record. On the shared table, recalling it fails
  // for want of a record lock; reopened exclusively, it gives 1103 with "at EOF".
  GO(9);
  RecallRec();
  EXPECT_EQ(EngineError.number, 1200);  // the phantom record is not locked
  Unlock();
  CloseArea();
  UseTable(path, UseOptions().Exclusive());
  GO(9);
  RecallRec();
  EXPECT_EQ(EngineError.number, 1103);
  EXPECT_EQ(GetErrorMessage(), path + " at EOF [RecallRec]");
}

// Each row under a lock of its own, and several rows under one lock (where
// the count is taken from the file once, when the lock is new).
TEST_F(UpdatesTest, TwoWorkstationsAppendingEveryRowLandsOnce) {
  // Each process appends 60 rows. With perLock 5, the table lock is taken before rows 0, 5, 10 and
  // so on and released after rows 4, 9, 14 and so on.
  constexpr int kEach = 60;
  for (int perLock : {1, 5}) {
    SCOPED_TRACE(std::to_string(perLock) + " rows per lock");
    // Rebuilt for each perLock value, so the second pass starts again from three rows.
    ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 6}, {"QTY", 'N', 4}}, {"one      1", "two      2", "three    3"}));
    // Appends rows "<who><n>", checking after each that the row it was told
    // is the new one really holds what it wrote.
    auto appendRows = [&](char who) {
      UseTable(path);
      // Return codes 10 to 13 tell which step failed, in either process; 0 means success.
      if (EngineError.number != 0) return 10;
      for (int i = 0; i < kEach; ++i) {
        if (i % perLock == 0) {
          while (!ALock()) platform::SleepMilliseconds(1);
        }
        ClearRecord();
        const std::string name = who + std::to_string(i);
        Image().SetText(0, name);
        Append();
        if (EngineError.number != 0) return 11;
        // Rereads the record the engine reports as new; had the other process's append landed on
        // the same number, the name would differ.
        if (Peek(1, RecNo()).substr(0, name.size()) != name) return 12;
        if ((i + 1) % perLock == 0) {
          Unlock();
          platform::SleepMilliseconds(1);  // lets the other workstation in
        }
      }
      CloseArea();
      return EngineError.number == 0 ? 0 : 13;
    };
    // The child runs the same lambda with prefix 'c' while this process uses 'p', and both must
    // return 0.
    testing_support::ChildProcess child([&] { return appendRows('c'); });
    EXPECT_EQ(appendRows('p'), 0);
    EXPECT_EQ(child.Wait(), 0);
    UseTable(path, UseOptions().Exclusive());
    EXPECT_EQ(RecCount(), 3 + 2 * kEach);
    std::set<std::string> names;
    // Records 4 onward hold the appended rows, and 120 distinct names mean no row was lost or
    // overwritten.
    for (int32_t r = 4; r <= RecCount(); ++r) names.insert(AllTrim(Peek(1, r)));
    EXPECT_EQ(names.size(), 2u * kEach);
    // 97 bytes of header, 123 records of 11 bytes each, and one end-of-file byte.
    EXPECT_EQ(dir.read("u.dbf").size(), 32 + 64 + 1 + (3 + 2 * kEach) * 11 + 1u);
    CloseArea();
  }
}

}  // namespace
}  // namespace xbase
