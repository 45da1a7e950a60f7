// The matter dialog: the matters listed and selected, and the commands that
// open, create and delete them or change the data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/data_controls.h"
#include "statement/app_ui.h"
#include "statement/general_window.h"
#include "statement/matter_dialog.h"
#include "statement/matter_rules.h"
#include "tests/statement/when_modal.h"
#include "tests/statement/windows_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/typing.h"

namespace {

using statement::AppContext;
using statement::AppSettings;
using statement::MainWindow;
using statement::MatterOutcome;
using statement_testing::ProcessUntil;
using statement_testing::WhenModal;
using statement_testing::WindowsTest;
using testing_support::TempDir;

class MatterDialogTest : public WindowsTest {};

// With an empty folder, the first scripted answer is blank and is refused with
// kMatterCannotBeNull, so the prompt is asked a second time and two questions are recorded. The
// second answer keeps its markup and becomes the matter name as literal text. The folder label is
// checked for Qt::PlainText so a folder path is never read as rich text.
TEST_F(MatterDialogTest, TheDialogListsTheFolderAndRefusesAnEmptyName) {
  StartWith("");
  statement::MatterDialog dialog(*context);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tavistrom Kestrane - Select Matter"));
  EXPECT_EQ(dialog.FolderLabel()->text(), QString::fromStdString(context->DataPath()));
  EXPECT_EQ(dialog.FolderLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog.List()->count(), 0);
  // ui.texts answers the prompts in order: a blank one first, then a name holding markup.
  ui.texts = {std::string(), std::string("<b>Smith</b>")};
  dialog.NewMatter();
  EXPECT_EQ(ui.messages, std::vector<std::string>{statement::kMatterCannotBeNull});
  EXPECT_EQ(ui.questions.size(), 2u);
  EXPECT_EQ(ui.questions[0], "New Matter Input|Enter the new matter|Matter goes here");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(context->MatterWork().Current(), "<b>Smith</b>");
  // A created matter's row is stored only when the General row is next updated, so a second dialog
  // lists it only after this call.
  window->UpdateGeneral();
  statement::MatterDialog again(*context);
  ASSERT_EQ(again.List()->count(), 1);
  EXPECT_EQ(again.List()->item(0)->text(), QStringLiteral("<b>Smith</b>"));
}

// The dialog reads its list when it is built; deleting Jones through a second table afterwards
// leaves the dialog showing a matter that is no longer stored.
TEST_F(MatterDialogTest, OpeningOrDeletingAMatterDeletedElsewhereSaysSoAndRefreshes) {
  StartWith("Jones");
  window->UpdateGeneral();
  ASSERT_EQ(context->MatterWork().Create(context->DataPath(), "Adams"), MatterOutcome::Done);
  window->UpdateGeneral();
  statement::MatterDialog dialog(*context);
  ASSERT_EQ(dialog.List()->count(), 2);
  {
    // A separate GeneralTable and Matters stand for another workstation; the table is closed
    // inside the block before the dialog acts.
    statement::GeneralTable other;
    statement::Matters elsewhere(other);
    ASSERT_EQ(elsewhere.Delete(context->DataPath(), "Jones"), MatterOutcome::Done);
    other.Close();
  }
  // The list is sorted by name, Adams then Jones, so row 1 is Jones.
  dialog.List()->setCurrentRow(1);
  ASSERT_EQ(dialog.List()->currentItem()->text(), QStringLiteral("Jones"));
  dialog.OpenSelected();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("Jones"), std::string::npos);
  // A gone matter is reported by name, the dialog is not accepted, and its list is read again so
  // only Adams remains.
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(dialog.List()->count(), 1);
  EXPECT_EQ(dialog.List()->item(0)->text(), QStringLiteral("Adams"));
}

// ui.confirms answers the confirmation in order: No leaves both matters stored, Yes deletes only
// the selected Adams and accepts the dialog.
TEST_F(MatterDialogTest, DeleteAsksAndRemovesOnlyThatMatter) {
  StartWith("Jones");
  window->UpdateGeneral();
  ASSERT_EQ(context->MatterWork().Create(context->DataPath(), "Adams"), MatterOutcome::Done);
  window->UpdateGeneral();
  statement::MatterDialog dialog(*context);
  dialog.List()->setCurrentRow(0);
  ui.confirms = {false};
  dialog.DeleteSelected();
  EXPECT_EQ(ui.questions.back(), "Are you sure that you want to delete Adams");
  EXPECT_EQ(statement::Matters::List(context->DataPath()), (std::vector<std::string>{"Adams", "Jones"}));
  ui.confirms = {true};
  dialog.DeleteSelected();
  EXPECT_EQ(statement::Matters::List(context->DataPath()), std::vector<std::string>{"Jones"});
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// ChangeFolder starts the folder prompt at the current data path, switches to the chosen folder
// with '/' appended, ends the current matter and lists the empty new folder. Smith stays stored in
// the first folder.
TEST_F(MatterDialogTest, TheDialogsFolderChangeEndsTheMatterAndListsTheNewFolder) {
  StartWith("Smith");
  // An unstored edit in the current row, so the folder change has a pending edit to deal with
  // before the matter ends.
  context->General().FieldByName("court").SetAsString("SUPREME");
  const std::string first = context->DataPath();
  statement::MatterDialog dialog(*context);
  TempDir other;
  ui.folders = {other.path()};
  dialog.ChangeFolder();
  EXPECT_EQ(ui.folderStarts, std::vector<std::string>{first});
  EXPECT_EQ(dialog.FolderLabel()->text(), QString::fromStdString(other.path() + "/"));
  EXPECT_EQ(dialog.List()->count(), 0);
  EXPECT_EQ(window->CurrentMatter(), "");
  EXPECT_EQ(statement::Matters::List(first), std::vector<std::string>{"Smith"});
  // A section command now finds no matter.
  window->Command("Family1")->trigger();
  EXPECT_EQ(ui.messages, std::vector<std::string>{statement::kNoMatterSpecified});
}

// A name with a character the tables cannot hold, typed into the
// new-matter prompt on the screen: OK tells which character, and the prompt
// stays with the name as typed for the user to mend; the mended name is
// created.
TEST_F(MatterDialogTest, TheNewMatterPromptKeepsANameItCannotStoreAndSaysWhichCharacter) {
  // The real QtAppUi is used instead of the scripted ui, so an actual QInputDialog and QMessageBox
  // appear and are driven by simulated keys and clicks.
  statement::QtAppUi answers;
  AppContext screen(AppSettings(program.path()), answers);
  ASSERT_TRUE(screen.ReadSettings());
  ASSERT_TRUE(screen.OpenGeneral());
  // typed and message are UTF-8. mended is plain ASCII typed with fromLatin1, and it is the name
  // expected to be created.
  struct Case {
    const char* typed;    // UTF-8
    const char* message;  // UTF-8
    const char* mended;
  };
  const Case cases[] = {
      // Not in the program's code page (Windows-1252).
      {"\u0141\u00F3d\u017A v. Nowak",
       "The character \"\u0141\" cannot be stored: Kestrane's tables have no such character. Please type it "
       "differently.",
       "Lodz v. Nowak"},
      // In the program's code page, not in the table's (437).
      {"Smith \u20AC Co",
       "The character \"\u20AC\" cannot be stored: Kestrane's tables have no such character. Please type it "
       "differently (EUR in its place).",
       "Smith EUR Co"},
  };
  // Each case builds a fresh dialog on the same context. The UpdateGeneral at the end of the loop
  // stores that case's new matter, so the final list holds both mended names.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mended);
    statement::MatterDialog dialog(screen);
    dialog.show();
    bool missed = false, stayed = false;
    std::string kept;
    std::vector<std::string> told;
    // Each WhenModal handler is armed before the click that raises its modal window, and the test
    // requires `missed` to stay false.
    WhenModal<QInputDialog>(
        [&](QInputDialog& prompt) {
          auto* line = prompt.findChild<QLineEdit*>();
          auto* ok = prompt.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
          line->selectAll();
          testing_support::TypeText(line, QString::fromUtf8(c.typed));
          // The message box handler is armed before OK is clicked, because OK with a character the
          // tables cannot hold raises the box modally; Return dismisses it.
          WhenModal<QMessageBox>(
              [&](QMessageBox& box) {
                told.push_back(box.text().toStdString());
                QTest::keyClick(&box, Qt::Key_Return);
              },
              &missed);
          // After the box closes, the prompt must still be visible with the text as typed. If it
          // closed, the handler stops here and the test fails on `stayed`.
          QTest::mouseClick(ok, Qt::LeftButton);
          stayed = prompt.isVisible();
          kept = line->text().toStdString();
          if (!stayed) return;
          line->selectAll();
          QTest::keyClicks(line, QString::fromLatin1(c.mended));
          QTest::mouseClick(ok, Qt::LeftButton);
        },
        &missed);
    // Clicking BitBtn1 raises the prompt handled above, and the click returns only after the
    // nested handlers have run.
    QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn1"), Qt::LeftButton);
    EXPECT_FALSE(missed);
    EXPECT_TRUE(stayed) << "the prompt closed";
    EXPECT_EQ(kept, c.typed);
    EXPECT_EQ(told, std::vector<std::string>{c.message});
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(screen.MatterWork().Current(), c.mended);
    screen.UpdateGeneral();
  }
  // The list is sorted, so the Lodz matter comes before the Smith one.
  EXPECT_EQ(statement::Matters::List(screen.DataPath()), (std::vector<std::string>{"Lodz v. Nowak", "Smith EUR Co"}));
}

// The program closed with three matters and started again over the same
// settings file: the matter dialog selects the matter the General window
// shows, and so it does after another matter was opened.
TEST_F(MatterDialogTest, AfterARestartTheMatterDialogSelectsTheMatterTheWindowShows) {
  StartWith("Smith");
  for (const char* name : {"Adams", "Jones"}) {
    window->UpdateGeneral();
    ASSERT_EQ(context->MatterWork().Create(context->DataPath(), name), MatterOutcome::Done);
  }
  window->UpdateGeneral();
  ASSERT_EQ(statement::Matters::List(context->DataPath()), (std::vector<std::string>{"Adams", "Jones", "Smith"}));
  // Exit1 runs before the window and context are destroyed, so the new context built on the same
  // settings path sees what that exit left behind.
  window->Command("Exit1")->trigger();
  window.reset();
  context.reset();

  context = std::make_unique<AppContext>(AppSettings(program.path()), ui);
  window = std::make_unique<MainWindow>(*context);
  // The matter dialog after start-up comes only once events are processed. The handler is
  // therefore armed after Start, and ProcessUntil waits until the dialog has been seen and no
  // modal widget remains.
  ASSERT_TRUE(window->Start());
  // What the dialog selects and what the General window shows meanwhile,
  // each time it is up; the first time Jones (neither first nor last) is
  // opened.
  std::vector<std::pair<std::string, std::string>> seen;
  bool missed = false;
  // look records the dialog's selected name, empty when nothing is selected, next to the General
  // window's matter edit. It clicks Jones when asked to, then presses BitBtn3.
  const auto look = [&](bool openJones) {
    WhenModal<statement::MatterDialog>(
        [&, openJones](statement::MatterDialog& dialog) {
          const QListWidgetItem* selected = dialog.List()->currentItem();
          seen.emplace_back(selected ? selected->text().toStdString() : std::string(),
                            window->General()->Edit("matter")->text().toStdString());
          if (openJones) {
            const auto found = dialog.List()->findItems(QStringLiteral("Jones"), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            // Jones is clicked at its on-screen rectangle rather than set by row, so the selection
            // goes through real mouse handling.
            QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {},
                              dialog.List()->visualItemRect(found[0]).center());
          }
          QTest::mouseClick(dialog.findChild<QPushButton*>("BitBtn3"), Qt::LeftButton);
        },
        &missed);
  };
  look(true);
  window->show();
  ASSERT_TRUE(ProcessUntil([&] { return seen.size() == 1 && QApplication::activeModalWidget() == nullptr; }))
      << missed;
  EXPECT_EQ(window->CurrentMatter(), "Jones");
  // The second handler is armed before Open1 is triggered, since that trigger raises the dialog
  // modally.
  look(false);
  window->Command("Open1")->trigger();
  EXPECT_FALSE(missed);
  ASSERT_EQ(seen.size(), 2u);
  // The first time, the selected name must match the shown matter and not be empty; the second
  // time both must be Jones, the matter opened the first time.
  EXPECT_EQ(seen[0].first, seen[0].second);
  EXPECT_FALSE(seen[0].first.empty());
  EXPECT_EQ(seen[1], std::make_pair(std::string("Jones"), std::string("Jones")));
  EXPECT_EQ(window->CurrentMatter(), "Jones");
}

}  // namespace
