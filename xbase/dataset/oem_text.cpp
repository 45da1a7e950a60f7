#include "xbase/dataset/oem_text.h"

#include "platform/os/codepage.h"

namespace xbase {

std::size_t FirstCharOutsideOem(std::string_view ansi) {
  for (std::size_t i = 0; i < ansi.size(); ++i) {
    const auto c = static_cast<unsigned char>(ansi[i]);
    if (platform::OemToAnsiChar(platform::AnsiToOemChar(c)) != c) return i;
  }
  return std::string_view::npos;
}

std::string CharOutsideOemMessage(std::string_view where, char c) {
  return "The character \"" + std::string(1, c) + "\" cannot be stored in " + std::string(where) +
         ": the table's code page has no such character";
}

}  // namespace xbase
