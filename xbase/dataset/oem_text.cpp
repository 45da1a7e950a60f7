/*
 * Builds the user-facing message for a character an OEM table's code page cannot store.
 */
#include "xbase/dataset/oem_text.h"

namespace xbase {

std::string CharOutsideOemMessage(std::string_view where, char c) {
  return "The character \"" + std::string(1, c) + "\" cannot be stored in " + std::string(where) +
         ": the table's code page has no such character";
}

}  // namespace xbase
