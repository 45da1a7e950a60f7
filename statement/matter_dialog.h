// The matter dialog: the matters of the data folder, and the commands that
// open, create or delete one, change the data folder or quit.  Each command
// that makes a matter current closes the dialog.
#pragma once

#include <QDialog>

#include "statement/app_context.h"

class QLabel;
class QListWidget;
class QPushButton;
class QToolButton;

namespace statement {

class MatterDialog : public QDialog {
  Q_OBJECT

 public:
  MatterDialog(AppContext& context, QWidget* parent = nullptr);

  // The user chose "Quit program".
  bool QuitChosen() const { return quit_; }

  // The commands, as their buttons run them.
  void OpenSelected();
  void NewMatter();
  void DeleteSelected();
  void ChangeFolder();
  void Quit();

  QListWidget* List() const { return list_; }
  QLabel* FolderLabel() const { return folder_; }
  // Fills the list from the data folder; the current matter (the one the
  // General window shows) is selected, else the last.
  void Refill();

 private:
  QString Selected() const;
  AppContext& context_;
  QLabel* folder_;
  QListWidget* list_;
  bool quit_ = false;
};

inline constexpr char kSelectMatterCaption[] = "Tavistrom Kestrane - Select Matter";

}  // namespace statement
