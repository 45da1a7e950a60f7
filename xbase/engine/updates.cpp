#include "xbase/engine/updates.h"

#include <functional>
#include <string>

#include "xbase/engine/dbf.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"

namespace xbase {

namespace {

// A pending file result is processed at the end of a write.
void ProcessPending() {
  if (EngineError.number != 0 && EngineError.pending != 0 && EngineError.processImmediately) ProcessError();
}

}  // namespace

void Append() {
  if (CheckInUse("Append")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  if (SharedUse(area) && area.LockState != kLockTable && area.LockState != kLockFile) {
    SetError(5, "File must be locked to append: " + area.FileName + " [APPEND]");
    return;
  }
  // Records other workstations appended are counted first, unless the
  // count was taken under the append lock this area still holds.
  if (!area.CountHeld) RefreshRecCount();
  WrittenFields written;
  if (!Gather(written)) return;  // a value the table cannot hold: nothing is written
  const bool indexed = IsIndexActive();
  const bool completed = InIndexWrite(indexed, [&] {
    if (indexed && IndexHooks.RecordWriteTried) IndexHooks.RecordWriteTried();
    if (!AppendDbfRecord(area)) return false;  // no keys, the count unchanged
    area.Bof = area.Eof = false;
    Settle(written);
    if (indexed) IndexHooks.AppendNewKey();
    return true;
  });
  if (!completed) return;
  ProcessPending();
  RunRecordHook();
}

void Replace() {
  if (CheckInUse("Replace")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  if (area.RecNo <= 0 || area.RecNo >= area.RecCount + 1) {
    SetError(212, "Database \"" + area.FileName + "\" is " + (area.RecNo <= 0 ? "empty" : "at EOF") + ". [REPLACE]");
    return;
  }
  if (SharedUse(area) && !HoldsRecordLock(area, area.RecNo)) {
    SetError(1200, "Record #" + std::to_string(area.RecNo) + " in " + area.FileName + " [REPLACE]");
    return;
  }
  const bool indexed = IsIndexActive();
  // A memo replaced for this record keeps its blocks until the record no
  // longer points at them: the memo driver frees them after the write.
  std::function<void()> afterWrite;
  const bool completed = InIndexWrite(indexed, [&] {
    if (indexed) {
      // The driver learns the keys of the record as it is on disk.
      area.Swap = *area.Converted;
      if (!GetDbfRecord(area, area.RecNo)) return false;
      Scatter();
      IndexHooks.SaveOldKeys();
      *area.Converted = area.Swap;
    }
    WrittenFields fields;
    if (!Gather(fields)) return false;
    if (MemoHooks.PrepareRecordWrite) afterWrite = MemoHooks.PrepareRecordWrite();
    if (indexed && IndexHooks.RecordWriteTried) IndexHooks.RecordWriteTried();
    const bool written = PutDbfRecord(area, area.RecNo);
    EngineIdle();
    Settle(fields);
    if (!written) return false;
    if (indexed) IndexHooks.UpdateChangedKeys();
    return true;
  });
  // The driver looks at the record on disk before it frees anything, so
  // this is safe after a failed write too, where it must not replace the
  // failure being reported.
  if (afterWrite) {
    if (completed) {
      afterWrite();
    } else {
      RunQuietly(afterWrite);
    }
  }
  if (!completed) return;
  ProcessPending();
  RunRecordHook();
}

bool ReadCurrentAgain() {
  if (CheckInUse("ReadCurrentAgain")) return false;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  if (area.RecNo <= 0 || area.RecNo > area.RecCount) return true;
  const bool read = GetDbfRecord(area, area.RecNo);
  EngineIdle();
  if (!read) return false;
  Scatter();
  return true;
}

void DeleteRec() {
  if (CheckInUse("DeleteRec")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  if (SharedUse(area) && !HoldsRecordLock(area, area.RecNo)) {
    SetError(1200, area.FileName + " Record not locked [DeleteRec]");
    return;
  }
  if (area.RecNo > 0 && area.RecNo < area.RecCount + 1) {
    area.Converted->SetDeleted(true);
    area.Record[0] = '*';
    PutDeletionFlag(area, area.RecNo);
  }
}

void RecallRec() {
  if (CheckInUse("RecallRec")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  if (SharedUse(area) && !HoldsRecordLock(area, area.RecNo)) {
    SetError(1200, "Record not locked [RecallRec]");
    return;
  }
  RefreshRecCount();
  if (area.RecNo > 0 && area.RecNo < area.RecCount + 1) {
    area.Converted->SetDeleted(false);
    area.Record[0] = ' ';
    PutDeletionFlag(area, area.RecNo);
  } else {
    SetError(1103, area.FileName + " at EOF [RecallRec]");
  }
}

}  // namespace xbase
