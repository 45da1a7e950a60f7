/*
 * String helpers for xBase-style text: case changes through the platform's ANSI tables, substring
 * counts and 1-based positions, padding, number formatting and parsing that follow the DecimalChar
 * setting, and removal of a keyword from a command. Number text is first cleaned, by VAL itself or
 * by CleanNumberText, and LeadingInteger then reads its leading signed digits, saturating at the
 * target type's range. ExtractKeyword builds on AT, UpperStr and the trimming services of the run
 * time.
 */
#include "xbase/engine/strings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "platform/os/codepage.h"
#include "xbase/engine/runtime.h"

namespace xbase {

std::string UpperStr(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool IsAlphaStr(std::string_view text) {
  return !text.empty() && platform::AnsiIsAlpha(static_cast<unsigned char>(text[0]));
}

char UpperChar(char c) { return static_cast<char>(platform::AnsiUpper(static_cast<unsigned char>(c))); }
char LowerChar(char c) { return static_cast<char>(platform::AnsiLower(static_cast<unsigned char>(c))); }

// Matches do not overlap, because the search resumes after the whole match: "aa" in "aaaa" counts
// 2.
int OCCURS(std::string_view sub, std::string_view text) {
  if (sub.empty() || text.empty()) return 0;
  int count = 0;
  for (std::size_t pos = text.find(sub); pos != std::string_view::npos;
       pos = text.find(sub, pos + sub.size()))
    ++count;
  return count;
}

// Each search resumes one past the previous start, so occurrences may overlap: AT(2, "aa", "aaa")
// gives 2. Fewer than n occurrences give 0.
int AT(int n, std::string_view sub, std::string_view text) {
  if (n < 1 || sub.empty() || text.empty()) return 0;
  std::size_t pos = text.find(sub);
  for (int k = 1; k < n && pos != std::string_view::npos; ++k) pos = text.find(sub, pos + 1);
  return pos == std::string_view::npos ? 0 : static_cast<int>(pos) + 1;
}

std::string REPLICATE(char c, int n) { return n > 0 ? std::string(static_cast<std::size_t>(n), c) : std::string(); }
std::string RTRIM(std::string_view text) { return TrimRightStr(text); }
std::string LTRIM(std::string_view text) { return TrimLeftStr(text); }

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void EraseAll(std::string& text, char c) { text.erase(std::remove(text.begin(), text.end(), c), text.end()); }

void EraseFirst(std::string& text, char c) {
  if (auto pos = text.find(c); pos != std::string::npos) text.erase(pos, 1);
}

void CutAt(std::string& text, std::size_t pos) {
  if (pos < text.size()) text.resize(pos);
}

// The value of the leading "-digits" part of the text, saturated to the
// range of T; 0 when there are no digits.
template <typename T>
T LeadingInteger(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  std::size_t i = negative ? 1 : 0;
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<T>::max();
  constexpr int64_t kMin = std::numeric_limits<T>::min();
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Capping at kMax + 1 keeps the int64 from overflowing and lets negation reach kMin exactly:
    // for int16_t, "-40000" gives -32768 while "40000" clamps to 32767.
    if (value > kMax + 1) value = kMax + 1;  // saturate; keeps room for the sign
  }
  if (negative) value = -value;
  return static_cast<T>(std::clamp(value, kMin, kMax));
}

}  // namespace

int16_t VAL(std::string_view input) {
  std::string text(input);
  if (text.empty()) return 0;
  text = TrimLeftStr(text);
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  text = TrimLeftStr(text);
  // Whichever of ',' and '.' is not the decimal separator is dropped as a group separator: with
  // DecimalChar '.', "1,234" becomes "1234".
  EraseAll(text, DecimalChar != '.' ? '.' : ',');
  EraseFirst(text, '$');
  CutAt(text, text.find(' '));
  // Cutting at the first character that is neither a digit nor '-' drops any decimals without
  // rounding: "12.7" gives 12.
  CutAt(text, text.find_first_not_of("0123456789-"));
  return LeadingInteger<int16_t>(text);
}

std::string FixedText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  // The shortest text that reads back as the value, rounded half away from
  // zero at the wanted decimal: 1.005 gives 1.01, as a user expects.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  std::string digits(buf, res.ptr);
  std::size_t point = digits.find('.');
  std::string intPart = point == std::string::npos ? digits : digits.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : digits.substr(point + 1);
  bool roundUp = frac.size() > static_cast<std::size_t>(decimals) && frac[static_cast<std::size_t>(decimals)] >= '5';
  frac.resize(static_cast<std::size_t>(decimals), '0');
  std::string all = intPart + frac;
  // The carry runs leftwards through nines and may add a digit: 9.996 with 2 decimals gives all
  // "999", which becomes "000", and a leading '1' makes "10.00".
  if (roundUp) {
    int i = static_cast<int>(all.size()) - 1;
    for (; i >= 0; --i) {
      if (all[static_cast<std::size_t>(i)] == '9') {
        all[static_cast<std::size_t>(i)] = '0';
      } else {
        ++all[static_cast<std::size_t>(i)];
        break;
      }
    }
    if (i < 0) all.insert(all.begin(), '1');
  }
  std::size_t intLen = all.size() - static_cast<std::size_t>(decimals);
  std::string out = all.substr(0, intLen);
  if (decimals > 0) out += "." + all.substr(intLen);
  // A value that rounds to all zeros loses its sign: -0.004 with 2 decimals gives "0.00".
  bool zero = all.find_first_not_of('0') == std::string::npos;
  if (value < 0 && !zero) out.insert(out.begin(), '-');
  return out;
}

std::string NumStr(double value, int width, int decimals) {
  constexpr int kLimit = 30;
  std::string text = FixedText(value, decimals);
  // Fixed text longer than 30 characters is replaced by scientific notation with 0 to 15 digits
  // after the point.
  if (text.size() > static_cast<std::size_t>(kLimit)) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                             std::clamp(decimals, 0, 15));
    text.assign(buf, res.ptr);
  }
  if (DecimalChar != '.' && decimals > 0) {
    if (auto pos = text.find('.'); pos != std::string::npos) text[pos] = DecimalChar;
  }
  // The width is capped at 30, and text longer than the width is never cut; only shorter text is
  // padded with spaces on the left.
  width = std::min(width, kLimit);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

std::string IntStr(int32_t value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

// Leaves a plain number text with '.' as its point and at most a leading '-'. With DecimalChar
// '.', " +$1,234.50 x" loses the '$', the leading " +" and the ',' and is cut at the space, giving
// "1234.50".
void CleanNumberText(std::string& text) {
  if (text.empty()) return;
  EraseAll(text, '$');
  text.erase(0, text.find_first_not_of(" +"));
  if (!text.empty() && text[0] == '-') {
    // Spaces, pluses and further minuses after the sign go, and a bare separator gets a 0: with
    // DecimalChar ',', "- ,5" becomes "-0,5" and later "-0.5".
    text.erase(0, text.find_first_not_of(" +-"));
    if (text.empty()) return;
    if (text[0] == DecimalChar) text.insert(text.begin(), '0');
    text.insert(text.begin(), '-');
  }
  if (DecimalChar != '.') {
    EraseAll(text, '.');
    if (auto pos = text.find(DecimalChar); pos != std::string::npos) text[pos] = '.';
  } else {
    EraseAll(text, ',');
  }
  if (!text.empty() && text[0] == '.') text.insert(text.begin(), '0');
  CutAt(text, text.find(' '));
  std::size_t i = 0;
  while (i < text.size() && (IsDigit(text[i]) || text[i] == '.' || (i == 0 && text[i] == '-'))) ++i;
  CutAt(text, i);
  // A trailing point is dropped, so "12." leaves "12".
  if (!text.empty() && text.back() == '.') text.pop_back();
}

int32_t IntValue(std::string_view input) {
  std::string text(input);
  CleanNumberText(text);
  // The fraction is truncated, not rounded: "-3.9" gives -3.
  CutAt(text, text.find('.'));
  return LeadingInteger<int32_t>(text);
}

namespace {
// Characters that continue a word, so that a keyword followed by one of them
// is part of a longer word (a name, a folder).
bool ContinuesWord(char c) {
  return platform::AnsiIsAlpha(static_cast<unsigned char>(c)) || IsDigit(c) || c == '\\' ||
         c == '/' || c == '_';
}
}  // namespace

// The command is upper-cased, and every occurrence of the keyword not followed by a word character
// is removed; the character before it is not checked. "use x shared" with "SHARED" leaves "USE X".
bool ExtractKeyword(std::string_view keyword, std::string& command, std::string* sameCase) {
  command = UpperStr(command);
  const std::string key = UpperStr(keyword);
  bool found = false;
  if (!key.empty()) {
    int n = 1;
    for (int pos = AT(n, key, command); pos != 0; pos = AT(n, key, command)) {
      std::size_t after = static_cast<std::size_t>(pos - 1) + key.size();
      if (after < command.size() && ContinuesWord(command[after])) {
        // A match that runs into a longer word is skipped by asking AT for the next occurrence;
        // after a removal the positions shift, so the count restarts at 1.
        ++n;
        continue;
      }
      command.erase(static_cast<std::size_t>(pos - 1), key.size());
      // Upper-casing keeps one character per byte, so sameCase, which must start as the same text
      // as command, gets the same erasures and stays aligned.
      if (sameCase) sameCase->erase(static_cast<std::size_t>(pos - 1), key.size());
      found = true;
      n = 1;
    }
  }
  if (sameCase) {
    std::size_t lead = command.size() - TrimLeftStr(command).size();
    std::size_t kept = AllTrim(command).size();
    *sameCase = sameCase->substr(std::min(lead, sameCase->size()), kept);
  }
  command = AllTrim(command);
  return found;
}

}  // namespace xbase
