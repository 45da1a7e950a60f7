// Record and append locking.  Every lock lives in the lock region that starts
// at LockBase, far beyond the data of any table file:
//
//   table byte       base                                    1 byte
//   append lock      base + 1                                1 byte
//   record n         base + header + (n - 1) * record length record length
//   whole file       base + 1                                0x3FFFFFFF (release only)
//
// Each area keeps its own account (lock state and the list of locked
// records, newest first) whether or not physical locks are taken: they are
// taken only in network mode and, apart from the table byte, only on tables
// that are not open exclusive.  Locks are OFD locks (see platform/os/file.h),
// so two areas of one process that share a table conflict like two
// workstations, and closing one area leaves the other's locks alone.
#include "xbase/engine/locks.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"

namespace xbase {

uint8_t LockRetries = 0;
uint8_t LockRetryWait = 0;
std::function<bool()> LockRetryCallback;

namespace {

constexpr uint64_t kWholeFileLength = 0x3FFFFFFF;

uint64_t RecordOffset(const TDbfArea& area, int32_t n) {
  const int64_t offset = int64_t{LockBase} + area.HeaderLength +
                         (int64_t{n} - 1) * int64_t{area.RecordLength};
  return static_cast<uint64_t>(std::max<int64_t>(offset, 0));
}

// Stores a failure in the error state without handing it to processing:
// no message box, no halt, no raise.
void StoreUnprocessed(uint16_t number, std::string message) {
  EngineError.number = number;
  EngineError.pending = number;
  EngineError.message = std::move(message);
}

// Releases the physical lock of record n; 0 or the failing code.
uint32_t ReleaseRecord(TDbfArea& area, int32_t n) {
  if (!SharedUse(area)) return 0;
  return LockRegion(true, area.File, RecordOffset(area, n), area.RecordLength);
}

// Removes one entry of the lock list after its region was released; the lock
// state returns to none with the last entry.
void Forget(TDbfArea& area, std::deque<int32_t>::iterator entry) {
  area.Locks.erase(entry);
  if (area.Locks.empty()) area.LockState = kLockNone;
}

// Releases one entry; whether the release succeeded (a failure's code is
// left as error number).
bool ReleaseEntry(TDbfArea& area, std::deque<int32_t>::iterator entry) {
  const uint32_t rc = ReleaseRecord(area, *entry);
  Forget(area, entry);
  if (rc != 0) StoreFileResult(static_cast<uint16_t>(rc));
  return rc == 0;
}

bool UnlockRecords(TDbfArea& area, int32_t n) {
  if (n >= 1) {
    auto entry = std::find(area.Locks.begin(), area.Locks.end(), n);
    if (entry == area.Locks.end()) {
      StoreUnprocessed(220, "Record not locked. [UnlockRec(" + std::to_string(n) + ")]");
      return false;
    }
    return ReleaseEntry(area, entry);
  }
  switch (n) {
    case -2:  // the newest
      if (area.Locks.empty()) return false;
      return ReleaseEntry(area, area.Locks.begin());
    case -1:  // the oldest
      if (area.Locks.empty()) return false;
      return ReleaseEntry(area, std::prev(area.Locks.end()));
    case -3: {  // all of them, newest first
      uint32_t failure = 0;
      while (!area.Locks.empty()) {
        const uint32_t rc = ReleaseRecord(area, area.Locks.front());
        if (rc != 0) failure = rc;
        Forget(area, area.Locks.begin());
      }
      if (failure != 0) StoreFileResult(static_cast<uint16_t>(failure));
      return failure == 0;
    }
    default:
      StoreUnprocessed(220, "[UnlockRec(" + std::to_string(n) + ")]");
      return false;
  }
}

}  // namespace

bool SharedUse(const TDbfArea& area) { return NetworkMode && !area.Exclusive; }

bool HoldsRecordLock(const TDbfArea& area, int32_t n) {
  return area.LockState == kLockFile || std::find(area.Locks.begin(), area.Locks.end(), n) != area.Locks.end();
}

uint32_t LockRegion(bool release, platform::File& file, uint64_t offset, uint64_t length) {
  if (!NetworkMode) return 0;
  return release ? file.Unlock(offset, length) : file.Lock(offset, length);
}

bool WaitForLock(platform::File& file, uint64_t offset, uint64_t length, std::chrono::milliseconds wait) {
  if (!NetworkMode) return true;
  const auto until = std::chrono::steady_clock::now() + wait;
  return file.LockWaiting(offset, length, platform::File::LockKind::Exclusive, until, [] {
    EngineIdle();
    return !EngineError.halting;
  }) == 0;
}

bool LockRetry(platform::File& file, uint64_t offset, uint64_t length) {
  unsigned tries = 0;
  do {
    EngineIdle();
    // A wait tries the lock at once before it sleeps.
    if (tries < LockRetries ? WaitForLock(file, offset, length, std::chrono::seconds(LockRetryWait))
                            : LockRegion(false, file, offset, length) == 0)
      return true;
    ++tries;
    if (tries > LockRetries && LockRetryCallback && LockRetryCallback()) tries = 0;
  } while (tries <= LockRetries);
  return false;
}

bool ALock() {
  if (CheckInUse("ALock")) return false;
  TDbfArea& area = *CurrentDbfArea();
  if (area.LockState == kLockTable) return true;
  if (area.LockState != kLockNone) return false;  // not together with record locks
  if (SharedUse(area) && !LockRetry(area.File, AppendLockOffset(), 1)) return false;
  area.CountHeld = false;  // others may have appended before the lock
  area.LockState = kLockTable;
  return true;
}

bool RLock() {
  if (CheckInUse("RLock")) return false;
  TDbfArea& area = *CurrentDbfArea();
  const int32_t n = area.RecNo;
  // A record already held is no new lock, so the limit does not apply to it.
  if (area.LockState == kLockRecords &&
      std::find(area.Locks.begin(), area.Locks.end(), n) != area.Locks.end())
    return true;
  if (LockLimit != 0 && area.Locks.size() >= LockLimit) {
    SetError(212, "Engine record lock limit exceeded [RLock]");
    return false;
  }
  if (area.LockState == kLockFile || area.LockState == kLockTable) return false;
  // An empty table stands on record 0: there is no record whose range to
  // lock, and that range would reach into the table and append bytes.
  if (n < 1) return false;
  if (SharedUse(area) && !LockRetry(area.File, RecordOffset(area, n), area.RecordLength)) return false;
  area.Locks.push_front(n);
  area.LockState = kLockRecords;
  return true;
}

bool IsLocked(int32_t n) {
  if (CheckInUse("IsLocked")) return false;
  return HoldsRecordLock(*CurrentDbfArea(), n);
}

bool UnlockRec(int32_t n) {
  if (CheckInUse("UnlockRec")) return true;
  ClearError();
  return UnlockRecords(*CurrentDbfArea(), n);
}

void Unlock() {
  if (CheckInUse("Unlock")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  switch (area.LockState) {
    case kLockNone:
      return;
    case kLockRecords:
      UnlockRecords(area, -3);
      break;
    case kLockTable:
    case kLockFile:
      if (SharedUse(area)) {
        if (const uint32_t rc = SetPhysicalLocks(area, false); rc != 0) StoreFileResult(static_cast<uint16_t>(rc));
      }
      break;
    default:
      break;
  }
  area.Locks.clear();
  area.LockState = kLockNone;
  area.CountHeld = false;
}

bool LockTableByte() {
  if (!NetworkMode) return true;
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return false;
  return LockRetry(area->File, TableByteOffset(), 1);
}

void UnlockTableByte() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return;
  const uint32_t rc = LockRegion(true, area->File, TableByteOffset(), 1);
  if (rc != 0)
    SetError(static_cast<uint16_t>(rc), "Error attempting to UNLOCK file " + area->FileName +
                                            " in Workarea " + std::to_string(CurrentArea));
}

uint32_t UnlockRecordRegion(int32_t n) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return 0;
  return ReleaseRecord(*area, n);
}

uint32_t SetPhysicalLocks(TDbfArea& area, bool take) {
  struct Region {
    uint64_t offset, length;
  };
  std::vector<Region> regions;
  switch (area.LockState) {
    case kLockTable:
      regions.push_back({AppendLockOffset(), 1});
      break;
    case kLockFile:
      regions.push_back({AppendLockOffset(), kWholeFileLength});
      break;
    case kLockRecords:
      for (int32_t n : area.Locks) regions.push_back({RecordOffset(area, n), area.RecordLength});
      break;
    default:
      break;
  }
  uint32_t failure = 0;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const uint32_t rc = LockRegion(!take, area.File, regions[i].offset, regions[i].length);
    if (rc == 0) continue;
    if (take) {
      while (i-- > 0) LockRegion(true, area.File, regions[i].offset, regions[i].length);
      return rc;
    }
    if (failure == 0) failure = rc;
  }
  return failure;
}

uint64_t RecordLockOffset(int32_t n) {
  const TDbfArea* area = CurrentDbfArea();
  return area == nullptr ? uint64_t{LockBase} : RecordOffset(*area, n);
}

}  // namespace xbase
