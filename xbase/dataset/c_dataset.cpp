/*
 * Implements the callback-filtered dataset. SetFilterToCB installs an engine callback that calls
 * FilterRecord. FilterRecord loads the candidate row into the dataset's fields, runs the caller's
 * function and always ends the filter record. Counting, the field count and the resync after a
 * seek all run inside Engine, with the result checked by CheckXbiResult.
 */
#include "xbase/dataset/c_dataset.h"

#include <utility>

#include "xbase/engine/engine.h"

namespace xbase {

void TXbCDataSet::SetFilterToCB(TXbFilterFunc filter) {
  SelectArea("SetFilterToCB");
  CheckBrowseMode();
  UpdateCursorPos();
  CursorPosChanged();
  filter_ = std::move(filter);
  bool passes = false;
  CheckXbiResult(Engine("SetFilterToCB", [&] {
    // The callback stays installed; without a filter it passes every row.
    Set_Filter_ToCB([this] { return FilterRecord(); });
    // The engine's current row is tested after the callback is installed; it fails at end of file
    // or when the filter rejects it.
    if (EngineError.number == 0) passes = !dEOF() && FilterPasses();
    return 0;
  }));
  // Follows whether a function is held, so passing an empty function clears Filtered.
  Filtered = static_cast<bool>(filter_);
  if (passes) {
    ResyncFromEngine();
  } else {
    // When the current row fails, the dataset moves to the last row that passes.
    Last();
  }
}

bool TXbCDataSet::FilterRecord() {
  if (!filter_) return true;
  LoadFilterRecord();
  // The destructor calls EndFilterRecord even when the caller's function throws.
  struct End {
    TXbCDataSet& dataSet;
    ~End() { dataSet.EndFilterRecord(); }
  } end{*this};
  return filter_();
}

int32_t TXbCDataSet::GetFilteredCount() {
  int32_t count = 0;
  CheckXbiResult(Engine("GetFilteredCount", [&] {
    const int32_t remembered = RecNo();
    // Rows are counted by stepping through the engine with SKIP(1) from the first row until end of
    // file or an engine error.
    GoFirst();
    while (EngineError.number == 0 && !dEOF()) {
      ++count;
      SKIP(1);
    }
    // Back on the dataset's row; a position past the end stays there.
    GoChecked(remembered);
    return 0;
  }));
  return count;
}

int TXbCDataSet::FieldCount() {
  int count = 0;
  CheckXbiResult(Engine("FieldCount", [&] {
    count = xbase::FieldCount();
    return 0;
  }));
  return count;
}

void TXbCDataSet::DoAfterScroll() {
  SyncEngineRecord();
  TXbDataSet::DoAfterScroll();
}

void TXbCDataSet::DoAfterCancel() {
  SyncEngineRecord();
  TXbDataSet::DoAfterCancel();
}

void TXbCDataSet::ClearCallbacks() { filter_ = nullptr; }

void TXbCDataSet::ResyncAfterSeek() {
  bool atEnd = false;
  CheckXbiResult(Engine("ResyncAfterSeek", [&] {
    atEnd = dEOF();
    return 0;
  }));
  // A seek that ended past the last row goes to Last rather than resyncing at the end of file.
  if (atEnd) {
    Last();
  } else {
    ResyncFromEngine();
  }
}

}  // namespace xbase
