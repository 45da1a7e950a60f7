// The dataset's field values: the record buffer's slots, their checks, and
// their way to and from the engine's converted record.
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

// The value rounded to `decimals` as the table would store it.
double RoundedTo(double value, int decimals) {
  // Formats the value with FixedText at the field's decimals and parses that text back, so the
  // double equals what the table can hold: 1.23456 at 2 decimals becomes 1.23. If the text does
  // not parse, from_chars leaves `rounded` untouched and the value comes back as given.
  const std::string text = FixedText(value, decimals);
  double rounded = value;
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

// The field as messages name it: "AMOUNT (N 8.2)".
std::string FieldLabel(const TDTField& f) {
  std::string label = f.Name + " (" + std::string(1, f.FieldType) + " " + std::to_string(f.Length);
  // With no decimals the label ends at the length, as "QTY (N 5)".
  if (f.Decimals > 0) label += "." + std::to_string(f.Decimals);
  return label + ")";
}

// How a message names a field: by the label the window gives it, else as
// "AMOUNT (N 8.2)".
std::string FieldNamed(const platform::TField& field, const TDTField& f) {
  // DisplayName differs from FieldName only when a label was set, and then that label is quoted.
  return field.DisplayName() != field.FieldName() ? "\"" + field.DisplayName() + "\"" : FieldLabel(f);
}

// A value too wide for its field: the range it allows.
[[noreturn]] void NumberDoesNotFit(const platform::TField& field, const TDTField& f, const std::string& value) {
  const int decimals = f.Decimals;
  // Whole digits are the length minus the decimals and their point. For N 8.2 that is 8 - 3 = 5,
  // so the range runs from -9999.99 to 99999.99, because a minus sign takes one of the whole
  // digits. For N 5 with no decimals it runs from -9999 to 99999.
  const int whole = static_cast<int>(f.Length) - (decimals > 0 ? decimals + 1 : 0);
  const double step = std::pow(10.0, -decimals);
  const double highest = std::pow(10.0, whole) - step;
  const double lowest = -(std::pow(10.0, whole - 1) - step);
  throw platform::EConvertError(value + " cannot be stored in " + FieldNamed(field, f) + ": it takes numbers from " +
                                FixedText(lowest, decimals) + " to " + FixedText(highest, decimals) + ".");
}

}  // namespace

// ---- Field values ----

void TXbDataSet::SetFieldData(platform::TField& field, const void* buffer) {
  // A value the table cannot hold is refused before anything sees it.
  if (field.FieldNo() > 0 && fieldProps_) CheckFieldValue(field, buffer);
  // The check runs only for table fields (FieldNo > 0) and only once the field properties are
  // loaded.
  TXbPrimDataset::SetFieldData(field, buffer);
}

int32_t TXbDataSet::XbiGetFieldData(platform::TField& field, const char* recordBuffer, bool& isBlank,
                                    void* destination) {
  // The caller only asks whether the field is blank. ReadFieldValue reports nothing without a
  // destination, so the value is read into scratch space of at least 8 bytes, enough for a date or
  // double slot.
  if (destination != nullptr) {
    isBlank = !ReadFieldValue(field, recordBuffer, destination);
  } else {
    std::vector<char> scratch(static_cast<std::size_t>(std::max(field.DataSize(), 8)));
    isBlank = !ReadFieldValue(field, recordBuffer, scratch.data());
  }
  return 0;
}

int32_t TXbDataSet::XbiSetFieldData(platform::TField& field, char* recordBuffer, const void* source) {
  WriteFieldValue(field, recordBuffer, source);
  return 0;
}

void TXbDataSet::CheckFieldValue(const platform::TField& field, const void* source) const {
  if (source == nullptr) return;
  const TDTField& f = fieldProps_->Field(field.FieldNo());
  switch (field.DataType()) {
    case TFieldType::ftString: {
      const char* text = static_cast<const char*>(source);
      // strnlen keeps the scan within DataSize even when the text has no terminator.
      const std::string_view value(text, strnlen(text, static_cast<std::size_t>(field.DataSize())));
      if (!OemTable()) break;
      // Only the first Length characters are checked, because WriteFieldValue stores no more than
      // that.
      const std::size_t bad = platform::FirstAnsiNotInOem(value.substr(0, f.Length));
      if (bad != std::string_view::npos)
        throw platform::EConvertError(platform::CharacterRefusal(field.DisplayName(), std::string(1, value[bad])));
      break;
    }
    case TFieldType::ftDate: {
      const double value = LoadNative<double>(source);
      int y, m, d;
      // 0 is the blank date and is always accepted.
      if (value != 0 && !platform::DecodeDate(value, y, m, d))
        throw platform::EConvertError("Invalid date for field " + FieldNamed(field, f));
      break;
    }
    case TFieldType::ftInteger: {
      const int32_t value = LoadNative<int32_t>(source);
      const std::string text = IntStr(value, 0);
      // The width includes a minus sign: in a field of length 4, -1234 gives "-1234", 5
      // characters, and is refused.
      if (text.size() > f.Length) NumberDoesNotFit(field, f, text);
      break;
    }
    case TFieldType::ftFloat: {
      const double value = LoadNative<double>(source);
      // NaN and infinities are refused before they are formatted.
      if (!std::isfinite(value)) throw platform::EConvertError("Not a number for field " + FieldNamed(field, f));
      // The value is measured at the field's decimals. In N 8.2, 123456.7 becomes "123456.70", 9
      // characters, and is refused. The message shows the value as FloatToStr gives it.
      const std::string text = FixedText(value, f.Decimals);
      if (text.size() > f.Length) NumberDoesNotFit(field, f, platform::FloatToStr(value));
      break;
    }
    default: break;
  }
}

bool TXbDataSet::ReadFieldValue(const platform::TField& field, const char* buffer, void* destination) const {
  if (destination == nullptr) return true;
  // Zeroing first leaves terminating zeros after the text and a zero value when the slot reads as
  // blank.
  std::memset(destination, 0, static_cast<std::size_t>(field.DataSize()));
  const TDTField& f = fieldProps_->Field(field.FieldNo());
  const char* slot = buffer + SlotOf(field.FieldNo()).offset;
  switch (field.DataType()) {
    case TFieldType::ftString: {
      // Character fields are never null: blanks read as an empty text.
      const std::size_t length = std::min<std::size_t>(static_cast<uint8_t>(slot[0]), f.Length);
      std::string_view text(slot + 1, length);
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      std::memcpy(destination, text.data(), std::min<std::size_t>(text.size(), static_cast<std::size_t>(field.Size())));
      return true;
    }
    case TFieldType::ftDate: {
      const double value = LoadNative<double>(slot);
      // A zero date reads as blank, and the destination stays zeroed.
      if (value == 0) return false;
      StoreNative<double>(destination, value);
      return true;
    }
    case TFieldType::ftBoolean: StoreNative<uint16_t>(destination, slot[0] != 0 ? 1 : 0); return true;
    // Memos report only blank or not, by their first block. Their content goes through
    // CreateBlobStream.
    case TFieldType::ftMemo: return LoadNative<int32_t>(slot) != 0;
    default:
      // N and F slots are copied as they lie: a 32-bit integer or a double, depending on the
      // field's kind.
      std::memcpy(destination, slot, static_cast<std::size_t>(field.DataSize()));
      return true;
  }
}

void TXbDataSet::WriteFieldValue(platform::TField& field, char* buffer, const void* source) {
  const Slot& slot = SlotOf(field.FieldNo());
  const TDTField& f = fieldProps_->Field(field.FieldNo());
  char* at = buffer + slot.offset;
  // A null source blanks the slot: empty text, date 0, number 0, false, memo block 0.
  if (source == nullptr) {
    std::memset(at, 0, slot.size);
  } else {
    field.Validate(source);
    switch (field.DataType()) {
      case TFieldType::ftString: {
        const char* text = static_cast<const char*>(source);
        const std::size_t length =
            std::min({strnlen(text, static_cast<std::size_t>(field.DataSize())), std::size_t{f.Length}, std::size_t{255}});
        // The slot is cleared so that no bytes past the new text keep an older, longer value.
        std::memset(at, 0, slot.size);
        at[0] = static_cast<char>(length);
        std::memcpy(at + 1, text, length);
        break;
      }
      case TFieldType::ftDate:
        // floor drops the time of day, leaving only the date.
        StoreNative<double>(at, std::floor(LoadNative<double>(source)));
        break;
      case TFieldType::ftBoolean:
        at[0] = LoadNative<uint16_t>(source) != 0 ? 1 : 0;
        at[1] = 0;
        break;
      // Memo slots are left alone here. SetMemoBlock changes them for the blob stream.
      case TFieldType::ftMemo: break;
      default: std::memcpy(at, source, std::min(slot.size, static_cast<std::size_t>(field.DataSize()))); break;
    }
  }
  // Only fields set while editing or inserting are marked, and with -1 BufferToEngine writes only
  // the marked ones at a post or append.
  if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) MarkFieldSet(field.FieldNo());
  // Each change also goes at once to the engine's converted record, for this field only. Engine
  // turns an engine failure into EXbiError.
  CheckXbiResult(Engine("WriteFieldValue", [&] {
    BufferToEngine(buffer, field.FieldNo());
    return 0;
  }));
}

void TXbDataSet::EngineToBuffer(char* buffer) const {
  const ConvertedRecord& record = Converted();
  // The first byte carries the deletion mark, as the record data layout puts it.
  buffer[0] = record.Deleted() ? 1 : 0;
  for (int i = 1; i <= fieldProps_->Count(); ++i) {
    const TDTField& f = fieldProps_->Field(i);
    const std::size_t n = static_cast<std::size_t>(i - 1);
    char* at = buffer + slots_[n].offset;
    switch (f.FieldType) {
      case 'C': {
        const std::string_view text = record.Text(n).substr(0, f.Length);
        at[0] = static_cast<char>(text.size());
        std::memcpy(at + 1, text.data(), text.size());
        break;
      }
      case 'D': StoreNative<double>(at, DateTextToDateTime(record.Text(n), false)); break;
      case 'N':
      case 'F':
        if (f.Kind == ConvertedKind::Integer)
          StoreNative<int32_t>(at, record.Integer(n));
        else
          StoreNative<double>(at, f.Decimals > 0 ? RoundedTo(record.Number(n), f.Decimals) : record.Number(n));
        break;
      case 'L':
        // Only the first byte is set. StoredRow hands in a zeroed buffer, so the second byte stays
        // 0 there.
        at[0] = record.Logical(n) ? 1 : 0;
        break;
      case 'M': StoreNative<int32_t>(at, record.MemoBlock(n)); break;
      default: break;
    }
  }
}

void TXbDataSet::BufferToEngine(const char* buffer, int which) const {
  ConvertedRecord& record = Converted();
  // Only the -1 form carries the deletion mark. A single field's change leaves the mark as it is.
  if (which == -1) record.SetDeleted(buffer[0] != 0);
  for (int i = 1; i <= fieldProps_->Count(); ++i) {
    // With -1, fields not set since editing began are skipped, so the engine keeps what its record
    // already holds for them. That is the stored row read under the lock at a post, or the cleared
    // record at an append.
    if (which == -1 ? !FieldSet(i) : i != which) continue;
    const TDTField& f = fieldProps_->Field(i);
    const std::size_t n = static_cast<std::size_t>(i - 1);
    const char* at = buffer + slots_[n].offset;
    switch (f.FieldType) {
      case 'C': {
        const std::size_t length = std::min<std::size_t>(static_cast<uint8_t>(at[0]), f.Length);
        record.SetText(n, std::string_view(at + 1, length));
        break;
      }
      case 'D': {
        const double value = LoadNative<double>(at);
        int y, m, d;
        // A zero date goes to the engine as its empty date picture. A value that does not decode
        // raises EConvertError, naming the field by its table label since no TField is at hand.
        if (value == 0) {
          record.SetText(n, EmptyDatePicture(DateType));
        } else if (platform::DecodeDate(value, y, m, d)) {
          record.SetText(n, DateText(y, m, d));
        } else {
          throw platform::EConvertError("Invalid date for field " + FieldLabel(f));
        }
        break;
      }
      case 'N':
      case 'F':
        // The representation must match EngineToBuffer's choice for the same kind, or the slot
        // would be read as the other type.
        if (f.Kind == ConvertedKind::Integer)
          record.SetInteger(n, LoadNative<int32_t>(at));
        else
          record.SetNumber(n, LoadNative<double>(at));
        break;
      case 'L': record.SetLogical(n, at[0] != 0); break;
      case 'M': record.SetMemoBlock(n, LoadNative<int32_t>(at)); break;
      default: break;
    }
  }
}

int32_t TXbDataSet::MemoBlock(const platform::TField& field) {
  const char* buffer = RecordBufferOfState();
  // Without a buffer for the current state the memo counts as having no block.
  return buffer != nullptr ? LoadNative<int32_t>(buffer + SlotOf(field.FieldNo()).offset) : 0;
}

void TXbDataSet::SetMemoBlock(const platform::TField& field, int32_t block) {
  StoreNative<int32_t>(ActiveBuffer() + SlotOf(field.FieldNo()).offset, block);
  // The new block is marked as set, so that the post writes it to the engine.
  MarkFieldSet(field.FieldNo());
}

std::unique_ptr<platform::TStream> TXbDataSet::CreateBlobStream(platform::TField& field,
                                                                platform::TBlobStreamMode mode) {
  // The stream is told whether the table is OEM.
  return std::make_unique<TXbBlobStream>(*this, field, mode, OemTable());
}

}  // namespace xbase
