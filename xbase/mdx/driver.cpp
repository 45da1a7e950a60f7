#include "xbase/mdx/driver.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/driver.h"
#include "xbase/expr/evaluator.h"
#include "xbase/expr/keys.h"
#include "xbase/mdx/block.h"
#include "xbase/mdx/build.h"
#include "xbase/mdx/maintain.h"
#include "xbase/mdx/open.h"
#include "xbase/mdx/repair.h"
#include "xbase/mdx/search.h"
#include "xbase/mdx/semaphore.h"

namespace xbase {

namespace {

// Areas whose indexes the finalization closes (area 35 is the engine's own
// and has no semaphore state).
constexpr uint8_t kFinalizedAreas = 34;

// The index module's hard input/output failures (a header write on a full
// disk, a page that cannot be read) reach the table layer as the engine's
// own error, reported as IndexFailure reports, never as the run time's
// exception.
template <typename Step>
auto AsEngineError(std::string_view hook, Step&& step) {
  try {
    return step();
  } catch (const EInOutError& e) {
    IndexFailure(e.Code(), std::string(e.what()) + " [" + std::string(hook) + "]");
  }
}

// A record number beyond the table that a step took from a leaf (a damaged
// page) ends the step as the index's failure, named by the index file and
// tag, instead of as a record the table lacks.
int32_t CheckedRecord(int32_t r, std::string_view hook) {
  TDbfArea* area = CurrentDbfArea();
  const TTagContext* tag = CurrentTag(IndexModule.searchSlot);
  if (area == nullptr || tag == nullptr || EngineError.number != 0 || NaturalOrder()) return r;
  // The record after the last stands for the end of the tag only there.
  const bool atAnEnd = tag->atEnd || tag->atBeginning;
  if (r >= 0 && (r <= area->RecCount || (r == area->RecCount + 1 && atAnEnd))) return r;
  // Another workstation may have appended since the count was taken.
  RefreshRecCount();
  if (r >= 1 && r <= area->RecCount) return r;
  SetError(212, "Record number " + std::to_string(static_cast<uint32_t>(r)) + " in a leaf of " +
                    TagDescription(IndexModule.searchSlot) + " is beyond the table's " +
                    std::to_string(area->RecCount) + " records [" + std::string(hook) + "]");
  return 0;
}

// A step of the controlling order; a failure the index module raised
// answers record number 0, which the table layer then fails to read.
int32_t Guarded(std::string_view hook, int32_t (*step)()) {
  try {
    return CheckedRecord(AsEngineError(hook, step), hook);
  } catch (const EXbError&) {
    return 0;
  }
}

}  // namespace

bool IndexActive() { return CurrentTag(1) != nullptr; }

bool IndexEOF() {
  if (NaturalOrder()) {
    const TDbfArea* area = CurrentDbfArea();
    return area == nullptr || area->Eof;
  }
  const TTagContext* tag = CurrentTag(1);
  return tag == nullptr || tag->atEnd;
}

bool IndexBOF() {
  if (NaturalOrder()) {
    const TDbfArea* area = CurrentDbfArea();
    return area == nullptr || area->Bof;
  }
  const TTagContext* tag = CurrentTag(1);
  return tag == nullptr || tag->atBeginning;
}

void SetIndexEOF() {
  if (TTagContext* tag = CurrentTag(1)) tag->atEnd = true;
}

void SetIndexBOF() {
  if (TTagContext* tag = CurrentTag(1)) tag->atBeginning = true;
}

void TagName(int slot, std::string& text) { text = TagDescription(slot); }

std::string KeyTextRenderer() {
  TTagContext* tag = CurrentTag(IndexModule.keySlot);
  if (tag == nullptr) return {};
  CurrentExpr = tag->keyExpr;
  const uint8_t* result = EvaluateCurrent();
  if (result == nullptr) return {};
  std::string text;
  switch (tag->keyType) {
    case 'D': {
      double julian = 0;
      std::memcpy(&julian, result, sizeof julian);
      text = JulianToDateText(julian);
      break;
    }
    case 'N':
    case 'F': {
      double value = 0;
      std::memcpy(&value, result, sizeof value);
      text = StrText(value, tag->keyExpr->resultLength, tag->keyExpr->decimals);
      break;
    }
    default:
      // The key as the expression gives it (before any code-page
      // conversion), at the key's length.
      text = reinterpret_cast<const char*>(result);
      text.resize(tag->KeyLength(), ' ');
      break;
  }
  if (text.size() > mdx::kMaxKeyLength) text.resize(mdx::kMaxKeyLength);
  return text;
}

std::string RecordNumberRenderer() {
  const TDbfArea* area = CurrentDbfArea();
  char text[16];
  std::snprintf(text, sizeof text, "Rec:%10d", area != nullptr ? area->RecNo : 0);
  return text;
}

std::function<std::string()> TagKeyTextProc(int slot) {
  if (CurrentTag(slot) == nullptr) return {};
  IndexModule.keySlot = slot;
  return KeyTextRenderer;
}

std::function<std::string()> OrderKeyTextProc() {
  if (!IndexActive()) return {};
  if (NaturalOrder()) return RecordNumberRenderer;
  return TagKeyTextProc(1);
}

bool TagAscending(int slot) {
  const TTagContext* tag = CurrentTag(slot);
  return tag != nullptr && !tag->descending;
}

bool TagSoundex(int slot) {
  const TTagContext* tag = CurrentTag(slot);
  return tag != nullptr && tag->soundex;
}

bool IndexInit() {
  if (IndexPresent) {
    // Another index driver is in place: it stays, with its state.
    SetError(254, "ERROR: BOTH INDEX4 and XBNDX units linked in. [IndexInit]");
    return false;
  }
  IndexModule = IndexModuleState{};
  IndexDriver d;
  d.IndexActive = IndexActive;
  d.SyncCurrentTag = [] { AsEngineError("SyncCurrentTag", [] { SyncIndex(false); }); };
  d.FindNextRec = [] { return Guarded("FindNextRec", _FindNextRec); };
  d.FindPriorRec = [] { return Guarded("FindPriorRec", _FindPriorRec); };
  d.FindFirstRec = [] { return Guarded("FindFirstRec", GoFirstKey); };
  d.FindLastRec = [] { return Guarded("FindLastRec", GoLastKey); };
  d.IndexEOF = IndexEOF;
  d.IndexBOF = IndexBOF;
  d.AppendNewKey = [] { AsEngineError("AppendNewKey", AppendNewKey); };
  d.RefreshCurrentKey = [] { AsEngineError("RefreshCurrentKey", RefreshCurrentKey); };
  d.SaveOldKeys = [] { AsEngineError("SaveOldKeys", SaveOldKeys); };
  d.UpdateChangedKeys = [] { AsEngineError("UpdateChangedKeys", UpdateChangedKeys); };
  d.SetIndexBOF = SetIndexBOF;
  d.SetIndexEOF = SetIndexEOF;
  d.FoundFlag = &IndexModule.found;
  d.Reindex = [] { AsEngineError("Reindex", Reindex); };
  d.CloseIndexes = [] { AsEngineError("CloseIndexes", CloseIndexes); };
  d.OpenProductionIndex = [] { AsEngineError("OpenProductionIndex", OpenProductionIndex); };
  d.TagName = TagName;
  d.TagKeyTextProc = TagKeyTextProc;
  d.OrderKeyTextProc = OrderKeyTextProc;
  d.TagAscending = TagAscending;
  d.TagSoundex = TagSoundex;
  d.SetReadSemaphoreProc = [](bool enter) {
    AsEngineError("SetReadSemaphoreProc", [enter] { SetReadSemaphoreProc(enter); });
  };
  d.SetLockSemaphoreProc = [](bool lock) {
    AsEngineError("SetLockSemaphoreProc", [lock] { SetIndexWriteLevel(lock); });
  };
  d.RecordWriteTried = [] { AsEngineError("RecordWriteTried", MarkKeysPending); };
  return RegisterIndexDriver(d);
}

void StartIndexes() {
  // Started already: this module's driver is the one in place.
  if (IndexPresent && IndexHooks.FoundFlag == &IndexModule.found) return;
  IndexInit();
}

void StopIndexes() {
  if (!IndexPresent) return;
  KeepCurrentArea keep;
  // Every area's indexes close, whatever another area's closing raised.
  for (uint8_t area = 1; area <= kFinalizedAreas; ++area) {
    if (AreaAt(area) == nullptr) continue;
    CurrentArea = area;
    try {
      if (IndexHooks.CloseIndexes) IndexHooks.CloseIndexes();
    } catch (const std::exception&) {
    }
  }
  UnregisterIndexDriver();
}

}  // namespace xbase
