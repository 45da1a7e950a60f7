// Compiling expression text into postfix code, the compiled-expression
// record, and checking FOR conditions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/expr/lexer.h"

namespace xbase {

// One item of compiled code, or one value on the work stack.
struct ExprItem {
  int32_t op = 0;     // 0: a value; -1 ends the code; else an operation code
  int32_t argc = 0;   // values the operation takes off the work stack
  int32_t type = 0;   // of a value: kExprC .. kExprM
  double number = 0;  // N, D
  int32_t logical = 0;  // L (a field or area number in field-reference code)
  uint32_t text = 0;  // C, M: in code the constant's index, on the work
                      // stack the text's offset in the working pool
  uint32_t size = 0;  // C, M on the work stack: bytes reserved in the pool
};

// Operation codes of the typed operators.
namespace opc {
inline constexpr int32_t kAddNN = 347, kAddND = 348, kAddDN = 349, kAddCC = 350;
inline constexpr int32_t kSubNN = 351, kSubDN = 352, kSubDD = 353, kSubCC = 354;
inline constexpr int32_t kMul = 355, kDiv = 356, kPow = 357;
inline constexpr int32_t kEqN = 358, kEqD = 359, kEqC = 360, kEqL = 361, kExactC = 362, kContainsC = 363;
inline constexpr int32_t kGtN = 364, kGtD = 365, kGtC = 366, kLtN = 367, kLtD = 368, kLtC = 369;
inline constexpr int32_t kNeN = 370, kNeD = 371, kNeC = 372, kNeL = 373;
inline constexpr int32_t kLeN = 374, kLeD = 375, kLeC = 376, kGeN = 377, kGeD = 378, kGeC = 379;
inline constexpr int32_t kOr = 380, kAnd = 381, kNot = 382, kNegate = 383;
inline constexpr int32_t kEndOfCode = -1;
}  // namespace opc

// A compiled expression.
struct TExprRecord {
  std::string source;       // the text compiled (at most 255 characters)
  char resultType = 'C';    // C, N, L, D or M
  uint16_t resultLength = 0;  // 0: a character length the compiler cannot tell
  uint8_t decimals = 0;     // of a numeric result
  std::vector<std::string> constants;  // texts of the string literals
  std::vector<ExprItem> code;          // postfix, ending with opc::kEndOfCode

  // Evaluation state.
  uint16_t poolSize = 0;
  std::vector<char> pool;  // the working pool (at least one byte)
  std::size_t cursor = 0;  // next free byte of the pool
  std::vector<ExprItem> work;  // the work stack
  double number = 0;       // an N or D result
  int32_t logical = 0;     // an L result
};

// Error numbers of the expression module.
inline constexpr uint16_t kExprSyntaxError = 351;

// Compiles `text`; nullptr after a failure, which has been reported through
// SetError (351 with the message and a window on the text).
TExprRecord* AssignExpr(std::string_view text);
// AssignExpr of the text (the expression driver's entry).
TExprRecord* CompileExpr(const std::string& text);
// Releases a compiled expression and empties the handle; nullptr and
// handles that are not compiled expressions of this module are left alone.
void FreeExpr(TExprRecord*& handle);
// The source text of a compiled expression ("" for none).
std::string ExprSource(TExprRecord* handle);

// Whether `text` (trimmed of trailing blanks) compiles as a key (`isKey`)
// or a FOR condition, without keeping it: 0, 359 empty, 360 key longer than
// 220 characters, 361 key of type M or L, 362 condition not logical, or the
// compile's error number.  Leaves the engine's error number 0.
uint16_t CheckExpr(std::string& text, bool isKey);
uint16_t CheckForExpr(std::string text);

// Working-pool size of memo expressions (256 at start).
void SetMemoPoolSize(uint16_t size);
uint16_t MemoPoolSize();

}  // namespace xbase
