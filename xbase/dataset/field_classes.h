// The field classes that carry xBase sizes and date text, the data link that
// remembers its field, and what the data-aware controls ask about a field.
#pragma once

#include <string>

#include "platform/dataset/db.h"

namespace xbase {

class TXbDataSet;

// D fields: their text is the engine's date text.
class TXbDateField : public platform::TDateField {
 public:
  // The blank date picture clears the field; other text must be a date
  // (EConvertError otherwise).
  void SetAsString(std::string_view value) override;

 protected:
  void GetText(std::string& text, bool displayText) const override;
};

// N and F fields with decimals; the size is the table field's length.
class TXbFloatField : public platform::TFloatField {
 public:
  void CheckTypeSize(int size) override;
};

// N and F fields without decimals; the size is the table field's length.
class TXbIntegerField : public platform::TIntegerField {
 public:
  void CheckTypeSize(int size) override;
};

// A data link bound to one field (not owned).
class TXbDataLink : public platform::TDataLink {
 public:
  platform::TField* Field() const { return field_; }
  virtual void SetField(platform::TField* field) { field_ = field; }

 private:
  platform::TField* field_ = nullptr;
};

// The xBase type letter of a field's class-library type; blank for none.
char FieldTypeToXbase(const platform::TField* field);
// The type letter, the table's when the type says nothing.
char FieldTypeChar(const TXbDataLink& link);
// The field's length: the table field's when there is one, else the display
// width.
int FieldLength(const TXbDataLink& link);
// How many characters the field's text takes (0 outside a table).
int FieldTextWidth(const TXbDataLink& link);
// The same answers for a field of a dataset, as the data-aware controls ask
// them.
char FieldTypeChar(const platform::TDataSet* dataSet, const platform::TField* field);
int FieldLength(const platform::TDataSet* dataSet, const platform::TField* field);
int FieldTextWidth(const platform::TDataSet* dataSet, const platform::TField* field);
// The digits a number field of a table keeps after its decimal point; -1
// for any other field.
int FieldDecimals(const platform::TDataSet* dataSet, const platform::TField* field);

// The table field of the same name as `field`, if the dataset has one:
// its type letter, length and text width, or `fallback`.
char DbfFieldType(const platform::TDataSet* dataSet, const platform::TField* field, char fallback);
int DbfFieldLength(const platform::TDataSet* dataSet, const platform::TField* field, int fallback);
int DbfFieldTextWidth(const platform::TDataSet* dataSet, const platform::TField* field, int fallback);

// The four logical display words: yes, no, True, False.
struct LogicalWords {
  std::string yes, no, trueText, falseText;
};
const LogicalWords& LogicalDisplayWords();

}  // namespace xbase
