/*
 * Moves the current area's record pointer: GO, GO TOP, GO BOTTOM, SKIP and the WHILE-scoped
 * GoFirst and GoLast. Each move reads candidates through ReadRecord and decides with IsVisible,
 * which combines the deleted flag with a filter given as a callback or a parsed expression. A
 * record that came from a shared block read is read again before a move stops on it. After each
 * completed move RunRecordHook calls the area's change hook. RecordHookOff, TableWalk and
 * KeepCurrentRecord bracket a stretch of work and put the area back afterwards, or skip that when
 * the table has been closed meanwhile.
 */
#include "xbase/engine/navigation.h"

#include <algorithm>
#include <utility>

#include "xbase/engine/dbf.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"

namespace xbase {

namespace {

// A callback wins over an expression. While the callback runs, CallbacksRunning is one higher, and
// the destructor lowers it again even if the callback throws. An expression passes when the first
// byte of its result is nonzero. With neither set, every record passes.
bool Verdict(TDbfArea& area, const TXbFilterFunc& callback, TExprRecord*& expression) {
  if (callback) {
    KeepCurrentArea keep;
    struct Running {
      TDbfArea& area;
      explicit Running(TDbfArea& a) : area(a) { ++area.CallbacksRunning; }
      ~Running() { --area.CallbacksRunning; }
    } running(area);
    return callback();
  }
  if (expression != nullptr && ParserHooks.EvalExprRef) {
    const uint8_t* result = ParserHooks.EvalExprRef(expression);
    return result != nullptr && result[0] != 0;
  }
  return true;
}

// Reads record r of the current area and converts it; false on failure.
// Record 0 with an error stored is an index step that failed: its error,
// which names the index, stands.
bool ReadRecord(TDbfArea& area, int32_t r) {
  if (r == 0 && EngineError.number != 0) return false;
  bool ok = GetDbfRecord(area, r);
  EngineIdle();
  if (ok) Scatter();
  return ok;
}

enum class Candidate { Hidden, Visible, Failed };

// Whether the current record came out of records read ahead; never the
// blank record past the end, which no file holds.
bool FromReadAhead(const TDbfArea& area) { return area.RecordReadAhead && area.RecNo <= area.RecCount; }

// Decides on the candidate record just read.  A visible one that ends the
// move and came out of records read ahead (a shared table walked in blocks)
// is read again from the file first, and decided on again when it changed
// meanwhile: the record a move stops on is as fresh as a read of its own.
Candidate Decide(TDbfArea& area, bool ends) {
  if (!IsVisible()) return Candidate::Hidden;
  if (!ends || !FromReadAhead(area)) return Candidate::Visible;
  bool changed = false;
  // Only a record whose stored bytes changed is converted again and judged again; if it is now
  // hidden, the caller walks on past it.
  const bool ok = RereadDbfRecord(area, changed);
  EngineIdle();
  if (!ok) return Candidate::Failed;
  if (!changed) return Candidate::Visible;
  Scatter();
  return IsVisible() ? Candidate::Visible : Candidate::Hidden;
}

// The record a move ends on without a decision (out of the WHILE scope)
// is read again from the file as well when it came out of records read
// ahead.
bool Freshen(TDbfArea& area) {
  if (!FromReadAhead(area)) return true;
  bool changed = false;
  const bool ok = RereadDbfRecord(area, changed);
  EngineIdle();
  if (ok && changed) Scatter();
  return ok;
}

// The position after the last record, blank.
void GoPhantom(TDbfArea& area) {
  // With 10 records the position becomes 11; unlike a plain end-of-file step, Bof is set as well.
  area.RecNo = area.RecCount + 1;
  area.Bof = area.Eof = true;
  ClearRecord();
}

}  // namespace

void RefreshRecCount() {
  TDbfArea* area = CurrentDbfArea();
  // Exclusive tables and areas whose record length is zero keep their count as it is.
  if (area == nullptr || area->Exclusive || area->RecordLength == 0) return;
  // Records that other workstations appended follow the known ones; a count
  // beyond a file cut short comes down.  (A failure keeps the count.)
  ReconcileRecCount(*area);
}

bool FilterPasses() {
  TDbfArea* area = CurrentDbfArea();
  return area == nullptr || Verdict(*area, area->Filter, area->FilterExpr);
}

bool WhileHolds() {
  TDbfArea* area = CurrentDbfArea();
  return area == nullptr || Verdict(*area, area->While, area->WhileExpr);
}

bool IsVisible() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return false;
  // A '*' in the first record byte marks a deleted record, which is hidden only when HideDeleted
  // is set; an empty buffer goes on to the filter.
  if (area->HideDeleted && !area->Record.empty() && area->Record[0] == '*') return false;
  return FilterPasses();
}

void RunRecordHook() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || !area->ChangeHook) return;
  // The hook may close its own table: after the call the table is looked up
  // again, and when it is gone its hook goes with it.
  const AreaRef table = AreaRef::Current();
  const int32_t recNo = area->RecNo;
  const std::string fileName = area->FileName;
  {
    struct Restore {
      AreaRef table;
      std::function<void()> hook;
      uint8_t found;
      ~Restore() {
        CurrentArea = table.Slot();
        if (IndexHooks.FoundFlag) *IndexHooks.FoundFlag = found;
        if (TDbfArea* open = table.Get()) open->ChangeHook = std::move(hook);
      }
    } restore{table, std::exchange(area->ChangeHook, nullptr),
              IndexHooks.FoundFlag ? *IndexHooks.FoundFlag : uint8_t{0}};
    restore.hook();
  }
  const TDbfArea* after = table.Get();
  // A hook that moves the record pointer without leaving a pending error gets error 224.
  if (EngineError.pending == 0 && after != nullptr && after->RecNo != recNo) EngineError.number = 224;
  // The error is raised with the file name copied before the call, since the table may be gone by
  // now.
  if (EngineError.number != 0 && EngineError.pending == 0) SetError(EngineError.number, fileName);
}

void Set_Filter_ToCB(TXbFilterFunc callback) {
  if (CheckInUse("Set_Filter_ToCB")) return;
  TDbfArea& area = *CurrentDbfArea();
  if (area.FilterExpr != nullptr && ParserHooks.FreeExpr) ParserHooks.FreeExpr(area.FilterExpr);
  area.FilterExpr = nullptr;
  // Any expression filter is freed first, so only the callback counts; an empty callback removes
  // the filter altogether.
  area.Filter = std::move(callback);
}

namespace {

// The start of GO TOP and GO BOTTOM: the current table with its count
// brought up to date, or nullptr when no table is open or it has no rows.
TDbfArea* StartEndMove(std::string_view operation) {
  if (CheckInUse(operation)) return nullptr;
  ClearError();
  // The count is refreshed first, so GO BOTTOM reaches records that others appended.
  RefreshRecCount();
  TDbfArea* area = CurrentDbfArea();
  return area->RecCount == 0 ? nullptr : area;
}

}  // namespace

void GoTop() {
  TDbfArea* table = StartEndMove("GoTop");
  if (table == nullptr) return;
  TDbfArea& area = *table;
  const bool indexed = IsIndexActive();
  const bool completed = InIndexRead(indexed, [&] {
    int32_t r = 1;
    if (indexed) {
      r = IndexHooks.FindFirstRec();
      // An index that yields the position past the last record has no entry to read, so r = 0
      // skips the read.
      if (r == area.RecCount + 1) {
        GoPhantom(area);
        r = 0;
      }
    }
    TableWalk walk;
    if (r != 0 && ReadRecord(area, r)) {
      for (;;) {
        const Candidate c = Decide(area, true);
        // The walk stops on a visible record, at the end, or on any error, and keeps stepping over
        // hidden ones.
        if (c != Candidate::Hidden || area.Eof || EngineError.number != 0) break;
        if (indexed) {
          r = IndexHooks.FindNextRec();
          // An exhausted index forces r past the count, so the walk lands on the phantom record.
          if (IndexHooks.IndexEOF()) r = area.RecCount + 1;
        } else {
          ++r;
        }
        if (r > area.RecCount) {
          GoPhantom(area);
          if (indexed) IndexHooks.SyncCurrentTag();
        } else if (!ReadRecord(area, r)) {
          break;
        }
      }
      if (indexed) IndexHooks.RefreshCurrentKey();
    }
    return true;
  });
  // The hook runs only when InIndexRead reports that the body completed.
  if (completed) RunRecordHook();
}

void GoBottom() {
  TDbfArea* table = StartEndMove("GoBottom");
  if (table == nullptr) return;
  TDbfArea& area = *table;
  const bool indexed = IsIndexActive();
  const bool completed = InIndexRead(indexed, [&] {
    int32_t r = indexed ? IndexHooks.FindLastRec() : area.RecCount;
    TableWalk walk;
    if (indexed && r == area.RecCount + 1) {
      GoPhantom(area);
    } else if (ReadRecord(area, r)) {
      bool done = false;
      for (;;) {
        const Candidate c = Decide(area, true);
        if (c == Candidate::Failed) return false;  // the read error stands
        if (c == Candidate::Visible || done) break;
        bool atStart;
        if (indexed) {
          r = IndexHooks.FindPriorRec();
          atStart = IndexHooks.IndexBOF();
        } else {
          --r;
          atStart = area.Bof;
        }
        if (r > 0 && !atStart) {
          if (!ReadRecord(area, r)) return false;  // the read error stands
          // done marks a read of the first record, after which one more decision ends the walk.
          done = indexed ? IndexHooks.IndexBOF() : area.Bof;
        } else {
          // When no visible record is left, the walk ends on the phantom record, and an index gets
          // both its BOF and its EOF flag.
          done = true;
          GoPhantom(area);
          if (indexed) {
            IndexHooks.SyncCurrentTag();
            IndexHooks.SetIndexBOF();
            IndexHooks.SetIndexEOF();
          }
        }
      }
      if (indexed) IndexHooks.RefreshCurrentKey();
    }
    return true;
  });
  if (completed) RunRecordHook();
}

void SKIP(int32_t n) {
  if (CheckInUse("SKIP()")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  int32_t limit = area.RecCount + 1;
  // SKIP(0) reads the current record again, or blanks the buffer on an empty table or at EOF, then
  // runs the hook.
  if (n == 0) {
    if (area.RecCount > 0 && !area.Eof) {
      ReadRecord(area, area.RecNo);
    } else {
      ClearRecord();
    }
    RunRecordHook();
    return;
  }
  if (area.Eof && n > 0) {
    SetError(212, "Database \"" + area.FileName + "\" is past EOF. [SKIP]");
    return;
  }
  if (area.RecCount == 0) {
    area.Bof = area.Eof = true;
    SetError(212, "Database \"" + area.FileName + "\" is empty. [SKIP]");
    return;
  }
  // Moving backward at BOF does nothing and reports no error.
  if (n < 0 && dBOF()) return;
  area.Bof = area.Eof = false;
  const bool indexed = IsIndexActive();
  const bool completed = InIndexRead(indexed, [&] {
    TableWalk walk;
    int32_t r = area.RecNo;
    int32_t moved = 0;
    bool atEnd = false;
    bool inScope = true;
    bool failed = false;
    while (true) {
      if (n > 0) {
        if (indexed) {
          const int32_t previous = r;
          r = IndexHooks.FindNextRec();
          // An index that returns the same record again has no further entry.
          atEnd = r == previous;
        } else {
          r = area.RecNo + 1;
          // Past the known count, the count is refreshed once to pick up appended records; if r is
          // still past it, the last record is read and the move ends.
          if (r > area.RecCount) RefreshRecCount();
          if (r > area.RecCount) {
            atEnd = true;
            r = area.RecCount;
          }
        }
        if (!ReadRecord(area, r)) {
          failed = true;
          break;
        }
        // Only the candidate that would complete the count is judged as final. For SKIP(3), after
        // two visible records (moved = 2) the next one is read again from the file before the move
        // stops on it.
        const Candidate c = Decide(area, moved + 1 == n);
        if (c == Candidate::Failed) {
          failed = true;
          break;
        }
        if (c == Candidate::Visible) ++moved;
      } else {
        // limit remembers the last record that was visible and inside the WHILE scope, so a
        // backward move that leaves the scope can return to it; it starts past the end.
        if (IsVisible() && WhileHolds()) limit = area.RecNo;
        if (indexed) {
          const int32_t previous = r;
          r = IndexHooks.FindPriorRec();
          atEnd = r == previous;
        } else {
          r = area.RecNo - 1;
          if (r < 1) {
            atEnd = true;
            r = 1;
          }
        }
        if (!ReadRecord(area, r)) {
          failed = true;
          break;
        }
        const Candidate c = Decide(area, moved - 1 == n);
        if (c == Candidate::Failed) {
          failed = true;
          break;
        }
        if (c == Candidate::Visible) --moved;
      }
      // The WHILE condition is checked after every candidate, hidden ones included.
      inScope = WhileHolds();
      if (moved == n || atEnd || !inScope) break;
    }
    if (failed) return false;  // a record that cannot be read ends the move
    // The forward end leaves the position past the end with Eof set and a blank buffer.
    if (atEnd && n > 0) {
      area.RecNo = area.RecCount + 1;
      area.Eof = true;
      ClearRecord();
      if (indexed) IndexHooks.SyncCurrentTag();
    } else if (atEnd) {
      GoTop();
      area.Bof = true;
      if (indexed) IndexHooks.SetIndexBOF();
      if (area.RecNo > area.RecCount) ClearRecord();
    } else if (!inScope && n > 0) {
      if (!Freshen(area)) return false;
      area.Eof = true;
      if (indexed) IndexHooks.SetIndexEOF();
    } else if (!inScope) {
      if (limit > area.RecCount) {
        area.RecNo = area.RecCount + 1;
        ClearRecord();
      } else {
        ReadRecord(area, limit);
      }
      area.Bof = true;
      if (indexed) {
        IndexHooks.SyncCurrentTag();
        IndexHooks.SetIndexBOF();
      }
    }
    return true;
  });
  if (!completed) return;
  if (indexed) IndexHooks.RefreshCurrentKey();
  RunRecordHook();
}

namespace {
std::string InvalidRecord(const TDbfArea& area, int32_t n) {
  return "Invalid record number = " + std::to_string(n) + " Database \"" + area.FileName + "\" [GO]";
}
}  // namespace

void GO(int32_t n) {
  if (CheckInUse("GO()")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  // The count is refreshed only when n lies beyond it.
  if (n > area.RecCount) RefreshRecCount();
  if (area.RecCount == 0) {
    area.Bof = area.Eof = true;
    ClearRecord();
    SetError(212, InvalidRecord(area, n));
    return;
  }
  area.Bof = area.Eof = false;
  // Only n from 1 to the count is read; an active index is then synced to that record.
  if (n >= 1 && n <= area.RecCount) {
    const bool indexed = IsIndexActive();
    const bool completed = InIndexRead(indexed, [&] {
      if (ReadRecord(area, n) && indexed) {
        IndexHooks.SyncCurrentTag();
        IndexHooks.RefreshCurrentKey();
      }
      return true;
    });
    if (completed) RunRecordHook();
    return;
  }
  // Any other n, zero and negatives included, leaves the area past the end with Eof set and error
  // 212, and the hook does not run.
  area.RecNo = area.RecCount + 1;
  area.Eof = true;
  SetError(212, InvalidRecord(area, n));
}

bool GoChecked(int32_t n) {
  // An n out of range returns false without moving and without storing an error.
  if (n < 1 || n > RecCount()) return false;
  GO(n);
  return true;
}

TableWalk::TableWalk() : table_(AreaRef::Current()) {
  // BeginWalk and EndWalk act on the table that was current at construction, and EndWalk is
  // skipped if that table has been closed.
  if (TDbfArea* area = table_.Get()) BeginWalk(*area);
}

TableWalk::~TableWalk() {
  if (TDbfArea* area = table_.Get()) EndWalk(*area);
}

RecordHookOff::RecordHookOff() : table_(AreaRef::Current()) {
  if (TDbfArea* area = table_.Get()) saved_ = std::exchange(area->ChangeHook, nullptr);
}

RecordHookOff::~RecordHookOff() {
  // The hook is put back without being run, and only while its table is still open.
  if (TDbfArea* area = table_.Get(); area != nullptr && saved_) area->ChangeHook = std::move(saved_);
}

// Puts the hook back and runs it once, with the hook's table made current; the previous current
// area comes back afterwards.
void RecordHookOff::Resume() {
  TDbfArea* area = table_.Get();
  if (area == nullptr || !saved_) return;
  area->ChangeHook = std::exchange(saved_, nullptr);
  KeepCurrentArea keep;
  CurrentArea = table_.Slot();
  RunRecordHook();
}

// Copies the buffers, the converted fields, the position and the flags; the destructor writes all
// of them back. Converted must not be null.
KeepCurrentRecord::KeepCurrentRecord(TDbfArea& area)
    : area_(area),
      record_(area.Record),
      oemRecord_(area.OemRecord),
      converted_(*area.Converted),
      layout_(area.ConvertedLayout),
      recNo_(area.RecNo),
      eof_(area.Eof),
      bof_(area.Bof),
      readAhead_(area.RecordReadAhead) {}

KeepCurrentRecord::~KeepCurrentRecord() {
  area_.Record = record_;
  area_.OemRecord = oemRecord_;
  *area_.Converted = converted_;
  area_.ConvertedLayout = layout_;
  area_.RecNo = recNo_;
  area_.Eof = eof_;
  area_.Bof = bof_;
  area_.RecordReadAhead = readAhead_;
}

void GoFirst() {
  if (RecCount() == 0) return;
  // GoTop decides only visibility, not the WHILE scope, so with a scope set the pointer steps back
  // with SKIP(-1) until BOF. SKIP(0) then reads the landing record again, and the hook runs once
  // at the end.
  if (!IsWhileOn()) {
    GoTop();
    return;
  }
  RecordHookOff off;
  do {
    SKIP(-1);
  } while (!dBOF() && EngineError.number == 0);
  SKIP(0);
  off.Resume();
}

void GoLast() {
  if (RecCount() == 0) return;
  if (!IsWhileOn()) {
    GoBottom();
    return;
  }
  // The counterpart of GoFirst: SKIP(1) until EOF, then one step back onto the last record in
  // scope.
  RecordHookOff off;
  do {
    SKIP(1);
  } while (!dEOF() && EngineError.number == 0);
  SKIP(-1);
  off.Resume();
}

// Positions with no visibility test, no index step and no hook. Past the count the area goes past
// the end; n < 1 gives error 212; read errors are deferred and then raised tagged with the
// method's name.
void Dbf4RawGo(int32_t n) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return;
  ClearError();
  if (n > area->RecCount) {
    area->RecNo = area->RecCount + 1;
    area->Eof = true;
    ClearRecord();
  } else if (n >= 1) {
    DeferErrors deferred;
    ReadRecord(*area, n);
  } else {
    EngineError.number = 212;
  }
  if (EngineError.number != 0) SetError(EngineError.number, " [Dbf4RawGo]");
}

void IndexGo(int32_t n) {
  Dbf4RawGo(n);
  RunRecordHook();
}

// A record that is visible and inside the scope stays put (false). Otherwise locks are released
// and the pointer moves forward; at EOF it returns to the remembered record and steps back, and
// the hook runs once.
bool SkipIfHidden() {
  if (WhileHolds() && IsVisible()) return false;
  Unlock();
  const int32_t remembered = RecNo();
  RecordHookOff off;
  SKIP(1);
  if (dEOF()) {
    GoChecked(remembered);
    SKIP(-1);
  }
  off.Resume();
  return true;
}

int32_t RecCount() {
  if (CheckInUse("RecCount")) return 0;
  RefreshRecCount();
  return CurrentDbfArea()->RecCount;
}

int32_t RecNo() {
  if (CheckInUse("RecNo")) return 0;
  return CurrentDbfArea()->RecNo;
}

bool dEOF() {
  if (CheckInUse("dEOF")) return true;
  TDbfArea& area = *CurrentDbfArea();
  // Past the known count the count is refreshed, and if the position is still past it, Eof is set.
  // With an index active, the index's EOF flag is the answer.
  if (area.RecNo > area.RecCount) RefreshRecCount();
  if (area.RecNo > area.RecCount) area.Eof = true;
  return IsIndexActive() ? IndexHooks.IndexEOF() : area.Eof;
}

bool dBOF() {
  if (CheckInUse("dBOF")) return true;
  return IsIndexActive() ? IndexHooks.IndexBOF() : CurrentDbfArea()->Bof;
}

bool IsWhileOn() {
  if (CheckInUse("IsWhileOn")) return false;
  const TDbfArea& area = *CurrentDbfArea();
  return static_cast<bool>(area.While) || area.WhileExpr != nullptr;
}

bool SetIgnoreDel(bool hide) {
  if (CheckInUse("SetIgnoreDel")) return false;
  const bool previous = std::exchange(CurrentDbfArea()->HideDeleted, hide);
  // SKIP(0) reads the current record again, so the new setting applies to it at once and the hook
  // runs.
  SKIP(0);
  return previous;
}

std::function<void()> SetRecordHook(std::function<void()> hook) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return {};
  std::function<void()> previous = std::exchange(area->ChangeHook, std::move(hook));
  // A non-empty hook runs at once. Without a current table the new hook is dropped and an empty
  // one is returned.
  if (area->ChangeHook) RunRecordHook();
  return previous;
}

}  // namespace xbase
