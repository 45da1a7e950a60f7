// The conversion error for text an OEM table cannot store (which text that
// is, platform::FirstAnsiNotInOem tells).
#pragma once

#include <string>
#include <string_view>

namespace xbase {

// The message of a conversion error for that character in a field or memo
// named `where`.
std::string CharOutsideOemMessage(std::string_view where, char c);

}  // namespace xbase
