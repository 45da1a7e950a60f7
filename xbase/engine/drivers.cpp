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

IndexReadLevel::IndexReadLevel() : entered_(static_cast<bool>(IndexHooks.SetReadSemaphoreProc)) {
  if (entered_) IndexHooks.SetReadSemaphoreProc(true);
}

IndexReadLevel::~IndexReadLevel() {
  if (entered_) IndexHooks.SetReadSemaphoreProc(false);
}

IndexWriteLevel::IndexWriteLevel() : locked_(static_cast<bool>(IndexHooks.SetLockSemaphoreProc)) {
  if (locked_) IndexHooks.SetLockSemaphoreProc(true);
}

IndexWriteLevel::~IndexWriteLevel() {
  if (locked_) IndexHooks.SetLockSemaphoreProc(false);
}

}  // namespace xbase
