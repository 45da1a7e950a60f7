/*
 * TXbDataSet carries out the Xbi operations over one engine work area. Each engine call goes
 * through Engine, which selects the dataset's area, runs the body, and turns the engine's error
 * state or its exceptions into a result code or an EXbiError. Opening selects an area, uses the
 * table, loads the field properties into TDbfFieldProps, and lays out one slot per field in the
 * record data. Moving keeps bofCrack_ and eofCrack_ for the framework's positions before the first
 * row and after the last row, while the engine stays on a real row. A bookmark is the row's number
 * as a native 32-bit integer.
 */
#include "xbase/dataset/xb_dataset.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

#include "xbase/dataset/blob_stream.h"
#include "xbase/dataset/field_classes.h"
#include "xbase/dataset/messages.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/ui_services.h"
#include "xbase/dataset/regional.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/engine.h"

namespace xbase {

using platform::TDataSetState;
using platform::TFieldType;

namespace {

// Bytes a field takes in the record data. For example, a character field of Length 10 takes 11
// bytes. A numeric field takes 4 bytes when it converts to an integer and 8 otherwise. An unknown
// type takes 0 bytes and so takes no room.
std::size_t SlotSize(const TDTField& f) {
  switch (f.FieldType) {
    case 'C': return f.Length + 1u;
    case 'D': return 8;
    case 'N':
    case 'F': return f.Kind == ConvertedKind::Integer ? 4 : 8;
    case 'L': return 2;
    case 'M': return 4;
    default: return 0;
  }
}

// An alias for a table opened by a dataset without a name: the file's name,
// or with the area's number when another area uses that name already.
std::string FreeAlias(const std::string& path, uint8_t area) {
  std::string dir, name, ext;
  FSplit(path, dir, name, ext);
  const std::string upper = UpperStr(name);
  // Each caller area other than this one is checked against the upper-cased name. For example,
  // "orders.dbf" opened in area 3, while area 1 has the alias ORDERS, gets the alias "orders_3".
  for (uint8_t n = 1; n <= kCallerAreas; ++n) {
    const TDbfArea* other = AreaAt(n);
    if (n != area && other != nullptr && other->Alias == upper) return name + "_" + std::to_string(area);
  }
  return name;
}

}  // namespace

void EnsureEngineStarted() {
  // The engine and the dataset module are started only when the engine is not running yet.
  if (EngineStarted()) return;
  StartEngine();
  StartDatasetModule();
}

// ---- TDbfFieldProps ----

void TDbfFieldProps::Load() {
  fields_.clear();
  const TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return;
  const uint8_t count = FieldCount();
  // Offsets are measured from the address of field 0. Field numbers start at 1, but area->Fields
  // starts at 0.
  const uint8_t* base = FieldAddress(0);
  for (uint8_t i = 1; i <= count; ++i) {
    TDTField f;
    f.Name = xbase::Field(i);
    f.FieldType = FieldType(i);
    f.Length = FieldLen(i);
    f.Decimals = FieldDec(i);
    f.Offset = static_cast<uint16_t>(FieldAddress(i) - base);
    f.Kind = ConvertedFieldKind(area->Fields[i - 1u]);
    fields_.push_back(std::move(f));
  }
}

int TDbfFieldProps::FieldNumber(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (platform::SameText(fields_[i].Name, name)) return static_cast<int>(i + 1);
  return 0;
}

// ---- Construction ----

TXbDataSet::TXbDataSet() = default;

TXbDataSet::~TXbDataSet() {
  // Closing needs the field lists; they go after it.
  DestroyingDataSet();
}

void TXbDataSet::SetDbfFileName(std::string_view path) {
  const bool wasActive = Active();
  // The dataset closes even when the new name is empty, and it then stays closed.
  Close();
  dbfFileName_ = AllTrim(path);
  if (dbfFileName_.empty()) return;
  // A name that ends in '.' is kept as given. Any other name goes through DefaultExtension with
  // "DBF".
  if (dbfFileName_.back() != '.') dbfFileName_ = DefaultExtension(dbfFileName_, "DBF");
  FileNameChanged();
  // The table opens again only if it was open before.
  if (wasActive) Open();
}

void TXbDataSet::Reopen() {
  if (!Active()) return;
  Close();
  Open();
}

void TXbDataSet::SetExclusive(bool exclusive) {
  // Setting the same value does nothing. A new value reopens an open table so that the new open
  // mode takes effect.
  if (exclusive == exclusive_) return;
  exclusive_ = exclusive;
  Reopen();
}

void TXbDataSet::SetReadOnly(bool readOnly) {
  if (readOnly == readOnly_) return;
  readOnly_ = readOnly;
  Reopen();
}

void TXbDataSet::SetHideDeletedRecs(bool hide) {
  if (hide == hideDeletedRecs_) return;
  // While closed, the flag is only stored; OpenWorkArea passes it to SetIgnoreDel.
  if (!Active()) {
    hideDeletedRecs_ = hide;
    return;
  }
  MoveEngine("HideDeletedRecs", [&] {
    hideDeletedRecs_ = hide;
    SetIgnoreDel(hide);
    // If the engine accepted the change, SkipIfHidden runs; MoveEngine then resyncs the framework
    // with wherever the engine ends up.
    if (EngineError.number == 0) SkipIfHidden();
  });
}

// ---- Engine access ----

int32_t TXbDataSet::RecordsMissingAtOpen() const {
  if (area_ == 0) return 0;
  const TDbfArea* area = AreaAt(area_);
  return area != nullptr ? area->RecordsMissingAtOpen : 0;
}

void TXbDataSet::SelectArea(std::string_view caller) {
  // Without an area, error 1103 is recorded in the engine's error state and CheckXbiResult raises
  // it, so no body runs without an area.
  if (area_ == 0) {
    {
      DeferErrors deferred;
      SetError(1103, MessageToAnsi("Database is not open") + " [" + Name + "." + std::string(caller) + "]");
    }
    CheckXbiResult(1103);
  }
  // Select is called only when another area is current.
  if (CurrentArea != area_) Select(area_);
}

int32_t TXbDataSet::Engine(std::string_view caller, const std::function<int32_t()>& body) {
  SelectArea(caller);
  DeferErrors deferred;
  // An operation may run inside an engine call that is under way (a filter
  // that reads fields while the engine navigates): that call's error state
  // is left as it was unless this operation fails.
  KeepError outer;
  ForgetError();
  try {
    int32_t code = body();
    // A body that answers 0 still fails when the engine's error number has been set.
    if (code == 0) code = EngineError.number;
    if (code != 0) outer.Dismiss();
    return code;
  } catch (const EInOutError& e) {
    outer.Dismiss();
    throw EXbiError(e.Code(), "Dataset error: " + ErrorText(e.Code()) + "\r\n" + e.what(), dbfFileName_);
  } catch (const EXbError& e) {
    outer.Dismiss();
    // 254 is used when the engine recorded no number of its own.
    const uint16_t number = EngineError.number != 0 ? EngineError.number : 254;
    GetErrorMessage();
    throw EXbiError(number, std::string("Dataset error: ") + e.what(), dbfFileName_);
  }
}

bool TXbDataSet::s_IsEmptyDbf() {
  bool empty = true;
  CheckXbiResult(Engine("s_IsEmptyDbf", [&] {
    empty = dBOF() && dEOF();
    return 0;
  }));
  return empty;
}

int32_t TXbDataSet::SafeGo(int32_t recNo) {
  bool moved = false;
  const int32_t code = Engine("SafeGo", [&] {
    moved = GoChecked(recNo);
    if (moved && EngineError.number == 0) bofCrack_ = eofCrack_ = false;
    return 0;
  });
  // If GoChecked does not move and no error occurs, the cursor goes to the end, as for a row that
  // cannot be reached.
  if (code != 0 || moved) return code;
  return XbiSetToEnd();
}

bool TXbDataSet::StoredBlank(const platform::TField& field) {
  if (field.FieldNo() < 1) return false;
  // The engine is first put on the active row, so the blank test reads that row.
  UpdateCursorPos();
  bool blank = false;
  CheckXbiResult(Engine("StoredBlank", [&] {
    blank = FieldIsBlank(static_cast<uint8_t>(field.FieldNo()));
    return 0;
  }));
  return blank;
}

// Needs an open area: the result of AreaAt is used directly.
ConvertedRecord& TXbDataSet::Converted() const { return *AreaAt(area_)->Converted; }

bool TXbDataSet::OemTable() const {
  const TDbfArea* area = AreaAt(area_);
  return area != nullptr && area->Oem;
}

// at() throws std::out_of_range for a field number outside 1 to the number of slots.
const TXbDataSet::Slot& TXbDataSet::SlotOf(int fieldNo) const { return slots_.at(static_cast<std::size_t>(fieldNo - 1)); }

void TXbDataSet::MoveEngine(std::string_view caller, const std::function<void()>& move) {
  // Pending edits are settled and the engine is put on the active row before the move. Afterwards,
  // ResyncFromEngine shows wherever the move left the engine.
  CheckBrowseMode();
  UpdateCursorPos();
  CursorPosChanged();
  CheckXbiResult(Engine(caller, [&] {
    move();
    return 0;
  }));
  ResyncFromEngine();
}

void TXbDataSet::ResyncFromEngine() {
  // Only a caller that did not settle the row first gets here editing.
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert || State() == TDataSetState::dsSetKey)
    SetState(TDataSetState::dsBrowse);
  CursorPosChanged();
  bool empty = false, atEnd = false;
  CheckXbiResult(Engine("ResyncFromEngine", [&] {
    empty = dBOF() && dEOF();
    atEnd = dEOF();
    return 0;
  }));
  // An empty table clears the buffer and sets both cracks. At the end, XbiSetToEnd puts the engine
  // back on the last row. Otherwise, both cracks are cleared around the engine's row.
  if (empty) {
    ClearActiveBuffer();
    bofCrack_ = eofCrack_ = true;
    Resync({});
  } else if (atEnd) {
    // Past the last row (a seek that found nothing): the last row shows.
    CheckXbiResult(XbiSetToEnd());
    Resync({});
  } else {
    bofCrack_ = eofCrack_ = false;
    Resync({true, false});
  }
  DoAfterScroll();
}

void TXbDataSet::LoadFilterRecord() {
  // The active buffer is parked and filled with the engine's current row, so that a filter reading
  // fields sees the candidate row. EndFilterRecord must follow to put the buffer back.
  SaveActiveBuffer();
  if (ActiveBuffer() != nullptr) EngineToBuffer(ActiveBuffer());
}

void TXbDataSet::EndFilterRecord() { RestoreActiveBuffer(); }

void TXbDataSet::PostBufferToEngine() {
  // Editing starts if it is not under way, so the active buffer holds the values that are written.
  if (State() != TDataSetState::dsEdit && State() != TDataSetState::dsInsert && State() != TDataSetState::dsSetKey)
    Edit();
  CheckXbiResult(Engine("PostBufferToEngine", [&] {
    BufferToEngine(ActiveBuffer(), -1);
    return 0;
  }));
}

void TXbDataSet::SyncEngineRecord() {
  // Inserting writes the buffer's values to the engine. In any other state, only the cursor
  // position is brought up to date.
  if (State() == TDataSetState::dsInsert) {
    CheckXbiResult(Engine("SyncEngineRecord", [&] {
      BufferToEngine(ActiveBuffer(), -1);
      return 0;
    }));
  } else {
    UpdateCursorPos();
  }
}

void TXbDataSet::DoBeforeRestore() {
  if (BeforeRestore) BeforeRestore(*this);
}

void TXbDataSet::DoAfterRestore() {
  if (AfterRestore) AfterRestore(*this);
}

// ---- Opening and closing ----

bool TXbDataSet::OpenWorkArea(const std::string& fileName) {
  fieldProps_.reset();
  slots_.clear();
  recordDataSize_ = 0;
  // If selecting fails, the area that was current before is selected again.
  const uint8_t remembered = CurrentArea;
  Select(area_);
  if (EngineError.number != 0) {
    CurrentArea = remembered;
    return false;
  }
  bool opened;
  {
    // AnsiTables holds the language setting only while the table opens, and the scope puts the old
    // value back afterwards.
    ScopedSetting<bool> ansi(AnsiTables, TableLanguage == TXbTableLanguage::tlAnsi);
    opened = OpenTable(fileName);
  }
  if (!opened) return false;
  area_ = CurrentArea;
  SetIgnoreDel(hideDeletedRecs_);
  fieldProps_ = std::make_unique<TDbfFieldProps>();
  fieldProps_->Load();
  // fieldsSet_ and fieldsDefaulted_ get one cleared flag per field.
  fieldsSet_.assign(static_cast<std::size_t>(fieldProps_->Count()), false);
  fieldsDefaulted_.assign(fieldsSet_.size(), false);
  if (EngineError.number != 0) {
    CloseWorkArea();
    return false;
  }
  return true;
}

uint16_t TXbDataSet::TableOpenMode() const {
  // Read-only: only reading; with exclusive use, nobody else may open the
  // file either.
  if (!readOnly_) return OpenModeOverride;
  // A table that is not read-only keeps the mode OpenModeOverride already holds.
  return exclusive_ ? kModeReadExclusive : kModeReadDenyNone;
}

bool TXbDataSet::OpenTable(const std::string& fileName) {
  ScopedSetting<uint16_t> mode(OpenModeOverride, TableOpenMode());
  std::string alias = AllTrim(Name);
  // The dataset's trimmed Name is the alias; without a Name, FreeAlias chooses one.
  if (alias.empty()) alias = FreeAlias(FullFileName(fileName), CurrentArea);
  UseTable(fileName, UseOptions().Exclusive(exclusive_).Alias(alias));
  return EngineError.number == 0 && CurrentDbfArea() != nullptr;
}

int32_t TXbDataSet::CloseWorkArea() {
  if (area_ == 0) return 0;
  // An open blob stream is finished first. Its exception goes to the application's handler, so the
  // close still goes ahead.
  if (openBlob_ != nullptr) {
    try {
      openBlob_->Finish();
    } catch (...) {
      platform::Application().HandleException();
    }
  }
  const int32_t code = Engine("CloseWorkArea", [&] {
    ClearCallbacks();
    UseTable("");
    return 0;
  });
  // area_ and the field properties are dropped even when the engine call failed; the code is still
  // returned.
  area_ = 0;
  fieldProps_.reset();
  return code;
}

int32_t TXbDataSet::XbiOpen() {
  // Without a file name, the result is kXbiNoFileName and the engine is not started.
  if (dbfFileName_.empty()) return kXbiNoFileName;
  EnsureEngineStarted();
  DeferErrors deferred;
  ForgetError();
  bool opened;
  try {
    opened = OpenWorkArea(dbfFileName_);
  } catch (const EInOutError& e) {
    throw EXbiError(e.Code(), "Dataset error: " + ErrorText(e.Code()) + "\r\n" + e.what(), dbfFileName_);
  } catch (const EXbError& e) {
    const uint16_t number = EngineError.number != 0 ? EngineError.number : 254;
    GetErrorMessage();
    throw EXbiError(number, std::string("Dataset error: ") + e.what(), dbfFileName_);
  }
  if (opened) return kXbiOk;
  // A failed open with no engine error number gives kXbiOpenFailed.
  return EngineError.number != 0 ? EngineError.number : kXbiOpenFailed;
}

int32_t TXbDataSet::XbiClose() { return CloseWorkArea(); }

std::string TXbDataSet::XbiErrorText(int32_t code) {
  // The pending error's own text is used when the code is the pending one; otherwise the generic
  // text for the number is used.
  if (code > 0 && EngineError.pending == code) return GetErrorText();
  return ErrorText(static_cast<uint16_t>(code));
}

void TXbDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  slots_.clear();
  if (!fieldProps_) platform::DatabaseError(Name + ".DbfFields undefined. Set Active to TRUE");
  // Slots begin at offset 1. For example, a character field of Length 10 followed by a date gives
  // slots {1,11} and {12,8}, and a record data size of 20.
  std::size_t size = 1;
  for (int i = 1; i <= fieldProps_->Count(); ++i) {
    const TDTField& f = fieldProps_->Field(i);
    const std::size_t bytes = SlotSize(f);
    slots_.push_back({size, bytes});
    size += bytes;
    TFieldType type;
    int fieldSize = 0;
    switch (f.FieldType) {
      case 'C': type = TFieldType::ftString; fieldSize = f.Length; break;
      case 'D': type = TFieldType::ftDate; break;
      case 'N':
      case 'F':
        type = f.Kind == ConvertedKind::Integer ? TFieldType::ftInteger : TFieldType::ftFloat;
        fieldSize = f.Length;
        break;
      case 'L': type = TFieldType::ftBoolean; break;
      case 'M': type = TFieldType::ftMemo; break;
      // The slot was already pushed before this point, so slots_ stays indexed by field number
      // even for a field without a FieldDef.
      default: continue;  // a type the dataset cannot show
    }
    platform::TFieldDef& def = FieldDefs().Add(f.Name, type, fieldSize);
    def.FieldNo = i;
  }
  recordDataSize_ = static_cast<uint16_t>(size);
}

uint16_t TXbDataSet::XbiGetRecordDataSize() {
  // The layout is worked out on first use, once field properties exist.
  if (recordDataSize_ == 0 && fieldProps_) InternalInitFieldDefs();
  return recordDataSize_;
}

platform::TFieldClass TXbDataSet::GetFieldClass(TFieldType type) {
  switch (type) {
    case TFieldType::ftInteger: return [] { return std::make_unique<TXbIntegerField>(); };
    case TFieldType::ftFloat: return [] { return std::make_unique<TXbFloatField>(); };
    case TFieldType::ftDate: return [] { return std::make_unique<TXbDateField>(); };
    default: return TXbPrimDataset::GetFieldClass(type);
  }
}

// ---- Moving ----

int32_t TXbDataSet::XbiSetToBegin() {
  return Engine("XbiSetToBegin", [&] {
    GoFirst();
    bofCrack_ = true;
    eofCrack_ = false;
    return 0;
  });
}

int32_t TXbDataSet::XbiSetToEnd() {
  return Engine("XbiSetToEnd", [&] {
    GoLast();
    eofCrack_ = true;
    bofCrack_ = false;
    return 0;
  });
}

int32_t TXbDataSet::XbiGetRecordCount() {
  int32_t count = 0;
  CheckXbiResult(Engine("XbiGetRecordCount", [&] {
    count = RecCount();
    return 0;
  }));
  return count;
}

int32_t TXbDataSet::XbiForceReread() {
  return Engine("XbiForceReread", [&] {
    SKIP(0);
    return 0;
  });
}

int32_t TXbDataSet::XbiGetRecord(char* buffer, int32_t& recNo) {
  // The cracks are answered without calling the engine.
  if (bofCrack_) return kXbiBof;
  if (eofCrack_) return kXbiEof;
  return Engine("XbiGetRecord", [&] {
    // The position after the last row holds no row.
    if (dEOF()) {
      eofCrack_ = true;
      return kXbiEof;
    }
    if (buffer != nullptr) {
      // Read again for what other workstations stored meanwhile, unless
      // the engine read it just now.
      if (!std::exchange(rowJustRead_, false)) SKIP(0);
      if (EngineError.number != 0) return static_cast<int32_t>(EngineError.number);
      EngineToBuffer(buffer);
    }
    recNo = xbase::RecNo();
    return 0;
  });
}

int32_t TXbDataSet::XbiGetNextRecord(char* buffer, int32_t& recNo) {
  if (eofCrack_) return kXbiEof;
  return Engine("XbiGetNextRecord", [&] {
    if (bofCrack_) {
      SKIP(0);  // the engine already stands on the first visible row
      bofCrack_ = false;
    } else if (!dEOF()) {
      SKIP(1);
    }
    if (EngineError.number != 0) return static_cast<int32_t>(EngineError.number);
    if (!dEOF()) {
      if (buffer != nullptr) EngineToBuffer(buffer);
      recNo = xbase::RecNo();
      return 0;
    }
    // After running past the end, the engine steps back onto the last row, and eofCrack_ marks the
    // position after it.
    if (!dBOF()) SKIP(-1);  // back onto the last row
    eofCrack_ = true;
    return EngineError.number != 0 ? static_cast<int32_t>(EngineError.number) : kXbiEof;
  });
}

int32_t TXbDataSet::XbiGetPriorRecord(char* buffer, int32_t& recNo) {
  if (bofCrack_) return kXbiBof;
  return Engine("XbiGetPriorRecord", [&] {
    // Leaving the end crack: the engine is already on the last row, so SKIP(0) rereads it instead
    // of stepping back.
    if (eofCrack_) {
      SKIP(0);
      eofCrack_ = false;
    } else if (!dBOF()) {
      SKIP(-1);
    }
    if (EngineError.number != 0) return static_cast<int32_t>(EngineError.number);
    if (dBOF()) {
      bofCrack_ = true;
      return kXbiBof;
    }
    if (buffer != nullptr) EngineToBuffer(buffer);
    recNo = xbase::RecNo();
    return 0;
  });
}

// The bookmark holds the row's number, so going to it is a checked move to that number.
int32_t TXbDataSet::XbiGotoBookmark(const void* bookmark) { return SafeGo(LoadNative<int32_t>(bookmark)); }

int32_t TXbDataSet::XbiSetToBookmark(void* bookmark) {
  return Engine("XbiSetToBookmark", [&] {
    StoreNative<int32_t>(bookmark, xbase::RecNo());
    return 0;
  });
}

int32_t TXbDataSet::XbiCompareBookmarks(const void* a, const void* b, int32_t& result) {
  const int32_t x = LoadNative<int32_t>(a);
  const int32_t y = LoadNative<int32_t>(b);
  // Gives -1, 0 or 1; for example, 7 against 12 gives 0 - 1 = -1.
  result = (x > y) - (x < y);
  return 0;
}

bool TXbDataSet::XbiLocateRecord(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
                                 bool syncCursor, platform::TLocateOptions options) {
  SelectArea("Locate");
  // The engine passes over a name it does not know; the dataset refuses it.
  std::vector<const TDTField*> fields;
  // The names are split at ';' and trimmed; for example, "NAME; CITY" gives NAME and CITY. An
  // unknown name raises error 220 before the engine is asked.
  for (std::string_view rest = keyFields;;) {
    const std::size_t semicolon = rest.find(';');
    const std::string name = AllTrim(rest.substr(0, semicolon));
    const int n = fieldProps_ ? fieldProps_->FieldNumber(name) : 0;
    if (n == 0) {
      {
        DeferErrors deferred;
        SetError(220, "Unrecognized field name [Locate(" + name + ")]");
      }
      CheckXbiResult(220);
    }
    fields.push_back(&fieldProps_->Field(n));
    if (semicolon == std::string_view::npos) break;
    rest.remove_prefix(semicolon + 1);
  }
  std::vector<LocateValue> values;
  // Each key value is converted by its variant type. A value of any other type, or a date that
  // does not decode, stays a default LocateValue.
  for (std::size_t i = 0; i < keyValues.size(); ++i) {
    const platform::Variant& v = keyValues[i];
    LocateValue value;
    if (const auto* b = std::get_if<bool>(&v)) value = *b;
    if (const auto* n = std::get_if<int64_t>(&v)) value = *n;
    if (const auto* d = std::get_if<double>(&v)) value = *d;
    if (const auto* s = std::get_if<std::string>(&v)) {
      // A whole-value match compares the stored field with its trailing
      // blanks: the value gets them too.
      std::string text = *s;
      // For example, "Smith" against a character field of Length 10 becomes "Smith" followed by
      // five blanks.
      if (!options.partialKey && i < fields.size() && fields[i]->FieldType == 'C' && text.size() < fields[i]->Length)
        text.resize(fields[i]->Length, ' ');
      value = std::move(text);
    }
    if (const auto* date = std::get_if<platform::TVarDate>(&v)) {
      int y, m, d;
      if (platform::DecodeDate(date->value, y, m, d)) value = LocateDate{y, m, d};
    }
    values.push_back(std::move(value));
  }
  bool found = false;
  CheckXbiResult(Engine("Locate", [&] {
    const int32_t start = xbase::RecNo();
    // Without moving, the found row is read into the temporary buffer and
    // the engine goes back.
    found = LocateFields(keyFields, values, options.caseInsensitive, !options.partialKey, true);
    // On an engine error, the body answers 0 and Engine reports the engine's number.
    if (EngineError.number != 0) return 0;
    if (found && syncCursor) bofCrack_ = eofCrack_ = false;
    // Without syncing, the found row is copied into TempBuffer and the engine goes back to the row
    // it started from.
    if (found && !syncCursor) {
      EngineToBuffer(TempBuffer());
      GoChecked(start);
    }
    return 0;
  }));
  return found;
}

}  // namespace xbase
