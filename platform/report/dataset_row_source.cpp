/*
 * Adapts a TDataSet to RowSource. In All mode, First, Next and Eof move the dataset itself. In
 * Current mode, past_ makes one pass over the current row without moving the dataset. A closed
 * dataset yields no rows in either mode.
 */
#include "platform/report/dataset_row_source.h"

#include "platform/report/project.h"

namespace platform::report {

std::vector<std::string> DataSetRowSource::FieldNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < dataset_.FieldCount(); ++i) names.push_back(dataset_.Fields(i).FieldName());
  return names;
}

void DataSetRowSource::First() {
  if (rows_ == Rows::Current) {
    // In Current mode, First makes the row available again unless the dataset is closed or empty.
    past_ = !dataset_.Active() || dataset_.IsEmpty();
  } else if (dataset_.Active()) {
    dataset_.First();
  }
}

void DataSetRowSource::Next() {
  if (rows_ == Rows::Current)
    past_ = true;
  else if (dataset_.Active())
    dataset_.Next();
}

bool DataSetRowSource::Eof() const {
  if (rows_ == Rows::Current) return past_;
  return !dataset_.Active() || dataset_.Eof();
}

Value DataSetRowSource::FieldValue(std::string_view name) const {
  const TField* field = dataset_.FindField(name);
  // An unknown field name throws a ReportError instead of giving Null.
  if (field == nullptr) throw ReportError("The data set has no field \"" + std::string(name) + "\"");
  if (field->IsNull()) return Value::Null();
  switch (field->DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
      // Every numeric type becomes a double through AsFloat.
      return Value::Number(field->AsFloat());
    case TFieldType::ftBoolean:
      return Value::Boolean(field->AsBoolean());
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return Value::Date(field->AsDateTime());
    default: {
      // Any other type is read as text with its trailing blanks removed, so "Smith   " becomes
      // "Smith".
      std::string text = field->AsString();
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return Value::Text(std::move(text));
    }
  }
}

}  // namespace platform::report
