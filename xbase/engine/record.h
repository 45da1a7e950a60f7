// The converted record: the typed image of a table record that callers above
// the engine exchange, the converters between raw record and image, and the
// OEM/ANSI translation of raw records around file reads and writes.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/engine/field_desc.h"

namespace xbase {

// How a field is held in the image.  The image is a byte block: the deletion
// flag, then each field's part in field order, with no gaps and no
// alignment; numbers in the host's (little-endian) layout.
enum class ConvertedKind : uint8_t {
  None,     // a type letter without an image: 0 bytes
  Text,     // C: a length byte and the field's characters (length + 1 bytes)
  Date,     // D: a length byte and date text in the DateType style (length + 3 bytes)
  Integer,  // N, F with 0 decimals and at most 9 digits: signed 32-bit
  Double,   // N, F with decimals, or with 10 digits and more: IEEE double
  Logical,  // L: 1 byte, 1 = true
  Memo,     // M: signed 32-bit number of the memo's first block, 0 = none
};

// How messages name a field: "NAME (C 10)", "AMOUNT (N 8.2)".
std::string FieldLabel(const TDbfFieldDesc& field);

ConvertedKind ConvertedFieldKind(const TDbfFieldDesc& field);
std::size_t ConvertedFieldSize(const TDbfFieldDesc& field);
// The size of the whole image: the deletion flag and every field's part.
std::size_t ConvertedSize(std::span<const TDbfFieldDesc> fields);

// Which fields ConvertedToRaw wrote from the image (bit i: field i); the
// others kept their stored bytes.
using WrittenFields = std::bitset<256>;

class ConvertedRecord;
void FillConverted(std::span<const TDbfFieldDesc> fields, const char* raw, ConvertedRecord& image);
void SettleConverted(std::span<const TDbfFieldDesc> fields, const char* raw, const WrittenFields& written,
                     ConvertedRecord& image);

class ConvertedRecord {
 public:
  ConvertedRecord() = default;
  explicit ConvertedRecord(std::span<const TDbfFieldDesc> fields) { Layout(fields); }

  // Lays the image out for a field table, every byte 0.
  void Layout(std::span<const TDbfFieldDesc> fields);
  // Whether the image is laid out for that field table.
  bool Matches(std::span<const TDbfFieldDesc> fields) const;
  // A number that changes whenever the image is laid out (a copy has its
  // original's): a holder that checked the layout once needs to check it
  // again only when the number changed.
  uint64_t LayoutStamp() const { return stamp_; }

  std::size_t Size() const { return bytes_.size(); }
  std::size_t FieldCount() const { return slots_.size(); }
  ConvertedKind Kind(std::size_t field) const { return SlotAt(field).kind; }
  // Where a field's part starts in the byte block (fields count from 0).
  std::size_t FieldOffset(std::size_t field) const { return SlotAt(field).offset; }
  std::span<uint8_t> Bytes() { return bytes_; }
  std::span<const uint8_t> Bytes() const { return bytes_; }

  // The accessors below throw std::logic_error for a field of another kind.
  bool Deleted() const { return !bytes_.empty() && bytes_[0] != 0; }
  void SetDeleted(bool deleted);
  // Text and Date: the counted text.
  std::string_view Text(std::size_t field) const;
  // Text and Date: stores the text, cut to the room of the part.
  void SetText(std::size_t field, std::string_view text);
  // Integer and Double: the value.
  double Number(std::size_t field) const;
  // Integer and Double.  An Integer part takes the value rounded to a whole
  // number; when it cannot hold it (not finite, beyond 32 bits) it is left
  // unchanged and the answer is false.
  bool SetNumber(std::size_t field, double value);
  // Integer only.
  int32_t Integer(std::size_t field) const;
  void SetInteger(std::size_t field, int32_t value);
  bool Logical(std::size_t field) const;
  void SetLogical(std::size_t field, bool value);
  int32_t MemoBlock(std::size_t field) const;
  void SetMemoBlock(std::size_t field, int32_t block);

  // Whether a setter above assigned the field since the image was last
  // filled from a record (or laid out).  An assigned number or logical is
  // written as set even where the stored bytes read the same (a blank number
  // and 0, a '?' logical and false); a field nobody assigned and whose value
  // is what its bytes read as keeps those bytes.
  bool Assigned(std::size_t field) const { return field < assigned_.size() && assigned_[field]; }
  void ClearAssigned() { assigned_.reset(); }

 private:
  struct Slot {
    ConvertedKind kind;
    std::size_t offset;
    std::size_t size;
    uint8_t length;    // the field's length
    uint8_t decimals;  // the field's decimals
  };
  const Slot& SlotAt(std::size_t field) const {
    if (field >= slots_.size()) [[unlikely]]
      NoSuchField(field);
    return slots_[field];
  }
  const Slot& SlotAt(std::size_t field, ConvertedKind a, ConvertedKind b) const {
    const Slot& slot = SlotAt(field);
    if (slot.kind != a && slot.kind != b) [[unlikely]]
      OtherKind(field);
    return slot;
  }
  [[noreturn]] static void NoSuchField(std::size_t field);
  [[noreturn]] static void OtherKind(std::size_t field);

  friend void FillConverted(std::span<const TDbfFieldDesc> fields, const char* raw, ConvertedRecord& image);
  friend void SettleConverted(std::span<const TDbfFieldDesc> fields, const char* raw, const WrittenFields& written,
                              ConvertedRecord& image);

  void MarkAssigned(std::size_t field) {
    if (field < assigned_.size()) assigned_.set(field);
  }

  std::vector<uint8_t> bytes_;
  std::vector<Slot> slots_;
  WrittenFields assigned_;
  uint64_t stamp_ = 0;
};

// Fills the image from a raw record (deletion byte first, each field at its
// offset), laying the image out for the fields first when needed.
void RawToConverted(std::span<const TDbfFieldDesc> fields, const char* raw, ConvertedRecord& image);
// The same for an image known to be laid out for the fields (see
// LayoutStamp).
void FillConverted(std::span<const TDbfFieldDesc> fields, const char* raw, ConvertedRecord& image);

// Fills a raw record from the image.  A field whose value in the image is
// what its bytes in `raw` read as keeps those bytes, whatever their layout.
// A date that is not a real day, a number too wide for its field, a number
// that is not finite and, for a table that stores OEM text (`oemTable`),
// text with a character code page 437 lacks (see CheckOemText) are refused:
// the field keeps its bytes, the other fields are written, error 220 is set
// for the first refused field and the answer is false.  `written`, when
// given, learns which fields were written from the image.
bool ConvertedToRaw(std::span<const TDbfFieldDesc> fields, const ConvertedRecord& image, char* raw,
                    bool oemTable = false, WrittenFields* written = nullptr);

// After a ConvertedToRaw from this image that answered true: makes the image
// what RawToConverted of `raw` gives, converting again only what the writing
// changed (the fields `written`; dates and texts take their stored form).
// So a record just written needs no second conversion.
void SettleConverted(std::span<const TDbfFieldDesc> fields, const char* raw, const WrittenFields& written,
                     ConvertedRecord& image);

// Text bound for a table that stores OEM text: true when code page 437 holds
// every character, so that nothing is stored as a lookalike.  Otherwise error
// 220 names the first character it lacks, where it stands (counting `before`
// characters in front of the text: a stream written in pieces) and `what`
// the text was for ("field NAME (C 10)"), with `operation` in brackets; false.
bool CheckOemText(std::string_view text, std::string_view what, std::string_view operation,
                  std::size_t before = 0);

// Called with the start and the length of the bytes of one record after its
// deletion byte.
using RecordHook = std::function<void(char* start, std::size_t length)>;

// Converts the whole records of a run of consecutive raw records in place,
// leaving every deletion byte as it is.  Towards OEM the text is converted
// (when `translate`) and then the hook runs; towards ANSI the hook runs first
// and then the text is converted.
void TranslateRecord(bool toOem, bool translate, const RecordHook& hook, std::size_t totalLength,
                     std::size_t recordLength, char* buffer);

// TranslateRecord of one record of a table with these fields, remembering
// the record's OEM text (`oemText`: as read after the read hook, as written
// before the write hook).  Towards OEM, a field whose ANSI text is what its
// remembered OEM text reads as gets that OEM text back, so that characters
// the ANSI page shows only as lookalikes (line drawing, Greek letters)
// survive the rewriting of their record.  An empty `oemText` remembers
// nothing (a blank record).
void TranslateTableRecord(bool toOem, bool translate, const RecordHook& hook, std::span<const TDbfFieldDesc> fields,
                          std::size_t recordLength, char* record, std::vector<char>& oemText);

}  // namespace xbase
