// One field of a table as the engine keeps it.
#pragma once

#include <cstdint>
#include <string>

namespace xbase {

struct TDbfFieldDesc {
  std::string Name;       // at most 10 characters, upper case
  char Type = 'C';        // C, D, F, L, M or N
  uint8_t Length = 0;     // bytes in the record
  uint8_t Decimals = 0;   // N and F only
  uint16_t Offset = 0;    // position in the record; the first field is at 1
};

}  // namespace xbase
