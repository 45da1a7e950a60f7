// The windows of the report output system on Qt Widgets.
#pragma once

#include <QDialog>
#include <QPointer>

#include "platform/report/output.h"

class QComboBox;
class QRadioButton;

namespace platform::report {

// "Output Options": a report destination (printer, preview or file) and,
// for a file, its format.
class OutputOptionsDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit OutputOptionsDialog(Destination initial, QWidget* parent = nullptr);
  Destination Chosen() const;
  QRadioButton* Button(Destination destination) const;
  QComboBox* FormatBox() const { return format_; }

 private:
  QRadioButton* printer_;
  QRadioButton* preview_;
  QRadioButton* file_;
  QComboBox* format_;
};

class QtOutputDialogs final : public OutputDialogs {
 public:
  // The windows are modal over `parent` (the active window when none).
  explicit QtOutputDialogs(QWidget* parent = nullptr) : parent_(parent) {}

  std::optional<Destination> ChooseDestination(Destination initial) override;
  std::optional<std::string> ChooseFile() override;
  bool SetUpPrinter(QPrinter& printer) override;
  void Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace platform::report
