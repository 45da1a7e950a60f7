/*
 * Puts the program's messages, questions and prompts to the user as modal Qt dialogs, each owned
 * by the window Owner picks at the moment of the call. Ask is the one message box behind every
 * button question: it shows plain text with a given default button and returns the button chosen.
 * AskText uses CheckedInputDialog, which runs the caller's check whenever OK closes it. The
 * caption helpers build plain-text labels and give a data control its caption as the field label
 * in its messages.
 */
#include "statement/app_ui.h"

#include <QApplication>
#include <QColor>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>

#include "platform/qt/field_link.h"
#include "platform/qt/qt_text.h"

namespace statement {

namespace {

// Turns a message in the program's code page into a QString through the platform's converter.
QString Text(const std::string& text) { return platform::MessageToQString(text); }

// Blocks until answered and returns the chosen button as exec's int, which callers compare with a
// StandardButton.
int Ask(QWidget* owner, QMessageBox::Icon icon, const std::string& text, QMessageBox::StandardButtons buttons,
        QMessageBox::StandardButton fallback) {
  QMessageBox box(icon, Text(kAppTitle), Text(text), buttons, owner);
  // Plain text, so a '<' or '&' in a message is shown as typed and never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(fallback);
  return box.exec();
}

// The text prompt: OK with a text that its check refuses shows why, and the
// prompt stays with the text as typed.
class CheckedInputDialog final : public QInputDialog {
 public:
  CheckedInputDialog(QWidget* owner, const TextCheck& check) : QInputDialog(owner), check_(check) {}

  // Every close passes through done, so OK and Enter are both checked here, while Cancel and
  // Escape skip the check; returning without calling the base keeps the prompt open with textValue
  // unchanged.
  void done(int result) override {
    if (result == QDialog::Accepted && check_) {
      if (const std::string refusal = check_(textValue().toStdString()); !refusal.empty()) {
        // The message is owned by the prompt, so it shows above it.
        Ask(this, QMessageBox::NoIcon, refusal, QMessageBox::Ok, QMessageBox::Ok);
        return;
      }
    }
    QInputDialog::done(result);
  }

 private:
  // A reference to AskText's argument; it stays valid because the dialog is a local of that call.
  const TextCheck& check_;
};

}  // namespace

QWidget* QtAppUi::Owner() const {
  // A modal dialog already showing owns the new one, so the new dialog stacks above it rather than
  // behind.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  // May still be null, and then the dialog is a top-level window.
  return parent_ ? parent_ : QApplication::activeWindow();
}

void QtAppUi::ShowMessage(const std::string& text) {
  Ask(Owner(), QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtAppUi::Confirm(const std::string& text, DefaultAnswer answer) {
  return Ask(Owner(), QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
             answer == DefaultAnswer::Yes ? QMessageBox::Yes : QMessageBox::No) == QMessageBox::Yes;
}

bool QtAppUi::RetryOrCancel(const std::string& text) {
  return Ask(Owner(), QMessageBox::Warning, text, QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry) ==
         QMessageBox::Retry;
}

std::optional<std::string> QtAppUi::AskText(const std::string& caption, const std::string& prompt,
                                            const std::string& initial, const TextCheck& check) {
  CheckedInputDialog dialog(Owner(), check);
  dialog.setWindowTitle(Text(caption));
  dialog.setLabelText(Text(prompt));
  dialog.setTextValue(Text(initial));
  // The prompt is shown as it is, never as markup.
  for (QLabel* label : dialog.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  // Any result but Accepted, closing the window included, is a cancel.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue().toStdString();
}

std::optional<std::string> QtAppUi::ChooseFolder(const std::string& caption, const std::string& start) {
  const QString folder = QFileDialog::getExistingDirectory(Owner(), Text(caption), Text(start),
                                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

void LabelField(QWidget* box, const QString& caption) {
  // A widget that is not a TDBControl makes the cast null and is left unlabelled.
  if (auto* control = dynamic_cast<platform::TDBControl*>(box)) control->SetFieldLabel(caption);
}

QLabel* CaptionFor(const QString& text, QWidget* box, QWidget* parent, bool wrap) {
  LabelField(box, text);
  // A caption made for a box is never bold.
  return Caption(text, parent, false, wrap);
}

QColor Cream() { return QColor(0xFF, 0xFB, 0xF0); }

QLabel* Caption(const QString& text, QWidget* parent, bool bold, bool wrap) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  if (bold) {
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
  }
  return label;
}

}  // namespace statement
