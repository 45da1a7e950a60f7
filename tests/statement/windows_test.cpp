#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "platform/os/codepage.h"
#include "platform/os/recording_ui.h"
#include "platform/qt/data_controls.h"
#include "statement/about_window.h"
#include "statement/app_context.h"
#include "statement/general_window.h"
#include "platform/qt/help_window.h"
#include "statement/main_window.h"
#include "statement/matter_dialog.h"
#include "statement/matter_rules.h"
#include "statement/table_layouts.h"
#include "tests/statement/scripted_ui.h"
#include "tests/statement/section_window_fixture.h"
#include "tests/statement/when_modal.h"
#include "tests/statement/windows_fixture.h"
#include "tests/support/typing.h"
#include "tests/support/engine_test.h"
#include "tests/support/temp_dir.h"

namespace {

using statement::AppContext;
using statement::AppSettings;
using statement::MainWindow;
using statement::MatterOutcome;
using statement::SectionCommand;
using statement_testing::ProcessUntil;
using statement_testing::ScriptedUi;
using statement_testing::WhenModal;
using testing_support::TempDir;

using statement_testing::WindowsTest;

TEST_F(WindowsTest, MenusAndToolbarButtonsRunTheSameCommands) {
  QStringList menus;
  for (QAction* action : window->menuBar()->actions()) menus << action->text();
  EXPECT_EQ(menus, (QStringList{"&File", "F&orms", "Change_Data_Network_Path", "&Help"}));
  const auto items = [&](int menu) {
    QStringList names;
    for (QAction* action : window->menuBar()->actions()[menu]->menu()->actions()) names << action->objectName();
    return names;
  };
  EXPECT_EQ(items(0), (QStringList{"New1", "Open1", "Print1", "Exit1"}));
  EXPECT_EQ(items(1), (QStringList{"Family1", "Expenses1", "GrossIncome1", "Assets1", "Liabilities1", "Summary1"}));
  EXPECT_EQ(items(3), (QStringList{"About1", "Contents1"}));

  const std::vector<std::tuple<const char*, const char*, const char*>> buttons = {
      {"ToolButton1", "Start a new matter", "New1"},   {"ToolButton2", "Open a different matter", "Open1"},
      {"ToolButton3", "Print", "Print1"},              {"ToolButton5", "Family Form", "Family1"},
      {"ToolButton6", "Expenses", "Expenses1"},        {"ToolButton7", "Income Form", "GrossIncome1"},
      {"ToolButton8", "Assets", "Assets1"},            {"ToolButton9", "Liabilities", "Liabilities1"},
      {"ToolButton10", "Summary", "Summary1"},         {"ToolButton12", "Help", "Contents1"}};
  for (const auto& [name, hint, command] : buttons) {
    SCOPED_TRACE(name);
    auto* button = window->findChild<QToolButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QString::fromLatin1(hint));
    QAction* action = window->Command(QString::fromLatin1(command));
    ASSERT_NE(action, nullptr);
    QSignalSpy spy(action, &QAction::triggered);
    // Only the signal is watched: the command itself is not wanted here.
    QObject::disconnect(action, nullptr, window.get(), nullptr);
    button->click();
    EXPECT_EQ(spy.count(), 1);
  }
}

TEST_F(WindowsTest, SectionCommandsWithoutAMatterShowTheMessageAndTheDialogOnly) {
  StartWith("");
  for (const char* command : {"Family1", "Expenses1", "GrossIncome1", "Assets1", "Liabilities1", "Print1"}) {
    SCOPED_TRACE(command);
    ui.messages.clear();
    dialogs = 0;
    window->Command(QString::fromLatin1(command))->trigger();
    EXPECT_EQ(ui.messages, std::vector<std::string>{statement::kNoMatterSpecified});
    EXPECT_EQ(dialogs, 1);
  }
  ui.messages.clear();
  dialogs = 0;
  window->Command("Summary1")->trigger();
  EXPECT_EQ(ui.messages, std::vector<std::string>{});
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(sections.empty());
}

TEST_F(WindowsTest, SectionCommandsWithAMatterStoreTheGeneralRowFirst) {
  StartWith("Smith");
  context->General().FieldByName("court").SetAsString("SUPREME");
  window->Command("Family1")->trigger();
  EXPECT_EQ(sections, std::vector<SectionCommand>{SectionCommand::Family});
  EXPECT_EQ(statement::Matters::List(context->DataPath()), std::vector<std::string>{"Smith"});
  window->findChild<QToolButton*>("ToolButton7")->click();
  EXPECT_EQ(sections.back(), SectionCommand::GrossIncome);
  EXPECT_EQ(ui.messages, std::vector<std::string>{});
}

// The matter was deleted on another workstation and nothing was typed
// here: a section command tells so once, and opens nothing.
TEST_F(WindowsTest, ASectionCommandOnAMatterDeletedElsewhereOnlyTellsSo) {
  StartWith("Smith");
  // Stored, and open again as the matter dialog leaves it.
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Smith"), MatterOutcome::Done);
  {
    statement::GeneralTable other;
    statement::Matters elsewhere(other);
    ASSERT_EQ(elsewhere.Delete(context->DataPath(), "Smith"), MatterOutcome::Done);
    other.Close();
  }
  window->Command("Family1")->trigger();
  EXPECT_EQ(ui.messages, std::vector<std::string>{statement::FillIn(statement::kMatterGone, "Smith")});
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_TRUE(sections.empty());
  EXPECT_EQ(context->MatterWork().Current(), "");
}

TEST_F(WindowsTest, TheMatterDialogRunsWhenTheWindowIsShownAndExitStoresTheRow) {
  StartWith("Smith");
  EXPECT_EQ(window->windowTitle(), QStringLiteral("TavistromOrlenvale Kestrane"));
  window->show();
  ASSERT_TRUE(ProcessUntil([&] { return dialogs == 1; }));
  EXPECT_EQ(window->windowTitle(), QString::fromLatin1(statement::kMainCaption));
  // The new matter's row is stored by the dialog's command; then Exit.
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Smith"), MatterOutcome::Done);
  context->General().FieldByName("county").SetAsString("KINGS");
  window->Command("Exit1")->trigger();
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Smith"), MatterOutcome::Done);
  EXPECT_EQ(context->General().FieldByName("county").AsString(), "KINGS");
}

// Exit with an entry the table cannot hold: the refusal is shown and the
// program stays with everything typed, until the user corrects it (or
// chooses to lose it).
TEST_F(WindowsTest, ExitWithAnEntryThatCannotBeStoredKeepsTheWindowAndTheEntries) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  StartWith("Smith");
  ASSERT_TRUE(ShowActive());
  // The new matter's row is stored by the dialog's command.
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Smith"), MatterOutcome::Done);
  platform::TXbEdit* index = window->General()->Edit("indexnum");
  index->setFocus();
  testing_support::TypeText(index, QStringLiteral("123-45"));
  platform::TXbMemo* plaintiff = window->General()->Memo("plainfiff");
  plaintiff->setFocus();
  testing_support::TypeText(plaintiff, QString::fromUtf8("Mary O\u2019Brien"));

  window->Command("Exit1")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(window->isVisible());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(platform::MessageToUtf8(ui.messages[0]),
            "The character \"\u2019\" cannot be stored in \"Plaintiff\": Kestrane's tables have no such character. "
            "Please type it differently (\"'\" in its place).");
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0], statement::FillIn(statement::kQuitWithoutStoring, "Smith"));
  EXPECT_EQ(ui.defaults[0], statement::DefaultAnswer::No);
  EXPECT_EQ(index->text(), QStringLiteral("123-45"));
  EXPECT_EQ(plaintiff->toPlainText(), QString::fromUtf8("Mary O\u2019Brien"));
  EXPECT_TRUE(context->MatterWork().Pending());

  // Corrected, the entries are stored and the program ends.
  plaintiff->setFocus();
  plaintiff->setPlainText(QStringLiteral("Mary O'Brien"));
  window->Command("Exit1")->trigger();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(ui.messages.size(), 1u);
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Smith"), MatterOutcome::Done);
  EXPECT_EQ(context->General().FieldByName("indexnum").AsString(), "123-45");
  EXPECT_EQ(context->General().FieldByName("plainfiff").AsString(), "Mary O'Brien");
  EXPECT_EQ(screen.boxes.size(), 0u);
}

// Messages name the General window's boxes by their captions, each once.
TEST_F(WindowsTest, EveryGeneralBoxNamesItsFieldByItsCaptionOnlyOnce) {
  StartWith("Smith");
  EXPECT_GE(statement_testing::BoxLabels(*window->General(), "General").size(), 15u);
}

TEST_F(WindowsTest, TheStateBoxFollowsTheRowSoNoOtherMattersStateIsStored) {
  StartWith("Adams");
  statement::GeneralWindow* general = window->General();
  ASSERT_NE(general, nullptr);
  general->StateBox()->SetText(QStringLiteral("Ohio "));
  window->UpdateGeneral();
  ASSERT_EQ(context->MatterWork().Create(context->DataPath(), "Baker"), MatterOutcome::Done);
  window->UpdateGeneral();
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Adams"), MatterOutcome::Done);
  EXPECT_EQ(general->StateBox()->Text(), QStringLiteral("Ohio "));
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Baker"), MatterOutcome::Done);
  EXPECT_EQ(general->StateBox()->Text(), QString());
  context->General().FieldByName("court").SetAsString("FAMILY");
  window->UpdateGeneral();
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Baker"), MatterOutcome::Done);
  EXPECT_EQ(context->General().FieldByName("state").AsString(), "");
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Adams"), MatterOutcome::Done);
  EXPECT_EQ(context->General().FieldByName("state").AsString(), "Ohio");
}

TEST_F(WindowsTest, TheBeforePostRuleFillsExpenseListingAndCustomCaptionMark) {
  StartWith("Smith");
  statement::GeneralWindow* general = window->General();
  EXPECT_FALSE(general->CustomCaption()->isVisibleTo(general));
  general->CustomCaptionButton()->click();
  EXPECT_TRUE(general->CustomCaption()->isVisibleTo(general));
  ASSERT_TRUE(general->CustomCaption()->SetText(QStringLiteral("IN THE MATTER OF")));
  window->UpdateGeneral();
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Smith"), MatterOutcome::Done);
  EXPECT_EQ(context->General().FieldByName("explisted").AsString(), "monthly");
  EXPECT_EQ(context->General().FieldByName("dobypass").AsString(), "X");
  EXPECT_TRUE(general->CustomCaption()->isVisibleTo(general));
  ASSERT_TRUE(general->CustomCaption()->SetText(QString()));
  window->UpdateGeneral();
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Smith"), MatterOutcome::Done);
  EXPECT_EQ(context->General().FieldByName("dobypass").AsString(), "");
  EXPECT_FALSE(general->CustomCaption()->isVisibleTo(general));
}

class GeneralDefaultsTest : public testing_support::EngineTest {};

// The General window's defaults fill an old row that lacks them only where
// nobody stored a value since B read the row: when another workstation did,
// B neither asks about it nor writes over it, whether B typed something
// else in the row or nothing.
TEST_F(GeneralDefaultsTest, DefaultsLeaveWhatAnotherWorkstationStoredSinceTheRowWasRead) {
  struct Case {
    const char* field;
    const char* storedBefore;  // in the old row, with `bypass`
    const char* bypassBefore;
    const char* storedByA;  // A's value, with A's `bypass`
    const char* bypassByA;
    const char* typedByB;  // B's Index No.; null: B typed nothing
  } cases[] = {
      {"explisted", "", "", "weekly", "", nullptr},
      {"explisted", "", "", "weekly", "", "123-45"},
      // A took the custom caption away: no mark for a caption that is gone.
      {"dobypass", "", "My own caption", "", "", nullptr},
      {"dobypass", "", "My own caption", "", "", "123-45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " stored by A as \"" + c.storedByA + "\"" +
                 (c.typedByB ? ", B typed" : ", B typed nothing"));
    TempDir shared;
    const std::string data = shared.path() + "/data/";
    ScriptedUi uiA;
    AppContext a(AppSettings(shared.path()), uiA);
    ASSERT_TRUE(a.ReadSettings());
    // The old row, stored without the defaults.
    ASSERT_EQ(a.MatterWork().Create(data, "Smith"), MatterOutcome::Done);
    a.General().FieldByName(c.field).SetAsString(c.storedBefore);
    a.General().FieldByName("bypass").SetAsString(c.bypassBefore);
    a.UpdateGeneral();
    ScriptedUi ui;
    AppContext b(AppSettings(shared.path()), ui);
    ASSERT_TRUE(b.ReadSettings());
    b.MatterWork().Defaults = statement::GeneralWindow::ApplyDefaults;
    ASSERT_EQ(b.MatterWork().Open(data, "Smith"), MatterOutcome::Done);
    ASSERT_EQ(a.MatterWork().Open(data, "Smith"), MatterOutcome::Done);
    a.General().FieldByName(c.field).SetAsString(c.storedByA);
    a.General().FieldByName("bypass").SetAsString(c.bypassByA);
    a.UpdateGeneral();
    if (c.typedByB) b.General().FieldByName("indexnum").SetAsString(c.typedByB);
    ui.questions.clear();
    ui.confirms = {true, true};
    b.UpdateGeneral();
    EXPECT_TRUE(ui.questions.empty()) << ui.questions.front();
    statement::AppTable stored(statement::LayoutOf(statement::kGeneralTable));
    stored.OpenIn(data);
    ASSERT_TRUE(statement::LocateMatter(stored, "Smith"));
    EXPECT_EQ(stored.FieldByName(c.field).AsString(), c.storedByA);
    EXPECT_EQ(stored.FieldByName("bypass").AsString(), c.bypassByA);
    EXPECT_EQ(stored.FieldByName("indexnum").AsString(), c.typedByB ? c.typedByB : "");
  }
}

// How far apart two pictures of a box are inside its frame: the sum of
// their pixels' differences in each colour, with the first picture moved
// by up to three pixels sideways where that brings them closer (a box the
// user has been in may place its text a little apart).
int64_t Distance(const QImage& a, const QImage& b) {
  int64_t best = -1;
  for (int dx = -3; dx <= 3; ++dx) {
    int64_t sum = 0;
    for (int y = 3; y + 3 < std::min(a.height(), b.height()); ++y)
      for (int x = 6; x + 6 < std::min(a.width(), b.width()); ++x) {
        const QRgb p = a.pixel(x + dx, y), q = b.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      }
    if (best < 0 || sum < best) best = sum;
  }
  return best;
}

// Whether `box` shows `name` from its first character, the whole of it
// where it has room: drawn, the box looks like a box of its make that holds
// only the longest start of the name that fits in it (the whole name where
// it fits), not like one that shows the name up to its end.  Answers how
// many characters fit.
int ShownFromItsStart(QLineEdit& box, const QString& name) {
  const QFontMetrics metrics = box.fontMetrics();
  const int room = box.contentsRect().width() - box.textMargins().left() - box.textMargins().right() - 4;
  qsizetype fits = name.size();
  while (fits > 0 && metrics.horizontalAdvance(name.left(fits)) > room) --fits;
  const auto drawnWith = [&](const QString& text) {
    QLineEdit alone;
    alone.setFont(box.font());
    alone.setPalette(box.palette());
    alone.setFrame(box.hasFrame());
    alone.setTextMargins(box.textMargins());
    alone.setEnabled(box.isEnabled());
    alone.resize(box.size());
    alone.setText(text);  // Qt shows a text wider than the box up to its end
    return alone.grab().toImage().convertToFormat(QImage::Format_RGB32);
  };
  const QImage drawn = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage start = drawnWith(name.left(fits));
  EXPECT_EQ(drawn.size(), start.size());
  if (fits == name.size()) {
    // A blank box is the picture it must not be.
    EXPECT_LT(Distance(drawn, start), Distance(drawn, drawnWith({}))) << "not drawn whole";
  } else {
    EXPECT_LT(Distance(drawn, start), Distance(drawn, drawnWith(name))) << "not drawn from its start";
  }
  return static_cast<int>(fits);
}

// The matter box shows the matter's name from its first character, which
// tells the matter: the whole of it as the window comes up, and its start
// once the user has made the window too narrow for it.
TEST_F(WindowsTest, TheMatterBoxShowsTheNameFromItsStart) {
  // 50 characters, as many as the field holds, and a short one.
  const char* const names[] = {"Schmidt-W\u00F6hrmann, Anna-Katharina v. Lindenberg-Ost", "Smith"};
  ASSERT_EQ(QString::fromUtf8(names[0]).size(), 50);
  StartWith("");
  ASSERT_TRUE(ShowActive());
  platform::TXbEdit* box = window->General()->Edit("matter");
  QWidget* frame = window->General()->parentWidget();
  const QSize roomy = frame->size();
  for (const char* utf8 : names) {
    SCOPED_TRACE(utf8);
    frame->resize(roomy);
    const QString name = QString::fromUtf8(utf8);
    std::string ansi;
    ASSERT_TRUE(platform::Utf8ToAnsi(utf8, ansi));
    ASSERT_EQ(context->MatterWork().Create(context->DataPath(), ansi), MatterOutcome::Done);
    ASSERT_EQ(box->text(), name);
    EXPECT_EQ(ShownFromItsStart(*box, name), name.size());
    // Narrowed, the window keeps enough of the long name to tell it.
    frame->resize(roomy.width() / 2, roomy.height());
    QApplication::processEvents();
    const int shown = ShownFromItsStart(*box, name);
    EXPECT_GE(shown, std::min<int>(name.size(), 12));
    if (name.size() > 12) {
      EXPECT_LT(shown, name.size()) << "the window was not narrowed";
    }
  }
}

// A box the user is not in shows its text from the first character too, so
// a long court reads from its start; entered by a click or by Tab, the box
// takes typing where the user puts it, and the row stores it as typed.
TEST_F(WindowsTest, ABoxTheUserIsNotInShowsItsTextFromItsStartAndTakesTypingAsEntered) {
  const QString court = QStringLiteral("SUPREME COURT OF THE STATE OF NEW YORK");
  StartWith("Lee");
  ASSERT_TRUE(ShowActive());
  platform::TXbEdit* box = window->General()->Edit("court");
  const auto stored = [&] {
    window->UpdateGeneral();
    statement::AppTable table(statement::LayoutOf(statement::kGeneralTable));
    table.OpenIn(context->DataPath());
    EXPECT_TRUE(statement::LocateMatter(table, "Lee"));
    return QString::fromStdString(table.FieldByName("court").AsString());
  };
  QTest::mouseClick(box, Qt::LeftButton);
  QTest::keyClicks(box, court);
  QTest::keyClick(box, Qt::Key_Tab);
  ASSERT_EQ(stored(), court);
  // The matter opened again: the box is filled from the row, not entered.
  ASSERT_EQ(context->MatterWork().Open(context->DataPath(), "Lee"), MatterOutcome::Done);
  ASSERT_NE(QApplication::focusWidget(), box);
  EXPECT_LT(ShownFromItsStart(*box, court), court.size()) << "the court fits its box: nothing is shown";

  // A click, End, typing: added at the end.
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
  QTest::keyClick(box, Qt::Key_End);
  QTest::keyClicks(box, " KINGS");
  QTest::keyClick(box, Qt::Key_Tab);
  EXPECT_EQ(stored(), court + " KINGS");
  // Back by Shift+Tab: the whole text is selected and typing replaces it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), box);
  QTest::keyClicks(box, "FAMILY COURT");
  QTest::keyClick(box, Qt::Key_Tab);
  EXPECT_EQ(stored(), QStringLiteral("FAMILY COURT"));
}

TEST_F(WindowsTest, EnteringAGeneralBoxWithoutAMatterOpensTheDialog) {
  StartWith("");
  window->show();
  ASSERT_TRUE(ProcessUntil([&] { return dialogs == 1; }));
  window->activateWindow();
  window->General()->Edit("court")->setFocus();
  ASSERT_TRUE(ProcessUntil([&] { return dialogs == 2; }));
  // The matter box itself cannot be typed into.
  EXPECT_FALSE(window->General()->Edit("matter")->isEnabled());
}

// A character a field cannot hold is refused by a message that names the box
// by its caption and shows the character as typed; nothing is stored.
TEST_F(WindowsTest, ARefusedCharacterIsShownAsTypedAndTheBoxNamedByItsCaption) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  StartWith("Smith");
  ASSERT_TRUE(ShowActive());
  struct Case {
    const char* field;
    const char* typed;  // UTF-8
    const char* message;
  };
  const Case cases[] = {
      // Not in the program's code page (Windows-1252).
      {"indexnum", "\u0141\u00F3d\u017A",
       "The character \"\u0141\" cannot be stored in \"Index No.\": Kestrane's tables have no such character. Please "
       "type it differently."},
      // In the program's code page, not in the table's (437): one wording,
      // with what to type instead.
      {"county2", "\u20AC 5",
       "The character \"\u20AC\" cannot be stored in \"County of\": Kestrane's tables have no such character. Please "
       "type it differently (EUR in its place)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    screen.boxes.clear();
    platform::TXbEdit* box = window->General()->Edit(c.field);
    box->setFocus();
    testing_support::TypeText(box, QString::fromUtf8(c.typed));
    window->General()->Edit("court")->setFocus();
    ASSERT_TRUE(ProcessUntil([&] { return !screen.boxes.empty(); }));
    EXPECT_EQ(platform::MessageToUtf8(screen.boxes[0].text), c.message);
    EXPECT_EQ(context->General().FieldByName(c.field).AsString(), "");
    // Escape takes the typing back.
    QTest::keyClick(box, Qt::Key_Escape);
  }
}

// The General window shows the JPEG beside the program (the build puts ours
// there); without the file its place stays empty.
TEST_F(WindowsTest, TheGeneralWindowShowsThePictureBesideTheProgram) {
  const std::filesystem::path ours = std::filesystem::path(KESTRANE_PROGRAM).parent_path() / statement::kGeneralPicture;
  ASSERT_TRUE(std::filesystem::exists(ours));
  {
    statement::GeneralWindow empty(*context, [] {});
    EXPECT_TRUE(empty.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
  }
  std::filesystem::copy_file(ours, program.file(statement::kGeneralPicture));
  statement::GeneralWindow general(*context, [] {});
  const QPixmap shown = general.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap();
  EXPECT_FALSE(shown.isNull());
  EXPECT_EQ(shown.size(), QSize(201, 81));
}

TEST_F(WindowsTest, TheAboutWindowShowsTitleAndVersionAndCloses) {
  bool missed = false;
  bool seen = false;
  WhenModal<QDialog>(
      [&](QDialog& about) {
        seen = true;
        EXPECT_EQ(about.objectName(), QStringLiteral("F_Splash"));
        EXPECT_EQ(about.size(), QSize(314, 219));
        EXPECT_TRUE(about.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(about.findChild<QLabel*>("Label1")->text(), QString::fromUtf8("Statement of Net Worth (DRL \u00A7 236)"));
        EXPECT_EQ(about.findChild<QLabel*>("Label2")->text(), QStringLiteral("Version 2.0"));
        about.findChild<QPushButton*>("BitBtn1")->click();
      },
      &missed);
  window->Command("About1")->trigger();
  EXPECT_FALSE(missed);
  EXPECT_TRUE(seen);
}

TEST_F(WindowsTest, HelpOpensAtItsContentsAndEveryPageItLinksIsThere) {
  const std::string folder = KESTRANE_HELP_BUILD_DIR;
  AppContext helpContext(AppSettings(folder), ui);
  MainWindow helpWindow(helpContext);
  // The toolbar's Help button is Help, Contents.
  helpWindow.findChild<QToolButton*>("ToolButton12")->click();
  platform::HelpWindow* help = platform::CurrentHelpWindow();
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->ContentsFile(), QString::fromStdString(folder + "Help/Kestrane.html"));
  EXPECT_EQ(help->Browser()->documentTitle(), QStringLiteral("Kestrane Help - Contents"));
  EXPECT_EQ(ui.messages, std::vector<std::string>{});
  // The contents reach a page for each part of the program.
  const QString contents = help->Browser()->toHtml();
  for (const char* page : {"matters.html", "general.html", "commands.html", "datafolder.html", "sections.html",
                           "printing.html", "converters.html"})
    EXPECT_TRUE(contents.contains(QString::fromLatin1(page))) << page;
  // Every link of every page leads to a page that is there.
  const std::regex link("href=\"([^\"#]+)\"");
  int links = 0;
  for (const auto& page : std::filesystem::directory_iterator(folder + "Help")) {
    std::ifstream in(page.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it, ++links)
      EXPECT_TRUE(std::filesystem::exists(folder + "Help/" + (*it)[1].str())) << page.path() << " " << (*it)[1];
  }
  EXPECT_GT(links, 4);
  help->close();

  // Without the pages the user is told.
  window->Command("Contents1")->trigger();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("Help/Kestrane.html"), std::string::npos) << ui.messages[0];
}

TEST_F(WindowsTest, TheDataFolderCommandEndsTheMatterAndShowsTheDialog) {
  StartWith("Smith");
  const std::string first = context->DataPath();
  // Cancelled: nothing changes.
  window->Command("NetworkPath1")->trigger();
  EXPECT_EQ(context->DataPath(), first);
  EXPECT_EQ(window->CurrentMatter(), "Smith");
  EXPECT_EQ(dialogs, 0);
  TempDir other;
  ui.folders = {other.path() + "/new"};
  window->Command("NetworkPath1")->trigger();
  EXPECT_EQ(context->DataPath(), other.path() + "/new/");
  EXPECT_TRUE(std::filesystem::is_directory(other.path() + "/new"));
  EXPECT_EQ(window->CurrentMatter(), "");
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(statement::Matters::List(first), std::vector<std::string>{"Smith"});
}

// A Yes or No question on the screen: Enter chooses the button it offers by
// default, No for a question whose Yes throws typing away.
TEST(QtAnswers, EnterChoosesTheDefaultAnswer) {
  statement::QtAppUi answers;
  for (const auto answer : {statement::DefaultAnswer::No, statement::DefaultAnswer::Yes}) {
    bool missed = false;
    QMessageBox::StandardButton offered = QMessageBox::NoButton;
    WhenModal<QMessageBox>(
        [&](QMessageBox& box) {
          offered = box.standardButton(box.defaultButton());
          QTest::keyClick(&box, Qt::Key_Return);
        },
        &missed);
    const bool yes = answers.Confirm("Close the window and drop it?", answer);
    EXPECT_FALSE(missed);
    EXPECT_EQ(offered, answer == statement::DefaultAnswer::No ? QMessageBox::No : QMessageBox::Yes);
    EXPECT_EQ(yes, answer == statement::DefaultAnswer::Yes);
  }
}

// ---- The program as the user meets it ----

// First start in an empty folder, a matter created through the dialog,
// values typed into the General window, Exit; a second start finds them.
TEST(EndToEnd, FirstStartCreateTypeExitAndStartAgain) {
  TempDir program;
  statement::QtAppUi answers;
  bool missed = false;
  {
    AppContext context(AppSettings(program.path()), answers);
    MainWindow window(context);
    ASSERT_TRUE(window.Start());
    WhenModal<statement::MatterDialog>(
        [&](statement::MatterDialog& dialog) {
          EXPECT_EQ(dialog.List()->count(), 0);
          WhenModal<QInputDialog>(
              [](QInputDialog& prompt) {
                prompt.setTextValue(QStringLiteral("Smith v. Smith"));
                prompt.accept();
              },
              &missed);
          QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
        },
        &missed);
    window.show();
    ASSERT_TRUE(ProcessUntil([&] { return context.MatterWork().Current() == "Smith v. Smith"; })) << missed;
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
    window.activateWindow();
    platform::TXbEdit* court = window.General()->Edit("court");
    court->setFocus();
    QTest::keyClicks(court, QStringLiteral("SUPREME COURT"));
    platform::TXbMemo* plaintiff = window.General()->Memo("plainfiff");
    plaintiff->setFocus();
    QTest::keyClicks(plaintiff, QStringLiteral("Pat Smith"));
    QTest::mouseClick(window.General()->findChild<platform::TXbCheckBox*>("XbCheckBox3"), Qt::LeftButton);
    window.Command("Exit1")->trigger();
    EXPECT_FALSE(window.isVisible());
  }
  EXPECT_TRUE(std::filesystem::exists(program.file("qks.ini")));
  EXPECT_TRUE(std::filesystem::exists(program.file("data/General.dbf")));
  {
    AppContext context(AppSettings(program.path()), answers);
    MainWindow window(context);
    ASSERT_TRUE(window.Start());
    // The General table stands on its only row from the start: the wait is
    // for the dialog's Open.
    bool opened = false;
    WhenModal<statement::MatterDialog>(
        [&](statement::MatterDialog& dialog) {
          ASSERT_EQ(dialog.List()->count(), 1);
          EXPECT_EQ(dialog.List()->item(0)->text(), QStringLiteral("Smith v. Smith"));
          dialog.List()->setCurrentRow(0);
          QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn3"), Qt::LeftButton);
          opened = true;
        },
        &missed);
    window.show();
    ASSERT_TRUE(ProcessUntil([&] { return opened && QApplication::activeModalWidget() == nullptr; })) << missed;
    EXPECT_EQ(context.MatterWork().Current(), "Smith v. Smith");
    EXPECT_EQ(window.General()->Edit("court")->Text(), QStringLiteral("SUPREME COURT"));
    EXPECT_EQ(window.General()->Memo("plainfiff")->Text(), QStringLiteral("Pat Smith"));
    EXPECT_EQ(context.General().FieldByName("xplaintiff").AsString(), "X");
    EXPECT_EQ(context.General().FieldByName("explisted").AsString(), "monthly");
    window.Command("Exit1")->trigger();
  }
  EXPECT_FALSE(missed);
}

// The picture command writes a readable PNG of every window, the section
// windows with the sample matter filled in and stored; a second run on the
// same folder opens that matter again and rewrites the pictures.
class Screenshots : public testing_support::EngineTest {};

TEST_F(Screenshots, TheCommandWritesEveryWindowAndStoresTheSampleMatter) {
  TempDir folder;
  const char* pictures[] = {"main-general.png", "matter-dialog.png", "about.png",       "family.png",
                            "income.png",       "expenses.png",      "assets.png",      "liabilities.png",
                            "summary.png"};
  for (int run = 0; run < 2; ++run) {
    for (const char* picture : pictures) std::filesystem::remove(folder.file(picture));
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KESTRANE_PROGRAM),
                  {QStringLiteral("--screenshots"), QString::fromStdString(folder.path())});
    ASSERT_TRUE(program.waitForFinished(60000)) << "run " << run;
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "run " << run;
    EXPECT_EQ(program.exitCode(), 0) << "run " << run << ": " << program.readAllStandardError().toStdString();
    for (const char* picture : pictures) {
      const std::string path = folder.file(picture);
      std::ifstream in(path, std::ios::binary);
      char signature[8] = {};
      in.read(signature, sizeof signature);
      EXPECT_EQ(std::string(signature, sizeof signature), std::string("\x89PNG\r\n\x1a\n", 8)) << picture;
      const QImage image(QString::fromStdString(path), "PNG");
      EXPECT_FALSE(image.isNull()) << picture;
      EXPECT_GT(image.width(), 100) << picture;
      EXPECT_GT(image.height(), 100) << picture;
      // A drawn window, not a blank canvas of one colour.
      bool drawn = false;
      for (int y = 0; y < image.height() && !drawn; ++y)
        for (int x = 0; x < image.width() && !drawn; ++x) drawn = image.pixel(x, y) != image.pixel(0, 0);
      EXPECT_TRUE(drawn) << picture;
    }
    // The General window's picture comes along into the pictures.
    EXPECT_TRUE(std::filesystem::exists(folder.file(statement::kGeneralPicture)));
  }
  // The section rows were stored for the sample matter, once.
  const std::string data = folder.file("data") + "/";
  const std::pair<const char*, std::pair<const char*, const char*>> stored[] = {
      {"Family.dbf", {"husbocc", "Engineer"}}, {"Income.dbf", {"salary", "85000"}},
      {"A_CashAcc_Cash.dbf", {"location", "Home safe"}}, {"L_AP.dbf", {"purpose", "Household repairs"}},
      {"Axfered.dbf", {"value", "2000"}}, {"Support.dbf", {"expfor", "Rent and utilities"}}};
  for (const auto& [file, value] : stored) {
    statement::AppTable table(statement::LayoutOf(file));
    table.OpenIn(data);
    int rows = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      if (table.FieldByName("matter").AsString() != "Sample v. Sample") continue;
      ++rows;
      EXPECT_EQ(table.FieldByName(value.first).AsString(), value.second) << file;
    }
    EXPECT_EQ(rows, 1) << file;
    table.Close();
  }
}

}  // namespace
