// The dataset's writes: new rows, posts merged with what other workstations
// stored meanwhile, deletes, each under its engine lock.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/os/clock.h"
#include "platform/os/ui_services.h"
#include "xbase/dataset/messages.h"
#include "xbase/dataset/regional.h"
#include "xbase/dataset/xb_dataset.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/engine.h"

namespace xbase {

using platform::TDataSetState;

// ---- Fields set while editing ----

bool TXbDataSet::FieldSet(int fieldNo) const {
  const std::size_t n = static_cast<std::size_t>(fieldNo - 1);
  return n < fieldsSet_.size() && fieldsSet_[n];
}

void TXbDataSet::MarkFieldSet(int fieldNo) {
  const std::size_t n = static_cast<std::size_t>(fieldNo - 1);
  if (n >= fieldsSet_.size()) return;
  fieldsDefaulted_[n] = defaulting_ && (fieldsDefaulted_[n] || !fieldsSet_[n]);
  fieldsSet_[n] = true;
}

void TXbDataSet::ForgetFieldsSet() {
  fieldsSet_.assign(fieldsSet_.size(), false);
  fieldsDefaulted_.assign(fieldsSet_.size(), false);
}

std::optional<std::vector<char>> TXbDataSet::RowAsStored() {
  if (State() != TDataSetState::dsEdit) return std::nullopt;
  UpdateCursorPos();
  std::optional<std::vector<char>> stored;
  CheckXbiResult(Engine("RowAsStored", [&] {
    stored = StoredRow();
    return 0;
  }));
  return stored;
}

void TXbDataSet::SetDefaults(const std::function<void()>& fill) { SetDefaults(fill, RowAsStored()); }

void TXbDataSet::SetDefaults(const std::function<void()>& fill, const std::optional<std::vector<char>>& stored) {
  // The defaults go by the row as stored now: a field this workstation has
  // not set takes what another one stored since editing began, as the post
  // would write it.
  if (State() == TDataSetState::dsEdit && stored && editBase_.size() == stored->size()) {
    char* row = ActiveBuffer();
    for (int i = 1; i <= fieldProps_->Count(); ++i) {
      if (FieldSet(i)) continue;
      const Slot& slot = SlotOf(i);
      std::memcpy(row + slot.offset, stored->data() + slot.offset, slot.size);
      std::memcpy(editBase_.data() + slot.offset, stored->data() + slot.offset, slot.size);
    }
  }
  defaulting_ = true;
  struct Done {
    bool& defaulting;
    ~Done() { defaulting = false; }
  } done{defaulting_};
  fill();
}

void TXbDataSet::InternalEdit() {
  TXbPrimDataset::InternalEdit();
  ForgetFieldsSet();
  const char* row = ActiveBuffer();
  editBase_.assign(row, row + XbiGetRecordDataSize());
}

void TXbDataSet::InternalCancel() {
  ClearActiveBuffer();
  ForgetFieldsSet();
  editBase_.clear();
}

std::string TXbDataSet::SlotText(const char* buffer, int fieldNo) const {
  const TDTField& f = fieldProps_->Field(fieldNo);
  const char* at = buffer + SlotOf(fieldNo).offset;
  switch (f.FieldType) {
    case 'C': {
      std::string text(at + 1, std::min<std::size_t>(static_cast<uint8_t>(at[0]), f.Length));
      return TrimRightStr(text);
    }
    case 'D': {
      int y, m, d;
      const double value = LoadNative<double>(at);
      return value != 0 && platform::DecodeDate(value, y, m, d) ? DateText(y, m, d) : std::string();
    }
    case 'N':
    case 'F':
      return f.Kind == ConvertedKind::Integer ? IntStr(LoadNative<int32_t>(at), 0)
                                              : FixedText(LoadNative<double>(at), f.Decimals);
    case 'L': return at[0] != 0 ? "Yes" : "No";
    case 'M': return "(memo)";
    default: return {};
  }
}

std::string PostConflictQuestion(const TXbPostConflict& conflict) {
  return "Another workstation stored \"" + conflict.Field->DisplayName() + "\" anew while you edited it.\n\n" +
         "Stored now: " + conflict.Theirs + "\nYours: " + conflict.Mine + "\n\nKeep yours?";
}

bool TXbDataSet::SameValue(const char* a, const char* b, int fieldNo) const {
  // Memos by their block: a memo stored anew has blocks of its own.
  if (fieldProps_->Field(fieldNo).FieldType == 'M') {
    const std::size_t at = SlotOf(fieldNo).offset;
    return LoadNative<int32_t>(a + at) == LoadNative<int32_t>(b + at);
  }
  return SlotText(a, fieldNo) == SlotText(b, fieldNo);
}

bool TXbDataSet::KeepMine(platform::TField& field, const std::string& mine, const std::string& theirs) {
  const TXbPostConflict conflict{&field, mine, theirs};
  // Asked in the middle of the post: the row is written on afterwards.
  const KeepEngineState kept;
  if (OnPostConflict) return OnPostConflict(*this, conflict);
  return platform::Ui().MessageBox(PostConflictQuestion(conflict), "Changed on another workstation",
                                   platform::MsgIcon::Question, platform::MsgButtons::YesNo) == platform::MsgResult::Yes;
}

// ---- Writing ----

int32_t TXbDataSet::XbiInitRecord(char*) {
  ForgetFieldsSet();
  return Engine("XbiInitRecord", [&] {
    ClearRecord();
    return 0;
  });
}

int32_t TXbDataSet::XbiAppendRecord(char* buffer) {
  buffer[0] = 0;
  // A new row holds what was set in it; every other field stays blank.
  int32_t code = Engine("XbiAppendRecord", [&] {
    ClearRecord();
    BufferToEngine(buffer, -1);
    return 0;
  });
  if (code == 0) code = s_AppendWithLock();
  if (code == 0) {
    bofCrack_ = eofCrack_ = false;
    ForgetFieldsSet();
  }
  return code;
}

int32_t TXbDataSet::XbiInsertRecord(char* buffer) { return XbiAppendRecord(buffer); }

int32_t TXbDataSet::XbiDeleteRecord() {
  const int32_t code = s_DeleteWithLock();
  // An empty table stands before its first and after its last row.
  if (code == 0 && s_IsEmptyDbf()) bofCrack_ = eofCrack_ = true;
  return code;
}

int32_t TXbDataSet::XbiUpdateRecord(char* buffer) {
  if (bofCrack_) return kXbiBof;
  if (eofCrack_) return kXbiEof;
  struct Posting {
    TXbDataSet& set;
    ~Posting() { set.postBuffer_ = nullptr; }
  } posting{*this};
  postBuffer_ = buffer;
  int32_t code;
  // The user settles what other workstations stored meanwhile before the
  // row is locked; what they store while the user decides is settled in
  // another round.
  do {
    SettleConflicts(buffer);
    // The question's window may have let the engine move meanwhile.
    UpdateCursorPos();
    unsettled_ = false;
    code = s_ReplaceWithLock();
  } while (code == 0 && unsettled_);
  if (code == 0) {
    ForgetFieldsSet();
    editBase_.clear();
  }
  return code;
}

std::optional<std::vector<char>> TXbDataSet::StoredRow() {
  if (!ReadCurrentAgain()) return std::nullopt;
  std::vector<char> stored(XbiGetRecordDataSize(), 0);
  EngineToBuffer(stored.data());
  return stored;
}

bool TXbDataSet::Unsettled(const std::vector<char>& stored, const char* buffer, int fieldNo) const {
  return FieldSet(fieldNo) && editBase_.size() == stored.size() &&
         !SameValue(stored.data(), editBase_.data(), fieldNo) && !SameValue(stored.data(), buffer, fieldNo);
}

void TXbDataSet::SettleConflicts(char* buffer) {
  std::optional<std::vector<char>> read;
  CheckXbiResult(Engine("XbiUpdateRecord", [&] {
    read = StoredRow();
    return 0;
  }));
  // A row that could not be read has nothing to settle against.
  if (!read) return;
  std::vector<char>& stored = *read;
  for (int i = 1; i <= fieldProps_->Count(); ++i) {
    if (!Unsettled(stored, buffer, i)) continue;
    platform::TField* field = FindField(fieldProps_->Field(i).Name);
    if (field == nullptr) continue;
    const bool memo = fieldProps_->Field(i).FieldType == 'M';
    if (!fieldsDefaulted_[static_cast<std::size_t>(i - 1)] &&
        KeepMine(*field, memo ? "the memo as you typed it" : SlotText(buffer, i),
                 memo ? "the memo as stored now" : SlotText(stored.data(), i)))
      continue;
    // The stored value stays, and the row shows it.
    const Slot& slot = SlotOf(i);
    std::memcpy(buffer + slot.offset, stored.data() + slot.offset, slot.size);
    fieldsSet_[static_cast<std::size_t>(i - 1)] = false;
  }
  // What the user has seen now is what this post goes by.
  if (editBase_.size() == stored.size()) editBase_ = std::move(stored);
}

bool TXbDataSet::MergeAndReplace() {
  char* buffer = postBuffer_;
  if (buffer == nullptr) {
    Replace();
    return true;
  }
  // The row as stored now, read under its lock: fields this workstation
  // did not set keep what is stored, whoever stored it.
  const std::optional<std::vector<char>> stored = StoredRow();
  if (!stored || EngineError.number != 0) return true;
  // A field stored anew since the user was asked is asked again, without
  // the lock.
  for (int i = 1; i <= fieldProps_->Count(); ++i)
    if (Unsettled(*stored, buffer, i)) {
      unsettled_ = true;
      return false;
    }
  // Marked deleted or not as stored now: a post changes values, not that.
  buffer[0] = Converted().Deleted() ? 1 : 0;
  BufferToEngine(buffer, -1);
  Replace();
  return true;
}

void TXbDataSet::Post() {
  const TDataSetState state = State();
  if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert && state != TDataSetState::dsSetKey) return;
  if (state == TDataSetState::dsEdit) {
    // A row nobody changed is not written back over what another
    // workstation may have stored meanwhile.
    UpdateRecordForPost();
    if (!Modified()) {
      Cancel();
      return;
    }
  }
  TXbPrimDataset::Post();
  if (s_IsEmptyDbf()) Resync({});
}

bool TakeLockWaiting(const std::function<bool()>& attempt) {
  using Clock = std::chrono::steady_clock;
  constexpr int64_t kStepMs = 10;
  const auto end = Clock::now() + std::chrono::milliseconds(std::max(LockWaitMilliseconds, 0));
  for (;;) {
    if (attempt()) return true;
    if (EngineError.number != 0 || EngineError.halting) return false;
    const int64_t left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    {
      const KeepEngineState kept;
      platform::Ui().ProcessPendingPaint();
    }
    platform::SleepMilliseconds(std::min(left, kStepMs));
  }
}

bool TXbDataSet::RetryAfterLockFailure(std::string_view operation) {
  ShowEngineMessage("Lock failed [%s]", {operation});
  return false;
}

int32_t TXbDataSet::LockedWrite(std::string_view caller, std::string_view name, bool (*lock)(),
                                const std::function<bool()>& write, bool skipIfHidden) {
  if (!GetCanModify()) platform::DatabaseError("Cannot modify a read-only dataset", Name);
  for (;;) {
    bool lockFailed = false;
    const int32_t code = Engine(caller, [&]() -> int32_t {
      if (!TakeLockWaiting(lock)) {
        if (EngineError.number != 0) return EngineError.number;
        lockFailed = true;
        return 0;
      }
      bool written;
      try {
        written = write();
      } catch (...) {
        const KeepError failure;
        Unlock();
        throw;
      }
      if (!written && EngineError.number == 0) {
        // Nothing was written, by choice: the lock goes, the row stays.
        Unlock();
        return 0;
      }
      if (EngineError.number != 0) {
        // Nothing was written: the lock goes, the failure stays.
        {
          const KeepError failure;
          Unlock();
        }
        return EngineError.number;
      }
      if (!skipIfHidden || !SkipIfHidden()) Unlock();
      return 0;
    });
    if (!lockFailed) return code;
    // Nothing is written: the caller keeps the row being edited and can
    // try again or cancel.
    if (!RetryAfterLockFailure(name)) throw EXbLockFailed(name);
  }
}

// An engine write that always writes, as LockedWrite takes it.
template <void (*write)()>
bool Always() {
  write();
  return true;
}

int32_t TXbDataSet::s_AppendWithLock() {
  return LockedWrite("s_AppendWithLock", "Insert", ALock, Always<xbase::Append>, true);
}
int32_t TXbDataSet::s_DeleteWithLock() { return LockedWrite("s_DeleteWithLock", "Delete", RLock, Always<DeleteRec>, true); }
int32_t TXbDataSet::s_ReplaceWithLock() {
  return LockedWrite("s_ReplaceWithLock", "Post", RLock, [this] { return MergeAndReplace(); }, true);
}
int32_t TXbDataSet::s_RestoreWithLock() {
  return LockedWrite("s_RestoreWithLock", "Restore", RLock, Always<RecallRec>, false);
}

}  // namespace xbase
