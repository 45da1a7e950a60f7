// Running compiled expressions against the current records of the work
// areas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/expr/compiler.h"

namespace xbase {

// Evaluates a compiled expression on the current records.  The result is
// the expression's own storage, valid until it is evaluated again: a
// NUL-terminated text (C, M), a double (N, D) or a 32-bit integer 0 or 1
// (L).  nullptr for no expression.
const uint8_t* EvalExpr(TExprRecord* handle);
// EvalExpr of the handle held in the variable (the expression driver's entry).
const uint8_t* EvalExprRef(TExprRecord*& handle);

// One field's value as evaluation reads it from a work area's record.
struct ExprFieldValue {
  char type = 0;       // C, D, F, L, M, N; 0 when there is no such field
  std::string text;    // C: the stored characters; D: the eight stored characters
  double number = 0;   // N, F
  int32_t logical = 0; // L
  int32_t block = 0;   // M: the memo's first block
};
// Field `field` (1-based) of area `area`; 33 or more means the current area.
// A table without records gives blank values.
ExprFieldValue FieldValue(uint8_t field, uint8_t area);

// Number text read as the language reads it (VAL, numeric fields): blanks
// in front are skipped and the number at the start is taken; text that does
// not start with a number is 0.
double ReadNumber(std::string_view text);
// STR(x, width, decimals): the value rounded as ROUND rounds it, without a
// sign when that is zero.
std::string StrText(double value, int width, int decimals);
// ROUND(x, decimals): half away from zero at the decimal digit of the
// value's shortest decimal form (FixedText), so 1.005 rounds to 1.01.
double RoundTo(double value, int decimals);

}  // namespace xbase
