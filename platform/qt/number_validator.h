// What number text a box takes for a field that holds a number: the edit
// boxes and the grid's cell editors share it.
#pragma once

#include <QValidator>

namespace platform {

class TDataSet;
class TField;

// The shape of a number field's text.
struct NumberShape {
  bool number = false;  // the field holds a number (xBase type N)
  bool whole = false;   // whole numbers only: no decimal separator
  int length = 0;       // characters at most; 0 for no limit known
  int decimals = -1;    // digits after the separator at most; -1 for any
  // Other text passes too, for the field to refuse when it is stored (the
  // grid tells the cell it was typed into); only a digit past the decimals
  // is not taken.
  bool anyText = false;
  bool operator==(const NumberShape&) const = default;
};

// The shape of `field`'s text; `number` false for a field that holds none.
NumberShape NumberShapeOf(const TDataSet* dataSet, const TField* field);

// Number text: a sign, digits and (unless whole numbers) one decimal
// separator, no more characters than the field's length and no more digits
// after the separator than it keeps, so that nothing typed is rounded away
// (with `anyText`, only the last rule).
class NumberValidator final : public QValidator {
 public:
  NumberValidator(const NumberShape& shape, QObject* parent);
  State validate(QString& input, int& position) const override;

 private:
  NumberShape shape_;
};

}  // namespace platform
