#include "xbase/mdx/semaphore.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "xbase/engine/crash_points.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/block.h"
#include "xbase/mdx/pages.h"
#include "xbase/mdx/repair.h"

namespace xbase {

std::chrono::milliseconds SemaphoreLockPeriod{10'000};
std::chrono::milliseconds SemaphoreWaitLimit{100'000};

namespace {

using Clock = std::chrono::steady_clock;
using platform::File;
using Kind = platform::File::LockKind;

constexpr uint8_t kSemaphoreAreas = 34;
constexpr const char* kLineBreak = "\r\n";
constexpr uint64_t kRecordBytes = 4;

struct AreaSemaphore {
  std::unique_ptr<SemaphoreState> state;  // logged in
  int32_t readLevel = 0;
  int32_t lockLevel = 0;
};

// Never destroyed: tables may close while the program ends.
AreaSemaphore& Semaphore(uint8_t area) {
  static auto* areas = new std::array<AreaSemaphore, kAreaSlots + 1>();
  return (*areas)[area <= kAreaSlots ? area : 0];
}

// ---- Locks ----

// A program being halted stops waiting.
bool KeepWaiting() {
  EngineIdle();
  return !EngineError.halting;
}

// Takes a lock on the semaphore file, waiting for it until `until`; 0 or
// the code of the last try.  Outside network mode nothing is locked.
uint32_t WaitLock(File& file, uint64_t offset, uint64_t length, Kind kind, Clock::time_point until) {
  if (!NetworkMode) return 0;
  return file.LockWaiting(offset, length, kind, until, KeepWaiting);
}

uint32_t LockNow(File& file, uint64_t offset, uint64_t length, Kind kind) {
  if (!NetworkMode) return 0;
  return file.Lock(offset, length, kind);
}

uint32_t Release(File& file, uint64_t offset, uint64_t length) {
  if (!NetworkMode) return 0;
  return file.Unlock(offset, length);
}

// ---- The record ----

// Reads the record, and whether a writer stands in the queue.
uint16_t ReadRecord(SemaphoreState& s, bool& writerQueued) {
  std::array<uint8_t, kRecordBytes + 1> bytes{};
  std::size_t got = 0;
  if (const uint16_t rc = s.file.ReadAtMost(0, bytes.data(), bytes.size(), got); rc != 0) return rc;
  if (got < kRecordBytes) return platform::dos::kReadError;
  std::copy_n(bytes.begin(), kRecordBytes, s.record.begin());
  writerQueued = got > kRecordBytes && bytes[kRecordBytes] != 0;
  return 0;
}

uint16_t ReadRecord(SemaphoreState& s) {
  bool queued = false;
  return ReadRecord(s, queued);
}

// Writes the record; a writer that marked the file as queued clears its
// mark in the same write.
uint16_t WriteRecord(SemaphoreState& s) {
  if (!s.marked) return s.file.WriteAt(0, s.record.data(), s.record.size());
  std::array<uint8_t, kRecordBytes + 1> bytes{};
  std::copy(s.record.begin(), s.record.end(), bytes.begin());
  const uint16_t rc = s.file.WriteAt(0, bytes.data(), bytes.size());
  if (rc == 0) s.marked = false;
  return rc;
}

// What LOGIN and LOGOUT change, and what a reader clearing a dead writer's
// mark changes, are written apart: both happen under bytes 1 to 4 held
// shared, so neither may write the other's part back from an older copy.
// The users count, and the activity byte with the update counter, after
// the record was read as `asRead`; a record the file did not hold whole is
// written whole.
uint16_t WriteChanged(SemaphoreState& s, const std::array<uint8_t, 4>& asRead, bool whole) {
  if (whole) return WriteRecord(s);
  if (s.record[0] != asRead[0])
    if (const uint16_t rc = s.file.WriteAt(0, s.record.data(), 1); rc != 0) return rc;
  if (!std::equal(asRead.begin() + 1, asRead.end(), s.record.begin() + 1))
    return s.file.WriteAt(1, s.record.data() + 1, kRecordBytes - 1);
  return 0;
}

void MarkWriterQueued(SemaphoreState& s, bool queued) {
  const uint8_t mark = queued ? 1 : 0;
  if (s.file.WriteAt(kSemaphoreQueueMark, &mark, 1) == 0) s.marked = queued;
}

// Leaves the queue when in it: the mark goes (unless the record took it
// along), then the queue byte.
void LeaveQueue(SemaphoreState& s) {
  if (s.marked) MarkWriterQueued(s, false);
  if (std::exchange(s.queued, false)) Release(s.file, kSemaphoreQueueByte, 1);
}

// Takes bytes 1 to 4 for this area alone, waiting until `until`; 0 or the
// last try's code.  A writer that has to wait queues first: it holds the
// queue byte and marks the file, so that readers arriving meanwhile wait
// behind it instead of keeping it out for good.  It stays in the queue
// until it lets the bytes go: the readers behind it wake once, when its
// update is done, instead of once when it starts and again when it ends.
uint32_t TakeBytes(SemaphoreState& s, Clock::time_point until) {
  uint32_t rc = LockNow(s.file, kSemaphoreLockedBytes, 4, Kind::Exclusive);
  if (rc == platform::dos::kLockViolation) {
    rc = WaitLock(s.file, kSemaphoreQueueByte, 1, Kind::Exclusive, until);
    if (rc != 0) return rc;
    s.queued = true;
    MarkWriterQueued(s, true);
    rc = WaitLock(s.file, kSemaphoreLockedBytes, 4, Kind::Exclusive, until);
    if (rc != 0) LeaveQueue(s);
  }
  if (rc == 0) s.locked = true;
  return rc;
}

uint32_t TakeBytes(SemaphoreState& s) { return TakeBytes(s, Clock::now() + SemaphoreLockPeriod); }

// LOGIN and LOGOUT change the users count under bytes 1 to 4 held shared:
// they keep writers out but let readers on, and the table byte keeps them
// from one another.  (The only change a reader makes, clearing a stale
// writer's mark, comes out the same whoever makes it.)
uint32_t TakeForUsers(SemaphoreState& s) {
  return WaitLock(s.file, kSemaphoreLockedBytes, 4, Kind::Shared, Clock::now() + SemaphoreLockPeriod);
}

// Lets bytes 1 to 4 go when held; an area inside a read keeps them shared.
// A writer that queued leaves the queue only now (see TakeBytes), its mark
// gone before the bytes are free.  0 or the system's code.
uint32_t ReleaseBytes(SemaphoreState& s) {
  if (!std::exchange(s.locked, false)) return 0;
  if (s.marked) MarkWriterQueued(s, false);
  const uint32_t rc = s.reading ? LockNow(s.file, kSemaphoreLockedBytes, 4, Kind::Shared)
                                : Release(s.file, kSemaphoreLockedBytes, 4);
  LeaveQueue(s);
  return rc;
}

// Takes bytes 1 to 4 shared for a read and reads the record.  A writer in
// the queue goes first: the read lets go and waits behind it, unless the
// mark was left by a writer that died (nobody holds the queue byte then).
// 0, or the code of the lock (`lockFailed`) or of the read.
uint32_t TakeShared(SemaphoreState& s, Clock::time_point until, bool& lockFailed) {
  for (;;) {
    lockFailed = true;
    if (const uint32_t rc = WaitLock(s.file, kSemaphoreLockedBytes, 4, Kind::Shared, until); rc != 0) return rc;
    lockFailed = false;
    bool queued = false;
    if (const uint16_t rc = ReadRecord(s, queued); rc != 0) {
      // A reader counted nowhere may meet a file without its first record:
      // its maker died in its LOGIN (a LOGIN under way holds the table
      // byte, which such a reader holds shared), nobody is counted in it,
      // and so nobody changes the index.  The index is read as it is, as
      // without a file.
      if (s.readOnly && rc == platform::dos::kReadError) {
        s.record = {};
        return 0;
      }
      Release(s.file, kSemaphoreLockedBytes, 4);
      return rc;
    }
    if (!queued || !NetworkMode) return 0;
    if (LockNow(s.file, kSemaphoreQueueByte, 1, Kind::Shared) == 0) {
      if (!s.readOnly) MarkWriterQueued(s, false);
      Release(s.file, kSemaphoreQueueByte, 1);
      return 0;
    }
    Release(s.file, kSemaphoreLockedBytes, 4);
    lockFailed = true;
    if (const uint32_t rc = WaitLock(s.file, kSemaphoreQueueByte, 1, Kind::Shared, until); rc != 0) return rc;
    Release(s.file, kSemaphoreQueueByte, 1);
  }
}

std::string ByteLockTimeout(const std::string& name, SemaphoreAction action, uint32_t rc) {
  return "10 second timeout: Cannot lock index semaphore file: " + name + " " + SemaphoreActionName(action) +
         kLineBreak + "Possible cause: Network lock limit exceeded" + kLineBreak +
         " Lock result code: " + std::to_string(rc);
}

bool TakeTableByte() {
  if (!NetworkMode) return true;
  TDbfArea* area = CurrentDbfArea();
  return area != nullptr && WaitLock(area->File, TableByteOffset(), 1, Kind::Exclusive,
                                     Clock::now() + SemaphoreLockPeriod) == 0;
}

void ReleaseTableByteQuietly() {
  RunQuietly([] { UnlockTableByte(); });
}

// With bytes 1 to 4 held and the record just read: lowers counts that no
// live workstation stands behind (see the header).  `ownUser` tells whether
// this area is counted among the users already.  Whether the record changed.
bool ClearStaleCounts(SemaphoreState& s, bool countUsers, bool ownUser) {
  if (!NetworkMode) return false;
  bool changed = false;
  if (s.record[1] != 0) {
    // Nobody can be writing while this area holds bytes 1 to 4, so the
    // mark is left over, and the writer that died may have changed pages
    // and tag headers.
    s.record[1] = 0;
    s.SetUpdateCounter(static_cast<uint16_t>(s.UpdateCounter() + 1));
    changed = true;
  }
  if (countUsers) {
    const int64_t users = s.file.BytesLockedByOthers(kSemaphoreUserSlots, kSemaphoreSlotCount);
    const int64_t live = users + (ownUser ? 1 : 0);
    if (users >= 0 && s.record[0] > live) {
      s.record[0] = static_cast<uint8_t>(live);
      changed = true;
    }
  }
  return changed;
}

// The first user slot free.
void ClaimSlot(SemaphoreState& s) {
  if (!NetworkMode) return;
  for (uint64_t k = 0; k < kSemaphoreSlotCount; ++k) {
    if (LockRegion(false, s.file, kSemaphoreUserSlots + k, 1) == 0) {
      s.slot = static_cast<int32_t>(k);
      return;
    }
  }
}

// ---- The actions ----

// Outcomes of the "in use" test that mean other workstations hold the file.
bool HeldByOthersOutcome(uint16_t outcome) {
  switch (outcome) {
    case 3: case 5: case 32: case 150: case 162: case 163: return true;
    default: return false;
  }
}

// The end of a read of a reader counted nowhere: the file and the table
// byte go.
void EndUncountedRead(SemaphoreState& s) {
  if (s.file.IsOpen()) Release(s.file, kSemaphoreLockedBytes, 4);
  s.file.Close();
  if (TDbfArea* table = CurrentDbfArea(); table != nullptr && std::exchange(s.tableByte, false))
    Release(table->File, TableByteOffset(), 1);
}

// The index of a table opened for reading only (a data folder this
// workstation cannot write) is read under the semaphore file's shared lock like any
// other, but this workstation is not counted in the file, which it cannot
// write.  So the file is opened afresh for every read (the workstations
// counted in it may erase it and make it again between reads, never during
// one: the read holds the table byte shared), and the tag headers are read
// again every time; without a file nobody uses the index at that moment
// and it is read as it is.
void LoginReadOnly(AreaSemaphore& a) {
  a.state = std::make_unique<SemaphoreState>();
  a.state->readOnly = true;
}

void Login(AreaSemaphore& a) {
  if (a.state) return;
  // A table opened for reading only is not counted.
  if (const TDbfArea* table = CurrentDbfArea(); table != nullptr && (table->OpenMode & 0x03) == 0)
    return LoginReadOnly(a);
  constexpr SemaphoreAction kAction = SemaphoreAction::Login;
  const std::string name = SemaphoreFileName();
  const std::string action = SemaphoreActionName(kAction);
  a.state = std::make_unique<SemaphoreState>();
  SemaphoreState& s = *a.state;
  bool tableByte = false;
  bool done = false;
  // A LOGIN that fails leaves the area as it found it: not logged in, the
  // file closed, the table byte and the byte lock free.
  bool held = false;
  auto undo = [&] {
    if (done || !a.state) return;
    if (held) Release(s.file, kSemaphoreLockedBytes, 4);
    a.state.reset();
    if (std::exchange(tableByte, false)) ReleaseTableByteQuietly();
  };
  struct Undo {
    decltype(undo)& run;
    ~Undo() { run(); }
  } guard{undo};
  auto fail = [&](uint16_t code, const std::string& message) {
    undo();
    IndexFailure(code, message);
  };
  const std::string semaphore = " [Database Semaphore]";
  if (!TakeTableByte()) fail(1202, "Cannot lock database for: " + name + " Action=" + action + semaphore);
  tableByte = true;

  // Is anybody else using the file?  A file of today may be; one of an
  // earlier day is taken as left over unless somebody still has it open.
  // (Its name follows the table's own, letter case and all, on every
  // workstation: a file missing under it is missing.)
  uint16_t outcome = 5;
  const bool missing = !platform::PathExists(name);
  if (missing || !FileDatedToday(name)) {
    File probe;
    if (missing) {
      // A new file needs no emptying; one that appeared meanwhile is held
      // by others.
      outcome = File::Create(name, platform::ShareMode::Exclusive, platform::CreateMode::New, probe);
      if (outcome == platform::dos::kAccessDenied && platform::PathExists(name)) outcome = 5;
    } else {
      outcome = File::Open(name, platform::OpenAccess::Read, platform::ShareMode::Exclusive, probe);
      if (outcome == 0 || outcome == 2) {
        probe.Close();
        outcome = File::Create(name, platform::ShareMode::Exclusive, platform::CreateMode::Truncate, probe);
      }
    }
    if (outcome == 0) {
      CrashPoint("semaphore.created");
      // Alone: the file starts again from a record of this one user,
      // followed by the queue mark and room to spare (so that one read of
      // the record and the mark is enough).  Then it is shared, without
      // closing it; nobody else can be counted in it before this LOGIN
      // lets the table byte go.
      const std::array<uint8_t, 8> first{1};
      if (const uint16_t rc = probe.WriteAt(0, first.data(), first.size()); rc != 0)
        fail(rc, "Cannot write to: " + name + " Action=" + action + semaphore);
      if (const uint16_t rc = probe.ChangeShare(platform::ShareMode::DenyNone); rc != 0)
        fail(rc, "Cannot open: " + name + " Action=" + action + semaphore);
      s.file = std::move(probe);
      s.record = {1, 0, 0, 0};
    }
  }
  std::array<uint8_t, 4> asRead{};
  bool whole = false;
  if (outcome != 0) {
    if (!HeldByOthersOutcome(outcome)) fail(outcome, "Cannot open/create: " + name + " " + action);
    if (const uint16_t rc = File::Open(name, platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, s.file);
        rc != 0)
      fail(rc, "Cannot open: " + name + " " + action);
    if (const uint32_t rc = TakeForUsers(s); rc != 0) fail(1202, ByteLockTimeout(name, kAction, rc));
    held = true;
    if (const uint16_t rc = ReadRecord(s); rc != 0) {
      // A file cut short before its first record was written (its creator
      // died) holds no counts; nobody else can be logged in then.
      const bool empty = rc == platform::dos::kReadError && NetworkMode &&
                         s.file.BytesLockedByOthers(kSemaphoreUserSlots, kSemaphoreSlotCount) == 0;
      if (!empty) fail(rc, "Cannot read: " + name + " " + action);
      s.record = {};
      whole = true;
    }
    asRead = s.record;
    ClearStaleCounts(s, true, false);
  }
  if (held) {
    s.record[0] = static_cast<uint8_t>(s.record[0] + 1);
    if (const uint16_t rc = WriteChanged(s, asRead, whole); rc != 0)
      fail(rc, "Cannot write to: " + name + " " + action);
  }
  ClaimSlot(s);
  if (std::exchange(held, false))
    if (const uint32_t rc = Release(s.file, kSemaphoreLockedBytes, 4); rc != 0)
      fail(static_cast<uint16_t>(rc), "Cannot unlock index semaphore file: " + name + " " + action);
  s.seenCounter = s.UpdateCounter();
  done = true;
  UnlockTableByte();
}

void Logout(AreaSemaphore& a) {
  if (!a.state) return;
  constexpr SemaphoreAction kAction = SemaphoreAction::Logout;
  SemaphoreState& s = *a.state;
  const std::string name = SemaphoreFileName();
  if (s.readOnly) {
    // Counted nowhere, and holding the file only while it reads.
    EndUncountedRead(s);
    a.state.reset();
    return;
  }
  if (!TakeTableByte())
    IndexFailure(1202, "Cannot lock database for: " + name + " Action=" + SemaphoreActionName(kAction) +
                           " [Database Semaphore]");
  // A read or an update of this area holds the lock already.
  if (const uint32_t rc = s.locked || s.reading ? 0 : TakeForUsers(s); rc != 0) {
    ReleaseTableByteQuietly();
    IndexFailure(1202, ByteLockTimeout(name, kAction, rc));
  }
  // A record that cannot be read is not written back from a guess; the file
  // goes when nobody else has it open.
  bool last = true;
  if (ReadRecord(s) == 0) {
    const std::array<uint8_t, 4> asRead = s.record;
    ClearStaleCounts(s, true, true);
    if (s.record[0] > 0) --s.record[0];
    WriteChanged(s, asRead, false);
    last = s.record[0] == 0;
  }
  // Let go before closing: a process forked meanwhile shares this open
  // file, and its locks would outlive the close.
  s.reading = false;
  s.locked = false;
  Release(s.file, kSemaphoreLockedBytes, 4);
  LeaveQueue(s);
  s.file.Close();
  if (last) EraseFile(name);
  a.state.reset();
  UnlockTableByte();
}

// A read holds bytes 1 to 4 shared from INCREAD to DECREAD: any number of
// readers together, no writer meanwhile.  Inside this area's own update it
// needs no lock of its own (the update's lock turns shared at its end).
void IncRead(SemaphoreState& s) {
  constexpr SemaphoreAction kAction = SemaphoreAction::IncRead;
  if (++s.readNesting > 1 || s.reading) return;
  if (s.locked) {
    s.reading = true;
    return;
  }
  // A read that is not admitted leaves the nesting as it was.
  auto fail = [&](uint16_t code, const std::string& message) {
    --s.readNesting;
    if (s.readOnly) EndUncountedRead(s);
    IndexFailure(code, message);
  };
  // A reader not counted in the file cannot know what changed since its
  // last read: every read takes the tag headers afresh.
  const auto stale = [&s] { s.seenCounter = static_cast<uint16_t>(s.UpdateCounter() + 1); };
  if (s.readOnly) {
    // LOGIN and LOGOUT make and erase the file under the table byte: held
    // shared for the read, it keeps the file this reader finds, or the lack
    // of one, what every writer uses until the read ends.
    TDbfArea* table = CurrentDbfArea();
    if (const uint32_t rc = WaitLock(table->File, TableByteOffset(), 1, Kind::Shared,
                                     Clock::now() + SemaphoreLockPeriod);
        rc != 0)
      fail(1202, "Cannot lock database for: " + SemaphoreFileName() + " Action=" + SemaphoreActionName(kAction) +
                     " [Database Semaphore]");
    s.tableByte = true;
    if (File::Open(SemaphoreFileName(), platform::OpenAccess::Read, platform::ShareMode::DenyNone, s.file) != 0) {
      s.reading = true;  // nobody uses the index now, nor can until the read ends
      stale();
      return;
    }
  }
  bool lockFailed = false;
  if (const uint32_t rc = TakeShared(s, Clock::now() + SemaphoreLockPeriod, lockFailed); rc != 0) {
    const std::string name = SemaphoreFileName();
    if (lockFailed) fail(1202, ByteLockTimeout(name, kAction, rc));
    fail(static_cast<uint16_t>(rc), "Cannot read: " + name + " " + SemaphoreActionName(kAction));
  }
  s.reading = true;
  if (s.readOnly) stale();
  // A writer's mark that nobody stands behind: every reader that meets it
  // clears it alike (they all read the same record, and no writer can come
  // between while they hold their locks).
  if (const std::array<uint8_t, 4> asRead = s.record; !s.readOnly && ClearStaleCounts(s, false, true)) {
    if (const uint16_t rc = WriteChanged(s, asRead, false); rc != 0) {
      s.reading = false;
      Release(s.file, kSemaphoreLockedBytes, 4);
      fail(rc, "Cannot write to: " + SemaphoreFileName() + " " + SemaphoreActionName(kAction));
    }
  }
  CrashPoint("semaphore.read-counted");
}

void DecRead(SemaphoreState& s) {
  constexpr SemaphoreAction kAction = SemaphoreAction::DecRead;
  if (--s.readNesting < 0) {
    s.readNesting = 0;
    IndexFailure(254, "Unbalanced IncRead/DecRead for semaphore file: " + SemaphoreFileName() + " " +
                          SemaphoreActionName(kAction));
  }
  if (s.readNesting > 0 || !std::exchange(s.reading, false) || s.locked) return;
  if (s.readOnly) return EndUncountedRead(s);
  if (const uint32_t rc = Release(s.file, kSemaphoreLockedBytes, 4); rc != 0)
    IndexFailure(static_cast<uint16_t>(rc),
                 "Cannot unlock index semaphore file: " + SemaphoreFileName() + " " + SemaphoreActionName(kAction));
}

void LockSemaphore(SemaphoreState& s) {
  constexpr SemaphoreAction kAction = SemaphoreAction::LockSemaphore;
  if (++s.lockNesting > 1 || s.locked) return;
  const std::string name = SemaphoreFileName();
  // An update that is not admitted leaves the nesting as it was, and a read
  // it was part of holds its shared lock again.
  auto fail = [&](uint16_t code, const std::string& message) {
    ReleaseBytes(s);
    if (s.reading && !s.locked &&
        WaitLock(s.file, kSemaphoreLockedBytes, 4, Kind::Shared, Clock::now() + SemaphoreLockPeriod) != 0)
      s.reading = false;
    --s.lockNesting;
    IndexFailure(code, message);
  };
  // This area's own read gives way first: two readers that both turn
  // writers would otherwise wait for each other.
  if (s.reading) Release(s.file, kSemaphoreLockedBytes, 4);
  if (TakeBytes(s, Clock::now() + SemaphoreWaitLimit) != 0) {
    const auto limit = std::chrono::ceil<std::chrono::seconds>(SemaphoreWaitLimit).count();
    fail(1202, std::to_string(limit) + " second timeout, cannot read: " + name + kLineBreak +
                   "Possible cause: Other user's program has terminated abnormally." + kLineBreak +
                   "Cure: Log all users of this application off the network," + kLineBreak + "then delete " + name);
  }
  if (const uint16_t rc = ReadRecord(s); rc != 0)
    fail(rc, "Cannot read: " + name + " " + SemaphoreActionName(kAction));
  ClearStaleCounts(s, false, true);
  s.record[1] = 1;
  if (const uint16_t rc = WriteRecord(s); rc != 0)
    fail(rc, "Cannot write to: " + name + " " + SemaphoreActionName(kAction));
  CrashPoint("semaphore.locked");
}

void UnlockSemaphore(SemaphoreState& s) {
  constexpr SemaphoreAction kAction = SemaphoreAction::UnlockSemaphore;
  const std::string name = SemaphoreFileName();
  // Every failure lets the byte lock go before it is reported.
  auto fail = [&](uint16_t code, const std::string& message) {
    ReleaseBytes(s);
    IndexFailure(code, message);
  };
  if (--s.lockNesting < 0) {
    s.lockNesting = 0;
    fail(254, "Unbalanced Lock/Unlock for semaphore file: " + name + " " + SemaphoreActionName(kAction));
  }
  if (s.lockNesting > 0 || !s.locked) return;
  if (const uint16_t rc = ReadRecord(s); rc != 0) fail(rc, "Cannot read: " + name + " " + SemaphoreActionName(kAction));
  s.SetUpdateCounter(static_cast<uint16_t>(s.UpdateCounter() + 1));
  s.record[1] = 0;
  if (const uint16_t rc = WriteRecord(s); rc != 0)
    fail(rc, "Cannot write to: " + name + " " + SemaphoreActionName(kAction));
  if (const uint32_t rc = ReleaseBytes(s); rc != 0)
    IndexFailure(static_cast<uint16_t>(rc),
                 "Cannot unlock index semaphore file: " + name + " " + SemaphoreActionName(kAction));
  // This workstation's own update is no change by others.
  s.seenCounter = s.UpdateCounter();
}

// After the semaphore admitted a read or an update: what this workstation
// kept from before may have been changed by others meanwhile.  The record
// count is taken from the file again; an update also takes the tag headers
// again at once when the index changed (reads do so before their first
// page, placing the controlling tag again on the way).
void Admitted(bool update) {
  const SemaphoreState* s = SemaphoreStateOf(CurrentArea);
  // A rebuild of this workstation's own that failed (in exclusive use too,
  // where no semaphore is kept) left its tags empty: the next read or
  // update rebuilds them first, or fails.
  const MdxBlock* block = CurrentMdxBlock();
  const bool repair = block != nullptr && block->needsRepair;
  if (s == nullptr) {
    if (repair) RebuildAfterOthers(update);
    return;
  }
  // While nobody changed the index since this area last looked, no key
  // names a record it has not counted: a read asks the table nothing.  Nor
  // does an update under the append lock once the count was taken.
  const TDbfArea* area = CurrentDbfArea();
  const bool counted = area != nullptr && area->CountHeld;
  const bool changed = s->UpdateCounter() != s->seenCounter;
  if (!counted && (update || changed)) RefreshRecCount();
  // A writer that died or failed left the update mark: the tags are
  // rebuilt before anyone uses them.
  if (changed || repair) RebuildAfterOthers(update);
  if (update) IndexChangedByOthers();
}

// Enters or leaves one nesting level; the outermost level acts.
void Nest(int32_t AreaSemaphore::*level, bool enter, SemaphoreAction in, SemaphoreAction out,
          std::string_view procedure) {
  int32_t& n = Semaphore(CurrentArea).*level;
  if (enter) {
    if (n > 0) {
      ++n;
      return;
    }
    HandleSemafore(in);
    n = 1;
    try {
      Admitted(in == SemaphoreAction::LockSemaphore);
    } catch (...) {
      n = 0;
      RunQuietly([&] { HandleSemafore(out); });
      throw;
    }
    return;
  }
  --n;
  if (n < 0) {
    SetError(254, "Non-symmetrical Lock-Unlock [" + std::string(procedure) + "]");
    return;
  }
  if (n == 0) HandleSemafore(out);
}

}  // namespace

const char* SemaphoreActionName(SemaphoreAction action) {
  switch (action) {
    case SemaphoreAction::Login: return "LOGIN";
    case SemaphoreAction::Logout: return "LOGOUT";
    case SemaphoreAction::IncRead: return "INCREAD";
    case SemaphoreAction::DecRead: return "DECREAD";
    case SemaphoreAction::LockSemaphore: return "LOCKSEMAPHORE";
    case SemaphoreAction::UnlockSemaphore: return "UNLOCKSEMAPHORE";
  }
  return "";
}

void HandleSemafore(SemaphoreAction action) {
  if (CurrentArea > kSemaphoreAreas)
    IndexFailure(254, "Work area [" + std::to_string(CurrentArea) + "] out of range. [HandleSemafore]");
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Exclusive) return;
  AreaSemaphore& a = Semaphore(CurrentArea);
  if (action == SemaphoreAction::Login) return Login(a);
  if (!a.state) return;
  switch (action) {
    case SemaphoreAction::Logout: return Logout(a);
    case SemaphoreAction::IncRead: return IncRead(*a.state);
    case SemaphoreAction::DecRead: return DecRead(*a.state);
    case SemaphoreAction::LockSemaphore: return LockSemaphore(*a.state);
    case SemaphoreAction::UnlockSemaphore: return UnlockSemaphore(*a.state);
    default: return;
  }
}

void SetReadSemaphoreProc(bool enter) {
  Nest(&AreaSemaphore::readLevel, enter, SemaphoreAction::IncRead, SemaphoreAction::DecRead,
       "SetReadSemaphoreProc");
}

void SetLockSemaphoreProc(bool lock) {
  Nest(&AreaSemaphore::lockLevel, lock, SemaphoreAction::LockSemaphore, SemaphoreAction::UnlockSemaphore,
       "SetLockSemaphoreProc");
}

bool LockSemaphoreBytes(SemaphoreAction action) {
  SemaphoreState* s = SemaphoreStateOf(CurrentArea);
  if (s == nullptr) return false;
  if (const uint32_t rc = TakeBytes(*s); rc != 0) IndexFailure(1202, ByteLockTimeout(SemaphoreFileName(), action, rc));
  return true;
}

void UnlockSemaphoreBytes(SemaphoreAction action) {
  SemaphoreState* s = SemaphoreStateOf(CurrentArea);
  if (s == nullptr) return;
  if (const uint32_t rc = ReleaseBytes(*s); rc != 0)
    IndexFailure(static_cast<uint16_t>(rc),
                 "Cannot unlock index semaphore file: " + SemaphoreFileName() + " " + SemaphoreActionName(action));
}

SemaphoreState* SemaphoreStateOf(uint8_t area) {
  if (area == 0 || area > kSemaphoreAreas) return nullptr;
  return Semaphore(area).state.get();
}

bool SemaphoreHasLiveUsers(const std::string& fileName) {
  File file;
  if (const uint16_t rc = File::Open(fileName, platform::OpenAccess::Read, platform::ShareMode::DenyNone, file); rc != 0)
    return rc != platform::dos::kFileNotFound;
  return !NetworkMode || file.BytesLockedByOthers(kSemaphoreUserSlots, kSemaphoreSlotCount) != 0;
}

std::string SemaphoreFileName() { return ForceExtension(CurrentDbfName(), "@S@"); }

void ForgetSemaphoreState(uint8_t area) {
  if (area == 0 || area > kAreaSlots) return;
  Semaphore(area) = AreaSemaphore{};
}

SemaphoreReadLevel::~SemaphoreReadLevel() noexcept(false) {
  if (std::uncaught_exceptions() > exceptions_) {
    RunQuietly([] { SetReadSemaphoreProc(false); });
    return;
  }
  SetReadSemaphoreProc(false);
}

}  // namespace xbase
