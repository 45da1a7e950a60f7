// The semaphore file of a shared index, seen from two or more processes
// the way several workstations share a data folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using namespace std::chrono_literals;
using testing_support::BuildKey;
using testing_support::BuildRow;
using testing_support::ChildProcess;
using testing_support::ExpectedEntries;
using testing_support::KillOutcome;
using testing_support::OtherProcess;
using testing_support::Tag;
using testing_support::TagReport;
using testing_support::ValidateTag;
using Clock = std::chrono::steady_clock;

// The record of a semaphore file.
struct SemRecord {
  int users = 0, activity = 0, counter = 0;
  bool operator==(const SemRecord&) const = default;
};
void PrintTo(const SemRecord& r, std::ostream* out) {
  *out << "{users " << r.users << ", activity " << r.activity << ", counter " << r.counter << "}";
}

std::optional<SemRecord> ReadSemRecord(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return std::nullopt;
  uint8_t b[4];
  const ssize_t got = ::pread(fd, b, 4, 0);
  ::close(fd);
  if (got != 4) return std::nullopt;
  return SemRecord{b[0], b[1], b[2] | (b[3] << 8)};
}

// Writes the record in place (never through an empty file).
void WriteSemRecord(const std::string& path, SemRecord r) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0666);
  ASSERT_GE(fd, 0);
  const uint8_t b[4] = {static_cast<uint8_t>(r.users), static_cast<uint8_t>(r.activity),
                        static_cast<uint8_t>(r.counter & 0xFF), static_cast<uint8_t>(r.counter >> 8)};
  ASSERT_EQ(::pwrite(fd, b, 4, 0), 4);
  ::close(fd);
}

// Dates a file a day and a half back: yesterday or earlier, never today.
void DateBack(const std::string& path) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 36 * 3600;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// How many bytes of a range other open files hold locks on, seen from a
// fresh open file of this process.
int64_t BytesLocked(const std::string& path, uint64_t offset, uint64_t length) {
  platform::File f;
  if (platform::File::Open(path, platform::OpenAccess::Read, platform::ShareMode::DenyNone, f) != 0) return -1;
  return f.BytesLockedByOthers(offset, length);
}

// Whether another process could lock the range now (0), else its code.
int LockCodeElsewhere(const std::string& path, uint64_t offset, uint64_t length,
                      platform::File::LockKind kind = platform::File::LockKind::Exclusive) {
  ChildProcess child([&] {
    platform::File f;
    if (uint16_t rc = platform::File::Open(path, platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, f);
        rc != 0)
      return 200 + rc;
    return static_cast<int>(f.Lock(offset, length, kind));
  });
  return child.Wait();
}

// The byte after the record: 1 while a writer stands in the queue.
int QueueMark(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  uint8_t mark = 0;
  const bool read = fd >= 0 && ::pread(fd, &mark, 1, kSemaphoreQueueMark) == 1;
  if (fd >= 0) ::close(fd);
  return read ? mark : 0;
}

// Runs `check` until it holds or five seconds passed.
template <typename Check>
bool Eventually(Check&& check) {
  const auto end = Clock::now() + 5s;
  while (!check()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class SemaphoreTest : public testing_support::MdxTest {
 protected:
  void SetUp() override {
    MdxTest::SetUp();
    savedLockPeriod_ = SemaphoreLockPeriod;
    savedWaitLimit_ = SemaphoreWaitLimit;
    SemaphoreLockPeriod = 300ms;
    SemaphoreWaitLimit = 1s;
    std::mt19937 random(19);
    for (int i = 0; i < 200; ++i) rows.push_back(testing_support::RandomBuildRow(random));
    ASSERT_TRUE(testing_support::MakeBuildTable(table(), rows));
    UseTable(table(), UseOptions().Exclusive());
    ASSERT_TRUE(MakeIndex({Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT")}, ""));
    CloseAll();
    ASSERT_EQ(EngineError.number, 0);
  }
  void TearDown() override {
    MdxTest::TearDown();
    SemaphoreLockPeriod = savedLockPeriod_;
    SemaphoreWaitLimit = savedWaitLimit_;
  }

  std::string table() const { return dir.file("T.DBF"); }
  std::string sem() const { return dir.file("T.@S@"); }
  std::string mdx() const { return dir.file("T.MDX"); }
  std::optional<SemRecord> Record() const { return ReadSemRecord(sem()); }

  // Opens the table shared in `area` with its production index (logging
  // in); the area stays current.  Children use an area of their own, so
  // that nothing they inherited from the test is touched.
  bool OpenIn(uint8_t area) {
    CurrentArea = area;
    UseTable(table(), UseOptions().Alias("T" + std::to_string(area)));
    return EngineError.number == 0 && SetIndexTo("");
  }

  // The current record takes a new name (record lock, Replace, unlock).
  bool Rename(int32_t record, const std::string& name) { return testing_support::RenameRow(record, name); }

  static bool AppendNamed(const std::string& name, double amt) { return testing_support::AppendNamed(name, amt); }

  // The names and amounts of the table's records as the file holds them,
  // in record order (read through an area of its own).
  std::vector<BuildRow> RowsOnDisk() {
    std::vector<BuildRow> found;
    const uint8_t saved = CurrentArea;
    CurrentArea = 30;
    UseTable(table());
    for (int32_t r = 1; r <= RecCount(); ++r) {
      GO(r);
      BuildRow row;
      row.name = TrimRightStr(CurrentDbfArea()->Converted->Text(0));
      row.amt = CurrentDbfArea()->Converted->Number(1);
      found.push_back(row);
    }
    CloseArea();
    CurrentArea = saved;
    return found;
  }

  // The index as a fresh build would make it, checked from the file.
  void ExpectIndexMatchesTable() {
    const std::vector<BuildRow> now = RowsOnDisk();
    const TagReport byName = ValidateTag(mdx(), "BYNAME", ExpectedEntries(now, BuildKey::Name, 'C'));
    EXPECT_TRUE(byName.Sound()) << byName.Problems();
    const TagReport byAmt = ValidateTag(mdx(), "BYAMT", ExpectedEntries(now, BuildKey::Amt, 'N'));
    EXPECT_TRUE(byAmt.Sound()) << byAmt.Problems();
  }

  std::vector<BuildRow> rows;

 private:
  std::chrono::milliseconds savedLockPeriod_{}, savedWaitLimit_{};
};

// ---- Logging in and out ----

TEST_F(SemaphoreTest, TheFirstLoginCreatesTheFileLaterOnesCountAndTheLastLogoutErasesIt) {
  ASSERT_TRUE(OpenIn(1));
  EXPECT_EQ(Record(), (SemRecord{1, 0, 0}));
  ChildProcess other([&] {
    if (!OpenIn(10) || Record() != SemRecord{2, 0, 0}) return 1;
    CloseIndexes();
    return Record() == SemRecord{1, 0, 0} ? 0 : 2;
  });
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(Record(), (SemRecord{1, 0, 0}));
  CloseIndexes();
  EXPECT_FALSE(FileExist(sem()));
  EXPECT_EQ(SemaphoreStateOf(1), nullptr);

  // A workstation that ended without logging out is not waited for: the
  // last live one out still erases the file.
  ASSERT_TRUE(OpenIn(1));
  {
    OtherProcess gone([&] { return OpenIn(10); });
    ASSERT_TRUE(gone.Ready());
    EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));
  }
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));
  CloseIndexes();
  EXPECT_FALSE(FileExist(sem()));
}

// A semaphore file of an earlier day is left over from a workstation that
// ended abnormally: it starts again from 0, unless somebody still has it
// open.
TEST_F(SemaphoreTest, AFileOfAnEarlierDayStartsAfreshOnlyWhenNobodyHoldsIt) {
  WriteSemRecord(sem(), {5, 3, 0x1234});
  DateBack(sem());
  ASSERT_TRUE(OpenIn(1));
  EXPECT_EQ(Record(), (SemRecord{1, 0, 0}));
  EXPECT_EQ(SemaphoreStateOf(1)->seenCounter, 0);
  CloseIndexes();
  ASSERT_FALSE(FileExist(sem()));

  OtherProcess holder([&] { return OpenIn(10); });
  ASSERT_TRUE(holder.Ready());
  WriteSemRecord(sem(), {1, 0, 0x1234});
  DateBack(sem());
  ASSERT_TRUE(OpenIn(1));
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0x1234}));
  EXPECT_EQ(SemaphoreStateOf(1)->seenCounter, 0x1234);
}

// A file of today that its creator left empty (it died before writing the
// first record) holds no counts.
TEST_F(SemaphoreTest, AnEmptyFileOfTodayIsNoObstacle) {
  dir.write("T.@S@", "");
  ASSERT_TRUE(OpenIn(1));
  EXPECT_EQ(Record(), (SemRecord{1, 0, 0}));
}

TEST_F(SemaphoreTest, AnExclusiveTableUsesNoSemaphoreFile) {
  UseTable(table(), UseOptions().Exclusive());
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(SemaphoreStateOf(1), nullptr);
  GoTop();
  ASSERT_TRUE(Rename(3, "exclusive"));
  ASSERT_TRUE(AppendNamed("new row", 1));
  SetReadSemaphoreProc(true);
  HandleSemafore(SemaphoreAction::IncRead);
  HandleSemafore(SemaphoreAction::LockSemaphore);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_FALSE(FileExist(sem()));
  // Nor does another process find one while the table is held.
  ChildProcess other([&] { return FileExist(sem()) ? 1 : 0; });
  EXPECT_EQ(other.Wait(), 0);
  CloseIndexes();
  EXPECT_FALSE(FileExist(sem()));
}

// ---- Reads and updates ----

// A read holds bytes 1 to 4 shared and writes nothing: readers of several
// workstations read together, a writer is kept out.  Nested reads touch the
// file once: while a writer stands in the queue (a read that asked the file
// would wait behind it), an inner INCREAD and DECREAD go through at once.
TEST_F(SemaphoreTest, ReadersShareTheLockWriteNothingAndNestedReadsTouchTheFileOnce) {
  using Kind = platform::File::LockKind;
  ASSERT_TRUE(OpenIn(1));
  OtherProcess reader([&] {
    if (!OpenIn(10)) return false;
    SetReadSemaphoreProc(true);
    return EngineError.number == 0;
  });
  ASSERT_TRUE(reader.Ready());
  struct stat before {};
  ASSERT_EQ(::stat(sem().c_str(), &before), 0);
  std::this_thread::sleep_for(20ms);
  const auto start = Clock::now();
  HandleSemafore(SemaphoreAction::IncRead);
  EXPECT_LT(SecondsSince(start), 0.2);
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4, Kind::Shared), 0);
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4), platform::dos::kLockViolation);
  reader.Release();
  // Reads changed neither the record nor the file's time.
  struct stat after {};
  ASSERT_EQ(::stat(sem().c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  OtherProcess queued([&] {
    static platform::File f;  // lives on in the child until it is released
    const uint8_t mark = 1;
    return platform::File::Open(sem(), platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, f) == 0 &&
           f.Lock(kSemaphoreQueueByte, 1) == 0 && f.WriteAt(kSemaphoreQueueMark, &mark, 1) == 0;
  });
  ASSERT_TRUE(queued.Ready());
  const auto nested = Clock::now();
  HandleSemafore(SemaphoreAction::IncRead);
  SetReadSemaphoreProc(true);
  SetReadSemaphoreProc(false);
  HandleSemafore(SemaphoreAction::DecRead);
  EXPECT_LT(SecondsSince(nested), 0.2);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4), platform::dos::kLockViolation);
  HandleSemafore(SemaphoreAction::DecRead);
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4), 0);
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));  // the reader's count stays until the next LOGIN or LOGOUT
}

// A writer that has to wait for readers queues: readers that arrive after it
// wait until its update is done (and see it), however busy the others keep
// the lock; it stays in the queue through its update (its mark cleared with
// the record it writes), so that they wake once, when it is done; a queue
// mark left by a writer that died stops nobody.
TEST_F(SemaphoreTest, AWriterWaitingForReadersGoesBeforeTheReadersAfterIt) {
  SemaphoreLockPeriod = 5s;
  SemaphoreWaitLimit = 5s;
  ASSERT_TRUE(OpenIn(1));
  ChildProcess writer([&] {
    if (!OpenIn(11)) return 1;
    dir.write("logged in", "");
    if (!Eventually([&] { return FileExist(dir.file("reading")); })) return 3;
    SetLockSemaphoreProc(true);
    if (LockCodeElsewhere(sem(), kSemaphoreQueueByte, 1, platform::File::LockKind::Shared) !=
        platform::dos::kLockViolation)
      return 4;
    if (QueueMark(sem()) != 0) return 5;
    std::this_thread::sleep_for(100ms);
    SetLockSemaphoreProc(false);
    return EngineError.number == 0 ? 0 : 2;
  });
  ASSERT_TRUE(Eventually([&] { return FileExist(dir.file("logged in")); }));
  ChildProcess firstReader([&] {
    if (!OpenIn(10)) return 1;
    SetReadSemaphoreProc(true);
    dir.write("reading", "");
    std::this_thread::sleep_for(400ms);
    SetReadSemaphoreProc(false);
    return EngineError.number == 0 ? 0 : 2;
  });
  ASSERT_TRUE(Eventually([&] { return QueueMark(sem()) == 1; }));
  // The first reader still reads: without the queue this read would join it.
  SetReadSemaphoreProc(true);
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(SemaphoreStateOf(1)->UpdateCounter(), 1);
  EXPECT_EQ(Record(), (SemRecord{3, 0, 1}));
  SetReadSemaphoreProc(false);
  EXPECT_EQ(firstReader.Wait(), 0);
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(QueueMark(sem()), 0);
  EXPECT_EQ(LockCodeElsewhere(sem(), kSemaphoreQueueByte, 1), 0);

  const int fd = ::open(sem().c_str(), O_WRONLY);
  const uint8_t mark = 1;
  ASSERT_EQ(::pwrite(fd, &mark, 1, kSemaphoreQueueMark), 1);
  ::close(fd);
  const auto start = Clock::now();
  SetReadSemaphoreProc(true);
  SetReadSemaphoreProc(false);
  EXPECT_LT(SecondsSince(start), 0.5);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(QueueMark(sem()), 0);
}

// A reader that arrives while another workstation updates the index waits
// until the update is done, and then sees it.
TEST_F(SemaphoreTest, AReaderWaitsThroughAPeersUpdateAndSeesIt) {
  SemaphoreLockPeriod = 5s;
  ASSERT_TRUE(OpenIn(1));
  const int32_t count = RecCount();
  ChildProcess writer([&] {
    if (!OpenIn(10) || !ALock()) return 1;
    SetLockSemaphoreProc(true);
    dir.write("updating", "");
    ClearRecord();
    CurrentDbfArea()->Converted->SetText(0, "AAA first");
    Append();  // nested inside the update: the file is not touched again
    std::this_thread::sleep_for(500ms);
    SetLockSemaphoreProc(false);
    Unlock();
    CloseIndexes();
    return EngineError.number == 0 ? 0 : 2;
  });
  ASSERT_TRUE(Eventually([&] { return FileExist(dir.file("updating")); }));
  ASSERT_EQ(Record()->activity, 1);
  ASSERT_EQ(BytesLocked(sem(), 1, 4), 4);
  const auto start = Clock::now();
  GoTop();
  EXPECT_GT(SecondsSince(start), 0.25);
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(RecNo(), count + 1);
  EXPECT_EQ(TrimRightStr(CurrentDbfArea()->Converted->Text(0)), "AAA first");
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_EQ(Record(), (SemRecord{1, 0, 1}));
}

// An update waits for the readers of other workstations, at most the wait
// limit; then it fails with 1202, changing nothing.  A failed update leaves
// no nesting behind: the next one takes the file for itself.
TEST_F(SemaphoreTest, AWriterTimesOutWhileAPeerReads) {
  std::optional<OtherProcess> reader;
  reader.emplace([&] {
    if (!OpenIn(10)) return false;
    SetReadSemaphoreProc(true);
    return EngineError.number == 0;
  });
  ASSERT_TRUE(reader->Ready());
  ASSERT_TRUE(OpenIn(1));
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));
  GO(5);
  ASSERT_TRUE(RLock());
  const std::string before = TrimRightStr(CurrentDbfArea()->Converted->Text(0));
  CurrentDbfArea()->Converted->SetText(0, "changed");
  const auto start = Clock::now();
  std::string raised;
  try {
    Replace();
  } catch (const EXbError& e) {
    raised = e.what();
  }
  EXPECT_GE(SecondsSince(start), 1.0);
  EXPECT_EQ(EngineError.number, 1202);
  EXPECT_EQ(raised, ErrorText(1202) + "\r\n" + "1 second timeout, cannot read: " + sem() +
                        "\r\nPossible cause: Other user's program has terminated abnormally.\r\n"
                        "Cure: Log all users of this application off the network,\r\nthen delete " + sem());
  EXPECT_EQ(RowsOnDisk()[4].name, before);
  // The writer left the queue and nothing of its own behind: the reader
  // still reads, and others may read with it.
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));
  EXPECT_EQ(QueueMark(sem()), 0);
  EXPECT_EQ(LockCodeElsewhere(sem(), kSemaphoreQueueByte, 1), 0);
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4, platform::File::LockKind::Shared), 0);

  reader.reset();  // the reader's process ends while it reads
  ClearError();
  SetLockSemaphoreProc(true);
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Record(), (SemRecord{2, 1, 0}));  // this update's 1
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4, platform::File::LockKind::Shared), platform::dos::kLockViolation);
  SetLockSemaphoreProc(false);
  EXPECT_EQ(Record(), (SemRecord{2, 0, 1}));
  Replace();
  EXPECT_EQ(EngineError.number, 0);
  Unlock();
  ExpectIndexMatchesTable();
}

// Every completed update raises the counter, 65535 wrapping to 0; the
// updating workstation has seen its own change, another one has not until
// it reads the index again.
TEST_F(SemaphoreTest, TheUpdateCounterWrapsAndOnlyOthersSeeAChange) {
  ASSERT_TRUE(OpenIn(1));
  WriteSemRecord(sem(), {1, 0, 0xFFFF});
  ChildProcess other([&] {
    if (!OpenIn(10) || SemaphoreStateOf(10)->seenCounter != 0xFFFF) return 1;
    dir.write("opened", "");
    if (!Eventually([&] { return Record() && Record()->counter == 0; })) return 2;
    SetReadSemaphoreProc(true);
    const SemaphoreState& state = *SemaphoreStateOf(10);
    if (state.UpdateCounter() != 0 || state.seenCounter != 0xFFFF || !TagHeadersStale(10)) return 3;
    GoTop();
    SetReadSemaphoreProc(false);
    return EngineError.number == 0 && state.seenCounter == 0 && !TagHeadersStale(10) ? 0 : 4;
  });
  ASSERT_TRUE(Eventually([&] { return FileExist(dir.file("opened")); }));
  SetLockSemaphoreProc(true);
  SetLockSemaphoreProc(false);
  EXPECT_EQ(Record()->counter, 0);
  EXPECT_EQ(SemaphoreStateOf(1)->seenCounter, 0);
  EXPECT_FALSE(TagHeadersStale(1));
  EXPECT_EQ(other.Wait(), 0);
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));
}

// ---- Failures ----

TEST_F(SemaphoreTest, ImbalancesAndAreasOutOfRange) {
  ASSERT_TRUE(OpenIn(1));
  // The nesting procedures only store their imbalance.
  SetReadSemaphoreProc(false);
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_EQ(GetErrorMessage(), "Non-symmetrical Lock-Unlock [SetReadSemaphoreProc]");
  ClearError();
  SetLockSemaphoreProc(false);
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_EQ(GetErrorMessage(), "Non-symmetrical Lock-Unlock [SetLockSemaphoreProc]");
  // The next read after an imbalance still holds the lock.
  ClearError();
  SetReadSemaphoreProc(true);
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4), platform::dos::kLockViolation);
  SetReadSemaphoreProc(false);
  EXPECT_EQ(LockCodeElsewhere(sem(), 1, 4), 0);
  EXPECT_EQ(EngineError.number, 0);

  // The actions raise theirs.
  const struct {
    SemaphoreAction action;
    std::string message;
  } unbalanced[] = {
      {SemaphoreAction::DecRead, "Unbalanced IncRead/DecRead for semaphore file: " + sem() + " DECREAD"},
      {SemaphoreAction::UnlockSemaphore, "Unbalanced Lock/Unlock for semaphore file: " + sem() + " UNLOCKSEMAPHORE"},
  };
  for (const auto& c : unbalanced) {
    ClearError();
    try {
      HandleSemafore(c.action);
      ADD_FAILURE() << c.message;
    } catch (const EXbError& e) {
      EXPECT_EQ(e.what(), ErrorText(254) + "\r\n" + c.message);
    }
    EXPECT_EQ(EngineError.number, 254);
  }
  // Balanced again afterwards.
  HandleSemafore(SemaphoreAction::IncRead);
  HandleSemafore(SemaphoreAction::DecRead);
  EXPECT_EQ(Record(), (SemRecord{1, 0, 0}));

  CurrentArea = 35;
  try {
    HandleSemafore(SemaphoreAction::Login);
    ADD_FAILURE() << "area 35";
  } catch (const EXbError& e) {
    EXPECT_EQ(e.what(), ErrorText(254) + "\r\nWork area [35] out of range. [HandleSemafore]");
  }
  CurrentArea = 1;
}

// LOGIN waits for the table byte, which serialises logging in and out;
// when it cannot have it, it fails with 1202 and leaves nothing behind.
TEST_F(SemaphoreTest, ALoginThatCannotHaveTheTableByteFails) {
  OtherProcess holder([&] {
    static platform::File f;
    return platform::File::Open(table(), platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, f) == 0 &&
           f.Lock(LockBase, 1) == 0;
  });
  ASSERT_TRUE(holder.Ready());
  UseTable(table());
  const auto start = Clock::now();
  std::string raised;
  try {
    SetIndexTo("");
  } catch (const EXbError& e) {
    raised = e.what();
  }
  EXPECT_GE(SecondsSince(start), 0.3);
  EXPECT_EQ(raised, ErrorText(1202) + "\r\nCannot lock database for: " + sem() + " Action=LOGIN [Database Semaphore]");
  EXPECT_EQ(SemaphoreStateOf(1), nullptr);
  EXPECT_FALSE(FileExist(sem()));
}

// ---- Mended failure paths ----

// A LOGIN that gives up frees the area's state and the table byte, the
// byte before the failure is reported.
TEST_F(SemaphoreTest, AFailedLoginLeavesTheAreaLoggedOutAndTheTableByteFree) {
  std::optional<OtherProcess> blocker;
  blocker.emplace([&] {
    static platform::File f;
    return OpenIn(10) &&
           platform::File::Open(sem(), platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, f) == 0 &&
           f.Lock(1, 4) == 0;
  });
  ASSERT_TRUE(blocker->Ready());
  UseTable(table());
  int tableByteWhenReported = -1;
  EngineError.processImmediately = true;
  EngineError.userHandler = [&] { tableByteWhenReported = LockCodeElsewhere(table(), LockBase, 1); };
  std::string raised;
  try {
    SetIndexTo("");
  } catch (const EXbError& e) {
    raised = e.what();
  }
  EngineError.userHandler = nullptr;
  EngineError.processImmediately = false;
  EXPECT_EQ(raised, ErrorText(1202) + "\r\n10 second timeout: Cannot lock index semaphore file: " + sem() +
                        " LOGIN\r\nPossible cause: Network lock limit exceeded\r\n Lock result code: 33");
  EXPECT_EQ(tableByteWhenReported, 0);
  EXPECT_EQ(SemaphoreStateOf(1), nullptr);
  EXPECT_EQ(LockCodeElsewhere(table(), LockBase, 1), 0);
  EXPECT_EQ(Record(), (SemRecord{1, 0, 0}));

  // Once the blocker is gone (without logging out), logging in works and
  // counts only the live.
  blocker.reset();
  ASSERT_TRUE(SetIndexTo(""));
  EXPECT_EQ(Record(), (SemRecord{1, 0, 0}));
}

// LOGOUT does not count below 0 and does not write back a record it could
// not read.  (A file somebody else has open is not erased.)
TEST_F(SemaphoreTest, LogoutNeverCountsBelowZeroNorWritesARecordItCouldNotRead) {
  platform::File holder;
  ASSERT_TRUE(OpenIn(1));
  ASSERT_EQ(platform::File::Open(sem(), platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, holder), 0);
  WriteSemRecord(sem(), {0, 0, 7});
  CloseIndexes();
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(Record(), (SemRecord{0, 0, 7}));

  ASSERT_TRUE(OpenIn(1));
  EXPECT_EQ(Record(), (SemRecord{1, 0, 7}));
  ASSERT_EQ(holder.Truncate(0), 0);
  CloseIndexes();
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_EQ(dir.read("T.@S@"), "");
  EXPECT_EQ(SemaphoreStateOf(1), nullptr);
}

// UNLOCKSEMAPHORE lets the byte lock go before it reports a failure, so
// the other workstations are not kept out while the message shows.
TEST_F(SemaphoreTest, UnlockLetsTheByteLockGoBeforeItReportsAFailure) {
  platform::File holder;
  ASSERT_TRUE(OpenIn(1));
  ASSERT_EQ(platform::File::Open(sem(), platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, holder), 0);
  SetLockSemaphoreProc(true);
  ASSERT_EQ(LockCodeElsewhere(sem(), 1, 4), platform::dos::kLockViolation);
  ASSERT_EQ(holder.Truncate(0), 0);
  int bytesWhenReported = -1;
  EngineError.processImmediately = true;
  EngineError.userHandler = [&] { bytesWhenReported = LockCodeElsewhere(sem(), 1, 4); };
  std::string raised;
  try {
    SetLockSemaphoreProc(false);
  } catch (const EXbError& e) {
    raised = e.what();
  }
  EngineError.userHandler = nullptr;
  EngineError.processImmediately = false;
  EXPECT_EQ(raised, ErrorText(100) + "\r\nCannot read: " + sem() + " UNLOCKSEMAPHORE");
  EXPECT_EQ(bytesWhenReported, 0);
  EXPECT_FALSE(SemaphoreStateOf(1)->locked);
}

// Between a lock and its unlock nothing kept from before is trusted: after
// another workstation appended rows (splitting pages), this one's update,
// seek and step go by the index and the record count as they are now.
TEST_F(SemaphoreTest, NothingKeptIsServedAfterAnotherWorkstationsUpdate) {
  ASSERT_TRUE(OpenIn(1));
  // Walked once: the branch pages and the last path are kept in memory.
  int walked = 0;
  for (GoTop(); !dEOF(); SKIP(1)) ++walked;
  ASSERT_EQ(walked, 200);
  // Stands on the greatest name.
  GoBottom();
  const int32_t last = RecNo();
  ChildProcess other([&] {
    if (!OpenIn(10)) return 1;
    std::mt19937 random(7);
    // Rows among the names beginning with "B", then one after the
    // greatest name of all.
    for (int i = 0; i < 150; ++i) {
      const BuildRow row = testing_support::RandomBuildRow(random);
      if (!AppendNamed("B" + row.name, row.amt)) return 2;
    }
    return AppendNamed("\xD1\xD1 last", 0) ? 0 : 3;
  });
  ASSERT_EQ(other.Wait(), 0);
  // The step from the old last name reaches the other workstation's row.
  SKIP(1);
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(RecNo(), 351);
  // So does a seek.
  ASSERT_TRUE(Rename(last, "zz moved"));
  EXPECT_TRUE(Find("\xD1\xD1 last"));
  EXPECT_EQ(RecNo(), 351);
  // And updates keep the index whole.
  ASSERT_TRUE(Rename(17, "AAA renamed"));
  ASSERT_TRUE(Rename(250, "ab renamed"));
  ExpectIndexMatchesTable();
  GoTop();
  EXPECT_EQ(RecNo(), 17);
}

// ---- Workstations that die ----

// A writer killed in the middle of an update leaves no lock; the
// workstations still logged in go on at once, and the counts it left are
// cleared.  A writer killed after it set the update mark has the first
// workstation that meets the mark rebuild the tags (one more update), and
// its committed row is in them.
TEST_F(SemaphoreTest, AWriterKilledMidUpdateLeavesNoLockAndTheOthersGoOn) {
  SemaphoreWaitLimit = 30s;
  SemaphoreLockPeriod = 5s;
  const struct {
    const char* point;
    int updates;  // by the survivor: its rename, and a rebuild
  } cases[] = {{"semaphore.locked", 1}, {"dbf.record.written", 2}, {"mdx-change-page", 2}};
  for (const auto& [point, updates] : cases) {
    SCOPED_TRACE(point);
    ASSERT_TRUE(OpenIn(1));
    ASSERT_EQ(testing_support::RunKilledAt(point, [&] {
                if (OpenIn(10)) AppendNamed("killed", 1);
              }),
              KillOutcome::Killed);
    EXPECT_EQ(Record()->users, 2);
    EXPECT_EQ(Record()->activity, 1);
    EXPECT_EQ(BytesLocked(sem(), 1, 4), 0);
    EXPECT_EQ(BytesLocked(table(), LockBase, 0x40000000), 0);
    const int counter = Record()->counter;
    const auto start = Clock::now();
    ASSERT_TRUE(Rename(9, "after the kill"));
    int walked = 0;
    for (GoTop(); !dEOF() && EngineError.number == 0; SKIP(1)) ++walked;
    EXPECT_LT(SecondsSince(start), 1.0);
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_GE(walked, 200);
    // The stale activity went, and with it every kept page.
    EXPECT_EQ(Record(), (SemRecord{2, 0, counter + 1 + updates}));
    ExpectIndexMatchesTable();
    CloseIndexes();
    EXPECT_FALSE(FileExist(sem()));
    CloseAll();
  }
}

// A reader killed while it reads leaves no lock: updates go on at once, and
// the next LOGIN counts only the live.
TEST_F(SemaphoreTest, AReaderKilledWhileReadingLeavesNoLockAndTheOthersGoOn) {
  SemaphoreWaitLimit = 30s;
  ASSERT_TRUE(OpenIn(1));
  ChildProcess reader([&] {
    if (!OpenIn(10)) return 1;
    SetReadSemaphoreProc(true);
    ::kill(::getpid(), SIGKILL);
    return 2;
  });
  ASSERT_EQ(reader.Wait(), -1);
  EXPECT_EQ(Record(), (SemRecord{2, 0, 0}));
  EXPECT_EQ(BytesLocked(sem(), 1, 4), 0);
  EXPECT_EQ(BytesLocked(sem(), kSemaphoreUserSlots, kSemaphoreSlotCount), 1);  // this process's own

  // The next update goes on at once.
  const auto start = Clock::now();
  ASSERT_TRUE(Rename(4, "after the kill"));
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(Record(), (SemRecord{2, 0, 1}));
  // The next LOGIN counts only the live users.
  ChildProcess newcomer([&] {
    if (!OpenIn(10)) return 1;
    const bool counted = Record() == SemRecord{2, 0, 1};
    CloseIndexes();
    return counted ? 0 : 2;
  });
  EXPECT_EQ(newcomer.Wait(), 0);
  EXPECT_EQ(Record(), (SemRecord{1, 0, 1}));
  ExpectIndexMatchesTable();
}

}  // namespace
}  // namespace xbase
