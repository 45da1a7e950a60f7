// The main window: the frame with the menus, the toolbar and the status
// bar, the General window inside it, and the commands of the statement.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "statement/app_context.h"
#include "statement/matter_rules.h"

class QMdiArea;
class QMdiSubWindow;

namespace platform::report {
class OutputDialogs;
}

namespace statement {

class GeneralWindow;

class MainWindow : public QMainWindow, public MatterHost {
  Q_OBJECT

 public:
  explicit MainWindow(AppContext& context, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The data folder and the General table: false when the user gave no
  // data folder (the program ends then).
  bool Start();

  // The command of a menu item by its name ("New1", "Open1", "Print1",
  // "Exit1", "Family1", ..., "NetworkPath1", "About1", "Contents1").
  QAction* Command(const QString& name) const;
  GeneralWindow* General() const { return general_; }
  AppContext& Context() { return context_; }

  // The matter dialog; tests may run their own.  Answers whether the user
  // chose to quit.
  std::function<bool()> RunMatterDialog;
  // What a section command does once its checks passed.
  std::function<void(SectionCommand)> OpenSection;
  // The print command's "Output Options" and its file, printer and preview
  // windows; tests may put their own.
  platform::report::OutputDialogs* ReportDialogs = nullptr;

  // MatterHost
  std::string CurrentMatter() override;
  void UpdateGeneral() override;
  void ShowMessage(const std::string& text) override;
  void OpenMatterDialog() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QAction* AddCommand(QMenu* menu, const QString& name, const QString& caption, int picture,
                      const std::function<void()>& run);
  void Section(SectionCommand command);
  void ChangeDataFolder();
  void ShowAbout();
  void ShowHelp();
  bool DefaultMatterDialog();

  AppContext& context_;
  QMdiArea* area_;
  QMdiSubWindow* generalFrame_ = nullptr;
  GeneralWindow* general_ = nullptr;
  std::map<QString, QAction*> commands_;
  std::unique_ptr<platform::report::OutputDialogs> reportDialogs_;
  bool shown_ = false;
  bool quitting_ = false;
};

// The help pages, installed beside the program.
inline constexpr char kHelpFolder[] = "Help/";
inline constexpr char kHelpContents[] = "Kestrane.html";

// Asked when the program is to end while the General information cannot be
// stored.
inline constexpr char kQuitWithoutStoring[] =
    "The General information of \"%1\" is not stored.\n\nQuit all the same and lose what you typed? (No keeps "
    "Kestrane open, so that you can correct it.)";

inline constexpr char kMainCaption[] = "TavistromOrlenvale Kestrane - DeskTop Version: 2.0.0.0";

}  // namespace statement
