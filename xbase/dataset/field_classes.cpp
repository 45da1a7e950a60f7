/*
 * Adapts the class-library field types to xBase tables. Date fields show and accept the engine's
 * date text, and number fields accept sizes from 0 to 20. A set of lookups answers a field's type
 * letter, length, text width and decimals for the data-aware controls. A lookup first uses the
 * field's class-library type, or otherwise finds the table field of the same name through the
 * dataset's FieldProps. Fields of non-table datasets get the fallbacks.
 */
#include "xbase/dataset/field_classes.h"

#include <algorithm>

#include "xbase/dataset/messages.h"
#include "xbase/dataset/regional.h"
#include "xbase/dataset/xb_dataset.h"
#include "xbase/engine/dates.h"
#include "xbase/engine/runtime.h"

namespace xbase {

using platform::TFieldType;

// ---- Field classes ----

void TXbDateField::GetText(std::string& text, bool displayText) const {
  // The first 10 characters replace the text only when ValidDate accepts them; otherwise the
  // library's full text stays.
  TDateField::GetText(text, displayText);
  std::string date = text.substr(0, 10);
  if (ValidDate(date)) text = date;
}

void TXbDateField::SetAsString(std::string_view value) {
  // Only ftDate fields go through the engine's date rules.
  if (DataType() != TFieldType::ftDate) {
    TDateField::SetAsString(value);
    return;
  }
  // Only the first 10 characters, trimmed on the right, are compared with the trimmed blank
  // picture; a value that does not match is parsed whole and may throw.
  const std::string text = TrimRightStr(value.substr(0, std::min<std::size_t>(value.size(), 10)));
  if (text == TrimRightStr(EmptyDatePicture(DateType))) {
    TDateField::SetAsString("");
    return;
  }
  SetAsDateTime(DateTextToDateTimeChecked(value));
}

void TXbFloatField::CheckTypeSize(int size) {
  // Sizes from 0 to 20 skip the base class check; any other size still goes through it.
  if (size < 0 || size > 20) TFloatField::CheckTypeSize(size);
}

void TXbIntegerField::CheckTypeSize(int size) {
  if (size < 0 || size > 20) TIntegerField::CheckTypeSize(size);
}

// ---- Field information ----

const LogicalWords& LogicalDisplayWords() {
  // Built once on the first call, so later changes to the yes and no messages are not seen.
  static const LogicalWords words{MessageToAnsi("yes"), MessageToAnsi("no"), "True", "False"};
  return words;
}

char FieldTypeToXbase(const platform::TField* field) {
  if (field == nullptr) return ' ';
  switch (field->DataType()) {
    case TFieldType::ftString: return 'C';
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: return 'N';
    case TFieldType::ftBoolean: return 'L';
    case TFieldType::ftDate: return 'D';
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo: return 'M';
    default: return ' ';
  }
}

namespace {

const TDTField* TableField(const platform::TDataSet* dataSet, const platform::TField* field) {
  const auto* table = dynamic_cast<const TXbDataSet*>(dataSet);
  if (table == nullptr || field == nullptr || table->FieldProps() == nullptr) return nullptr;
  const int n = table->FieldProps()->FieldNumber(field->FieldName());
  // FieldNumber answers 0 when the table has no field of that name.
  return n == 0 ? nullptr : &table->FieldProps()->Field(n);
}

}  // namespace

char DbfFieldType(const platform::TDataSet* dataSet, const platform::TField* field, char fallback) {
  const TDTField* f = TableField(dataSet, field);
  return f != nullptr ? f->FieldType : fallback;
}

int DbfFieldLength(const platform::TDataSet* dataSet, const platform::TField* field, int fallback) {
  const TDTField* f = TableField(dataSet, field);
  return f != nullptr ? f->Length : fallback;
}

int DbfFieldTextWidth(const platform::TDataSet* dataSet, const platform::TField* field, int fallback) {
  const TDTField* f = TableField(dataSet, field);
  if (f == nullptr) return fallback;
  switch (f->FieldType) {
    case 'L': {
      const LogicalWords& w = LogicalDisplayWords();
      // The width is the longest of the four words, and at least 5 because False has five letters.
      return static_cast<int>(
          std::max({w.yes.size(), w.no.size(), w.trueText.size(), w.falseText.size()}));
    }
    // Memo fields report 5 characters whatever their stored length.
    case 'M': return 5;
    default: return f->Length;
  }
}

char FieldTypeChar(const platform::TDataSet* dataSet, const platform::TField* field) {
  const char type = FieldTypeToXbase(field);
  // The class-library type wins; the table's letter is used only when that type maps to blank.
  if (type != ' ') return type;
  return DbfFieldType(dataSet, field, ' ');
}

int FieldLength(const platform::TDataSet* dataSet, const platform::TField* field) {
  if (field == nullptr) return 0;
  return DbfFieldLength(dataSet, field, field->DisplayWidth());
}

int FieldTextWidth(const platform::TDataSet* dataSet, const platform::TField* field) {
  // Datasets that are not tables answer 0 without a name lookup.
  if (dynamic_cast<const TXbDataSet*>(dataSet) == nullptr) return 0;
  return DbfFieldTextWidth(dataSet, field, 0);
}

int FieldDecimals(const platform::TDataSet* dataSet, const platform::TField* field) {
  const TDTField* f = TableField(dataSet, field);
  // An F or N table field answers its decimals; any other type, or a field with no table field of
  // that name, answers -1.
  return f != nullptr && (f->FieldType == 'N' || f->FieldType == 'F') ? f->Decimals : -1;
}

char FieldTypeChar(const TXbDataLink& link) { return FieldTypeChar(link.DataSet(), link.Field()); }

int FieldLength(const TXbDataLink& link) { return FieldLength(link.DataSet(), link.Field()); }

int FieldTextWidth(const TXbDataLink& link) { return FieldTextWidth(link.DataSet(), link.Field()); }

}  // namespace xbase
