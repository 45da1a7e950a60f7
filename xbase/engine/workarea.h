// Work areas: numbered slots that each hold one open table, one of them
// current.  Nearly every table operation acts on the current area.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "xbase/engine/area.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"

namespace xbase {

inline constexpr uint8_t kAreaSlots = 35;   // 34 and 35 are the engine's own
inline constexpr uint8_t kCallerAreas = 33;

// Low byte: the file mode of shared opens (66: read and write, deny none).
extern uint16_t SharedOpenMode;

// The table in area n (1..35), or nullptr.
TDbfArea* AreaAt(uint8_t n);
// The table in the current area, or nullptr.
TDbfArea* CurrentDbfArea();
// True when the current area holds no table; reports 215 then.
bool CheckInUse(std::string_view operation);

// Names the table open in an area across calls that may close it (hooks,
// callbacks): Get() answers that table while it is open, and nullptr once it
// was closed, also when another table has been opened in its place.
class AreaRef {
 public:
  AreaRef() = default;
  // The table of the current area (none when the area is empty).
  static AreaRef Current();
  TDbfArea* Get() const;
  uint8_t Slot() const { return slot_; }

 private:
  AreaRef(uint8_t slot, uint64_t serial) : slot_(slot), serial_(serial) {}
  uint8_t slot_ = 0;
  uint64_t serial_ = 0;
};

// Puts the current area number back at the end of a scope (around a
// callback that may select other areas).
class KeepCurrentArea {
 public:
  KeepCurrentArea() : saved_(CurrentArea) {}
  ~KeepCurrentArea() { CurrentArea = saved_; }
  KeepCurrentArea(const KeepCurrentArea&) = delete;
  KeepCurrentArea& operator=(const KeepCurrentArea&) = delete;

 private:
  uint8_t saved_;
};

// Keeps the engine as it was while code outside it runs in the middle of
// an engine operation: a message window, a message box or the wait between
// two lock tries lets the program's event loop deliver events, and their
// handlers may read other tables (selecting those tables' areas) and leave
// error states of their own.  The operation under way goes on in its own
// area, with its own error state.
class KeepEngineState {
 public:
  KeepEngineState() = default;
  KeepEngineState(const KeepEngineState&) = delete;
  KeepEngineState& operator=(const KeepEngineState&) = delete;

 private:
  KeepCurrentArea area_;
  KeepError error_;
};

// Empties every slot and the memo driver table; shared open mode 66.
void StartWorkAreas();
// Closes areas 34, 35 and then 1..33, every one of them whatever fails on
// the way; the first failure is reported afterwards.
void StopWorkAreas();

// Options of a structured open, set one by one:
//   UseTable(path, UseOptions().Exclusive().Alias("old"))
struct UseOptions {
  UseOptions& Exclusive(bool on = true) { exclusive = on; return *this; }
  UseOptions& Alias(std::string name) { alias = std::move(name); return *this; }
  UseOptions& Buffer(ConvertedRecord* image, uint16_t bytes) { buffer = image; size = bytes; return *this; }
  UseOptions& Hooks(RecordHook onWrite, RecordHook onRead) {
    writeHook = std::move(onWrite);
    readHook = std::move(onRead);
    return *this;
  }

  bool exclusive = false;
  std::string alias;  // empty: the file's name
  ConvertedRecord* buffer = nullptr;  // the caller's image, or none
  uint16_t size = 0;                  // its size; 0 without a buffer
  RecordHook writeHook;
  RecordHook readHook;
};

// Opens a table in the current area from a path; no part of the path is
// read as a keyword.  The error number is 0 on success.  The table open in
// the area before is closed first; when that fails, its failure is reported
// and nothing is opened.  A table whose first record cannot be read does not
// open.
void UseTable(std::string_view path, const UseOptions& options = {});
// The command form: a file name, optionally followed by EXCLUSIVE and by
// ALIAS with a name.
void USE(std::string_view command, ConvertedRecord* buffer = nullptr, uint16_t size = 0);
void UseWithHooks(std::string_view command, ConvertedRecord* buffer, uint16_t size,
                  RecordHook writeHook, RecordHook readHook);

void Select(uint8_t area);
// Closes the table of the current area; the table file is closed (header
// and end-of-file mark written) whatever fails before, and the first
// failure is reported.
void CloseArea();
// Closes areas 1..33, every one whatever fails on the way; area 1 becomes
// current.
void CloseAll();
std::string AliasName();
std::string CurrentDbfName();
std::unique_ptr<IndexBlockBase>* IndexBlock();
bool GetMdxFlag();
void SetMdxFlag(bool present);
// Switches the current table between exclusive and shared use without
// closing it; 0 or the failing code (5 for a table opened exclusive, which
// stays so).
uint16_t ReopenExclusive(bool exclusive);

}  // namespace xbase
