// A dataset over rows held in memory, for testing the framework on its own.
// Each row keeps every field's native bytes behind a presence byte; a
// bookmark is the row's id, which stays with the row when others come and go.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/dataset/db.h"

namespace testing_support {

// Serves the framework through its Internal* and buffer overrides: cursor_ walks rows_, GetRecord
// copies a row into a record buffer, and posts, inserts and deletes change rows_ in place. A
// record buffer holds the row's bytes, then one bookmark-flag byte, then the 4-byte row id.
class MemoryDataSet : public platform::TDataSet {
 public:
  // size is the character count of a string column and is ignored for other types.
  struct Column {
    std::string name;
    platform::TFieldType type;
    int size = 0;
  };

  explicit MemoryDataSet(std::vector<Column> columns) : columns_(std::move(columns)) {}
  // DestroyingDataSet runs from this destructor, so any of this class's overrides it reaches still
  // dispatch here; from the base destructor they would not.
  ~MemoryDataSet() override { DestroyingDataSet(); }

  // ---- Filling and inspecting the store (bypassing the dataset) ----
  void AddRow(const std::vector<std::string>& texts) {
    // Each new row takes the next id and a zeroed byte string, so every column starts null until
    // SetStored writes it.
    Row row{nextId_++, std::string(DataSizeOfRow(), '\0')};
    // Texts beyond the column count are ignored; columns without a text stay null.
    for (std::size_t i = 0; i < texts.size() && i < columns_.size(); ++i) SetStored(row, i, texts[i]);
    rows_.push_back(std::move(row));
  }
  std::size_t StoredCount() const { return rows_.size(); }
  // The stored text of column `c` of row `r` (strings, integers, and dates
  // as their day number, the date's native value).
  std::string Stored(std::size_t r, std::size_t c) const {
    const Row& row = rows_.at(r);
    const std::size_t at = ColumnOffset(c);
    // A zero presence byte means null.
    if (row.bytes[at] == 0) return "<null>";
    if (columns_[c].type == platform::TFieldType::ftInteger) {
      int32_t v;
      std::memcpy(&v, row.bytes.data() + at + 1, 4);
      return std::to_string(v);
    }
    if (columns_[c].type == platform::TFieldType::ftDate) {
      double v;
      std::memcpy(&v, row.bytes.data() + at + 1, 8);
      char text[32];
      // to_chars without a format gives the shortest text that reads back as the same double.
      return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
    }
    // Reads up to the terminator, which the zeroed last byte of the string slot supplies.
    return std::string(row.bytes.data() + at + 1);
  }

  // A failure of the next writes, as a source reports one.
  std::function<void()> FailPost;
  // Called at the start of InternalDelete, so a throw leaves the row in place.
  std::function<void()> FailDelete;
  // Counts writes that got past FailPost; a retried post counts once, when it succeeds.
  int posts = 0;
  // While Filtered is set, the rows this answers false for (by their stored
  // index) are passed over.
  std::function<bool(std::size_t row)> Accept;

 protected:
  // ---- Record buffers: row bytes, bookmark flag, row id ----
  char* AllocRecordBuffer() override { return new char[BufferSize()](); }
  // Nulls the caller's pointer so the freed buffer is not used again.
  void FreeRecordBuffer(char*& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  void GetBookmarkData(const char* buffer, void* data) override {
    // The id sits after the row bytes and the flag byte.
    std::memcpy(data, buffer + DataSizeOfRow() + 1, 4);
  }
  void SetBookmarkData(char* buffer, const void* data) override {
    std::memcpy(buffer + DataSizeOfRow() + 1, data, 4);
  }
  platform::TBookmarkFlag GetBookmarkFlag(const char* buffer) override {
    return static_cast<platform::TBookmarkFlag>(buffer[DataSizeOfRow()]);
  }
  void SetBookmarkFlag(char* buffer, platform::TBookmarkFlag flag) override {
    buffer[DataSizeOfRow()] = static_cast<char>(flag);
  }
  // Only the row bytes; the flag and id lie beyond this size.
  uint16_t GetRecordSize() override { return static_cast<uint16_t>(DataSizeOfRow()); }

  // Without a filter this is a plain stored fetch. With one, it keeps stepping past rows Accept
  // rejects. Example: on row 0 with row 1 rejected, gmNext lands on 1, rejects it and steps on to
  // 2.
  platform::TGetResult GetRecord(char* buffer, platform::TGetMode mode, bool doCheck) override {
    if (!Filtered || !Accept) return GetStoredRecord(buffer, mode);
    platform::TGetResult result = GetStoredRecord(buffer, mode);
    // gmCurrent must skip forward, since fetching the current row again would return the same
    // rejected row forever.
    const platform::TGetMode step = mode == platform::TGetMode::gmPrior ? mode : platform::TGetMode::gmNext;
    while (result == platform::TGetResult::grOK && !Accept(static_cast<std::size_t>(cursor_)))
      result = GetStoredRecord(buffer, step);
    // No accepted row at or after the current one: the one before it.
    if (result == platform::TGetResult::grEOF && mode == platform::TGetMode::gmCurrent)
      return GetRecord(buffer, platform::TGetMode::gmPrior, doCheck);
    return result;
  }

  // cursor_ runs from -1, before the first row, to count, after the last; grBOF and grEOF park it
  // on those ends so the next step the other way starts from there.
  platform::TGetResult GetStoredRecord(char* buffer, platform::TGetMode mode) {
    const int count = static_cast<int>(rows_.size());
    switch (mode) {
      case platform::TGetMode::gmCurrent:
        if (cursor_ < 0) return platform::TGetResult::grBOF;
        if (cursor_ >= count) return platform::TGetResult::grEOF;
        break;
      case platform::TGetMode::gmNext:
        // Stepping past the last row parks cursor_ at count.
        if (cursor_ + 1 >= count) {
          cursor_ = count;
          return platform::TGetResult::grEOF;
        }
        ++cursor_;
        break;
      case platform::TGetMode::gmPrior:
        if (cursor_ - 1 < 0) {
          cursor_ = -1;
          return platform::TGetResult::grBOF;
        }
        // The min keeps the step inside rows_ when cursor_ is at or past count: 5 with 3 rows
        // steps to 2.
        cursor_ = std::min(cursor_, count) - 1;
        break;
    }
    const Row& row = rows_[static_cast<std::size_t>(cursor_)];
    std::memcpy(buffer, row.bytes.data(), row.bytes.size());
    // Fetched rows are flagged as stored and tagged with their id, which bookmarks and
    // InternalSetToRecord read back.
    SetBookmarkFlag(buffer, platform::TBookmarkFlag::bfCurrent);
    SetBookmarkData(buffer, &row.id);
    return platform::TGetResult::grOK;
  }

  // From -1 the next gmNext fetches row 0; from count the next gmPrior fetches the last row.
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
  // The bookmark holds a row id, not an index, so it survives other rows moving; an id no longer
  // stored raises "Record not found".
  void InternalGotoBookmark(const void* bookmark) override {
    int32_t id;
    std::memcpy(&id, bookmark, 4);
    const int at = IndexOf(id);
    if (at < 0) platform::DatabaseError("Record not found", Name);
    cursor_ = at;
  }
  // Finds the row by the id the buffer carries.
  void InternalSetToRecord(char* buffer) override {
    int32_t id;
    GetBookmarkData(buffer, &id);
    InternalGotoBookmark(&id);
  }
  // Zeros only the row bytes, so every column of a new record starts null; the flag and id are
  // left to the framework.
  void InternalInitRecord(char* buffer) override { std::memset(buffer, 0, DataSizeOfRow()); }
  void InternalAddRecord(const char* buffer, bool append) override {
    Row row{nextId_++, std::string(buffer, DataSizeOfRow())};
    // An insert takes the cursor's index, clamped so -1 becomes 0 and anything past the end
    // becomes the end; the row that stood there moves down.
    const int at = append ? static_cast<int>(rows_.size()) : std::clamp(cursor_, 0, static_cast<int>(rows_.size()));
    rows_.insert(rows_.begin() + at, std::move(row));
    // The cursor follows the new row.
    cursor_ = at;
  }
  // FailPost runs before anything changes, so a throw leaves rows_ and posts untouched.
  void InternalPost() override {
    if (FailPost) FailPost();
    ++posts;
    // An edit overwrites the stored row at the cursor with the active buffer.
    if (State() == platform::TDataSetState::dsEdit) {
      rows_.at(static_cast<std::size_t>(cursor_)).bytes.assign(ActiveBuffer(), DataSizeOfRow());
      return;
    }
    // A new row goes before the row it was inserted at, first into an empty
    // window, or last when appended.
    switch (GetBookmarkFlag(ActiveBuffer())) {
      // Moves the cursor to the row whose id the buffer carries, so the new row goes in before it.
      case platform::TBookmarkFlag::bfInserted: InternalSetToRecord(ActiveBuffer()); break;
      case platform::TBookmarkFlag::bfBOF: cursor_ = 0; break;
      default: break;
    }
    // Only a bfEOF row is appended; every other insert goes in at cursor_.
    InternalAddRecord(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == platform::TBookmarkFlag::bfEOF);
  }
  void InternalDelete() override {
    if (FailDelete) FailDelete();
    // Erases at the cursor without moving it, so cursor_ now indexes the row that followed, or
    // equals the count if the last row went.
    rows_.erase(rows_.begin() + cursor_);
  }
  void InternalHandleException() override { platform::Application().HandleException(); }
  // One definition per column, in column order, so a field's FieldNo minus 1 is its column index.
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    for (const Column& c : columns_) FieldDefs().Add(c.name, c.type, c.size);
  }
  void InternalOpen() override {
    FieldDefs().Updated = false;
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Bookmarks are the 4-byte row ids.
    BookmarkSize = 4;
    // Starts before the first row, so the first gmNext fetch lands on row 0.
    cursor_ = -1;
    open_ = true;
  }
  void InternalClose() override {
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() override { return open_; }
  // Like a table's, the count and the numbers are the stored rows', filter
  // or not.
  int32_t GetRecordCount() override { return static_cast<int32_t>(rows_.size()); }
  int32_t GetRecNo() override {
    // No buffer, or a row not yet stored, has no record number.
    if (ActiveBuffer() == nullptr || State() == platform::TDataSetState::dsInsert) return -1;
    int32_t id;
    GetBookmarkData(ActiveBuffer(), &id);
    // The 1-based stored position; a row no longer stored gives 0.
    return IndexOf(id) + 1;
  }
 public:
  bool BookmarkValid(const platform::TBookmark& bookmark) override {
    int32_t id;
    // Valid only for a 4-byte bookmark whose id is still stored; the comma operator copies the id
    // before IndexOf reads it.
    return bookmark.size() == 4 && (std::memcpy(&id, bookmark.data(), 4), IndexOf(id) >= 0);
  }
  // Empty bookmarks go to the base class; otherwise the order is that of the ids, that is of when
  // rows were added, not of where they stand.
  int CompareBookmarks(const platform::TBookmark& a, const platform::TBookmark& b) override {
    if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
    int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    // Gives 1, 0 or -1 without the overflow that x - y could reach.
    return (x > y) - (x < y);
  }

  // Answers false for null or when there is no row to read; buffer may be null to test presence
  // only.
  bool GetFieldData(platform::TField& field, void* buffer) override {
    const char* row = RowBuffer();
    if (row == nullptr) return false;
    // FieldNo is 1-based.
    const std::size_t at = ColumnOffset(static_cast<std::size_t>(field.FieldNo() - 1));
    if (row[at] == 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, row + at + 1, static_cast<std::size_t>(field.DataSize()));
    return true;
  }
  void SetFieldData(platform::TField& field, const void* buffer) override {
    using S = platform::TDataSetState;
    if (State() != S::dsEdit && State() != S::dsInsert)
      platform::DatabaseError("Dataset not in edit or insert mode", Name);
    if (field.ReadOnly) platform::DatabaseError("Field '" + field.DisplayName() + "' cannot be modified", Name);
    // Validation runs before the row is touched, so a refused value leaves the old one.
    field.Validate(buffer);
    char* row = ActiveBuffer();
    const std::size_t at = ColumnOffset(static_cast<std::size_t>(field.FieldNo() - 1));
    row[at] = buffer != nullptr ? 1 : 0;
    // Clears the slot first so no byte of a longer previous value remains; a null write leaves it
    // all zero.
    std::memset(row + at + 1, 0, static_cast<std::size_t>(field.DataSize()));
    if (buffer != nullptr) std::memcpy(row + at + 1, buffer, static_cast<std::size_t>(field.DataSize()));
    // Tells the framework the field changed; a data link hears it as a record change naming the
    // field.
    DataEvent(platform::TDataEvent::deFieldChange, &field);
  }

 private:
  struct Row {
    int32_t id;
    std::string bytes;
  };

  // Bytes a value takes after its presence byte: a string's characters plus a terminator, 4 for an
  // integer, 2 for a boolean, 8 for any other type.
  static std::size_t NativeSize(const Column& c) {
    switch (c.type) {
      case platform::TFieldType::ftString: return static_cast<std::size_t>(c.size) + 1;
      case platform::TFieldType::ftInteger: return 4;
      case platform::TFieldType::ftBoolean: return 2;
      default: return 8;
    }
  }
  // Sums presence byte and value size for each column before c. Example: NAME of size 10 takes 1 +
  // 11 = 12 bytes, so QTY starts at 12 and a row of the two is 17 bytes.
  std::size_t ColumnOffset(std::size_t c) const {
    std::size_t at = 0;
    for (std::size_t i = 0; i < c; ++i) at += 1 + NativeSize(columns_[i]);
    return at;
  }
  std::size_t DataSizeOfRow() const { return ColumnOffset(columns_.size()); }
  // Row bytes, flag byte and id: 17 + 1 + 4 = 22 for those two columns.
  std::size_t BufferSize() const { return DataSizeOfRow() + 1 + 4; }
  // Linear search by id; -1 when absent.
  int IndexOf(int32_t id) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (rows_[i].id == id) return static_cast<int>(i);
    return -1;
  }
  void SetStored(Row& row, std::size_t c, const std::string& text) {
    const std::size_t at = ColumnOffset(c);
    row.bytes[at] = 1;
    if (columns_[c].type == platform::TFieldType::ftInteger) {
      // std::stoi throws on text that does not start with a number.
      const int32_t v = std::stoi(text);
      std::memcpy(row.bytes.data() + at + 1, &v, 4);
    } else {
      // Copies at most the slot less one byte, so the zeroed last byte stays as terminator;
      // "alpha" fills 5 of NAME's 11.
      std::memcpy(row.bytes.data() + at + 1, text.data(), std::min(text.size(), NativeSize(columns_[c]) - 1));
    }
  }
  // The buffer the fields read in the current state.
  const char* RowBuffer() const {
    // Browsing an empty dataset gives no buffer, so fields read null.
    switch (State()) {
      case platform::TDataSetState::dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
      case platform::TDataSetState::dsEdit:
      case platform::TDataSetState::dsInsert: return ActiveBuffer();
      case platform::TDataSetState::dsCalcFields: return CalcBuffer();
      default: return nullptr;
    }
  }

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  // Ids start at 1 and are never reused, so a deleted row's bookmark can never match a later row.
  int32_t nextId_ = 1;
  int cursor_ = -1;  // -1 before the first row, count after the last
  bool open_ = false;
};

}  // namespace testing_support
