// The data-aware controls bound to one field each: edit, memo, check box,
// radio group, combo box and list box.  Each shows its field's value in the
// current row of its data source's dataset and follows every scroll and
// change of that row (see field_link.h for how a change reaches the field).
// Texts set on the controls (captions, items, values) are Unicode; the
// fields hold ANSI (code page 1252) text, and a control refuses text that
// page cannot hold.  Everything is shown as plain text.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

#include "platform/qt/edit_mask.h"
#include "platform/qt/field_link.h"
#include "platform/qt/number_validator.h"

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace platform {

// What every control here shares beyond the binding: its hint, its caption
// label (for the controls that have one), and how a choice reaches the
// field.
class TXbControl : public TDBControl {
 public:
  void SetHint(const QString& hint) { SetPlainToolTip(widget_, hint); }

 protected:
  TXbControl(QWidget* widget, bool captioned)
      : widget_(widget), caption_(captioned ? new ControlCaption(widget) : nullptr) {}
  // Controls with a caption make it public.
  ControlCaption& Caption() { return *caption_; }
  // A choice of the user's (a click, an item): `show` shows it, the field
  // receives it at once, and the control then shows what the row holds.
  // False, with the row shown again, when the control may not change.
  bool StoreChoice(const std::function<void()>& show);

  QWidget* widget_;
  bool loading_ = false;  // the control shows the row: no change of the user's

 private:
  ControlCaption* caption_;
};

// What the controls the user types into share: Enter and Exit events, the
// typing that puts the dataset into edit mode, Escape that takes it back,
// and the value stored when the user leaves.
class TXbTypingControl : public TXbControl {
 public:
  // Run when the control gets the focus, and when it loses it after its
  // value was stored.
  std::function<void()> OnEnter, OnExit;

 protected:
  explicit TXbTypingControl(QWidget* widget) : TXbControl(widget, true) {}
  // The user typed.  Entering edit mode shows the row again: `putBack`
  // puts the typing back.
  void Typed(const std::function<void()>& putBack);
  // As if the user had typed what `show` shows (without the control's
  // reaction to typing); false when the control may not change.
  bool TypeIn(const std::function<void()>& show);
  // Escape with a value of the control's own: the field's value comes back.
  bool TakesBack(const QKeyEvent* event);
  // Runs OnEnter, unless the focus only comes back after a refused value
  // (to this control or, passing here, to another).
  void Entered(const QFocusEvent* event);
  // Stores the value as the user leaves.  A value the field refuses stays
  // for the user to correct (`kept` runs) and the focus comes back;
  // `stored` runs before OnExit.
  void Left(const QFocusEvent* event, const std::function<void()>& stored = {},
            const std::function<void()>& kept = {});

 private:
  bool exiting_ = false;
  // Entered on the focus's way back to another control's refused value:
  // the user never came here, so neither Enter nor Exit runs.
  bool passing_ = false;
};

// A one-line edit.  It takes its edit mask from the window, or a date field
// the default date mask (edit_mask.h); a number field without a mask takes
// only digits, a sign and one decimal separator, and edits a zero as an
// empty box.  Entered with Tab or Shift+Tab, the box selects its text.  A
// click into a masked box past what is typed puts the caret at the first
// free place after it (CaretAfterClick), so that typing fills the mask.  It
// takes at most MaxLength characters: the window's, or the field's text
// width, or a text field's size.
class TXbEdit : public QLineEdit, public TXbTypingControl {
  Q_OBJECT

 public:
  explicit TXbEdit(QWidget* parent = nullptr);

  // The class library's edit mask ("000-00-0000;1;_"); empty for the
  // field's default.  A masked box refuses to store a value in which some
  // but not all required positions are typed (kInvalidInputMessage).
  void SetEditMask(std::string mask);
  const std::string& GetEditMask() const { return editMask_; }
  // 0: from the field.
  void SetMaxLength(int length);
  using TXbControl::Caption;

  // The text as the field receives it (a masked box's text with its blanks
  // and saved literals).
  QString Text() const;
  // Puts the text into the box as if the user had typed it: the dataset
  // enters edit mode, and the field receives it when the user leaves the
  // box or the row is posted.  False when the box may not change.
  bool SetText(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void DataChange();
  void EditingChange();
  void StoreText();
  void UserEdited();
  void ApplyFieldSettings();
  void Show(const QString& text);

  std::string editMask_;
  std::string appliedMask_;
  EditMask mask_;
  NumberShape number_;
  int maxLength_ = 0;
};

// A text of several lines.  Memo fields are read and written whole; lines
// end with a carriage return and a line feed in the field.
class TXbMemo : public QPlainTextEdit, public TXbTypingControl {
  Q_OBJECT

 public:
  explicit TXbMemo(QWidget* parent = nullptr);

  using TXbControl::Caption;
  // The lines joined by "\n".
  QString Text() const { return toPlainText(); }
  // As if the user had typed it (see TXbEdit::SetText).
  bool SetText(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DataChange();
  void EditingChange();
  void StoreText();
  void UserEdited();
  void Show(const QString& text);

};

// A check box: checked when the field holds one of the ";"-separated
// ValueChecked texts (blanks at the end and letter case aside), or true for
// a logical field.  A click stores the first ValueChecked or ValueUnchecked
// text at once (true or false for a logical field).
class TXbCheckBox : public QCheckBox, public TXbControl {
  Q_OBJECT

 public:
  explicit TXbCheckBox(QWidget* parent = nullptr);

  void SetValueChecked(const QString& values);
  const QString& ValueChecked() const { return valueChecked_; }
  void SetValueUnchecked(const QString& values);
  const QString& ValueUnchecked() const { return valueUnchecked_; }
  // Checks or unchecks the box as the user would; false when it may not
  // change.
  bool SetChecked(bool checked);

 protected:
  void nextCheckState() override;

 private:
  void DataChange();
  void StoreState();
  bool Choose(bool checked);

  QString valueChecked_ = QStringLiteral("True");
  QString valueUnchecked_ = QStringLiteral("False");
};

// A group of radio buttons, one per item, in Columns columns (filled column
// by column).  The chosen item stores its entry of Values, or its caption
// when there are no values, at once; the item whose value equals the
// field's text (blanks at the end aside) is shown chosen, none when no item
// does.
class TXbRadioGroup : public QGroupBox, public TXbControl {
  Q_OBJECT

 public:
  explicit TXbRadioGroup(QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  const QStringList& Items() const { return items_; }
  void SetValues(const QStringList& values);
  const QStringList& Values() const { return values_; }
  void SetColumns(int columns);
  int Columns() const { return columns_; }
  // The chosen item, -1 for none.
  int ItemIndex() const;
  // Chooses an item as the user would (the value is stored at once); false
  // when the group may not change.
  bool SetItemIndex(int index);
  // The value of the chosen item; empty for none.
  QString Value() const;
  QRadioButton* Button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }

 private:
  void Rebuild();
  QString ButtonValue(int index) const;
  void ShowIndex(int index);
  void DataChange();
  void StoreValue();
  bool Choose(int index);

  QButtonGroup* group_;
  QGridLayout* grid_;
  std::vector<QRadioButton*> buttons_;
  QStringList items_, values_;
  int columns_ = 1;
};

enum class TComboStyle { csDropDown, csDropDownList };

// A combo box: the item whose text equals the field's text (blanks at the
// end aside) is shown chosen; in the drop-down style a text that is no item
// is shown as typed.  Choosing an item stores its text at once; typed text
// (drop-down style) is stored as an edit's is.
class TXbComboBox : public QComboBox, public TXbTypingControl {
  Q_OBJECT

 public:
  explicit TXbComboBox(QWidget* parent = nullptr);

  void SetStyle(TComboStyle style);
  TComboStyle Style() const { return style_; }
  void SetItems(const QStringList& items);
  QStringList Items() const;
  // 0: the field's text width.
  void SetMaxLength(int length);
  using TXbControl::Caption;
  QString Text() const { return currentText(); }
  // Chooses the item of that text, or (drop-down style) types the text, as
  // the user would; false when the box may not change.
  bool SetText(const QString& text);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void DataChange();
  void EditingChange();
  void StoreText();
  void Chosen(int index);
  void UserEdited();
  // Follows the user's typing in the line edit of an editable box; a new
  // line edit comes with every switch to the drop-down style.
  void FollowLineEdit();
  void Show(const QString& text);
  int FindItem(const QString& text) const;

  QPointer<QLineEdit> followedEdit_;  // null once Qt deleted it
  TComboStyle style_ = TComboStyle::csDropDown;
  int maxLength_ = 0;
};

// A list box: the item whose text equals the field's text (blanks at the
// end aside) is shown selected; selecting an item stores its text at once.
class TXbListBox : public QListWidget, public TXbControl {
  Q_OBJECT

 public:
  explicit TXbListBox(QWidget* parent = nullptr);

  void SetItems(const QStringList& items);
  QStringList Items() const;
  using TXbControl::Caption;
  int ItemIndex() const { return currentRow(); }
  // Selects an item as the user would; false when the box may not change.
  bool SetItemIndex(int index);

 private:
  void DataChange();
  void StoreText();
  bool Chosen(int row);

};

}  // namespace platform
