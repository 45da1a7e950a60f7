// Record and append locking: the bookkeeping of an area, the byte ranges in
// the lock region as another process sees them, and conflicts between
// processes and between work areas of one process.
#include "xbase/engine/locks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/workarea.h"

namespace {

using namespace xbase;
using testing_support::ChildProcess;
using testing_support::OtherProcess;
using testing_support::TempDir;

// Start of the lock bytes: the table byte sits at kBase, the append byte at kBase + 1, and record
// n at kBase + kHeader + (n - 1) * kRecord.
constexpr uint64_t kBase = 1073741824;
// The fixture table: a header of 32 + 5 * 32 + 1 bytes, records of
// 1 + 10 + 8 + 8 + 1 + 10 bytes.
constexpr uint64_t kHeader = 193;
constexpr uint64_t kRecord = 38;
// Everything below the share-mode bytes of platform::File.
constexpr uint64_t kBelowShareBytes = platform::kShareSentinel;

// A byte range as fcntl reports it, compared by value so that tests can EXPECT_EQ it against what
// the other process saw.
struct Range {
  uint64_t start = 0;
  uint64_t length = 0;
  bool operator==(const Range&) const = default;
};

// Lets gtest print a range in failure messages, for example [1073742093, +38).
std::ostream& operator<<(std::ostream& os, const Range& r) {
  return os << "[" << r.start << ", +" << r.length << ")";
}

// Record 1 starts right after the header, and record numbers start at 1. For n = 3 the range is
// kBase + 193 + 2 * 38 = 1073742093, 38 bytes long.
Range RecordRange(int32_t n) { return {kBase + kHeader + (n - 1) * kRecord, kRecord}; }
const Range kTableByte{kBase, 1};
const Range kAppendByte{kBase + 1, 1};
// Probing from offset 0 up to the share-mode bytes finds any lock below them, while locks that
// platform::File keeps for share modes are not reported.
const Range kEverything{0, kBelowShareBytes};

// Asks a second process, through its own open file, which lock (if any) of
// somebody else lies in each range.
std::vector<std::optional<Range>> SeenFromOtherProcess(const std::string& path,
                                                       const std::vector<Range>& probes) {
  // The child opens the file itself, so its query runs on an open file description of its own.
  // F_OFD_GETLK with F_WRLCK then reports any lock that conflicts with the probe, whoever holds
  // it, and F_UNLCK when the range is free.
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // Each probe is answered with three int64 values: a conflict flag, then the start and length.
  // The child's exit codes 1 to 3 tell which step failed, and the parent expects 0.
  ChildProcess child([&] {
    ::close(fds[0]);
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return 1;
    for (const Range& probe : probes) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(probe.start);
      fl.l_len = static_cast<off_t>(probe.length);
      if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return 2;
      // On a conflict, fcntl overwrites l_start and l_len with the blocking lock's range, so the
      // answer is the holder's lock and not the probe.
      int64_t answer[3] = {fl.l_type != F_UNLCK, fl.l_start, fl.l_len};
      if (::write(fds[1], answer, sizeof answer) != sizeof answer) return 3;
    }
    return 0;
  });
  ::close(fds[1]);
  // The parent closed its write end above, so read returns 0 once the child exits. The loop stops
  // at the first short read.
  std::vector<std::optional<Range>> seen;
  int64_t answer[3];
  while (::read(fds[0], answer, sizeof answer) == sizeof answer) {
    if (answer[0] != 0)
      seen.push_back(Range{static_cast<uint64_t>(answer[1]), static_cast<uint64_t>(answer[2])});
    else
      seen.push_back(std::nullopt);
  }
  ::close(fds[0]);
  EXPECT_EQ(child.Wait(), 0);
  // If the child stops early, fewer answers arrive. This check flags it, and the short vector is
  // still returned.
  EXPECT_EQ(seen.size(), probes.size());
  return seen;
}

// Single-probe form. An empty result, from a failed pipe or a child that answered nothing, comes
// back as nullopt, the same as a free range.
std::optional<Range> SeenFromOtherProcess(const std::string& path, Range probe) {
  auto seen = SeenFromOtherProcess(path, std::vector<Range>{probe});
  return seen.empty() ? std::nullopt : seen.front();
}

// The other process opens the table under an alias of its own.
UseOptions WorkstationOptions() {
  UseOptions options;
  options.alias = "WORKSTATION";
  return options;
}

// Opens the fixture table in network mode so that locks reach the file. The five fields give the
// 193-byte header and 38-byte records of the constants above.
class LocksTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // Set before any lock is taken; OutsideNetworkModeOnlyTheBookkeepingIsKept turns it off again.
    NetworkMode = true;
    std::vector<TDbfFieldDesc> defs = {
        {"NAME", 'C', 10, 0}, {"AMOUNT", 'N', 8, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}};
    ASSERT_TRUE(CreateDBF(dir.file("SHARED.DBF"), defs)) << EngineError.message;
    path = dir.file("SHARED.DBF");
  }
  // The lock settings are globals shared by every test, so they are put back to 0 and null after
  // the areas are closed.
  void TearDown() override {
    CloseAll();
    LockLimit = 0;
    LockRetries = 0;
    LockRetryWait = 0;
    LockRetryCallback = nullptr;
    EngineTest::TearDown();
  }

  // Opens the fixture table in area n and leaves n current.
  void Open(uint8_t n, bool exclusive = false, const std::string& alias = "") {
    Select(n);
    UseOptions options;
    options.exclusive = exclusive;
    options.alias = alias;
    // The assertions below pin the header and record lengths, on which every expected byte range
    // depends.
    UseTable(path, options);
    ASSERT_EQ(EngineError.number, 0) << EngineError.message;
    ASSERT_NE(CurrentDbfArea(), nullptr);
    ASSERT_EQ(CurrentDbfArea()->HeaderLength, kHeader);
    ASSERT_EQ(CurrentDbfArea()->RecordLength, kRecord);
  }
  // Locks are taken on the current record by number; the table is empty, so
  // the tests place the area on the record numbers they need.
  static bool RLockAt(int32_t n) {
    // Sets the record number directly, without reading a record, since the table has no rows.
    CurrentDbfArea()->RecNo = n;
    return RLock();
  }
  // Copies the area's lock list in its stored order. Locking 1 and then 3 gives {3, 1}, newest
  // first.
  static std::vector<int32_t> Held() {
    const auto& locks = CurrentDbfArea()->Locks;
    return {locks.begin(), locks.end()};
  }
  static uint8_t State() { return CurrentDbfArea()->LockState; }

  // Another workstation: a forked process that opens the table in an area
  // of its own and runs `take` there.
  std::unique_ptr<OtherProcess> Workstation(const std::function<bool()>& take) {
    const std::string table = path;
    auto other = std::make_unique<OtherProcess>([table, take] {
      Select(30);
      UseTable(table, WorkstationOptions());
      return EngineError.number == 0 && take();
    });
    EXPECT_TRUE(other->Ready());
    return other;
  }

  // Counts the errors handed to processing (a message box in the programs).
  int CountProcessed() {
    SetProcessImmediately(true);
    EngineError.userHandler = [this] { ++processed; };
    return processed;
  }

  TempDir dir;
  std::string path;
  int processed = 0;
};

// ---- Byte ranges in the lock region ----

TEST_F(LocksTest, EachLockCoversItsBytesAsAnotherProcessSeesThem) {
  Open(1);
  // kBase + 193 + (3 - 1) * 38 = 1073741824 + 269.
  EXPECT_EQ(RecordLockOffset(3), 1073742093u);
  struct Case {
    const char* what;
    std::function<bool()> take;
    Range expected;
  };
  const Case cases[] = {
      {"record 3", [] { return RLockAt(3); }, {1073742093, 38}},
      {"record 1", [] { return RLockAt(1); }, {kBase + 193, 38}},
      {"record 1000", [] { return RLockAt(1000); }, {kBase + 193 + 999 * 38, 38}},
      {"append lock", [] { return ALock(); }, kAppendByte},
      {"table byte", [] { return LockTableByte(); }, kTableByte},
  };
  // Each case releases both the table byte and the area's locks, so the region must read as free
  // again before the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.take());
    EXPECT_EQ(SeenFromOtherProcess(path, kEverything), c.expected);
    UnlockTableByte();
    Unlock();
    EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
  }
}

// In exclusive use, record and append locks are only recorded in the list and the state. The table
// byte alone is still placed in the file.
TEST_F(LocksTest, AnExclusiveTableTakesNoLocksButTheTableByte) {
  Open(1, /*exclusive=*/true);
  EXPECT_TRUE(RLockAt(1));
  EXPECT_TRUE(RLockAt(3));
  EXPECT_TRUE(IsLocked(3));
  EXPECT_EQ(Held(), (std::vector<int32_t>{3, 1}));
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
  Unlock();
  EXPECT_EQ(State(), kLockNone);
  EXPECT_TRUE(Held().empty());

  EXPECT_TRUE(ALock());
  EXPECT_EQ(State(), kLockTable);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
  Unlock();
  EXPECT_EQ(State(), kLockNone);

  // The semaphore log-in of the index module needs the byte on every table.
  EXPECT_TRUE(LockTableByte());
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), kTableByte);
  UnlockTableByte();
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
}

TEST_F(LocksTest, ReleasingARecordRegionLeavesTheAccountAlone) {
  Open(1);
  ASSERT_TRUE(RLockAt(3));
  ASSERT_TRUE(RLockAt(4));
  // Returns 0 and frees only record 3's bytes. The list still holds {4, 3} and the state stays on
  // records, so the region and the list now differ.
  EXPECT_EQ(UnlockRecordRegion(3), 0u);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), RecordRange(4));
  EXPECT_EQ(Held(), (std::vector<int32_t>{4, 3}));
  EXPECT_EQ(State(), kLockRecords);
}

TEST_F(LocksTest, OutsideNetworkModeOnlyTheBookkeepingIsKept) {
  Open(1);
  NetworkMode = false;
  EXPECT_TRUE(RLockAt(2));
  EXPECT_EQ(Held(), std::vector<int32_t>{2});
  EXPECT_TRUE(LockTableByte());
  // With network mode off, LockRegion answers 0 and RLockAt still fills the list, but no byte is
  // locked.
  EXPECT_EQ(LockRegion(false, CurrentDbfArea()->File, kBase + 5000, 10), 0u);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
  EXPECT_TRUE(UnlockRec(2));
  EXPECT_EQ(State(), kLockNone);
}

// ---- Two workstations ----

TEST_F(LocksTest, RecordLocksOfTwoProcessesConflictOnlyOnTheSameRecord) {
  // The other workstation holds record 3. The refusal sets no error and leaves this area's state
  // and list untouched.
  auto other = Workstation([] { return RLockAt(3); });
  Open(1);
  EXPECT_FALSE(RLockAt(3));
  EXPECT_EQ(EngineError.number, 0) << "a lock not had is no error";
  EXPECT_EQ(State(), kLockNone);
  EXPECT_TRUE(Held().empty());
  // The neighbours share no byte with record 3.
  EXPECT_TRUE(RLockAt(2));
  EXPECT_TRUE(RLockAt(4));
  // ALock is refused here because this area holds record locks, not because of the other process.
  EXPECT_FALSE(ALock()) << "not together with record locks";
  EXPECT_EQ(Held(), (std::vector<int32_t>{4, 2}));

  other->Release();
  EXPECT_TRUE(RLockAt(3));
  // Record 3 joins at the front once the other process lets go.
  EXPECT_EQ(Held(), (std::vector<int32_t>{3, 4, 2}));
}

// The append byte and the record ranges share no byte, so a foreign append lock blocks only ALock.
TEST_F(LocksTest, AppendLocksOfTwoProcessesConflict) {
  auto other = Workstation([] { return ALock(); });
  Open(1);
  EXPECT_FALSE(ALock());
  EXPECT_EQ(State(), kLockNone);
  EXPECT_EQ(EngineError.number, 0);
  // Records stay lockable while somebody appends.
  EXPECT_TRUE(RLockAt(1));
  Unlock();

  other->Release();
  EXPECT_TRUE(ALock());
  EXPECT_EQ(State(), kLockTable);
}

TEST_F(LocksTest, AnotherProcessCannotTakeWhatThisOneHolds) {
  Open(1);
  ASSERT_TRUE(RLockAt(3));
  const std::string table = path;
  // Exit codes 10 to 12 tell which step went wrong. 0 means record 3 was refused and record 4
  // granted.
  ChildProcess child([table] {
    Select(30);
    UseTable(table, WorkstationOptions());
    if (EngineError.number != 0) return 10;
    CurrentDbfArea()->RecNo = 3;
    if (RLock()) return 11;
    CurrentDbfArea()->RecNo = 4;
    if (!RLock()) return 12;
    return 0;
  });
  EXPECT_EQ(child.Wait(), 0);
}

// ---- One table in two work areas of one process ----

TEST_F(LocksTest, TwoAreasOnOneTableConflictAndClosingOneKeepsTheOthersLocks) {
  // Two aliases on one file in one process conflict like two processes. Closing area 1 frees only
  // its append byte, while area 2's record 5 stays both in the file and in its list.
  Open(1, false, "FIRST");
  Open(2, false, "SECOND");

  Select(1);
  ASSERT_TRUE(RLockAt(3));
  Select(2);
  EXPECT_FALSE(RLockAt(3));
  EXPECT_TRUE(RLockAt(2));

  Select(1);
  Unlock();
  EXPECT_TRUE(ALock());
  Select(2);
  Unlock();
  // Refused because area 1 holds the append byte. Area 2 can still lock records beside it.
  EXPECT_FALSE(ALock());
  EXPECT_TRUE(RLockAt(5));

  // Area 1 goes away with its append lock; area 2 keeps record 5.
  Select(1);
  CloseArea();
  auto seen = SeenFromOtherProcess(path, {kAppendByte, RecordRange(5)});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::nullopt);
  EXPECT_EQ(seen[1], RecordRange(5));
  Select(2);
  EXPECT_EQ(Held(), std::vector<int32_t>{5});
  EXPECT_TRUE(RLockAt(3));
}

// ---- States of one area ----

TEST_F(LocksTest, TableLockAndRecordLocksExcludeEachOther) {
  // Within one area a table lock and record locks exclude each other. A refused ALock places no
  // append byte, and a refused RLockAt places no record range.
  Open(1);
  ASSERT_TRUE(RLockAt(1));
  EXPECT_FALSE(ALock());
  EXPECT_EQ(State(), kLockRecords);
  EXPECT_EQ(SeenFromOtherProcess(path, kAppendByte), std::nullopt);

  Unlock();
  ASSERT_TRUE(ALock());
  EXPECT_TRUE(ALock()) << "a held table lock answers True again";
  EXPECT_FALSE(RLockAt(2));
  EXPECT_EQ(State(), kLockTable);
  EXPECT_TRUE(Held().empty());
  EXPECT_FALSE(IsLocked(2));
  EXPECT_EQ(SeenFromOtherProcess(path, RecordRange(2)), std::nullopt);
}

// A second lock of the same record adds no list entry, so a single UnlockRec frees it entirely.
TEST_F(LocksTest, LockingARecordTwiceKeepsOneEntry) {
  Open(1);
  ASSERT_TRUE(RLockAt(7));
  EXPECT_TRUE(RLockAt(7));
  EXPECT_EQ(Held(), std::vector<int32_t>{7});
  EXPECT_TRUE(IsLocked(7));
  EXPECT_FALSE(IsLocked(6));
  // One release frees it.
  EXPECT_TRUE(UnlockRec(7));
  EXPECT_EQ(State(), kLockNone);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
}

TEST_F(LocksTest, UnlockRecReleasesTheChosenRecords) {
  // Positive n frees record n. -1 frees the oldest, -2 the newest and -3 all. Any other value
  // fails with 220 and frees nothing. After locking 1, 2, 3 the list is {3, 2, 1}, so -1 leaves
  // {3, 2}.
  struct Case {
    int32_t n;
    bool answer;
    std::vector<int32_t> left;  // newest first
    uint16_t error;
    std::string message;
  };
  const Case cases[] = {
      {2, true, {3, 1}, 0, ""},
      {-1, true, {3, 2}, 0, ""},  // the oldest
      {-2, true, {2, 1}, 0, ""},  // the newest
      {-3, true, {}, 0, ""},
      {5, false, {3, 2, 1}, 220, "Record not locked. [UnlockRec(5)]"},
      {0, false, {3, 2, 1}, 220, "[UnlockRec(0)]"},
      {-4, false, {3, 2, 1}, 220, "[UnlockRec(-4)]"},
  };
  Open(1);
  CountProcessed();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    Unlock();
    for (int32_t n : {1, 2, 3}) ASSERT_TRUE(RLockAt(n));
    // Shows that UnlockRec overwrites the error number on success as well.
    EngineError.number = 99;  // cleared by UnlockRec
    EXPECT_EQ(UnlockRec(c.n), c.answer);
    EXPECT_EQ(EngineError.number, c.error);
    if (c.error != 0) {
      EXPECT_EQ(EngineError.message, c.message);
    }
    EXPECT_EQ(Held(), c.left);
    EXPECT_EQ(State(), c.left.empty() ? kLockNone : kLockRecords);
    // seen[n - 1] belongs to record n, so only the records left in the list may show as locked.
    auto seen = SeenFromOtherProcess(path, {RecordRange(1), RecordRange(2), RecordRange(3)});
    ASSERT_EQ(seen.size(), 3u);
    for (int32_t n : {1, 2, 3}) {
      const bool held = std::find(c.left.begin(), c.left.end(), n) != c.left.end();
      EXPECT_EQ(seen[n - 1].has_value(), held) << "record " << n;
    }
  }
  EXPECT_EQ(processed, 0) << "UnlockRec only stores its errors";
}

// Without record locks, -1 and -2 answer false and leave the state alone. -2 does not touch a held
// table lock either.
TEST_F(LocksTest, UnlockRecOfTheOldestOrNewestWithoutRecordLocksChangesNothing) {
  Open(1);
  for (int32_t n : {-1, -2}) {
    EXPECT_FALSE(UnlockRec(n)) << n;
    EXPECT_EQ(State(), kLockNone);
  }
  ASSERT_TRUE(ALock());
  EXPECT_FALSE(UnlockRec(-2));
  EXPECT_EQ(State(), kLockTable);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), kAppendByte);
}

TEST_F(LocksTest, UnlockReleasesWhateverIsHeld) {
  struct Case {
    const char* what;
    std::function<void()> take;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"records", [] { ASSERT_TRUE(RLockAt(1) && RLockAt(9) && RLockAt(4)); }},
      {"table", [] { ASSERT_TRUE(ALock()); }},
  };
  Open(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.take();
    EngineError.number = 99;
    // Whatever is held, Unlock clears the list, the state and the bytes, and resets the error
    // number.
    Unlock();
    EXPECT_EQ(EngineError.number, 0);
    EXPECT_EQ(State(), kLockNone);
    EXPECT_TRUE(Held().empty());
    EXPECT_FALSE(IsLocked(1));
    EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
  }
}

TEST_F(LocksTest, TheTableByteIsIndependentOfTheLockState) {
  // The table byte survives Unlock. UnlockTableByte in turn leaves the append lock and the table
  // state in place.
  Open(1);
  ASSERT_TRUE(LockTableByte());
  ASSERT_TRUE(RLockAt(2));
  Unlock();
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), kTableByte);
  ASSERT_TRUE(ALock());
  UnlockTableByte();
  EXPECT_EQ(State(), kLockTable);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), kAppendByte);
}

TEST_F(LocksTest, TheTableByteOfAnotherProcessIsRefused) {
  auto other = Workstation([] { return LockTableByte(); });
  Open(1);
  EXPECT_FALSE(LockTableByte());
  other->Release();
  EXPECT_TRUE(LockTableByte());
}

// ---- Changing the share mode ----

TEST_F(LocksTest, ChangingTheShareModeKeepsThePhysicalLocksInStepWithTheAccount) {
  // Going exclusive frees the bytes but keeps the list. Going shared places bytes for the entries
  // still listed, including locks taken while exclusive, such as the append lock below.
  Open(1);
  ASSERT_TRUE(RLockAt(3));
  ASSERT_TRUE(RLockAt(5));
  // Exclusive use: the account stays, the bytes are free.
  ASSERT_EQ(ReopenExclusive(true), 0);
  EXPECT_EQ(Held(), (std::vector<int32_t>{5, 3}));
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
  // Released while exclusive, nothing is left behind in shared use.
  ASSERT_TRUE(UnlockRec(5));
  ASSERT_EQ(ReopenExclusive(false), 0);
  auto seen = SeenFromOtherProcess(path, {RecordRange(3), RecordRange(5)});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], RecordRange(3));
  EXPECT_EQ(seen[1], std::nullopt);
  Unlock();
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);

  // Locks taken in exclusive use are physical ones once the table is shared.
  ASSERT_EQ(ReopenExclusive(true), 0);
  ASSERT_TRUE(ALock());
  ASSERT_EQ(ReopenExclusive(false), 0);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), kAppendByte);
  Unlock();
  ASSERT_EQ(ReopenExclusive(true), 0);
  ASSERT_TRUE(RLockAt(2));
  ASSERT_TRUE(RLockAt(7));
  ASSERT_EQ(ReopenExclusive(false), 0);
  seen = SeenFromOtherProcess(path, {RecordRange(2), RecordRange(7), kAppendByte});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], RecordRange(2));
  EXPECT_EQ(seen[1], RecordRange(7));
  EXPECT_EQ(seen[2], std::nullopt);
  Unlock();
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), std::nullopt);
}

// The other process has the table open, so the switch answers 32. The area stays shared, and
// record 4 stays locked in the file.
TEST_F(LocksTest, ASwitchRefusedBecauseOfAnotherProcessKeepsTheLocks) {
  auto other = Workstation([] { return true; });
  Open(1);
  ASSERT_TRUE(RLockAt(4));
  EXPECT_EQ(ReopenExclusive(true), 32);
  EXPECT_FALSE(CurrentDbfArea()->Exclusive);
  EXPECT_EQ(Held(), std::vector<int32_t>{4});
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), RecordRange(4));
}

// ---- Failed releases ----

// A table file whose handle has gone bad: every release fails with 6.
class BadHandle {
 public:
  // Moves the area's file out while the object lives, so that releases fail with error 6. The
  // destructor moves it back, so the real locks are released later by TearDown.
  BadHandle() : saved_(std::move(CurrentDbfArea()->File)) {}
  ~BadHandle() { CurrentDbfArea()->File = std::move(saved_); }

 private:
  platform::File saved_;
};

// A failed release still drops the entry ({1} is left) and can end in kLockNone. The error 6 is
// only stored, and the handler is not called.
TEST_F(LocksTest, FailedReleasesAreStoredAndForgottenButNotProcessed) {
  Open(1);
  CountProcessed();
  ASSERT_TRUE(RLockAt(1));
  ASSERT_TRUE(RLockAt(2));
  {
    BadHandle bad;
    EXPECT_FALSE(UnlockRec(2));
    EXPECT_EQ(EngineError.number, 6);
    EXPECT_EQ(Held(), std::vector<int32_t>{1});
    EXPECT_FALSE(UnlockRec(-3));
    EXPECT_EQ(EngineError.number, 6);
    EXPECT_EQ(State(), kLockNone);
  }
  ASSERT_TRUE(ALock());
  {
    BadHandle bad;
    Unlock();
    EXPECT_EQ(EngineError.number, 6);
    EXPECT_EQ(State(), kLockNone);
  }
  EXPECT_EQ(processed, 0);
}

// Unlike the other releases, a failed table-byte release goes to the handler once, with the file
// name and area in the message.
TEST_F(LocksTest, AFailedTableByteReleaseIsReported) {
  Open(1);
  CountProcessed();
  {
    BadHandle bad;
    UnlockTableByte();
  }
  EXPECT_EQ(processed, 1);
  EXPECT_EQ(EngineError.number, 6);
  EXPECT_EQ(EngineError.message, "Error attempting to UNLOCK file " + path + " in Workarea 1");
}

// ---- Limit and retries ----

TEST_F(LocksTest, TheRecordLockLimitRefusesOneMore) {
  // With a limit of 2 the third lock fails with 212 and is reported. A record already held does
  // not count as a new lock, and once one is freed record 3 fits.
  Open(1);
  LockLimit = 2;
  CountProcessed();
  ASSERT_TRUE(RLockAt(1));
  ASSERT_TRUE(RLockAt(2));
  EXPECT_FALSE(RLockAt(3));
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(EngineError.message, "Engine record lock limit exceeded [RLock]");
  EXPECT_EQ(processed, 1) << "the limit is reported";
  EXPECT_EQ(Held(), (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(SeenFromOtherProcess(path, RecordRange(3)), std::nullopt);

  // A record already held is no new lock.
  EngineError.number = 0;
  EXPECT_TRUE(RLockAt(1));
  EXPECT_EQ(EngineError.number, 0);

  ASSERT_TRUE(UnlockRec(1));
  EXPECT_TRUE(RLockAt(3));
}

TEST_F(LocksTest, ByDefaultALockIsTriedOnceWithoutWaiting) {
  // With LockRetries at 0 there is one try and no wait, which keeps the refusal well under 500 ms.
  auto other = Workstation([] { return RLockAt(3); });
  Open(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RLockAt(3));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(LocksTest, RetriesWaitBetweenTriesAndThenAskTheCallback) {
  // One retry means two tries with one wait of LockRetryWait between them; the 1000 ms bound shows
  // the wait is in seconds. The callback is asked once after the last try, and false ends the lock
  // attempt.
  auto other = Workstation([] { return RLockAt(3); });
  Open(1);
  LockRetries = 1;
  LockRetryWait = 1;
  int asked = 0;
  LockRetryCallback = [&] {
    ++asked;
    return false;
  };
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RLockAt(3));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1000));
  EXPECT_LT(waited, std::chrono::milliseconds(1900)) << "one wait between two tries";
  EXPECT_EQ(asked, 1);
}

TEST_F(LocksTest, ACallbackAnsweringTrueStartsTheTriesAgain) {
  // The callback frees the other workstation's append byte and answers true, so the tries start
  // over and the next one succeeds. The callback is asked once.
  auto other = Workstation([] { return ALock(); });
  Open(1);
  int asked = 0;
  LockRetryCallback = [&] {
    ++asked;
    other->Release();  // the other workstation finishes its append
    return true;
  };
  EXPECT_TRUE(ALock());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(SeenFromOtherProcess(path, kEverything), kAppendByte);
}

// ---- Without a table ----

TEST_F(LocksTest, WithoutATableEachOperationReportsTheNoTableError) {
  // Area 5 has no table. Each operation sets 215 with its own name in the message, and UnlockRec
  // answers true where the others answer false. Unlock returns nothing, so the wrapper supplies
  // false.
  struct Case {
    const char* name;
    std::function<bool()> call;
    bool answer;
  };
  const Case cases[] = {
      {"ALock", [] { return ALock(); }, false},
      {"RLock", [] { return RLock(); }, false},
      {"IsLocked", [] { return IsLocked(1); }, false},
      {"UnlockRec", [] { return UnlockRec(1); }, true},
      {"Unlock", [] { Unlock(); return false; }, false},
  };
  Select(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineError.number = 0;
    EXPECT_EQ(c.call(), c.answer);
    EXPECT_EQ(EngineError.number, 215);
    EXPECT_EQ(EngineError.message, std::string("No database in use [") + c.name + "]  WorkArea = 5");
  }
}

}  // namespace
