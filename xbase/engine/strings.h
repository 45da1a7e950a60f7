// String and number functions in the manner of the xBase language.  Texts
// are 8-bit ANSI text; positions count from 1.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace xbase {

std::string UpperStr(std::string_view text);
bool IsAlphaStr(std::string_view text);
char UpperChar(char c);
char LowerChar(char c);
int OCCURS(std::string_view sub, std::string_view text);
int AT(int n, std::string_view sub, std::string_view text);
std::string REPLICATE(char c, int n);
std::string RTRIM(std::string_view text);
std::string LTRIM(std::string_view text);
inline std::string IifStr(bool condition, std::string_view a, std::string_view b) {
  return std::string(condition ? a : b);
}

// Integer value of number text written by a user, clamped to -32768..32767.
int16_t VAL(std::string_view text);
// The value right-aligned in `width` characters with `decimals` decimals and
// DecimalChar as decimal point.
std::string NumStr(double value, int width, int decimals);
std::string IntStr(int32_t value, int width);
// Normalises number text to plain decimal text with "." as decimal point.
void CleanNumberText(std::string& text);
int32_t IntValue(std::string_view text);

// Removes every occurrence of `keyword` that is not part of a longer word
// from the (upper-cased, trimmed) command; true when there was one.
// When `sameCase` is given (a text of the command's length), the same
// characters are removed from it and it is trimmed alike, so that a caller
// can keep the letter case of what remains.
bool ExtractKeyword(std::string_view keyword, std::string& command, std::string* sameCase = nullptr);

}  // namespace xbase

namespace xbase {
// The value in fixed notation with `decimals` decimals and "." as decimal
// point, rounded half away from zero on its shortest decimal form.
std::string FixedText(double value, int decimals);
}  // namespace xbase
