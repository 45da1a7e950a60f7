#include "xbase/mdx/semaphore.h"

#include <algorithm>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "xbase/engine/crash_points.h"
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

constexpr uint8_t kSemaphoreAreas = 34;
constexpr uint8_t kMostReaders = 127;
constexpr const char* kLineBreak = "\r\n";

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

// ---- Waiting ----

// A short rest between two tries: the holders of the semaphore file keep it
// for a moment only, so the first tries come quickly and the later ones
// less often.
void Pause(int tries) {
  EngineIdle();
  if (tries < 4) {
    std::this_thread::yield();
    return;
  }
  const int micros = std::min(50 << std::min(tries - 4, 6), 2000);
  std::this_thread::sleep_for(std::chrono::microseconds(micros));
}

// Tries `attempt` (0 when it worked) until it works or `period` is over; a
// program being halted stops trying.  The last attempt's result.
template <typename Attempt>
uint32_t TryFor(std::chrono::milliseconds period, Attempt&& attempt) {
  const auto end = Clock::now() + period;
  for (int tries = 0;; ++tries) {
    const uint32_t rc = attempt();
    if (rc == 0 || Clock::now() >= end || EngineError.halting) return rc;
    Pause(tries);
  }
}

// ---- The record and the locks ----

uint16_t ReadRecord(SemaphoreState& s) {
  std::array<uint8_t, 4> bytes{};
  const uint16_t rc = s.file.ReadAt(0, bytes.data(), bytes.size());
  if (rc == 0) s.record = bytes;
  return rc;
}

uint16_t WriteRecord(SemaphoreState& s) { return s.file.WriteAt(0, s.record.data(), s.record.size()); }

// Takes bytes 1 to 4 (trying for the lock period); 0 or the last try's code.
uint32_t TakeBytes(SemaphoreState& s) {
  const uint32_t rc =
      TryFor(SemaphoreLockPeriod, [&] { return LockRegion(false, s.file, kSemaphoreLockedBytes, 4); });
  if (rc == 0) s.locked = true;
  return rc;
}

// Releases bytes 1 to 4 when held; 0 or the system's code.
uint32_t ReleaseBytes(SemaphoreState& s) {
  if (!std::exchange(s.locked, false)) return 0;
  return LockRegion(true, s.file, kSemaphoreLockedBytes, 4);
}

std::string ByteLockTimeout(const std::string& name, SemaphoreAction action, uint32_t rc) {
  return "10 second timeout: Cannot lock index semaphore file: " + name + " " + SemaphoreActionName(action) +
         kLineBreak + "Possible cause: Network lock limit exceeded" + kLineBreak +
         " Lock result code: " + std::to_string(rc);
}

bool TakeTableByte() {
  return TryFor(SemaphoreLockPeriod, [] { return LockTableByte() ? 0u : 1u; }) == 0;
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
  const int ownReader = s.reading ? 1 : 0;
  if (s.record[1] > ownReader) {
    const int64_t readers = s.file.BytesLockedByOthers(kSemaphoreReaderSlots, kSemaphoreSlotCount);
    if (readers >= 0 && s.record[1] > readers + ownReader) {
      s.record[1] = static_cast<uint8_t>(readers + ownReader);
      // A writer that died may have changed pages and tag headers.
      s.SetUpdateCounter(static_cast<uint16_t>(s.UpdateCounter() + 1));
      changed = true;
    }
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

void HoldReaderSlot(SemaphoreState& s, bool hold) {
  if (s.slot >= 0) LockRegion(!hold, s.file, kSemaphoreReaderSlots + static_cast<uint64_t>(s.slot), 1);
}

// ---- The actions ----

// Outcomes of the "in use" test that mean other workstations hold the file.
bool HeldByOthersOutcome(uint16_t outcome) {
  switch (outcome) {
    case 3: case 5: case 32: case 150: case 162: case 163: return true;
    default: return false;
  }
}

void Login(AreaSemaphore& a) {
  if (a.state) return;
  constexpr SemaphoreAction kAction = SemaphoreAction::Login;
  const std::string name = SemaphoreFileName();
  const std::string action = SemaphoreActionName(kAction);
  a.state = std::make_unique<SemaphoreState>();
  SemaphoreState& s = *a.state;
  bool tableByte = false;
  bool done = false;
  // A LOGIN that fails leaves the area as it found it: not logged in, the
  // file closed, the table byte and the byte lock free.
  auto undo = [&] {
    if (done || !a.state) return;
    RunQuietly([&] { ReleaseBytes(s); });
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
  uint16_t outcome = 5;
  if (!FileDatedToday(name)) {
    File probe;
    outcome = File::Open(name, platform::OpenAccess::Read, platform::ShareMode::Exclusive, probe);
    if (outcome == 0 || outcome == 2) {
      probe.Close();
      outcome = File::Create(name, platform::ShareMode::Exclusive, platform::CreateMode::Truncate, probe);
    }
    if (outcome == 0) {
      // Alone: the file starts again from four 0 bytes.
      const std::array<uint8_t, 4> zero{};
      if (const uint16_t rc = probe.WriteAt(0, zero.data(), zero.size()); rc != 0)
        fail(rc, "Cannot write to: " + name + " Action=" + action + semaphore);
      probe.Close();
      if (const uint16_t rc = File::Open(name, platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, s.file);
          rc != 0)
        fail(rc, "Cannot open: " + name + " Action=" + action + semaphore);
      if (const uint32_t rc = TakeBytes(s); rc != 0) fail(1202, ByteLockTimeout(name, kAction, rc));
      s.record = zero;
    }
  }
  if (outcome != 0) {
    if (!HeldByOthersOutcome(outcome)) fail(outcome, "Cannot open/create: " + name + " " + action);
    if (const uint16_t rc = File::Open(name, platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, s.file);
        rc != 0)
      fail(rc, "Cannot open: " + name + " " + action);
    if (const uint32_t rc = TakeBytes(s); rc != 0) fail(1202, ByteLockTimeout(name, kAction, rc));
    if (const uint16_t rc = ReadRecord(s); rc != 0) {
      // A file cut short before its first record was written (its creator
      // died) holds no counts; nobody else can be logged in then.
      const bool empty = rc == platform::dos::kReadError && NetworkMode &&
                         s.file.BytesLockedByOthers(kSemaphoreUserSlots, kSemaphoreSlotCount) == 0;
      if (!empty) fail(rc, "Cannot read: " + name + " " + action);
      s.record = {};
    }
    ClearStaleCounts(s, true, false);
  }
  s.record[0] = static_cast<uint8_t>(s.record[0] + 1);
  if (const uint16_t rc = WriteRecord(s); rc != 0) fail(rc, "Cannot write to: " + name + " " + action);
  ClaimSlot(s);
  if (const uint32_t rc = ReleaseBytes(s); rc != 0)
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
  if (!TakeTableByte())
    IndexFailure(1202, "Cannot lock database for: " + name + " Action=" + SemaphoreActionName(kAction) +
                           " [Database Semaphore]");
  if (const uint32_t rc = TakeBytes(s); rc != 0) {
    ReleaseTableByteQuietly();
    IndexFailure(1202, ByteLockTimeout(name, kAction, rc));
  }
  // A record that cannot be read is not written back from a guess; the file
  // goes when nobody else has it open.
  bool last = true;
  if (ReadRecord(s) == 0) {
    ClearStaleCounts(s, true, true);
    if (s.reading && s.record[1] > 0) --s.record[1];
    if (s.record[0] > 0) --s.record[0];
    WriteRecord(s);
    last = s.record[0] == 0;
  }
  ReleaseBytes(s);
  s.file.Close();
  if (last) EraseFile(name);
  a.state.reset();
  UnlockTableByte();
}

void IncRead(SemaphoreState& s) {
  constexpr SemaphoreAction kAction = SemaphoreAction::IncRead;
  if (++s.readNesting > 1) return;
  if (s.locked || s.reading) return;
  const std::string name = SemaphoreFileName();
  // A read that is not admitted leaves the nesting as it was.
  auto fail = [&](uint16_t code, const std::string& message) {
    ReleaseBytes(s);
    --s.readNesting;
    IndexFailure(code, message);
  };
  if (const uint32_t rc = TakeBytes(s); rc != 0) fail(1202, ByteLockTimeout(name, kAction, rc));
  if (const uint16_t rc = ReadRecord(s); rc != 0) fail(rc, "Cannot read: " + name + " " + SemaphoreActionName(kAction));
  ClearStaleCounts(s, false, true);
  if (s.record[1] < kMostReaders) ++s.record[1];
  if (const uint16_t rc = WriteRecord(s); rc != 0)
    fail(rc, "Cannot write to: " + name + " " + SemaphoreActionName(kAction));
  HoldReaderSlot(s, true);
  s.reading = true;
  ReleaseBytes(s);
  CrashPoint("semaphore.read-counted");
}

void DecRead(SemaphoreState& s) {
  constexpr SemaphoreAction kAction = SemaphoreAction::DecRead;
  const std::string name = SemaphoreFileName();
  if (--s.readNesting < 0) {
    s.readNesting = 0;
    IndexFailure(254, "Unbalanced IncRead/DecRead for semaphore file: " + name + " " + SemaphoreActionName(kAction));
  }
  if (s.readNesting > 0) return;
  if (s.locked || !s.reading) return;
  auto fail = [&](uint16_t code, const std::string& message) {
    ReleaseBytes(s);
    IndexFailure(code, message);
  };
  if (const uint32_t rc = TakeBytes(s); rc != 0) fail(1202, ByteLockTimeout(name, kAction, rc));
  if (const uint16_t rc = ReadRecord(s); rc != 0) fail(rc, "Cannot read: " + name + " " + SemaphoreActionName(kAction));
  if (s.record[1] > 0) --s.record[1];
  if (const uint16_t rc = WriteRecord(s); rc != 0)
    fail(rc, "Cannot write to: " + name + " " + SemaphoreActionName(kAction));
  HoldReaderSlot(s, false);
  s.reading = false;
  ReleaseBytes(s);
}

void LockSemaphore(SemaphoreState& s) {
  constexpr SemaphoreAction kAction = SemaphoreAction::LockSemaphore;
  if (++s.lockNesting > 1 || s.locked) return;
  const std::string name = SemaphoreFileName();
  // An update that is not admitted leaves the nesting as it was.
  auto fail = [&](uint16_t code, const std::string& message) {
    ReleaseBytes(s);
    --s.lockNesting;
    IndexFailure(code, message);
  };
  // This area's own read, when it updates inside one, is no reader to wait for.
  const uint8_t own = s.reading ? 1 : 0;
  const auto start = Clock::now();
  for (int tries = 0;; ++tries) {
    if (const uint32_t rc = TakeBytes(s); rc != 0) fail(1202, ByteLockTimeout(name, kAction, rc));
    if (const uint16_t rc = ReadRecord(s); rc != 0)
      fail(rc, "Cannot read: " + name + " " + SemaphoreActionName(kAction));
    if (s.record[1] > own && ClearStaleCounts(s, false, true)) {
      if (const uint16_t rc = WriteRecord(s); rc != 0)
        fail(rc, "Cannot write to: " + name + " " + SemaphoreActionName(kAction));
    }
    if (s.record[1] <= own) break;
    ReleaseBytes(s);
    if (Clock::now() - start > SemaphoreWaitLimit || EngineError.halting) {
      const auto limit = std::chrono::ceil<std::chrono::seconds>(SemaphoreWaitLimit).count();
      fail(1202, std::to_string(limit) + " second timeout, cannot read: " + name + kLineBreak +
                     "Possible cause: Other user's program has terminated abnormally." + kLineBreak +
                     "Cure: Log all users of this application off the network," + kLineBreak + "then delete " + name);
    }
    Pause(tries);
  }
  s.record[1] = static_cast<uint8_t>(s.record[1] + 1);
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
  // This area's own read, when it updated inside one, still counts.
  s.record[1] = s.reading ? 1 : 0;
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
  if (s == nullptr) return;
  RefreshRecCount();
  // A writer that died or failed left the update mark: the tags are
  // rebuilt before anyone uses them.
  if (s->UpdateCounter() != s->seenCounter) RebuildAfterOthers(update);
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
