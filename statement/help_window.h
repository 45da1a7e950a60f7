// The help window: the program's help pages (HTML files in the Help folder
// beside the program), opened at their contents page.
#pragma once

#include <QDialog>
#include <string>

class QTextBrowser;

namespace statement {

inline constexpr char kHelpFolder[] = "Help/";
inline constexpr char kHelpContents[] = "Kestrane.html";

class HelpWindow : public QDialog {
  Q_OBJECT

 public:
  // `programFolder` ends with '/'.
  explicit HelpWindow(const std::string& programFolder, QWidget* parent = nullptr);
  // The contents page shown, or the missing file's path.
  const QString& ContentsPath() const { return path_; }
  bool Found() const { return found_; }
  QTextBrowser* Browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
  QString path_;
  bool found_ = false;
};

}  // namespace statement
