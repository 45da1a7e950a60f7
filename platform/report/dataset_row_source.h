// A dataset as a report connection.
#pragma once

#include "platform/dataset/dataset.h"
#include "platform/report/row_source.h"

namespace platform::report {

class DataSetRowSource final : public RowSource {
 public:
  // All: the dataset's rows as it reads them, from First to Eof (it moves).
  // Current: only the row the dataset stands on, which it never leaves; no
  // row when the dataset is closed or empty.
  enum class Rows { All, Current };

  explicit DataSetRowSource(TDataSet& dataset, Rows rows = Rows::All) : dataset_(dataset), rows_(rows) {}

  std::vector<std::string> FieldNames() const override;
  void First() override;
  void Next() override;
  bool Eof() const override;
  // Text fields without trailing blanks; numbers, logical values and dates
  // as such; an empty field is Null.
  Value FieldValue(std::string_view field) const override;

 private:
  TDataSet& dataset_;
  Rows rows_;
  bool past_ = true;  // Current: the row has been delivered
};

}  // namespace platform::report
