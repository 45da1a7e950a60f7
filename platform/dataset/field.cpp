/*
 * Field objects that read and write one column of a dataset's current row through GetFieldData and
 * SetFieldData. The base TField raises an access error for every typed accessor. Each subclass
 * overrides the accessors for its native type and converts to and from the other types, reading
 * through ReadNative. Text access passes through the OnGetText and OnSetText hooks when they are
 * set. While Validate runs, GetData returns the value under validation instead of the stored one.
 * Blob fields read and write through the dataset's blob streams. DefaultFieldClass maps a field
 * type to a factory, and TFieldDefs keeps the column definitions, numbered from 1.
 */
#include "platform/dataset/field.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/dataset/conversions.h"
#include "platform/dataset/dataset.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/codepage.h"

namespace platform {

bool SameText(std::string_view a, std::string_view b) {
  // Length is checked first, then each byte is compared after AnsiUpper, so "abc" matches "ABC"
  // but never a string of another length.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AnsiUpper(static_cast<unsigned char>(a[i])) != AnsiUpper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

namespace {


// The first letters of `text` are those of `word` (letter case ignored).
bool IsPrefixOf(std::string_view text, std::string_view word) {
  // Empty text never matches. With "True", "t" and "TRU" match, while "Truex" fails because it is
  // longer than the word.
  return !text.empty() && text.size() <= word.size() && SameText(text, word.substr(0, text.size()));
}

// The refusal of text typed into a box that takes a number: what was
// typed, the box, and what to type instead (in the regional notation).
[[noreturn]] void NotANumber(std::string_view typed, const TField& field, bool whole) {
  // The example shows "12" for whole-number fields, and 1234.56 formatted with "#0.00" for other
  // fields.
  throw EConvertError("\"" + std::string(typed) + "\" cannot be stored in \"" + field.DisplayName() +
                      "\": it takes a number, such as " + (whole ? std::string("12") : FormatFloat("#0.00", 1234.56)) +
                      ".");
}

}  // namespace

// ---- TField ----

TField::TField(TFieldType dataType, int size) : dataType_(dataType), size_(size) {}

TField::~TField() = default;

void TField::SetSize(int size) {
  CheckTypeSize(size);
  size_ = size;
}

void TField::CheckTypeSize(int size) {
  // The base type takes only size 0; subclasses with sized data override this. SetSize checks
  // first, so size_ stays unchanged when the check throws.
  if (size != 0) DatabaseError("Invalid field size");
}

bool TField::IsBlob() const {
  return dataType_ == TFieldType::ftBlob || dataType_ == TFieldType::ftMemo || dataType_ == TFieldType::ftGraphic ||
         dataType_ == TFieldType::ftFmtMemo;
}

void TField::AccessError(const char* typeName) const {
  // DatabaseError never returns, which is why the accessors below need no return statement.
  DatabaseError("Cannot access field '" + DisplayName() + "' as type " + typeName);
}

std::string TField::AsString() const { AccessError("String"); }
void TField::SetAsString(std::string_view) { AccessError("String"); }
int32_t TField::AsInteger() const { AccessError("Integer"); }
void TField::SetAsInteger(int32_t) { AccessError("Integer"); }
double TField::AsFloat() const { AccessError("Float"); }
void TField::SetAsFloat(double) { AccessError("Float"); }
bool TField::AsBoolean() const { AccessError("Boolean"); }
void TField::SetAsBoolean(bool) { AccessError("Boolean"); }
TDateTime TField::AsDateTime() const { AccessError("DateTime"); }
void TField::SetAsDateTime(TDateTime) { AccessError("DateTime"); }
// The base value is Null or the field's string form.
Variant TField::Value() const { return IsNull() ? Variant() : Variant(AsString()); }

void TField::Clear() { SetData(nullptr); }

bool TField::GetIsNull() const {
  // The scratch buffer has at least one byte even when DataSize is 0; only GetData's answer
  // matters here.
  std::vector<char> scratch(static_cast<std::size_t>(std::max(DataSize(), 1)));
  return !GetData(scratch.data());
}

void TField::GetText(std::string& text, bool displayText) const {
  (void)displayText;
  text = AsString();
}

std::string TField::Text() const {
  std::string text;
  // A set OnGetText replaces GetText entirely; the const_cast exists because the handler takes a
  // non-const field.
  if (OnGetText)
    OnGetText(const_cast<TField&>(*this), text, false);
  else
    GetText(text, false);
  return text;
}

std::string TField::DisplayText() const {
  std::string text;
  if (OnGetText)
    OnGetText(const_cast<TField&>(*this), text, true);
  else
    GetText(text, true);
  return text;
}

void TField::SetText(std::string_view text) {
  // A set OnSetText replaces SetTextValue, so the handler must store the value itself.
  if (OnSetText)
    OnSetText(*this, text);
  else
    SetTextValue(text);
}

bool TField::GetData(void* buffer) const {
  if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  // During Validate, GetData reads the candidate value instead of the row. A null candidate reads
  // as null, and a null buffer only tests for a value.
  if (validating_) {
    if (validatingValue_ == nullptr) return false;
    if (buffer != nullptr) std::memcpy(buffer, validatingValue_, static_cast<std::size_t>(DataSize()));
    return true;
  }
  return dataSet_->GetFieldData(const_cast<TField&>(*this), buffer);
}

void TField::SetData(const void* buffer) {
  if (dataSet_ == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  dataSet_->SetFieldData(*this, buffer);
}

void TField::Validate(const void* buffer) {
  // Without a handler nothing is flagged. With one, the flag is cleared on both exit paths and the
  // exception is rethrown.
  if (!OnValidate) return;
  validating_ = true;
  validatingValue_ = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    validating_ = false;
    throw;
  }
  validating_ = false;
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

// ---- TStringField ----

TStringField::TStringField(int size) : TField(TFieldType::ftString, size) {}

void TStringField::CheckTypeSize(int size) {
  // String fields take sizes from 0 to 8192 inclusive.
  if (size < 0 || size > 8192) DatabaseError("Invalid field size");
}

std::string TStringField::AsString() const {
  std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return {};
  // strnlen stops at the first NUL or at the buffer's end, so a value filling the whole buffer
  // without a terminator is still read.
  return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
}

void TStringField::SetAsString(std::string_view value) {
  std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
  // Longer values are cut to Size() characters, for example "abcdefg" becomes "abcde" when Size()
  // is 5; the rest of the buffer stays zero-filled.
  const std::size_t n = std::min(value.size(), static_cast<std::size_t>(Size()));
  std::memcpy(buffer.data(), value.data(), n);
  SetData(buffer.data());
}

int32_t TStringField::AsInteger() const {
  const int64_t value = StrToInt(AsString());
  // StrToInt yields 64 bits, so a string such as "3000000000" parses but is refused here.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    throw EConvertError(Quoted(AsString()) + " is not a valid integer value");
  return static_cast<int32_t>(value);
}

void TStringField::SetAsInteger(int32_t value) { SetAsString(IntToStr(value)); }
double TStringField::AsFloat() const { return StrToFloat(AsString()); }
void TStringField::SetAsFloat(double value) { SetAsString(FloatToStr(value)); }

bool TStringField::AsBoolean() const {
  const std::string text = AsString();
  // True only when the first character is T, t, Y or y; an empty string is false. This reads back
  // the "T" written by SetAsBoolean.
  return !text.empty() && std::string_view("TtYy").find(text[0]) != std::string_view::npos;
}

void TStringField::SetAsBoolean(bool value) { SetAsString(value ? "T" : "F"); }
TDateTime TStringField::AsDateTime() const { return StrToDate(AsString()); }
void TStringField::SetAsDateTime(TDateTime value) { SetAsString(DateToStr(value)); }
Variant TStringField::Value() const { return IsNull() ? Variant() : Variant(AsString()); }

// ---- TIntegerField ----

TIntegerField::TIntegerField() : TField(TFieldType::ftInteger, 0) {}

int32_t TIntegerField::AsInteger() const {
  int32_t value = 0;
  // A null value reads as 0.
  return ReadNative(value) ? value : 0;
}

void TIntegerField::SetAsInteger(int32_t value) { SetData(&value); }

std::string TIntegerField::AsString() const {
  int32_t value = 0;
  return ReadNative(value) ? IntToStr(value) : std::string();
}

void TIntegerField::SetAsString(std::string_view value) {
  // Empty or all-blank text makes the field null rather than 0.
  if (value.find_first_not_of(' ') == std::string_view::npos) {
    Clear();
    return;
  }
  int64_t number = 0;
  if (!TryStrToInt(value, number)) NotANumber(value, *this, true);
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
    throw EConvertError(Quoted(value) + " is not a valid integer value");
  SetAsInteger(static_cast<int32_t>(number));
}

double TIntegerField::AsFloat() const { return AsInteger(); }

void TIntegerField::SetAsFloat(double value) {
  // std::round takes halves away from zero, so 2.5 stores 3 and -2.5 stores -3. NaN, infinities
  // and out-of-range values are refused.
  const double whole = std::round(value);
  if (!std::isfinite(whole) || whole < std::numeric_limits<int32_t>::min() ||
      whole > std::numeric_limits<int32_t>::max())
    throw EConvertError(FloatToStr(value) + " is not a valid value for field '" + DisplayName() + "'");
  SetAsInteger(static_cast<int32_t>(whole));
}

Variant TIntegerField::Value() const {
  int32_t value = 0;
  return ReadNative(value) ? Variant(int64_t{value}) : Variant();
}

// ---- TFloatField ----

TFloatField::TFloatField() : TField(TFieldType::ftFloat, 0) {}

double TFloatField::AsFloat() const {
  double value = 0;
  return ReadNative(value) ? value : 0.0;
}

void TFloatField::SetAsFloat(double value) {
  // NaN and infinities are refused, so a float field holds only finite values or null.
  if (!std::isfinite(value))
    throw EConvertError(FloatToStr(value) + " is not a valid value for field '" + DisplayName() + "'");
  SetData(&value);
}

std::string TFloatField::AsString() const {
  double value = 0;
  return ReadNative(value) ? FloatToStr(value) : std::string();
}

void TFloatField::SetAsString(std::string_view value) {
  if (value.find_first_not_of(' ') == std::string_view::npos) {
    Clear();
    return;
  }
  double number = 0;
  // Blank text clears the field. Text that does not parse gets the decimal example in the message,
  // and parsed infinities are refused by SetAsFloat.
  if (!TryStrToFloat(value, number)) NotANumber(value, *this, false);
  SetAsFloat(number);
}

int32_t TFloatField::AsInteger() const {
  // Rounds like SetAsFloat, for example 7.5 gives 8; a null value reads as 0.
  const double whole = std::round(AsFloat());
  if (whole < std::numeric_limits<int32_t>::min() || whole > std::numeric_limits<int32_t>::max())
    throw EConvertError(FloatToStr(AsFloat()) + " is not a valid integer value");
  return static_cast<int32_t>(whole);
}

void TFloatField::SetAsInteger(int32_t value) { SetAsFloat(value); }

Variant TFloatField::Value() const {
  double value = 0;
  return ReadNative(value) ? Variant(value) : Variant();
}

// ---- TBooleanField ----

TBooleanField::TBooleanField() : TField(TFieldType::ftBoolean, 0) {}

bool TBooleanField::AsBoolean() const {
  uint16_t value = 0;
  // The value is kept as 16 bits, and any nonzero value reads as true.
  return ReadNative(value) && value != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const uint16_t native = value ? 1 : 0;
  SetData(&native);
}

std::string TBooleanField::AsString() const {
  uint16_t value = 0;
  if (!ReadNative(value)) return {};
  return value != 0 ? TrueText : FalseText;
}

void TBooleanField::SetAsString(std::string_view value) {
  // Only an empty string clears; blank text reaches the prefix tests and fails. TrueText is tested
  // first, so a prefix shared by both words means true.
  if (value.empty()) {
    Clear();
  } else if (IsPrefixOf(value, TrueText)) {
    SetAsBoolean(true);
  } else if (IsPrefixOf(value, FalseText)) {
    SetAsBoolean(false);
  } else {
    throw EConvertError(Quoted(value) + " is not a valid boolean value");
  }
}

Variant TBooleanField::Value() const {
  uint16_t value = 0;
  return ReadNative(value) ? Variant(value != 0) : Variant();
}

// ---- TDateField ----

TDateField::TDateField() : TField(TFieldType::ftDate, 0) {}

TDateTime TDateField::AsDateTime() const {
  TDateTime value = 0;
  return ReadNative(value) ? value : 0.0;
}

void TDateField::SetAsDateTime(TDateTime value) { SetData(&value); }
double TDateField::AsFloat() const { return AsDateTime(); }
void TDateField::SetAsFloat(double value) { SetAsDateTime(value); }

void TDateField::GetText(std::string& text, bool displayText) const {
  (void)displayText;
  TDateTime value = 0;
  // A null date gives empty text rather than the zero date.
  text = ReadNative(value) ? DateToStr(value) : std::string();
}

std::string TDateField::AsString() const {
  std::string text;
  // Goes through GetText, not Text, so OnGetText does not change AsString.
  GetText(text, false);
  return text;
}

void TDateField::SetAsString(std::string_view value) {
  if (value.find_first_not_of(' ') == std::string_view::npos) {
    Clear();
    return;
  }
  SetAsDateTime(StrToDate(value));
}

Variant TDateField::Value() const {
  TDateTime value = 0;
  // TVarDate keeps the value apart from plain doubles, so a Variant consumer can tell a date from
  // a number.
  return ReadNative(value) ? Variant(TVarDate{value}) : Variant();
}

// ---- TBlobField ----

TBlobField::TBlobField() : TField(TFieldType::ftBlob, 0) {}
TBlobField::TBlobField(TFieldType type) : TField(type, 0) {}
TMemoField::TMemoField() : TBlobField(TFieldType::ftMemo) {}

std::string TBlobField::AsString() const {
  if (DataSet() == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), TBlobStreamMode::bmRead);
  // A dataset that returns no stream yields an empty string, the same as an empty blob.
  if (!stream) return {};
  std::string text = stream->ReadAll();
  stream->Finish();
  return text;
}

void TBlobField::SetAsString(std::string_view value) {
  if (DataSet() == nullptr) DatabaseError("Field '" + DisplayName() + "' has no dataset");
  std::unique_ptr<TStream> stream = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  // Without a stream the write is dropped without an error.
  if (!stream) return;
  stream->WriteString(value);
  stream->Finish();
}

// Clearing writes an empty value, and GetIsNull treats empty as null, so for blobs empty and null
// are the same.
void TBlobField::Clear() { SetAsString({}); }

bool TBlobField::GetIsNull() const { return AsString().empty(); }

Variant TBlobField::Value() const {
  std::string text = AsString();
  return text.empty() ? Variant() : Variant(std::move(text));
}

// ---- Classes and definitions ----

TFieldClass DefaultFieldClass(TFieldType type) {
  // Smallint and Word share TIntegerField, and Currency uses TFloatField. ftTime, ftDateTime and
  // ftUnknown get an empty factory, which the caller must test.
  switch (type) {
    case TFieldType::ftString: return [] { return std::make_unique<TStringField>(); };
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord: return [] { return std::make_unique<TIntegerField>(); };
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: return [] { return std::make_unique<TFloatField>(); };
    case TFieldType::ftBoolean: return [] { return std::make_unique<TBooleanField>(); };
    case TFieldType::ftDate: return [] { return std::make_unique<TDateField>(); };
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: return [] { return std::make_unique<TBlobField>(); };
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: return [] { return std::make_unique<TMemoField>(); };
    default: return {};
  }
}

TFieldDef& TFieldDefs::Add(std::string name, TFieldType type, int size, bool required) {
  TFieldDef def;
  def.Name = std::move(name);
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  // FieldNo counts from 1 in insertion order. Names are not checked for duplicates, so Find
  // returns the first of two equal names.
  def.FieldNo = Count() + 1;
  defs_.push_back(std::move(def));
  return defs_.back();
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  // The match ignores letter case through SameText; nullptr means no definition has that name.
  for (const TFieldDef& def : defs_)
    if (SameText(def.Name, name)) return &def;
  return nullptr;
}

void TFieldDefs::Update() {
  // The owner builds the definitions once; if InitFieldDefs throws, Updated stays false and the
  // next call tries again.
  if (Updated) return;
  owner_.InitFieldDefs();
  Updated = true;
}

}  // namespace platform
