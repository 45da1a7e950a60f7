// Small tables for engine tests: created with the table layer and filled
// with rows given as raw record text.
#pragma once

#include <string>
#include <vector>

#include "xbase/engine/engine.h"

namespace testing_support {

struct FieldSpec {
  const char* name;
  char type;
  int length;
  int decimals = 0;
};

// Creates `path` with the fields and appends each row (the raw record text
// after the deletion byte; a row starting with "*" is deleted).  Answers
// whether everything worked.
bool MakeTable(const std::string& path, const std::vector<FieldSpec>& fields, const std::vector<std::string>& rows);

}  // namespace testing_support
