#include "statement/section_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>

#include "platform/qt/data_controls.h"
#include "platform/qt/db_grid.h"
#include "platform/qt/db_navigator.h"
#include "statement/general_window.h"
#include "statement/main_window.h"
#include "statement/schedules.h"
#include "tests/statement/section_window_fixture.h"
#include "tests/support/engine_test.h"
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
// text, and the row stores what was typed; once the list has rows, a row
// without any date text is refused and kept, and the question that would
// drop it offers No.
TEST_F(SectionWindowsTest, ATransferStoresItsDateTextAsTypedAndWithoutOneIsKept) {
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

  ui.messages.clear();
  Run("Summary1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    auto* date = w.Control<platform::TXbEdit>(0, "xdate");
    auto* value = w.Control<platform::TXbEdit>(0, "value");
    TypeOver(value, "700");
    // The stored row's date taken away: refused, the window stays and asks.
    ui.confirms.push_back(false);
    ui.confirms.push_back(true);
    date->setFocus();
    date->selectAll();
    QTest::keyClick(date, Qt::Key_Delete);
    value->setFocus();
    w.close();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Table(0).State(), platform::TDataSetState::dsEdit);
    EXPECT_EQ(w.Table(0).FieldByName("value").AsString(), "700");
  });
  EXPECT_EQ(ui.questions.size(), 2u);
  // Yes drops the row the user typed: the question offers No.
  EXPECT_EQ(ui.defaults, (std::vector<statement::DefaultAnswer>{statement::DefaultAnswer::No,
                                                                statement::DefaultAnswer::No}));
  rows = Stored(context->DataPath(), "Axfered.dbf");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(Number(rows[0].at("value")), "500.00");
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
    std::map<std::string, std::string> labels;  // label to field
    for (QWidget* child : w.findChildren<QWidget*>()) {
      auto* control = dynamic_cast<platform::TDBControl*>(child);
      if (control == nullptr) continue;
      const platform::TField* field = control->Field();
      ASSERT_NE(field, nullptr) << name << ": " << control->DataField();
      EXPECT_NE(field->DisplayName(), field->FieldName()) << name << ": the box of " << field->FieldName()
                                                          << " has no caption";
      const auto [at, added] = labels.emplace(field->DisplayName(), field->FieldName());
      EXPECT_TRUE(added) << name << ": \"" << field->DisplayName() << "\" names both " << at->second << " and "
                         << field->FieldName();
    }
    EXPECT_FALSE(labels.empty()) << name;
  });
}

}  // namespace
