// The index module's side of the table layer's driver table: its start-up
// (IndexInit fills IndexHooks and registers them), the small slot
// procedures that answer flags and key texts for the controlling order,
// and the finalization that closes every area's indexes before the tables
// close.
#pragma once

#include <functional>
#include <string>

namespace xbase {

// Resets the module's search state and registers the index driver.  A
// second registration (another index driver, or this one twice) is the
// fatal 254 "ERROR: BOTH INDEX4 and XBNDX units linked in. [IndexInit]";
// the driver in place stays.  Whether it registered.
bool IndexInit();
// The module's start-up and finalization.  StartIndexes registers the
// driver unless it is in place already (IndexInit's 254 when another one
// is).  StopIndexes closes the indexes of areas 1 to 34 through the
// driver, going on past an area whose closing fails, and unregisters it.
void StartIndexes();
void StopIndexes();

// Slot procedures (on the current area; a slot is an order slot, 1 the
// controlling tag).
bool IndexActive();
bool IndexEOF();
bool IndexBOF();
void SetIndexEOF();
void SetIndexBOF();
void TagName(int slot, std::string& text);
// A renderer of the slot's key for the current record (the slot becomes
// the key slot); empty when the slot is not open.
std::function<std::string()> TagKeyTextProc(int slot);
// The controlling order's renderer: record numbers in natural order, the
// controlling tag's keys otherwise; empty without an index.
std::function<std::string()> OrderKeyTextProc();
bool TagAscending(int slot);
bool TagSoundex(int slot);
// The key slot's key of the current record as text (at most 100
// characters): a date in the engine's date style, a number as the key
// expression formats it, a character key as its text.
std::string KeyTextRenderer();
// "Rec:" and the current record number right-aligned in 10 places.
std::string RecordNumberRenderer();

}  // namespace xbase
