#include "platform/qt/data_controls.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTimer>

#include <utility>

#include "platform/os/format_settings.h"
#include "platform/qt/number_validator.h"
#include "platform/qt/qt_text.h"

namespace platform {
namespace {

QString RightTrimmed(QString text) {
  qsizetype end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  text.truncate(end);
  return text;
}

QString FieldText(const TField& field, bool display) {
  return AnsiToQString(display ? field.DisplayText() : field.Text());
}

// Puts the dataset into edit mode for a change by the user; a failure shows
// its message.  Whether the control may change its field now.
bool EnterEditing(TFieldDataLink& link) {
  if (link.FieldEditing()) return true;
  if (!link.CanModify()) return false;
  return RunGuarded([&link] { link.Edit(); }) && link.FieldEditing();
}

// Focus that leaves for a menu or another window comes back: the user has
// not left the control.
bool LeavesControl(const QFocusEvent* event) {
  return event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason;
}

// The control the focus goes back to after a refused value, until it is
// there (null once Qt deleted it).
QPointer<QWidget> returningTo;

// Keys with which the user takes back what was typed.
bool IsEscape(const QKeyEvent* event) {
  return event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier;
}

// The first of the ";"-separated texts.
QString FirstValue(const QString& values) { return values.section(u';', 0, 0); }

bool MatchesValue(const QString& values, const QString& text) {
  const QString wanted = RightTrimmed(text);
  for (const QString& value : values.split(u';'))
    if (RightTrimmed(value).compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}

}  // namespace

// ---- What the controls share ----

bool TXbControl::StoreChoice(const std::function<void()>& show) {
  if (!EnterEditing(link_)) {
    link_.Reset();
    return false;
  }
  show();
  link_.Modified();
  RunGuarded([this] { link_.Store(); });
  // The control shows what the row now holds.
  link_.Reset();
  return true;
}

void TXbTypingControl::Typed(const std::function<void()>& putBack) {
  if (loading_) return;
  if (!link_.FieldEditing()) {
    if (!EnterEditing(link_)) {
      link_.Reset();
      return;
    }
    loading_ = true;
    putBack();
    loading_ = false;
  }
  link_.Modified();
}

bool TXbTypingControl::TypeIn(const std::function<void()>& show) {
  if (!EnterEditing(link_)) return false;
  show();
  link_.Modified();
  return true;
}

bool TXbTypingControl::TakesBack(const QKeyEvent* event) {
  if (!IsEscape(event) || !link_.IsModified()) return false;
  link_.Reset();
  return true;
}

void TXbTypingControl::Entered(const QFocusEvent* event) {
  if (!LeavesControl(event)) return;
  passing_ = returningTo != nullptr && returningTo != widget_;
  if (returningTo == nullptr && OnEnter) RunGuarded(OnEnter);
}

void TXbTypingControl::Left(const QFocusEvent* event, const std::function<void()>& stored,
                            const std::function<void()>& kept) {
  if (!LeavesControl(event) || exiting_) return;
  exiting_ = true;
  const bool passing = std::exchange(passing_, false);
  if (RunGuarded([this] { link_.Store(); })) {
    if (stored) stored();
    if (OnExit && !passing) RunGuarded(OnExit);
  } else {
    if (kept) kept();
    // Until the focus is back, wherever it is now was never entered.
    returningTo = widget_;
    QTimer::singleShot(0, widget_, [this] {
      widget_->setFocus(Qt::OtherFocusReason);
      returningTo = nullptr;
    });
  }
  exiting_ = false;
}

// ---- TXbEdit ----

TXbEdit::TXbEdit(QWidget* parent) : QLineEdit(parent), TXbTypingControl(this) {
  link_.OnDataChange = [this] { DataChange(); };
  link_.OnEditingChange = [this] { EditingChange(); };
  link_.OnUpdateData = [this] { StoreText(); };
  connect(this, &QLineEdit::textEdited, this, [this] { UserEdited(); });
  EditingChange();
}

void TXbEdit::SetEditMask(std::string mask) {
  editMask_ = std::move(mask);
  link_.Reset();
}

void TXbEdit::SetMaxLength(int length) {
  maxLength_ = length;
  ApplyFieldSettings();
}

void TXbEdit::ApplyFieldSettings() {
  const TField* field = Field();
  const DataControlInfo& info = ControlInfo();
  const char type = field != nullptr ? info.typeLetter(DataSet(), field) : ' ';
  const std::string maskText = !editMask_.empty() ? editMask_ : DefaultEditMask(type, Formats().ShortDateFormat);
  if (maskText != appliedMask_) {
    appliedMask_ = maskText;
    mask_ = TranslateEditMask(maskText, Formats().DateSeparator);
    setInputMask(mask_.qtMask);
  }
  // A number field without a mask takes number text only.
  const NumberShape shape = mask_.IsEmpty() ? NumberShapeOf(DataSet(), field) : NumberShape{};
  if (shape != number_) {
    number_ = shape;
    delete validator();
    setValidator(shape.number ? new NumberValidator(shape, this) : nullptr);
  }
  int length = maxLength_;
  if (length <= 0 && field != nullptr) length = FieldTextLength(*field);
  setMaxLength(length > 0 ? length : 32767);
}

void TXbEdit::Show(const QString& text) {
  loading_ = true;
  setText(mask_.IsEmpty() ? text : MaskedDisplay(mask_, text));
  // Qt puts the caret after the text, and a text wider than the box is
  // then shown up to its end.  A box the user is not in (or cannot type
  // into) has no caret to follow: it shows its text from the first
  // character, which tells it.  Entered, the click or Tab places the caret.
  if (!hasFocus() || !isEnabled() || isReadOnly()) setCursorPosition(0);
  loading_ = false;
}

void TXbEdit::DataChange() {
  ApplyFieldSettings();
  const TField* field = Field();
  if (field == nullptr) {
    Show(QString());
  } else if (!(hasFocus() && link_.CanModify())) {
    Show(FieldText(*field, true));
  } else if (number_.number && !field->IsNull() && field->AsFloat() == 0) {
    // A zero number edits as an empty box: what the user types is the
    // figure, wherever the click left the caret.
    Show(QString());
  } else {
    Show(FieldText(*field, false));
  }
}

void TXbEdit::EditingChange() { setReadOnly(!link_.CanModify()); }

QString TXbEdit::Text() const { return mask_.IsEmpty() ? text() : MaskedText(mask_, displayText()); }

void TXbEdit::StoreText() {
  if (!mask_.IsEmpty() && !MaskComplete(mask_, displayText())) throw EDBEditError(kInvalidInputMessage);
  Field()->SetText(AnsiFromControl(Text(), Field()));
}

void TXbEdit::UserEdited() {
  const QString typed = mask_.IsEmpty() ? text() : displayText();
  const int cursor = cursorPosition();
  Typed([this, &typed, cursor] {
    setText(typed);
    setCursorPosition(cursor);
  });
}

bool TXbEdit::SetText(const QString& text) {
  return TypeIn([this, &text] { Show(text); });
}

void TXbEdit::focusInEvent(QFocusEvent* event) {
  // While the user works in the box it shows the text to edit, not the
  // text for display.  It is put in first: Qt's own handling then selects
  // the whole text of a box entered with Tab or Shift+Tab, so that typing
  // replaces it.
  if (!link_.IsModified() && Field() != nullptr) link_.Reset();
  QLineEdit::focusInEvent(event);
  Entered(event);
}

void TXbEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Once left, the box shows the text for display again; a refused value
  // is selected for the user to correct.
  const auto showForDisplay = [this] {
    if (!link_.IsModified() && Field() != nullptr) link_.Reset();
  };
  Left(event, showForDisplay, [this] { selectAll(); });
}

void TXbEdit::keyPressEvent(QKeyEvent* event) {
  if (TakesBack(event)) {
    selectAll();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TXbEdit::mousePressEvent(QMouseEvent* event) {
  QLineEdit::mousePressEvent(event);
  // Qt leaves the caret where the click landed: at the end of a masked
  // box it drops what is typed, among the blanks it fills the wrong
  // positions.  A click that selects (Shift) is left alone.
  if (mask_.IsEmpty() || event->button() != Qt::LeftButton || hasSelectedText()) return;
  const int caret = CaretAfterClick(mask_, displayText(), cursorPosition());
  if (caret != cursorPosition()) setCursorPosition(caret);
}

// ---- TXbMemo ----

namespace {
QString FromFieldLines(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QChar(u'\r'), QChar(u'\n'));
  return text;
}
}  // namespace

TXbMemo::TXbMemo(QWidget* parent) : QPlainTextEdit(parent), TXbTypingControl(this) {
  setTabChangesFocus(true);
  link_.OnDataChange = [this] { DataChange(); };
  link_.OnEditingChange = [this] { EditingChange(); };
  link_.OnUpdateData = [this] { StoreText(); };
  connect(this, &QPlainTextEdit::textChanged, this, [this] { UserEdited(); });
  EditingChange();
}

void TXbMemo::Show(const QString& text) {
  loading_ = true;
  setPlainText(text);
  loading_ = false;
}

void TXbMemo::DataChange() {
  const TField* field = Field();
  if (field == nullptr) {
    Show(QString());
  } else if (field->IsBlob()) {
    Show(FromFieldLines(AnsiToQString(field->AsString())));
  } else {
    Show(FromFieldLines(FieldText(*field, !(hasFocus() && link_.CanModify()))));
  }
}

void TXbMemo::EditingChange() { setReadOnly(!link_.CanModify()); }

void TXbMemo::StoreText() {
  QString text = toPlainText();
  text.replace(QChar(u'\n'), QStringLiteral("\r\n"));
  Field()->SetAsString(AnsiFromControl(text, Field()));
}

void TXbMemo::UserEdited() {
  const QString typed = toPlainText();
  const int cursor = textCursor().position();
  Typed([this, &typed, cursor] {
    setPlainText(typed);
    QTextCursor at = textCursor();
    at.setPosition(std::min(cursor, static_cast<int>(typed.size())));
    setTextCursor(at);
  });
}

bool TXbMemo::SetText(const QString& text) {
  return TypeIn([this, &text] { Show(text); });
}

void TXbMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  Entered(event);
}

void TXbMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  Left(event);
}

void TXbMemo::keyPressEvent(QKeyEvent* event) {
  if (TakesBack(event)) return;
  QPlainTextEdit::keyPressEvent(event);
}

// ---- TXbCheckBox ----

TXbCheckBox::TXbCheckBox(QWidget* parent) : QCheckBox(parent), TXbControl(this, false) {
  link_.OnDataChange = [this] { DataChange(); };
  link_.OnUpdateData = [this] { StoreState(); };
}

void TXbCheckBox::SetValueChecked(const QString& values) {
  valueChecked_ = values;
  link_.Reset();
}

void TXbCheckBox::SetValueUnchecked(const QString& values) {
  valueUnchecked_ = values;
  link_.Reset();
}

void TXbCheckBox::DataChange() {
  bool checked = false;
  if (const TField* field = Field(); field != nullptr && !field->IsNull()) {
    checked = field->DataType() == TFieldType::ftBoolean ? field->AsBoolean()
                                                          : MatchesValue(valueChecked_, FieldText(*field, false));
  }
  setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TXbCheckBox::StoreState() {
  TField* field = Field();
  if (field->DataType() == TFieldType::ftBoolean)
    field->SetAsBoolean(isChecked());
  else
    field->SetText(AnsiFromControl(FirstValue(isChecked() ? valueChecked_ : valueUnchecked_)));
}

bool TXbCheckBox::Choose(bool checked) {
  return StoreChoice([this, checked] { setCheckState(checked ? Qt::Checked : Qt::Unchecked); });
}

void TXbCheckBox::nextCheckState() {
  // Entering edit mode may read the row again: the click toggles what the
  // row held before it.
  const bool wasChecked = isChecked();
  Choose(!wasChecked);
}

bool TXbCheckBox::SetChecked(bool checked) { return Choose(checked); }

// ---- TXbRadioGroup ----

TXbRadioGroup::TXbRadioGroup(QWidget* parent)
    : QGroupBox(parent), TXbControl(this, false), group_(new QButtonGroup(this)), grid_(new QGridLayout(this)) {
  group_->setExclusive(true);
  link_.OnDataChange = [this] { DataChange(); };
  link_.OnUpdateData = [this] { StoreValue(); };
  connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
    if (!loading_) Choose(id);
  });
}

void TXbRadioGroup::SetItems(const QStringList& items) {
  items_ = items;
  Rebuild();
}

void TXbRadioGroup::SetValues(const QStringList& values) {
  values_ = values;
  link_.Reset();
}

void TXbRadioGroup::SetColumns(int columns) {
  columns_ = std::max(columns, 1);
  Rebuild();
}

void TXbRadioGroup::Rebuild() {
  for (QRadioButton* button : buttons_) delete button;
  buttons_.clear();
  const int count = static_cast<int>(items_.size());
  const int perColumn = std::max((count + columns_ - 1) / columns_, 1);
  for (int i = 0; i < count; ++i) {
    auto* button = new QRadioButton(items_[i], this);
    group_->addButton(button, i);
    grid_->addWidget(button, i % perColumn, i / perColumn);
    buttons_.push_back(button);
  }
  link_.Reset();
}

QString TXbRadioGroup::ButtonValue(int index) const {
  if (index < 0) return {};
  if (index < values_.size()) return values_[index];
  // Items without a value of their own store their caption.
  return values_.isEmpty() && index < items_.size() ? items_[index] : QString();
}

int TXbRadioGroup::ItemIndex() const { return group_->checkedId(); }

QString TXbRadioGroup::Value() const { return ButtonValue(ItemIndex()); }

void TXbRadioGroup::ShowIndex(int index) {
  loading_ = true;
  if (index >= 0 && index < static_cast<int>(buttons_.size())) {
    buttons_[static_cast<std::size_t>(index)]->setChecked(true);
  } else if (QAbstractButton* checked = group_->checkedButton()) {
    // An exclusive group keeps one button checked.
    group_->setExclusive(false);
    checked->setChecked(false);
    group_->setExclusive(true);
  }
  loading_ = false;
}

void TXbRadioGroup::DataChange() {
  int index = -1;
  if (const TField* field = Field(); field != nullptr) {
    const QString text = RightTrimmed(FieldText(*field, false));
    for (int i = 0; i < static_cast<int>(buttons_.size()); ++i) {
      if (RightTrimmed(ButtonValue(i)) == text) {
        index = i;
        break;
      }
    }
  }
  ShowIndex(index);
}

void TXbRadioGroup::StoreValue() { Field()->SetText(AnsiFromControl(Value())); }

bool TXbRadioGroup::Choose(int index) {
  return StoreChoice([this, index] { ShowIndex(index); });
}

bool TXbRadioGroup::SetItemIndex(int index) { return Choose(index); }

// ---- TXbComboBox ----

TXbComboBox::TXbComboBox(QWidget* parent) : QComboBox(parent), TXbTypingControl(this) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  link_.OnDataChange = [this] { DataChange(); };
  link_.OnEditingChange = [this] { EditingChange(); };
  link_.OnUpdateData = [this] { StoreText(); };
  connect(this, &QComboBox::activated, this, [this](int index) { Chosen(index); });
  FollowLineEdit();
  EditingChange();
}

void TXbComboBox::FollowLineEdit() {
  QLineEdit* edit = lineEdit();
  if (edit == nullptr || edit == followedEdit_) return;
  followedEdit_ = edit;
  connect(edit, &QLineEdit::textEdited, this, [this] { UserEdited(); });
}

void TXbComboBox::SetStyle(TComboStyle style) {
  style_ = style;
  setEditable(style == TComboStyle::csDropDown);
  if (isEditable()) {
    setInsertPolicy(QComboBox::NoInsert);
    FollowLineEdit();
  }
  EditingChange();
  link_.Reset();
}

void TXbComboBox::SetItems(const QStringList& items) {
  loading_ = true;
  clear();
  addItems(items);
  loading_ = false;
  link_.Reset();
}

QStringList TXbComboBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  return items;
}

void TXbComboBox::SetMaxLength(int length) {
  maxLength_ = length;
  EditingChange();
}

int TXbComboBox::FindItem(const QString& text) const {
  const int exact = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (exact >= 0) return exact;
  const QString trimmed = RightTrimmed(text);
  for (int i = 0; i < count(); ++i)
    if (RightTrimmed(itemText(i)) == trimmed) return i;
  return -1;
}

void TXbComboBox::Show(const QString& text) {
  loading_ = true;
  const int index = FindItem(text);
  setCurrentIndex(index);
  if (index < 0 && isEditable()) setEditText(text);
  loading_ = false;
}

void TXbComboBox::DataChange() {
  const TField* field = Field();
  Show(field == nullptr ? QString() : FieldText(*field, false));
}

void TXbComboBox::EditingChange() {
  if (!isEditable()) return;
  lineEdit()->setReadOnly(!link_.CanModify());
  int length = maxLength_;
  if (length <= 0 && Field() != nullptr) length = FieldTextLength(*Field());
  lineEdit()->setMaxLength(length > 0 ? length : 32767);
}

void TXbComboBox::StoreText() { Field()->SetText(AnsiFromControl(currentText(), Field())); }

void TXbComboBox::Chosen(int index) {
  if (loading_) return;
  const QString text = itemText(index);
  StoreChoice([this, &text] { Show(text); });
}

void TXbComboBox::UserEdited() {
  const QString typed = lineEdit()->text();
  const int cursor = lineEdit()->cursorPosition();
  Typed([this, &typed, cursor] {
    setEditText(typed);
    lineEdit()->setCursorPosition(cursor);
  });
}

bool TXbComboBox::SetText(const QString& text) {
  // A chosen item is stored at once, as a click stores it.
  if (FindItem(text) >= 0) return StoreChoice([this, &text] { Show(text); });
  if (!isEditable()) return false;
  return TypeIn([this, &text] { Show(text); });
}

void TXbComboBox::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  Entered(event);
}

void TXbComboBox::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  Left(event);
}

void TXbComboBox::keyPressEvent(QKeyEvent* event) {
  if (TakesBack(event)) return;
  QComboBox::keyPressEvent(event);
}

// ---- TXbListBox ----

TXbListBox::TXbListBox(QWidget* parent) : QListWidget(parent), TXbControl(this, true) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  link_.OnDataChange = [this] { DataChange(); };
  link_.OnUpdateData = [this] { StoreText(); };
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!loading_) Chosen(row);
  });
}

void TXbListBox::SetItems(const QStringList& items) {
  loading_ = true;
  clear();
  addItems(items);
  loading_ = false;
  link_.Reset();
}

QStringList TXbListBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << item(i)->text();
  return items;
}

void TXbListBox::DataChange() {
  int row = -1;
  if (const TField* field = Field(); field != nullptr) {
    const QString text = RightTrimmed(FieldText(*field, false));
    for (int i = 0; i < count(); ++i) {
      if (RightTrimmed(item(i)->text()) == text) {
        row = i;
        break;
      }
    }
  }
  loading_ = true;
  setCurrentRow(row);
  if (row < 0) clearSelection();
  loading_ = false;
}

void TXbListBox::StoreText() {
  const QListWidgetItem* chosen = currentItem();
  Field()->SetText(AnsiFromControl(chosen != nullptr ? chosen->text() : QString()));
}

bool TXbListBox::Chosen(int row) {
  return StoreChoice([this, row] {
    loading_ = true;
    setCurrentRow(row);
    loading_ = false;
  });
}

bool TXbListBox::SetItemIndex(int index) { return Chosen(index); }

}  // namespace platform
