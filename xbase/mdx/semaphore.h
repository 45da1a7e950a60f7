// The semaphore protocol through which workstations that share a table
// count the users and readers of its index, keep readers out while one of
// them updates it, and learn from an update counter that another one changed
// it.  The index module calls it where it logs in to an index (opening),
// logs out (closing the last tag) and reads index pages (the read level).
//
// For now the protocol keeps the per-area bookkeeping only and touches no
// semaphore file: every shared area behaves as if it were the index's only
// user, as an exclusive one does.  LOGIN and LOGOUT mark the area logged in
// and out, the read and lock levels count their nesting, and the update
// counter stays equal to the seen counter, so IndexChangedByOthers never
// fires.  The file itself (the ".@S@" record, the byte lock, the waits and
// the counter) is still to be built behind these same calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace xbase {

enum class SemaphoreAction : uint8_t { Login, Logout, IncRead, DecRead, LockSemaphore, UnlockSemaphore };

// The state of an area that is logged in.
struct SemaphoreState {
  std::array<uint8_t, 4> record{};  // users, activity, update counter: as last read or written
  uint16_t seenCounter = 0;  // the update counter when the tag headers were last read
  bool locked = false;
  bool reading = false;

  uint16_t UpdateCounter() const { return static_cast<uint16_t>(record[2] | (record[3] << 8)); }
};

// Carries out one action for the current work area.  Nothing for an
// exclusive area or one without a table; nothing but LOGIN for an area that
// is not logged in.
void HandleSemafore(SemaphoreAction action);
// Enters (true) or leaves the read level of the current area; only the
// outermost level acts.  Leaving more often than entering stores 254.
void SetReadSemaphoreProc(bool enter);
// The same with the lock level (index updates).
void SetLockSemaphoreProc(bool lock);
// The state of a logged-in area, or nullptr.
SemaphoreState* SemaphoreStateOf(uint8_t area);
// The current table's file name with the extension "@S@".
std::string SemaphoreFileName();
// Drops an area's state when its table closed without logging out.
void ForgetSemaphoreState(uint8_t area);

// Holds the read level of the current area for a scope.
class SemaphoreReadLevel {
 public:
  SemaphoreReadLevel() { SetReadSemaphoreProc(true); }
  ~SemaphoreReadLevel() { SetReadSemaphoreProc(false); }
  SemaphoreReadLevel(const SemaphoreReadLevel&) = delete;
  SemaphoreReadLevel& operator=(const SemaphoreReadLevel&) = delete;
};

}  // namespace xbase
