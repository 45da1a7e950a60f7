/*
 * Builds the program's frame: a multiple-document area for the General window, menus whose actions
 * are kept by name in commands_, and a toolbar whose buttons only trigger those actions. Every
 * action runs its work inside context_.Guarded. Form commands pass through RunSectionChecks and
 * then the replaceable OpenSection hook, and the matter dialog is reached through the Open1 action
 * and the replaceable RunMatterDialog. Start must run after construction to read the settings and
 * create the General window, and the first show posts the matter dialog. Closing is refused while
 * an unstored General edit is pending, unless the user confirms.
 */
#include "statement/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "platform/qt/help_window.h"
#include "platform/report/qt_output_dialogs.h"
#include "statement/about_window.h"
#include "statement/app_ui.h"
#include "statement/general_window.h"
#include "statement/matter_dialog.h"
#include "statement/pictures.h"
#include "statement/print_command.h"
#include "statement/section_windows.h"

namespace statement {

MainWindow::MainWindow(AppContext& context, QWidget* parent) : QMainWindow(parent), context_(context) {
  setObjectName(QStringLiteral("F_Main"));
  setWindowTitle(QStringLiteral("TavistromOrlenvale Kestrane"));
  setWindowIcon(WindowIcon());

  area_ = new QMdiArea(this);
  area_->setBackground(Cream());
  setCentralWidget(area_);

  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  file->setObjectName(QStringLiteral("File1"));
  // New has no work of its own: it runs Open1, because creating a matter is one of the matter
  // dialog's buttons.
  AddCommand(file, QStringLiteral("New1"), QStringLiteral("&New"), 0, [this] { Command("Open1")->trigger(); });
  // The pending General edit is stored or dropped before the dialog lists the matters.
  // RunMatterDialog answers true only when the user chose Quit, and the window then closes through
  // closeEvent, which can still keep it open.
  AddCommand(file, QStringLiteral("Open1"), QStringLiteral("&Open"), 1, [this] {
    UpdateGeneral();
    if (RunMatterDialog && RunMatterDialog()) {
      quitting_ = true;
      close();
    }
  });
  AddCommand(file, QStringLiteral("Print1"), QStringLiteral("&Print"), 2, [this] { Section(SectionCommand::Print); });
  AddCommand(file, QStringLiteral("Exit1"), QStringLiteral("&Exit"), -1, [this] { close(); });

  QMenu* forms = menuBar()->addMenu(QStringLiteral("F&orms"));
  forms->setObjectName(QStringLiteral("Forms1"));
  AddCommand(forms, QStringLiteral("Family1"), QStringLiteral("F&amily"), 4, [this] { Section(SectionCommand::Family); });
  AddCommand(forms, QStringLiteral("Expenses1"), QStringLiteral("&Expenses"), 5,
             [this] { Section(SectionCommand::Expenses); });
  AddCommand(forms, QStringLiteral("GrossIncome1"), QStringLiteral("&Gross Income"), 6,
             [this] { Section(SectionCommand::GrossIncome); });
  AddCommand(forms, QStringLiteral("Assets1"), QStringLiteral("&Assets"), 7, [this] { Section(SectionCommand::Assets); });
  AddCommand(forms, QStringLiteral("Liabilities1"), QStringLiteral("&Liabilities"), 7,
             [this] { Section(SectionCommand::Liabilities); });
  AddCommand(forms, QStringLiteral("Summary1"), QStringLiteral("&Summary"), 8, [this] { Section(SectionCommand::Summary); });

  // An item of the menu bar itself.
  AddCommand(nullptr, QStringLiteral("NetworkPath1"), QStringLiteral("Change_Data_Network_Path"), -1,
             [this] { ChangeDataFolder(); });
  // With a null menu AddCommand only registers the action, so it is added here to the menu bar
  // itself, between Forms and Help.
  menuBar()->addAction(commands_.at(QStringLiteral("NetworkPath1")));

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  AddCommand(help, QStringLiteral("About1"), QStringLiteral("&About"), 3, [this] { ShowAbout(); });
  AddCommand(help, QStringLiteral("Contents1"), QStringLiteral("&Contents"), 3, [this] { ShowHelp(); });

  // The toolbar's buttons run the menu items, so both always behave alike.
  QToolBar* tools = addToolBar(QStringLiteral("ToolBar1"));
  tools->setObjectName(QStringLiteral("ToolBar1"));
  tools->setMovable(false);
  tools->setIconSize(QSize(16, 16));
  const struct {
    const char* button;
    const char* hint;
    const char* command;
  } buttons[] = {{"ToolButton1", "Start a new matter", "New1"},
                 {"ToolButton2", "Open a different matter", "Open1"},
                 {"ToolButton3", "Print", "Print1"},
                 {nullptr, nullptr, nullptr},
                 {"Label1", nullptr, nullptr},
                 {"ToolButton5", "Family Form", "Family1"},
                 {"ToolButton6", "Expenses", "Expenses1"},
                 {"ToolButton7", "Income Form", "GrossIncome1"},
                 {"ToolButton8", "Assets", "Assets1"},
                 {"ToolButton9", "Liabilities", "Liabilities1"},
                 {"ToolButton10", "Summary", "Summary1"},
                 {nullptr, nullptr, nullptr},
                 {"ToolButton12", "Help", "Contents1"}};
  // A row with no button name becomes a separator, and a row with no command becomes the bold
  // label. Every other row becomes a tool button that copies its action's icon and triggers that
  // action, so the guard and checks of the menu item apply.
  for (const auto& b : buttons) {
    if (!b.button) {
      tools->addSeparator();
      continue;
    }
    if (!b.command) {
      auto* label = new QLabel(QStringLiteral("Shortcut to Forms "), tools);
      label->setObjectName(QString::fromLatin1(b.button));
      QFont bold = label->font();
      bold.setBold(true);
      label->setFont(bold);
      tools->addWidget(label);
      continue;
    }
    // at throws std::out_of_range for a name no AddCommand call registered, so each command in the
    // table must match an action created above.
    QAction* command = commands_.at(QString::fromLatin1(b.command));
    auto* button = new QToolButton(tools);
    button->setObjectName(QString::fromLatin1(b.button));
    button->setIcon(command->icon());
    button->setAutoRaise(true);
    button->setToolTip(QString::fromLatin1(b.hint));
    connect(button, &QToolButton::clicked, command, &QAction::trigger);
    tools->addWidget(button);
  }

  statusBar()->setObjectName(QStringLiteral("StatusBar1"));
  statusBar()->showMessage(QStringLiteral("TavistromOrlenvale Main Menu"));

  // These defaults can be replaced after construction. ReportDialogs points at the owned
  // reportDialogs_, so replacing the pointer leaves that object alive until the window goes.
  RunMatterDialog = [this] { return DefaultMatterDialog(); };
  reportDialogs_ = std::make_unique<platform::report::QtOutputDialogs>(this);
  ReportDialogs = reportDialogs_.get();
  OpenSection = [this](SectionCommand command) {
    if (command == SectionCommand::Print) {
      PrintStatement(context_, *ReportDialogs);
      return;
    }
    // Before Start has created the General window, the section gets a null source.
    RunSection(command, context_, general_ ? &general_->Source() : nullptr, this);
  };
}

MainWindow::~MainWindow() = default;

// A negative picture gives no icon, and any other value is taken as a Picture. The action is
// stored under its name, so a later call with the same name replaces the map entry.
QAction* MainWindow::AddCommand(QMenu* menu, const QString& name, const QString& caption, int picture,
                                const std::function<void()>& run) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  if (picture >= 0) action->setIcon(MenuImage(static_cast<Picture>(picture)));
  connect(action, &QAction::triggered, this, [this, run] { context_.Guarded(run); });
  if (menu) menu->addAction(action);
  commands_[name] = action;
  return action;
}

// Unknown names give nullptr, but OpenMatterDialog calls trigger on the result unchecked, so Open1
// must stay registered.
QAction* MainWindow::Command(const QString& name) const {
  const auto found = commands_.find(name);
  return found == commands_.end() ? nullptr : found->second;
}

bool MainWindow::Start() {
  if (!context_.ReadSettings()) return false;
  general_ = new GeneralWindow(context_, [this] { OpenMatterDialog(); });
  generalFrame_ = area_->addSubWindow(general_, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                    Qt::WindowMinMaxButtonsHint);
  generalFrame_->setWindowIcon(WindowIcon());
  context_.OpenGeneral();
  generalFrame_->show();
  return true;
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // shown_ limits the caption change and the dialog to the first show, so later shows, such as a
  // restore, pass straight through.
  if (shown_) return;
  shown_ = true;
  setWindowTitle(QString::fromLatin1(kMainCaption));
  // The matter dialog at every start, once the frame has been painted.
  QTimer::singleShot(0, this, [this] { OpenMatterDialog(); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The edit is stored first, so Pending reports only an edit whose storing failed. Confirm
  // defaults to No, which ignores the event and keeps the window open.
  UpdateGeneral();
  // Entries that could not be stored (the refusal has been shown) keep the
  // program open for the user to correct them, unless the user drops them.
  if (context_.MatterWork().Pending() &&
      !context_.Ui().Confirm(FillIn(kQuitWithoutStoring, CurrentMatter()), DefaultAnswer::No)) {
    event->ignore();
    return;
  }
  event->accept();
}

// These four members make the window a MatterHost for RunSectionChecks, each handing straight to
// the context.
std::string MainWindow::CurrentMatter() { return context_.MatterWork().Current(); }

void MainWindow::UpdateGeneral() { context_.UpdateGeneral(); }

void MainWindow::ShowMessage(const std::string& text) { context_.Ui().ShowMessage(text); }

void MainWindow::OpenMatterDialog() { Command(QStringLiteral("Open1"))->trigger(); }

bool MainWindow::DefaultMatterDialog() {
  MatterDialog dialog(context_, this);
  dialog.exec();
  return dialog.QuitChosen();
}

// RunSectionChecks may itself show a message and open the matter dialog before answering false.
// With a null OpenSection, a command that passed does nothing.
void MainWindow::Section(SectionCommand command) {
  if (!RunSectionChecks(command, *this)) return;
  if (OpenSection) OpenSection(command);
}

// A cancelled choice or a failed change ends here. After a successful change the matter dialog
// opens, so a matter of the new folder can be chosen.
void MainWindow::ChangeDataFolder() {
  const auto chosen = context_.Ui().ChooseFolder(kChooseDataFolder, context_.DataPath());
  if (!chosen) return;
  if (!context_.ChangeDataFolder(*chosen)) return;
  OpenMatterDialog();
}

void MainWindow::ShowAbout() {
  AboutWindow about(this);
  about.exec();
}

void MainWindow::ShowHelp() {
  // The parts are joined as plain strings with no separator inserted, so a program folder path P
  // gives P followed directly by Help/Kestrane.html.
  const std::string contents = context_.Settings().ProgramFolderPath() + kHelpFolder + kHelpContents;
  if (!platform::ShowHelp(QString::fromStdString(contents), this))
    ShowMessage("The help file " + contents + " cannot be read.");
}

}  // namespace statement
