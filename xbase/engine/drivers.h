// The driver tables through which the index, expression and memo modules
// plug into the table layer.  Each module fills its table once at start-up;
// an empty slot means the feature is absent, and the table layer then skips
// the call or reports the missing module.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace xbase {

struct TExprRecord;  // a compiled expression (expression module)

// The lines of one memo, read in order.
class MemoLineReader {
 public:
  virtual ~MemoLineReader() = default;
  // The next line without its line end; false at the end of the memo.
  virtual bool NextLine(std::string& line) = 0;
};

// Index driver: every operation acts on the current work area.
struct IndexDriver {
  std::function<bool()> IndexActive;                 // 0: an order is active
  std::function<void()> SyncCurrentTag;              // 1
  std::function<int32_t()> FindNextRec;              // 2
  std::function<int32_t()> FindPriorRec;             // 3
  std::function<int32_t()> FindFirstRec;             // 4
  std::function<int32_t()> FindLastRec;              // 5
  std::function<bool()> IndexEOF;                    // 6
  std::function<bool()> IndexBOF;                    // 7
  std::function<void()> AppendNewKey;                // 8
  std::function<void()> RefreshCurrentKey;           // 9
  std::function<void()> SaveOldKeys;                 // 10
  std::function<void()> UpdateChangedKeys;           // 11
  std::function<void()> SetIndexBOF;                 // 12
  std::function<void()> SetIndexEOF;                 // 13
  uint8_t* FoundFlag = nullptr;                      // 14: the last seek or step found a key
  std::function<void()> Reindex;                     // 15
  std::function<void()> CloseIndexes;                // 16
  std::function<void()> OpenProductionIndex;         // 17
  std::function<void(int slot, std::string& name)> TagName;                   // 18
  std::function<std::function<std::string()>(int slot)> TagKeyTextProc;      // 19
  std::function<std::function<std::string()>()> OrderKeyTextProc;            // 20
  std::function<bool(int tag)> TagAscending;         // 21
  std::function<bool(int tag)> TagSoundex;           // 22
  std::function<void(bool enter)> SetReadSemaphoreProc;  // 23: nested index reads
  std::function<void(bool lock)> SetLockSemaphoreProc;   // 24: nested index writes
  // 25: inside a write, the record write is about to be tried: from here a
  // write that fails part-way may leave a record the tags do not hold
  std::function<void()> RecordWriteTried;
};

// Expression driver.
struct ParserDriver {
  std::function<TExprRecord*(const std::string& source)> CompileExpr;  // 0
  std::function<void(TExprRecord*& handle)> FreeExpr;                  // 1
  std::function<const uint8_t*(TExprRecord*& handle)> EvalExprRef;     // 2
  std::function<std::string(TExprRecord* handle)> ExprSource;          // 3
};

// Memo driver.
struct MemoDriver {
  // 0: binds a reader to the memo whose first block is given
  std::function<std::unique_ptr<MemoLineReader>(int32_t& block)> AssignMemo;
  std::function<void()> PackMemofile;                                  // 1
  std::function<void(const std::string& tablePath)> OpenMemofile;      // 2
  std::function<void()> CloseMemofile;                                 // 3
  // 4, 5: copy a memo of another area's table here (5: to the same block);
  // the copy's first block
  std::function<int32_t(uint8_t sourceArea, int32_t block)> CopyMemoPlain;
  std::function<int32_t(uint8_t sourceArea, int32_t block)> CopyMemoFlagged;
  std::function<void(const std::string& name)> RecreateMemofile;      // 6
  std::function<int32_t(std::string& text)> AddMemo;                   // 7: its first block
  // 8: called before the current record is written over; answers what to
  // run once it has been written (nothing to run: an empty function)
  std::function<std::function<void()>()> PrepareRecordWrite;
};

extern IndexDriver IndexHooks;
extern bool IndexPresent;
extern ParserDriver ParserHooks;
extern std::function<const uint8_t*()> ParserEvalHook;
extern MemoDriver MemoHooks;

// Empties the index and expression tables (run-time start-up).
void ClearIndexAndParserHooks();
// Empties the memo table (work-area start-up).
void ClearMemoHooks();

// Registers the index driver.  Only one may register: a second registration
// is error 254, and the first stays in place.
bool RegisterIndexDriver(const IndexDriver& driver);
// Removes the index driver (the index module's finalization).
void UnregisterIndexDriver();
void RegisterParserDriver(const ParserDriver& driver, std::function<const uint8_t*()> evaluate);
void RegisterMemoDriver(const MemoDriver& driver);

// An index order is active on the current area.
bool IsIndexActive();

// An index read (the semaphore's read level) or an index write (its lock
// level) around work on the current area's index, entered when constructed;
// nothing happens without an index driver or when not `enabled`.  Leave()
// ends it on the normal path: a failure to leave is reported as engine
// errors are (halting, raising or stored), unless the work failed already
// (an error number is set), whose failure then stands.  When Leave() is not
// reached, an exception is on its way and the destructor leaves quietly.
// Use it through InIndexRead and InIndexWrite, which reach Leave() on every
// normal path.
class IndexLevel {
 public:
  using Slot = std::function<void(bool)> IndexDriver::*;
  IndexLevel(Slot slot, bool enabled);
  ~IndexLevel();
  IndexLevel(const IndexLevel&) = delete;
  IndexLevel& operator=(const IndexLevel&) = delete;

  // False when leaving failed and the failure was stored.
  bool Leave();

 private:
  Slot slot_;
  bool entered_;
};

// Runs `work` inside an index level.  `work` answers whether the operation
// goes on; so does the call, which also answers false when leaving failed.
template <typename Work>
bool InIndexLevel(IndexLevel::Slot slot, bool enabled, Work&& work) {
  IndexLevel level(slot, enabled);
  const bool goesOn = work();
  return level.Leave() && goesOn;
}

// Index reads: entered only when `enabled` (an index order is in use).
template <typename Work>
bool InIndexRead(bool enabled, Work&& work) {
  return InIndexLevel(&IndexDriver::SetReadSemaphoreProc, enabled, std::forward<Work>(work));
}

// Index writes (key maintenance).
template <typename Work>
bool InIndexWrite(bool enabled, Work&& work) {
  return InIndexLevel(&IndexDriver::SetLockSemaphoreProc, enabled, std::forward<Work>(work));
}

}  // namespace xbase
