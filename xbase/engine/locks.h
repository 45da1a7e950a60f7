// Record and append locking in the lock region of a table file.  Locks are
// byte-range locks far beyond the data, so they never block reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "platform/os/file.h"
#include "xbase/engine/area.h"

namespace xbase {

// Retry settings: retries after the first try, seconds between tries (spent
// waiting on the lock, which ends the moment its holder lets it go), and a
// callback asked when the retries are used up (true: start again).
extern uint8_t LockRetries;
extern uint8_t LockRetryWait;
extern std::function<bool()> LockRetryCallback;

// Locks (or releases) a byte range; 0 or the system's code.  Does nothing
// outside network mode.
uint32_t LockRegion(bool release, platform::File& file, uint64_t offset, uint64_t length);
// Takes a lock with the retry settings; whether it is held.
bool LockRetry(platform::File& file, uint64_t offset, uint64_t length);
// Waits up to `wait` for an exclusive lock of a byte range: the wait ends
// the moment its holder lets it go, and a program being halted stops
// waiting.  Whether the lock is held (always outside network mode).
bool WaitForLock(platform::File& file, uint64_t offset, uint64_t length, std::chrono::milliseconds wait);

// Whether the table is in shared use: its locks are physical ones, and a
// record may be changed only under its lock (or the whole file's).
bool SharedUse(const TDbfArea& area);
// Whether the area holds record n's lock; a file lock holds every record.
bool HoldsRecordLock(const TDbfArea& area, int32_t n);

bool ALock();
bool RLock();
bool IsLocked(int32_t n);
// n >= 1: record n; -1 the oldest lock; -2 the newest; -3 all of them.
bool UnlockRec(int32_t n);
void Unlock();
bool LockTableByte();
void UnlockTableByte();
uint32_t UnlockRecordRegion(int32_t n);

// Takes (take) or releases the physical locks that the area's account
// stands for, when a change of share mode makes them needed or not; 0 or the
// first failing code.  A take that fails releases what it took.
uint32_t SetPhysicalLocks(TDbfArea& area, bool take);

// Offset of record n's lock in the current table.
uint64_t RecordLockOffset(int32_t n);

}  // namespace xbase
