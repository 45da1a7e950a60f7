/*
 * Shows HTML help in one top-level window, held in a function-local QPointer so that it is reused
 * while it exists and forgotten once it is deleted. ShowHelp checks the file and creates the
 * window on the first call. It then either loads a different contents page through OpenContents,
 * or returns to the current contents page, and finally shows and raises the window. Inside the
 * window, the buttons drive the QTextBrowser's history, and the browser's availability signals
 * switch Back and Forward on and off.
 */
#include "platform/qt/help_window.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform {
namespace {

// WA_DeleteOnClose deletes the window when it is closed, and the QPointer then turns null, so the
// next ShowHelp makes a new window.
QPointer<HelpWindow>& TheHelpWindow() {
  static QPointer<HelpWindow> window;
  return window;
}

QToolButton* MakeButton(const QString& text, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setText(text);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), browser_(new QTextBrowser(this)), back_(MakeButton(tr("Back"), this)),
      forward_(MakeButton(tr("Forward"), this)), home_(MakeButton(tr("Contents"), this)) {
  setWindowTitle(tr("Help"));
  resize(640, 520);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(home_);
  buttons->addWidget(back_);
  buttons->addWidget(forward_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_, 1);
  // Links between the help files stay in the window; others are not
  // followed (the help is read here, not in a browser).
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(false);
  // Both buttons start disabled because there is no history yet; backwardAvailable and
  // forwardAvailable keep them in step from then on.
  back_->setEnabled(false);
  forward_->setEnabled(false);
  connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
  connect(home_, &QToolButton::clicked, browser_, &QTextBrowser::home);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
  // The window is titled with the page's own title.
  connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
    const QString title = browser_->documentTitle();
    // A page without a title of its own falls back to "Help".
    setWindowTitle(title.isEmpty() ? tr("Help") : title);
  });
}

bool HelpWindow::OpenContents(const QString& contentsFile) {
  const QFileInfo info(contentsFile);
  // The check comes before any state changes, so a failing call leaves the page, the history and
  // contents_ as they were.
  if (!info.isFile() || !info.isReadable()) return false;
  contents_ = info.absoluteFilePath();
  // Relative links and images in the help pages resolve against the contents file's folder.
  browser_->setSearchPaths({info.absolutePath()});
  // A new contents page starts a new history: Contents goes back to it.
  browser_->clearHistory();
  // Setting the source after clearHistory makes the contents page the first history entry, which
  // home() returns to.
  browser_->setSource(QUrl::fromLocalFile(contents_));
  return true;
}

QUrl HelpWindow::Source() const { return browser_->source(); }

bool ShowHelp(const QString& contentsFile, QWidget* owner) {
  const QFileInfo info(contentsFile);
  if (!info.isFile() || !info.isReadable()) return false;
  QPointer<HelpWindow>& window = TheHelpWindow();
  if (window == nullptr) {
    window = new HelpWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The offset is applied only when the window is created, so later calls keep the window
    // wherever the user moved it.
    if (owner != nullptr) window->move(owner->frameGeometry().topLeft() + QPoint(40, 40));
  }
  // Asked again, the window goes back to its contents page.
  if (window->ContentsFile() != info.absoluteFilePath()) {
    if (!window->OpenContents(contentsFile)) return false;
  } else if (window->Source() != QUrl::fromLocalFile(window->ContentsFile())) {
    // Source() differs when a link was followed; going back this way adds to the history instead
    // of clearing it.
    window->Browser()->setSource(QUrl::fromLocalFile(window->ContentsFile()));
  }
  window->show();
  window->raise();
  window->activateWindow();
  return true;
}

// Returns null before the first ShowHelp and after the window has been closed.
HelpWindow* CurrentHelpWindow() { return TheHelpWindow(); }

}  // namespace platform
