// TXbPrimDataset: the dataset framework's record-buffer protocol carried out
// in terms of the Xbi operations, which a concrete class implements over
// its data source and which answer an Xbi result code.  The base lays out
// the record buffers, turns codes into the framework's results or into
// exceptions, and keeps the framework's events and states in order.
//
// A record buffer holds, in this order:
//   record data        the row as the concrete class lays it out
//   calculated fields  per calculated field at its Offset: a presence byte,
//                      then the value
//   blob slots         4 bytes per blob field, reserved
//   record information the row's number (32-bit), a reserved byte, the
//                      bookmark flag
//   bookmark           as XbiSetToBookmark writes it
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "platform/dataset/db.h"

namespace xbase {

// Xbi result codes; any other code is an error number of the concrete class.
inline constexpr int32_t kXbiOk = 0;
inline constexpr int32_t kXbiOpenFailed = 1401;
inline constexpr int32_t kXbiBof = 1402;
inline constexpr int32_t kXbiEof = 1403;
inline constexpr int32_t kXbiNoFileName = 1404;

// A failed dataset operation: "Dataset error: " and the code or the error's
// text, with the code (for an engine failure, the engine's error number)
// and the table file it failed on (empty when not known).
class EXbiError : public platform::Exception {
 public:
  EXbiError(int32_t code, const std::string& message, std::string file = {})
      : platform::Exception(message), code_(code), file_(std::move(file)) {}
  int32_t Code() const { return code_; }
  const std::string& File() const { return file_; }

 private:
  int32_t code_;
  std::string file_;
};

class TXbPrimDataset : public platform::TDataSet {
 public:
  TXbPrimDataset() = default;
  ~TXbPrimDataset() override;

  // 0 does nothing; another code raises EXbiError.
  void CheckXbiResult(int32_t code);

  using TDataSet::Locate;
  bool Locate(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
              platform::TLocateOptions options) override;
  std::vector<platform::Variant> Lookup(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
                                        std::string_view resultFields) override;
  bool BookmarkValid(const platform::TBookmark& bookmark) override;
  int CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override;
  bool GetFieldData(platform::TField& field, void* buffer) override;
  void SetFieldData(platform::TField& field, const void* buffer) override;

 protected:
  // ---- The Xbi operations ----
  // The text of a code; the number in decimal here.
  virtual std::string XbiErrorText(int32_t code);
  // The table file the dataset works on, which its failures name.
  virtual std::string ErrorFile() const { return {}; }
  // No row to show.
  virtual bool XbiIsEmpty() { return IsEmpty(); }
  virtual int32_t XbiSetToBegin() = 0;
  virtual int32_t XbiSetToEnd() = 0;
  virtual int32_t XbiOpen() = 0;
  virtual int32_t XbiClose() = 0;
  virtual int32_t XbiGetRecordCount() = 0;  // a count, not a code
  virtual int32_t XbiForceReread() = 0;
  virtual int32_t XbiAppendRecord(char* buffer) = 0;
  virtual int32_t XbiInsertRecord(char* buffer) = 0;
  virtual int32_t XbiDeleteRecord() = 0;
  virtual int32_t XbiInitRecord(char* buffer) = 0;
  virtual int32_t XbiUpdateRecord(char* buffer) = 0;
  virtual uint16_t XbiGetRecordDataSize() = 0;
  virtual int32_t XbiCursorKind() = 0;
  // `buffer` may be nullptr: only the position and the row's number.
  virtual int32_t XbiGetRecord(char* buffer, int32_t& recNo) = 0;
  virtual int32_t XbiGetNextRecord(char* buffer, int32_t& recNo) = 0;
  virtual int32_t XbiGetPriorRecord(char* buffer, int32_t& recNo) = 0;
  // One field's value in the framework's native form; `destination` may be
  // nullptr (only IsBlank is asked).
  virtual int32_t XbiGetFieldData(platform::TField& field, const char* recordBuffer, bool& isBlank,
                                  void* destination) = 0;
  virtual int32_t XbiSetFieldData(platform::TField& field, char* recordBuffer, const void* source) = 0;
  virtual int32_t XbiGotoRecNo(int32_t recNo) = 0;
  virtual bool XbiLocateRecord(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
                               bool syncCursor, platform::TLocateOptions options) = 0;
  virtual uint16_t XbiGetBookmarkSize() = 0;
  virtual int32_t XbiGotoBookmark(const void* bookmark) = 0;
  virtual int32_t XbiSetToBookmark(void* bookmark) = 0;
  virtual int32_t XbiCompareBookmarks(const void* a, const void* b, int32_t& result) = 0;

  // ---- The record-buffer protocol ----
  char* AllocRecordBuffer() override;
  void FreeRecordBuffer(char*& buffer) override;
  void GetBookmarkData(const char* buffer, void* data) override;
  void SetBookmarkData(char* buffer, const void* data) override;
  platform::TBookmarkFlag GetBookmarkFlag(const char* buffer) override;
  void SetBookmarkFlag(char* buffer, platform::TBookmarkFlag flag) override;
  platform::TGetResult GetRecord(char* buffer, platform::TGetMode mode, bool doCheck) override;
  uint16_t GetRecordSize() override { return recordDataSize_; }
  void ClearCalcFields(char* buffer) override;
  void InternalAddRecord(const char* buffer, bool append) override;
  void InternalClose() override;
  void InternalDelete() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const void* bookmark) override;
  void InternalHandleException() override;
  void InternalInitRecord(char* buffer) override;
  void InternalOpen() override;
  void InternalPost() override;
  void InternalSetToRecord(char* buffer) override;
  void InternalEdit() override;
  void InternalRefresh() override;
  bool IsCursorOpen() override { return cursorOpen_; }
  void OpenCursor(bool infoQuery) override;
  void CloseCursor() override;
  void DoOnNewRecord() override;
  bool FindRecord(bool restart, bool goForward) override;
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  void SetRecNoValue(int32_t value) override;
  bool GetCurrentRecord(char* buffer) override;
  bool IsSequenced() override { return !Filtered; }

  // ---- For descendants ----
  // The buffer the fields read and write in the current state, or nullptr.
  char* RecordBufferOfState();
  // Parks the active buffer (while a filter reads a candidate row into it),
  // puts it back, or zero-fills it.
  void SaveActiveBuffer();
  void RestoreActiveBuffer();
  void ClearActiveBuffer();
  std::size_t RecordBufferSize() const { return bufferSize_; }

 private:
  void SetRecNoOf(char* buffer, int32_t recNo) const;
  int32_t RecNoOf(const char* buffer) const;

  uint16_t recordDataSize_ = 0;
  std::size_t calcStart_ = 0;
  std::size_t infoStart_ = 0;
  std::size_t bookmarkStart_ = 0;
  std::size_t bufferSize_ = 0;
  bool cursorOpen_ = false;
  bool cursorKind2_ = false;
  std::vector<char> saveBuffer_;
};

}  // namespace xbase
