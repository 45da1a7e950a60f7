/*
 * Implements the dataset's generic cursor on top of the record-buffer protocol that a descendant
 * provides. buffers_ holds a window of up to bufferCount_ rows plus one spare slot at index
 * recordCount_, into which GetRecord reads before the row joins the window. Navigation, Resync and
 * the editing methods all rebuild or shift this window through GetNextRecord and GetPriorRecord.
 * currentRecord_ caches which slot the source's cursor stands on, so SetCurrentRecord can skip
 * needless repositioning. Every change reaches the data sources through DataEvent, which holds
 * notifications back while controls are disabled.
 */
#include "platform/dataset/dataset.h"

#include <algorithm>
#include <exception>

#include "platform/dataset/application.h"
#include "platform/dataset/datasource.h"

namespace platform {
namespace {

// True for the states in which the active buffer holds unposted changes: SetBufferCount waits
// while in them, and UpdateRecord raises outside them.
bool EditModes(TDataSetState s) {
  return s == TDataSetState::dsEdit || s == TDataSetState::dsInsert || s == TDataSetState::dsSetKey;
}

}  // namespace

// Example: for "NAME; ;CITY " the loop yields "NAME", drops the blank middle entry, and yields
// "CITY". The views point into `list`, so they live only as long as the caller's text.
std::vector<std::string_view> SplitFieldNames(std::string_view list) {
  std::vector<std::string_view> names;
  while (true) {
    const std::size_t semicolon = list.find(';');
    std::string_view name = list.substr(0, semicolon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (!name.empty()) names.push_back(name);
    // The last name has no semicolon after it: substr with npos took the rest, and the loop ends
    // once that name is handled.
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return names;
}

TDataSet::TDataSet() = default;

// Frees what a descendant left behind, then detaches every source and field so none keeps a
// pointer to this dataset. Sources are walked over a copy, so the loop does not depend on sources_
// staying unchanged while each one lets go.
TDataSet::~TDataSet() {
  // A descendant that forgot to close leaves its buffers; they were
  // allocated with new char[].
  for (char* buffer : buffers_) delete[] buffer;
  delete[] tempBuffer_;
  for (TDataSource* source : std::vector<TDataSource*>(sources_)) source->SetDataSet(nullptr);
  for (auto& field : fields_) field->dataSet_ = nullptr;
}

// Runs in a descendant's destructor while its overrides still exist. A failure in Close goes to
// the application's handler, and anything that handler throws is swallowed, because an exception
// leaving a noexcept function would terminate the program.
void TDataSet::DestroyingDataSet() noexcept {
  try {
    Close();
  } catch (...) {
    try {
      Application().HandleException();
    } catch (...) {
    }
  }
  // When the dataset was already inactive, Close frees nothing, so a buffer obtained from
  // TempBuffer is released here.
  if (tempBuffer_ != nullptr) FreeRecordBuffer(tempBuffer_);
}

// ---- State ----

void TDataSet::SetState(TDataSetState state) {
  // Entering a new state clears the modified flag and tells the links. Setting the current state
  // again does neither.
  if (state == state_) return;
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::deUpdateState);
}

// Unlike SetState, this leaves modified_ alone and sends no deUpdateState, so the links never see
// the passing state.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState previous = state_;
  state_ = state;
  return previous;
}

void TDataSet::RestoreState(TDataSetState previous) { state_ = previous; }

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset", Name);
}

void TDataSet::CheckCanModify() {
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset", Name);
}

// Loops until the operation succeeds. EAbort always propagates. Without a handler, or when the
// handler answers daFail, the original exception is rethrown. daAbort leaves through Abort(). Any
// other answer runs the operation again.
void TDataSet::CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& onError) {
  while (true) {
    try {
      operation();
      return;
    } catch (const EAbort&) {
      throw;
    } catch (const Exception& e) {
      if (!onError) throw;
      TDataAction action = TDataAction::daFail;
      onError(*this, e, action);
      if (action == TDataAction::daFail) throw;
      if (action == TDataAction::daAbort) Abort();
    }
  }
}

// ---- Notifications ----

void TDataSet::DataEvent(TDataEvent event, TField* field, int info) {
  // A field change marks the row modified unless the field is calculated. It recomputes the active
  // buffer's calculated fields, except while entering a key or already calculating, where that
  // would recurse. It then runs the field's Change.
  if (event == TDataEvent::deFieldChange && field != nullptr) {
    if (field->FieldKind() != TFieldKind::fkCalculated) modified_ = true;
    if (state_ != TDataSetState::dsSetKey && state_ != TDataSetState::dsCalcFields && calcFieldsSize_ > 0 &&
        AutoCalcFields && ActiveBuffer() != nullptr)
      GetCalcFields(ActiveBuffer());
    field->Change();
  }
  // While controls are disabled, events are only remembered, and EnableControls later replays one
  // deUpdateState and one deDataSetChange in their place. deUpdateRecord still goes through,
  // because Post depends on it to collect the links' edits.
  if (disableCount_ > 0) {
    if (event == TDataEvent::deUpdateState)
      stateChangedWhileDisabled_ = true;
    else if (event != TDataEvent::deCheckBrowseMode && event != TDataEvent::deUpdateRecord)
      changedWhileDisabled_ = true;
    if (event != TDataEvent::deUpdateRecord) return;
  }
  NotifySources(event, field, info);
}

void TDataSet::NotifySources(TDataEvent event, TField* field, int info) {
  // Walks a copy and skips sources no longer registered, so a handler that detaches a source
  // neither disturbs the loop nor reaches a detached source.
  for (TDataSource* source : std::vector<TDataSource*>(sources_))
    if (std::find(sources_.begin(), sources_.end(), source) != sources_.end()) source->DataEvent(event, field, info);
}

void TDataSet::DisableControls() { ++disableCount_; }

void TDataSet::EnableControls() {
  // An EnableControls at zero is ignored. Example: after two DisableControls, the first
  // EnableControls drops the count to 1 and returns; the second reaches 0 and replays the pending
  // events.
  if (disableCount_ == 0 || --disableCount_ > 0) return;
  if (std::exchange(stateChangedWhileDisabled_, false)) NotifySources(TDataEvent::deUpdateState, nullptr, 0);
  // A dataset closed in the meantime gets no deDataSetChange.
  if (std::exchange(changedWhileDisabled_, false) && Active())
    NotifySources(TDataEvent::deDataSetChange, nullptr, 0);
}

// ---- Buffers ----

void TDataSet::AllocateBuffers() {
  // Makes one buffer more than bufferCount_; with bufferCount_ 1, two buffers exist. The extra one
  // is the spare slot GetRecord reads into.
  FreeBuffers();
  buffers_.reserve(static_cast<std::size_t>(bufferCount_) + 1);
  for (int i = 0; i <= bufferCount_; ++i) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::FreeBuffers() {
  for (char*& buffer : buffers_) FreeRecordBuffer(buffer);
  buffers_.clear();
  if (tempBuffer_ != nullptr) FreeRecordBuffer(tempBuffer_);
  recordCount_ = 0;
  activeRecord_ = 0;
  // -1 because the source's position no longer matches any buffer.
  currentRecord_ = -1;
}

char* TDataSet::TempBuffer() {
  if (tempBuffer_ == nullptr) tempBuffer_ = AllocRecordBuffer();
  return tempBuffer_;
}

void TDataSet::UpdateBufferCount() {
  // The window is the largest BufferCount that any link of any attached source wants, and at least
  // 1.
  int wanted = 1;
  for (const TDataSource* source : sources_)
    for (const TDataLink* link : source->links_) wanted = std::max(wanted, link->BufferCount());
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int count) {
  if (count == bufferCount_) return;
  if (!Active() || EditModes(state_)) {
    // The window changes size at the next open, or once the edit is over
    // (Post and Cancel ask for the size again).
    if (!Active()) bufferCount_ = count;
    return;
  }
  // Resizing an open dataset discards its rows, so the active row's bookmark is taken first to
  // rebuild the window around it. Without a usable bookmark, the window restarts at the first row.
  const TBookmark bookmark = GetBookmark();
  for (char*& buffer : buffers_) FreeRecordBuffer(buffer);
  buffers_.clear();
  bufferCount_ = count;
  buffers_.reserve(static_cast<std::size_t>(bufferCount_) + 1);
  for (int i = 0; i <= bufferCount_; ++i) buffers_.push_back(AllocRecordBuffer());
  ClearBuffers();
  if (!bookmark.empty() && BookmarkValid(bookmark)) {
    InternalGotoBookmark(bookmark.data());
    Resync({true, false});
  } else {
    InternalFirst();
    GetNextRecords();
    if (recordCount_ > 0) bof_ = eof_ = false;
    DataEvent(TDataEvent::deDataSetChange);
  }
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = eof_ = false;
}

// Puts the source's cursor on the row in slot `index`, chosen by its flag. A stored or inserted
// row is sought directly; a BOF or EOF placeholder sends the cursor to the matching end.
void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  char* buffer = buffers_[static_cast<std::size_t>(index)];
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::bfCurrent:
    case TBookmarkFlag::bfInserted: InternalSetToRecord(buffer); break;
    case TBookmarkFlag::bfBOF: InternalFirst(); break;
    case TBookmarkFlag::bfEOF: InternalLast(); break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

// Example: with bufferCount_ 3 and a full window [A,B,C,spare], row D is read into the spare slot
// and the rotate gives [B,C,D,A]. A's buffer becomes the new spare. On failure the cursor position
// is marked unknown.
bool TDataSet::GetNextRecord() {
  if (recordCount_ > 0) SetCurrentRecord(recordCount_ - 1);
  if (GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], TGetMode::gmNext, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    // The window is full: its first row gives way.
    std::rotate(buffers_.begin(), buffers_.begin() + 1, buffers_.begin() + recordCount_ + 1);
  }
  // The new row is the window's last, and the source's cursor is on it.
  currentRecord_ = recordCount_ - 1;
  return true;
}

// Example: window [A,B,C] with bufferCount_ 3 and row Z read into slot 3. The rotate gives
// [Z,A,B,C], and C now sits in the spare slot. With only [A,B], the result is [Z,A,B] and
// recordCount_ becomes 3.
bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  if (GetRecord(buffers_[static_cast<std::size_t>(recordCount_)], TGetMode::gmPrior, true) != TGetResult::grOK) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    // The row goes in front; with a full window the last row gives way.
    std::rotate(buffers_.begin(), buffers_.begin() + recordCount_, buffers_.begin() + recordCount_ + 1);
    if (recordCount_ < bufferCount_) ++recordCount_;
  }
  currentRecord_ = 0;
  return true;
}

// Fills empty slots only. It stops when the window is full or the source has no more rows, and
// returns how many rows it added.
int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(TResyncMode mode) {
  char* scratch = buffers_[static_cast<std::size_t>(recordCount_)];
  // Exact mode requires the cursor to be on a row and raises "Record not found" otherwise.
  // Otherwise the next and then the prior row are tried, and the window is emptied when none
  // exists.
  if (mode.exact) {
    CursorPosChanged();
    if (GetRecord(scratch, TGetMode::gmCurrent, true) != TGetResult::grOK) DatabaseError("Record not found", Name);
  } else if (GetRecord(scratch, TGetMode::gmCurrent, true) != TGetResult::grOK &&
             GetRecord(scratch, TGetMode::gmNext, true) != TGetResult::grOK &&
             GetRecord(scratch, TGetMode::gmPrior, true) != TGetResult::grOK) {
    ClearBuffers();
    DataEvent(TDataEvent::deDataSetChange);
    return;
  }
  // The number of rows to place above the found row. Example: bufferCount_ 5 with center gives
  // (5-1)/2 = 2, so the row is third of five. Without center, the active row keeps its slot,
  // capped to the window.
  const int before = mode.center ? (bufferCount_ - 1) / 2 : std::min(activeRecord_, bufferCount_ - 1);
  // The found row moves from the spare slot to slot 0 and becomes the window's only row before it
  // grows.
  std::swap(buffers_[0], buffers_[static_cast<std::size_t>(recordCount_)]);
  ActivateBuffers();
  int moved = 0;
  while (moved < before && GetPriorRecord()) ++moved;
  // Each successful prior read pushed the found row down one slot.
  activeRecord_ = moved;
  GetNextRecords();
  // Near the end of the data, too few rows follow, so more prior rows top the window up, and the
  // active index shifts by that many.
  if (recordCount_ < bufferCount_) activeRecord_ += GetPriorRecords();
  DataEvent(TDataEvent::deDataSetChange);
}

// ---- Open and close ----

void TDataSet::OpenCursor(bool infoQuery) {
  // Info mode opens only far enough to read the field definitions.
  if (infoQuery)
    InternalInitFieldDefs();
  else
    InternalOpen();
}

void TDataSet::CloseCursor() { InternalClose(); }

void TDataSet::Open() {
  if (state_ != TDataSetState::dsInactive) return;
  DoBeforeOpen();
  // dsOpening keeps Active() false while the cursor and buffers are set up.
  state_ = TDataSetState::dsOpening;
  try {
    OpenCursor(false);
    AllocateBuffers();
    ClearBuffers();
    GetNextRecords();
    // Bof is true after opening even when there are rows, since the first row is active.
    bof_ = true;
    eof_ = recordCount_ == 0;
  } catch (...) {
    state_ = TDataSetState::dsInactive;
    try {
      if (IsCursorOpen()) CloseCursor();
    } catch (...) {
    }
    FreeBuffers();
    throw;
  }
  SetState(TDataSetState::dsBrowse);
  DoAfterOpen();
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::Close() {
  if (state_ == TDataSetState::dsInactive) return;
  DoBeforeClose();
  // The state turns inactive before the cursor closes. Buffers are freed and AfterClose fires even
  // if CloseCursor throws; that failure is rethrown only afterwards.
  SetState(TDataSetState::dsInactive);
  std::exception_ptr failure;
  try {
    CloseCursor();
  } catch (...) {
    failure = std::current_exception();
  }
  FreeBuffers();
  // FreeBuffers leaves Bof and Eof alone; this sets both.
  ClearBuffers();
  DoAfterClose();
  if (failure) std::rethrow_exception(failure);
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // The cursor is closed again whether reading the definitions failed or not.
  OpenCursor(true);
  std::exception_ptr failure;
  try {
    InternalInitFieldDefs();
  } catch (...) {
    failure = std::current_exception();
  }
  CloseCursor();
  if (failure) std::rethrow_exception(failure);
}

// ---- Fields ----

TField* TDataSet::FindField(std::string_view name) const {
  // Linear search in field order; the first field whose name SameText accepts wins.
  for (const auto& field : fields_)
    if (SameText(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) DatabaseError("Field '" + std::string(name) + "' not found", Name);
  return *field;
}

TField& TDataSet::AddField(std::unique_ptr<TField> field) {
  // Clearing defaultFields_ records that the program chose its own fields.
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset", Name);
  defaultFields_ = false;
  field->dataSet_ = this;
  fields_.push_back(std::move(field));
  return *fields_.back();
}

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_[i];
    const TFieldClass make = GetFieldClass(def.DataType);
    // A definition whose data type has no field class gets no field, without error.
    if (!make) continue;
    std::unique_ptr<TField> field = make();
    field->SetFieldName(def.Name);
    field->SetSize(def.Size);
    field->Required = def.Required;
    field->fieldNo_ = def.FieldNo;
    field->dataSet_ = this;
    fields_.push_back(std::move(field));
  }
}

void TDataSet::DestroyFields() { fields_.clear(); }

void TDataSet::BindFields(bool binding) {
  // Both totals are recomputed from zero on each call; unbinding leaves them at zero.
  calcFieldsSize_ = 0;
  blobFieldCount_ = 0;
  for (auto& field : fields_) {
    if (!binding) {
      if (field->FieldKind() == TFieldKind::fkData) field->fieldNo_ = 0;
      continue;
    }
    if (field->FieldKind() == TFieldKind::fkData) {
      const TFieldDef* def = fieldDefs_.Find(field->FieldName());
      if (def == nullptr) DatabaseError("Field '" + field->FieldName() + "' not found", Name);
      field->fieldNo_ = def->FieldNo;
    } else {
      // A presence byte, then the value.
      field->fieldNo_ = 0;
      // Example: calculated fields of data size 4 and 8 get offsets 0 and 5, and calcFieldsSize_
      // ends at 14.
      field->offset_ = calcFieldsSize_;
      calcFieldsSize_ += field->DataSize() + 1;
    }
    if (field->IsBlob()) ++blobFieldCount_;
  }
}

void TDataSet::GetCalcFields(char* buffer) {
  if (calcFieldsSize_ == 0) return;
  // Fields read and write the calculated area of `buffer` through calcBuffer_. State and buffer
  // are restored on both paths, so an outer calculation resumes intact.
  const TDataSetState previous = SetTempState(TDataSetState::dsCalcFields);
  char* previousBuffer = std::exchange(calcBuffer_, buffer);
  try {
    ClearCalcFields(buffer);
    // With AutoCalcFields off, OnCalcFields still runs when the calculation started from browse
    // mode.
    if (AutoCalcFields || previous == TDataSetState::dsBrowse) DoOnCalcFields();
  } catch (...) {
    calcBuffer_ = previousBuffer;
    RestoreState(previous);
    throw;
  }
  calcBuffer_ = previousBuffer;
  RestoreState(previous);
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  (void)field;
  (void)mode;
  return nullptr;
}

// ---- Navigation ----

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  // The window is refilled forward from before the first row. Eof is set only for empty data.
  ClearBuffers();
  InternalFirst();
  GetNextRecords();
  bof_ = true;
  eof_ = recordCount_ == 0;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  InternalLast();
  // Rows are read backwards from after the last row. Example: with bufferCount_ 3 and 10 rows, the
  // window holds rows 8–10 and activeRecord_ is 2.
  GetPriorRecords();
  eof_ = true;
  bof_ = recordCount_ == 0;
  activeRecord_ = std::max(recordCount_ - 1, 0);
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  DoBeforeScroll();
  int moved = 0;
  // Going forward at Eof or backward at Bof moves nothing and returns 0.
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = eof_ = false;
    const int oldActive = activeRecord_;
    // Forward reads shift the rows' slots only when the window was full; backward reads always
    // push them down one slot. Example: a full window with active 2 and MoveBy(2) gives scrolled 2
    // and moved 2.
    int scrolled = 0;  // rows the window moved by
    for (; distance > 0; --distance, ++moved) {
      if (activeRecord_ < recordCount_ - 1) {
        ++activeRecord_;
      } else {
        const bool full = recordCount_ == bufferCount_;
        if (!GetNextRecord()) {
          eof_ = true;
          break;
        }
        if (full) ++scrolled;
        activeRecord_ = recordCount_ - 1;
      }
    }
    for (; distance < 0; ++distance, --moved) {
      if (activeRecord_ > 0) {
        --activeRecord_;
      } else {
        if (!GetPriorRecord()) {
          bof_ = true;
          break;
        }
        --scrolled;
        activeRecord_ = 0;
      }
    }
    // The links hear deDataSetScroll, with the shift as info, only when something visible changed.
    if (scrolled != 0 || activeRecord_ != oldActive)
      DataEvent(TDataEvent::deDataSetScroll, nullptr, scrolled);
    DoAfterScroll();
  }
  return moved;
}

bool TDataSet::FindRecord(bool restart, bool goForward) {
  (void)restart;
  (void)goForward;
  return false;
}

bool TDataSet::Locate(std::string_view keyFields, const std::vector<Variant>& keyValues, TLocateOptions options) {
  (void)keyFields;
  (void)keyValues;
  (void)options;
  return false;
}

std::vector<Variant> TDataSet::Lookup(std::string_view keyFields, const std::vector<Variant>& keyValues,
                                      std::string_view resultFields) {
  (void)keyFields;
  (void)keyValues;
  return std::vector<Variant>(SplitFieldNames(resultFields).size());
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  // The cursor returns to the active row so that the refresh and Resync rebuild around it.
  UpdateCursorPos();
  InternalRefresh();
  Resync({});
}

// ---- Bookmarks ----

TBookmark TDataSet::GetBookmark() {
  if (!Active() || recordCount_ == 0 || BookmarkSize == 0) return {};
  // An inserted row or a BOF/EOF placeholder has no stored bookmark.
  if (GetBookmarkFlag(ActiveBuffer()) != TBookmarkFlag::bfCurrent) return {};
  TBookmark bookmark(BookmarkSize);
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  // An empty bookmark is ignored without leaving edit mode.
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  // A row that no longer exists raises "Record not found".
  Resync({true, true});
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark& bookmark) {
  (void)bookmark;
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() && b.empty()) return 0;
  if (a.empty()) return 1;
  if (b.empty()) return -1;
  return 0;
}

// ---- Changing rows ----

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::deCheckBrowseMode);
  switch (state_) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      // UpdateRecord runs before modified_ is judged, so typing not yet stored still counts as a
      // change.
      UpdateRecord();
      if (modified_) {
        recordUpdated_ = true;  // Post need not ask the links again
        Post();
      } else {
        Cancel();
      }
      break;
    // Key entry is always posted.
    case TDataSetState::dsSetKey: Post(); break;
    default: break;
  }
}

void TDataSet::UpdateRecord() {
  if (!EditModes(state_)) DatabaseError("Dataset not in edit or insert mode", Name);
  DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::InitRecord(char* buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Callers may replace this flag with BOF or EOF.
  SetBookmarkFlag(buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // A failing OnNewRecord undoes the insert: the cursor goes back, the state returns to browse,
    // the window is rebuilt, and the exception continues.
    UpdateCursorPos();
    SetState(TDataSetState::dsBrowse);
    Resync({});
    throw;
  }
  // Values set by OnNewRecord do not count as modifications.
  modified_ = false;
  DataEvent(TDataEvent::deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  TBookmark oldCurrent;
  if (recordCount_ > 0) {
    oldCurrent.resize(BookmarkSize);
    GetBookmarkData(ActiveBuffer(), oldCurrent.data());
    // The spare buffer moves in before the active row.
    std::rotate(buffers_.begin() + activeRecord_, buffers_.begin() + recordCount_,
                buffers_.begin() + recordCount_ + 1);
  }
  char* buffer = ActiveBuffer();
  InitRecord(buffer);
  if (recordCount_ == 0)
    SetBookmarkFlag(buffer, TBookmarkFlag::bfBOF);
  else
    SetBookmarkData(buffer, oldCurrent.data());
  if (recordCount_ < bufferCount_) ++recordCount_;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  char* buffer = buffers_[0];
  InitRecord(buffer);
  // The EOF flag makes the prior reads position the source after its last row. Each row lands in
  // front, so the count read is the blank row's index: with bufferCount_ 3 and enough rows,
  // activeRecord_ is 2.
  SetBookmarkFlag(buffer, TBookmarkFlag::bfEOF);
  recordCount_ = 1;
  bof_ = false;
  activeRecord_ = GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  CheckActive();
  if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return;
  // An empty dataset inserts instead of editing.
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  UpdateCursorPos();
  // The cursor stands on the active row for InternalEdit, and OnEditError may ask for a retry.
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::deRecordChange);
  DoAfterEdit();
}

void TDataSet::UpdateRecordForPost() {
  if (!recordUpdated_) UpdateRecord();
  recordUpdated_ = true;
}

void TDataSet::Post() {
  UpdateRecordForPost();
  // The flag is used up here, so the next Post asks the links again.
  recordUpdated_ = false;
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  DoBeforePost();
  // A BeforePost handler may have cancelled the row: nothing is written.
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  if (state_ == TDataSetState::dsEdit) UpdateCursorPos();
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(TDataSetState::dsBrowse);
  // Resizing follows the post because SetBufferCount waits during edit modes.
  Resync({});
  UpdateBufferCount();
  DoAfterPost();
}

void TDataSet::Cancel() {
  recordUpdated_ = false;
  if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
  DataEvent(TDataEvent::deCheckBrowseMode);
  DoBeforeCancel();
  UpdateCursorPos();
  // An inserted row exists only in the window, which Resync rebuilds, so only an edit is undone in
  // the source.
  if (state_ == TDataSetState::dsEdit) InternalCancel();
  SetState(TDataSetState::dsBrowse);
  Resync({});
  UpdateBufferCount();
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting a row being inserted or a key being entered cancels it. A row in dsEdit is not posted
  // first.
  if (state_ == TDataSetState::dsInsert || state_ == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) DatabaseError("Cannot perform this operation on an empty dataset", Name);
  DataEvent(TDataEvent::deCheckBrowseMode);
  CheckCanModify();
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

}  // namespace platform
