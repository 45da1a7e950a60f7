/*
 * Shows the program's help contents page in a text browser inside a dialog with a Close button.
 * The page's path is made of the program folder, the Help folder and the contents file. When no
 * such file exists, the browser shows a plain message naming that path, and Found reports false.
 */
#include "statement/help_window.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "statement/pictures.h"

namespace statement {

HelpWindow::HelpWindow(const std::string& programFolder, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Kestrane Help"));
  setWindowIcon(WindowIcon());
  resize(720, 560);
  auto* layout = new QVBoxLayout(this);
  browser_ = new QTextBrowser(this);
  // Links are followed inside the browser rather than handed to the system's browser.
  browser_->setOpenExternalLinks(false);
  layout->addWidget(browser_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  path_ = QString::fromStdString(programFolder + kHelpFolder + kHelpContents);
  found_ = QFileInfo(path_).isFile();
  if (found_) {
    browser_->setSource(QUrl::fromLocalFile(path_));
  } else {
    browser_->setPlainText(QStringLiteral("The help file %1 was not found.").arg(path_));
  }
}

}  // namespace statement
