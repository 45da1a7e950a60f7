/*
 * Runs a compiled expression's postfix code against the current records of the work areas and
 * leaves the result in the expression record. Machine walks the code: constants are pushed,
 * field-read codes pop their field (and area) numbers and push the field's value, and every other
 * code pops its operands and pushes one result. Text values live in the record's working pool as
 * NUL-terminated bytes: a push appends at the cursor and a pop moves the cursor back to the popped
 * text's offset, so the pool is used as a stack in step with the work stack. EvalExpr then points
 * into the pool, at number or at logical, by the result type. FieldValue, ReadNumber, StrText and
 * RoundTo are declared for callers outside this file as well.
 */
#include "xbase/expr/evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "xbase/engine/dates.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/keys.h"

namespace xbase {

namespace {

// Texts of values are at most this long.
constexpr std::size_t kTextMax = 255;
// Result of a division by zero, pushed after error 358 is set so that evaluation carries on.
constexpr double kDivideByZero = 1e250;

// Cuts a text to 255 characters; used after operations that can grow a text past that length.
std::string Capped(std::string text) {
  if (text.size() > kTextMax) text.resize(kTextMax);
  return text;
}

// Whole numbers from numeric arguments: truncated toward zero, held in range.
int64_t Whole64(double x) {
  // NaN gives 0, and values past about ±9.2e18 are held at that bound, because the cast below is
  // only defined for values that fit in int64_t.
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return INT64_C(9200000000000000000);
  if (x <= -9.2e18) return -INT64_C(9200000000000000000);
  return static_cast<int64_t>(x);
}

// Narrowed again to ±2e9 so counts and positions fit an int; 3.9 gives 3 and -3.9 gives -3.
int Whole(double x) { return static_cast<int>(std::clamp<int64_t>(Whole64(x), -2000000000, 2000000000)); }

// Only spaces are removed; an empty or all-blank text gives "". For example " ab  " becomes " ab".
std::string TrimBlanksRight(std::string_view s) {
  const std::size_t end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1));
}

// As TrimBlanksRight, from the front: "  ab " becomes "ab ".
std::string TrimBlanksLeft(std::string_view s) {
  const std::size_t start = s.find_first_not_of(' ');
  return std::string(start == std::string_view::npos ? std::string_view() : s.substr(start));
}

// Date text of a day number with a four-digit year whatever Century says:
// the weekday functions read the year back, and two digits would move the
// day into the century window.
std::string FullYearDateText(double julian) {
  // Century is global state, so it is saved and put back around the call.
  const bool saved = Century;
  Century = true;
  std::string text = JulianToDateText(julian);
  Century = saved;
  return text;
}

// Executes one record's code; it holds only a reference, and all state lives in the record, so a
// fresh Machine serves each evaluation.
class Machine {
 public:
  explicit Machine(TExprRecord& r) : r_(r) {}

  void Run() {
    // Each run starts with an empty pool and stack, so the text a previous EvalExpr pointed to is
    // overwritten by this run.
    r_.cursor = 0;
    r_.work.clear();
    // Items run in order; op 0 is a constant, codes from kFieldC to kAliasM read fields, and all
    // other codes are operations or functions.
    for (const ExprItem& item : r_.code) {
      if (item.op == opc::kEndOfCode) break;
      if (item.op == 0) {
        PushConstant(item);
      } else if (item.op >= tok::kFieldC && item.op <= tok::kAliasM) {
        PushField(item);
      } else {
        Operate(item);
      }
    }
    // The bottom item is the result; a C or M result's text is at pool offset 0 because every text
    // above it was popped. With an empty stack, number and logical keep their previous values.
    if (!r_.work.empty()) {
      r_.number = r_.work.front().number;
      r_.logical = r_.work.front().logical;
    }
  }

 private:
  // ---- The work stack ----
  void PushText(int32_t type, std::string_view s) {
    ExprItem v;
    v.type = type;
    v.text = static_cast<uint32_t>(r_.cursor);
    const std::size_t count = s.size() + 1;
    // The terminating NUL counts: with poolSize 256 and cursor 250, a 6-character text needs 7
    // bytes and overflows.
    if (r_.cursor + count > r_.poolSize) {
      SetError(354, "Working pool overflow [PARSER/Allocate]");
      // The item is still pushed, with size 0, so later pops read it as empty text and the stack
      // keeps its depth.
      if (r_.cursor < r_.pool.size()) r_.pool[r_.cursor] = '\0';  // the value is empty
    } else {
      if (!s.empty()) std::memcpy(&r_.pool[r_.cursor], s.data(), s.size());
      r_.pool[r_.cursor + s.size()] = '\0';
      v.size = static_cast<uint32_t>(count);
      r_.cursor += count;
    }
    r_.work.push_back(v);
  }

  void PushNumber(int32_t type, double x) {
    ExprItem v;
    v.type = type;
    v.number = x;
    r_.work.push_back(v);
  }

  void PushLogical(bool b) {
    ExprItem v;
    v.type = kExprL;
    v.logical = b ? 1 : 0;
    r_.work.push_back(v);
  }

  // An empty stack gives a zero item, so a missing operand reads as 0, false or "".
  ExprItem Pop() {
    if (r_.work.empty()) return ExprItem{};
    ExprItem v = r_.work.back();
    r_.work.pop_back();
    // Popping a text frees its bytes by rewinding the cursor; the bytes stay readable until the
    // next push, and PopText copies them before then.
    if (v.type == kExprC || v.type == kExprM) r_.cursor = v.text;
    return v;
  }

  // A text value, up to its first NUL and at most 255 characters.
  std::string PopText() {
    const ExprItem v = Pop();
    // A non-text item, or a text whose push overflowed (size 0), reads as "".
    if ((v.type != kExprC && v.type != kExprM) || v.size == 0) return std::string();
    const char* p = &r_.pool[v.text];
    return std::string(p, strnlen(p, std::min<std::size_t>(v.size, kTextMax)));
  }

  // A text item read as a number gives 0, since its number field is never set.
  double PopNumber() { return Pop().number; }
  bool PopLogical() { return Pop().logical != 0; }

  // ---- Values ----
  void PushConstant(const ExprItem& item) {
    switch (item.type) {
      case kExprC:
        // A constant index outside the table gives an empty text.
        PushText(kExprC, item.text < r_.constants.size() ? std::string_view(r_.constants[item.text]) : "");
        break;
      case kExprL: {  // also the field and area numbers of field reads
        ExprItem v;
        v.type = kExprL;
        v.logical = item.logical;
        r_.work.push_back(v);
        break;
      }
      default: PushNumber(item.type, item.number); break;
    }
  }

  void PushField(const ExprItem& item) {
    // Aliased codes find the area number on top, pushed after the field number; plain codes use
    // 33, which FieldValue takes as the current area.
    const bool aliased = item.op >= tok::kAliasC;
    const int32_t area = aliased ? Pop().logical : 33;
    const int32_t field = Pop().logical;
    const ExprFieldValue v = FieldValue(static_cast<uint8_t>(std::clamp(field, 0, 255)),
                                        static_cast<uint8_t>(std::clamp(area, 0, 255)));
    // The remainder picks the kind in the order C, N, L, D, M, so the field codes must run in
    // groups of five in that order from kFieldC.
    switch ((item.op - tok::kFieldC) % 5) {
      case 0: PushText(kExprC, v.text); break;
      case 1: PushNumber(kExprN, v.number); break;
      case 2: PushLogical(v.logical != 0); break;
      // A date read of a field whose stored type is not D gives kBlankJulian.
      case 3: PushNumber(kExprD, v.type == 'D' ? JulianFromDtos(v.text) : kBlankJulian); break;
      default: PushMemo(v.block, static_cast<uint8_t>(std::clamp(area, 0, 255))); break;
    }
  }

  // A memo's lines run together, cut to what the pool holds.
  void PushMemo(int32_t block, uint8_t area) {
    // Free pool bytes less one for the NUL: poolSize 256 and cursor 10 leave 245. A cursor at or
    // past poolSize leaves 0.
    const std::size_t room = r_.poolSize > r_.cursor ? r_.poolSize - r_.cursor - 1 : 0;
    std::string text;
    if (MemoHooks.AssignMemo) {
      KeepCurrentArea keep;
      // An area number below 33 selects that area for the memo read; 33 or more reads through the
      // current area.
      if (area < 33) CurrentArea = area;
      if (std::unique_ptr<MemoLineReader> reader = MemoHooks.AssignMemo(block)) {
        std::string line;
        // Lines are joined with no separator, each first cut to 255 characters, and reading stops
        // once the room is filled. Without an AssignMemo hook or reader, the memo is empty.
        while (text.size() < room && reader->NextLine(line)) {
          if (line.size() > kTextMax) line.resize(kTextMax);
          text.append(line, 0, std::min(line.size(), room - text.size()));
        }
      }
    }
    PushText(kExprM, text);
  }

  // ---- Operations ----
  void Operate(const ExprItem& item) {
    // Binary operations pop the right operand first, since the left one was pushed earlier.
    switch (item.op) {
      case opc::kAddNN: case opc::kAddND: case opc::kAddDN: case opc::kSubNN: case opc::kSubDN:
      case opc::kSubDD: case opc::kMul: case opc::kDiv: case opc::kPow:
        Arithmetic(item.op);
        return;
      case opc::kAddCC: {
        const std::string b = PopText(), a = PopText();
        PushText(kExprC, Capped(a + b));
        return;
      }
      case opc::kSubCC: {
        const std::string b = PopText(), a = PopText();
        const std::string kept = TrimBlanksRight(a);
        // The left text's trailing blanks move after the right text, keeping the total length: "AB
        // " - "CD" gives "ABCD  ".
        PushText(kExprC, Capped(kept + b + std::string(a.size() - kept.size(), ' ')));
        return;
      }
      case opc::kEqN: case opc::kEqD: case opc::kGtN: case opc::kGtD: case opc::kLtN: case opc::kLtD:
      case opc::kNeN: case opc::kNeD: case opc::kLeN: case opc::kLeD: case opc::kGeN: case opc::kGeD:
        CompareNumbers(item.op);
        return;
      case opc::kEqC: case opc::kExactC: case opc::kContainsC: case opc::kGtC: case opc::kLtC:
      case opc::kNeC: case opc::kLeC: case opc::kGeC:
        CompareTexts(item.op);
        return;
      case opc::kEqL: {
        // Logical values compare as the stored integers.
        const int32_t b = Pop().logical, a = Pop().logical;
        PushLogical(a == b);
        return;
      }
      case opc::kNeL: {
        const int32_t b = Pop().logical, a = Pop().logical;
        PushLogical(a != b);
        return;
      }
      case opc::kOr: {
        const bool b = PopLogical(), a = PopLogical();
        PushLogical(a || b);
        return;
      }
      case opc::kAnd: {
        const bool b = PopLogical(), a = PopLogical();
        PushLogical(a && b);
        return;
      }
      case opc::kNot: PushLogical(!PopLogical()); return;
      case opc::kNegate: PushNumber(kExprN, -PopNumber()); return;
      // Every other code is a function call with argc arguments.
      default: Function(item.op, item.argc); return;
    }
  }

  // The operators on two numbers; a date plus or minus days is a date.
  void Arithmetic(int32_t op) {
    // Dates are day numbers, so date plus or minus days stays a date, while date minus date
    // (kSubDD) is the number of days between them as N.
    const double b = PopNumber(), a = PopNumber();
    double result = 0;
    switch (op) {
      case opc::kAddNN: case opc::kAddND: case opc::kAddDN: result = a + b; break;
      case opc::kSubNN: case opc::kSubDN: case opc::kSubDD: result = a - b; break;
      case opc::kMul: result = a * b; break;
      case opc::kDiv:
        if (b == 0) {
          SetError(358, "Error during evaluation: Divide by 0 [Evaluate/Engine]");
          result = kDivideByZero;
        } else {
          result = a / b;
        }
        break;
      // The only code left here is kPow.
      default: result = std::pow(a, b); break;
    }
    const bool date = op == opc::kAddND || op == opc::kAddDN || op == opc::kSubDN;
    PushNumber(date ? kExprD : kExprN, result);
  }

  void CompareNumbers(int32_t op) {
    const double b = PopNumber(), a = PopNumber();
    bool result = false;
    switch (op) {
      // Dates compare as day numbers, just as N values do.
      case opc::kEqN: case opc::kEqD: result = a == b; break;
      case opc::kGtN: case opc::kGtD: result = a > b; break;
      case opc::kLtN: case opc::kLtD: result = a < b; break;
      case opc::kNeN: case opc::kNeD: result = a != b; break;
      case opc::kLeN: case opc::kLeD: result = a <= b; break;
      default: result = a >= b; break;
    }
    PushLogical(result);
  }

  void CompareTexts(int32_t op) {
    const std::string b = PopText(), a = PopText();
    const int order = std::string_view(a).compare(b);  // bytes as unsigned values
    bool result = false;
    switch (op) {
      // Equality is a prefix match on the right operand: "ABC" = "AB" is true, "AB" = "ABC" is
      // false, and anything = "" is false.
      case opc::kEqC: result = !b.empty() && a.compare(0, b.size(), b) == 0; break;
      case opc::kExactC: result = a == b; break;
      // True when the left text occurs in the right one; an empty text on either side gives false.
      case opc::kContainsC: result = !a.empty() && !b.empty() && b.find(a) != std::string::npos; break;
      case opc::kGtC: result = order > 0; break;
      case opc::kLtC: result = order < 0; break;
      case opc::kNeC: result = order != 0; break;
      case opc::kLeC: result = order <= 0; break;
      default: result = order >= 0; break;
    }
    PushLogical(result);
  }

  void Function(int32_t op, int32_t argc) {
    switch (op) {
      case tok::kAbs: PushNumber(kExprN, std::fabs(PopNumber())); return;
      case tok::kAsc: {
        const std::string s = PopText();
        PushNumber(kExprN, s.empty() ? 0 : static_cast<unsigned char>(s[0]));
        return;
      }
      case tok::kAt: {
        // Arguments come off in reverse, so t is the first argument and s the second.
        const std::string s = PopText(), t = PopText();
        PushNumber(kExprN, AT(1, t, s));
        return;
      }
      case tok::kCdow: PushText(kExprC, CDOW(FullYearDateText(PopNumber()))); return;
      case tok::kChr: {
        // Only the low byte counts: 321 gives "A" (65). Byte 0 gives "", since a pool text ends at
        // its first NUL.
        const char c = static_cast<char>(Whole64(PopNumber()) & 0xFF);
        PushText(kExprC, c == 0 ? std::string() : std::string(1, c));
        return;
      }
      case tok::kCmonth: PushText(kExprC, CMONTH(JulianToDateText(PopNumber()))); return;
      // At most the first 10 characters are read as the date text.
      case tok::kCtod: PushNumber(kExprD, JulianFromDateText(PopText().substr(0, 10))); return;
      case tok::kDate: {
        uint16_t y, m, d, dow;
        GetDate(y, m, d, dow);
        PushNumber(kExprD, JulianFromYmd(y, m, d));
        return;
      }
      case tok::kDay: PushNumber(kExprN, static_cast<uint8_t>(DAY(JulianToDateText(PopNumber())))); return;
      case tok::kDeleted: {
        const TDbfArea* area = CurrentDbfArea();
        // A '*' in the record's first byte marks it deleted; no area or an empty record gives
        // false.
        PushLogical(area && !area->Record.empty() && area->Record[0] == '*');
        return;
      }
      case tok::kDow: PushNumber(kExprN, static_cast<uint8_t>(DOW(FullYearDateText(PopNumber())))); return;
      case tok::kDtoc: PushText(kExprC, JulianToDateText(PopNumber())); return;
      case tok::kDtos: PushText(kExprC, JulianToDtos(PopNumber())); return;
      case tok::kIif: {
        // Popped in reverse: the false-branch text, then the true-branch text, then the condition.
        const std::string t = PopText(), s = PopText();
        PushText(kExprC, PopLogical() ? s : t);
        return;
      }
      case tok::kInt: PushNumber(kExprN, std::trunc(PopNumber())); return;
      case tok::kLeft: {
        const int n = Whole(PopNumber());
        std::string s = PopText();
        // A count of 0 or less gives "", and a count past the end keeps the whole text.
        if (n <= 0) s.clear();
        else if (static_cast<std::size_t>(n) < s.size()) s.resize(static_cast<std::size_t>(n));
        PushText(kExprC, s);
        return;
      }
      case tok::kLen: PushNumber(kExprN, static_cast<double>(PopText().size())); return;
      case tok::kLower: {
        std::string s = PopText();
        for (char& c : s) c = LowerChar(c);
        PushText(kExprC, s);
        return;
      }
      case tok::kUpper: PushText(kExprC, UpperStr(PopText())); return;
      case tok::kLtrim: PushText(kExprC, TrimBlanksLeft(PopText())); return;
      case tok::kRtrim:
      case tok::kTrim: PushText(kExprC, TrimBlanksRight(PopText())); return;
      case tok::kMax:
      case tok::kMin: {
        const ExprItem y = Pop(), x = Pop();
        // A tie takes y; the result takes x's type, so MAX of two dates stays a date.
        const bool takeX = op == tok::kMax ? x.number > y.number : x.number < y.number;
        PushNumber(x.type, takeX ? x.number : y.number);
        return;
      }
      case tok::kMod: {
        const int64_t y = Whole64(PopNumber()), x = Whole64(PopNumber());
        // A zero divisor leaves x (the division has no remainder to give).
        PushNumber(kExprN, y == 0 ? static_cast<double>(x) : static_cast<double>(x % y));
        return;
      }
      case tok::kMonth: PushNumber(kExprN, static_cast<uint8_t>(MONTH(JulianToDateText(PopNumber())))); return;
      case tok::kRecno: PushNumber(kExprN, RecNo()); return;
      case tok::kReplicate: {
        const int n = Whole(PopNumber());
        const std::string s = PopText();
        std::string out;
        // Copies stop once the text reaches 255 characters: REPLICATE("ab", 200) makes 128 copies
        // (256 characters), which Capped cuts to 255. A count of 0 or less, or an empty text,
        // gives "".
        for (int k = 0; k < n && !s.empty() && out.size() < kTextMax; ++k) out += s;
        PushText(kExprC, Capped(out));
        return;
      }
      case tok::kRight: {
        const int n = Whole(PopNumber());
        std::string s = PopText();
        // A count of 0 gives "", a negative count or one past the length keeps the whole text, and
        // RIGHT("ABCDE", 2) gives "DE".
        if (n == 0) s.clear();
        else if (n > 0 && static_cast<std::size_t>(n) < s.size()) s = s.substr(s.size() - static_cast<std::size_t>(n));
        PushText(kExprC, s);
        return;
      }
      case tok::kRound: {
        // The decimals are on top, above the value.
        const int n = Whole(PopNumber());
        PushNumber(kExprN, RoundTo(PopNumber(), n));
        return;
      }
      case tok::kSoundex: PushText(kExprC, SoundexCode(PopText())); return;
      case tok::kSpace: {
        // The count is held to 255, and 0 or less gives "".
        const int n = std::min(Whole(PopNumber()), static_cast<int>(kTextMax));
        PushText(kExprC, std::string(n > 0 ? static_cast<std::size_t>(n) : 0, ' '));
        return;
      }
      case tok::kStr: Str(argc); return;
      case tok::kStuff: Stuff(); return;
      case tok::kSubstr: {
        const int m = Whole(PopNumber());
        // A start below 1 counts as 1; a start past the end or a negative length gives "", and
        // substr clips a length that runs past the end: SUBSTR("ABCDE", 2, 10) gives "BCDE".
        const int n = std::max(Whole(PopNumber()), 1);
        const std::string s = PopText();
        if (static_cast<std::size_t>(n) > s.size() || m < 0)
          PushText(kExprC, "");
        else
          PushText(kExprC, s.substr(static_cast<std::size_t>(n - 1), static_cast<std::size_t>(m)));
        return;
      }
      // Trailing blanks are removed before the number is read.
      case tok::kVal: PushNumber(kExprN, ReadNumber(TrimBlanksRight(PopText()))); return;
      case tok::kYear: PushNumber(kExprN, YEAR(JulianToDateText(PopNumber()))); return;
      default: return;  // the compiler emits no other code
    }
  }

  // STR with one, two or three arguments.
  void Str(int32_t argc) {
    // Width 10 and 0 decimals unless given; the optional arguments are on top, so they come off
    // last first.
    int width = 10, decimals = 0;
    if (argc >= 3) decimals = Whole(PopNumber());
    if (argc >= 2) width = Whole(PopNumber());
    const double x = PopNumber();
    PushText(kExprC, StrText(x, width, decimals));
  }

  // Removes m characters from 1-based position n and puts r there: ("ABCDEF", 2, 3, "xy") gives
  // "AxyEF". A position below 1 puts r in front, and one past the end appends it.
  void Stuff() {
    const std::string r = PopText();
    const int m = Whole(PopNumber());
    const int n = Whole(PopNumber());
    std::string s = PopText();
    if (n >= 1 && static_cast<std::size_t>(n) <= s.size() && m > 0)
      s.erase(static_cast<std::size_t>(n - 1), static_cast<std::size_t>(m));
    if (n < 1)
      s.insert(0, r);
    else if (static_cast<std::size_t>(n) > s.size())
      s += r;
    else
      s.insert(static_cast<std::size_t>(n - 1), r);
    PushText(kExprC, Capped(s));
  }

  TExprRecord& r_;
};

}  // namespace

ExprFieldValue FieldValue(uint8_t field, uint8_t area) {
  ExprFieldValue v;
  // An area number of 33 or more means the current area.
  const TDbfArea* a = area >= 33 ? CurrentDbfArea() : AreaAt(area);
  // A missing area, or a field number outside 1..field count, gives an item of type 0.
  if (!a || field < 1 || field > a->Fields.size()) return v;
  const TDbfFieldDesc& f = a->Fields[field - 1];
  v.type = f.Type;
  // Values are read only when the table has records and the field lies inside the record buffer;
  // otherwise C is blanks of the field's length, D is eight blanks, and numbers and logicals are
  // 0.
  const bool stored = a->RecCount > 0 && static_cast<std::size_t>(f.Offset) + f.Length <= a->Record.size();
  if (!stored) {  // no records: blank values
    if (f.Type == 'C') v.text.assign(f.Length, ' ');
    if (f.Type == 'D') v.text.assign(8, ' ');
    return v;
  }
  const std::string_view raw(a->Record.data() + f.Offset, f.Length);
  switch (f.Type) {
    case 'C': v.text.assign(raw); break;
    case 'D': v.text.assign(raw.substr(0, 8)); break;
    case 'N':
    case 'F': v.number = ReadNumber(raw); break;
    case 'L': {
      const char c = raw.empty() ? ' ' : raw[0];
      // T, t, Y and y are true; any other byte, a blank included, is false.
      v.logical = c == 'T' || c == 't' || c == 'Y' || c == 'y';
      break;
    }
    // A memo field holds its first block number as text.
    case 'M': v.block = IntValue(raw); break;
    // Other stored types come back as type 0.
    default: v.type = 0; break;
  }
  return v;
}

double ReadNumber(std::string_view text) {
  // find_first_not_of gives npos for all-blank text, which min turns into the end, so nothing is
  // left to read.
  const std::size_t start = std::min(text.find_first_not_of(' '), text.size());
  double value = 0;
  ReadNumberPrefix(text.substr(start), value);
  return value;
}

std::string StrText(double value, int width, int decimals) {
  // The width is held to 255, and a width of 0 or less gives "".
  width = std::min(width, static_cast<int>(kTextMax));
  if (width <= 0) return std::string();
  decimals = std::clamp(decimals, 0, static_cast<int>(kTextMax));
  // An infinite or NaN value fills the width with asterisks.
  if (!std::isfinite(value)) return std::string(static_cast<std::size_t>(width), '*');
  // Rounded as ROUND rounds, so that STR(x, w, d) shows ROUND(x, d); a
  // value that rounds to zero has no sign.
  const std::string text = FixedText(value, decimals);
  // A 4-character text in width 6 gets two leading blanks; in width 3 it becomes "***".
  if (text.size() > static_cast<std::size_t>(width)) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

double RoundTo(double value, int decimals) {
  // No double has a digit past the 324th decimal: beyond it nothing rounds.
  if (!std::isfinite(value) || decimals > 330) return value;
  // Held at -300 so that 10 to that power stays finite; RoundTo(1234, -2) rounds 12.34 to 12 and
  // gives 1200.
  decimals = std::max(decimals, -300);
  if (decimals < 0) {
    const double scale = std::pow(10.0, -decimals);
    return RoundTo(value / scale, 0) * scale;
  }
  // The same rounding as STR's, on the shortest decimal form.
  const std::string text = FixedText(value, decimals);
  double rounded = value;
  // from_chars leaves rounded unchanged when the text does not parse, so the value then comes back
  // as it was.
  std::from_chars(text.data(), text.data() + text.size(), rounded);
  return rounded;
}

const uint8_t* EvalExpr(TExprRecord* handle) {
  // A null handle gives nullptr and runs nothing.
  if (!handle) return nullptr;
  TExprRecord& r = *handle;
  Machine machine(r);
  machine.Run();
  switch (r.resultType) {
    case 'C':
    // C and M results sit at the start of the pool, where the last value left on the stack is
    // stored.
    case 'M': return reinterpret_cast<const uint8_t*>(r.pool.data());
    case 'L': return reinterpret_cast<const uint8_t*>(&r.logical);
    // N and D results are the double in number.
    default: return reinterpret_cast<const uint8_t*>(&r.number);
  }
}

// The handle is taken by reference to suit the driver table and is left unchanged.
const uint8_t* EvalExprRef(TExprRecord*& handle) { return EvalExpr(handle); }

}  // namespace xbase
