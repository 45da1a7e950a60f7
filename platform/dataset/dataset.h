// TDataSet: a cursor over rows of some source, shown to a program as the
// current row's fields, with navigation, editing and events.
//
// A descendant connects a source through the record-buffer protocol (the
// protected virtual operations): it fills record buffers with rows, moves
// its own cursor, and stores buffers back.  The dataset keeps a window of
// BufferCount consecutive rows (one unless a data link, such as a grid, asks
// for more); one of them is the active row that the fields read.  The
// source's cursor stands on one buffer of the window (or on none after it
// moved by itself); UpdateCursorPos brings it back to the active row before
// an operation that acts on the source's current row.
//
// Events fire in this order:
//   Open    BeforeOpen, AfterOpen, AfterScroll (when there is a row)
//   Close   BeforeClose, AfterClose
//   moves   BeforeScroll, AfterScroll
//   Insert  BeforeInsert, BeforeScroll, OnNewRecord, AfterInsert, AfterScroll
//   Edit    BeforeEdit, AfterEdit
//   Post    (data sources' OnUpdateData), BeforePost, AfterPost
//   Cancel  BeforeCancel, AfterCancel
//   Delete  BeforeDelete, BeforeScroll, AfterDelete, AfterScroll
// A row being edited is posted (when modified) or cancelled before any
// move; those events come first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dataset/db_types.h"
#include "platform/dataset/exceptions.h"
#include "platform/dataset/field.h"
#include "platform/dataset/stream.h"

namespace platform {

class TDataSource;
class TDataSet;

// The names of a ";"-separated field list ("NAME; CITY"), blanks around
// each name dropped, empty names skipped.
std::vector<std::string_view> SplitFieldNames(std::string_view list);

using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, const Exception&, TDataAction&)>;

class TDataSet {
 public:
  TDataSet();
  // A descendant closes the dataset in its own destructor (see
  // DestroyingDataSet): closing needs the descendant's operations.
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  std::string Name;

  // ---- Open and close ----
  void Open();
  void Close();
  bool Active() const { return state_ != TDataSetState::dsInactive && state_ != TDataSetState::dsOpening; }
  void SetActive(bool active) { active ? Open() : Close(); }
  TDataSetState State() const { return state_; }

  // ---- Navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` rows; the rows moved (negative backwards).
  int MoveBy(int distance);
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const { return recordCount_ == 0 && state_ != TDataSetState::dsInsert; }
  int32_t RecNo() { return GetRecNo(); }
  void SetRecNo(int32_t value) { SetRecNoValue(value); }
  int32_t RecordCount() { return GetRecordCount(); }
  bool FindFirst() { return FindRecord(true, true); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool FindLast() { return FindRecord(true, false); }
  // `keyFields` lists field names separated by ";", one value each.
  virtual bool Locate(std::string_view keyFields, const std::vector<Variant>& keyValues, TLocateOptions options);
  bool Locate(std::string_view keyField, const Variant& keyValue, TLocateOptions options = {}) {
    return Locate(keyField, std::vector<Variant>{keyValue}, options);
  }
  // The values of `resultFields` (";"-separated) in the row that matches,
  // without moving; Null values when none matches.
  virtual std::vector<Variant> Lookup(std::string_view keyFields, const std::vector<Variant>& keyValues,
                                      std::string_view resultFields);
  // Reads the current row again from the source.
  void Refresh();
  // Rebuilds the window of rows around the source's current row.
  void Resync(TResyncMode mode);

  // ---- Bookmarks ----
  // The active row's bookmark; empty when it has none.
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // -1, 0 or 1; an empty bookmark sorts after every other.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // ---- Changing rows ----
  void Insert();
  void Append();
  void Edit();
  virtual void Post();
  void Cancel();
  void Delete();
  // Posts a modified row being edited, or cancels an unmodified one.
  void CheckBrowseMode();
  // Lets the data links store what the user typed into the row.
  void UpdateRecord();
  bool Modified() const { return modified_; }
  bool CanModify() { return GetCanModify(); }

  // ---- Fields ----
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const { return *fields_.at(static_cast<std::size_t>(index)); }
  TField* FindField(std::string_view name) const;
  // Raises "Field 'name' not found" when there is none.
  TField& FieldByName(std::string_view name) const;
  // Adds a field of the program's own before opening (a calculated field,
  // or a data field chosen from the source); the dataset then creates no
  // fields of its own.
  TField& AddField(std::unique_ptr<TField> field);
  bool DefaultFields() const { return defaultFields_; }
  // A stream over a blob field of the active row; nullptr when the dataset
  // has no blobs.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);

  // ---- Data-aware controls ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }
  // The rows the data links see (the window).
  int BufferCount() const { return bufferCount_; }
  int ActiveRecord() const { return activeRecord_; }
  int WindowRecordCount() const { return recordCount_; }

  bool Filtered = false;
  bool AutoCalcFields = true;

  // ---- Events ----
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent OnNewRecord, OnCalcFields;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

  // ---- Used by fields ----
  virtual bool GetFieldData(TField& field, void* buffer) = 0;
  virtual void SetFieldData(TField& field, const void* buffer) = 0;
  void DataEvent(TDataEvent event, TField* field = nullptr, int info = 0);

 protected:
  // ---- The record-buffer protocol ----
  // Record buffers are allocated with new char[] and zero-filled.
  virtual char* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(char*& buffer) = 0;
  virtual void GetBookmarkData(const char* buffer, void* data) = 0;
  virtual void SetBookmarkData(char* buffer, const void* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const char* buffer) = 0;
  virtual void SetBookmarkFlag(char* buffer, TBookmarkFlag flag) = 0;
  // Reads the current, next or prior row into the buffer; `doCheck` raises
  // on a failure other than the ends.
  virtual TGetResult GetRecord(char* buffer, TGetMode mode, bool doCheck) = 0;
  virtual uint16_t GetRecordSize() = 0;
  virtual void InternalAddRecord(const char* buffer, bool append) = 0;
  virtual void InternalClose() = 0;
  virtual void InternalDelete() = 0;
  // Positions before the first / after the last row.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const void* bookmark) = 0;
  virtual void InternalHandleException() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalInitRecord(char* buffer) = 0;
  virtual void InternalOpen() = 0;
  virtual void InternalPost() = 0;
  virtual void InternalSetToRecord(char* buffer) = 0;
  virtual bool IsCursorOpen() = 0;

  // Lets the data links store what the user typed before a Post, unless
  // CheckBrowseMode has just done so; the Post that follows does not ask
  // them again.
  void UpdateRecordForPost();

  // With default bodies.
  virtual void OpenCursor(bool infoQuery);
  virtual void CloseCursor();
  virtual void ClearCalcFields(char* buffer) { (void)buffer; }
  virtual void InternalEdit() {}
  virtual void InternalCancel() {}
  virtual void InternalInsert() {}
  virtual void InternalRefresh() {}
  virtual bool FindRecord(bool restart, bool goForward);
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual void SetRecNoValue(int32_t value) { (void)value; }
  virtual bool GetCurrentRecord(char* buffer) { (void)buffer; return false; }
  virtual bool IsSequenced() { return true; }
  virtual bool GetCanModify() { return true; }
  virtual TFieldClass GetFieldClass(TFieldType type) { return DefaultFieldClass(type); }

  // Events, as descendants may extend them.
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }

  // ---- Services for descendants ----
  char* ActiveBuffer() const { return buffers_.empty() ? nullptr : buffers_[static_cast<std::size_t>(activeRecord_)]; }
  char* CalcBuffer() const { return calcBuffer_; }
  // Makes another buffer the one the calculation state reads; the previous.
  char* SwapCalcBuffer(char* buffer) { return std::exchange(calcBuffer_, buffer); }
  void SetState(TDataSetState state);
  // Enters a state for a moment (dsCalcFields, dsFilter) without telling
  // the data links; RestoreState goes back.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState previous);
  void SetModified(bool modified) { modified_ = modified; }
  void CheckActive() const;
  void CheckCanModify();
  // The window holds no rows; Bof and Eof are set.
  void ClearBuffers();
  // The source's cursor has moved by itself.
  void CursorPosChanged() { currentRecord_ = -1; }
  void UpdateCursorPos();
  // Runs an operation, asking the error event what to do when it fails.
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& onError);
  // Calculated fields of a buffer: cleared, then OnCalcFields.
  void GetCalcFields(char* buffer);
  int CalcFieldsSize() const { return calcFieldsSize_; }
  int BlobFieldCount() const { return blobFieldCount_; }
  uint16_t BookmarkSize = 0;
  // Default fields from the field definitions, and their removal.
  void CreateFields();
  void DestroyFields();
  // Connects the fields to the definitions (binding) and lays out the
  // calculated area, or disconnects them.
  void BindFields(bool binding);
  // Fills the field definitions from the source (opening it for a moment
  // when the dataset is closed).
  void InitFieldDefs();
  // A temporary buffer outside the window (for Lookup).
  char* TempBuffer();
  // Closes the dataset from a destructor: a failure goes to the
  // application's exception handling.
  void DestroyingDataSet() noexcept;

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TFieldDefs;
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void SetCurrentRecord(int index);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void ActivateBuffers();
  void InitRecord(char* buffer);
  void BeginInsertAppend();
  void EndInsertAppend();
  void AllocateBuffers();
  void FreeBuffers();
  // The links changed the rows they want to see.
  void UpdateBufferCount();
  void SetBufferCount(int count);
  void NotifySources(TDataEvent event, TField* field, int info);

  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<char*> buffers_;  // BufferCount rows and one spare
  int bufferCount_ = 1;
  int recordCount_ = 0;     // rows of the window that hold a row
  int activeRecord_ = 0;    // the active row's place in the window
  int currentRecord_ = -1;  // where the source's cursor stands; -1 unknown
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool recordUpdated_ = false;  // UpdateRecord has run for the coming Post
  char* calcBuffer_ = nullptr;
  char* tempBuffer_ = nullptr;
  int calcFieldsSize_ = 0;
  int blobFieldCount_ = 0;
  std::vector<std::unique_ptr<TField>> fields_;
  bool defaultFields_ = true;
  TFieldDefs fieldDefs_{*this};
  std::vector<TDataSource*> sources_;
  int disableCount_ = 0;
  bool stateChangedWhileDisabled_ = false;
  bool changedWhileDisabled_ = false;
};

}  // namespace platform
