// LOCATE and CONTINUE: the next record whose field matches a value, searched
// in record-number order straight from the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace xbase {

// A value in its natural type, as the dataset layer hands it over.
struct LocateDate {
  int year, month, day;
};
using LocateValue = std::variant<std::monostate, std::string, int64_t, double, bool, LocateDate>;

uint8_t ParseLocateArgs(std::string_view arguments);
void LocateFrom(int32_t start, uint8_t field);
// ParseLocateArgs of the arguments, the value as stored text, then a search
// from record 1.
void Locate(std::string_view arguments, std::string_view value);
void Continue();
bool LocateField(std::string_view fieldName, const LocateValue& value, bool caseInsensitive, bool exact);
// ";"-separated field names, one value each.
bool LocateFields(std::string_view fieldNames, const std::vector<LocateValue>& values, bool caseInsensitive,
                  bool exact, bool moveIfFound);

}  // namespace xbase
