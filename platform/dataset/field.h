// Fields: one column of a dataset's current row, read and written in the
// types a program works with.  A field keeps no value of its own; it reads
// and writes its dataset's record buffer in the field's native form:
//   string  Size + 1 bytes, zero-terminated text
//   integer 32-bit signed
//   float   double
//   boolean 16-bit, 0 false
//   date    TDateTime (double)
//   memo    nothing: reached through the dataset's blob streams
// Field definitions describe the columns a dataset's source offers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/db_types.h"

namespace platform {

class TDataSet;

class TField {
 public:
  TField(TFieldType dataType, int size);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // ---- Identity ----
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string name) { fieldName_ = std::move(name); }
  TDataSet* DataSet() const { return dataSet_; }
  // The number of the source's column (from 1); 0 for a calculated field.
  int FieldNo() const { return fieldNo_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  // Checks the size against the field class, then takes it.
  void SetSize(int size);
  TFieldKind FieldKind() const { return kind_; }
  void SetFieldKind(TFieldKind kind) { kind_ = kind; }
  bool Calculated() const { return kind_ == TFieldKind::fkCalculated; }
  // The label shown to the user; the field name when none was given.
  std::string DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
  int DisplayWidth() const { return displayWidth_ > 0 ? displayWidth_ : DefaultWidth(); }
  void SetDisplayWidth(int width) { displayWidth_ = width; }
  // Bytes of the value in the record buffer's calculated area (calculated
  // fields only).
  int Offset() const { return offset_; }
  virtual int DataSize() const = 0;
  bool IsBlob() const;

  bool ReadOnly = false;
  bool Required = false;
  bool Visible = true;

  // ---- Values ----
  virtual std::string AsString() const;
  virtual void SetAsString(std::string_view value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime value);
  virtual Variant Value() const;
  bool IsNull() const { return GetIsNull(); }
  virtual void Clear();
  // The text shown while the field is edited, and the text shown otherwise;
  // OnGetText replaces both when assigned.
  std::string Text() const;
  std::string DisplayText() const;
  // Text typed by the user; OnSetText takes it when assigned.
  void SetText(std::string_view text);

  // ---- Events ----
  std::function<void(TField&)> OnValidate;
  std::function<void(TField&)> OnChange;
  std::function<void(TField&, std::string& text, bool displayText)> OnGetText;
  std::function<void(TField&, std::string_view text)> OnSetText;

  // ---- Record buffer ----
  // Reads the native value into `buffer` (DataSize bytes; nullptr only asks);
  // false when the field has no value.
  bool GetData(void* buffer) const;
  // Writes the native value; nullptr clears the field.
  void SetData(const void* buffer);
  // Runs OnValidate with the value about to be stored: while it runs, the
  // field reads that value.
  void Validate(const void* buffer);
  // Runs OnChange (the dataset calls it when the field's data changed).
  void Change();
  // Raises "Invalid field size" unless the class accepts the size.
  virtual void CheckTypeSize(int size);

 protected:
  virtual void GetText(std::string& text, bool displayText) const;
  virtual void SetTextValue(std::string_view text) { SetAsString(text); }
  virtual bool GetIsNull() const;
  virtual int DefaultWidth() const { return 10; }
  [[noreturn]] void AccessError(const char* typeName) const;
  // Reads the native value, or false without one.
  template <typename T>
  bool ReadNative(T& value) const {
    return GetData(&value);
  }

 private:
  friend class TDataSet;
  std::string fieldName_;
  std::string displayLabel_;
  TDataSet* dataSet_ = nullptr;
  int fieldNo_ = 0;
  TFieldType dataType_;
  int size_ = 0;
  TFieldKind kind_ = TFieldKind::fkData;
  int displayWidth_ = 0;
  int offset_ = 0;
  // The value under validation, while OnValidate runs.
  mutable bool validating_ = false;
  const void* validatingValue_ = nullptr;
};

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20);
  int DataSize() const override { return Size() + 1; }
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant Value() const override;
  void CheckTypeSize(int size) override;

 protected:
  int DefaultWidth() const override { return Size(); }
};

class TIntegerField : public TField {
 public:
  TIntegerField();
  int DataSize() const override { return 4; }
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant Value() const override;

 protected:
  int DefaultWidth() const override { return 11; }
};

class TFloatField : public TField {
 public:
  TFloatField();
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  int32_t AsInteger() const override;
  void SetAsInteger(int32_t value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant Value() const override;
};

class TBooleanField : public TField {
 public:
  TBooleanField();
  int DataSize() const override { return 2; }
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant Value() const override;
  // The texts of true and false.
  std::string TrueText = "True";
  std::string FalseText = "False";

 protected:
  int DefaultWidth() const override { return 5; }
};

class TDateField : public TField {
 public:
  TDateField();
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime value) override;
  Variant Value() const override;

 protected:
  void GetText(std::string& text, bool displayText) const override;
};

// A blob: its bytes are read and written through the dataset's blob stream.
class TBlobField : public TField {
 public:
  TBlobField();
  int DataSize() const override { return 0; }
  std::string AsString() const override;
  void SetAsString(std::string_view value) override;
  Variant Value() const override;
  void Clear() override;

 protected:
  explicit TBlobField(TFieldType type);
  bool GetIsNull() const override;
};

// A blob of text.
class TMemoField : public TBlobField {
 public:
  TMemoField();
};

// Creates a field of a class.
using TFieldClass = std::function<std::unique_ptr<TField>()>;
// The framework's class for a field type, or an empty function.
TFieldClass DefaultFieldClass(TFieldType type);

// ---- Field definitions ----

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;
  bool Required = false;
  int FieldNo = 0;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet& owner) : owner_(owner) {}
  void Clear() { defs_.clear(); }
  TFieldDef& Add(std::string name, TFieldType type, int size = 0, bool required = false);
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& operator[](int i) const { return defs_.at(static_cast<std::size_t>(i)); }
  // The definition of that name (letter case ignored), or nullptr.
  const TFieldDef* Find(std::string_view name) const;
  // Up to date since the dataset last described its source.
  bool Updated = false;
  // Asks the dataset to describe its source unless the definitions are up to
  // date.
  void Update();

 private:
  TDataSet& owner_;
  std::vector<TFieldDef> defs_;
};

// Case-insensitive comparison of ANSI names.
bool SameText(std::string_view a, std::string_view b);

}  // namespace platform
