/*
 * Implements what the data-aware controls share: ANSI conversion of control text, plain-text
 * setters for Qt widgets, guarded actions reported through the application's exception handling,
 * and the TFieldDataLink, which finds its field by name and forwards dataset notifications to the
 * control's callbacks. TFieldDataLink's modified_ flag ties the control to the dataset: Modified
 * sets it, UpdateData calls OnUpdateData only while it is set, and each field lookup or record
 * change clears it. ControlCaption keeps a label in the control's parent, placed by ControlInfo
 * and kept in step through an event filter on the control.
 */
#include "platform/qt/field_link.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

#include "platform/os/codepage.h"
#include "platform/os/ui_services.h"
#include "platform/qt/qt_ui.h"

namespace platform {

const char* const kInvalidInputMessage = "Invalid input value.  Use escape key to abandon changes";

// The whole string is tried first; only on failure is each code point converted alone, to name the
// first one that cannot be stored. If every character converts alone but the whole does not, the
// generic error is raised.
std::string AnsiFromControl(const QString& text, const TField* field) {
  std::string ansi;
  if (Utf8ToAnsi(text.toStdString(), ansi)) return ansi;
  // Show the first character that has no place in the code page.
  for (const char32_t c : text.toUcs4()) {
    std::string one;
    if (Utf8ToAnsi(QString::fromUcs4(&c, 1).toStdString(), one)) continue;
    throw EConvertError(CharacterRefusal(field != nullptr ? field->DisplayName() : std::string(), CharacterInAnsi(c)));
  }
  throw EConvertError("The text cannot be stored");
}

int FieldTextLength(const TField& field) {
  // A positive text width from ControlInfo wins; otherwise a string field falls back to its size
  // and any other type gives 0.
  const int width = ControlInfo().textWidth(field.DataSet(), &field);
  if (width > 0) return width;
  return field.DataType() == TFieldType::ftString ? field.Size() : 0;
}

void SetPlainToolTip(QWidget* widget, const QString& text) {
  // Qt reads a tooltip that looks like markup as rich text: escaped inside
  // a paragraph that keeps the line breaks, it shows as typed.
  widget->setToolTip(text.isEmpty() ? QString()
                                    : QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
                                          QStringLiteral("</p>"));
}

void SetPlainText(QLabel* label, const QString& text) {
  // The format is set before the text so Qt never guesses rich text from it.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
}

void SetPlainWindowTitle(QWidget* window, const QString& text) {
  // "[*][*]" is how a title shows "[*]" itself.
  QString title = text;
  // For example, "Report [*]" becomes "Report [*][*]".
  title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
  window->setWindowTitle(title);
}

bool RunGuarded(const std::function<void()>& action) {
  WatchUserInput();
  try {
    action();
    return true;
  } catch (...) {
    Application().HandleException();
    return false;
  }
}

bool AskUser(std::string_view question) {
  // Any answer other than OK counts as no.
  return Ui().MessageBox(question, "Confirm", MsgIcon::Question, MsgButtons::OkCancel) == MsgResult::Ok;
}

void TDBControl::SetFieldLabel(const QString& caption) {
  // For example " Index No.: " becomes "Index No."; every trailing colon is removed, and the
  // second trim handles "Name :".
  QString label = caption.trimmed();
  while (label.endsWith(QLatin1Char(':'))) label.chop(1);
  // No field is passed, so an unconvertible caption raises EConvertError without naming a field.
  link_.SetFieldLabel(AnsiFromControl(label.trimmed()));
}

// ---- TFieldDataLink ----

void TFieldDataLink::SetFieldName(std::string name) {
  fieldName_ = std::move(name);
  UpdateField();
}

void TFieldDataLink::SetReadOnly(bool readOnly) {
  ReadOnly = readOnly;
  if (OnEditingChange) OnEditingChange();
}

bool TFieldDataLink::CanModify() const {
  // field_ is null while the dataset is closed or has no field of that name.
  if (ReadOnly || field_ == nullptr || field_->ReadOnly || DataSet() == nullptr) return false;
  return DataSet()->CanModify();
}

bool TFieldDataLink::Edit() {
  // The dataset's edit mode is requested only when allowed; the result shows whether it is editing
  // now, not whether this call started it.
  if (CanModify()) TDataLink::Edit();
  return FieldEditing();
}

void TFieldDataLink::SetFieldLabel(std::string label) {
  fieldLabel_ = std::move(label);
  // Applied at once to a field already found; UpdateField applies it again on each later lookup.
  if (field_ != nullptr && !fieldLabel_.empty()) field_->SetDisplayLabel(fieldLabel_);
}

void TFieldDataLink::UpdateField() {
  TField* found = nullptr;
  // With the dataset inactive or an empty name, field_ ends up null.
  if (Active() && !fieldName_.empty()) found = DataSet()->FindField(fieldName_);
  field_ = found;
  if (field_ != nullptr && !fieldLabel_.empty()) field_->SetDisplayLabel(fieldLabel_);
  // A new lookup drops any pending control value; the editing state is reported before the value
  // is shown.
  modified_ = false;
  if (OnEditingChange) OnEditingChange();
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::ActiveChanged() { UpdateField(); }

void TFieldDataLink::LayoutChanged() { UpdateField(); }

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // nullptr means the whole record (as Reset sends it); a change to another field is ignored.
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  // The flag is cleared even with no field, so the control's own value is dropped without being
  // stored.
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  modified_ = false;
}

// ---- ControlCaption ----

ControlCaption::ControlCaption(QWidget* control) : QObject(control), control_(control) {
  control_->installEventFilter(this);
}

// QPointer is null when the parent already deleted the label, and deleting null does nothing.
ControlCaption::~ControlCaption() {
  // The label lives in the control's parent, not in the control.
  delete label_.data();
}

void ControlCaption::EnsureLabel() {
  // Without a parent there is nowhere to put the label; the ParentChange event creates it later.
  if (label_ != nullptr || control_->parentWidget() == nullptr) return;
  label_ = new QLabel(control_->parentWidget());
  SetPlainText(label_, text_);
  // Visibility relative to the parent matches the control's own, even before the window is shown.
  label_->setVisible(control_->isVisibleTo(control_->parentWidget()));
}

void ControlCaption::SetText(const QString& text) {
  text_ = text;
  EnsureLabel();
  if (label_ == nullptr) return;
  SetPlainText(label_, text);
  label_->adjustSize();
  Place();
}

QString ControlCaption::Text() const { return text_; }

void ControlCaption::SetPosition(int position) {
  position_ = position;
  Place();
}

void ControlCaption::Place() {
  if (label_ == nullptr) return;
  const QRect c = control_->geometry();
  const QSize l = label_->sizeHint();
  // ControlInfo decides the spot; no spot leaves the label where the window put it.
  const std::optional<CaptionSpot> spot =
      ControlInfo().placeCaption({0, 0, l.width(), l.height()}, position_, {c.x(), c.y(), c.width(), c.height()});
  if (!spot) return;
  label_->resize(l);
  label_->move(spot->left, spot->top);
  switch (spot->alignment) {
    case CaptionAlignment::Left: label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter); break;
    case CaptionAlignment::Right: label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter); break;
    case CaptionAlignment::Center: label_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter); break;
  }
}

bool ControlCaption::eventFilter(QObject* watched, QEvent* event) {
  if (watched == control_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize: Place(); break;
      case QEvent::Show:
        if (label_ != nullptr) label_->show();
        break;
      case QEvent::Hide:
        if (label_ != nullptr) label_->hide();
        break;
      case QEvent::ParentChange:
        // The label follows the control into its new parent.
        if (label_ != nullptr && control_->parentWidget() != nullptr) {
          label_->setParent(control_->parentWidget());
          label_->setVisible(control_->isVisibleTo(control_->parentWidget()));
        } else if (!text_.isEmpty()) {
          SetText(text_);
        }
        Place();
        break;
      default: break;
    }
  }
  // Passes every event on, so the control still receives it.
  return QObject::eventFilter(watched, event);
}

}  // namespace platform
