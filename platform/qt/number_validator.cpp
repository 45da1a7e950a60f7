/*
 * Derives a NumberShape from a field's control info; validate then checks the typed text against
 * it one character at a time, answering only Acceptable or Invalid, never Intermediate.
 */
#include "platform/qt/number_validator.h"

#include "platform/dataset/control_info.h"
#include "platform/dataset/field.h"
#include "platform/os/format_settings.h"
#include "platform/qt/qt_text.h"

namespace platform {

NumberShape NumberShapeOf(const TDataSet* dataSet, const TField* field) {
  const DataControlInfo& info = ControlInfo();
  // A null field or a type other than N gives the default shape, with number false.
  if (field == nullptr || info.typeLetter(dataSet, field) != 'N') return {};
  const TFieldType type = field->DataType();
  NumberShape shape;
  shape.number = true;
  shape.length = info.length(dataSet, field);
  shape.decimals = info.decimals(dataSet, field);
  // The integer types are whole whatever their decimals; other N fields are whole when they keep 0
  // decimals.
  shape.whole = type == TFieldType::ftInteger || type == TFieldType::ftSmallint || type == TFieldType::ftWord ||
                shape.decimals == 0;
  return shape;
}

NumberValidator::NumberValidator(const NumberShape& shape, QObject* parent) : QValidator(parent), shape_(shape) {}

QValidator::State NumberValidator::validate(QString& input, int&) const {
  // The length counts every character, including the sign and the separator; 0 means no limit.
  if (shape_.length > 0 && input.size() > shape_.length) return Invalid;
  const QChar decimal = QChar(AnsiToUnicode(static_cast<unsigned char>(Formats().DecimalSeparator)));
  bool point = false;
  int fraction = 0;
  for (qsizetype i = 0; i < input.size(); ++i) {
    const QChar c = input[i];
    if (c >= u'0' && c <= u'9') {
      // With decimals 2, "1.23" passes but "1.234" fails at the 4; decimals -1 allows any number
      // of decimal digits.
      if (point && shape_.decimals >= 0 && ++fraction > shape_.decimals) return Invalid;
      continue;
    }
    // A sign is taken only as the first character.
    if (i == 0 && (c == u'-' || c == u'+')) continue;
    if (c == decimal && !point && !shape_.whole) {
      point = true;
      continue;
    }
    // A whole number takes no separator, in any text: the field would round
    // what follows it away.
    if (!shape_.anyText || (c == decimal && shape_.whole)) return Invalid;
    // Not a number: whatever follows is no digit of its decimals.
    point = false;
    // With anyText, a character outside the number resets the count, so the digits after it are
    // not counted as decimals.
    fraction = 0;
  }
  return Acceptable;
}

}  // namespace platform
