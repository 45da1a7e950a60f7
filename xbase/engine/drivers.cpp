/*
 * Holds the global index, expression and memo driver tables, the calls that fill and empty them,
 * and IndexLevel, which enters and leaves an index semaphore slot around work on the current area.
 * IndexLevel and IsIndexActive read the same IndexHooks that registration writes, so a level only
 * takes effect once an index driver has filled the slot it names.
 */
#include "xbase/engine/drivers.h"

#include "xbase/engine/errors.h"

namespace xbase {

IndexDriver IndexHooks;
bool IndexPresent = false;
ParserDriver ParserHooks;
std::function<const uint8_t*()> ParserEvalHook;
MemoDriver MemoHooks;

void ClearIndexAndParserHooks() {
  IndexHooks = IndexDriver{};
  ParserHooks = ParserDriver{};
}

void ClearMemoHooks() { MemoHooks = MemoDriver{}; }

bool RegisterIndexDriver(const IndexDriver& driver) {
  if (IndexPresent) {
    SetError(254, "ERROR: BOTH INDEX4 and XBNDX units linked in. [IndexInit]");
    return false;
  }
  IndexHooks = driver;
  IndexPresent = true;
  return true;
}

void UnregisterIndexDriver() {
  IndexHooks = IndexDriver{};
  IndexPresent = false;
}

void RegisterParserDriver(const ParserDriver& driver, std::function<const uint8_t*()> evaluate) {
  ParserHooks = driver;
  ParserEvalHook = std::move(evaluate);
}

void RegisterMemoDriver(const MemoDriver& driver) { MemoHooks = driver; }

bool IsIndexActive() { return IndexPresent && IndexHooks.IndexActive && IndexHooks.IndexActive(); }

// The level counts as entered only when it is enabled and the slot holds a function, so Leave and
// the destructor call the slot with false only after it was called with true.
IndexLevel::IndexLevel(Slot slot, bool enabled)
    : slot_(slot), entered_(enabled && static_cast<bool>(IndexHooks.*slot)) {
  if (entered_) (IndexHooks.*slot_)(true);
}

bool IndexLevel::Leave() {
  // Clearing entered_ here lets the destructor do nothing after Leave, so the slot is left at most
  // once.
  if (!std::exchange(entered_, false) || !(IndexHooks.*slot_)) return true;
  // When the work already stored an error, leaving runs quietly so that the work's error is the
  // one reported.
  if (EngineError.number != 0) {
    RunQuietly([this] { (IndexHooks.*slot_)(false); });
    return true;
  }
  (IndexHooks.*slot_)(false);
  return EngineError.number == 0;
}

IndexLevel::~IndexLevel() {
  if (entered_ && IndexHooks.*slot_) RunQuietly([this] { (IndexHooks.*slot_)(false); });
}

}  // namespace xbase
