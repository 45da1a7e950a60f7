/*
 * Tests the expression compiler. It checks the result type, length and decimals given to each
 * expression, the typed operation and function tokens emitted, and the errors and messages
 * reported. It also covers the helpers that check, free and show compiled expressions. Texts are
 * compiled through the fixture's Compiled wrapper or through AssignExpr, against ExprTest fields
 * such as NAME C10, AMT N12.2, RATE N10.3, WHEN, FLAG and NOTES, plus NAME C12 and QTY N5 under
 * alias B. A failure must give a null handle, number 351 and the text CompileMessage builds.
 * Emitted code is read from its tail, where the end item's op is -1 and the item before it is the
 * final operation.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "tests/xbase/expr/expr_fixture.h"

namespace xbase::expr_test {
namespace {

class CompileTest : public ExprTest {};

// One expected compile: the text, and the result type, length and decimals it must give.
struct Shape {
  const char* text;
  char type;
  uint16_t length;
  uint8_t decimals;
};

// Result type, length and decimals as the index module takes them.
TEST_F(CompileTest, ResultTypeLengthAndDecimals) {
  // A lone character field keeps its length through parentheses and one-argument functions.
  // Concatenation, constants and other functions give length 0, and a numeric constant gives
  // N13.2.
  const Shape cases[] = {
      // The key expressions of this system.
      {"matter", 'C', 50, 0},
      {"MATTER", 'C', 50, 0},
      {"recno()", 'N', 13, 2},
      {"etype + expense", 'C', 0, 0},
      {"amt", 'N', 12, 2},
      // Character lengths: a lone field, also through a one-argument function.
      {"NAME", 'C', 10, 0},
      {"UPPER(NAME)", 'C', 10, 0},
      {"upper(name)", 'C', 10, 0},
      {"LOWER(TRIM(LTRIM(RTRIM(NAME))))", 'C', 10, 0},
      {"(NAME)", 'C', 10, 0},
      {"NAME + 'x'", 'C', 0, 0},
      {"'x' + NAME", 'C', 0, 0},
      {"DTOS(WHEN)", 'C', 8, 0},
      {"DTOC(WHEN)", 'C', 0, 0},
      {"'abc'", 'C', 0, 0},
      {"''", 'C', 0, 0},
      {"STR(AMT, 8, 2)", 'C', 0, 0},
      {"IIF(FLAG, NAME, NAME)", 'C', 0, 0},
      {"B->NAME", 'C', 12, 0},
      {"b->name", 'C', 12, 0},
      // Numbers: the decimals of the one numeric field, the last field's length.
      {"RATE", 'N', 10, 3},
      {"-RATE", 'N', 10, 3},
      {"+RATE", 'N', 10, 3},
      {"RATE * 2", 'N', 13, 2},
      {"2 * RATE", 'N', 10, 2},
      {"RATE + AMT", 'N', 12, 2},
      {"AMT + RATE", 'N', 10, 2},
      {"SMALL", 'N', 13, 2},
      {"FLOAT", 'N', 8, 1},
      {"5", 'N', 13, 2},
      {"LEN(NAME)", 'N', 10, 2},
      {"WHEN - WHEN", 'N', 8, 2},
      {"B->QTY", 'N', 5, 0},
      // Dates, logicals, memos.
      {"WHEN", 'D', 8, 0},
      {"WHEN + 1", 'D', 8, 0},
      {"1 + WHEN", 'D', 8, 0},
      {"WHEN - 1", 'D', 8, 0},
      {"DATE()", 'D', 8, 0},
      {"CTOD('01/02/2024')", 'D', 8, 0},
      {"MAX(WHEN, WHEN)", 'D', 8, 0},
      {"MIN(1, 2)", 'N', 13, 2},
      {"FLAG", 'L', 1, 0},
      {".T.", 'L', 1, 0},
      {".f.", 'L', 1, 0},
      {".NOT. FLAG", 'L', 1, 0},
      {"DELETED()", 'L', 1, 0},
      {"NAME = 'x' .AND. AMT > 0 .OR. FLAG", 'L', 1, 0},
      {"NOTES", 'M', 256, 0},
      {"(NOTES)", 'M', 256, 0},
  };
  // Worked numbers for the numeric rule: RATE alone or signed keeps 10.3. RATE * 2 takes the
  // constant's 13 as the last operand's length, with 2 decimals. 2 * RATE takes RATE's 10 but
  // still 2 decimals. RATE + AMT gives AMT's 12, and AMT + RATE gives RATE's 10.
  for (const Shape& c : cases) {
    SCOPED_TRACE(c.text);
    Compiled e(c.text);
    ASSERT_NE(e.handle, nullptr) << GetErrorMessage();
    EXPECT_EQ(e->resultType, c.type);
    EXPECT_EQ(e->resultLength, c.length);
    EXPECT_EQ(e->decimals, c.decimals);
    // The source is kept exactly as given, letter case included.
    EXPECT_EQ(ExprSource(e.handle), c.text);
  }
}

TEST_F(CompileTest, MemoPoolSizeIsTheMemoLength) {
  // The pool size set here becomes both the result length of a memo expression and the compiled
  // expression's pool size.
  SetMemoPoolSize(1000);
  {
    Compiled e("NOTES");
    ASSERT_NE(e.handle, nullptr);
    EXPECT_EQ(e->resultLength, 1000);
    EXPECT_EQ(e->poolSize, 1000);
  }
  // The size goes back to 256, the memo length the other tests expect of NOTES.
  SetMemoPoolSize(256);
  EXPECT_EQ(MemoPoolSize(), 256);
}

struct Failure {
  const char* text;
  const char* detail;
};

TEST_F(CompileTest, SyntaxErrorsAndTypeMismatches) {
  // SUB is no keyword, while SUBS is, and its mismatch message names SUBSTR. DATE and RECNO need
  // their parentheses, FLAG.AND.FLAG without blanks fails, and a number must begin with a digit. #
  // is reported as "<>" and ** as "** or ^".
  const Failure cases[] = {
      {"SUB(NAME, 2, 3)", "Syntax error"},
      {"SUBSTR(NAME, 2)", "Syntax error"},
      {"SUBSTR(NAME, 2, 3, 4)", "Syntax error"},
      {"DATE", "Syntax error"},
      {"RECNO", "Syntax error"},
      {"UPPER()", "Syntax error"},
      {"STR(1, 2, 3, 4)", "Syntax error"},
      {"STR()", "Syntax error"},
      {"RECNO(1)", "Syntax error"},
      {"", "Syntax error"},
      {"    ", "Syntax error"},
      {"FLAG.AND.FLAG", "Syntax error"},
      {".5", "Syntax error"},
      {"1.2.3", "Syntax error"},
      {"'abc", "Syntax error"},
      {"NAME + \"abc", "Syntax error"},
      {"AMT;", "Syntax error"},
      {"AMT AMT", "Syntax error"},
      {"(AMT", "Syntax error"},
      {"AMT)", "Syntax error"},
      {"AMT +", "Syntax error"},
      {"AMT\r\n", "Syntax error"},
      {"AMT + NOSUCH", "Syntax error"},
      {"X->NAME", "Syntax error"},
      {"B->NOSUCH", "Syntax error"},
      {"ABCDEFGHIJKL->NAME", "Syntax error"},
      {"NAME->", "Syntax error"},
      {"1 .AND", "Syntax error"},
      {"'abc' + 1", "PARSER:Type mismatch in expression \"+\""},
      {"AMT # 'x'", "PARSER:Type mismatch in expression \"<>\""},
      {"2 ** 'x'", "PARSER:Type mismatch in expression \"** or ^\""},
      {"-'x'", "PARSER:Type mismatch in expression \"Unary -\""},
      {"+'x'", "PARSER:Type mismatch in expression \"Unary +\""},
      {".NOT. 1", "PARSER:Type mismatch in expression \".NOT.\""},
      {"1 - WHEN", "PARSER:Type mismatch in expression \"-\""},
      {"NOTES + 'x'", "PARSER:Type mismatch in expression \"+\""},
      {"UPPER(NOTES)", "PARSER:Type mismatch in function \"UPPER\""},
      {"SUBS(1, 2, 3)", "PARSER:Type mismatch in function \"SUBSTR\""},
      {"IIF(FLAG, 1, 2)", "PARSER:Type mismatch in function \"IIF\""},
      {"MAX(1, WHEN)", "PARSER:Type mismatch in function \"MAX\""},
      {"MIN('a', 'b')", "PARSER:Type mismatch in function \"MIN\""},
      // A mismatch is found before the token that ends the text badly.
      {"'a' + 1 1", "PARSER:Type mismatch in expression \"+\""},
      {"(1 + 'a'", "PARSER:Type mismatch in expression \"+\""},
      {"ABS(1, 'a' * 2)", "Syntax error"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.text);
    // The number is cleared for each case, so the 351 checked comes from this compile.
    EngineError.number = 0;
    EXPECT_EQ(AssignExpr(c.text), nullptr);
    EXPECT_EQ(EngineError.number, 351);
    EXPECT_EQ(GetErrorMessage(), CompileMessage(c.detail, c.text));
  }
}

// Every operator with operands of every type: the typed operation emitted
// (last item before the end of the code) and the result type.
TEST_F(CompileTest, OperatorTypePairs) {
  // The operation code emitted and the result type for one accepted pair of operand types.
  struct Accepted {
    int32_t code;
    char result;
  };
  // One field stands for each type. M never appears in an accepted key, so every operator must
  // reject a memo operand.
  const std::map<char, const char*> operand = {{'C', "NAME"}, {'N', "AMT"}, {'L', "FLAG"}, {'D', "WHEN"},
                                               {'M', "NOTES"}};
  struct Op {
    const char* text;
    const char* name;
    std::map<std::string, Accepted> accepted;
  };
  // Keys are the left type followed by the right type. # shares the codes and name of <>, and ^
  // and ** share 357.
  const Op ops[] = {
      {"+", "+", {{"NN", {347, 'N'}}, {"ND", {348, 'D'}}, {"DN", {349, 'D'}}, {"CC", {350, 'C'}}}},
      {"-", "-", {{"NN", {351, 'N'}}, {"DN", {352, 'D'}}, {"DD", {353, 'N'}}, {"CC", {354, 'C'}}}},
      {"*", "*", {{"NN", {355, 'N'}}}},
      {"/", "/", {{"NN", {356, 'N'}}}},
      {"^", "** or ^", {{"NN", {357, 'N'}}}},
      {"**", "** or ^", {{"NN", {357, 'N'}}}},
      {"=", "=", {{"NN", {358, 'L'}}, {"DD", {359, 'L'}}, {"CC", {360, 'L'}}, {"LL", {361, 'L'}}}},
      {"==", "==", {{"CC", {362, 'L'}}}},
      {"$", "$", {{"CC", {363, 'L'}}}},
      {">", ">", {{"NN", {364, 'L'}}, {"DD", {365, 'L'}}, {"CC", {366, 'L'}}}},
      {"<", "<", {{"NN", {367, 'L'}}, {"DD", {368, 'L'}}, {"CC", {369, 'L'}}}},
      {"<>", "<>", {{"NN", {370, 'L'}}, {"DD", {371, 'L'}}, {"CC", {372, 'L'}}, {"LL", {373, 'L'}}}},
      {"#", "<>", {{"NN", {370, 'L'}}, {"DD", {371, 'L'}}, {"CC", {372, 'L'}}, {"LL", {373, 'L'}}}},
      {"<=", "<=", {{"NN", {374, 'L'}}, {"DD", {375, 'L'}}, {"CC", {376, 'L'}}}},
      {">=", ">=", {{"NN", {377, 'L'}}, {"DD", {378, 'L'}}, {"CC", {379, 'L'}}}},
      {".OR.", ".OR.", {{"LL", {380, 'L'}}}},
      {".AND.", ".AND.", {{"LL", {381, 'L'}}}},
  };
  for (const Op& op : ops) {
    for (const auto& [l, lText] : operand) {
      for (const auto& [r, rText] : operand) {
        // Each operator is tried with 5 × 5 pairs. For example, "WHEN - AMT" looks up DN and
        // expects 352 with result D. "AMT - WHEN" looks up ND, which is absent, so it must fail
        // naming "-".
        const std::string text = std::string(lText) + " " + op.text + " " + rText;
        SCOPED_TRACE(text);
        EngineError.number = 0;
        Compiled e(text);
        const auto it = op.accepted.find(std::string{l, r});
        if (it == op.accepted.end()) {
          EXPECT_EQ(e.handle, nullptr);
          EXPECT_EQ(GetErrorMessage(),
                    CompileMessage("PARSER:Type mismatch in expression \"" + std::string(op.name) + "\"", text));
          continue;
        }
        ASSERT_NE(e.handle, nullptr) << GetErrorMessage();
        EXPECT_EQ(e->resultType, it->second.result);
        ASSERT_GE(e->code.size(), 2u);
        // The second-to-last item is the operation taking both operands, and the last item is the
        // end.
        EXPECT_EQ(e->code[e->code.size() - 2].op, it->second.code);
        EXPECT_EQ(e->code[e->code.size() - 2].argc, 2);
        EXPECT_EQ(e->code.back().op, -1);
      }
    }
  }
  // The prefix operators.
  for (const auto& [t, text] : operand) {
    SCOPED_TRACE(text);
    Compiled minus(std::string("-") + text), plus(std::string("+") + text), notOp(std::string(".NOT. ") + text);
    EXPECT_EQ(minus.handle != nullptr, t == 'N');
    EXPECT_EQ(plus.handle != nullptr, t == 'N');
    EXPECT_EQ(notOp.handle != nullptr, t == 'L');
  }
  Compiled minus("-AMT"), plus("+AMT"), notOp(".NOT. FLAG");
  EXPECT_EQ(minus->code[minus->code.size() - 2].op, 383);
  EXPECT_EQ(plus->code.size(), 3u);  // field number, field read, end
  EXPECT_EQ(notOp->code[notOp->code.size() - 2].op, 382);
}

// Every function with arguments of its types compiles to its token; a wrong
// type in any position names the function; a wrong count is a syntax error.
TEST_F(CompileTest, FunctionArgumentRules) {
  // One accepted signature: the argument types as letters in order, and the result type. STR
  // appears three times, for one to three arguments, so 38 entries cover 37 names.
  struct Fn {
    const char* name;
    int token;
    std::string args;  // types in order
    char result;
  };
  const Fn fns[] = {
      {"ABS", 257, "N", 'N'},     {"ASC", 259, "C", 'N'},      {"AT", 261, "CC", 'N'},
      {"CDOW", 264, "D", 'C'},    {"CHR", 266, "N", 'C'},      {"CMONTH", 267, "D", 'C'},
      {"CTOD", 269, "C", 'D'},    {"DATE", 270, "", 'D'},      {"DAY", 271, "D", 'N'},
      {"DELETED", 272, "", 'L'},  {"DOW", 274, "D", 'N'},      {"DTOC", 275, "D", 'C'},
      {"DTOS", 277, "D", 'C'},    {"IIF", 283, "LCC", 'C'},    {"INT", 284, "N", 'N'},
      {"LEFT", 288, "CN", 'C'},   {"LEN", 289, "C", 'N'},      {"LOWER", 292, "C", 'C'},
      {"LTRIM", 293, "C", 'C'},   {"MAX", 294, "NN", 'N'},     {"MIN", 295, "NN", 'N'},
      {"MOD", 296, "NN", 'N'},    {"MONTH", 297, "D", 'N'},    {"RECNO", 300, "", 'N'},
      {"REPLICATE", 301, "CN", 'C'}, {"RIGHT", 302, "CN", 'C'}, {"ROUND", 303, "NN", 'N'},
      {"RTRIM", 305, "C", 'C'},   {"SOUNDEX", 308, "C", 'C'},  {"SPACE", 310, "N", 'C'},
      {"STR", 311, "N", 'C'},     {"STR", 311, "NN", 'C'},     {"STR", 311, "NNN", 'C'},
      {"STUFF", 312, "CNNC", 'C'}, {"SUBSTR", 313, "CNN", 'C'}, {"TRIM", 316, "C", 'C'},
      {"UPPER", 318, "C", 'C'},   {"VAL", 319, "C", 'N'},      {"YEAR", 320, "D", 'N'},
  };
  const std::map<char, std::string> value = {{'C', "NAME"}, {'N', "AMT"}, {'L', "FLAG"}, {'D', "WHEN"}};
  // Each substitute has a different type from the argument it replaces, so every swap must be a
  // mismatch.
  const std::map<char, std::string> wrong = {{'C', "AMT"}, {'N', "WHEN"}, {'L', "NAME"}, {'D', "FLAG"}};
  auto call = [&](const std::string& name, const std::vector<std::string>& args) {
    std::string text = name + "(";
    for (std::size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + args[i];
    return text + ")";
  };
  std::set<std::string> names;
  for (const Fn& f : fns) {
    names.insert(f.name);
    std::vector<std::string> args;
    for (char t : f.args) args.push_back(value.at(t));
    {
      const std::string text = call(f.name, args);
      SCOPED_TRACE(text);
      Compiled e(text);
      ASSERT_NE(e.handle, nullptr) << GetErrorMessage();
      EXPECT_EQ(e->resultType, f.result);
      EXPECT_EQ(e->code[e->code.size() - 2].op, f.token);
      EXPECT_EQ(e->code[e->code.size() - 2].argc, static_cast<int32_t>(f.args.size()));
    }
    // Each position is swapped in turn. For example, LEFT(AMT, AMT) and LEFT(NAME, WHEN) must each
    // report a mismatch in function LEFT.
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::vector<std::string> bad = args;
      bad[i] = wrong.at(f.args[i]);
      const std::string text = call(f.name, bad);
      SCOPED_TRACE(text);
      EXPECT_EQ(AssignExpr(text), nullptr);
      EXPECT_EQ(GetErrorMessage(),
                CompileMessage("PARSER:Type mismatch in function \"" + std::string(f.name) + "\"", text));
    }
    // STR accepts one to three numbers. So only the three-argument STR gets a count check, and
    // only the longer call.
    const bool isStr = std::string(f.name) == "STR";
    if (isStr && f.args.size() < 3) continue;
    std::vector<std::string> more = args;
    more.push_back(value.at('N'));
    // The two wrong counts are one extra numeric argument and one fewer argument. With no
    // arguments the shorter list equals the original and is skipped, so DATE is checked only as
    // DATE(AMT).
    for (const auto& wrongCount : {more, std::vector<std::string>(args.begin(), args.end() - (args.empty() ? 0 : 1))}) {
      if (wrongCount.size() == args.size() || (isStr && wrongCount.size() < args.size())) continue;
      const std::string text = call(f.name, wrongCount);
      SCOPED_TRACE(text);
      EXPECT_EQ(AssignExpr(text), nullptr);
      EXPECT_EQ(GetErrorMessage(), CompileMessage("Syntax error", text));
    }
  }
  EXPECT_EQ(names.size(), 37u);
}

TEST_F(CompileTest, AbbreviationsCompileLikeTheFullName) {
  const std::map<std::string, std::vector<std::string>> abbreviations = {
      {"CMONTH(WHEN)", {"CMON", "CMONT"}},
      {"DELETED()", {"DELE", "DELET", "DELETE"}},
      {"LOWER(NAME)", {"LOWE"}},
      {"LTRIM(NAME)", {"LTRI"}},
      {"MONTH(WHEN)", {"MONT"}},
      {"RECNO()", {"RECN"}},
      {"REPLICATE(NAME, 2)", {"REPL", "REPLI", "REPLIC", "REPLICA", "REPLICAT"}},
      {"RIGHT(NAME, 2)", {"RIGH"}},
      {"ROUND(AMT, 1)", {"ROUN"}},
      {"RTRIM(NAME)", {"RTRI"}},
      {"SOUNDEX(NAME)", {"SOUN", "SOUND", "SOUNDE"}},
      {"SPACE(2)", {"SPAC"}},
      {"STUFF(NAME, 1, 1, NAME)", {"STUF"}},
      {"SUBSTR(NAME, 2, 3)", {"SUBS", "SUBST"}},
      {"UPPER(NAME)", {"UPPE"}},
  };
  // Code is compared as (operation, argument count) pairs, so an abbreviation must emit exactly
  // what its full name does.
  auto codeOf = [](const TExprRecord* e) {
    std::vector<std::pair<int32_t, int32_t>> code;
    for (const ExprItem& item : e->code) code.emplace_back(item.op, item.argc);
    return code;
  };
  std::size_t count = 0;
  for (const auto& [full, shorter] : abbreviations) {
    Compiled reference(full);
    ASSERT_NE(reference.handle, nullptr) << full;
    const std::string args = full.substr(full.find('('));
    for (const std::string& name : shorter) {
      ++count;
      std::string lower = name;
      // Every short form here is upper-case letters only, so shifting each by 'a' - 'A' spells it
      // in lower case.
      for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
      for (const std::string& spelled : {name, lower}) {
        Compiled e(spelled + args);
        ASSERT_NE(e.handle, nullptr) << spelled + args;
        EXPECT_EQ(codeOf(e.handle), codeOf(reference.handle)) << spelled + args;
        EXPECT_EQ(e->poolSize, reference->poolSize) << spelled + args;
      }
    }
  }
  // There are 25 short forms, each compiled in both spellings.
  EXPECT_EQ(count, 25u);
  // The keyword table: 37 functions, 25 abbreviations, 5 logical words, the end entry.
  EXPECT_EQ(kExprKeywords.size(), 68u);
  EXPECT_EQ(kExprKeywords.back().name, "$EOT$");
  // SUB is not found although SUBSTR begins with it, and neither is SUBSTRING, which runs past the
  // full name.
  EXPECT_EQ(FindKeyword("SUB").token, tok::kUnknown);
  EXPECT_EQ(FindKeyword("SUBSTRING").token, tok::kUnknown);
  EXPECT_EQ(FindKeyword(".AND.").token, tok::kAnd);
}

TEST_F(CompileTest, FieldNamedLikeAFunction) {
  Select(2);  // the table with a field DATE
  Compiled field("DATE"), call("DATE()"), spaced("DATE  ()"), aliased("B->DATE");
  ASSERT_NE(field.handle, nullptr);
  ASSERT_NE(call.handle, nullptr);
  ASSERT_NE(spaced.handle, nullptr);
  ASSERT_NE(aliased.handle, nullptr);
  // Without parentheses DATE reads the field. With parentheses, even after blanks, it is the
  // function.
  EXPECT_EQ(field->code[field->code.size() - 2].op, tok::kFieldC + 3);
  EXPECT_EQ(call->code[call->code.size() - 2].op, tok::kDate);
  EXPECT_EQ(spaced->code[spaced->code.size() - 2].op, tok::kDate);
  EXPECT_EQ(aliased->code[aliased->code.size() - 2].op, tok::kAliasC + 3);
  EXPECT_EQ(aliased->code[aliased->code.size() - 2].argc, 2);
  EXPECT_EQ(aliased->code[1].logical, 2);  // the area's number
}

TEST_F(CompileTest, ParserStackHoldsOneHundredAndFiftyEntries) {
  struct Case {
    std::string text;
    bool compiles;
  };
  // Each compiling text has 149 signs, parentheses and operands in all: 148 + 1, 100 + 48 + 1, and
  // 1 + "+" + 146 + 1. Its failing twin has one more, 150.
  const Case cases[] = {
      {std::string(148, '-') + "1", true},
      {std::string(149, '-') + "1", false},
      {std::string(160, '-') + "1", false},
      {std::string(100, '(') + std::string(48, '-') + "1" + std::string(100, ')'), true},
      {std::string(100, '(') + std::string(49, '-') + "1" + std::string(100, ')'), false},
      {"1 + " + std::string(146, '-') + "1", true},  // 1, the operand, "+", the signs, the number
      {"1 + " + std::string(147, '-') + "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.size());
    EngineError.number = 0;
    Compiled e(c.text);
    EXPECT_EQ(e.handle != nullptr, c.compiles);
    if (!c.compiles) {
      EXPECT_EQ(EngineError.number, 351);
      // Only the first 45 characters, the heading and its line break, are compared, since the rest
      // shows the text around the failure.
      EXPECT_EQ(GetErrorMessage().substr(0, 45), "Error in expression : Parser_stack_overflow\r\n");
    }
  }
}

TEST_F(CompileTest, ErrorWindowFollowsTheReadPosition) {
  // Failing at position 10 of a 30-character text: the whole text.
  const std::string shortText = "(AMT + 1)) + 12345678901234567";
  ASSERT_EQ(shortText.size(), 30u);
  EXPECT_EQ(AssignExpr(shortText), nullptr);
  EXPECT_EQ(GetErrorMessage(), CompileMessage("Syntax error", shortText));
  // Failing at position 80 of a 200-character text: characters 29 to 79.
  std::string longText = "AMT" + std::string(76, ' ') + ";" + std::string(120, 'x');
  ASSERT_EQ(longText.size(), 200u);
  EXPECT_EQ(AssignExpr(longText), nullptr);
  EXPECT_EQ(GetErrorMessage(),
            "Error in expression : Syntax error\r\n[..." + longText.substr(29, 51) + "...]\r\n [AssignExpr]");
  // Failing near the end of a long text: the window runs to its end.
  const std::string tail = std::string(60, '1') + " 2";
  EXPECT_EQ(AssignExpr(tail), nullptr);
  EXPECT_EQ(GetErrorMessage(), "Error in expression : Syntax error\r\n[..." + tail.substr(11) + "]\r\n [AssignExpr]");
}

TEST_F(CompileTest, TextIsReadUpToTwoHundredFiftyFiveCharactersOrAnEndMark) {
  // Whatever stands after the 255th character, a NUL or a character 255 is not read.
  const std::string longText = "AMT" + std::string(252, ' ') + ";;;";
  Compiled e(longText);
  ASSERT_NE(e.handle, nullptr);
  EXPECT_EQ(ExprSource(e.handle).size(), 255u);
  // The explicit length keeps the NUL inside the std::string. Reading stops at it just as it stops
  // at 0xFF.
  Compiled nul(std::string("AMT\0;", 5)), mark("AMT\xFF;");
  EXPECT_NE(nul.handle, nullptr);
  EXPECT_NE(mark.handle, nullptr);
}

TEST_F(CompileTest, ErrorNumberOfAnEarlierCompileIsCleared) {
  EXPECT_EQ(AssignExpr("1 +"), nullptr);
  EXPECT_EQ(EngineError.number, 351);
  Compiled e("1 + 1");
  ASSERT_NE(e.handle, nullptr);
  EXPECT_EQ(EngineError.number, 0);
  EngineError.number = 215;  // not an expression error: left alone
  Compiled f("1");
  EXPECT_EQ(EngineError.number, 215);
}

TEST_F(CompileTest, FreeExprReleasesOnlyCompiledExpressions) {
  TExprRecord* handle = AssignExpr("AMT");
  ASSERT_NE(handle, nullptr);
  TExprRecord* copy = handle;
  FreeExpr(handle);
  // FreeExpr sets the caller's variable to null.
  EXPECT_EQ(handle, nullptr);
  FreeExpr(copy);  // already released through another variable
  EXPECT_NE(copy, nullptr);
  TExprRecord stranger;
  TExprRecord* strangerHandle = &stranger;
  // An expression that did not come from AssignExpr is left alone, and so is the variable pointing
  // to it.
  FreeExpr(strangerHandle);
  EXPECT_EQ(strangerHandle, &stranger);
  TExprRecord* none = nullptr;
  FreeExpr(none);
  EXPECT_EQ(ExprSource(nullptr), "");
}

TEST_F(CompileTest, CheckingConditions) {
  struct Case {
    std::string text;
    bool isKey;
    uint16_t result;
  };
  // The results are 0 for a fitting condition, 359 for blank text, 362 for a non-logical
  // condition, 361 for a logical or memo key and 351 for a failed compile. The 224-character key
  // gives 360.
  const Case cases[] = {
      {"FLAG .AND. AMT > 0", false, 0}, {"   ", false, 359},  {"", true, 359},
      {"AMT", false, 362},              {"NAME", false, 362}, {"NOTES", false, 362},
      {"FLAG", true, 361},              {"NOTES", true, 361}, {"NAME", true, 0},
      {"AMT +", false, 351},            {"AMT + 'x'", true, 351},
      {std::string(221, ' ').replace(0, 4, "NAME") + "+''", true, 360},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    // processImmediately must come back still true and the error number must stay 0, so CheckExpr
    // reports only through its result.
    EngineError.processImmediately = true;
    EXPECT_EQ(CheckExpr(text, c.isKey), c.result);
    EXPECT_TRUE(EngineError.processImmediately);
    EngineError.processImmediately = false;
    EXPECT_EQ(EngineError.number, 0);
  }
  std::string padded = "FLAG   ";
  EXPECT_EQ(CheckExpr(padded, false), 0);
  // CheckExpr trims the trailing blanks from the caller's own string.
  EXPECT_EQ(padded, "FLAG");
  EXPECT_EQ(CheckForExpr("AMT > 1   "), 0);
  EXPECT_EQ(CheckForExpr("AMT"), 362);
  EXPECT_EQ(AssignExpr("AMT +"), nullptr);  // the message of a failed check stays
  // The failed check puts its own message in place of the one AssignExpr left.
  EXPECT_EQ(CheckForExpr("AMT >"), 351);
  EXPECT_EQ(GetErrorMessage(), CompileMessage("Syntax error", "AMT >"));
}

}  // namespace
}  // namespace xbase::expr_test
