// Which text an OEM table can store.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace xbase {

// The position of the first character of ANSI text that the OEM code page
// has no character for (converted to OEM and back it would change), or npos
// when it has them all.  The one place the dataset layer asks this.
std::size_t FirstCharOutsideOem(std::string_view ansi);

// The message of a conversion error for that character in a field or memo
// named `where`.
std::string CharOutsideOemMessage(std::string_view where, char c);

}  // namespace xbase
