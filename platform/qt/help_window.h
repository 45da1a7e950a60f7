// The program's help: HTML files installed beside the program, shown in a
// window of their own that starts at the contents page.
//
//   platform::ShowHelp(programFolder + "/Help/index.htm", mainWindow);
//
// ShowHelp reuses the one help window while it exists and raises it; links
// between the help files are followed inside the window, with Back,
// Forward and Contents buttons.  A file that is missing or unreadable is
// not shown: ShowHelp answers false and the caller says so.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QToolButton;

namespace platform {

class HelpWindow : public QWidget {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows `contentsFile` (an HTML file) and makes it the page Contents
  // goes back to; false, showing nothing new, when it cannot be read.
  bool OpenContents(const QString& contentsFile);
  const QString& ContentsFile() const { return contents_; }
  // The page shown now.
  QUrl Source() const;
  QTextBrowser* Browser() const { return browser_; }
  QToolButton* BackButton() const { return back_; }
  QToolButton* ForwardButton() const { return forward_; }
  QToolButton* ContentsButton() const { return home_; }

 private:
  QTextBrowser* browser_;
  QToolButton* back_;
  QToolButton* forward_;
  QToolButton* home_;
  QString contents_;
};

// Shows the help window at `contentsFile`, made on the first call (as a
// window of its own; `owner` only places it); false when the file cannot be
// read.
bool ShowHelp(const QString& contentsFile, QWidget* owner = nullptr);
// The help window ShowHelp made, while it exists.
HelpWindow* CurrentHelpWindow();

}  // namespace platform
