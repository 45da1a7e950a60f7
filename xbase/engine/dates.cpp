/*
 * Converts date text between the active style (DateType, with Century choosing two or four year
 * digits) and a month-first internal form "MM/DD/YY[YY]", reads and checks dates as year, month
 * and day, and gives calendar values and padded day and month names. DateToInternal and
 * InternalToDate split text at its separators and reorder the parts; ReadDate first tries the
 * exact form DateText writes and only then the general conversion. Two-digit years are placed
 * through the window around CenturyEpoch that CenturyBase computes. SetDateType also keeps the
 * platform's short date format and separator in step with the style.
 */
#include "xbase/engine/dates.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <charconv>

#include "platform/os/format_settings.h"
#include "platform/os/locale.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"

namespace xbase {

// English with sublanguage 1 gives style 0 and other English 2; French with sublanguage 3 gives 7
// and other French 4; any language not listed falls back to 0.
uint8_t DateTypeFromLangID(uint16_t langId) {
  const uint16_t sub = platform::SubLang(langId);
  switch (platform::PrimaryLang(langId)) {
    case platform::kLangGerman: return 5;
    case platform::kLangEnglish: return sub == 1 ? 0 : 2;
    case platform::kLangSpanish: return 6;
    case platform::kLangFrench: return sub == 3 ? 7 : 4;
    case platform::kLangItalian: return 3;
    case platform::kLangRussian: return 8;
    default: return 0;
  }
}

uint8_t DateTypeFromLanguage() { return DateTypeFromLangID(platform::UserDefaultLangID()); }

namespace {

// ---- Day and month names ----
// Code page 850 text, Russian code page 866; each padded to its width.
struct NameBlock {
  // Sunday first, so DOW minus one indexes it; every name is padded to dayWidth, and every month
  // name to monthWidth.
  std::array<std::string_view, 7> days;
  std::size_t dayWidth;
  std::array<std::string_view, 12> months;
  std::size_t monthWidth;
};

constexpr NameBlock kEnglish = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}, 9,
    {"January", "February", "March", "April", "May", "June", "July", "August", "September",
     "October", "November", "December"},
    9};
constexpr NameBlock kItalian = {
    {"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"}, 9,
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
     "Settembre", "Ottobre", "Novembre", "Dicembre"},
    9};
constexpr NameBlock kFrench = {
    {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"}, 8,
    {"Janvier", "F\x82vrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Ao\x96t", "Septembre",
     "Octobre", "Novembre", "D\x82" "cembre"},
    9};
constexpr NameBlock kGerman = {
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"}, 10,
    {"Januar", "Februar", "M\x84rz", "April", "Mai", "Juni", "Juli", "August", "September",
     "Oktober", "November", "Dezember"},
    9};
constexpr NameBlock kSpanish = {
    {"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"}, 9,
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
     "Octubre", "Noviembre", "Diciembre"},
    10};
constexpr NameBlock kRussian = {
    {"\x82\xAE\xE1\xAA\xE0\xA5\xE1\xA5\xAD\xEC\xA5", "\x8F\xAE\xAD\xA5\xA4\xA5\xAB\xEC\xAD\xA8\xAA",
     "\x82\xE2\xAE\xE0\xAD\xA8\xAA", "\x91\xE0\xA5\xA4\xA0", "\x97\xA5\xE2\xA2\xA5\xE0\xA3",
     "\x8F\xEF\xE2\xAD\xA8\xE6\xA0", "\x91\xE3\xA1\xA1\xAE\xE2\xA0"},
    11,
    {"\x9F\xAD\xA2\xA0\xE0\xEC", "\x94\xA5\xA2\xE0\xA0\xAB\xEC", "\x8C\xA0\xE0\xE2",
     "\x80\xAF\xE0\xA5\xAB\xEC", "\x8C\xA0\xA9", "\x88\xEE\xAD\xEC", "\x88\xEE\xAB\xEC",
     "\x80\xA2\xA3\xE3\xE1\xE2", "\x91\xA5\xAD\xE2\xEF\xA1\xE0\xEC", "\x8E\xAA\xE2\xEF\xA1\xE0\xEC",
     "\x8D\xAE\xEF\xA1\xE0\xEC", "\x84\xA5\xAA\xA0\xA1\xE0\xEC"},
    8};

// Styles 4 and 7 share one block; styles 0, 1, 2 and any unlisted value get the English names.
const NameBlock& NamesOf(uint8_t type) {
  switch (type) {
    case 3: return kItalian;
    case 4: case 7: return kFrench;
    case 5: return kGerman;
    case 6: return kSpanish;
    case 8: return kRussian;
    default: return kEnglish;
  }
}

// resize both pads and cuts: "May" at width 9 gains six blanks, and a name longer than the width
// would lose its tail.
std::string Padded(std::string_view name, std::size_t width) {
  std::string out(name);
  out.resize(width, ' ');
  return out;
}

// ---- Date text ----

// Date text in a style from its three parts, into `out`, which has room for
// them and two separators; the length of the text.
std::size_t ComposeInto(char* out, uint8_t type, std::string_view month, std::string_view day,
                        std::string_view year) {
  // Writes the three parts with two separators and no terminator; the caller sizes the buffer.
  char* p = out;
  auto join = [&p](std::string_view a, char sep, std::string_view b, std::string_view c) {
    p = std::copy(a.begin(), a.end(), p);
    *p++ = sep;
    p = std::copy(b.begin(), b.end(), p);
    *p++ = sep;
    p = std::copy(c.begin(), c.end(), p);
  };
  // Style 1 is year first ("2024.03.07"), style 0 month first ("03/07/2024"), and every other
  // style day first with its own separator.
  switch (type) {
    case 1: join(year, '.', month, day); break;
    case 2: join(day, '/', month, year); break;
    case 3: join(day, '-', month, year); break;
    case 4: case 5: case 6: case 7: case 8: join(day, '.', month, year); break;
    default: join(month, '/', day, year); break;
  }
  return static_cast<std::size_t>(p - out);
}

std::string Compose(uint8_t type, std::string_view month, std::string_view day, std::string_view year) {
  // The buffer is exactly the three parts plus two separators, so the resize only confirms the
  // length ComposeInto wrote.
  std::string out(month.size() + day.size() + year.size() + 2, ' ');
  out.resize(ComposeInto(out.data(), type, month, day, year));
  return out;
}

// Date text cut to 10 characters and at a NUL.
std::string_view Clip(std::string_view text) {
  // find returns npos when there is no NUL, and substr then keeps the whole clipped text.
  text = text.substr(0, 10);
  return text.substr(0, text.find('\0'));
}

struct Parts {
  std::string first, second, third;
  bool Empty() const { return first.empty() && second.empty() && third.empty(); }
  // Fills the parts shorter than two characters with "0" in front.
  void Fill() {
    // "7" becomes "07" and an empty part "00"; parts of two to four characters stay as they are.
    for (std::string* p : {&first, &second, &third})
      if (p->size() < 2) p->insert(0, 2 - p->size(), '0');
  }
};

// The text before the first separator, between the first and the second and
// after the second, each without surrounding blanks and cut to 4 characters.
Parts Split(std::string_view text, char sep) {
  // With one separator the third part is empty; with none, everything lands in the first. "3/7/24"
  // gives "3", "7", "24".
  const std::size_t p1 = text.find(sep);
  const std::size_t p2 = p1 == std::string_view::npos ? p1 : text.find(sep, p1 + 1);
  std::string_view a = text.substr(0, p1), b, c;
  if (p1 != std::string_view::npos) b = text.substr(p1 + 1, p2 == std::string_view::npos ? p2 : p2 - p1 - 1);
  if (p2 != std::string_view::npos) c = text.substr(p2 + 1);
  auto part = [](std::string_view s) { return AllTrim(s).substr(0, 4); };
  return {part(a), part(b), part(c)};
}

// The value of text made of digits only; -1 otherwise.
int Digits(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Rejects empty text, a leading sign or blank, overflow (from_chars sets ec) and trailing
  // characters; the emptiness test comes first so text[0] is never read out of range.
  if (text.empty() || text[0] < '0' || text[0] > '9' || ec != std::errc() || end != text.data() + text.size())
    return -1;
  return value;
}

// The value of the leading digits of the text; 0 without any.
int LeadingDigits(std::string_view text) {
  int value = 0;
  // "24x" gives 24; text out of int range leaves value untouched by from_chars, so the result is
  // 0.
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The month-first form of date text of the current style.
std::string Internal(std::string_view date) {
  std::string s(date);
  DateToInternal(s);
  return s;
}

struct Ymd {
  int year = 0, month = 0, day = 0;
};

// Reads the numbers of a month-first text; a two-digit year is placed in the
// window, a four-digit year kept.  False when the text is not of that form.
bool ReadNumbers(std::string_view s, Ymd& out) {
  // Only "MM/DD/YY" or "MM/DD/YYYY" pass; the year is everything after the second slash, and only
  // the eight-character form goes through the window.
  if ((s.size() != 8 && s.size() != 10) || s[2] != '/' || s[5] != '/') return false;
  out.month = Digits(s.substr(0, 2));
  out.day = Digits(s.substr(3, 2));
  out.year = Digits(s.substr(6));
  if (out.month < 0 || out.day < 0 || out.year < 0) return false;
  if (s.size() == 8) out.year += CenturyBase(s.substr(6));
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must already be 1 to 12; ReadDate tests the range before calling, so the table is never
  // indexed outside it.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::string TwoDigits(int n) {
  // Only the last two digits are kept: 2024 gives "24". FourDigits(2024) joins TwoDigits(20) and
  // TwoDigits(24); years past 9999 lose their leading digits.
  return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
}

std::string FourDigits(int n) { return TwoDigits(n / 100) + TwoDigits(n % 100); }

}  // namespace

// ---- Date style ----

void SetDateType(uint8_t type) {
  // Styles of 9 and above fall back to 0. The short format uses the style's order with
  // placeholders, e.g. style 5 with Century gives "dd.MM.yyyy"; style 1 gets '.' as its separator
  // here, as in ComposeInto.
  DateType = type < 9 ? type : 0;
  platform::FormatSettings& formats = platform::Formats();
  formats.ShortDateFormat = Compose(DateType, "MM", "dd", Century ? "yyyy" : "yy");
  formats.DateSeparator = DateType == 3 ? '-' : (DateType == 0 || DateType == 2) ? '/' : '.';
}

// Blank parts in the style's layout, e.g. "  /  /  " for style 0 without Century.
std::string EmptyDatePicture(uint8_t type) { return Compose(type, "  ", "  ", Century ? "    " : "  "); }

// The separator is '/' when present, else '-', else '.'; text with none of them is only clipped.
// Style 0 keeps the order, style 1 moves the leading year to the end and every other style swaps
// day and month: style 5 "7.3.24" becomes "03/07/24", or with Century "03/07/" plus the windowed
// four-digit year. All-blank parts give the style-0 empty picture.
void DateToInternal(std::string& date) {
  const std::string_view text = Clip(date);
  char sep = '/';
  if (text.find('/') == std::string_view::npos) sep = text.find('-') != std::string_view::npos ? '-' : '.';
  if (text.find(sep) == std::string_view::npos) {
    date = std::string(text);
    return;
  }
  Parts p = Split(text, sep);
  if (p.Empty()) {
    date = EmptyDatePicture(0);
    return;
  }
  p.Fill();
  switch (DateType) {
    case 0: date = p.first + "/" + p.second + "/" + ExpandYear(p.third); break;
    case 1: date = p.second + "/" + p.third + "/" + ExpandYear(p.first); break;
    default: date = p.second + "/" + p.first + "/" + ExpandYear(p.third); break;
  }
}

// Only '/' marks internal text; other text is returned clipped. The parts go to Compose as month,
// day and year, so the style decides their order.
void InternalToDate(std::string& date) {
  const std::string_view text = Clip(date);
  if (text.find('/') == std::string_view::npos) {
    date = std::string(text);
    return;
  }
  Parts p = Split(text, '/');
  if (p.Empty()) {
    date = EmptyDatePicture(DateType);
    return;
  }
  p.Fill();
  date = Compose(DateType, p.first, p.second, ExpandYear(p.third));
}

// ---- Century window ----

uint16_t CenturyBase(std::string_view yy) {
  // With CenturyEpoch 1950 the base century is 1900: "49" is below 50 and gets 2000, "50" gets
  // 1900. Text without leading digits counts as year 0.
  const int epochCentury = CenturyEpoch / 100 * 100;
  const int yearInCentury = LeadingDigits(yy);
  return static_cast<uint16_t>(yearInCentury >= CenturyEpoch % 100 ? epochCentury : epochCentury + 100);
}

std::string CenturyPrefix(std::string_view yy) { return TwoDigits(CenturyBase(yy) / 100); }

// Without Century the year is returned unchanged. A two-digit year gets its windowed century, one
// or three digits get zeros in front ("5" becomes "0005"), and longer years are kept.
std::string ExpandYear(std::string_view year) {
  std::string out(year);
  if (!Century) return out;
  if (out.size() == 2) return CenturyPrefix(out) + out;
  if (out.size() < 4) out.insert(0, 4 - out.size(), '0');
  return out;
}

// ---- Validation ----

bool IsLeapYear(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// Only blanks, the three separators and NUL may appear, so empty text counts as blank.
bool IsBlankDate(std::string_view date) {
  return date.find_first_not_of(std::string_view(" /-.\0", 5)) == std::string_view::npos;
}

namespace {

// Date text in the very form DateText writes for the current style, read
// without the general conversion; false for any other text.
bool ReadWrittenForm(std::string_view date, Ymd& out) {
  // No trimming here: every character of each part must be a digit, and a two-digit year goes
  // through the window.
  std::string_view month, day, year;
  if (!SplitWrittenDate(date, month, day, year)) return false;
  auto number = [](std::string_view digits, int& value) {
    value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  int y;
  if (!number(month, out.month) || !number(day, out.day) || !number(year, y)) return false;
  if (year.size() == 2) y += CenturyBase(year);
  out.year = y;
  return true;
}

}  // namespace

bool SplitWrittenDate(std::string_view date, std::string_view& month, std::string_view& day,
                      std::string_view& year) {
  // Eight characters means a two-digit year, ten a four-digit one. Style 1 puts the separators
  // after the year ("2024.03.07" at 4 and 7); every other style at 2 and 5, with the month first
  // only in style 0.
  if (date.size() != 8 && date.size() != 10) return false;
  const std::size_t yearDigits = date.size() - 6;
  const char sep = DateType == 0 || DateType == 2 ? '/' : DateType == 3 ? '-' : '.';
  const std::size_t first = DateType == 1 ? yearDigits : 2;
  if (date[first] != sep || date[first + 3] != sep) return false;
  if (DateType == 1) {
    year = date.substr(0, yearDigits);
    month = date.substr(first + 1, 2);
    day = date.substr(first + 4, 2);
  } else {
    const bool monthFirst = DateType == 0;
    month = date.substr(monthFirst ? 0 : 3, 2);
    day = date.substr(monthFirst ? 3 : 0, 2);
    year = date.substr(6, yearDigits);
  }
  return true;
}

bool ReadDate(std::string_view date, int& year, int& month, int& day) {
  Ymd d;
  // "02/30/2024" fails the day check and "02/29/2024" passes it; year 0 and negative results from
  // Digits fail the year and month checks.
  if (!ReadWrittenForm(date, d) && !ReadNumbers(Internal(TrimRightStr(Clip(date))), d)) return false;
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month)) return false;
  year = d.year;
  month = d.month;
  day = d.day;
  return true;
}

std::size_t DateTextTo(char* out, int year, int month, int day) {
  const auto digit = [](int n) { return static_cast<char>('0' + n % 10); };
  // Each place is reduced modulo 10, so at most ten characters are written and no terminator.
  const char y[4] = {digit(year / 1000), digit(year / 100), digit(year / 10), digit(year)};
  const char m[2] = {digit(month / 10), digit(month)};
  const char d[2] = {digit(day / 10), digit(day)};
  // Two year digits only where the window gives the century back.
  const bool shortYear = !Century && CenturyBase(std::string_view(y + 2, 2)) + year % 100 == year;
  // Two digits only when the window gives the year back: with CenturyEpoch 1950, 2049 is written
  // "49", while 1949 keeps four digits even without Century.
  return ComposeInto(out, DateType, {m, 2}, {d, 2}, shortYear ? std::string_view(y + 2, 2) : std::string_view(y, 4));
}

std::string DateText(int year, int month, int day) {
  // Ten characters cover four year digits, two each for month and day, and two separators.
  char text[10];
  return std::string(text, DateTextTo(text, year, month, day));
}

std::string DateDigits(int year, int month, int day) {
  // Always eight digits, year, month, day: 2024-03-07 gives "20240307".
  return FourDigits(year) + TwoDigits(month) + TwoDigits(day);
}

std::size_t ComposeDateTo(char* out, std::string_view month, std::string_view day, std::string_view year) {
  return ComposeInto(out, DateType, month, day, year);
}

bool ValidDate(std::string& date) {
  // Blank text becomes the style's empty picture; readable text is rewritten in the style's
  // written form; on failure date is left unchanged.
  const std::string text = TrimRightStr(Clip(date));
  if (IsBlankDate(text)) {
    date = EmptyDatePicture(DateType);
    return true;
  }
  int year, month, day;
  if (!ReadDate(text, year, month, day)) return false;
  date = DateText(year, month, day);
  return true;
}

// ---- Calendar functions ----

int DOW(std::string_view date) {
  // 1 for Sunday through 7 for Saturday, from the C encoding where Sunday is 0; unreadable dates
  // give 0.
  int y, m, d;
  if (!ReadDate(date, y, m, d)) return 0;
  using namespace std::chrono;
  const sys_days day{year{y} / month{static_cast<unsigned>(m)} / std::chrono::day{static_cast<unsigned>(d)}};
  return static_cast<int>(weekday{day}.c_encoding()) + 1;
}

std::string CDOW(std::string_view date) {
  const int dow = DOW(date);
  // An unreadable date gives ten blanks whatever the style's day width.
  if (dow < 1 || dow > 7) return std::string(10, ' ');
  const NameBlock& names = NamesOf(DateType);
  return Padded(names.days[static_cast<std::size_t>(dow - 1)], names.dayWidth);
}

std::string CMONTH(std::string_view date) {
  // Blank dates skip MONTH and give nine blanks, as does a month outside 1 to 12.
  const int month = IsBlankDate(date) ? 0 : MONTH(date);
  if (month < 1 || month > 12) return std::string(9, ' ');
  const NameBlock& names = NamesOf(DateType);
  return Padded(names.months[static_cast<std::size_t>(month - 1)], names.monthWidth);
}

std::string DTOS(std::string_view date) {
  int y, m, d;
  // Eight blanks when the date cannot be read, the same width as the digits.
  return ReadDate(date, y, m, d) ? DateDigits(y, m, d) : std::string(8, ' ');
}

// No validation: only the leading digits of the first two internal characters count, and 0 when
// there are none.
int MONTH(std::string_view date) { return LeadingDigits(Internal(date).substr(0, 2)); }

int DAY(std::string_view date) {
  const std::string s = Internal(date);
  // Non-digit day text gives -1 from Digits, and max turns it into 0.
  return s.size() < 5 ? 0 : std::max(0, Digits(s.substr(3, 2)));
}

int YEAR(std::string_view date) {
  const std::string s = Internal(date);
  // The year is taken as the internal form has it, so without Century "03/07/24" gives 24, not a
  // windowed year.
  return s.size() < 7 ? 0 : std::max(0, Digits(s.substr(6, 4)));
}

// ---- Time text ----

uint16_t TimeErrorCode = 0;

namespace {

// Reads hours, minutes or seconds: blanks removed, empty counting as 0.
bool ReadTimePart(std::string_view text, int& value) {
  // Blanks anywhere are dropped, so "1 2" reads as 12. Text not parsed to its end sets 240; a
  // parse error or a negative value such as "-5" sets 241.
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  if (digits.empty()) {
    value = 0;
    return true;
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (end != digits.data() + digits.size()) {
    TimeErrorCode = 240;
    return false;
  }
  if (ec != std::errc() || value < 0) {
    TimeErrorCode = 241;
    return false;
  }
  return true;
}

}  // namespace

bool CheckTime(std::string& text) {
  TimeErrorCode = 0;
  std::string s = TrimRightStr(text);

  // The suffix and the blanks before it.
  std::string suffix;
  int maxHour = 99;
  bool noonOrMidnight = false;
  // A suffix of AM, PM, N. or M. in any case caps hours at 12, and N. or M. demand exactly
  // 12:00:00. The suffix keeps its own case and the blanks before it: "9:5 pm" keeps " pm".
  if (s.size() >= 2) {
    const std::string last = UpperStr(s.substr(s.size() - 2));
    if (last == "AM" || last == "PM" || last == "N." || last == "M.") {
      noonOrMidnight = last == "N." || last == "M.";
      maxHour = 12;
      suffix = s.substr(s.size() - 2);
      s.resize(s.size() - 2);
      const std::string kept = TrimRightStr(s);
      suffix.insert(0, s.substr(kept.size()));
      s = kept;
    }
  }

  // Time text without TimeChar fails with 239.
  const std::size_t colon = s.find(TimeChar);
  if (colon == std::string::npos) {
    TimeErrorCode = 239;
    return false;
  }
  int hours = 0, minutes = 0, seconds = 0;
  if (!ReadTimePart(std::string_view(s).substr(0, colon), hours)) return false;
  std::string rest = s.substr(colon + 1);
  const std::size_t colon2 = rest.find(TimeChar);
  const bool showSeconds = colon2 != std::string::npos;
  if (!showSeconds) {
    rest = TrimRightStr(rest);
    // Without a second separator, minutes text longer than five characters after trimming fails
    // with 239.
    if (rest.size() > 5) {
      TimeErrorCode = 239;
      return false;
    }
  }
  if (!ReadTimePart(std::string_view(rest).substr(0, colon2), minutes)) return false;
  if (showSeconds && !ReadTimePart(std::string_view(rest).substr(colon2 + 1), seconds)) return false;

  // Only one carry each: "10:59:60" becomes 11:00:00, while 125 seconds leaves 65 and fails the
  // check below.
  if (seconds > 59) {
    seconds -= 60;
    ++minutes;
  }
  if (minutes > 59) {
    minutes -= 60;
    ++hours;
  }
  if (hours > maxHour || minutes > 59 || seconds > 59 ||
      (noonOrMidnight && (hours != 12 || minutes != 0 || seconds != 0))) {
    TimeErrorCode = 241;
    return false;
  }
  // Each part is written as two digits, "9:5" giving "09:05"; seconds appear only when the input
  // had a second separator, and the suffix is appended as kept.
  text = TwoDigits(hours) + TimeChar + TwoDigits(minutes) + (showSeconds ? TimeChar + TwoDigits(seconds) : "") + suffix;
  return true;
}

}  // namespace xbase
