#include "platform/os/format_settings.h"

#include <langinfo.h>
#include <locale.h>

#include "platform/os/codepage.h"

namespace platform {
namespace {

// Whether a locale name is the C locale under one of its names.
bool IsCLocale(std::string_view name) {
  return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.");
}

// One separator character in ANSI, or `fallback` when the locale's text is
// not a single character that code page 1252 holds.
char SeparatorChar(const char* utf8, char fallback) {
  std::string ansi;
  if (utf8 == nullptr || !Utf8ToAnsi(utf8, ansi) || ansi.size() != 1) return fallback;
  return ansi[0];
}

// Translates a strftime date format ("%d.%m.%Y") into the letter form
// ("dd.MM.yyyy").  Literal text that code page 1252 cannot hold between two
// fields becomes "/"; after the last field it is dropped.
std::string LetterFormat(std::string_view fmt) {
  std::string out;
  std::string literal;
  auto field = [&](std::string_view letters) {
    std::string ansi;
    if (!literal.empty()) out += Utf8ToAnsi(literal, ansi) ? ansi : std::string("/");
    literal.clear();
    out += letters;
  };
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%' || i + 1 == fmt.size()) {
      literal += fmt[i];
      continue;
    }
    char c = fmt[++i];
    while ((c == '-' || c == '_' || c == '0' || c == 'E' || c == 'O') && i + 1 < fmt.size()) c = fmt[++i];
    switch (c) {
      case 'd': field("dd"); break;
      case 'e': field("d"); break;
      case 'm': field("MM"); break;
      case 'b': case 'h': field("MMM"); break;
      case 'B': field("MMMM"); break;
      case 'Y': field("yyyy"); break;
      case 'y': field("yy"); break;
      case 'D': field("MM/dd/yy"); break;
      case 'F': field("yyyy-MM-dd"); break;
      case '%': literal += '%'; break;
      default: break;  // weekday names and the like have no place in a short date
    }
  }
  return out;
}

class LocaleHandle {
 public:
  explicit LocaleHandle(const char* name) : loc_(newlocale(LC_ALL_MASK, name, nullptr)) {}
  ~LocaleHandle() {
    if (loc_ != nullptr) freelocale(loc_);
  }
  LocaleHandle(const LocaleHandle&) = delete;
  LocaleHandle& operator=(const LocaleHandle&) = delete;
  explicit operator bool() const { return loc_ != nullptr; }
  const char* Info(nl_item item) const { return nl_langinfo_l(item, loc_); }

 private:
  locale_t loc_;
};

}  // namespace

FormatSettings& Formats() {
  static FormatSettings settings;
  return settings;
}

FormatSettings RegionalFormats(std::string_view localeName) {
  const FormatSettings us;
  const std::string name(localeName);
  LocaleHandle loc(name.c_str());
  if (!loc) return us;

  FormatSettings out;
  const char* timeName = loc.Info(_NL_LOCALE_NAME(LC_TIME));
  const char* numericName = loc.Info(_NL_LOCALE_NAME(LC_NUMERIC));

  if (!IsCLocale(timeName != nullptr ? timeName : "")) {
    std::string format = LetterFormat(loc.Info(D_FMT));
    if (format.find('d') != std::string::npos && format.find('M') != std::string::npos &&
        format.find('y') != std::string::npos)
      out.ShortDateFormat = format;
  }
  out.DateSeparator = us.DateSeparator;
  for (char c : out.ShortDateFormat) {
    if (c != 'd' && c != 'M' && c != 'y') {
      out.DateSeparator = c;
      break;
    }
  }

  if (!IsCLocale(numericName != nullptr ? numericName : "")) {
    out.DecimalSeparator = SeparatorChar(loc.Info(RADIXCHAR), us.DecimalSeparator);
    // Locales that group digits with a thin or narrow space, which code page
    // 1252 lacks, get its no-break space.
    const char* thousands = loc.Info(THOUSEP);
    if (thousands == nullptr || *thousands == '\0')
      out.ThousandSeparator = out.DecimalSeparator == ',' ? '.' : ',';
    else
      out.ThousandSeparator = SeparatorChar(thousands, '\xA0');
  }
  return out;
}

}  // namespace platform
