/*
 * Shows the modal windows the report output system asks for on Qt Widgets: a destination choice, a
 * save-file choice, printer setup and a print preview. Each window is built on the stack over the
 * given widget, or the active window when there is none, and run with exec(). A cancel gives
 * nullopt or false. The preview does not paint by itself; it calls the given painting function
 * each time it needs the pages.
 */
#include "platform/report/qt_output_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace platform::report {

// The three radio buttons share the group box as their parent, so only one can be checked at a
// time; the toggled connection enables the format box whenever File becomes checked.
OutputOptionsDialog::OutputOptionsDialog(Destination initial, QWidget* parent) : QDialog(parent) {
  setWindowTitle(kOutputOptionsTitle);
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(tr("Report Destination"), this);
  auto* choices = new QVBoxLayout(group);
  printer_ = new QRadioButton(tr("Printer"), group);
  preview_ = new QRadioButton(tr("Preview"), group);
  file_ = new QRadioButton(tr("File"), group);
  format_ = new QComboBox(group);
  format_->addItem(kPdfFormatName);
  for (QWidget* w : {static_cast<QWidget*>(printer_), static_cast<QWidget*>(preview_), static_cast<QWidget*>(file_),
                     static_cast<QWidget*>(format_)})
    choices->addWidget(w);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(file_, &QRadioButton::toggled, format_, &QWidget::setEnabled);
  Button(initial)->setChecked(true);
  // This is needed when the first choice is not File: no toggle fires for the file button then,
  // and the combo box would otherwise stay enabled.
  format_->setEnabled(file_->isChecked());
}

// Printer and File have their own buttons; Preview, and any other value the switch does not name,
// falls through to the preview button.
QRadioButton* OutputOptionsDialog::Button(Destination destination) const {
  switch (destination) {
    case Destination::Printer: return printer_;
    case Destination::File: return file_;
    case Destination::Preview: break;
  }
  return preview_;
}

// Preview is the fallback when neither of the other buttons is checked, mirroring Button.
Destination OutputOptionsDialog::Chosen() const {
  if (printer_->isChecked()) return Destination::Printer;
  if (file_->isChecked()) return Destination::File;
  return Destination::Preview;
}

namespace {

// A null parent, or one since destroyed (its QPointer then reads null), falls back to the
// application's active window, which may itself be null.
QWidget* Owner(QWidget* parent) { return parent != nullptr ? parent : QApplication::activeWindow(); }

}  // namespace

std::optional<Destination> QtOutputDialogs::ChooseDestination(Destination initial) {
  OutputOptionsDialog dialog(initial, Owner(parent_));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Chosen();
}

std::optional<std::string> QtOutputDialogs::ChooseFile() {
  QFileDialog dialog(Owner(parent_));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QString(kPdfFormatName) + " (" + kPdfPattern + ")");
  dialog.setDefaultSuffix("pdf");
  // A cancel, or an accept with no file selected, gives nullopt.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The dialog adds the suffix only when its file list has caught up with
  // the folder; the name is completed here either way.
  return PdfFileName(dialog.selectedFiles().front().toStdString());
}

// The dialog edits the printer in place, so the settings the user picks, including a page range,
// stay on it for later printing.
bool QtOutputDialogs::SetUpPrinter(QPrinter& printer) {
  QPrintDialog dialog(&printer, Owner(parent_));
  return dialog.exec() == QDialog::Accepted;
}

void QtOutputDialogs::Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) {
  QPrintPreviewDialog dialog(&printer, Owner(parent_));
  dialog.setWindowTitle(kPreviewTitle);
  // paint is captured by reference; this holds because exec() returns only after the dialog has
  // closed, before Preview returns.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter* target) { paint(*target); });
  // When no preview widget is found among the children, the dialog keeps its own zoom; a custom
  // factor of 1.0 shows pages at their actual size rather than fitted.
  if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) {
    view->setZoomMode(QPrintPreviewWidget::CustomZoom);
    view->setZoomFactor(1.0);
  }
  dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
  dialog.exec();
}

}  // namespace platform::report
