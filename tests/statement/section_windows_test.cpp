#include "statement/section_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>

#include "platform/os/recording_ui.h"
#include "platform/qt/data_controls.h"
#include "platform/qt/db_grid.h"
#include "platform/qt/db_navigator.h"
#include "statement/general_window.h"
#include "statement/main_window.h"
#include "statement/schedules.h"
#include "tests/statement/foreign_table.h"
#include "tests/statement/section_window_fixture.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace {


using statement::AppContext;
using statement::AppSettings;
using statement::MainWindow;
using statement::MatterOutcome;
using statement::SectionWindow;
using statement_testing::SectionWindowsTest;
using statement_testing::Activate;
using statement_testing::Stored;
using statement_testing::TypeOver;
using testing_support::TempDir;

// Makes each section window on the current matter, opens its tables, lets
// `act` look at it with its name, and stores and closes it.
void EachSectionWindow(statement::AppContext& context, statement::MainWindow& main,
                       const std::function<void(SectionWindow&, const std::string&)>& act) {
  using statement::SectionCommand;
  for (const SectionCommand command : {SectionCommand::Family, SectionCommand::GrossIncome, SectionCommand::Expenses,
                                       SectionCommand::Assets, SectionCommand::Liabilities, SectionCommand::Summary}) {
    std::unique_ptr<SectionWindow> w = statement::MakeSection(command, context, &main.General()->Source(), &main);
    ASSERT_TRUE(w);
    const std::string name = w->objectName().toStdString();
    w->OpenTables();
    act(*w, name);
    EXPECT_TRUE(w->StoreAndClose()) << name;
  }
}

// What the test types into a box bound to `field`.
std::string Typed(const platform::TField& field) {
  switch (field.DataType()) {
    case platform::TFieldType::ftFloat:
    case platform::TFieldType::ftCurrency:
    case platform::TFieldType::ftInteger:
    case platform::TFieldType::ftSmallint: return std::to_string(10 + field.FieldName().size());
    case platform::TFieldType::ftDate: return "03/04/2005";
    default: {
      // The date of a transfer is a text field that takes a date.
      if (field.FieldName() == "XDATE" || field.FieldName() == "xdate") return "03/04/2005";
      std::string text = field.FieldName() + " typed";
      if (field.DataType() == platform::TFieldType::ftString) text.resize(std::min<std::size_t>(text.size(), field.Size()));
      return text;
    }
  }
}

// Types into every edit and memo of table `index` in the window, and
// answers what each field should hold.
std::map<std::string, std::string> Fill(SectionWindow& w, int index) {
  std::map<std::string, std::string> typed;
  for (auto* box : w.findChildren<platform::TXbEdit*>()) {
    if (box->DataSource() != &w.Source(index) || !box->Field() || box->DataField() == "socsecnum") continue;
    const std::string text = Typed(*box->Field());
    TypeOver(box, QString::fromStdString(text));
    typed[box->DataField()] = text;
  }
  for (auto* box : w.findChildren<platform::TXbMemo*>()) {
    if (box->DataSource() != &w.Source(index)) continue;
    const std::string text = box->DataField() + " memo";
    box->setFocus();
    QTest::keyClicks(box, QString::fromStdString(text));
    typed[box->DataField()] = text;
  }
  for (auto* group : w.findChildren<platform::TXbRadioGroup*>()) {
    if (group->DataSource() != &w.Source(index)) continue;
    group->SetItemIndex(1);
    typed[group->DataField()] = group->Value().toStdString();
  }
  for (auto* box : w.findChildren<platform::TXbCheckBox*>()) {
    if (box->DataSource() != &w.Source(index)) continue;
    if (!box->isChecked()) box->click();
    typed[box->DataField()] = "True";
  }
  return typed;
}

std::string Number(const std::string& text) {
  if (text.empty()) return text;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0') return text;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", value);
  return buffer;
}

void ExpectRow(const std::map<std::string, std::string>& stored, const std::map<std::string, std::string>& typed,
               const char* file) {
  EXPECT_EQ(stored.at("matter"), "Smith") << file;
  for (const auto& [field, text] : typed) {
    ASSERT_TRUE(stored.count(field)) << file << " " << field;
    EXPECT_EQ(Number(stored.at(field)), Number(xbase::AllTrim(text))) << file << " " << field;
  }
}

TEST_F(SectionWindowsTest, AMatterTypedIntoEverySectionIsStoredAsTyped) {
  const std::string data = context->DataPath();
  std::map<std::string, std::string> family, income, support, transfer;
  std::map<std::string, std::map<std::string, std::string>> lists;
  Run("Family1", [&](SectionWindow& w) {
    EXPECT_EQ(w.windowTitle(), "Family Data");
    family = Fill(w, 0);
  });
  Run("GrossIncome1", [&](SectionWindow& w) {
    // The defaults a new income row shows.
    EXPECT_EQ(w.Control<platform::TXbRadioGroup>(0, "incomechg")->Value(), "No");
    EXPECT_EQ(w.Control<platform::TXbRadioGroup>(0, "awardstax")->Value(), " ");
    income = Fill(w, 0);
  });
  for (const char* command : {"Assets1", "Liabilities1"}) {
    Run(command, [&](SectionWindow& w) {
      EXPECT_EQ(w.windowTitle(), std::string(command) == "Assets1" ? "Assets - Smith" : "Liabilities - Smith");
      for (int i = 0; i < w.TableCount(); ++i) lists[w.Table(i).Layout().fileName] = Fill(w, i);
    });
  }
  Run("Summary1", [&](SectionWindow& w) {
    EXPECT_EQ(w.windowTitle(), "Summary - Smith");
    EXPECT_EQ(w.Control<platform::TXbRadioGroup>(1, "isretainer")->Value(), "is");
    transfer = Fill(w, 0);
    support = Fill(w, 1);
  });
  Run("Expenses1", [&](SectionWindow& w) {
    auto& expenses = static_cast<statement::ExpensesWindow&>(w);
    EXPECT_EQ(expenses.Categories()->currentRow(), 0);
    EXPECT_EQ(w.Table(0).GetFilteredCount(), 5);
    expenses.ChooseCategory(11);
    EXPECT_EQ(w.Table(0).GetFilteredCount(), 16);
  });

  auto one = [&](const char* file) {
    const auto rows = Stored(data, file);
    EXPECT_EQ(rows.size(), 1u) << file;
    return rows.empty() ? std::map<std::string, std::string>{} : rows[0];
  };
  ExpectRow(one("Family.dbf"), family, "Family.dbf");
  ExpectRow(one("Income.dbf"), income, "Income.dbf");
  ExpectRow(one("Support.dbf"), support, "Support.dbf");
  ExpectRow(one("Axfered.dbf"), transfer, "Axfered.dbf");
  EXPECT_EQ(lists.size(), 26u);
  for (const auto& [file, typed] : lists) ExpectRow(one(file.c_str()), typed, file.c_str());
  EXPECT_EQ(Stored(data, "Expenses.dbf").size(), 106u);

  // Opening every section again adds no row.
  for (const char* command : {"Family1", "GrossIncome1", "Assets1", "Liabilities1", "Summary1", "Expenses1"})
    Run(command, [](SectionWindow&) {});
  EXPECT_EQ(Stored(data, "Family.dbf").size(), 1u);
  EXPECT_EQ(Stored(data, "Income.dbf").size(), 1u);
  EXPECT_EQ(Stored(data, "Support.dbf").size(), 1u);
  EXPECT_EQ(Stored(data, "L_AP.dbf").size(), 1u);
  EXPECT_EQ(Stored(data, "Expenses.dbf").size(), 106u);
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
}

TEST_F(SectionWindowsTest, CalcWritesTheNetWagesOrLeavesTheSalary) {
  Run("GrossIncome1", [&](SectionWindow& w) {
    auto& income = static_cast<statement::IncomeWindow&>(w);
    auto set = [&](const char* field, const char* text) { w.Control<platform::TXbEdit>(0, field)->setText(text); };
    set("salary", "1000");
    set("fedtax", "100");
    set("nystatetax", "50");
    set("localtax", "10");
    set("sstax", "62");
    set("medicare", "999");
    income.Calc();
    EXPECT_EQ(w.Control<platform::TXbEdit>(0, "salary")->text(), "778.00");
    set("localtax", "");
    income.Calc();
    EXPECT_EQ(w.Control<platform::TXbEdit>(0, "salary")->text(), "778.00");
    EXPECT_EQ(ui.messages.size(), 1u);
    w.resize(800, 500);
    QApplication::processEvents();
  });
}

// The main window's background and the expenses grid are cream: red FF,
// green FB, blue F0 (the colour's value in the class library's blue-green-red
// order is F0FBFF).
TEST_F(SectionWindowsTest, TheMainWindowAndTheExpensesGridAreCream) {
  const QColor cream(0xFF, 0xFB, 0xF0);
  EXPECT_EQ(window->findChild<QMdiArea*>()->background().color(), cream);
  Run("Expenses1", [&](SectionWindow& w) {
    auto* grid = w.findChild<platform::TDBGrid*>(QStringLiteral("DBGrid1"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->palette().color(QPalette::Base), cream);
  });
}

// A matter's name with letters beyond ASCII (stored in the program's code
// page) shows as written in the section windows' captions.
TEST_F(SectionWindowsTest, CaptionsShowTheMattersNameAsWritten) {
  ASSERT_EQ(context->MatterWork().Create(context->DataPath(), "Nu\xF1" "ez v. Nu\xF1" "ez"),
            statement::MatterOutcome::Done);
  for (const char* command : {"Assets1", "Liabilities1", "Summary1"})
    Run(command, [&](SectionWindow& w) {
      EXPECT_TRUE(w.windowTitle().endsWith(QString::fromUtf8(" - Nu\u00F1" "ez v. Nu\u00F1" "ez"))) << command;
    });
}

// A category chosen with the keyboard, as one clicked, brings its rows into
// the grid: the row the grid stands on is of that category.
TEST_F(SectionWindowsTest, TheExpensesGridFollowsTheCategoryChosenWithTheKeys) {
  Run("Expenses1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    auto* list = w.findChild<QListWidget*>(QStringLiteral("ListBox1"));
    ASSERT_NE(list, nullptr);
    list->setFocus();
    for (int row = 1; row <= 3; ++row) {
      QTest::keyClick(list, Qt::Key_Down);
      ASSERT_EQ(list->currentRow(), row);
      EXPECT_EQ(w.Table(0).FieldByName("etype").AsString(), list->item(row)->text().toStdString());
    }
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_EQ(w.Table(0).FieldByName("etype").AsString(), statement::kSeedCategory);
  });
}

// With the wages stored before, the user types the deductions, clicks Calc
// and closes: the net wages reach the salary field through its box and are
// stored.
TEST_F(SectionWindowsTest, TheNetWagesOfCalcAreStored) {
  Run("GrossIncome1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    TypeOver(w.Control<platform::TXbEdit>(0, "salary"), "1000");
  });
  Run("GrossIncome1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    for (const auto& [field, text] : {std::pair{"fedtax", "100"}, {"nystatetax", "50"}, {"localtax", "10"}, {"sstax", "62"}})
      TypeOver(w.Control<platform::TXbEdit>(0, field), text);
    QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("SpeedButton1")), Qt::LeftButton);
    EXPECT_EQ(w.Control<platform::TXbEdit>(0, "salary")->text(), "778.00");
  });
  const auto rows = Stored(context->DataPath(), "Income.dbf");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("salary"), "778");
  EXPECT_EQ(rows[0].at("fedtax"), "100");
  EXPECT_TRUE(ui.messages.empty());
}

// Leaving the date box with a text that is no date warns once and keeps the
// text, and the row stores what was typed.
TEST_F(SectionWindowsTest, ATransferStoresItsDateTextAsTyped) {
  Run("Summary1", [&](SectionWindow&) {});  // the first row, without a date
  Run("Summary1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    auto* date = w.Control<platform::TXbEdit>(0, "xdate");
    auto* value = w.Control<platform::TXbEdit>(0, "value");
    TypeOver(date, "various");
    TypeOver(value, "500");  // leaving the date box
    EXPECT_EQ(ui.messages, std::vector<std::string>{statement::kDateError});
    EXPECT_EQ(date->text(), "various");
  });
  EXPECT_TRUE(ui.questions.empty());
  auto rows = Stored(context->DataPath(), "Axfered.dbf");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("xdate"), "various");
  EXPECT_EQ(Number(rows[0].at("value")), "500.00");
}

// The three transfers that go without a date: the matter's first, a second
// one, and the first one edited.  Each is stored as typed, with no question
// and no refusal; what was stored before stays.
TEST_F(SectionWindowsTest, ATransferWithoutADateIsStoredAsTypedWhicheverRowItIs) {
  auto type = [](SectionWindow& w, const char* text) { TypeOver(w.Control<platform::TXbEdit>(0, "value"), text); };
  struct Step {
    const char* name;
    std::function<void(SectionWindow&)> act;
    std::vector<std::string> stored;  // each row's value and date
  };
  const Step steps[] = {
      {"the first transfer", [&](SectionWindow& w) { type(w, "100"); }, {"100.00|"}},
      {"a second transfer",
       [&](SectionWindow& w) {
         w.Navigator(0)->BtnClick(platform::TNavigateBtn::nbInsert);
         ASSERT_EQ(w.Table(0).State(), platform::TDataSetState::dsInsert);
         type(w, "200");
       },
       {"100.00|", "200.00|"}},
      {"the first transfer edited",
       [&](SectionWindow& w) {
         for (int i = 0; i < 2 && Number(w.Table(0).FieldByName("value").AsString()) != "100.00"; ++i)
           w.Navigator(0)->BtnClick(platform::TNavigateBtn::nbPrior);
         ASSERT_EQ(Number(w.Table(0).FieldByName("value").AsString()), "100.00");
         type(w, "700");
       },
       {"700.00|", "200.00|"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Run("Summary1", [&](SectionWindow& w) {
      ASSERT_TRUE(Activate(w));
      step.act(w);
    });
    EXPECT_TRUE(ui.questions.empty());
    EXPECT_TRUE(ui.messages.empty());
    std::vector<std::string> stored;
    for (const auto& row : Stored(context->DataPath(), "Axfered.dbf"))
      stored.push_back(Number(row.at("value")) + "|" + row.at("xdate"));
    EXPECT_EQ(stored, step.stored);
  }
}

// A one-row section whose table was cut inside another matter's row (the
// last one, Müller-Peña's): that matter's window shows an empty row of its
// own, never the row of the matter its key now leads to, and what is typed
// in either window goes into that matter's row only.  So too while another
// workstation has the table open (the index is then rebuilt in place).
TEST_F(SectionWindowsTest, ATableCutInsideAMattersRowNeverShowsOrChangesAnotherMattersRow) {
  const std::string data = context->DataPath();
  for (const bool shared : {false, true}) {
    const std::string mine = shared ? "Jones" : "Smith";
    const std::string other = shared ? "M\xFC" "ller-Pe\xF1" "a Jr." : "M\xFC" "ller-Pe\xF1" "a";
    for (const auto& [command, file, field] : {std::tuple{"Family1", "Family.dbf", "husbalim"},
                                                std::tuple{"GrossIncome1", "Income.dbf", "salary"}}) {
      SCOPED_TRACE(std::string(command) + (shared ? " shared" : ""));
      auto open = [&](const std::string& matter) {
        return context->MatterWork().Open(data, matter) == MatterOutcome::Done ||
               context->MatterWork().Create(data, matter) == MatterOutcome::Done;
      };
      ASSERT_TRUE(open(mine));
      Run(command, [&](SectionWindow& w) { TypeOver(w.Control<platform::TXbEdit>(0, field), "1000"); });
      ASSERT_TRUE(open(other));
      Run(command, [&](SectionWindow& w) { TypeOver(w.Control<platform::TXbEdit>(0, field), "5000"); });
      std::unique_ptr<testing_support::OtherProcess> workstation;
      if (shared) {
        workstation = std::make_unique<testing_support::OtherProcess>([&] {
          // Open until the workstation goes.
          static statement::AppTable table(statement::LayoutOf(file));
          table.OpenIn(data);
          return table.Active();
        });
        ASSERT_TRUE(workstation->Ready());
      }
      // Inside the last record, the other matter's.
      ASSERT_TRUE(testing_support::CutInsideRecord(data + file, static_cast<int32_t>(Stored(data, file).size()) - 1));

      ASSERT_TRUE(open(mine));
      Run(command, [&](SectionWindow& w) {
        EXPECT_EQ(Number(w.Control<platform::TXbEdit>(0, field)->text().toStdString()), "1000.00");
        TypeOver(w.Control<platform::TXbEdit>(0, field), "90000");
      });
      ASSERT_TRUE(open(other));
      Run(command, [&](SectionWindow& w) {
        EXPECT_EQ(w.Table(0).FieldByName("matter").AsString(), other);
        // A new row of its own, nothing in it.
        EXPECT_EQ(w.Table(0).State(), platform::TDataSetState::dsInsert);
        EXPECT_EQ(w.Table(0).FieldByName(field).AsFloat(), 0.0);
        TypeOver(w.Control<platform::TXbEdit>(0, field), "120000");
      });
      std::map<std::string, std::string> stored;
      for (const auto& row : Stored(data, file))
        if (row.at("matter") == mine || row.at("matter") == other) stored[row.at("matter")] += row.at(field) + ";";
      EXPECT_EQ(stored, (std::map<std::string, std::string>{{mine, "90000;"}, {other, "120000;"}}));
      // Each window opens its matter's row again.
      for (const auto& [matter, shown] : {std::pair{mine, "90000.00"}, {other, "120000.00"}}) {
        ASSERT_TRUE(open(matter));
        Run(command, [&](SectionWindow& w) {
          EXPECT_EQ(Number(w.Control<platform::TXbEdit>(0, field)->text().toStdString()), shown) << matter;
        });
      }
    }
  }
  EXPECT_TRUE(ui.questions.empty());
  // The user heard of each table cut short, once a run.
  EXPECT_EQ(ui.messages.size(), 2u);
}

// Whether a one-line box is wide enough to show its whole text.
bool ShowsWhole(const QLineEdit& box) {
  const int frame = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &box);
  const QMargins margins = box.textMargins();
  // The box keeps two pixels free on either side of its text.
  const int room = box.width() - 2 * frame - margins.left() - margins.right() - 4;
  return box.fontMetrics().horizontalAdvance(box.text()) <= room;
}

// The Family window's money boxes, at the window's opening size, show each
// amount whole with its two decimals, the largest one a field holds too.
TEST_F(SectionWindowsTest, MoneyBoxesShowTheWholeAmountWithTwoDecimals) {
  const std::pair<const char*, const char*> amounts[] = {
      {"husbalim", "1500"}, {"hsupport", "850.5"}, {"wifealim", "9999999.99"}, {"wsupport", "-999999.9"}};
  Run("Family1", [&](SectionWindow& w) {
    for (const auto& [field, typed] : amounts) TypeOver(w.Control<platform::TXbEdit>(0, field), typed);
  });
  const std::map<std::string, std::string> shown = {
      {"husbalim", "1500.00"}, {"hsupport", "850.50"}, {"wifealim", "9999999.99"}, {"wsupport", "-999999.90"}};
  Run("Family1", [&](SectionWindow& w) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.size(), QSize(705, 581));
    for (const auto& [field, text] : shown) {
      const platform::TXbEdit* box = w.Control<platform::TXbEdit>(0, field.c_str());
      EXPECT_EQ(box->text().toStdString(), text) << field;
      EXPECT_TRUE(ShowsWhole(*box)) << field << " is " << box->width() << " wide";
    }
  });
}

// A new matter's money boxes show 0.00.  The user clicks into the first
// one right of its text and types, then goes on with Tab and types into the
// next ones: each amount is stored as typed.  Opened again, a box entered
// with Tab (or Shift+Tab) has its figure selected, and typing replaces it.
TEST_F(SectionWindowsTest, MoneyTypedWithTheMouseAndTabIsStoredAsTyped) {
  struct Case {
    const char* command;
    const char* file;
    std::vector<const char*> fields;  // in Tab order
  } cases[] = {
      {"GrossIncome1", "Income.dbf", {"salary", "fedtax", "nystatetax"}},
      {"Family1", "Family.dbf", {"husbalim", "hsupport"}},
  };
  const char* const typed[] = {"85000", "9000", "3000"};
  const std::string data = context->DataPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t n = c.fields.size();
    Run(c.command, [&](SectionWindow& w) {
      ASSERT_TRUE(statement_testing::Activate(w));
      auto* first = w.Control<platform::TXbEdit>(0, c.fields[0]);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->text(), QStringLiteral("0.00"));
      QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 6, first->height() / 2));
      ASSERT_EQ(QApplication::focusWidget(), first);
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          ASSERT_EQ(QApplication::focusWidget(), w.Control<platform::TXbEdit>(0, c.fields[i])) << c.fields[i];
        }
        QTest::keyClicks(QApplication::focusWidget(), typed[i]);
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_EQ(first->text(), QStringLiteral("85000.00"));
    });
    auto rows = Stored(data, c.file);
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t i = 0; i < n; ++i)
      EXPECT_EQ(rows[0].at(c.fields[i]), typed[i]) << c.fields[i];

    // Tab into the second box and type over its figure; Shift+Tab back
    // into the first and type over that one.
    Run(c.command, [&](SectionWindow& w) {
      ASSERT_TRUE(statement_testing::Activate(w));
      auto* first = w.Control<platform::TXbEdit>(0, c.fields[0]);
      auto* second = w.Control<platform::TXbEdit>(0, c.fields[1]);
      QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 6, first->height() / 2));
      QTest::keyClick(first, Qt::Key_Tab);
      ASSERT_EQ(QApplication::focusWidget(), second);
      EXPECT_EQ(second->selectedText(), QStringLiteral("9000.00"));
      QTest::keyClicks(second, "7500");
      QTest::keyClick(second, Qt::Key_Backtab);
      ASSERT_EQ(QApplication::focusWidget(), first);
      EXPECT_EQ(first->selectedText(), QStringLiteral("85000.00"));
      QTest::keyClicks(first, "90000");
      QTest::keyClick(first, Qt::Key_Tab);
    });
    rows = Stored(data, c.file);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at(c.fields[0]), "90000");
    EXPECT_EQ(rows[0].at(c.fields[1]), "7500");
  }
}

// Text that is no number when the user leaves a money box is refused with
// a message and stays in the box as typed for the user to correct; nothing
// reaches the row until then.
TEST_F(SectionWindowsTest, AMoneyBoxKeepsTextThatIsNoNumberForTheUserToCorrect) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  Run("GrossIncome1", [&](SectionWindow& w) {
    ASSERT_TRUE(statement_testing::Activate(w));
    auto* local = w.Control<platform::TXbEdit>(0, "localtax");
    QTest::mouseClick(local, Qt::LeftButton, {}, QPoint(local->width() - 6, local->height() / 2));
    QTest::keyClicks(local, "-");
    QTest::keyClick(local, Qt::Key_Tab);
    ASSERT_EQ(screen.boxes.size(), 1u);
    EXPECT_NE(screen.boxes[0].text.find("\"-\" cannot be stored in \"Local tax\""), std::string::npos)
        << screen.boxes[0].text;
    EXPECT_EQ(local->text(), QStringLiteral("-"));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(local));
    EXPECT_EQ(w.Table(0).FieldByName("localtax").AsFloat(), 0.0);
    QTest::keyClick(local, Qt::Key_End);
    QTest::keyClicks(local, "12.5");
    QTest::keyClick(local, Qt::Key_Tab);
    EXPECT_EQ(screen.boxes.size(), 1u);
  });
  EXPECT_EQ(Stored(context->DataPath(), "Income.dbf")[0].at("localtax"), "-12.5");
}

// A money box takes no more decimals than its field keeps: a third one
// typed, or pasted, never reaches the box, so nothing is rounded away.
TEST_F(SectionWindowsTest, AMoneyBoxTakesNoDigitItsFieldWouldRoundAway) {
  Run("GrossIncome1", [&](SectionWindow& w) {
    ASSERT_TRUE(statement_testing::Activate(w));
    auto* salary = w.Control<platform::TXbEdit>(0, "salary");
    QTest::mouseClick(salary, Qt::LeftButton, {}, QPoint(salary->width() - 6, salary->height() / 2));
    QTest::keyClicks(salary, "1234.567");
    EXPECT_EQ(salary->text(), QStringLiteral("1234.56"));
    QTest::keyClick(salary, Qt::Key_Tab);
    auto* fedtax = w.Control<platform::TXbEdit>(0, "fedtax");
    ASSERT_EQ(QApplication::focusWidget(), fedtax);
    QApplication::clipboard()->setText(QStringLiteral("99.999"));
    QTest::keyClick(fedtax, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(fedtax->text(), QString());
    QTest::keyClicks(fedtax, "99.99");
    QTest::keyClick(fedtax, Qt::Key_Tab);
  });
  const auto rows = Stored(context->DataPath(), "Income.dbf");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("salary"), "1234.56");
  EXPECT_EQ(rows[0].at("fedtax"), "99.99");
}

// Each section window, shown at its own size, fits a 1366x768 screen and
// keeps that size, scrolls only downwards, and shows every caption whole.
TEST_F(SectionWindowsTest, EveryWindowFitsItsSizeWithNoCaptionCutOff) {
  EachSectionWindow(*context, *window, [&](SectionWindow& section, const std::string& name) {
    SectionWindow* w = &section;
    w->show();
    QTest::qWait(50);
    const QSize size = w->size();
    QTest::qWait(200);
    EXPECT_EQ(w->size(), size) << name;
    EXPECT_LE(w->frameGeometry().width(), 1366) << name;
    EXPECT_LE(w->frameGeometry().height(), 768) << name;
    for (auto* scroll : w->findChildren<QScrollArea*>())
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << name;
    for (auto* label : w->findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                    : label->minimumSizeHint().height();
      EXPECT_GE(label->height(), needed) << name << ": " << label->text().toStdString();
    }
    // The expense grid shows every row of the first category.
    if (auto* expenses = dynamic_cast<statement::ExpensesWindow*>(w)) {
      EXPECT_EQ(expenses->Grid()->RowCount(), 5);
      EXPECT_EQ(w->Table(0).State(), platform::TDataSetState::dsEdit);
    }
  });
}

// Messages name a box by what the window shows: every box of every section
// window labels its field (never the bare field name), and no two boxes of
// one window share a label, so that a refusal or a question says which box.
TEST_F(SectionWindowsTest, EveryBoxNamesItsFieldByItsCaptionOnlyOnce) {
  EachSectionWindow(*context, *window, [&](SectionWindow& w, const std::string& name) {
    EXPECT_FALSE(statement_testing::BoxLabels(w, name).empty()) << name;
  });
}

// A table of a section written by another dBASE program without a field of
// its layout (its last one, or one inside it) is refused when the section
// opens it: the user is told which table lacks which field, the window does
// not come up, and the file is left byte for byte as it was, with no index
// or memo file made beside it.  With the table taken away the section opens
// as before: nothing of the refused opening stays behind.
TEST_F(SectionWindowsTest, ASectionTableLackingAFieldOfItsLayoutIsRefusedAndLeftAsItIs) {
  const std::string data = context->DataPath();
  const struct {
    const char* command;
    const char* file;
    const char* field;
  } cases[] = {
      {"Family1", "Family.dbf", "childhealt"},       {"GrossIncome1", "Income.dbf", "socsecnum"},
      {"GrossIncome1", "Income.dbf", "salary"},      {"Expenses1", "Expenses.dbf", "setype"},
      {"Assets1", "A_CashAcc_Cash.dbf", "location"}, {"Assets1", "F_other2.dbf", "value"},
      {"Liabilities1", "L_OtherLiab.dbf", "amount"}, {"Summary1", "Axfered.dbf", "value"},
      {"Summary1", "Support.dbf", "swornbme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.file + " without " + c.field);
    ASSERT_TRUE(statement_testing::WriteForeignTable(data + c.file, c.file, c.field));
    const std::string stem = std::filesystem::path(c.file).stem().string();
    const std::map<std::string, std::string> before = statement_testing::FilesOf(data, stem);
    ui.messages.clear();

    // A window that comes up all the same is noted and closed.
    bool shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* w = qobject_cast<SectionWindow*>(QApplication::activeModalWidget());
      if (w == nullptr) return;
      shown = true;
      w->close();
      if (w->isVisible()) {
        for (int i = 0; i < w->TableCount(); ++i) ui.confirms.push_back(true);
        w->close();
      }
    });
    watch.start(10);
    window->Command(c.command)->trigger();
    watch.stop();

    EXPECT_FALSE(shown);
    std::string upper = c.field;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ui.messages, std::vector<std::string>{"The table " + data + c.file + " lacks the field " + upper +
                                                    " that Kestrane stores in it: it was made or changed by "
                                                    "another program. Kestrane cannot use it and has changed "
                                                    "nothing in it; put a copy of it from a backup of the data "
                                                    "folder in its place."});
    EXPECT_EQ(statement_testing::FilesOf(data, stem), before);

    for (const auto& [file, bytes] : before) std::filesystem::remove(data + file);
    ui.messages.clear();
    Run(c.command, [](SectionWindow&) {});
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  }
}

using platform::testing::ClickAt;
using platform::testing::Spot;

class MaskedBoxClickTest : public SectionWindowsTest, public testing::WithParamInterface<ClickAt> {};

// A new matter's masked boxes are empty.  The user clicks into each one
// (wherever the parameter says) and types what the mask takes; closed, the
// window has stored every value as typed.
TEST_P(MaskedBoxClickTest, WhatIsTypedAfterAClickIntoAnEmptyMaskedBoxIsStored) {
  const ClickAt at = GetParam();
  auto clickAndType = [at](platform::TXbEdit* box, const char* typed) {
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->inputMask().isEmpty()) << box->DataField();
    ASSERT_TRUE(box->isVisible()) << box->DataField();
    QTest::mouseClick(box, Qt::LeftButton, {}, Spot(*box, at));
    ASSERT_EQ(QApplication::focusWidget(), box) << box->DataField();
    QTest::keyClicks(box, typed);
  };
  Run("Family1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    clickAndType(w.Control<platform::TXbEdit>(0, "datemarrie"), "06/20/2010");
    clickAndType(w.Control<platform::TXbEdit>(0, "datediv"), "01152012");
  });
  Run("GrossIncome1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    clickAndType(w.Control<platform::TXbEdit>(0, "socsecnum"), "123456789");
  });
  const std::string data = context->DataPath();
  const auto family = Stored(data, "Family.dbf");
  ASSERT_EQ(family.size(), 1u);
  EXPECT_EQ(family[0].at("datemarrie"), "06/20/2010");
  EXPECT_EQ(family[0].at("datediv"), "01/15/2012");
  const auto income = Stored(data, "Income.dbf");
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(income[0].at("socsecnum"), "123-45-6789");
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
}

std::string ClickName(const testing::TestParamInfo<ClickAt>& info) {
  switch (info.param) {
    case ClickAt::kLeft: return "AtTheLeft";
    case ClickAt::kMiddle: return "InTheMiddle";
    case ClickAt::kBlanks: return "InTheText";
    case ClickAt::kRight: break;
  }
  return "AtTheRight";
}

INSTANTIATE_TEST_SUITE_P(Clicks, MaskedBoxClickTest, testing::Values(ClickAt::kLeft, ClickAt::kMiddle, ClickAt::kRight),
                         ClickName);

}  // namespace
