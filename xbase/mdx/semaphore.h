// The semaphore protocol through which workstations that share a table
// count the users and readers of its index, keep readers out while one of
// them updates it, and learn from an update counter that another one changed
// it.
//
// Every shared table with an open index has a semaphore file beside it (the
// table's name with the extension "@S@") holding one 4-byte record: users
// (workstations logged in), activity (the 1 of a writer at work) and the
// update counter (16 bits, little endian, raised by every completed index
// update).  Readers and writers meet on a lock of bytes 1 to 4: a read
// holds it shared from INCREAD to DECREAD, any number of readers together,
// so that it costs a lock, a read of the record and an unlock; an update
// holds it alone from LOCKSEMAPHORE to UNLOCKSEMAPHORE, so that no reader
// or other writer gets in meanwhile.  Who reads is who holds the lock
// shared.  A writer that finds readers at work queues: it holds the queue
// byte and marks byte 4 of the file, and readers that arrive meanwhile wait
// behind it until its update is done, so a stream of readers never keeps
// it out.  LOGIN and LOGOUT
// take the lock alone as well to change the users count.  The last
// workstation out erases the file.
//
// A workstation that dies loses its locks, but leaves its counts in the
// record.  So that they do not stand for good, each logged-in area also
// holds a lock on a byte of its own in the file (a user slot, far beyond the
// record) for as long as it is logged in; whoever holds bytes 1 to 4 can
// then tell live counts from stale ones: a writer's activity is stale
// (nobody else can be writing meanwhile), and so are users beyond the user
// slots held.  Stale counts are cleared by the next LOGIN, LOGOUT, INCREAD
// or LOCKSEMAPHORE that meets them; clearing a stale activity also raises
// the update counter, since a writer that died may have changed pages
// without saying so.  A queue mark nobody holds the queue byte for is
// cleared by the next reader.
//
// Waits wait on the lock itself (they end the moment it is let go): bytes
// 1 to 4 for a read, and the table byte around LOGIN and LOGOUT, for
// SemaphoreLockPeriod; an update for at most SemaphoreWaitLimit.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/os/file.h"

namespace xbase {

enum class SemaphoreAction : uint8_t { Login, Logout, IncRead, DecRead, LockSemaphore, UnlockSemaphore };

// The name of an action as messages show it ("LOGIN" ...).
const char* SemaphoreActionName(SemaphoreAction action);

// How long the byte lock of the semaphore file and the table byte are tried
// before error 1202 (10 seconds), and how long an index update waits for
// readers to finish (100 seconds).  Tests shorten them.
extern std::chrono::milliseconds SemaphoreLockPeriod;
extern std::chrono::milliseconds SemaphoreWaitLimit;

// Offsets in the semaphore file: the locked bytes of the record, the mark
// of a queued writer, the queue byte, and the slot bytes that logged-in
// areas hold locks on.
inline constexpr uint64_t kSemaphoreLockedBytes = 1;  // bytes 1 to 4
inline constexpr uint64_t kSemaphoreQueueMark = 4;
inline constexpr uint64_t kSemaphoreQueueByte = 8;
inline constexpr uint64_t kSemaphoreUserSlots = 0x10000;
inline constexpr uint64_t kSemaphoreSlotCount = 1024;

// The state of an area that is logged in.
struct SemaphoreState {
  platform::File file;               // the open semaphore file
  std::array<uint8_t, 4> record{};  // users, activity, update counter: as last read or written
  uint16_t seenCounter = 0;  // the update counter when the tag headers were last read
  bool locked = false;       // holds bytes 1 to 4 alone
  bool queued = false;       // holds the queue byte
  bool marked = false;       // its queue mark is in the file
  bool reading = false;      // reads: holds bytes 1 to 4 shared, or alone while it updates
  int32_t readNesting = 0;   // INCREAD/DECREAD nesting
  int32_t lockNesting = 0;   // LOCKSEMAPHORE/UNLOCKSEMAPHORE nesting
  int32_t slot = -1;         // the user slot of this area; -1: none
  bool readOnly = false;     // opened for reading only: reads are locked, nothing is written
  bool tableByte = false;    // a reader counted nowhere: holds the table byte shared while it reads

  uint8_t Users() const { return record[0]; }
  uint8_t Activity() const { return record[1]; }
  uint16_t UpdateCounter() const { return static_cast<uint16_t>(record[2] | (record[3] << 8)); }
  void SetUpdateCounter(uint16_t n) {
    record[2] = static_cast<uint8_t>(n & 0xFF);
    record[3] = static_cast<uint8_t>(n >> 8);
  }
};

// Carries out one action for the current work area.  Nothing for an
// exclusive area or one without a table; nothing but LOGIN for an area that
// is not logged in.  Failures raise through IndexFailure.
void HandleSemafore(SemaphoreAction action);
// Enters (true) or leaves the read level of the current area; only the
// outermost level acts.  Leaving more often than entering stores 254.
// Once a read is admitted, the record count is brought up to date (the tag
// headers are read again, when others changed the index, before its first
// page).
void SetReadSemaphoreProc(bool enter);
// The same with the lock level (index updates); an admitted update also
// reads the tag headers again at once when others changed the index.
void SetLockSemaphoreProc(bool lock);
// Takes bytes 1 to 4 of the current area's semaphore file alone, waiting
// for SemaphoreLockPeriod; giving up raises 1202 through IndexFailure.  True at
// once outside network mode.
bool LockSemaphoreBytes(SemaphoreAction action);
// Releases bytes 1 to 4 when the area holds them; a failure raises.
void UnlockSemaphoreBytes(SemaphoreAction action);
// The state of a logged-in area, or nullptr.
SemaphoreState* SemaphoreStateOf(uint8_t area);
// The current table's file name with the extension "@S@".
std::string SemaphoreFileName();
// Whether a live workstation is logged in through the semaphore file of
// that name: one holds its user slot (a file whose users all died holds
// none); true also when the file cannot be asked.
bool SemaphoreHasLiveUsers(const std::string& fileName);
// Drops an area's state when its table closed without logging out (its
// counts in the file turn stale and are cleared by the next user).
void ForgetSemaphoreState(uint8_t area);

// Holds the read level of the current area for a scope.  Leaving on the
// normal way out reports a failure as entering does; while an exception is
// on its way, leaving is quiet and the exception goes on.
class SemaphoreReadLevel {
 public:
  SemaphoreReadLevel() : exceptions_(std::uncaught_exceptions()) { SetReadSemaphoreProc(true); }
  ~SemaphoreReadLevel() noexcept(false);
  SemaphoreReadLevel(const SemaphoreReadLevel&) = delete;
  SemaphoreReadLevel& operator=(const SemaphoreReadLevel&) = delete;

 private:
  int exceptions_;
};

}  // namespace xbase
