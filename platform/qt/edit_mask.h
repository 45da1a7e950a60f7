// The class library's edit masks on Qt's line edits.
//
// An edit mask is "mask;save;blank": the mask characters, then "0" when the
// literal characters are not part of the text (anything else, or nothing,
// keeps them), then the character shown for a position not yet typed (by
// default "_").  Mask characters:
//   L l   a letter, required / optional        A a   a letter or digit
//   C c   any character                        0 9   a digit, required / optional
//   #     a digit or sign, optional            / :   the date / time separator
//   _     a blank                              \     the next character as it is
//   > <   upper / lower case from here on      <>    no case conversion
//   !     (optional characters kept at the left) has no counterpart and is dropped
// Every other character stands for itself.  "C" and "c" become Qt's "X"
// and "x", which take any character but a blank.  Qt's input masks use other
// letters for most of these (its "9" is a required digit, its "0" an
// optional one, its "A" a letter); TranslateEditMask writes the Qt mask.
#pragma once

#include <QChar>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct EditMask {
  struct Position {
    bool literal = false;   // a character of the mask itself
    bool required = false;  // an input position the user must fill
    QChar character;        // the literal's character
  };
  QString qtMask;  // for QLineEdit::setInputMask, with its blank character
  bool saveLiterals = true;
  QChar blank = QChar(u'_');
  std::vector<Position> positions;  // one per character shown in the box
  bool IsEmpty() const { return positions.empty(); }
};

// The Qt input mask and the layout of a class-library edit mask (ANSI text);
// an empty mask gives an empty EditMask.
EditMask TranslateEditMask(std::string_view mask, char dateSeparator, char timeSeparator = ':');

// The text a field receives from what the box shows: input positions not yet
// typed become blanks, literals are kept when the mask saves them, and a box
// whose input positions are all untyped gives the empty text.
QString MaskedText(const EditMask& mask, const QString& displayText);
// What the box shows for a field's text: its characters go into the input
// positions in order (a saved literal in the text is passed over), blanks
// show as the blank character.
QString MaskedDisplay(const EditMask& mask, const QString& text);
// Every required position is typed, or nothing is.
bool MaskComplete(const EditMask& mask, const QString& displayText);
// Where the caret goes after a click put it at `clicked` in a box showing
// `displayText`.  A click on or before a typed character stays where it
// is: the user edits there.  A click past everything typed (anywhere in an
// empty box) goes to the first input position after what is typed, the
// first free place from which typing fills the mask; a box typed to its
// last input position keeps the click.
int CaretAfterClick(const EditMask& mask, const QString& displayText, int clicked);

// The mask a data-aware edit gives a date field when the window sets none:
// day, month and year in the order of the short-date format, with a
// four-digit year when the format has one (a "yyyy"), saved literals and
// blank positions shown as blanks.  Other types get none.
std::string DefaultEditMask(char typeLetter, std::string_view shortDateFormat);

}  // namespace platform
