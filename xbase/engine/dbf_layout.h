// Layout of a table's header, shared by the code that reads headers and the
// code that creates tables.
#pragma once

#include <cstddef>

namespace xbase {

inline constexpr std::size_t kPrologSize = 32;
inline constexpr std::size_t kDbase7BlockSize = 36;

// Field names and types are upper-cased in ASCII only.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace xbase
