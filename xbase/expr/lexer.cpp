/*
 * Cuts expression text into tokens that the compiler reads one by one through Next, which moves
 * pos_ along input_. Quoted text becomes an index into the lexer's constants list, a run starting
 * with a digit becomes a number read by ReadNumberPrefix, and a name becomes a field token when
 * the current or aliased area has such a field, or otherwise a keyword token. Other characters
 * become one- or two-character operator tokens. Each token also sets or grows lengthCounter,
 * decimalsCounter and poolCounter, which the compiler reads after the token to size the result.
 */
#include "xbase/expr/lexer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "xbase/engine/area.h"
#include "xbase/engine/workarea.h"

namespace xbase {

// Several entries are shortened spellings of one function: CMON, CMONT and CMONTH all give
// kCmonth. The third value is added to poolCounter whenever the name is read. "$EOT$" must stay
// last, because FindKeyword answers with the last entry when nothing matches.
const std::array<ExprKeyword, 68> kExprKeywords = {{
    {"ABS", tok::kAbs, 0},           {"ASC", tok::kAsc, 0},          {"AT", tok::kAt, 0},
    {"CDOW", tok::kCdow, 15},        {"CHR", tok::kChr, 2},          {"CMONTH", tok::kCmonth, 15},
    {"CMON", tok::kCmonth, 15},      {"CMONT", tok::kCmonth, 15},    {"CTOD", tok::kCtod, 0},
    {"DATE", tok::kDate, 0},         {"DAY", tok::kDay, 0},          {"DELETED", tok::kDeleted, 0},
    {"DELE", tok::kDeleted, 0},      {"DELET", tok::kDeleted, 0},    {"DELETE", tok::kDeleted, 0},
    {"DOW", tok::kDow, 0},           {"DTOC", tok::kDtoc, 11},       {"DTOS", tok::kDtos, 9},
    {"IIF", tok::kIif, 256},         {"INT", tok::kInt, 0},          {"LEFT", tok::kLeft, 0},
    {"LEN", tok::kLen, 0},           {"LOWER", tok::kLower, 0},      {"LOWE", tok::kLower, 0},
    {"LTRIM", tok::kLtrim, 0},       {"LTRI", tok::kLtrim, 0},       {"MAX", tok::kMax, 0},
    {"MIN", tok::kMin, 0},           {"MOD", tok::kMod, 0},          {"MONTH", tok::kMonth, 0},
    {"MONT", tok::kMonth, 0},        {"RECNO", tok::kRecno, 0},      {"RECN", tok::kRecno, 0},
    {"REPLICATE", tok::kReplicate, 256}, {"REPL", tok::kReplicate, 256}, {"REPLI", tok::kReplicate, 256},
    {"REPLIC", tok::kReplicate, 256}, {"REPLICA", tok::kReplicate, 256}, {"REPLICAT", tok::kReplicate, 256},
    {"RIGHT", tok::kRight, 0},       {"RIGH", tok::kRight, 0},       {"ROUND", tok::kRound, 0},
    {"ROUN", tok::kRound, 0},        {"RTRIM", tok::kRtrim, 0},      {"RTRI", tok::kRtrim, 0},
    {"SOUNDEX", tok::kSoundex, 15},  {"SOUN", tok::kSoundex, 15},    {"SOUND", tok::kSoundex, 15},
    {"SOUNDE", tok::kSoundex, 15},   {"SPACE", tok::kSpace, 256},    {"SPAC", tok::kSpace, 256},
    {"STR", tok::kStr, 256},         {"STUFF", tok::kStuff, 0},      {"STUF", tok::kStuff, 0},
    {"SUBSTR", tok::kSubstr, 0},     {"SUBS", tok::kSubstr, 0},      {"SUBST", tok::kSubstr, 0},
    {"TRIM", tok::kTrim, 0},         {"UPPER", tok::kUpper, 0},      {"UPPE", tok::kUpper, 0},
    {"VAL", tok::kVal, 0},           {"YEAR", tok::kYear, 0},        {".F.", tok::kFalse, 0},
    {".T.", tok::kTrue, 0},          {".NOT.", tok::kNot, 0},        {".OR.", tok::kOr, 0},
    {".AND.", tok::kAnd, 0},         {"$EOT$", tok::kUnknown, 0},
}};

// A linear search with exact comparison; Name upper-cases before it calls this, so "upper" in an
// expression still finds "UPPER". An empty name or one not in the table yields the "$EOT$" entry,
// whose token is kUnknown and whose pool is 0.
const ExprKeyword& FindKeyword(std::string_view name) {
  for (const ExprKeyword& k : kExprKeywords)
    if (k.name == name) return k;
  return kExprKeywords.back();
}

namespace {

bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
char Upper(unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); }

// Token of a field by its type letter, relative to the first field token.
int FieldTokenOffset(char type) {
  // The offset is added to kFieldC or kAliasC: a D field of the current area gives 321 + 3 = 324,
  // and F shares N's token. Any other type letter gives -1, so the name then goes on to the
  // keyword lookup.
  switch (type) {
    case 'C': return 0;
    case 'N':
    case 'F': return 1;
    case 'L': return 2;
    case 'D': return 3;
    case 'M': return 4;
    default: return -1;
  }
}

// Only the first 255 fields are searched, so the 1-based number always fits in a uint8_t. A null
// area finds nothing, which is how an alias with no matching area ends up in the keyword lookup.
const TDbfFieldDesc* FindField(const TDbfArea* area, std::string_view name, uint8_t& number) {
  if (!area) return nullptr;
  for (std::size_t i = 0; i < area->Fields.size() && i < 255; ++i) {
    if (area->Fields[i].Name == name) {
      number = static_cast<uint8_t>(i + 1);
      return &area->Fields[i];
    }
  }
  return nullptr;
}

}  // namespace

ExprLexer::ExprLexer(std::string_view text) {
  // The text is cut at its first NUL before the 255-character limit applies.
  text = text.substr(0, text.find('\0'));
  input_ = std::string(text.substr(0, 255));
}

unsigned char ExprLexer::At(std::size_t at) const {
  // Both the end of the text and a byte 255 read as 0, and every loop of the lexer stops at 0.
  if (at >= input_.size()) return 0;
  const auto c = static_cast<unsigned char>(input_[at]);
  return c == 255 ? 0 : c;
}

void ExprLexer::SkipBlanks() {
  while (At(pos_) == ' ' || At(pos_) == '\t') ++pos_;
}

int ExprLexer::Next(ExprTokenValue& value) {
  SkipBlanks();
  const unsigned char c = At(pos_);
  // At the end of the input the answer is -1, never kEnd; an operator character that is not a
  // two-character operator is returned as its own code.
  if (c == 0) return -1;
  // A literal may use either quote kind and ends only at the same kind, so 'it"s' keeps its double
  // quote. Without a closing quote, pos_ moves to the end and the text is dropped.
  if (c == '\'' || c == '"') {
    std::size_t end = pos_ + 1;
    while (At(end) != 0 && At(end) != c) ++end;
    if (At(end) == 0) {  // no closing quote: the input ends here
      pos_ = end;
      return -1;
    }
    std::string text = input_.substr(pos_ + 1, end - pos_ - 1);
    pos_ = end + 1;
    // A literal adds its length plus one to the pool: 'abc' adds 4.
    poolCounter = static_cast<uint16_t>(poolCounter + text.size() + 1);
    lengthCounter = 0;
    decimalsCounter = 2;
    // The index is taken before push_back, so it names the element about to be added.
    value.constant = constants.size();
    constants.push_back(std::move(text));
    return tok::kString;
  }
  if (IsDigit(c)) return NumberLiteral(value);
  // A leading '.' starts a name, which is how .T., .F., .NOT., .OR. and .AND. reach the keyword
  // table.
  if (IsLetter(c) || c == '_' || c == '.') return Name(value);
  ++pos_;
  // Takes the next character when it is `second` of a two-character operator.
  const auto pair = [&](unsigned char second) {
    if (At(pos_) != second) return false;
    ++pos_;
    return true;
  };
  switch (c) {
    case '=': return pair('=') ? tok::kExactEqual : '=';
    case '*': return pair('*') ? '^' : '*';
    case '>': return pair('=') ? tok::kGreaterEqual : '>';
    // '<' first tries '=' and then '>', so "<=" and "<>" are both taken; "<>" and "#" both give
    // kNotEqual, and "**" gives '^'.
    case '<': return pair('=') ? tok::kLessEqual : pair('>') ? tok::kNotEqual : '<';
    case '#': return tok::kNotEqual;
    case '$': return tok::kContains;
    default: return c;
  }
}

int ExprLexer::NumberLiteral(ExprTokenValue& value) {
  const std::size_t start = pos_;
  bool point = false;
  for (;;) {
    const unsigned char c = At(pos_);
    if (IsDigit(c) || c == 'E' || c == 'e') {
      ++pos_;
    } else if (c == '.' && !point) {
      point = true;
      ++pos_;
    } else {
      break;
    }
  }
  // A literal that is no complete number ("1E", "2.5E") has the value of
  // the number it starts with.
  value.number = 0;
  ReadNumberPrefix(std::string_view(input_).substr(start, pos_ - start), value.number);
  lengthCounter = 0;
  decimalsCounter = 2;
  return tok::kNumber;
}

int ExprLexer::Name(ExprTokenValue& value) {
  std::string name;
  bool arrow = false;
  for (;;) {
    const unsigned char c = At(pos_);
    // After "->" no further '.' is taken, so "CUST->NAME" is read as "CUST.NAME" with the dot
    // standing for the arrow.
    if (IsLetter(c) || IsDigit(c) || c == '_' || (c == '.' && !arrow)) {
      name += Upper(c);
      ++pos_;
    } else if (c == '-' && !arrow && At(pos_ + 1) == '>') {
      name += '.';
      pos_ += 2;
      arrow = true;
    } else {
      break;
    }
  }

  // A field of the current area, or with "->" of the area with that alias.
  const TDbfArea* area = nullptr;
  std::string_view fieldName = name;
  uint8_t areaNo = 0;
  if (arrow) {
    const std::size_t dot = name.find('.');
    // The alias is at most 10 characters. Areas 1 to 32 are tried in order and the first with that
    // alias wins.
    const std::string alias = name.substr(0, std::min<std::size_t>(dot, 10));
    fieldName = std::string_view(name).substr(dot + 1);
    for (uint8_t n = 1; n <= 32; ++n) {
      const TDbfArea* a = AreaAt(n);
      if (a && a->Alias == alias) {
        area = a;
        areaNo = n;
        break;
      }
    }
  } else {
    area = CurrentDbfArea();
  }
  uint8_t fieldNo = 0;
  if (const TDbfFieldDesc* field = FindField(area, fieldName, fieldNo)) {
    const int offset = FieldTokenOffset(field->Type);
    if (offset >= 0) {
      lengthCounter = field->Length;
      if (field->Type == 'C') poolCounter = static_cast<uint16_t>(poolCounter + field->Length + 1);
      if (field->Type == 'N' || field->Type == 'F')
        decimalsCounter = decimalsCounter == 19 ? field->Decimals : 2;
      SkipBlanks();
      // Blanks are skipped first, so "DATE (" is still read as the function even when the area has
      // a field named DATE.
      if (At(pos_) != '(') {  // with "(" after it the name is a function's
        value.field = fieldNo;
        value.area = areaNo;
        return (arrow ? tok::kAliasC : tok::kFieldC) + offset;
      }
    }
  }

  const ExprKeyword& keyword = FindKeyword(name);
  // A name that is not a field takes its keyword's pool bytes, and its length and decimals
  // counters return to 0 and 2.
  lengthCounter = 0;
  decimalsCounter = 2;
  poolCounter = static_cast<uint16_t>(poolCounter + keyword.pool);
  return keyword.token;
}

std::size_t ReadNumberPrefix(std::string_view text, double& value) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) -> char { return k < text.size() ? text[k] : '\0'; };
  const auto digit = [&](std::size_t k) { return at(k) >= '0' && at(k) <= '9'; };
  const bool negative = at(0) == '-';
  if (at(0) == '-' || at(0) == '+') ++i;
  // The digits start after the sign; the sign is left out of the parsed text and applied at the
  // end.
  const std::size_t digits = i;
  if (!digit(i)) {
    value = 0;
    return 0;
  }
  while (digit(i)) ++i;
  if (at(i) == '.') {
    ++i;
    while (digit(i)) ++i;
  }
  // An exponent is taken only when digits follow it: in "2.5E" the read stops before the E and 3
  // characters are counted.
  if (at(i) == 'E' || at(i) == 'e') {
    std::size_t e = i + 1;
    if (at(e) == '-' || at(e) == '+') ++e;
    if (digit(e)) {
      while (digit(e)) ++e;
      i = e;
    }
  }
  // from_chars takes no "+" in an exponent; the text is rewritten without it.
  std::string plain;
  for (std::size_t k = digits; k < i; ++k)
    if (!(text[k] == '+' && k > digits)) plain += text[k];
  double v = 0;
  const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // Here the decimal magnitude is found by hand. "123E400" gives 3 from the mantissa plus 400,
  // which is positive, so the value is infinite. "0.5E-400" gives 1 - 2 = -1, raised to 0 because
  // the first digit is after the point, then 0 - 400 = -400, so the value is 0.
  if (res.ec == std::errc::result_out_of_range) {
    // Too large is infinite, too small is 0: the decimal magnitude decides.
    const std::size_t e = std::min(plain.find_first_of("Ee"), plain.size());
    const std::string_view mantissa = std::string_view(plain).substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    long magnitude = static_cast<long>(point) - static_cast<long>(first);
    if (first > point) ++magnitude;
    if (e < plain.size()) {
      // Any exponent beyond the text's own length of digits decides alone;
      // held in that range, the sum cannot overflow.
      long exponent = 0;
      // An exponent too long for a long counts as plus or minus 100000 according to its sign, and
      // the clamp holds every exponent to that range.
      if (std::from_chars(plain.data() + e + 1, plain.data() + plain.size(), exponent).ec != std::errc())
        exponent = plain[e + 1] == '-' ? -100000 : 100000;
      magnitude += std::clamp(exponent, -100000L, 100000L);
    }
    v = magnitude > 0 ? HUGE_VAL : 0.0;
  }
  value = negative ? -v : v;
  return i;
}

}  // namespace xbase
