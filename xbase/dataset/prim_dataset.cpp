/*
 * Adapts the platform dataset's buffer-based cursor to the Xbi primitives of a record source, each
 * of which answers a code that CheckXbiResult turns into an EXbiError unless it is kXbiOk.
 * InternalOpen lays out every record buffer as the source's record data, then calculated fields,
 * then four bytes per blob field, then a six-byte info block, then the bookmark. The buffer
 * methods use the offsets of that layout, so they rely on InternalOpen having run. Moves, reads,
 * posts and searches call the source and then resync the dataset's buffers, firing the scroll
 * events around them.
 */
#include "xbase/dataset/prim_dataset.h"

#include <cstring>
#include <exception>

namespace xbase {

using platform::TDataSetState;

namespace {

// Bytes 0 to 3 hold the int32 record number, byte 4 is not written by any method here, and byte 5
// holds the bookmark flag.
constexpr std::size_t kInfoSize = 6;  // record number, reserved byte, flag

}  // namespace

// Because it is called in this destructor, virtual calls it makes reach this class's overrides;
// from the base destructor they would reach only the base's.
TXbPrimDataset::~TXbPrimDataset() { DestroyingDataSet(); }

// The open-failed, BOF and EOF codes are reported by number and a missing file name by its own
// text; every other code goes through XbiErrorText, and all cases but the missing name carry the
// error file.
void TXbPrimDataset::CheckXbiResult(int32_t code) {
  switch (code) {
    case kXbiOk: return;
    case kXbiOpenFailed:
    case kXbiBof:
    case kXbiEof: throw EXbiError(code, "Dataset error: " + std::to_string(code), ErrorFile());
    case kXbiNoFileName: throw EXbiError(code, "Missing DbfFilename property");
    default: throw EXbiError(code, "Dataset error: " + XbiErrorText(code), ErrorFile());
  }
}

// It answers only the decimal number, so a default-case message reads the same as the numbered
// ones.
std::string TXbPrimDataset::XbiErrorText(int32_t code) { return std::to_string(code); }

// ---- Record buffers ----

char* TXbPrimDataset::AllocRecordBuffer() { return new char[bufferSize_](); }

// The caller's pointer is nulled after the delete, so a second free of the same variable deletes
// nullptr and does nothing.
void TXbPrimDataset::FreeRecordBuffer(char*& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

// memcpy is used because the info block's offset follows variable-sized areas and need not be
// aligned for an int32.
void TXbPrimDataset::SetRecNoOf(char* buffer, int32_t recNo) const {
  std::memcpy(buffer + infoStart_, &recNo, sizeof recNo);
}

int32_t TXbPrimDataset::RecNoOf(const char* buffer) const {
  int32_t recNo;
  std::memcpy(&recNo, buffer + infoStart_, sizeof recNo);
  return recNo;
}

// The bookmark sits right after the info block; its size, BookmarkSize, is the source's and is set
// in InternalOpen.
void TXbPrimDataset::GetBookmarkData(const char* buffer, void* data) {
  std::memcpy(data, buffer + bookmarkStart_, BookmarkSize);
}

void TXbPrimDataset::SetBookmarkData(char* buffer, const void* data) {
  std::memcpy(buffer + bookmarkStart_, data, BookmarkSize);
}

platform::TBookmarkFlag TXbPrimDataset::GetBookmarkFlag(const char* buffer) {
  return static_cast<platform::TBookmarkFlag>(buffer[infoStart_ + 5]);
}

void TXbPrimDataset::SetBookmarkFlag(char* buffer, platform::TBookmarkFlag flag) {
  buffer[infoStart_ + 5] = static_cast<char>(flag);
}

// Only the calculated area is zeroed, which also marks each calculated field absent, since its
// first byte is the presence flag GetFieldData tests.
void TXbPrimDataset::ClearCalcFields(char* buffer) {
  std::memset(buffer + calcStart_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// In browse mode there is no buffer while the source is empty, and in unlisted states there is
// none either, so field reads there answer false.
char* TXbPrimDataset::RecordBufferOfState() {
  switch (State()) {
    case TDataSetState::dsBrowse: return XbiIsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsBlockRead: return ActiveBuffer();
    case TDataSetState::dsCalcFields: return CalcBuffer();
    default: return nullptr;
  }
}

// The save area only ever grows, so a later, smaller layout reuses it; nothing is copied while
// there is no active buffer.
void TXbPrimDataset::SaveActiveBuffer() {
  if (saveBuffer_.size() < bufferSize_) saveBuffer_.resize(bufferSize_);
  if (ActiveBuffer() != nullptr) std::memcpy(saveBuffer_.data(), ActiveBuffer(), bufferSize_);
}

// The copy is made only when the save area holds a whole buffer, so a restore before any save
// leaves the active buffer alone.
void TXbPrimDataset::RestoreActiveBuffer() {
  if (ActiveBuffer() != nullptr && saveBuffer_.size() >= bufferSize_)
    std::memcpy(ActiveBuffer(), saveBuffer_.data(), bufferSize_);
}

void TXbPrimDataset::ClearActiveBuffer() {
  if (ActiveBuffer() != nullptr) std::memset(ActiveBuffer(), 0, bufferSize_);
}

// ---- Opening and closing ----

void TXbPrimDataset::OpenCursor(bool infoQuery) {
  // If the source fails to open, CheckXbiResult throws before cursorOpen_ is set and before the
  // base cursor opens.
  CheckXbiResult(XbiOpen());
  cursorOpen_ = true;
  TDataSet::OpenCursor(infoQuery);
}

void TXbPrimDataset::CloseCursor() {
  // An exception from the base close is held so that XbiClose still runs and cursorOpen_ is
  // cleared; that exception wins, and the source's close code is checked only when the base close
  // succeeded.
  std::exception_ptr failure;
  try {
    TDataSet::CloseCursor();
  } catch (...) {
    failure = std::current_exception();
  }
  const int32_t code = XbiClose();
  cursorOpen_ = false;
  if (failure) std::rethrow_exception(failure);
  CheckXbiResult(code);
}

void TXbPrimDataset::InternalOpen() {
  // The sizes are read from the source before the fields are built and bound.
  recordDataSize_ = XbiGetRecordDataSize();
  BookmarkSize = XbiGetBookmarkSize();
  cursorKind2_ = XbiCursorKind() == 2;
  FieldDefs().Updated = false;
  FieldDefs().Update();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // The layout needs the calculated and blob sizes that binding has set.
  calcStart_ = recordDataSize_;
  // For example, 100 bytes of record data, 8 bytes of calculated fields and 2 blob fields give
  // calcStart_ 100 and infoStart_ 116, then bookmarkStart_ 122, and with a 4-byte bookmark
  // bufferSize_ 126.
  infoStart_ = calcStart_ + static_cast<std::size_t>(CalcFieldsSize()) + 4u * static_cast<std::size_t>(BlobFieldCount());
  bookmarkStart_ = infoStart_ + kInfoSize;
  bufferSize_ = bookmarkStart_ + BookmarkSize;
  CheckXbiResult(XbiSetToBegin());
}

void TXbPrimDataset::InternalClose() {
  BindFields(false);
  // Fields are destroyed only when InternalOpen created them by default, so persistent fields
  // survive a close.
  if (DefaultFields()) DestroyFields();
}

// ---- Moving and reading ----

void TXbPrimDataset::InternalFirst() { CheckXbiResult(XbiSetToBegin()); }
void TXbPrimDataset::InternalLast() { CheckXbiResult(XbiSetToEnd()); }
void TXbPrimDataset::InternalRefresh() { CheckXbiResult(XbiForceReread()); }
void TXbPrimDataset::InternalGotoBookmark(const void* bookmark) { CheckXbiResult(XbiGotoBookmark(bookmark)); }
// The buffer's own bookmark area is used, so a buffer's row is returned to without decoding the
// source's bookmark.
void TXbPrimDataset::InternalSetToRecord(char* buffer) { InternalGotoBookmark(buffer + bookmarkStart_); }
void TXbPrimDataset::InternalHandleException() { platform::Application().HandleException(); }

platform::TGetResult TXbPrimDataset::GetRecord(char* buffer, platform::TGetMode mode, bool doCheck) {
  int32_t recNo = 0;
  int32_t code = kXbiOk;
  switch (mode) {
    case platform::TGetMode::gmCurrent: code = XbiGetRecord(buffer, recNo); break;
    case platform::TGetMode::gmNext: code = XbiGetNextRecord(buffer, recNo); break;
    case platform::TGetMode::gmPrior: code = XbiGetPriorRecord(buffer, recNo); break;
  }
  switch (code) {
    case kXbiOk:
      // The source is moved to the bookmark just stored, so its position matches the buffer that
      // was filled.
      SetRecNoOf(buffer, recNo);
      SetBookmarkFlag(buffer, platform::TBookmarkFlag::bfCurrent);
      GetCalcFields(buffer);
      CheckXbiResult(XbiSetToBookmark(buffer + bookmarkStart_));
      return platform::TGetResult::grOK;
    // BOF and EOF come back as results and never raise, even with doCheck set.
    case kXbiBof: return platform::TGetResult::grBOF;
    case kXbiEof: return platform::TGetResult::grEOF;
    default:
      // Without doCheck a failing code is reported only as grError.
      if (doCheck) CheckXbiResult(code);
      return platform::TGetResult::grError;
  }
}

bool TXbPrimDataset::GetCurrentRecord(char* buffer) {
  // Only a buffer that GetRecord flagged bfCurrent is read again, after the source is moved to the
  // active row.
  if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != platform::TBookmarkFlag::bfCurrent) return false;
  UpdateCursorPos();
  int32_t recNo;
  return XbiGetRecord(buffer, recNo) == kXbiOk;
}

int32_t TXbPrimDataset::GetRecordCount() {
  CheckActive();
  return XbiGetRecordCount();
}

int32_t TXbPrimDataset::GetRecNo() {
  CheckActive();
  const char* buffer = State() == TDataSetState::dsCalcFields ? CalcBuffer() : ActiveBuffer();
  // In the calculation state the calc buffer gives the number even while the dataset is empty;
  // otherwise an empty dataset answers 0.
  if (buffer == nullptr || (IsEmpty() && State() != TDataSetState::dsCalcFields)) return 0;
  return RecNoOf(buffer);
}

void TXbPrimDataset::SetRecNoValue(int32_t value) {
  CheckBrowseMode();
  // Asking for the number already shown does nothing, not even the scroll events.
  if (value == GetRecNo()) return;
  DoBeforeScroll();
  // The source refuses no number (one it lacks puts it at the end); an
  // error of the source is raised.
  CheckXbiResult(XbiGotoRecNo(value));
  Resync({false, true});
  DoAfterScroll();
}

bool TXbPrimDataset::BookmarkValid(const platform::TBookmark& bookmark) {
  // A closed cursor or a short bookmark answers false without touching the source; the test itself
  // moves the source, which is why CursorPosChanged is called first.
  if (!cursorOpen_ || bookmark.size() < BookmarkSize) return false;
  CursorPosChanged();
  int32_t recNo;
  return XbiGotoBookmark(bookmark.data()) == kXbiOk && XbiGetRecord(nullptr, recNo) == kXbiOk;
}

int TXbPrimDataset::CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) {
  // Empty bookmarks go to the base comparison; a closed cursor or a failed comparison answers 0.
  if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
  int32_t result = 0;
  if (cursorOpen_ && XbiCompareBookmarks(a.data(), b.data(), result) != kXbiOk) result = 0;
  return result;
}

// ---- Changing rows ----

void TXbPrimDataset::InternalInitRecord(char* buffer) {
  // The whole buffer, including the calculated and info areas, is zeroed before the source fills
  // in its blank record.
  std::memset(buffer, 0, bufferSize_);
  CheckXbiResult(XbiInitRecord(buffer));
}

void TXbPrimDataset::InternalAddRecord(const char* buffer, bool append) {
  // The source receives a copy, so the caller's const buffer is never handed over for writing.
  std::vector<char> copy(buffer, buffer + bufferSize_);
  CheckXbiResult(append ? XbiAppendRecord(copy.data()) : XbiInsertRecord(copy.data()));
}

void TXbPrimDataset::InternalPost() {
  // Posting in edit state updates the row; posting in any other state inserts one.
  CheckXbiResult(State() == TDataSetState::dsEdit ? XbiUpdateRecord(ActiveBuffer())
                                                  : XbiInsertRecord(ActiveBuffer()));
}

void TXbPrimDataset::InternalDelete() { CheckXbiResult(XbiDeleteRecord()); }

void TXbPrimDataset::InternalEdit() {
  // The row is read afresh when editing starts.
  int32_t recNo;
  CheckXbiResult(XbiGetRecord(ActiveBuffer(), recNo));
}

void TXbPrimDataset::DoOnNewRecord() {
  // With no rows yet, the dataset's buffers are cleared before the new row starts.
  if (GetRecordCount() < 1) ClearBuffers();
  TDataSet::DoOnNewRecord();
}

// ---- Field data ----

bool TXbPrimDataset::GetFieldData(platform::TField& field, void* buffer) {
  char* record = RecordBufferOfState();
  if (record == nullptr) return false;
  // Fields with a positive number belong to the source, which decodes them, and a blank value
  // answers false; the others live in the calculated area as a presence byte followed by DataSize
  // bytes.
  if (field.FieldNo() > 0) {
    bool isBlank = false;
    CheckXbiResult(XbiGetFieldData(field, record, isBlank, buffer));
    return !isBlank;
  }
  const char* calc = record + calcStart_ + field.Offset();
  const bool present = calc[0] != 0;
  // A null buffer only asks whether the value is present.
  if (present && buffer != nullptr) std::memcpy(buffer, calc + 1, static_cast<std::size_t>(field.DataSize()));
  return present;
}

void TXbPrimDataset::SetFieldData(platform::TField& field, const void* buffer) {
  const TDataSetState state = State();
  switch (state) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc: break;
    // Any state not listed above is reported through DatabaseError before anything is written.
    default: platform::DatabaseError("Dataset not in edit or insert mode", Name);
  }
  char* record = RecordBufferOfState();
  // A calculated field is written straight into its area: flag 1 and the value, or flag 0 and
  // zeros for a null buffer, after which GetFieldData answers false.
  if (field.FieldKind() == platform::TFieldKind::fkCalculated) {
    if (record != nullptr) {
      char* calc = record + calcStart_ + field.Offset();
      calc[0] = buffer != nullptr ? 1 : 0;
      std::memset(calc + 1, 0, static_cast<std::size_t>(field.DataSize()));
      if (buffer != nullptr) std::memcpy(calc + 1, buffer, static_cast<std::size_t>(field.DataSize()));
    }
  } else {
    // Data fields cannot be written while calculating; read-only ones still take values in the key
    // and filter states.
    if (state == TDataSetState::dsCalcFields) platform::DatabaseError("Dataset not in edit or insert mode", Name);
    if (field.ReadOnly && state != TDataSetState::dsSetKey && state != TDataSetState::dsFilter)
      platform::DatabaseError("Field '" + field.DisplayName() + "' cannot be modified", Name);
    field.Validate(buffer);
    // Internal-calc fields are validated but never sent to the source.
    if (field.FieldKind() != platform::TFieldKind::fkInternalCalc && record != nullptr)
      CheckXbiResult(XbiSetFieldData(field, record, buffer));
  }
  // No field-change event is sent for values set while calculating, filtering or setting new
  // values.
  if (state != TDataSetState::dsCalcFields && state != TDataSetState::dsFilter && state != TDataSetState::dsNewValue)
    DataEvent(platform::TDataEvent::deFieldChange, &field);
}

// ---- Searching ----

bool TXbPrimDataset::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  // The before-scroll event fires whether or not a row is found; the after-scroll event fires only
  // on a find.
  DoBeforeScroll();
  bool found = false;
  UpdateCursorPos();
  CursorPosChanged();
  int32_t recNo;
  int32_t code;
  if (goForward) {
    // With restart the search begins at the source's start or end; otherwise it steps on from the
    // active row, where UpdateCursorPos put the source.
    if (restart) CheckXbiResult(XbiSetToBegin());
    code = XbiGetNextRecord(nullptr, recNo);
  } else {
    if (restart) CheckXbiResult(XbiSetToEnd());
    code = XbiGetPriorRecord(nullptr, recNo);
  }
  // BOF and EOF only mean that no row was found; any other failing code raises.
  if (code != kXbiOk && code != kXbiBof && code != kXbiEof) CheckXbiResult(code);
  if (code == kXbiOk) {
    Resync({true, true});
    found = true;
  }
  if (found) DoAfterScroll();
  return found;
}

bool TXbPrimDataset::Locate(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
                            platform::TLocateOptions options) {
  // A row being edited is settled first: the search moves the source.
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  CursorPosChanged();
  // Lookup passes false for this argument and reads the row from the temporary buffer instead of
  // moving the dataset.
  const bool found = XbiLocateRecord(keyFields, keyValues, true, options);
  if (found) {
    Resync({true, true});
    DoAfterScroll();
  }
  return found;
}

std::vector<platform::Variant> TXbPrimDataset::Lookup(std::string_view keyFields,
                                                      const std::vector<platform::Variant>& keyValues,
                                                      std::string_view resultFields) {
  CheckBrowseMode();
  const std::vector<std::string_view> names = platform::SplitFieldNames(resultFields);
  // Each result stays an empty Variant until a row is found, so a miss answers one empty value per
  // name.
  std::vector<platform::Variant> values(names.size());
  CursorPosChanged();
  if (!XbiLocateRecord(keyFields, keyValues, false, {})) return values;
  // The found row is in the temporary buffer; the fields read it in the
  // calculation state.
  char* temp = TempBuffer();
  const TDataSetState previous = SetTempState(TDataSetState::dsCalcFields);
  try {
    GetCalcFields(temp);
    struct Restore {
      TXbPrimDataset& self;
      char* saved;
      ~Restore() { self.SwapCalcBuffer(saved); }
    } restore{*this, SwapCalcBuffer(temp)};
    for (std::size_t i = 0; i < names.size(); ++i) values[i] = FieldByName(names[i]).Value();
  } catch (...) {
    RestoreState(previous);
    throw;
  }
  RestoreState(previous);
  return values;
}

}  // namespace xbase
