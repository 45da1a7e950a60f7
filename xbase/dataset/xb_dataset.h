// TXbDataSet: the Xbi operations over one engine work area.
//
// Every operation selects the dataset's own area first and runs the engine
// with its errors only stored: an engine failure (a lock held elsewhere, a
// full disk, a damaged or missing file, a value the table cannot hold)
// reaches the caller as EXbiError with the engine's number and message,
// never as the engine's "Program halted.".  An operation on a closed dataset
// raises the same way (1103).
//
// The engine is started the first time a dataset opens a table when the
// program has not started it.  Read-only and exclusive use are options of
// each dataset, applied when it opens.
//
// Record data (the first part of every record buffer):
//   deleted flag  1 byte
//   C             length byte and the text (length + 1 bytes)
//   D             TDateTime, 8 bytes; 0 is a blank date
//   N, F          8-byte double; a 32-bit integer when the engine holds the
//                 field as one (no decimals, at most 9 digits)
//   L             2 bytes, the first one the value
//   M             the memo's first block, 32-bit
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/db.h"
#include "xbase/dataset/prim_dataset.h"
#include "xbase/engine/record.h"

namespace xbase {

enum class TXbTableLanguage { tlOem, tlAnsi };

// One table field, as the engine describes it.
struct TDTField {
  std::string Name;
  char FieldType = ' ';
  uint16_t Length = 0;    // as the engine's FieldLen answers (D: 8 or 10)
  uint16_t Decimals = 0;
  uint16_t Offset = 0;    // in the engine's converted record
  ConvertedKind Kind = ConvertedKind::None;
};

// The fields of the open table, built at every open.
class TDbfFieldProps {
 public:
  // Reads the fields of the current work area.
  void Load();
  int Count() const { return static_cast<int>(fields_.size()); }
  // Fields count from 1.
  const TDTField& Field(int i) const { return fields_.at(static_cast<std::size_t>(i - 1)); }
  // The number of the field of that name (letter case ignored); 0 when absent.
  int FieldNumber(std::string_view name) const;

 private:
  std::vector<TDTField> fields_;
};

class TXbBlobStream;
class TXbDataSet;

// A field this workstation changed while another workstation stored another
// value in it since the row was read for editing: the field, this
// workstation's value and the one stored now, as the user reads them.
struct TXbPostConflict {
  platform::TField* Field = nullptr;
  std::string Mine, Theirs;
};
// The question that puts a conflict to the user: the field by its label,
// both values, "Keep yours?".
std::string PostConflictQuestion(const TXbPostConflict& conflict);
// Answers true to write this workstation's value, false to keep the stored one.
using TXbPostConflictEvent = std::function<bool(TXbDataSet& sender, const TXbPostConflict& conflict)>;

// How long a locked write waits for a lock that another workstation holds
// before it reports the lock as failed (another workstation's own write
// holds it only for a moment).  Tests shorten it.
inline int LockWaitMilliseconds = 2000;

// Runs `attempt` (which takes a lock) until it succeeds, waiting up to
// LockWaitMilliseconds in short steps while another workstation holds the
// lock; the windows repaint meanwhile.  False at once on a failure that is
// no conflict (an error stored), and when the time is up.
bool TakeLockWaiting(const std::function<bool()>& attempt);

// A write whose lock could not be taken: nothing was written and the
// dataset keeps its state and the user's values.  The user has been told
// ("Lock failed [Post]") or a lock-failure handler declined to retry, so it
// ends the operation silently (an EAbort).
class EXbLockFailed : public platform::EAbort {
 public:
  explicit EXbLockFailed(std::string_view operation)
      : EAbort("Lock failed [" + std::string(operation) + "]"), operation_(operation) {}
  // "Insert", "Delete", "Restore" or "Post".
  const std::string& Operation() const { return operation_; }
  int32_t Code() const { return 33; }

 private:
  std::string operation_;
};

class TXbDataSet : public TXbPrimDataset {
 public:
  TXbDataSet();
  ~TXbDataSet() override;

  // ---- Properties ----
  // The table's path; the extension DBF is added when it has none.
  const std::string& DbfFileName() const { return dbfFileName_; }
  void SetDbfFileName(std::string_view path);
  // Declared field lines (used when a table is created).
  std::vector<std::string> DbfFields;
  bool ShowProgress = true;
  TXbTableLanguage TableLanguage = TXbTableLanguage::tlOem;
  // Rows marked deleted are skipped.
  bool HideDeletedRecs() const { return hideDeletedRecs_; }
  void SetHideDeletedRecs(bool hide);
  // Exclusive use; a change reopens an open dataset.
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive);
  // Opens the file read-only and refuses every change; a change reopens an
  // open dataset.
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly);
  // Whether the open table holds its text in the OEM code page, so that its
  // text fields refuse the ANSI characters that page lacks.
  bool OemTable() const;
  platform::TDataSetNotifyEvent BeforeRestore, AfterRestore;
  // Posting a row: asked for each field another workstation stored anew
  // since this one began editing the row, when this one changed it too.
  // Without a handler the user is asked in a message box.
  TXbPostConflictEvent OnPostConflict;

  // The work area the table is open in; 0 while closed.
  uint8_t WorkArea() const { return area_; }
  // Whole records the table's header counted but its file no longer held
  // when it was opened; 0 while closed.
  int32_t RecordsMissingAtOpen() const;
  const TDbfFieldProps* FieldProps() const { return fieldProps_.get(); }

  // Runs `fill`, which sets values the program supplies where the row
  // lacks them, on the row being edited brought up to date: the fields not
  // set since editing began hold what is stored now.  A field `fill` sets
  // that the user had not set gives way, without a question, to a value
  // another workstation stores before the post; once the user sets it, it
  // counts as the user's.
  void SetDefaults(const std::function<void()>& fill);
  // The same on `stored`, the row as RowAsStored read it just before: for a
  // caller that looks at the stored row first, so that it is read once.
  void SetDefaults(const std::function<void()>& fill, const std::optional<std::vector<char>>& stored);
  // The row being edited as stored now, as a record buffer (its first byte
  // nonzero when the row is marked deleted); none when no row is in edit or
  // it could not be read.
  std::optional<std::vector<char>> RowAsStored();

  void Post() override;
  void SetFieldData(platform::TField& field, const void* buffer) override;
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::TField& field,
                                                      platform::TBlobStreamMode mode) override;

  // ---- Engine access (also for descendants) ----
  // Whether the engine reports both BOF and EOF: no visible row.
  bool s_IsEmptyDbf();
  // Goes to record n when it exists, else to the end.
  int32_t SafeGo(int32_t recNo);
  // Whether the current row stores only blanks in the field: a number or
  // logical that reads as 0 or false, yet other readers take for empty.
  bool StoredBlank(const platform::TField& field);

 protected:
  // Raises 1103 on a closed dataset; else makes the dataset's area current.
  virtual void SelectArea(std::string_view caller);
  virtual void DoBeforeRestore();
  virtual void DoAfterRestore();
  // Inserting: the active buffer goes to the engine; else the engine goes
  // to the active row.
  virtual void SyncEngineRecord();
  virtual bool MemoAsNumber() { return false; }
  virtual void FileNameChanged() {}
  virtual void ClearCallbacks() {}
  // Opens the table into the current area; true on success, else the
  // engine's error number is set.  This class opens the file with USE and
  // the dataset's options.
  virtual bool OpenTable(const std::string& fileName);
  // The open mode for the table's files: read only (and exclusive, with
  // exclusive use) for a read-only dataset, else the override in force.
  uint16_t TableOpenMode() const;
  // The writes, each under its lock; 0 or an engine error number.  A lock
  // held elsewhere is waited for up to LockWaitMilliseconds; when it stays
  // held, RetryAfterLockFailure decides, and without a retry the write
  // raises EXbLockFailed.
  virtual int32_t s_AppendWithLock();
  virtual int32_t s_DeleteWithLock();
  virtual int32_t s_RestoreWithLock();
  virtual int32_t s_ReplaceWithLock();
  virtual bool TableStaysOpen() { return true; }
  // A lock of the write `operation` ("Insert", "Delete", "Restore", "Post")
  // could not be taken; whether to try again.  Here: the message
  // "Lock failed [operation]" and no retry.
  virtual bool RetryAfterLockFailure(std::string_view operation);

  // Runs engine code for the operation `caller` on the dataset's area with
  // errors only stored; answers the code `body` answers, or the engine's
  // error number when one is set.  The engine's exceptions become EXbiError.
  int32_t Engine(std::string_view caller, const std::function<int32_t()>& body);
  // Runs `move`, which repositions the engine (a seek, a new filter, an
  // index change), and shows the row it reached.  A row being edited is
  // posted first when modified, else cancelled.
  void MoveEngine(std::string_view caller, const std::function<void()>& move);
  // Shows the engine's current row after the engine moved by itself.
  void ResyncFromEngine();
  // The active buffer parked and filled from the engine's current row (for
  // a filter that reads the candidate row), and put back.
  void LoadFilterRecord();
  void EndFilterRecord();
  // The fields set in the active buffer since the row was read for editing
  // (or the new row begun), to the engine's converted record.
  void PostBufferToEngine();

  // ---- Framework overrides ----
  platform::TFieldClass GetFieldClass(platform::TFieldType type) override;
  void InternalCancel() override;
  void InternalEdit() override;
  void InternalInitFieldDefs() override;
  bool GetCanModify() override { return !readOnly_; }

  // ---- The Xbi operations ----
  std::string XbiErrorText(int32_t code) override;
  std::string ErrorFile() const override { return dbfFileName_; }
  bool XbiIsEmpty() override { return s_IsEmptyDbf(); }
  int32_t XbiSetToBegin() override;
  int32_t XbiSetToEnd() override;
  int32_t XbiOpen() override;
  int32_t XbiClose() override;
  int32_t XbiGetRecordCount() override;
  int32_t XbiForceReread() override;
  int32_t XbiAppendRecord(char* buffer) override;
  int32_t XbiInsertRecord(char* buffer) override;
  int32_t XbiDeleteRecord() override;
  int32_t XbiInitRecord(char* buffer) override;
  int32_t XbiUpdateRecord(char* buffer) override;
  uint16_t XbiGetRecordDataSize() override;
  int32_t XbiCursorKind() override { return 2; }
  int32_t XbiGetRecord(char* buffer, int32_t& recNo) override;
  int32_t XbiGetNextRecord(char* buffer, int32_t& recNo) override;
  int32_t XbiGetPriorRecord(char* buffer, int32_t& recNo) override;
  int32_t XbiGetFieldData(platform::TField& field, const char* recordBuffer, bool& isBlank,
                          void* destination) override;
  int32_t XbiSetFieldData(platform::TField& field, char* recordBuffer, const void* source) override;
  int32_t XbiGotoRecNo(int32_t recNo) override { return SafeGo(recNo); }
  bool XbiLocateRecord(std::string_view keyFields, const std::vector<platform::Variant>& keyValues, bool syncCursor,
                       platform::TLocateOptions options) override;
  uint16_t XbiGetBookmarkSize() override { return 4; }
  int32_t XbiGotoBookmark(const void* bookmark) override;
  int32_t XbiSetToBookmark(void* bookmark) override;
  int32_t XbiCompareBookmarks(const void* a, const void* b, int32_t& result) override;

  bool bofCrack_ = false;
  bool eofCrack_ = false;
  // The engine's current row was read from the file by the move just made
  // (a seek that found it): the next XbiGetRecord takes it as it stands
  // instead of reading it again.
  bool rowJustRead_ = false;

 private:
  friend class TXbBlobStream;
  bool OpenWorkArea(const std::string& fileName);
  int32_t CloseWorkArea();
  void Reopen();
  // Takes a lock, writes and releases as the engine's visibility asks.
  // `write` answers false when it chose to write nothing.
  int32_t LockedWrite(std::string_view caller, std::string_view name, bool (*lock)(),
                      const std::function<bool()>& write, bool skipIfHidden);
  // Before the row is locked: reads it as stored now and puts each field
  // another workstation stored anew, which this one set too, to the user.
  void SettleConflicts(char* buffer);
  // Under the row's lock: reads the row as stored now and writes the fields
  // this workstation set onto it; false, writing nothing, when a field was
  // stored anew since the user settled (unsettled_).
  bool MergeAndReplace();
  // The current row read again, as a record buffer; none when it could not
  // be read.
  std::optional<std::vector<char>> StoredRow();
  // Whether a field set here was stored anew elsewhere, to another value,
  // since the row was read for editing (or last settled).
  bool Unsettled(const std::vector<char>& stored, const char* buffer, int fieldNo) const;
  // Asks about one field changed on both workstations; true keeps this
  // workstation's value.
  bool KeepMine(platform::TField& field, const std::string& mine, const std::string& theirs);
  // A field's value in a record buffer as text to show.
  std::string SlotText(const char* buffer, int fieldNo) const;
  // Whether two buffers hold the same value in a field as the table stores
  // it (text without its trailing blanks, numbers at the field's decimals).
  bool SameValue(const char* a, const char* b, int fieldNo) const;
  // Which fields were set since editing began, and their mark.
  bool FieldSet(int fieldNo) const;
  void MarkFieldSet(int fieldNo);
  void ForgetFieldsSet();
  // The layout of a field's value in the record data.
  struct Slot {
    std::size_t offset = 0;
    std::size_t size = 0;
  };
  const Slot& SlotOf(int fieldNo) const;
  ConvertedRecord& Converted() const;
  void EngineToBuffer(char* buffer) const;
  // Moves fields of a record buffer to the engine's converted record: the
  // field `which`, or with -1 the deletion mark and every field set since
  // editing began (FieldSet).
  void BufferToEngine(const char* buffer, int which) const;
  bool ReadFieldValue(const platform::TField& field, const char* buffer, void* destination) const;
  void WriteFieldValue(platform::TField& field, char* buffer, const void* source);
  // Raises EConvertError for a value the table field cannot hold.
  void CheckFieldValue(const platform::TField& field, const void* source) const;
  // The memo's first block in a buffer, and its change.
  int32_t MemoBlock(const platform::TField& field);
  void SetMemoBlock(const platform::TField& field, int32_t block);

  uint8_t area_ = 0;
  uint16_t recordDataSize_ = 0;
  std::string dbfFileName_;
  bool hideDeletedRecs_ = false;
  bool exclusive_ = false;
  bool readOnly_ = false;
  std::unique_ptr<TDbfFieldProps> fieldProps_;
  std::vector<Slot> slots_;  // per table field
  TXbBlobStream* openBlob_ = nullptr;
  // Per field: set since the row was read for editing or the new row begun.
  std::vector<bool> fieldsSet_;
  // Per field: set only by SetDefaults.
  std::vector<bool> fieldsDefaulted_;
  bool defaulting_ = false;
  // The row being edited as it was read when editing began.
  std::vector<char> editBase_;
  // The row being posted, while MergeAndReplace runs.
  char* postBuffer_ = nullptr;
  bool unsettled_ = false;
};

// Starts the engine (and the dataset module) unless the program has.
void EnsureEngineStarted();

}  // namespace xbase
