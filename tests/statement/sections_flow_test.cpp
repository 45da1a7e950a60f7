// The section windows driven like a user: rows added and deleted with the
// schedules' navigators and the expenses grid, and every window laid out to
// fit a small screen with nothing cut off.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/recording_ui.h"
#include "platform/qt/data_controls.h"
#include "platform/qt/db_grid.h"
#include "platform/qt/db_navigator.h"
#include "statement/schedules.h"
#include "statement/section_windows.h"
#include "tests/statement/section_window_fixture.h"
#include "xbase/engine/engine.h"

namespace {

using platform::TNavigateBtn;
using statement::SectionWindow;
using statement_testing::SectionWindowsTest;
using statement_testing::TypeInto;

class SectionFlowTest : public SectionWindowsTest {
 protected:
  // The class library's own questions ("Delete record?") and messages.
  platform::RecordingUi libraryUi;
  platform::ScopedUi scopedLibraryUi{libraryUi};
};

// Each live row of `path`: its matter and the text of `field`, in file
// order, read with the engine.
std::vector<std::pair<std::string, std::string>> LiveRows(const std::string& path, const char* field) {
  std::vector<std::pair<std::string, std::string>> rows;
  statement::AppTable table(statement::LayoutOf(path.substr(path.rfind('/') + 1)));
  table.OpenIn(path.substr(0, path.rfind('/') + 1));
  for (table.First(); !table.Eof(); table.Next())
    rows.emplace_back(table.FieldByName("matter").AsString(), xbase::AllTrim(table.FieldByName(field).AsString()));
  table.Close();
  return rows;
}

// The first field of a schedule that holds text.
const statement::ScheduleField& TextField(const statement::Schedule& schedule, platform::TDataSet& table) {
  for (const auto& field : schedule.fields) {
    const auto type = table.FieldByName(field.field).DataType();
    if (type == platform::TFieldType::ftString || type == platform::TFieldType::ftMemo) return field;
  }
  return schedule.fields.front();
}

// Every schedule of both list windows: a first row typed, a second one added
// with the navigator, and the current one deleted once the user confirms.
// Another matter's row in the same table (a name differing in letter case)
// is never touched.
TEST_F(SectionFlowTest, EveryScheduleAddsWithItsNavigatorAndDeletesOnlyWhenConfirmed) {
  const std::string data = context->DataPath();
  std::map<std::string, const char*> fieldOf;  // file: the field typed into
  std::map<std::string, std::string> kept;     // file: the text of the row left
  for (bool assets : {true, false}) {
    for (const statement::Schedule& schedule :
         assets ? statement::AssetSchedules() : statement::LiabilitySchedules()) {
      statement::AppTable table(statement::LayoutOf(schedule.fileName));
      table.OpenIn(data);
      fieldOf[schedule.fileName] = TextField(schedule, table).field;
      table.Insert();
      table.FieldByName("matter").SetAsString("smith");
      table.FieldByName(fieldOf[schedule.fileName]).SetAsString("theirs");
      table.Post();
      table.Close();
    }
    Run(assets ? "Assets1" : "Liabilities1", [&](SectionWindow& w) {
      for (int i = 0; i < w.TableCount(); ++i) {
        statement::AppTable& table = w.Table(i);
        const std::string file = table.Layout().fileName;
        SCOPED_TRACE(file);
        const char* field = fieldOf.at(file);
        platform::TDBNavigator* navigator = w.Navigator(i);
        ASSERT_NE(navigator, nullptr);
        QWidget* box = w.Control<platform::TXbEdit>(i, field);
        if (box == nullptr) box = w.Control<platform::TXbMemo>(i, field);
        ASSERT_NE(box, nullptr);
        // The window inserted the matter's first row.
        EXPECT_EQ(table.State(), platform::TDataSetState::dsInsert);
        TypeInto(box, "first");
        navigator->BtnClick(TNavigateBtn::nbInsert);
        EXPECT_EQ(table.State(), platform::TDataSetState::dsInsert);
        EXPECT_EQ(table.GetFilteredCount(), 1);
        TypeInto(box, "second");
        navigator->BtnClick(TNavigateBtn::nbPrior);  // posts the new row
        EXPECT_EQ(table.GetFilteredCount(), 2);
        const std::string doomed = table.FieldByName(field).AsString();
        ASSERT_TRUE(doomed == "first" || doomed == "second") << doomed;

        libraryUi.boxes.clear();
        libraryUi.answer = platform::MsgResult::Cancel;
        navigator->BtnClick(TNavigateBtn::nbDelete);
        ASSERT_EQ(libraryUi.boxes.size(), 1u);
        EXPECT_EQ(libraryUi.boxes[0].text, "Delete record?");
        EXPECT_EQ(table.GetFilteredCount(), 2);
        EXPECT_EQ(table.FieldByName(field).AsString(), doomed);

        libraryUi.answer = platform::MsgResult::Ok;
        navigator->BtnClick(TNavigateBtn::nbDelete);
        EXPECT_EQ(libraryUi.boxes.size(), 2u);
        EXPECT_EQ(table.GetFilteredCount(), 1);
        kept[file] = doomed == "first" ? "second" : "first";
        EXPECT_EQ(table.FieldByName(field).AsString(), kept[file]);
      }
    });
  }
  ASSERT_EQ(kept.size(), 26u);
  for (const auto& [file, text] : kept) {
    using Row = std::pair<std::string, std::string>;
    EXPECT_EQ(LiveRows(data + file, fieldOf.at(file)), (std::vector<Row>{{"smith", "theirs"}, {"Smith", text}}))
        << file;
  }
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
}

// A key pressed where the focus is, and what it does done.
void PressKey(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), modifiers);
  QApplication::processEvents();
}

// The expenses grid: Insert adds a row to the chosen category, typing fills
// it, Ctrl+Delete deletes the current row once the user confirms; another
// matter's rows stay as they are.
TEST_F(SectionFlowTest, TheExpensesGridAddsAndDeletesRowsOfTheMatter) {
  const std::string data = context->DataPath();
  {
    statement::ExpensesTable other;
    other.OpenIn(data);
    ASSERT_EQ(other.SeedDefaults("smith"), 106);
    other.Close();
  }
  Run("Expenses1", [&](SectionWindow& w) {
    auto& expenses = static_cast<statement::ExpensesWindow&>(w);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QListWidget* list = expenses.Categories();
    platform::TDBGrid* grid = expenses.Grid();
    statement::AppTable& table = w.Table(0);

    // Category (o) starts empty; a row is added and typed.
    QListWidgetItem* other = list->item(14);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(other).center());
    EXPECT_EQ(list->currentRow(), 14);
    EXPECT_EQ(table.GetFilteredCount(), 0);
    grid->View()->setFocus();
    PressKey(Qt::Key_Insert);
    EXPECT_EQ(table.State(), platform::TDataSetState::dsInsert);
    QTest::keyClicks(grid->View(), "L");
    QApplication::processEvents();
    QTest::keyClicks(QApplication::focusWidget(), "awn service");
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Right);
    QTest::keyClicks(QApplication::focusWidget(), "4");
    QApplication::processEvents();
    QTest::keyClicks(QApplication::focusWidget(), "5");
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Up);  // leaving the row stores it
    EXPECT_EQ(table.GetFilteredCount(), 1);
    EXPECT_EQ(grid->CellText(0, 0), "Lawn service");

    // Category (a): the first row is deleted only once confirmed, by a
    // question that names its item and category and offers No.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(table.GetFilteredCount(), 5);
    grid->View()->setFocus();
    PressKey(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(grid->CellText(grid->CurrentRow(), 0), "Rent");
    const std::string question = "Delete the expense \"Rent\" in (a) Housing?";
    libraryUi.answer = platform::MsgResult::Ok;
    ui.confirms = {false};
    PressKey(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ui.questions, std::vector<std::string>{question});
    EXPECT_EQ(ui.defaults, std::vector<statement::DefaultAnswer>{statement::DefaultAnswer::No});
    EXPECT_EQ(table.GetFilteredCount(), 5);
    ui.confirms = {true};
    PressKey(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(ui.questions, (std::vector<std::string>{question, question}));
    EXPECT_EQ(table.GetFilteredCount(), 4);
    // The grid asks nothing on its own.
    EXPECT_TRUE(libraryUi.boxes.empty()) << libraryUi.boxes.front().text;
    ui.questions.clear();
    EXPECT_EQ(grid->CellText(0, 0), "Mortgage and amortization");
  });

  std::map<std::string, std::multiset<std::string>> rows;  // matter and category: the texts
  statement::AppTable table(statement::LayoutOf("Expenses.dbf"));
  table.OpenIn(data);
  for (table.First(); !table.Eof(); table.Next()) {
    const std::string key = table.FieldByName("matter").AsString() + "|" + table.FieldByName("etype").AsString();
    std::string text = table.FieldByName("expense").AsString();
    if (text == "Lawn service") text += "=" + table.FieldByName("amt").AsString();
    rows[key].insert(text);
  }
  table.Close();
  EXPECT_EQ(rows["Smith|(o) Other"], std::multiset<std::string>{"Lawn service=45"});
  EXPECT_EQ(rows["Smith|(a) Housing"].size(), 4u);
  EXPECT_EQ(rows["Smith|(a) Housing"].count("Rent"), 0u);
  EXPECT_EQ(rows["smith|(a) Housing"].size(), 5u);
  EXPECT_EQ(rows["smith|(a) Housing"].count("Rent"), 1u);
  EXPECT_EQ(rows["smith|(o) Other"].size(), 0u);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
}

// Insert in the expenses grid while an amount is current: the new item's
// text goes into its text column, and an amount the field refuses stays in
// the new row, the row below keeping its own amount.
TEST_F(SectionFlowTest, AnExpenseInsertedFromTheAmountColumnKeepsWhatIsTypedInItsOwnRow) {
  // Typed where the focus is; a first character typed on the grid opens
  // the cell's editor, which takes the rest.
  auto type = [](const QString& text) {
    for (const QChar c : text) {
      QTest::keyClicks(QApplication::focusWidget(), QString(c));
      QApplication::processEvents();
    }
  };
  Run("Expenses1", [&](SectionWindow& w) {
    auto& expenses = static_cast<statement::ExpensesWindow&>(w);
    ASSERT_TRUE(statement_testing::Activate(w));
    QListWidget* list = expenses.Categories();
    platform::TDBGrid* grid = expenses.Grid();
    statement::AppTable& table = w.Table(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(10)).center());
    ASSERT_EQ(list->item(10)->text(), "(k) Educational");
    grid->View()->setFocus();
    QTest::keyClick(grid->View(), Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < 10 && table.FieldByName("expense").AsString() != "Tutoring"; ++i) PressKey(Qt::Key_Down);
    ASSERT_EQ(table.FieldByName("expense").AsString(), "Tutoring");
    PressKey(Qt::Key_Right);
    type("12345.67");
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Up);
    PressKey(Qt::Key_Down);  // back on Tutoring, its amount stored
    ASSERT_EQ(table.FieldByName("expense").AsString(), "Tutoring");
    ASSERT_EQ(grid->View()->currentIndex().column(), 1);

    PressKey(Qt::Key_Insert);
    ASSERT_EQ(table.State(), platform::TDataSetState::dsInsert);
    type("Books");
    PressKey(Qt::Key_Tab);
    type("a lot");
    PressKey(Qt::Key_Tab);  // refused: the new row and its text stay
    ASSERT_EQ(libraryUi.boxes.size(), 1u);
    EXPECT_EQ(libraryUi.boxes[0].text,
              "\"a lot\" cannot be stored in \"Amount of a new expense in (k) Educational\": it takes a number, "
              "such as 1234.56.");
    EXPECT_EQ(table.State(), platform::TDataSetState::dsInsert);
    EXPECT_EQ(table.FieldByName("expense").AsString(), "Books");
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "a lot");
    editor->selectAll();
    // A third decimal is not taken: the field would round it away.
    type("45.678");
    EXPECT_EQ(editor->text(), "45.67");
    PressKey(Qt::Key_Return);
    PressKey(Qt::Key_Up);  // leaving the row stores it
  });
  std::map<std::string, std::string> amounts;  // the matter's (k) texts: their amounts
  for (const auto& row : statement_testing::Stored(context->DataPath(), "Expenses.dbf"))
    if (row.at("etype") == "(k) Educational") amounts[row.at("expense")] = row.at("amt");
  EXPECT_EQ(amounts.size(), 11u);
  EXPECT_EQ(amounts["Tutoring"], "12345.67");
  EXPECT_EQ(amounts["Books"], "45.67");
}

// Whether the widget's text shows whole at its size.
std::string CutOff(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->text().isEmpty()) return {};
    if (label->wordWrap()) {
      if (label->heightForWidth(label->width()) > label->height())
        return "needs " + std::to_string(label->heightForWidth(label->width())) + " high, is " +
               std::to_string(label->height());
      return {};
    }
  }
  if (widget->sizeHint().width() > widget->width())
    return "needs " + std::to_string(widget->sizeHint().width()) + " wide, is " + std::to_string(widget->width());
  return {};
}

std::string Describe(QWidget* widget) {
  if (auto* label = qobject_cast<QLabel*>(widget)) return "label \"" + label->text().toStdString() + "\"";
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) return "button \"" + button->text().toStdString() + "\"";
  if (auto* box = qobject_cast<QGroupBox*>(widget)) return "group \"" + box->title().toStdString() + "\"";
  return widget->metaObject()->className();
}

// Every section window at its own size fits a 1366 by 768 screen less a
// task bar, shows every caption whole, and scrolls only up and down.
TEST_F(SectionFlowTest, EveryWindowFitsASmallScreenWithNothingCutOff) {
  for (const char* command : {"Family1", "GrossIncome1", "Assets1", "Liabilities1", "Summary1", "Expenses1"}) {
    SCOPED_TRACE(command);
    Run(command, [&](SectionWindow& w) {
      QApplication::processEvents();
      EXPECT_LE(w.frameGeometry().width(), 1366);
      EXPECT_LE(w.frameGeometry().height(), 728);
      for (auto* scroll : w.findChildren<QScrollArea*>()) {
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0) << "scrolls sideways by "
                                                                << scroll->horizontalScrollBar()->maximum();
      }
      for (QWidget* widget : w.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&w)) continue;
        if (!qobject_cast<QLabel*>(widget) && !qobject_cast<QAbstractButton*>(widget)) continue;
        if (widget->inherits("QToolButton")) continue;  // navigator pictures
        const std::string cut = CutOff(widget);
        EXPECT_TRUE(cut.empty()) << Describe(widget) << ": " << cut;
      }
      for (auto* box : w.findChildren<QGroupBox*>()) {
        if (!box->isVisibleTo(&w) || box->title().isEmpty()) continue;
        const int needed = box->fontMetrics().horizontalAdvance(box->title()) + 16;
        EXPECT_LE(needed, box->width()) << Describe(box);
      }
    });
  }
}

// The income window's two panels share its width, and in each the boxes
// stand in one column right of their captions.
TEST_F(SectionFlowTest, TheIncomePanelsShareTheWidthAndTheirBoxesLineUp) {
  Run("GrossIncome1", [&](SectionWindow& w) {
    auto& income = static_cast<statement::IncomeWindow&>(w);
    QApplication::processEvents();
    const int outer = w.frameGeometry().width();
    EXPECT_EQ(income.LeftPanel()->width(), static_cast<int>(outer / 2.0 - 10));
    EXPECT_EQ(income.RightPanel()->width(), outer / 2);
    for (QWidget* panel : {income.LeftPanel(), income.RightPanel()}) {
      SCOPED_TRACE(panel->objectName().toStdString());
      std::set<int> columns;
      int boxesLeft = 1 << 20;
      for (auto* box : panel->findChildren<platform::TXbEdit*>()) {
        if (box->DataField() == "awards") continue;  // beside its radio group
        const int x = box->mapTo(panel, QPoint(0, 0)).x();
        columns.insert(x);
        boxesLeft = std::min(boxesLeft, x);
        EXPECT_LE(box->mapTo(panel, QPoint(box->width(), 0)).x(), panel->width()) << box->DataField();
      }
      EXPECT_EQ(columns.size(), 1u);
      for (auto* label : panel->findChildren<QLabel*>()) {
        // Captions over a whole line stand above their boxes.
        if (label->width() > panel->width() / 2 + 40) continue;
        EXPECT_LE(label->mapTo(panel, QPoint(label->width(), 0)).x(), boxesLeft) << label->text().toStdString();
      }
    }
    // 800 wide with its frame.
    w.resize(800 - (w.frameGeometry().width() - w.width()), w.height());
    QApplication::processEvents();
    ASSERT_EQ(w.frameGeometry().width(), 800);
    EXPECT_EQ(income.LeftPanel()->width(), 390);
    EXPECT_EQ(income.RightPanel()->width(), 400);
    // The panels never keep the window from being made smaller.
    w.resize(640 - (w.frameGeometry().width() - w.width()), w.height());
    QApplication::processEvents();
    ASSERT_EQ(w.frameGeometry().width(), 640);
    EXPECT_EQ(income.LeftPanel()->width(), 310);
    EXPECT_EQ(income.RightPanel()->width(), 320);
  });
}

}  // namespace
