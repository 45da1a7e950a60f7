// TXbCDataSet: a table dataset that a caller filters with an ordinary
// method (the rows it accepts are the rows navigation shows), counts the
// rows that pass, and asks for the number of fields of the open file.
#pragma once

#include <cstdint>

#include "xbase/dataset/xb_dataset.h"
#include "xbase/engine/area.h"

namespace xbase {

class TXbCDataSet : public TXbDataSet {
 public:
  // Installs, replaces or (with an empty function) removes the filter.  The
  // dataset stays on its row when that row passes, else it goes to the last
  // passing row in the table's order (and is empty when none passes).
  // While the filter runs, the dataset's fields show the candidate row; it
  // must only read them.
  void SetFilterToCB(TXbFilterFunc filter);
  // The rows navigation would show (filter and deleted-row hiding
  // applied); the dataset does not move.
  int32_t GetFilteredCount();
  // The number of fields of the open table file, as its header holds them
  // (not the dataset's fields, nor the declared DbfFields lines).
  int FieldCount();

 protected:
  void DoAfterScroll() override;
  void DoAfterCancel() override;
  void SyncEngineRecord() override {}
  void ClearCallbacks() override;
  // After a seek: the row the engine reached, or the last row when the
  // seek ran past the end.
  void ResyncAfterSeek();

 private:
  // The engine's filter callback.
  bool FilterRecord();

  TXbFilterFunc filter_;
};

}  // namespace xbase
