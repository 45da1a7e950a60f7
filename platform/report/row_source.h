// The rows a report reads through one named connection: a forward cursor
// over rows of named fields.  A report walks a connection from First until
// Eof; between walks the connection stands on its first row, which is the
// row that fields of the connection outside its detail band show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/db_types.h"

namespace platform::report {

// One field value of the current row.  Text is ANSI (code page 1252).
struct Value {
  enum class Kind { Null, Text, Number, Boolean, Date };
  Kind kind = Kind::Null;
  std::string text;
  double number = 0;
  bool boolean = false;
  TDateTime date = 0;

  static Value Null() { return {}; }
  static Value Text(std::string text) { Value v; v.kind = Kind::Text; v.text = std::move(text); return v; }
  static Value Number(double number) { Value v; v.kind = Kind::Number; v.number = number; return v; }
  static Value Boolean(bool b) { Value v; v.kind = Kind::Boolean; v.boolean = b; return v; }
  static Value Date(TDateTime date) { Value v; v.kind = Kind::Date; v.date = date; return v; }
};

class RowSource {
 public:
  virtual ~RowSource() = default;
  // The names of the fields every row has.  The report finds a field by its
  // name with letter case ignored.
  virtual std::vector<std::string> FieldNames() const = 0;
  // Goes to the first row (Eof at once when there is none).
  virtual void First() = 0;
  virtual void Next() = 0;
  // Past the last row.
  virtual bool Eof() const = 0;
  // The value of a field of the current row; called only while not Eof, with
  // one of FieldNames.
  virtual Value FieldValue(std::string_view field) const = 0;
};

}  // namespace platform::report
