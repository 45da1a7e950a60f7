#include "xbase/engine/record.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/os/codepage.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/dates.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"

namespace xbase {

static_assert(std::endian::native == std::endian::little, "the image holds numbers in little-endian layout");

namespace {

// The widest whole number that always fits in 32 bits has 9 digits.
constexpr uint8_t kWidestIntegerField = 9;

// Whole-number text: an optional sign and the leading digits; 0 without
// digits or beyond 32 bits.
int32_t ReadInteger(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0;
}

// Decimal text: an optional sign, digits, "." and an exponent; the value of
// the leading valid part, 0 without one.
double ReadDouble(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (body.empty() || !((body[0] >= '0' && body[0] <= '9') || body[0] == '.')) return 0.0;
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  return ec == std::errc() ? value : 0.0;
}

// The longest date text.
constexpr std::size_t kDateTextMax = 10;

// Date text in the current style from the stored "YYYYMMDD", into `out`
// (room for kDateTextMax); its length.  Stored blanks give the blank
// picture.  Text that is not eight digits (a date partly blank, as some
// programs store an empty one) shows its characters in their places, never a
// date that was not stored.
std::size_t DateFromStored(std::string_view stored, char* out) {
  char s[8];
  for (std::size_t k = 0; k < 8; ++k) s[k] = k < stored.size() ? stored[k] : ' ';
  bool digits = true;
  for (char c : s) digits = digits && c >= '0' && c <= '9';
  auto number = [&s](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t k = from; k < from + n; ++k) v = v * 10 + (s[k] - '0');
    return v;
  };
  if (digits) return DateTextTo(out, number(0, 4), number(4, 2), number(6, 2));
  // The century's two characters are left out only where they are blank
  // and two-digit years are shown.
  const bool fullYear = Century || s[0] != ' ' || s[1] != ' ';
  return ComposeDateTo(out, std::string_view(s + 4, 2), std::string_view(s + 6, 2),
                       fullYear ? std::string_view(s, 4) : std::string_view(s + 2, 2));
}

// The text without the blanks around it (the number reader's view).
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Writes number text right-aligned into a field; false when it is too wide.
bool PutNumber(const TDbfFieldDesc& field, const std::string& text, char* out, std::string& failure) {
  if (text.size() > field.Length) {
    failure = "Value " + text + " too wide for field " + FieldLabel(field) + " [ConvertedToRaw]";
    return false;
  }
  std::memset(out, ' ', field.Length - text.size());
  std::memcpy(out + field.Length - text.size(), text.data(), text.size());
  return true;
}

bool LogicalFromStored(std::string_view stored) {
  return !stored.empty() && std::string_view("TtYy").find(stored[0]) != std::string_view::npos;
}

// Whether the image holds for field i just what the stored bytes read as.
// Such a field is written back as it was stored: a blank or '?' logical, a
// blank number or memo field, number text in another layout all stay as
// they are, so that writing a record changes only what somebody changed.
bool ImageIsStored(const ConvertedRecord& image, std::size_t i, std::string_view stored) {
  switch (image.Kind(i)) {
    case ConvertedKind::Text: return image.Text(i) == stored;
    case ConvertedKind::Date: {
      char text[kDateTextMax];
      return image.Text(i) == std::string_view(text, DateFromStored(stored, text));
    }
    case ConvertedKind::Integer: return image.Integer(i) == ReadInteger(Trimmed(stored));
    case ConvertedKind::Double: {
      // Bit for bit: -0 and 0 are written differently.
      const double value = image.Number(i), read = ReadDouble(Trimmed(stored));
      return std::memcmp(&value, &read, sizeof value) == 0;
    }
    case ConvertedKind::Logical: return image.Logical(i) == LogicalFromStored(stored);
    case ConvertedKind::Memo: return image.MemoBlock(i) == ReadInteger(Trimmed(stored));
    case ConvertedKind::None: return true;
  }
  return false;
}

// Numbers and logicals a caller assigns are written as set: a blank number
// reads as 0 and a '?' logical as false, yet other readers take them for
// empty, not for 0 or false.
bool WrittenAsSet(ConvertedKind kind) {
  return kind == ConvertedKind::Integer || kind == ConvertedKind::Double || kind == ConvertedKind::Logical;
}

// Whether date text of the written form has a part all blanks ("  /  /2024",
// "01/15/    "): a date partly blank, never read as a day.
bool HasBlankPart(std::string_view text) {
  std::string_view month, day, year;
  if (!SplitWrittenDate(text, month, day, year)) return false;
  const auto blank = [](std::string_view part) { return part.find_first_not_of(' ') == std::string_view::npos; };
  return blank(month) || blank(day) || blank(year);
}

// Date text of the written form whose parts hold digits and blanks only but
// make no day (what a partly blank or impossible stored date reads as,
// "  /  /2024" or "13/01/2024"): the stored characters, each part in its
// place, so that such a value is written as it was set.  A two-digit year of
// digits takes its century from the window; one with blanks stays in the
// last two places.  False for text of any other form.
bool StoredAsWritten(std::string_view text, std::string& stored) {
  std::string_view month, day, year;
  if (!SplitWrittenDate(text, month, day, year)) return false;
  const auto digitsOrBlanks = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
  };
  if (!digitsOrBlanks(month) || !digitsOrBlanks(day) || !digitsOrBlanks(year)) return false;
  std::string fullYear(year);
  if (year.size() == 2) {
    const bool digits = year.find(' ') == std::string_view::npos;
    fullYear = (digits ? CenturyPrefix(year) : std::string("  ")) + std::string(year);
  }
  stored = fullYear + std::string(month) + std::string(day);
  return true;
}

// The refusal of text that code page 437 cannot hold, or empty.
std::string NotInOem(std::string_view text, std::string_view what, std::string_view operation,
                     std::size_t before = 0) {
  const std::size_t at = platform::FirstAnsiNotInOem(text);
  if (at == std::string_view::npos) return {};
  return "Text for " + std::string(what) + " holds \"" + text[at] + "\" (character " +
         std::to_string(before + at + 1) + "), which code page 437 cannot store [" + std::string(operation) + "]";
}

// Writes one field from the image; false (with `failure` set) when the value
// is refused and the field keeps its bytes.  `wrote` tells whether the field
// was written from the image.
bool PutField(const TDbfFieldDesc& field, const ConvertedRecord& image, std::size_t i, char* out, bool oemTable,
              std::string& failure, bool& wrote) {
  wrote = false;
  if (ImageIsStored(image, i, std::string_view(out, field.Length)) && !(image.Assigned(i) && WrittenAsSet(image.Kind(i))))
    return true;
  wrote = true;
  switch (image.Kind(i)) {
    case ConvertedKind::Text: {
      const std::string_view text = image.Text(i).substr(0, field.Length);
      if (oemTable) {
        failure = NotInOem(text, "field " + FieldLabel(field), "ConvertedToRaw");
        if (!failure.empty()) return false;
      }
      std::memcpy(out, text.data(), text.size());
      std::memset(out + text.size(), ' ', field.Length - text.size());
      return true;
    }
    case ConvertedKind::Date: {
      const std::string_view text = image.Text(i);
      std::string stored(8, ' ');
      if (!IsBlankDate(text)) {
        int y, m, d;
        if (!HasBlankPart(text) && ReadDate(text, y, m, d)) {
          stored = DateDigits(y, m, d);
        } else if (!StoredAsWritten(text, stored)) {
          failure = "Invalid date \"" + std::string(text) + "\" for field " + FieldLabel(field) + " [ConvertedToRaw]";
          return false;
        }
      }
      stored.resize(std::max<std::size_t>(field.Length, 8), ' ');
      std::memcpy(out, stored.data(), field.Length);
      return true;
    }
    case ConvertedKind::Integer:
      return PutNumber(field, IntStr(image.Integer(i), 0), out, failure);
    case ConvertedKind::Double: {
      const double value = image.Number(i);
      if (!std::isfinite(value)) {
        failure = "Value is not a finite number for field " + FieldLabel(field) + " [ConvertedToRaw]";
        return false;
      }
      return PutNumber(field, FixedText(value, field.Decimals), out, failure);
    }
    case ConvertedKind::Logical:
      std::memset(out, ' ', field.Length);
      if (field.Length > 0) out[0] = image.Logical(i) ? 'T' : 'F';
      return true;
    case ConvertedKind::Memo:
      // No memo is blanks, which every reader takes for none; a "0" would
      // point other programs at block 0, the memo file's header.
      if (image.MemoBlock(i) == 0) {
        std::memset(out, ' ', field.Length);
        return true;
      }
      return PutNumber(field, IntStr(image.MemoBlock(i), 0), out, failure);
    case ConvertedKind::None:
      return true;
  }
  return true;
}

}  // namespace

std::string FieldLabel(const TDbfFieldDesc& field) {
  std::string label = field.Name + " (" + field.Type + " " + std::to_string(field.Length);
  if (field.Decimals > 0) label += "." + std::to_string(field.Decimals);
  return label + ")";
}

ConvertedKind ConvertedFieldKind(const TDbfFieldDesc& field) {
  switch (field.Type) {
    case 'C': return ConvertedKind::Text;
    case 'D': return ConvertedKind::Date;
    case 'N':
    case 'F':
      return field.Decimals == 0 && field.Length <= kWidestIntegerField ? ConvertedKind::Integer
                                                                         : ConvertedKind::Double;
    case 'L': return ConvertedKind::Logical;
    case 'M': return ConvertedKind::Memo;
    default: return ConvertedKind::None;
  }
}

std::size_t ConvertedFieldSize(const TDbfFieldDesc& field) {
  switch (ConvertedFieldKind(field)) {
    case ConvertedKind::Text: return field.Length + 1u;
    case ConvertedKind::Date: return field.Length + 3u;
    case ConvertedKind::Integer: return sizeof(int32_t);
    case ConvertedKind::Double: return sizeof(double);
    case ConvertedKind::Logical: return 1;
    case ConvertedKind::Memo: return sizeof(int32_t);
    case ConvertedKind::None: return 0;
  }
  return 0;
}

std::size_t ConvertedSize(std::span<const TDbfFieldDesc> fields) {
  std::size_t size = 1;
  for (const auto& f : fields) size += ConvertedFieldSize(f);
  return size;
}

// ---- ConvertedRecord ----

void ConvertedRecord::Layout(std::span<const TDbfFieldDesc> fields) {
  static std::atomic<uint64_t> layouts{0};
  stamp_ = ++layouts;
  slots_.clear();
  std::size_t offset = 1;
  for (const auto& f : fields) {
    const std::size_t size = ConvertedFieldSize(f);
    slots_.push_back({ConvertedFieldKind(f), offset, size, f.Length, f.Decimals});
    offset += size;
  }
  bytes_.assign(offset, 0);
  assigned_.reset();
}

bool ConvertedRecord::Matches(std::span<const TDbfFieldDesc> fields) const {
  if (fields.size() != slots_.size()) return false;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (slots_[i].kind != ConvertedFieldKind(fields[i]) || slots_[i].length != fields[i].Length ||
        slots_[i].decimals != fields[i].Decimals)
      return false;
  return true;
}

void ConvertedRecord::NoSuchField(std::size_t field) {
  throw std::logic_error("ConvertedRecord: no field " + std::to_string(field));
}

void ConvertedRecord::OtherKind(std::size_t field) {
  throw std::logic_error("ConvertedRecord: field " + std::to_string(field) + " is of another kind");
}

void ConvertedRecord::SetDeleted(bool deleted) {
  if (!bytes_.empty()) bytes_[0] = deleted ? 1 : 0;
}

std::string_view ConvertedRecord::Text(std::size_t field) const {
  const Slot& s = SlotAt(field, ConvertedKind::Text, ConvertedKind::Date);
  const std::size_t length = std::min<std::size_t>(bytes_[s.offset], s.size - 1);
  return {reinterpret_cast<const char*>(bytes_.data() + s.offset + 1), length};
}

void ConvertedRecord::SetText(std::size_t field, std::string_view text) {
  const Slot& s = SlotAt(field, ConvertedKind::Text, ConvertedKind::Date);
  text = text.substr(0, std::min<std::size_t>(s.size - 1, 255));
  bytes_[s.offset] = static_cast<uint8_t>(text.size());
  std::memcpy(bytes_.data() + s.offset + 1, text.data(), text.size());
  MarkAssigned(field);
}

double ConvertedRecord::Number(std::size_t field) const {
  const Slot& s = SlotAt(field, ConvertedKind::Integer, ConvertedKind::Double);
  return s.kind == ConvertedKind::Double ? LoadNative<double>(&bytes_[s.offset])
                                          : LoadNative<int32_t>(&bytes_[s.offset]);
}

bool ConvertedRecord::SetNumber(std::size_t field, double value) {
  const Slot& s = SlotAt(field, ConvertedKind::Integer, ConvertedKind::Double);
  if (s.kind == ConvertedKind::Double) {
    StoreNative(&bytes_[s.offset], value);
    MarkAssigned(field);
    return true;
  }
  const double whole = std::round(value);
  if (!std::isfinite(whole) || whole < std::numeric_limits<int32_t>::min() ||
      whole > std::numeric_limits<int32_t>::max())
    return false;
  StoreNative(&bytes_[s.offset], static_cast<int32_t>(whole));
  MarkAssigned(field);
  return true;
}

int32_t ConvertedRecord::Integer(std::size_t field) const {
  return LoadNative<int32_t>(&bytes_[SlotAt(field, ConvertedKind::Integer, ConvertedKind::Integer).offset]);
}

void ConvertedRecord::SetInteger(std::size_t field, int32_t value) {
  StoreNative(&bytes_[SlotAt(field, ConvertedKind::Integer, ConvertedKind::Integer).offset], value);
  MarkAssigned(field);
}

bool ConvertedRecord::Logical(std::size_t field) const {
  return bytes_[SlotAt(field, ConvertedKind::Logical, ConvertedKind::Logical).offset] != 0;
}

void ConvertedRecord::SetLogical(std::size_t field, bool value) {
  bytes_[SlotAt(field, ConvertedKind::Logical, ConvertedKind::Logical).offset] = value ? 1 : 0;
  MarkAssigned(field);
}

int32_t ConvertedRecord::MemoBlock(std::size_t field) const {
  return LoadNative<int32_t>(&bytes_[SlotAt(field, ConvertedKind::Memo, ConvertedKind::Memo).offset]);
}

void ConvertedRecord::SetMemoBlock(std::size_t field, int32_t block) {
  StoreNative(&bytes_[SlotAt(field, ConvertedKind::Memo, ConvertedKind::Memo).offset], block);
  MarkAssigned(field);
}

// ---- Converters ----

void RawToConverted(std::span<const TDbfFieldDesc> fields, const char* raw, ConvertedRecord& image) {
  if (!image.Matches(fields)) image.Layout(fields);
  FillConverted(fields, raw, image);
}

namespace {

// Puts text into a Text or Date part: its length, cut to the room of the
// part, then the characters; the rest of the part stays as it is.
std::size_t PutText(uint8_t* part, std::size_t partSize, std::string_view text) {
  const std::size_t n = std::min<std::size_t>({text.size(), partSize - 1, 255});
  part[0] = static_cast<uint8_t>(n);
  std::memcpy(part + 1, text.data(), n);
  return n;
}

}  // namespace

void FillConverted(std::span<const TDbfFieldDesc> fields, const char* raw, ConvertedRecord& image) {
  uint8_t* bytes = image.bytes_.data();
  std::memset(bytes, 0, image.bytes_.size());
  image.assigned_.reset();
  bytes[0] = raw[0] == '*' ? 1 : 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ConvertedRecord::Slot& slot = image.slots_[i];
    const std::string_view text(raw + fields[i].Offset, fields[i].Length);
    uint8_t* part = bytes + slot.offset;
    switch (slot.kind) {
      case ConvertedKind::Text: PutText(part, slot.size, text); break;
      case ConvertedKind::Date: {
        char date[kDateTextMax];
        PutText(part, slot.size, std::string_view(date, DateFromStored(text, date)));
        break;
      }
      case ConvertedKind::Integer: StoreNative(part, ReadInteger(Trimmed(text))); break;
      case ConvertedKind::Double: StoreNative(part, ReadDouble(Trimmed(text))); break;
      case ConvertedKind::Logical: part[0] = LogicalFromStored(text) ? 1 : 0; break;
      case ConvertedKind::Memo: StoreNative(part, ReadInteger(Trimmed(text))); break;
      case ConvertedKind::None: break;
    }
  }
}

void SettleConverted(std::span<const TDbfFieldDesc> fields, const char* raw, const WrittenFields& written,
                     ConvertedRecord& image) {
  uint8_t* bytes = image.bytes_.data();
  image.assigned_.reset();
  bytes[0] = raw[0] == '*' ? 1 : 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const ConvertedRecord::Slot& slot = image.slots_[i];
    const std::string_view text(raw + fields[i].Offset, fields[i].Length);
    uint8_t* part = bytes + slot.offset;
    switch (slot.kind) {
      case ConvertedKind::Text:
        // A text kept as stored already holds its characters.
        if (written[i])
          PutText(part, slot.size, text);
        else
          part[0] = static_cast<uint8_t>(std::min<std::size_t>({text.size(), slot.size - 1, 255}));
        break;
      case ConvertedKind::Date: {
        char date[kDateTextMax];
        const std::size_t n = written[i] ? PutText(part, slot.size, std::string_view(date, DateFromStored(text, date)))
                                         : part[0];
        std::memset(part + 1 + n, 0, slot.size - 1 - n);
        break;
      }
      case ConvertedKind::Double:
        // Written with the field's decimals: the value as they read.
        if (written[i]) StoreNative(part, ReadDouble(Trimmed(text)));
        break;
      case ConvertedKind::Logical: part[0] = part[0] != 0 ? 1 : 0; break;
      case ConvertedKind::Integer:  // written as they read
      case ConvertedKind::Memo:
      case ConvertedKind::None: break;
    }
  }
}

bool ConvertedToRaw(std::span<const TDbfFieldDesc> fields, const ConvertedRecord& image, char* raw, bool oemTable,
                    WrittenFields* written) {
  if (!image.Matches(fields)) {
    SetError(220, "Record image does not match the fields [ConvertedToRaw]");
    return false;
  }
  if (written != nullptr) written->reset();
  std::string failure;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string fieldFailure;
    bool wrote = false;
    if (!PutField(fields[i], image, i, raw + fields[i].Offset, oemTable, fieldFailure, wrote) && failure.empty())
      failure = fieldFailure;
    if (written != nullptr && wrote) written->set(i);
  }
  raw[0] = image.Deleted() ? '*' : ' ';
  if (failure.empty()) return true;
  SetError(220, failure);
  return false;
}

bool CheckOemText(std::string_view text, std::string_view what, std::string_view operation, std::size_t before) {
  const std::string failure = NotInOem(text, what, operation, before);
  if (failure.empty()) return true;
  SetError(220, failure);
  return false;
}

void TranslateRecord(bool toOem, bool translate, const RecordHook& hook, std::size_t totalLength,
                     std::size_t recordLength, char* buffer) {
  if ((!translate && !hook) || recordLength < 2) return;
  const std::size_t count = totalLength / recordLength;
  const std::size_t length = recordLength - 1;
  for (std::size_t r = 0; r < count; ++r) {
    char* start = buffer + r * recordLength + 1;
    if (toOem) {
      if (translate) platform::AnsiToOemBuf(start, length);
      if (hook) hook(start, length);
    } else {
      if (hook) hook(start, length);
      if (translate) platform::OemToAnsiBuf(start, length);
    }
  }
}

void TranslateTableRecord(bool toOem, bool translate, const RecordHook& hook, std::span<const TDbfFieldDesc> fields,
                          std::size_t recordLength, char* record, std::vector<char>& oemText) {
  if (!translate || recordLength < 2) {
    TranslateRecord(toOem, translate, hook, recordLength, recordLength, record);
    return;
  }
  char* start = record + 1;
  const std::size_t length = recordLength - 1;
  if (!toOem) {
    if (hook) hook(start, length);
    oemText.assign(record, record + recordLength);
    platform::OemToAnsiBuf(start, length);
    return;
  }
  const bool known = oemText.size() == recordLength;
  std::string ansi;
  if (known) ansi.assign(record, recordLength);
  platform::AnsiToOemBuf(start, length);
  if (known) {
    for (const TDbfFieldDesc& f : fields) {
      if (f.Offset < 1 || f.Offset + std::size_t{f.Length} > recordLength) continue;
      const char* was = oemText.data() + f.Offset;
      bool same = true;
      for (std::size_t k = 0; k < f.Length && same; ++k)
        same = static_cast<char>(platform::OemToAnsiChar(static_cast<unsigned char>(was[k]))) == ansi[f.Offset + k];
      if (same) std::memcpy(record + f.Offset, was, f.Length);
    }
  }
  oemText.assign(record, record + recordLength);
  if (hook) hook(start, length);
}

}  // namespace xbase
