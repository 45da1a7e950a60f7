// Expression texts arrive from index files in shared folders: whatever
// their bytes, compiling either succeeds or fails with 351, and evaluating
// what compiled stays inside the expression's own storage.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/xbase/expr/expr_fixture.h"

namespace xbase::expr_test {
namespace {

class FuzzTest : public ExprTest {};

// Pieces of the language, including an unknown alias, out-of-range numbers, lone quotes and
// function names without closing brackets, so that joined pieces make texts that are nearly valid.
const std::vector<std::string> kPieces = {
    "MATTER", "NAME", "AMT", "RATE", "SMALL", "FLOAT", "FLAG", "WHEN", "NOTES", "B->NAME", "B->DATE",
    "b->qty", "X->Y", "ETYPE", "EXPENSE", "PADDED", "STARS", "BAD", "1", "0", "2.5", "1E3", "1e999",
    "123456789012345678901234567890", "'abc'", "''", "\"x\"", "'", "\"", ".T.", ".F.", ".NOT.", ".AND.",
    ".OR.", "+", "-", "*", "/", "^", "**", "=", "==", "<", ">", "<=", ">=", "<>", "#", "$", "(", ")", ",",
    " ", "\t", "->", ".", "ABS(", "ASC(", "AT(", "CDOW(", "CHR(", "CMONTH(", "CTOD(", "DATE()", "DAY(",
    "DELETED()", "DOW(", "DTOC(", "DTOS(", "IIF(", "INT(", "LEFT(", "LEN(", "LOWER(", "LTRIM(", "MAX(",
    "MIN(", "MOD(", "MONTH(", "RECNO()", "REPLICATE(", "RIGHT(", "ROUND(", "RTRIM(", "SOUNDEX(", "SPACE(",
    "STR(", "STUFF(", "SUBSTR(", "TRIM(", "UPPER(", "VAL(", "YEAR(", "SUBS(", "REPL(", "-1e308", "0.0001"};

// Valid texts that push the evaluator's limits: division by zero (RATE - 12.125 is 0 on record 1),
// text well past 255 characters, and huge or huge negative numeric arguments.
const std::vector<std::string> kValid = {
    "matter", "recno()", "etype + expense", "amt", "UPPER(NAME) + DTOS(WHEN)",
    "IIF(FLAG .AND. AMT > 0, STR(AMT, 12, 2), SPACE(12))", "STUFF(NAME, 2, 3, REPLICATE('x', 300))",
    "SUBSTR(MATTER, 1, 20) + LEFT(NAME, 3) - RIGHT(NAME, 2)", "ROUND(AMT / (RATE - 12.125), 2) ^ 2",
    "MOD(AMT, 0) + VAL(STR(AMT)) + ASC(CHR(300)) + AT('a', NAME) + LEN(LTRIM(TRIM(RTRIM(NAME))))",
    "CTOD(DTOC(MAX(WHEN, DATE()))) - MIN(WHEN, B->DATE)", "CDOW(WHEN) + CMONTH(WHEN) + SOUNDEX(LOWER(NAME))",
    "DAY(WHEN) + MONTH(WHEN) + YEAR(WHEN) + DOW(WHEN) + INT(ABS(-AMT))", "NOTES", "REPLICATE(REPLICATE(NAME, 30), 30)",
    "STR(1e300, 255, 255)", "SPACE(1e300)", "LEFT(NAME, -1e300) + RIGHT(NAME, 1e300)", "CHR(-1e300)"};

// Kind 0 gives up to 400 random bytes and kind 1 up to 80 random pieces. Kinds 2 and 3 take a
// valid text and apply up to 3 or 12 edits.
std::string RandomText(std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3);
  std::string text;
  const int k = kind(rng);
  if (k == 0) {  // random bytes, any value
    std::uniform_int_distribution<int> len(0, 400), byte(0, 255);
    const int n = len(rng);
    for (int i = 0; i < n; ++i) text += static_cast<char>(byte(rng));
  } else if (k == 1) {  // random pieces of the language
    std::uniform_int_distribution<int> len(0, 80);
    std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
    const int n = len(rng);
    for (int i = 0; i < n; ++i) text += kPieces[piece(rng)];
  } else {  // a valid text, mutated
    std::uniform_int_distribution<std::size_t> pick(0, kValid.size() - 1);
    text = kValid[pick(rng)];
    std::uniform_int_distribution<int> edits(0, k == 2 ? 3 : 12), byte(0, 255), op(0, 3);
    const int n = edits(rng);
    for (int i = 0; i < n; ++i) {
      // Positions run up to text.size() inclusive so that inserts can append; erase and replace
      // skip that end position.
      std::uniform_int_distribution<std::size_t> at(0, text.size());
      const std::size_t p = at(rng);
      switch (op(rng)) {
        case 0: text.insert(p, 1, static_cast<char>(byte(rng))); break;
        case 1:
          if (p < text.size()) text.erase(p, 1);
          break;
        case 2:
          if (p < text.size()) text[p] = static_cast<char>(byte(rng));
          break;
        default: {
          std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
          text.insert(p, kPieces[piece(rng)]);
          break;
        }
      }
    }
  }
  return text;
}

TEST_F(FuzzTest, RandomAndMutatedTextsCompileOrFailCleanly) {
  UseMemos({{12, {std::string(300, 'm'), "second"}}});
  // A fixed seed makes every run produce the same texts, so a failing text can be reproduced.
  std::mt19937 rng(20261214);
  int compiled = 0;
  for (int i = 0; i < 20000; ++i) {
    const std::string text = RandomText(rng);
    // Records alternate so that the deleted record with blank fields is evaluated too.
    if (i % 2 == 1) GO(2);
    else GO(1);
    EngineError.number = 0;
    TExprRecord* e = AssignExpr(text);
    if (!e) {
      // A failed compile must report 351 with the compile message prefix and nothing else.
      ASSERT_EQ(EngineError.number, 351) << text;
      ASSERT_EQ(GetErrorMessage().rfind("Error in expression : ", 0), 0u) << text;
      continue;
    }
    ++compiled;
    ASSERT_EQ(EngineError.number, 0) << text;
    ASSERT_NE(std::string("CNLDM").find(e->resultType), std::string::npos);
    // Each expression is evaluated twice, so the second run starts from storage that the first one
    // left behind.
    for (int round = 0; round < 2; ++round) {
      const uint8_t* result = EvalExpr(e);
      ASSERT_NE(result, nullptr) << text;
      // Only a pool overflow (354) or division by zero (358) may be reported during evaluation.
      ASSERT_TRUE(EngineError.number == 0 || EngineError.number == 354 || EngineError.number == 358)
          << text << ": " << EngineError.number;
      if (e->resultType == 'C' || e->resultType == 'M') {
        // The text ends inside the pool.
        ASSERT_NE(std::memchr(result, 0, e->pool.size()), nullptr) << text;
      }
      // After evaluation, the work stack must hold the result alone.
      ASSERT_EQ(e->work.size(), 1u) << text;  // exactly the result is left
    }
    FreeExpr(e);
  }
  // The mix reaches the evaluator often enough to mean something.
  EXPECT_GT(compiled, 1500);
}

}  // namespace
}  // namespace xbase::expr_test
