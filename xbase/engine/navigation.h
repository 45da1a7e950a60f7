// Moving the current area from record to record, and which records are
// visible.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/workarea.h"

namespace xbase {

// First visible record (the phantom record when none is visible).
void GoTop();
// Last visible record.
void GoBottom();
// n visible records forward (n > 0) or back (n < 0); n = 0 reads the current
// record again.
void SKIP(int32_t n);
// Record n, visible or not.
void GO(int32_t n);
// GO n when 1 <= n <= RecCount; whether it moved.
bool GoChecked(int32_t n);
// First and last record within the WHILE scope.
void GoFirst();
void GoLast();
// Positions on record n without visibility, index or hook.
void Dbf4RawGo(int32_t n);
// Dbf4RawGo, then the record-change hook.
void IndexGo(int32_t n);
// After a write: leaves a record that is no longer visible; whether it moved.
bool SkipIfHidden();
int32_t RecCount();
int32_t RecNo();
bool dEOF();
bool dBOF();
bool IsWhileOn();
// Hides (or shows) deleted records; answers the previous setting.
bool SetIgnoreDel(bool hide);
// Stores the record-change hook (run once at once when set); answers the
// previous one.
std::function<void()> SetRecordHook(std::function<void()> hook);

bool IsVisible();
bool FilterPasses();
bool WhileHolds();
// Runs the area's record-change hook after a move.
void RunRecordHook();
// Shared tables: the record count from the records the file holds.
void RefreshRecCount();
// Stores the filter callback (an empty one clears the filter).
void Set_Filter_ToCB(TXbFilterFunc callback);

// A walk of the current area's table inside one engine call (BeginWalk),
// for the scope; a table closed meanwhile is left alone.
class TableWalk {
 public:
  TableWalk();
  ~TableWalk();
  TableWalk(const TableWalk&) = delete;
  TableWalk& operator=(const TableWalk&) = delete;

 private:
  AreaRef table_;
};

// Switches the current area's record-change hook off for a scope.  Resume()
// ends the scope normally: the hook is put back and runs once.  Without it
// (a scope that must not run the hook, or an exception on its way) the
// destructor puts the hook back without running it.  A table closed
// meanwhile took its hook with it.
class RecordHookOff {
 public:
  RecordHookOff();
  ~RecordHookOff();
  RecordHookOff(const RecordHookOff&) = delete;
  RecordHookOff& operator=(const RecordHookOff&) = delete;
  void Resume();

 private:
  AreaRef table_;
  std::function<void()> saved_;
};

// The area's current record across work that moves through the table (a
// build reading every record, a rebuild running inside a write: the
// admission of an update, the end of the write): the record buffers hold
// what the writer is about to store, and neither they nor the record's
// place may change under it.  The record comes back without the move being
// announced: the record-change hook is off for the scope.
class KeepCurrentRecord {
 public:
  explicit KeepCurrentRecord(TDbfArea& area);
  // Copied back into the buffers in place: whoever holds them (the caller
  // of a buffered open) keeps their storage.
  ~KeepCurrentRecord();
  KeepCurrentRecord(const KeepCurrentRecord&) = delete;
  KeepCurrentRecord& operator=(const KeepCurrentRecord&) = delete;

 private:
  TDbfArea& area_;
  RecordHookOff hookOff_;
  std::vector<char> record_, oemRecord_;
  ConvertedRecord converted_;
  uint64_t layout_;
  int32_t recNo_;
  bool eof_, bof_, readAhead_;
};

}  // namespace xbase
