// What the data-aware controls share: the data link that binds a control to
// one field by name, the caption label beside a control, and the boundary
// between the controls' Unicode text and the fields' ANSI text.
//
// A control shows its field's value of the dataset's current row and
// follows every scroll and change of that row.  When the user changes the
// value, the control first puts the dataset into edit mode (when its data
// source allows it and the control is not read-only; otherwise the change is
// undone) and stores the value into the field when the user leaves the
// control, when the row is posted, and for choices (check boxes, radio
// groups, combo and list boxes) at once.  A failure to store shows its
// message and keeps the user's value in the control.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dataset/db.h"

class QWidget;

namespace platform {

// The value in the control does not fit its edit mask.
class EDBEditError : public Exception {
 public:
  using Exception::Exception;
};

// "Invalid input value.  Use escape key to abandon changes"
extern const char* const kInvalidInputMessage;

// Field text (ANSI) for the text of a control; text that code page 1252
// cannot hold raises EConvertError showing the first such character and
// naming the field by its label, when one is given.
std::string AnsiFromControl(const QString& text, const TField* field = nullptr);

// How many characters the user may type for the field: its text width
// (the installed field information), else a text field's size; 0 when
// neither is known.
int FieldTextLength(const TField& field);

// A tooltip that shows exactly `text`, never read as rich text.
void SetPlainToolTip(QWidget* widget, const QString& text);
// A label that shows exactly `text` (a matter's name, a path), never read
// as rich text.
void SetPlainText(QLabel* label, const QString& text);
// A window title that shows exactly `text`: Qt reads "[*]" in a title as
// the place of the modified mark.
void SetPlainWindowTitle(QWidget* window, const QString& text);

// Runs `action`; a failure shows its message (the application's exception
// handling) and answers false.
bool RunGuarded(const std::function<void()>& action);

// A yes-or-no question to the user ("Delete record?"); true for yes.  The
// default asks with an OK and a Cancel button.
using TQuestion = std::function<bool(std::string_view question)>;
bool AskUser(std::string_view question);

// The question a grid or a navigator asks before it deletes a row.
class TDeleteConfirmation {
 public:
  // Ask before a row is deleted.
  bool ConfirmDelete = true;
  // How to ask (AskUser by default).
  void SetQuestion(TQuestion question) { question_ = std::move(question); }

 protected:
  // The row may go: not asked, or "Delete record?" answered yes.
  bool DeleteConfirmed() const { return !ConfirmDelete || question_("Delete record?"); }

 private:
  TQuestion question_ = AskUser;
};

// The link of a control to one field of its data source's dataset, found by
// name whenever the dataset opens or changes its fields.
class TFieldDataLink final : public TDataLink {
 public:
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(std::string name);
  // The label (ANSI) the field takes whenever the link finds it, for
  // messages to name the field as the window shows it ("Index No.").
  void SetFieldLabel(std::string label);
  // The field, while the dataset is open and has one of that name.
  TField* Field() const { return field_; }
  void SetReadOnly(bool readOnly);
  // The control may change the field: not read-only, a field that is not
  // read-only, a dataset that allows changes.
  bool CanModify() const;
  // The dataset is in edit or insert mode and the control may change the
  // field.
  bool FieldEditing() const { return Editing() && CanModify(); }
  // Puts the dataset into edit mode when the control may change the field
  // (and the data source edits by itself); whether it is editing now.
  // A failure to enter edit mode raises.
  bool Edit();
  // The control holds a value of its own that UpdateData is to store.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Shows the field's value again, dropping the control's own.
  void Reset() { RecordChanged(nullptr); }
  // Stores the control's value now (when it has one of its own).
  void Store() { UpdateRecord(); }

  // The control's side.
  std::function<void()> OnDataChange;    // show the field's value
  std::function<void()> OnEditingChange;  // editing or read-only changed
  std::function<void()> OnUpdateData;    // store the value into Field()

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string fieldName_;
  std::string fieldLabel_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

// The binding every single-field control offers.
class TDBControl {
 public:
  virtual ~TDBControl() = default;
  void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataField(std::string name) { link_.SetFieldName(std::move(name)); }
  // The caption the window shows for the control, which messages about its
  // field then use: "Index No.:" names the field "Index No.".
  void SetFieldLabel(const QString& caption);
  const std::string& DataField() const { return link_.FieldName(); }
  TField* Field() const { return link_.Field(); }
  TDataSet* DataSet() const { return link_.DataSet(); }
  void SetReadOnly(bool readOnly) { link_.SetReadOnly(readOnly); }
  bool ReadOnly() const { return link_.ReadOnly; }

 protected:
  TFieldDataLink link_;
};

// A label beside a control, in the control's parent, that moves, shows and
// hides with the control.  The installed field information
// (platform::ControlInfo) decides where it goes; a detached caption stays
// where the window puts it.
class ControlCaption final : public QObject {
  Q_OBJECT

 public:
  explicit ControlCaption(QWidget* control);
  ~ControlCaption() override;
  // The text, shown as plain text; the label is made on the first text.
  void SetText(const QString& text);
  QString Text() const;
  void SetPosition(int position);
  int Position() const { return position_; }
  // The label (nullptr before it has a text).
  QLabel* Label() const { return label_; }
  // Puts the label in its place again.
  void Place();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EnsureLabel();

  QWidget* control_;
  QPointer<QLabel> label_;
  QString text_;
  int position_ = cpLeft;
};

}  // namespace platform
