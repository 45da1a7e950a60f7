// The about window: the statement's picture, title and version, and a
// close button.  Created for each use and gone when closed.
#pragma once

#include <QDialog>

namespace statement {

class AboutWindow : public QDialog {
  Q_OBJECT

 public:
  explicit AboutWindow(QWidget* parent = nullptr);
};

inline constexpr char kStatementTitle[] = "Statement of Net Worth (DRL \u00A7 236)";

}  // namespace statement
