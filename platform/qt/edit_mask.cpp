/*
 * Translates class-library edit masks into Qt input masks and maps between what a masked line edit
 * shows and the field's text. TranslateEditMask writes the Qt mask and records one Position for
 * each character the box shows, literal or input, with its required flag. MaskedText,
 * MaskedDisplay, MaskComplete and CaretAfterClick walk that positions vector index by index
 * against the shown text, so they rely on the box showing exactly one character per position. The
 * case marks add to the Qt mask but no position, which keeps the indices in step.
 */
#include "platform/qt/edit_mask.h"

#include "platform/os/codepage.h"

namespace platform {
namespace {

// The cast to unsigned char keeps bytes above 127 from becoming negative when char is signed.
QChar Ansi(char c) { return QChar(AnsiToUnicode(static_cast<unsigned char>(c))); }

// Characters with a meaning in Qt's input masks: as literals they are
// escaped.
bool QtMeta(QChar c) { return QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{};").contains(c); }

// The fields of a mask: the mask, then the save flag and the blank, split at
// the separators that are not escaped.
std::vector<std::string_view> SplitFields(std::string_view mask) {
  // For example "99\;9;0;*" gives "99\;9", "0" and "*": the escaped semicolon stays in the mask.
  // Only the first two unescaped separators split, and at least one field is always returned, so
  // fields[0] is always valid.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '\\') {
      // Skips the escaped character; a trailing backslash simply ends the loop.
      ++i;
    } else if (mask[i] == ';' && fields.size() < 2) {
      fields.push_back(mask.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(mask.substr(start));
  return fields;
}

}  // namespace

EditMask TranslateEditMask(std::string_view mask, char dateSeparator, char timeSeparator) {
  EditMask out;
  const std::vector<std::string_view> fields = SplitFields(mask);
  const std::string_view chars = fields[0];
  // Only an exact "0" turns saving off; an empty save field keeps the literals.
  if (fields.size() > 1) out.saveLiterals = fields[1] != "0";
  // Only the first character of the blank field counts; an empty field keeps '_'.
  if (fields.size() > 2 && !fields[2].empty()) out.blank = Ansi(fields[2][0]);

  auto literal = [&out](QChar c) {
    // A Qt meta character used as a literal is escaped so Qt shows it rather than reading it as an
    // input class.
    if (QtMeta(c)) out.qtMask += QChar(u'\\');
    out.qtMask += c;
    out.positions.push_back({true, false, c});
  };
  auto input = [&out](char16_t qt, bool required) {
    out.qtMask += QChar(qt);
    out.positions.push_back({false, required, QChar()});
  };
  // Traced with date separator '.', "!99/99;0;_" drops '!', makes '9' Qt's optional '0' and '/' a
  // literal '.', giving "00.00;_" and five positions.
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char c = chars[i];
    switch (c) {
      case 'L': input(u'A', true); break;
      case 'l': input(u'a', false); break;
      case 'A': input(u'N', true); break;
      case 'a': input(u'n', false); break;
      case 'C': input(u'X', true); break;
      case 'c': input(u'x', false); break;
      case '0': input(u'9', true); break;
      case '9': input(u'0', false); break;
      case '#': input(u'#', false); break;
      case '/': literal(Ansi(dateSeparator)); break;
      case ':': literal(Ansi(timeSeparator)); break;
      case '_': literal(QChar(u' ')); break;
      case '!': break;
      // Case marks change only the Qt mask; they take no position because the box shows no
      // character for them.
      case '>': out.qtMask += QChar(u'>'); break;
      case '<':
        // "<>" becomes Qt's '!', which switches case conversion off.
        if (i + 1 < chars.size() && chars[i + 1] == '>') {
          out.qtMask += QChar(u'!');
          ++i;
        } else {
          out.qtMask += QChar(u'<');
        }
        break;
      case '\\':
        // A backslash at the very end has nothing to escape and is dropped.
        if (i + 1 < chars.size()) literal(Ansi(chars[++i]));
        break;
      default: literal(Ansi(c)); break;
    }
  }
  // A mask with no shown positions (empty, or only case marks) returns an empty EditMask, so
  // IsEmpty is true and no Qt mask is produced.
  if (out.positions.empty()) return EditMask{};
  // The ";blank" suffix tells Qt which character to show in untyped positions.
  out.qtMask += QChar(u';');
  out.qtMask += out.blank;
  return out;
}

QString MaskedText(const EditMask& mask, const QString& displayText) {
  QString text;
  bool typed = false;
  for (std::size_t i = 0; i < mask.positions.size(); ++i) {
    const EditMask::Position& p = mask.positions[i];
    // Positions past the end of the shown text count as untyped.
    const QChar shown = static_cast<qsizetype>(i) < displayText.size() ? displayText[static_cast<qsizetype>(i)] : mask.blank;
    if (p.literal) {
      if (mask.saveLiterals) text += p.character;
    } else if (shown == mask.blank) {
      text += QChar(u' ');
    } else {
      text += shown;
      // Only a non-space character counts as typed, so a box holding only blanks or spaces gives
      // the empty text.
      typed = typed || shown != QChar(u' ');
    }
  }
  return typed ? text : QString();
}

QString MaskedDisplay(const EditMask& mask, const QString& text) {
  QString shown;
  qsizetype at = 0;
  for (const EditMask::Position& p : mask.positions) {
    if (p.literal) {
      // A saved literal is consumed only when the text really has it at this point; otherwise the
      // text's character moves on to the next input position.
      if (mask.saveLiterals && at < text.size() && text[at] == p.character) ++at;
      shown += p.character;
    } else if (at < text.size()) {
      const QChar c = text[at++];
      shown += c == QChar(u' ') ? mask.blank : c;
    } else {
      shown += mask.blank;
    }
  }
  return shown;
}

bool MaskComplete(const EditMask& mask, const QString& displayText) {
  bool missing = false;
  bool typed = false;
  for (std::size_t i = 0; i < mask.positions.size(); ++i) {
    const EditMask::Position& p = mask.positions[i];
    if (p.literal) continue;
    // For the mask "00.00", the shown text "1_.__" has a typed character and missing required
    // digits, so the result is false; "__.__" gives true.
    const bool blank = static_cast<qsizetype>(i) >= displayText.size() ||
                       displayText[static_cast<qsizetype>(i)] == mask.blank ||
                       displayText[static_cast<qsizetype>(i)] == QChar(u' ');
    if (!blank) typed = true;
    if (blank && p.required) missing = true;
  }
  return !typed || !missing;
}

// Traced on "99.99" showing "12.__": positions 0 and 1 are typed, so free is 2; a click at 1 stays
// at 1, while a click at 4 moves to the literal at 2 and then on to the input position 3.
int CaretAfterClick(const EditMask& mask, const QString& displayText, int clicked) {
  const int count = static_cast<int>(mask.positions.size());
  auto typed = [&](int i) {
    if (mask.positions[static_cast<std::size_t>(i)].literal || i >= displayText.size()) return false;
    const QChar shown = displayText[i];
    return shown != mask.blank && shown != QChar(u' ');
  };
  int free = 0;  // the first input position after the last typed one
  for (int i = 0; i < count; ++i)
    if (typed(i)) free = i + 1;
  if (clicked < free) return clicked;
  while (free < count && mask.positions[static_cast<std::size_t>(free)].literal) ++free;
  // When everything up to the last input position is typed, free runs past the end and the click
  // stands.
  return free < count ? free : clicked;
}

// Setting the 0x20 bit lowercases ASCII letters, so "YYYY" also counts as a four-digit year. For
// example "dd/MM/yyyy" gives "99/99/9999;1; " and "yy/MM/dd" gives "99/99/99;1; ". Only the first
// character decides whether the year comes first.
std::string DefaultEditMask(char typeLetter, std::string_view shortDateFormat) {
  if (typeLetter != 'D') return {};
  bool century = false;
  for (std::size_t i = 0; i + 4 <= shortDateFormat.size(); ++i) {
    std::string_view four = shortDateFormat.substr(i, 4);
    if ((four[0] | 0x20) == 'y' && (four[1] | 0x20) == 'y' && (four[2] | 0x20) == 'y' && (four[3] | 0x20) == 'y')
      century = true;
  }
  const std::string year = century ? "9999" : "99";
  const bool yearFirst = !shortDateFormat.empty() && (shortDateFormat[0] | 0x20) == 'y';
  return (yearFirst ? year + "/99/99" : "99/99/" + year) + ";1; ";
}

}  // namespace platform
