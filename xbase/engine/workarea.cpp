#include "xbase/engine/workarea.h"

#include <array>
#include <exception>
#include <memory>

#include "xbase/engine/dbf.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"

namespace xbase {

uint16_t SharedOpenMode = kModeReadWriteDenyNone;

namespace {

std::array<std::unique_ptr<TDbfArea>, kAreaSlots + 1> g_areas;  // slot 0 unused
// Which open put the table of each slot there (see AreaRef).
std::array<uint64_t, kAreaSlots + 1> g_serials{};
uint64_t g_lastSerial = 0;

constexpr std::size_t kAliasMax = 64;

bool AliasInUse(const std::string& alias) {
  for (uint8_t n = 1; n <= kCallerAreas; ++n)
    if (n != CurrentArea && g_areas[n] && g_areas[n]->Alias == alias) return true;
  return false;
}

// The steps of closing run one after the other, each whatever the ones
// before it did.  The first failure (an error stored, or an exception) is the
// one the caller learns: the steps after it run quietly, and Finish() passes
// its exception on.
class CloseSteps {
 public:
  template <typename Step>
  void Run(Step&& step) {
    if (failure_ || EngineError.number != 0) {
      RunQuietly(step);
      return;
    }
    try {
      step();
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  void Finish() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

// Closes the current area after its open failed; the open's failure is the
// one reported.
void CloseFailedOpen() { RunQuietly([] { CloseArea(); }); }

// What USE opens, with its options.
struct OpenRequest {
  std::string path;     // as the caller wrote it, letter case kept
  std::string command;  // the text that names the open in messages
  UseOptions options;
};

// The rest of USE once the table is in the current area.
void SetUpOpenedArea(OpenRequest& req);

// Opens a table into the current area, which is empty.  Every failure
// leaves the area empty before it is reported.
void OpenIntoCurrentArea(OpenRequest req) {
  auto area = std::make_unique<TDbfArea>();
  area->FileName = DefaultExtension(FullFileName(req.path), "DBF");
  UseOptions& options = req.options;
  if (options.alias.empty()) {
    std::string dir, name, ext;
    FSplit(area->FileName, dir, name, ext);
    options.alias = name;
  }
  area->Alias = UpperStr(options.alias);

  bool exclusive = options.exclusive || SharedOpenMode == kModeReadWriteExclusive;
  uint8_t mode = exclusive ? kModeReadWriteExclusive : static_cast<uint8_t>(SharedOpenMode & 0xFF);
  if (!NetworkMode) {
    exclusive = true;
    mode = kModeReadWriteExclusive;
  }
  if (OpenModeOverride != kNoOpenModeOverride) mode = static_cast<uint8_t>(OpenModeOverride & 0xFF);
  area->Oem = !AnsiTables;
  area->Exclusive = exclusive;

  const uint8_t savedMode = FileMode;
  FileMode = mode;
  bool opened;
  try {
    opened = OpenDbf(*area);
  } catch (...) {
    FileMode = savedMode;
    throw;
  }
  FileMode = savedMode;
  if (!opened) return;

  g_areas[CurrentArea] = std::move(area);
  g_serials[CurrentArea] = ++g_lastSerial;
  // From here on a failure closes the area again, also when it is raised.
  try {
    SetUpOpenedArea(req);
  } catch (...) {
    CloseFailedOpen();
    throw;
  }
}

// The rest of USE once the table is in the current area: buffer, alias,
// hooks, position and memo file.  A failure closes the area before it is
// reported; the first failure is the one reported.
void SetUpOpenedArea(OpenRequest& req) {
  TDbfArea& a = *CurrentDbfArea();
  UseOptions& options = req.options;
  const uint16_t converted = ConvertedSize(a);
  if (options.buffer != nullptr) {
    if (options.size == converted) {
      options.buffer->Layout(a.Fields);
      a.Converted = options.buffer;
    }
  } else {
    options.size = converted;
    a.OwnedConverted = std::make_unique<ConvertedRecord>(std::span<const TDbfFieldDesc>(a.Fields));
    a.Converted = a.OwnedConverted.get();
  }
  if (options.size != converted) {
    CloseFailedOpen();
    SetError(266, "Database record/buffer size mismatch: " + req.command + " [USE()]\n\rRecord Size=" +
                      std::to_string(converted) + ", Buffer Size=" + std::to_string(options.size));
    return;
  }
  if (AliasInUse(a.Alias)) {
    std::string alias = a.Alias;
    CloseFailedOpen();
    SetError(220, "Alias name \"" + alias + "\" already in use. [USE]");
    return;
  }
  a.WriteHook = std::move(options.writeHook);
  a.ReadHook = std::move(options.readHook);
  if (a.RecCount > 0) {
    GoTop();
    // A first record that cannot be read fails the open.
    if (EngineError.number != 0) {
      CloseFailedOpen();
      return;
    }
  } else {
    ClearRecord();
    a.Bof = a.Eof = true;
    a.RecNo = 0;
  }
  a.Swap.Layout(a.Fields);
  if (a.HasMemo && MemoHooks.OpenMemofile) {
    uint16_t number;
    {
      DeferErrors deferred;
      ClearError();
      MemoHooks.OpenMemofile(a.FileName);
      number = EngineError.number;
    }
    if (number != 0) {
      CloseFailedOpen();
      SetError(number, "Problem opening memo file [USE(" + req.command + ",<@Buffer>," +
                           std::to_string(converted) + ")]");
    }
  }
}

// The same checks of the caller's buffer for both forms of USE.
bool BufferMatchesSize(const ConvertedRecord* buffer, uint16_t size, const std::string& command) {
  if ((buffer == nullptr) != (size == 0)) {
    SetError(220, "Buffer is NIL or size is zero, attempting to open " + command + " [USE]");
    return false;
  }
  return true;
}

}  // namespace

TDbfArea* AreaAt(uint8_t n) { return n >= 1 && n <= kAreaSlots ? g_areas[n].get() : nullptr; }
TDbfArea* CurrentDbfArea() { return AreaAt(CurrentArea); }

bool CheckInUse(std::string_view operation) {
  if (CurrentDbfArea() != nullptr) return false;
  SetError(215, "No database in use [" + std::string(operation) + "]  WorkArea = " + std::to_string(CurrentArea));
  return true;
}

void StartWorkAreas() {
  SharedOpenMode = kModeReadWriteDenyNone;
  for (auto& slot : g_areas) slot.reset();
  ClearMemoHooks();
}

AreaRef AreaRef::Current() {
  return CurrentDbfArea() != nullptr ? AreaRef(CurrentArea, g_serials[CurrentArea]) : AreaRef();
}

TDbfArea* AreaRef::Get() const {
  return slot_ != 0 && g_areas[slot_] && g_serials[slot_] == serial_ ? g_areas[slot_].get() : nullptr;
}

void StopWorkAreas() {
  ClearError();
  CloseSteps steps;
  for (uint8_t n : {uint8_t{34}, uint8_t{35}}) {
    steps.Run([n] {
      CurrentArea = n;
      CloseArea();
    });
  }
  steps.Run([] { CloseAll(); });
  for (auto& slot : g_areas) slot.reset();
  steps.Finish();
}

void UseTable(std::string_view path, const UseOptions& options) {
  ClearError();
  CloseArea();
  if (EngineError.number != 0) return;  // the table that was open did not close cleanly
  if (AllTrim(path).empty()) return;
  const std::string command(path);
  if (!BufferMatchesSize(options.buffer, options.size, command)) return;
  OpenIntoCurrentArea({command, command, options});
}

void UseWithHooks(std::string_view command, ConvertedRecord* buffer, uint16_t size, RecordHook writeHook,
                  RecordHook readHook) {
  ClearError();
  CloseArea();
  if (EngineError.number != 0) return;  // the table that was open did not close cleanly
  std::string original = AllTrim(command);
  if (original.empty()) return;
  std::string upper = UpperStr(original) + " ";
  original += " ";
  if (upper.find("LINKED LIST") != std::string::npos || upper.find("VIRTUAL FILE") != std::string::npos) {
    SetError(1101, "[USE(" + upper + ",<@Buffer>,<size>)]");
    return;
  }
  if (!BufferMatchesSize(buffer, size, upper)) return;
  UseOptions options;
  options.Exclusive(ExtractKeyword(" EXCLUSIVE", upper, &original));
  if (std::size_t p = upper.find(" ALIAS "); p != std::string::npos) {
    std::string alias = upper.substr(p + 7, kAliasMax);
    options.Alias(alias.substr(0, alias.find(' ')));
    upper.resize(p);
    original.resize(p);
    upper = AllTrim(upper);
    original = AllTrim(original);
  }
  options.Buffer(buffer, size).Hooks(std::move(writeHook), std::move(readHook));
  // The file name keeps the letter case it was given in.
  OpenIntoCurrentArea({original, upper, std::move(options)});
}

void USE(std::string_view command, ConvertedRecord* buffer, uint16_t size) {
  UseWithHooks(command, buffer, size, nullptr, nullptr);
}

void Select(uint8_t n) {
  ClearError();
  if (n >= 1 && n <= kCallerAreas) {
    CurrentArea = n;
    return;
  }
  if (n == 0) {
    for (uint8_t i = 1; i <= kCallerAreas; ++i) {
      if (!g_areas[i]) {
        CurrentArea = i;
        return;
      }
    }
    SetError(220, "No free workarea available [Select(0)]");
    return;
  }
  SetError(220, "Invalid workarea selected = [Select(" + std::to_string(n) + ")]");
}

void CloseArea() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return;
  ClearError();
  if (area->CallbacksRunning > 0) {
    // A filter or WHILE callback closing the table it is deciding for: the
    // move under way still works on it.
    SetError(214, area->FileName + " is being moved through [CloseArea]");
    return;
  }
  const uint8_t slot = CurrentArea;
  // Whatever fails on the way, the table file is closed last, with the
  // header and end-of-file mark it is due.
  CloseSteps steps;
  steps.Run([] {
    if (IsIndexActive() && IndexHooks.CloseIndexes) IndexHooks.CloseIndexes();
  });
  steps.Run([] { RefreshRecCount(); });
  steps.Run([] { Unlock(); });
  area->Swap = ConvertedRecord();
  steps.Run([area] {
    if (area->HasMemo && MemoHooks.CloseMemofile) MemoHooks.CloseMemofile();
  });
  steps.Run([area] {
    if (!ParserHooks.FreeExpr) return;
    if (area->FilterExpr != nullptr) ParserHooks.FreeExpr(area->FilterExpr);
    if (area->WhileExpr != nullptr) ParserHooks.FreeExpr(area->WhileExpr);
  });
  std::unique_ptr<TDbfArea> closing = std::move(g_areas[slot]);
  steps.Run([&closing] { CloseDbf(*closing); });
  steps.Finish();
}

void CloseAll() {
  ClearError();
  CloseSteps steps;
  for (uint8_t n = 1; n <= kCallerAreas; ++n) {
    steps.Run([n] {
      CurrentArea = n;
      CloseArea();
    });
  }
  CurrentArea = 1;
  steps.Finish();
}

std::string AliasName() {
  TDbfArea* area = CurrentDbfArea();
  return area ? area->Alias : std::string();
}

std::string CurrentDbfName() {
  TDbfArea* area = CurrentDbfArea();
  return area ? area->FileName : std::string();
}

std::unique_ptr<IndexBlockBase>* IndexBlock() {
  TDbfArea* area = CurrentDbfArea();
  return area ? &area->Index : nullptr;
}

bool GetMdxFlag() {
  TDbfArea* area = CurrentDbfArea();
  return area != nullptr && !IsDbase2(*area) && area->Header[28] != 0;
}

void SetMdxFlag(bool present) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || IsDbase2(*area)) return;
  if (present == (area->Header[28] == 1)) return;
  area->Header[28] = present ? 1 : 0;
  if (area->WriteState == kWriteClean) area->WriteState = kWriteRewritten;
}

uint16_t ReopenExclusive(bool exclusive) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return platform::dos::kInvalidHandle;
  if (area->Exclusive && !area->Reopened) return platform::dos::kAccessDenied;
  const platform::ShareMode share = exclusive ? platform::ShareMode::Exclusive : platform::ShareMode::DenyNone;
  // Locks are physical only in shared use.  Going shared, the area's locks
  // are taken while nobody else can have the file; going exclusive, they are
  // released once nobody else can.
  const bool toShared = area->Exclusive && !exclusive;
  const bool toExclusive = !area->Exclusive && exclusive;
  if (toShared) {
    if (uint32_t rc = SetPhysicalLocks(*area, true); rc != 0) return static_cast<uint16_t>(rc);
  }
  if (uint16_t rc = area->File.ChangeShare(share); rc != 0) {
    if (toShared) SetPhysicalLocks(*area, false);
    return rc;
  }
  // A release that fails leaves a lock of this open file only, which nobody
  // else can meet while the table is exclusive; the next switch takes it
  // over and closing the file ends it.
  if (toExclusive) SetPhysicalLocks(*area, false);
  DropReadAhead(*area);
  area->Reopened = exclusive;
  area->Exclusive = exclusive;
  // Exclusive use begins with the exact count: rows a peer appended just
  // before the switch are counted (exclusive areas never refresh it).
  if (toExclusive) ReconcileRecCount(*area);
  return 0;
}

}  // namespace xbase
