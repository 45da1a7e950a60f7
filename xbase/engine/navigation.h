// Moving the current area from record to record, and which records are
// visible.
#pragma once

#include <cstdint>

#include "xbase/engine/area.h"

namespace xbase {

// First visible record (the phantom record when none is visible).
void GoTop();

bool IsVisible();
bool FilterPasses();
bool WhileHolds();
// Runs the area's record-change hook after a move.
void RunRecordHook();
// Shared tables: the record count from the file size.
void RefreshRecCount();
// Stores the filter callback (an empty one clears the filter).
void Set_Filter_ToCB(TXbFilterFunc callback);

}  // namespace xbase
