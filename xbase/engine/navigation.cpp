#include "xbase/engine/navigation.h"

#include <utility>

#include "xbase/engine/dbf.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"

namespace xbase {

namespace {

// Puts the current area number back after a callback that may select others.
class KeepCurrentArea {
 public:
  KeepCurrentArea() : saved_(CurrentArea) {}
  ~KeepCurrentArea() { CurrentArea = saved_; }
  KeepCurrentArea(const KeepCurrentArea&) = delete;
  KeepCurrentArea& operator=(const KeepCurrentArea&) = delete;

 private:
  uint8_t saved_;
};

bool Verdict(TDbfArea& area, const TXbFilterFunc& callback, TExprRecord*& expression) {
  if (callback) {
    KeepCurrentArea keep;
    return callback();
  }
  if (expression != nullptr && ParserHooks.EvalExprRef) {
    const uint8_t* result = ParserHooks.EvalExprRef(expression);
    return result != nullptr && result[0] != 0;
  }
  (void)area;
  return true;
}

// Reads record r of the current area and converts it; false on failure.
bool ReadRecord(TDbfArea& area, int32_t r) {
  bool ok = GetDbfRecord(area, r);
  EngineIdle();
  if (ok) Scatter();
  return ok;
}

// The position after the last record, blank.
void GoPhantom(TDbfArea& area) {
  area.RecNo = area.RecCount + 1;
  area.Bof = area.Eof = true;
  ClearRecord();
}

}  // namespace

void RefreshRecCount() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Exclusive || area->RecordLength == 0) return;
  uint64_t size = 0;
  if (area->File.Size(size) != 0 || size < area->HeaderLength) return;
  uint64_t records = (size - area->HeaderLength) / area->RecordLength;
  area->RecCount = static_cast<int32_t>(std::min<uint64_t>(records, INT32_MAX));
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
  if (area->HideDeleted && !area->Record.empty() && area->Record[0] == '*') return false;
  return FilterPasses();
}

void RunRecordHook() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || !area->ChangeHook) return;
  std::function<void()> hook = std::exchange(area->ChangeHook, nullptr);
  const int32_t recNo = area->RecNo;
  const uint8_t areaNo = CurrentArea;
  const uint8_t found = IndexHooks.FoundFlag ? *IndexHooks.FoundFlag : 0;
  struct Restore {
    TDbfArea* area;
    std::function<void()>& hook;
    uint8_t areaNo, found;
    ~Restore() {
      CurrentArea = areaNo;
      if (IndexHooks.FoundFlag) *IndexHooks.FoundFlag = found;
      area->ChangeHook = std::move(hook);
    }
  } restore{area, hook, areaNo, found};
  restore.hook();
  if (EngineError.pending == 0 && area->RecNo != recNo) EngineError.number = 224;
  if (EngineError.number != 0 && EngineError.pending == 0) SetError(EngineError.number, area->FileName);
}

void Set_Filter_ToCB(TXbFilterFunc callback) {
  if (CheckInUse("Set_Filter_ToCB")) return;
  TDbfArea& area = *CurrentDbfArea();
  if (area.FilterExpr != nullptr && ParserHooks.FreeExpr) ParserHooks.FreeExpr(area.FilterExpr);
  area.FilterExpr = nullptr;
  area.Filter = std::move(callback);
}

void GoTop() {
  if (CheckInUse("GoTop")) return;
  ClearError();
  TDbfArea& area = *CurrentDbfArea();
  if (area.RecCount == 0) return;
  const bool indexed = IsIndexActive();
  {
    IndexReadLevel reading(indexed);
    int32_t r = 1;
    if (indexed) {
      r = IndexHooks.FindFirstRec();
      if (r == area.RecCount + 1) {
        GoPhantom(area);
        r = 0;
      }
    }
    if (r != 0 && ReadRecord(area, r)) {
      while (!IsVisible() && !area.Eof && EngineError.number == 0) {
        if (indexed) {
          r = IndexHooks.FindNextRec();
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
  }
  RunRecordHook();
}

}  // namespace xbase
