// Tokens of the expression language and the lexer that cuts an expression
// text into them.  The numbers of function names and field references are
// also the operation codes of compiled code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

// Value types of expressions, numbered as the code numbers them.
enum ExprType : int32_t {
  kExprC = 331,
  kExprN = 332,
  kExprL = 333,
  kExprD = 334,
  kExprM = 335,
};

namespace tok {
inline constexpr int kEnd = 0;
// Functions.
inline constexpr int kAbs = 257, kAsc = 259, kAt = 261, kCdow = 264, kChr = 266, kCmonth = 267,
                     kCtod = 269, kDate = 270, kDay = 271, kDeleted = 272, kDow = 274, kDtoc = 275,
                     kDtos = 277, kIif = 283, kInt = 284, kLeft = 288, kLen = 289, kLower = 292,
                     kLtrim = 293, kMax = 294, kMin = 295, kMod = 296, kMonth = 297, kRecno = 300,
                     kReplicate = 301, kRight = 302, kRound = 303, kRtrim = 305, kSoundex = 308,
                     kSpace = 310, kStr = 311, kStuff = 312, kSubstr = 313, kTrim = 316, kUpper = 318,
                     kVal = 319, kYear = 320;
inline constexpr int kFirstFunction = 257, kLastFunction = 320;
// Fields of the current area by type C, N (or F), L, D, M; then aliased ones.
inline constexpr int kFieldC = 321, kFieldM = 325, kAliasC = 326, kAliasM = 330;
inline constexpr int kString = 331, kNumber = 332, kUnknown = 336;
inline constexpr int kFalse = 337, kTrue = 338, kNot = 339, kOr = 340, kAnd = 341;
inline constexpr int kNotEqual = 342, kLessEqual = 343, kGreaterEqual = 344, kExactEqual = 345,
                     kContains = 346;
}  // namespace tok

// One entry of the keyword table: a name, its token and the pool bytes its
// result may need.
struct ExprKeyword {
  std::string_view name;
  int token;
  uint16_t pool;
};

// The 68 entries, searched in order; the last ("$EOT$") stands for every
// name that the table lacks.
extern const std::array<ExprKeyword, 68> kExprKeywords;
// The entry for an upper-case name (the end entry when there is none).
const ExprKeyword& FindKeyword(std::string_view name);

// What the latest token carries.
struct ExprTokenValue {
  double number = 0;       // number literal
  std::size_t constant = 0;  // string literal: its index in the constants
  uint8_t field = 0;       // field reference: field number (1-based)
  uint8_t area = 0;        // aliased field: the area's number
};

// Reads expression text token by token and keeps the size counters from
// which the compiler derives a result's length, decimals and pool size.
class ExprLexer {
 public:
  // Takes the text up to its first NUL, at most 255 characters.
  explicit ExprLexer(std::string_view text);

  // The next token; negative at the end of the input.
  int Next(ExprTokenValue& value);

  // Characters consumed so far.
  std::size_t Position() const { return pos_; }
  // The text being read.
  const std::string& Input() const { return input_; }

  uint8_t lengthCounter = 0;
  uint8_t decimalsCounter = 19;  // 19: not set
  uint16_t poolCounter = 0;
  std::vector<std::string> constants;  // texts of the string literals

 private:
  // The character at `at`, or 0 at the end of the input (a NUL or 255 ends it).
  unsigned char At(std::size_t at) const;
  int Name(ExprTokenValue& value);
  int NumberLiteral(ExprTokenValue& value);
  void SkipBlanks();

  std::string input_;
  std::size_t pos_ = 0;
};

// Reads the number at the start of `text`: an optional sign, digits with
// at most one decimal point among or after them, and an optional exponent
// (E or e, an optional sign, digits).  Answers how many characters it took
// (0: no number, value 0).
std::size_t ReadNumberPrefix(std::string_view text, double& value);

}  // namespace xbase
