/*
 * Answers questions about the fields of the current work area and moves its current record between
 * the raw bytes in `Record` and the converted image. FieldOf is the shared guard for the per-field
 * queries: it checks that a table is in use and that the field number exists, and stores error 220
 * otherwise. Scatter, Gather and Settle assume a current area and do no check of their own. Peek
 * and Poke bypass both forms of the record and read or write one field straight in the table file,
 * at a position worked out from the header length, record length and field offset.
 */
#include "xbase/engine/fields.h"

#include <algorithm>
#include <optional>

#include "platform/os/codepage.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/record.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"

namespace xbase {

namespace {

// The widest date text: day, month and a four-digit year with separators.
constexpr int kDateTextWidth = 10;

// The field n of the current table, or nullptr (reported) when there is no
// table or no such field.  `guard` is the operation's name with "()".
const TDbfFieldDesc* FieldOf(uint8_t n, std::string_view guard) {
  if (CheckInUse(guard)) return nullptr;
  TDbfArea& area = *CurrentDbfArea();
  // Field numbers are 1-based, so 0 is refused here. The guard supplies the name for the message:
  // guard "FieldType()" with n 0 gives "Invalid field number. [FieldType(0)]".
  if (n < 1 || n > area.Fields.size()) {
    std::string name(guard.substr(0, guard.find('(')));
    SetError(220, "Invalid field number. [" + name + "(" + std::to_string(n) + ")]");
    return nullptr;
  }
  // The pointer is into `area.Fields` and stays valid only while that vector is not changed.
  return &area.Fields[n - 1u];
}

// Where a field of a record lies in the table file, and its size.
struct StoredBytes {
  uint64_t at;
  std::size_t length;
};

// Field `field` (0: the deletion flag) of record `record`, or nothing when the
// table has no such field or record.  A record past the known count is looked
// for in the file first: other workstations may have appended it.
std::optional<StoredBytes> StoredField(TDbfArea& area, uint8_t field, int32_t record) {
  // The count is refreshed only when the record lies beyond it, so records within the known count
  // cost no extra file access.
  if (record > area.RecCount) RefreshRecCount();
  if (record < 1 || record > area.RecCount || field > area.Fields.size()) return std::nullopt;
  // The deletion flag is the record's first byte, which is why field offsets start at 1.
  const uint16_t offset = field == 0 ? 0 : area.Fields[field - 1u].Offset;
  const std::size_t length = field == 0 ? 1 : area.Fields[field - 1u].Length;
  // The product is widened to 64 bits before it is added. With HeaderLength 130, RecordLength 25,
  // record 3 and field offset 11, the position is 130 + 2*25 + 11 = 191.
  return StoredBytes{area.HeaderLength + static_cast<uint64_t>(record - 1) * area.RecordLength + offset, length};
}

}  // namespace

char FieldType(uint8_t n) {
  const TDbfFieldDesc* f = FieldOf(n, "FieldType()");
  return f ? f->Type : ' ';
}

uint8_t FieldLen(uint8_t n) {
  const TDbfFieldDesc* f = FieldOf(n, "FieldLen()");
  if (!f) return 0;
  if (f->Type != 'D') return f->Length;
  // A stored length of 8 gives 10; the result is never more than 10.
  return static_cast<uint8_t>(std::min(kDateTextWidth, f->Length + 2));  // the image's room for the text
}

uint8_t FieldDec(uint8_t n) {
  const TDbfFieldDesc* f = FieldOf(n, "FieldDec()");
  return f ? f->Decimals : 0;
}

std::string Field(uint8_t n) {
  const TDbfFieldDesc* f = FieldOf(n, "Field()");
  return f ? f->Name : std::string();
}

uint8_t* FieldAddress(uint8_t n) {
  // FieldOf refuses 0, so the deletion-flag case is handled first, as the start of the converted
  // image.
  if (n == 0) {
    if (CheckInUse("FieldAddress()")) return nullptr;
    return CurrentDbfArea()->Converted->Bytes().data();
  }
  if (!FieldOf(n, "FieldAddress()")) return nullptr;
  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  // The offset comes from the converted image's own layout, not from the descriptor's raw Offset.
  return image.Bytes().data() + image.FieldOffset(n - 1u);
}

uint8_t FieldCount() {
  if (CheckInUse("FieldCount()")) return 0;
  return CurrentDbfArea()->FieldCount;
}

uint16_t RecSize() {
  if (CheckInUse("RecSize")) return 0;
  return CurrentDbfArea()->RecordLength;
}

uint8_t FieldNo(std::string_view name) {
  if (CheckInUse("FieldNo()")) return 0;
  // The name is cut to 10 characters, trimmed on the right and upper-cased (ASCII letters only).
  // So "customerid_x" is looked for as "CUSTOMERID"; no match answers 0 without storing an error.
  std::string wanted = TrimRightStr(name.substr(0, 10));
  for (char& c : wanted)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const TDbfArea& area = *CurrentDbfArea();
  for (std::size_t i = 0; i < area.Fields.size(); ++i)
    if (area.Fields[i].Name == wanted) return static_cast<uint8_t>(i + 1);
  return 0;
}

uint16_t ConvertedSize(const TDbfArea& area) {
  // The qualified call selects the span overload instead of calling this function again.
  return static_cast<uint16_t>(xbase::ConvertedSize(std::span<const TDbfFieldDesc>(area.Fields)));
}

void Scatter() {
  TDbfArea& area = *CurrentDbfArea();
  ConvertedRecord& image = *area.Converted;
  // A stamp of 0 never counts as a match. When the stamps agree, the image layout is reused and
  // only the values are refilled; otherwise RawToConverted rebuilds the layout and its new stamp
  // is remembered in the area.
  if (image.LayoutStamp() != 0 && image.LayoutStamp() == area.ConvertedLayout) {
    FillConverted(area.Fields, area.Record.data(), image);
    return;
  }
  RawToConverted(area.Fields, area.Record.data(), image);
  area.ConvertedLayout = image.LayoutStamp();
}

bool Gather() {
  TDbfArea& area = *CurrentDbfArea();
  return ConvertedToRaw(area.Fields, *area.Converted, area.Record.data(), area.Oem);
}

bool Gather(WrittenFields& written) {
  TDbfArea& area = *CurrentDbfArea();
  return ConvertedToRaw(area.Fields, *area.Converted, area.Record.data(), area.Oem, &written);
}

void Settle(const WrittenFields& written) {
  TDbfArea& area = *CurrentDbfArea();
  SettleConverted(area.Fields, area.Record.data(), written, *area.Converted);
}

bool FieldTextFits(uint8_t n, std::string_view text) {
  const TDbfFieldDesc* f = FieldOf(n, "FieldTextFits()");
  if (!f) return false;
  // Only tables that store OEM text can refuse a character.
  if (!CurrentDbfArea()->Oem) return true;
  return CheckOemText(text, "field " + FieldLabel(*f), "FieldTextFits");
}

void ClearRecord() {
  if (CheckInUse("ClearRecord")) return;
  TDbfArea& area = *CurrentDbfArea();
  // Every byte becomes a blank, the deletion flag at offset 0 included.
  std::fill(area.Record.begin(), area.Record.end(), ' ');
  area.OemRecord.clear();  // a new record carries no other record's bytes
  // Without this step the image would still show the previous record's values.
  Scatter();
}

bool FieldIsBlank(uint8_t n) {
  const TDbfFieldDesc* f = FieldOf(n, "FieldIsBlank()");
  if (!f) return false;
  // A field of length 0 gives an empty view, which counts as blank.
  const std::string_view stored(CurrentDbfArea()->Record.data() + f->Offset, f->Length);
  return stored.find_first_not_of(' ') == std::string_view::npos;
}

std::string TextAsStored(std::string_view ansi) {
  const TDbfArea* area = CurrentDbfArea();
  // With no current area the text comes back unchanged.
  return area != nullptr && area->Oem ? platform::AnsiToOem(ansi) : std::string(ansi);
}

std::string Peek(uint8_t field, int32_t record) {
  if (CheckInUse("Peek")) return {};
  TDbfArea& area = *CurrentDbfArea();
  const std::optional<StoredBytes> stored = StoredField(area, field, record);
  // When there is no such field or record, the answer is an empty string and no error is stored.
  if (!stored) return {};
  EngineIdle();
  std::string bytes(stored->length, ' ');
  // A read failure is thrown as EInOutError instead of going through the engine's error state.
  if (uint16_t rc = area.File.ReadAt(stored->at, bytes.data(), stored->length); rc != 0)
    throw EInOutError(rc, "I/O error " + std::to_string(rc) + " reading " + area.FileName);
  return bytes;
}

void Poke(std::string_view value, uint8_t field, int32_t record) {
  if (CheckInUse("Poke")) return;
  TDbfArea& area = *CurrentDbfArea();
  std::string context =
      "[Poke(" + std::string(value) + "," + std::to_string(field) + "," + std::to_string(record) + ")]";
  // The value may be long, so the message context is cut to 100 characters.
  if (context.size() > 100) context.resize(100);
  // In shared use, writing requires that this area hold the record's lock.
  if (SharedUse(area) && !HoldsRecordLock(area, record)) {
    SetError(1200, "Record not locked " + context);
    return;
  }
  const std::optional<StoredBytes> stored = StoredField(area, field, record);
  if (!stored) return;
  EngineIdle();
  // Only the value's own bytes are written. With a field of length 5 and value "AB", 2 bytes are
  // written and bytes 3 to 5 keep their old content. Neither `Record` nor the image is updated.
  const std::size_t length = std::min(value.size(), stored->length);
  if (length == 0) return;
  DropReadAhead(area);
  if (area.File.WriteAt(stored->at, value.data(), length) != 0) SetError(101, context);
}

bool MemoContains(std::string_view search, std::string_view fieldText, bool noCase, bool oemLines) {
  // Without the memo hooks, a memo search cannot run at all; this is reported as error 220.
  if (!MemoHooks.AssignMemo) {
    SetError(220, "MEMO unit not linked in [Count/Sum/Continue]");
    return false;
  }
  // The field text holds the memo's block number; any value below 1 means there is no memo to
  // search.
  int32_t block = IntValue(fieldText);
  if (block < 1) return false;
  std::unique_ptr<MemoLineReader> lines = MemoHooks.AssignMemo(block);
  if (!lines) return false;
  std::string line;
  while (lines->NextLine(line)) {
    // `search` itself is not upper-cased here.
    if (noCase) line = UpperStr(oemLines ? platform::OemToAnsi(line) : line);
    if (line.find(search) != std::string::npos) return true;
  }
  return false;
}

}  // namespace xbase
