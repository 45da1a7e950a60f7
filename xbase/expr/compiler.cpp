/*
 * Turns expression text into a typed list of code items that runs in postfix order. AssignExpr
 * feeds an ExprLexer into a precedence Parser, which checks operand types as it reduces and emits
 * one item per value, operator or call. Then AssignExpr sets the result type, length and decimals
 * from the lexer's counters and keeps the record in a module-wide list. Handles are pointers into
 * that list, so they stay valid until FreeExpr erases their entry. CheckExpr does a trial compile
 * to check whether a text can serve as a key or as a filter, and frees the result straight away.
 */
#include "xbase/expr/compiler.h"

#include <algorithm>
#include <memory>

#include "xbase/engine/errors.h"

namespace xbase {

namespace {

// Every compiled expression of the module; FreeExpr releases only these.
// Never destroyed: work areas still open when the program ends release their
// tags' expressions during static teardown, after this list would be gone.
std::vector<std::unique_ptr<TExprRecord>>& CompiledRecords() {
  // Each record is held by a unique_ptr in this vector, so a handle stays at the same address
  // while other records are added or erased.
  static auto* records = new std::vector<std::unique_ptr<TExprRecord>>();
  return *records;
}

// Pool size given to a memo-typed result. CheckExpr sets it to 0 for its trial compile and then
// puts the old value back.
uint16_t g_memoPoolSize = 256;

// Shift fails once the depth passes this. Depth starts at 1 for the start state, so 150 symbols
// can be on the stack without a reduce.
constexpr int kStackLimit = 150;  // entries of the parser's stacks
// Used when the lexer's decimals counter is over 18.
constexpr uint8_t kDefaultDecimals = 2;

// Argument types of a function; MAX and MIN take N,N or D,D.
struct FunctionRule {
  int token;
  std::string_view name;
  std::vector<int32_t> args;
  int32_t result;
  // A 0 in the table below is replaced by args.size() when the table is built.
  int maxArgs;  // STR: 1 to 3 arguments, the others exactly args.size()
};

// Built once, on the first lookup.
const std::vector<FunctionRule>& FunctionRules() {
  static const std::vector<FunctionRule> rules = [] {
    const int32_t C = kExprC, N = kExprN, L = kExprL, D = kExprD;
    std::vector<FunctionRule> r = {
        {tok::kAbs, "ABS", {N}, N, 0},          {tok::kAsc, "ASC", {C}, N, 0},
        {tok::kAt, "AT", {C, C}, N, 0},         {tok::kCdow, "CDOW", {D}, C, 0},
        {tok::kChr, "CHR", {N}, C, 0},          {tok::kCmonth, "CMONTH", {D}, C, 0},
        {tok::kCtod, "CTOD", {C}, D, 0},        {tok::kDate, "DATE", {}, D, 0},
        {tok::kDay, "DAY", {D}, N, 0},          {tok::kDeleted, "DELETED", {}, L, 0},
        {tok::kDow, "DOW", {D}, N, 0},          {tok::kDtoc, "DTOC", {D}, C, 0},
        {tok::kDtos, "DTOS", {D}, C, 0},        {tok::kIif, "IIF", {L, C, C}, C, 0},
        {tok::kInt, "INT", {N}, N, 0},          {tok::kLeft, "LEFT", {C, N}, C, 0},
        {tok::kLen, "LEN", {C}, N, 0},          {tok::kLower, "LOWER", {C}, C, 0},
        {tok::kLtrim, "LTRIM", {C}, C, 0},      {tok::kMax, "MAX", {N, N}, N, 0},
        {tok::kMin, "MIN", {N, N}, N, 0},       {tok::kMod, "MOD", {N, N}, N, 0},
        {tok::kMonth, "MONTH", {D}, N, 0},      {tok::kRecno, "RECNO", {}, N, 0},
        {tok::kReplicate, "REPLICATE", {C, N}, C, 0}, {tok::kRight, "RIGHT", {C, N}, C, 0},
        {tok::kRound, "ROUND", {N, N}, N, 0},   {tok::kRtrim, "RTRIM", {C}, C, 0},
        {tok::kSoundex, "SOUNDEX", {C}, C, 0},  {tok::kSpace, "SPACE", {N}, C, 0},
        {tok::kStr, "STR", {N, N, N}, C, 3},    {tok::kStuff, "STUFF", {C, N, N, C}, C, 0},
        {tok::kSubstr, "SUBSTR", {C, N, N}, C, 0}, {tok::kTrim, "TRIM", {C}, C, 0},
        {tok::kUpper, "UPPER", {C}, C, 0},      {tok::kVal, "VAL", {C}, N, 0},
        {tok::kYear, "YEAR", {D}, N, 0},
    };
    // After this loop, maxArgs is the argument count of every function except STR. For example,
    // SUBSTR gets 3 and DATE gets 0.
    for (FunctionRule& f : r)
      if (f.maxArgs == 0) f.maxArgs = static_cast<int>(f.args.size());
    return r;
  }();
  return rules;
}

// Linear search. nullptr means the token is not a function, and Unary then reports a syntax error.
const FunctionRule* FindFunction(int token) {
  for (const FunctionRule& f : FunctionRules())
    if (f.token == token) return &f;
  return nullptr;
}

// Binding level of a binary operator (2 the tightest), 0 for other tokens.
int BinaryLevel(int token) {
  // For example, in "1+2*3" the '*' has level 3 and the '+' has level 4, so 2*3 is reduced first.
  switch (token) {
    case '^': return 2;
    case '*':
    case '/': return 3;
    case '+':
    case '-': return 4;
    case '<':
    case '>':
    case tok::kLessEqual:
    case tok::kGreaterEqual: return 5;
    case tok::kExactEqual:
    case tok::kContains: return 6;
    case '=':
    case tok::kNotEqual: return 7;
    case tok::kAnd: return 8;
    case tok::kOr: return 9;
    default: return 0;
  }
}

// The level of .OR., so Binary(kLoosest) accepts every binary operator.
constexpr int kLoosest = 9;

// The operator as the type-mismatch message names it.
std::string_view OperatorName(int token) {
  switch (token) {
    case '+': return "+";
    case '-': return "-";
    case '*': return "*";
    case '/': return "/";
    case '^': return "** or ^";
    case '=': return "=";
    case tok::kExactEqual: return "==";
    case tok::kContains: return "$";
    case '>': return ">";
    case '<': return "<";
    case tok::kNotEqual: return "<>";
    case tok::kLessEqual: return "<=";
    case tok::kGreaterEqual: return ">=";
    case tok::kOr: return ".OR.";
    case tok::kAnd: return ".AND.";
    default: return "";
  }
}

struct Typed {
  int32_t code;
  int32_t result;
};

// The typed operation of a binary operator, or code 0 for a mismatch.
Typed BinaryOperation(int token, int32_t l, int32_t r) {
  const int32_t C = kExprC, N = kExprN, L = kExprL, D = kExprD;
  auto both = [&](int32_t t) { return l == t && r == t; };
  // Only pairs of the same type N, D or C can be compared. Any other pair is a mismatch.
  auto compare = [&](int32_t n, int32_t d, int32_t c) -> Typed {
    if (both(N)) return {n, L};
    if (both(D)) return {d, L};
    if (both(C)) return {c, L};
    return {0, 0};
  };
  switch (token) {
    case '+':
      if (both(N)) return {opc::kAddNN, N};
      if (l == N && r == D) return {opc::kAddND, D};
      if (l == D && r == N) return {opc::kAddDN, D};
      if (both(C)) return {opc::kAddCC, C};
      break;
    case '-':
      if (both(N)) return {opc::kSubNN, N};
      if (l == D && r == N) return {opc::kSubDN, D};
      if (both(D)) return {opc::kSubDD, N};
      if (both(C)) return {opc::kSubCC, C};
      break;
    case '*':
      if (both(N)) return {opc::kMul, N};
      break;
    case '/':
      if (both(N)) return {opc::kDiv, N};
      break;
    case '^':
      if (both(N)) return {opc::kPow, N};
      break;
    case '=':
      if (both(L)) return {opc::kEqL, L};
      return compare(opc::kEqN, opc::kEqD, opc::kEqC);
    case tok::kExactEqual:
      if (both(C)) return {opc::kExactC, L};
      break;
    case tok::kContains:
      if (both(C)) return {opc::kContainsC, L};
      break;
    case '>': return compare(opc::kGtN, opc::kGtD, opc::kGtC);
    case '<': return compare(opc::kLtN, opc::kLtD, opc::kLtC);
    case tok::kNotEqual:
      if (both(L)) return {opc::kNeL, L};
      return compare(opc::kNeN, opc::kNeD, opc::kNeC);
    case tok::kLessEqual: return compare(opc::kLeN, opc::kLeD, opc::kLeC);
    case tok::kGreaterEqual: return compare(opc::kGeN, opc::kGeD, opc::kGeC);
    case tok::kOr:
      if (both(L)) return {opc::kOr, L};
      break;
    case tok::kAnd:
      if (both(L)) return {opc::kAnd, L};
      break;
    default: break;
  }
  return {0, 0};
}

// Thrown only by SyntaxError, after the error has been set. AssignExpr catches it.
struct ParseFailed {};

// A precedence parser over the grammar of the language.  It keeps the depth
// that a table-driven LR parser's stacks would have (the start state, then
// one entry per symbol), so that it fails with "Parser_stack_overflow" on
// exactly the texts on which such a parser runs out of its 150 entries, and
// it fetches the next token only where such a parser needs it, so that its
// error windows show the same position.
class Parser {
 public:
  // Holds references, so the lexer and the record must outlive the parser.
  Parser(ExprLexer& lexer, TExprRecord& record) : lex_(lexer), rec_(record) {}

  // The type of the whole text, with the end of the code emitted.
  int32_t Run() {
    // Any token left after a complete expression, as in "1 2", is a syntax error.
    const int32_t type = Binary(kLoosest);
    if (Peek() != tok::kEnd) SyntaxError("Syntax error");
    Emit(opc::kEndOfCode, 0);
    return type;
  }

 private:
  int Peek() {
    if (!haveLook_) {
      const int t = lex_.Next(lookValue_);
      // A negative result from the lexer counts as end of input.
      look_ = t < 0 ? tok::kEnd : t;
      haveLook_ = true;
    }
    return look_;
  }

  // Takes the lookahead onto the stack; answers its value.
  ExprTokenValue Shift() {
    haveLook_ = false;
    if (++depth_ > kStackLimit) SyntaxError("Parser_stack_overflow");
    return lookValue_;
  }

  void Expect(int token) {
    if (Peek() != token) SyntaxError("Syntax error");
    Shift();
  }

  // Pops a production of `length` symbols and pushes its result.
  void Reduce(int length) { depth_ -= length - 1; }

  void Emit(int32_t op, int32_t argc) {
    ExprItem item;
    item.op = op;
    item.argc = argc;
    rec_.code.push_back(item);
  }

  void EmitValue(int32_t type, double number, int32_t logical, uint32_t text) {
    ExprItem item;
    item.type = type;
    item.number = number;
    item.logical = logical;
    item.text = text;
    rec_.code.push_back(item);
  }

  // Operands with binary operators of level `maxLevel` or tighter.
  int32_t Binary(int maxLevel) {
    // The right operand is parsed with level-1, so operators of the same level group to the left.
    // For "8-3-2", the first right operand stops at the second '-', giving (8-3)-2. For '^' that
    // bound is 1, so the loop is skipped and "2^3^2" also becomes (2^3)^2.
    int32_t left = Unary();
    // An operand of "^" is complete without a look at the next token.
    while (maxLevel >= 2) {
      const int op = Peek();
      const int level = BinaryLevel(op);
      // An operator that binds looser than maxLevel is left for a caller further out.
      if (level == 0 || level > maxLevel) break;
      Shift();
      const int32_t right = Binary(level - 1);
      Reduce(3);
      const Typed typed = BinaryOperation(op, left, right);
      if (typed.code == 0)
        SyntaxError("PARSER:Type mismatch in expression \"" + std::string(OperatorName(op)) + "\"");
      Emit(typed.code, 2);
      left = typed.result;
    }
    return left;
  }

  // Prefix operators recurse, so "- -1" parses. A sign binds tighter than '^', so "-2^2" negates 2
  // before the power. Unary '+' only checks that its operand is N and emits nothing.
  int32_t Unary() {
    const int t = Peek();
    switch (t) {
      case '-':
      case '+':
      case tok::kNot: {
        Shift();
        const int32_t operand = Unary();
        Reduce(2);
        if (t == tok::kNot) {
          if (operand != kExprL) SyntaxError("PARSER:Type mismatch in expression \".NOT.\"");
          Emit(opc::kNot, 1);
          return kExprL;
        }
        if (operand != kExprN)
          SyntaxError(t == '-' ? "PARSER:Type mismatch in expression \"Unary -\""
                               : "PARSER:Type mismatch in expression \"Unary +\"");
        if (t == '-') Emit(opc::kNegate, 1);
        return kExprN;
      }
      case '(': {
        Shift();
        // Parentheses reset the level to the loosest. Reduce(3) pops '(', the inner expression and
        // ')'.
        const int32_t inner = Binary(kLoosest);
        Expect(')');
        Reduce(3);
        return inner;
      }
      case tok::kNumber: {
        const ExprTokenValue v = Shift();
        Reduce(1);
        EmitValue(kExprN, v.number, 0, 0);
        return kExprN;
      }
      case tok::kString: {
        const ExprTokenValue v = Shift();
        Reduce(1);
        EmitValue(kExprC, 0, 0, static_cast<uint32_t>(v.constant));
        return kExprC;
      }
      case tok::kTrue:
      case tok::kFalse:
        Shift();
        Reduce(1);
        EmitValue(kExprL, 0, t == tok::kTrue ? 1 : 0, 0);
        return kExprL;
      default: break;
    }
    // Field tokens run from kFieldC to kAliasM. The result type cycles C, N, L, D, M by the
    // token's offset modulo 5.
    if (t >= tok::kFieldC && t <= tok::kAliasM) {
      const ExprTokenValue v = Shift();
      Reduce(1);
      const bool aliased = t >= tok::kAliasC;
      // The field number travels in the logical slot of an L-typed value item. Aliased fields add
      // a second such item carrying the area, and the field op then takes 2 arguments.
      EmitValue(kExprL, 0, v.field, 0);
      if (aliased) EmitValue(kExprL, 0, v.area, 0);
      Emit(t, aliased ? 2 : 1);
      static constexpr int32_t kTypes[] = {kExprC, kExprN, kExprL, kExprD, kExprM};
      return kTypes[(t - tok::kFieldC) % 5];
    }
    if (const FunctionRule* f = FindFunction(t)) return Call(*f);
    SyntaxError("Syntax error");
  }

  // The name is shifted first, then '(' is required. Zero-argument functions such as DATE() read
  // no arguments.
  int32_t Call(const FunctionRule& f) {
    Shift();
    Expect('(');
    std::vector<int32_t> types;
    if (f.maxArgs > 0) {
      const std::size_t most = static_cast<std::size_t>(f.maxArgs);
      const std::size_t required = f.token == tok::kStr ? 1 : most;  // STR may stop after any
      types.push_back(Binary(kLoosest));
      while (types.size() < most) {
        // Only STR may stop early, once it has one argument and no ',' follows. STR(x) has one
        // argument and STR(x,10) has two.
        if (types.size() >= required && Peek() != ',') break;
        Expect(',');
        types.push_back(Binary(kLoosest));
      }
    }
    Expect(')');
    const int count = static_cast<int>(types.size());
    // name, '(', count arguments, count-1 commas and ')' make 2+2*count symbols. With no arguments
    // it is name, '(' and ')'.
    Reduce(count == 0 ? 3 : 2 + 2 * count);
    bool match = true;
    // MAX and MIN need two arguments of the same type, both N or both D. The result is that type,
    // so MAX of two dates is D, even though the table lists N.
    if (f.token == tok::kMax || f.token == tok::kMin) {
      match = types[0] == types[1] && (types[0] == kExprN || types[0] == kExprD);
    } else {
      // Only as many rule types as arguments given are checked, so STR(x,10) is checked against
      // N,N.
      for (std::size_t i = 0; i < types.size(); ++i) match = match && types[i] == f.args[i];
    }
    if (!match) SyntaxError("PARSER:Type mismatch in function \"" + std::string(f.name) + "\"");
    Emit(f.token, count);
    return f.token == tok::kMax || f.token == tok::kMin ? types[0] : f.result;
  }

  [[noreturn]] void SyntaxError(const std::string& message) {
    const std::string& text = lex_.Input();
    // The lexer position is clamped to the text length.
    const std::size_t p = std::min(lex_.Position(), text.size());
    std::string detail = message + "\r\n";
    std::size_t start = 0;
    // At most 51 characters are shown. Up to position 50 they are taken from the start. Past it
    // they start 51 before the position, after "...". For example, p=80 shows text from index 29,
    // with "..." added when more follows.
    if (p <= 50) {
      detail += "[";
    } else {
      detail += "[...";
      start = p - 51;
    }
    if (start + 51 >= text.size())
      detail += text.substr(start) + "]\r\n";
    else
      detail += text.substr(start, 51) + "...]\r\n";
    SetError(kExprSyntaxError, "Error in expression : " + detail + " [AssignExpr]");
    throw ParseFailed{};
  }

  ExprLexer& lex_;
  TExprRecord& rec_;
  // One entry for the start state, as in the LR stack being mirrored.
  int depth_ = 1;  // the start state
  bool haveLook_ = false;
  int look_ = 0;
  ExprTokenValue lookValue_;
};

}  // namespace

TExprRecord* AssignExpr(std::string_view text) {
  // Only error numbers 350 to 363 are cleared here. Any other error already set is kept.
  if (EngineError.number >= 350 && EngineError.number <= 363) EngineError.number = 0;
  auto record = std::make_unique<TExprRecord>();
  ExprLexer lexer(text);
  int32_t type = 0;
  try {
    Parser parser(lexer, *record);
    type = parser.Run();
  } catch (const ParseFailed&) {
    // The record is discarded, and the error set by SyntaxError remains.
    return nullptr;
  }
  TExprRecord& r = *record;
  r.constants = std::move(lexer.constants);
  // At most 255 characters of the text are kept.
  r.source = std::string(text.substr(0, 255));
  uint16_t pool = type == kExprM ? g_memoPoolSize : lexer.poolCounter;
  r.poolSize = pool;
  // Always at least one byte, even when the pool size is 0.
  r.pool.assign(std::max<std::size_t>(pool, 1), '\0');
  r.decimals = 0;
  switch (type) {
    case kExprC:
      r.resultType = 'C';
      // The length is known only when poolCounter equals lengthCounter+1. Otherwise it is 0.
      r.resultLength = lexer.poolCounter == lexer.lengthCounter + 1 ? lexer.lengthCounter : 0;
      break;
    case kExprD:
      r.resultType = 'D';
      r.resultLength = 8;
      break;
    case kExprL:
      r.resultType = 'L';
      r.resultLength = 1;
      break;
    case kExprM:
      r.resultType = 'M';
      r.resultLength = pool;
      break;
    default: {
      r.resultType = 'N';
      const uint8_t decimals = lexer.decimalsCounter <= 18 ? lexer.decimalsCounter : kDefaultDecimals;
      r.decimals = decimals;
      // If the length counter cannot hold the decimals plus two, decimals+11 is used instead. For
      // example, 2 decimals with a counter of 3 give 13, while a counter of 10 gives 10.
      const int length = lexer.lengthCounter < decimals + 2 ? 0 : lexer.lengthCounter;
      r.resultLength = static_cast<uint16_t>(length != 0 ? length : decimals + 11);
      break;
    }
  }
  // The list owns the record. The caller gets a handle that FreeExpr releases.
  CompiledRecords().push_back(std::move(record));
  return CompiledRecords().back().get();
}

TExprRecord* CompileExpr(const std::string& text) { return AssignExpr(text); }

void FreeExpr(TExprRecord*& handle) {
  if (!handle) return;
  auto& records = CompiledRecords();
  auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.get() == handle; });
  // A pointer not found in the list is left unchanged, and nothing is freed.
  if (it == records.end()) return;
  handle = nullptr;
  records.erase(it);
}

std::string ExprSource(TExprRecord* handle) { return handle ? handle->source : std::string(); }

// Trims trailing spaces from the caller's text in place. Returns 359 for empty text and 360 for a
// key over 220 characters. A key may not be M or L (361), and a filter must be L (362). A failed
// compile returns its error number. EngineError.number is cleared either way.
uint16_t CheckExpr(std::string& text, bool isKey) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty()) return 359;
  if (isKey && text.size() > 220) return 360;
  const uint16_t savedPool = g_memoPoolSize;
  // With the pool size at 0, a memo-typed trial compile allocates only one pool byte.
  g_memoPoolSize = 0;
  TExprRecord* compiled = nullptr;
  {
    DeferErrors deferred;
    compiled = AssignExpr(text);
  }
  uint16_t result = 0;
  if (compiled) {
    const char type = compiled->resultType;
    FreeExpr(compiled);
    if (isKey && (type == 'M' || type == 'L')) result = 361;
    if (!isKey && type != 'L') result = 362;
  } else {
    result = EngineError.number;
  }
  EngineError.number = 0;
  g_memoPoolSize = savedPool;
  return result;
}

// Takes a copy, so the caller's text is not trimmed.
uint16_t CheckForExpr(std::string text) { return CheckExpr(text, false); }

void SetMemoPoolSize(uint16_t size) { g_memoPoolSize = size; }
uint16_t MemoPoolSize() { return g_memoPoolSize; }

}  // namespace xbase
