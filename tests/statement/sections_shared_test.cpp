// The section windows shared with another workstation: posts under its
// locks, one row per matter when both open a new matter, a new matter both
// create, and a seed of the default expense rows that fails partway.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/qt/data_controls.h"
#include "platform/qt/qt_ui.h"
#include "statement/section_windows.h"
#include "tests/statement/section_window_fixture.h"
#include "platform/os/codepage.h"
#include "platform/os/recording_ui.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/other_process.h"
#include "tests/support/typing.h"
#include "xbase/engine/engine.h"

namespace {

using statement::SectionWindow;
using statement_testing::SectionWindowsTest;
using statement_testing::Stored;

// A short wait for a lock held elsewhere keeps the tests quick.
struct ShortLockWait {
  int saved = std::exchange(xbase::LockWaitMilliseconds, 50);
  ~ShortLockWait() { xbase::LockWaitMilliseconds = saved; }
};

// The number of the live row of `matter` in `file`; 0 when none.
int32_t RowOf(const std::string& path, const std::string& matter) {
  xbase::Select(0);
  xbase::UseTable(path);
  int32_t found = 0;
  for (int32_t r = 1; r <= xbase::RecCount() && found == 0; ++r)
    if (xbase::Peek(0, r) != "*" && xbase::TrimRightStr(xbase::Peek(xbase::FieldNo("matter"), r)) == matter) found = r;
  xbase::CloseArea();
  return found;
}

// The texts of `field` in the live rows of `path`, read with the engine
// (which takes no lock for reading).
std::vector<std::string> StoredTexts(const std::string& path, const char* field) {
  std::vector<std::string> texts;
  xbase::Select(0);
  xbase::UseTable(path);
  for (int32_t r = 1; r <= xbase::RecCount(); ++r)
    if (xbase::Peek(0, r) != "*") texts.push_back(xbase::AllTrim(xbase::Peek(xbase::FieldNo(field), r)));
  xbase::CloseArea();
  return texts;
}

// Another workstation holding the lock of row `row` of `path` (0: the
// append lock).
std::unique_ptr<testing_support::OtherProcess> Holding(const std::string& path, int32_t row) {
  return std::make_unique<testing_support::OtherProcess>([path, row] {
    xbase::Select(0);
    xbase::UseTable(path, xbase::UseOptions().Alias("HOLDER"));
    if (xbase::EngineError.number != 0) return false;
    if (row == 0) return xbase::ALock();
    xbase::GO(row);
    return xbase::RLock();
  });
}

using SharedSectionsTest = SectionWindowsTest;

// A post while the other workstation holds the lock it needs: Cancel keeps
// the window open with everything typed and writes nothing; Retry, once the
// other let go, stores what was typed.
TEST_F(SharedSectionsTest, APostUnderAnotherWorkstationsLockOffersRetryAndLosesNothing) {
  ShortLockWait wait;
  struct Case {
    const char* command;
    int table;  // in the window
    const char* field;
    const char* file;
    bool newRow;  // the matter has no row yet: the append lock is held
    const char* typed;
    const char* stored;  // as the engine reads the field back
  } cases[] = {
      {"Family1", 0, "husbocc", "Family.dbf", true, "Welder", "Welder"},
      {"GrossIncome1", 0, "bonus", "Income.dbf", true, "1250", "1250.00"},
      {"Family1", 0, "husbocc", "Family.dbf", false, "Teacher", "Teacher"},
      {"GrossIncome1", 0, "bonus", "Income.dbf", false, "75.5", "75.50"},
      {"Summary1", 1, "expfor", "Support.dbf", false, "Rent and food", "Rent and food"},
      {"Assets1", 0, "location", "A_CashAcc_Cash.dbf", false, "Safe at home", "Safe at home"},
      {"Liabilities1", 7, "debtor", "L_OtherLiab.dbf", false, "Both", "Both"},
  };
  const std::string data = context->DataPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.newRow ? " new row" : " stored row"));
    if (!c.newRow) Run(c.command, [](SectionWindow&) {});  // the matter's row, stored
    const std::string path = data + c.file;
    const int32_t row = c.newRow ? 0 : RowOf(path, "Smith");
    ASSERT_EQ(row == 0, c.newRow);
    const std::string typed = c.typed;
    ui.questions.clear();
    ui.messages.clear();
    Run(c.command, [&](SectionWindow& w) {
      ASSERT_EQ(w.Table(c.table).Layout().fileName, std::string(c.file));
      auto* box = w.Control<platform::TXbEdit>(c.table, c.field);
      ASSERT_NE(box, nullptr);
      box->setFocus();
      box->selectAll();
      QTest::keyClicks(box, QString::fromStdString(typed));
      auto holder = Holding(path, row);
      ASSERT_TRUE(holder->Ready());

      // Cancel, and keep the window rather than drop the row.
      ui.retries.push_back(false);
      ui.confirms.push_back(false);
      w.close();
      EXPECT_TRUE(w.isVisible());
      ASSERT_GE(ui.questions.size(), 2u);
      EXPECT_EQ(ui.questions.front(), std::string("Lock failed [") + (c.newRow ? "Insert" : "Post") + "]");
      EXPECT_NE(ui.questions.back().find(" are not stored. Another workstation is storing them at this moment.\n\n"
                                         "Close the window and lose them?"),
                std::string::npos)
          << ui.questions.back();
      const auto state = w.Table(c.table).State();
      EXPECT_EQ(state, c.newRow ? platform::TDataSetState::dsInsert : platform::TDataSetState::dsEdit);
      EXPECT_EQ(box->text().toStdString(), typed);
      EXPECT_EQ(w.Table(c.table).FieldByName(c.field).AsString(), typed);
      const auto stored = StoredTexts(path, c.field);
      EXPECT_EQ(stored.size(), c.newRow ? 0u : 1u);
      for (const auto& text : stored) EXPECT_NE(text, c.stored);

      // Retry once the other workstation has let go.
      ui.questions.clear();
      ui.retries.push_back(true);
      ui.beforeRetryAnswer = [&] { holder->Release(); };
      w.close();
      ui.beforeRetryAnswer = nullptr;
      EXPECT_FALSE(w.isVisible());
      EXPECT_EQ(ui.questions, std::vector<std::string>{std::string("Lock failed [") +
                                                       (c.newRow ? "Insert" : "Post") + "]"});
    });
    EXPECT_EQ(StoredTexts(path, "matter"), std::vector<std::string>{"Smith"});
    EXPECT_EQ(StoredTexts(path, c.field), std::vector<std::string>{c.stored});
  }
}

// Both workstations open Family for the same new matter; the one that
// closes first stores the row, the other is told and cannot add a second
// row of the matter.
TEST_F(SharedSectionsTest, TwoWorkstationsOpeningFamilyForOneNewMatterStoreOneRow) {
  const std::string data = context->DataPath();
  Run("Family1", [&](SectionWindow& w) {
    ASSERT_EQ(w.Table(0).State(), platform::TDataSetState::dsInsert);
    auto* mine = w.Control<platform::TXbEdit>(0, "husbocc");
    QTest::keyClicks(mine, "mine");
    // The other workstation's Family window, for the same new matter.
    testing_support::ChildProcess other([&] {
      statement::FamilyWindow theirs(*context);
      theirs.Table(0).Name = "T_Family2";  // this process's own alias
      theirs.OpenTables();
      if (theirs.Table(0).State() != platform::TDataSetState::dsInsert) return 1;
      QTest::keyClicks(theirs.Control<platform::TXbEdit>(0, "husbocc"), "theirs");
      return theirs.StoreAndClose() ? 0 : 2;
    });
    ASSERT_EQ(other.Wait(), 0);
    ui.confirms.push_back(true);  // drop this window's row
    w.close();
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find(statement::kRowStoredElsewhere), std::string::npos) << ui.messages[0];
    ui.messages.clear();
    ui.questions.clear();
  });
  auto rows = Stored(data, "Family.dbf");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("husbocc"), "theirs");
  // Opening it again edits that row.
  Run("Family1", [&](SectionWindow& w) {
    EXPECT_EQ(w.Control<platform::TXbEdit>(0, "husbocc")->text(), "theirs");
    EXPECT_EQ(w.Table(0).State(), platform::TDataSetState::dsEdit);
  });
  EXPECT_EQ(Stored(data, "Family.dbf").size(), 1u);
  EXPECT_TRUE(ui.messages.empty());
}

// Two workstations with the matter's Gross Income open at once, each typing
// into its own boxes: whichever stores first, the row holds both; where
// both typed into one box, the user is shown both values and chooses.
TEST_F(SharedSectionsTest, TwoWorkstationsEditingOneIncomeRowLoseNothingTheUserDidNotChoose) {
  const std::string data = context->DataPath();
  Run("GrossIncome1", [&](SectionWindow& w) {
    statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "salary"), "60000");
    statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "bonus"), "75000");
  });
  // The other workstation's own Income window, typing `bonus`.
  const auto theirs = [this](statement::IncomeWindow& window, const char* bonus) {
    window.Table(0).Name = "T_Income2";  // this process's own alias
    window.OpenTables();
    statement_testing::TypeOver(window.Control<platform::TXbEdit>(0, "bonus"), bonus);
    return window.Table(0).State() == platform::TDataSetState::dsEdit;
  };
  struct Case {
    const char* name;
    bool otherStoresFirst;
    const char* myBonus;  // nullptr: this workstation leaves the bonus alone
    bool keepMine;
    const char* salary;
    const char* bonus;
  };
  const Case cases[] = {
      {"the other stores first", true, nullptr, false, "61000", "80000"},
      {"this one stores first", false, nullptr, false, "61000", "80000"},
      {"both changed the bonus, the stored one kept", true, "90000", false, "61000", "80000"},
      {"both changed the bonus, this one's kept", true, "90000", true, "61000", "90000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.questions.clear();
    Run("GrossIncome1", [&](SectionWindow& w) {
      auto window = std::make_unique<statement::IncomeWindow>(*context);
      testing_support::OtherProcess other([&] { return theirs(*window, "80000"); },
                                          [&] { return window->StoreAndClose() ? 0 : 2; });
      ASSERT_TRUE(other.Ready());
      statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "salary"), "61000");
      if (c.myBonus) {
        statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "bonus"), c.myBonus);
      }
      if (c.otherStoresFirst) {
        ASSERT_EQ(other.Release(), 0);
      }
      ui.confirms.push_back(c.keepMine);
      ASSERT_TRUE(w.StoreAndClose());
      if (!c.otherStoresFirst) {
        ASSERT_EQ(other.Release(), 0);
      }
    });
    const auto rows = Stored(data, "Income.dbf");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("salary"), c.salary);
    EXPECT_EQ(rows[0].at("bonus"), c.bonus);
    if (c.myBonus) {
      ASSERT_EQ(ui.questions.size(), 1u);
      const std::string& question = ui.questions[0];
      EXPECT_NE(question.find("\"Bonus, commissions, fringe benefits (use of auto, memberships, etc.)\""),
                std::string::npos) << question;
      EXPECT_NE(question.find("Stored now: 80000.00"), std::string::npos) << question;
      EXPECT_NE(question.find("Yours: 90000.00"), std::string::npos) << question;
    } else {
      EXPECT_TRUE(ui.questions.empty());
    }
    ui.confirms.clear();
    // The next case starts from the stored bonus again.
    Run("GrossIncome1", [&](SectionWindow& w) {
      statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "bonus"), "75000");
    });
  }
}

// The live and the deleted rows of Expenses.dbf per matter and category.
struct ExpenseRows {
  std::map<std::pair<std::string, std::string>, int> live;
  std::map<std::string, int> deleted;
};
ExpenseRows ReadExpenses(const std::string& data) {
  ExpenseRows rows;
  xbase::Select(0);
  xbase::UseTable(data + "Expenses.dbf");
  for (int32_t r = 1; r <= xbase::RecCount(); ++r) {
    const std::string matter = xbase::TrimRightStr(xbase::Peek(xbase::FieldNo("matter"), r));
    if (xbase::Peek(0, r) == "*") {
      ++rows.deleted[matter];
    } else {
      ++rows.live[{matter, xbase::TrimRightStr(xbase::Peek(xbase::FieldNo("etype"), r))}];
    }
  }
  xbase::CloseArea();
  return rows;
}

int LiveRowsOf(const ExpenseRows& rows, const std::string& matter) {
  int n = 0;
  for (const auto& [key, count] : rows.live)
    if (key.first == matter) n += count;
  return n;
}

using testing_support::FileSizeLimit;

// The disk fills up while the default expense rows of a new matter are
// written: the user is told once, the rows written stay, and the next
// opening adds the others, each default row once.
TEST_F(SharedSectionsTest, ASeedThatFailsPartwayIsCompletedByTheNextOpening) {
  const std::string data = context->DataPath();
  {
    // Another matter's rows make the table file the largest one written.
    statement::ExpensesTable table;
    table.OpenIn(data);
    ASSERT_EQ(table.SeedDefaults("Brown"), 106);
    table.Close();
  }
  const auto size = std::filesystem::file_size(data + "Expenses.dbf");
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().filename() == "Expenses.dbf") continue;
    EXPECT_LT(entry.file_size(), size) << entry.path();
  }
  bool shown = false;
  {
    // Room for 20 more rows and a part of the 21st.
    FileSizeLimit limit(size + 20 * 163 + 50);
    ASSERT_TRUE(limit.Set());
    // Should the window come up, it is closed again.
    QObject guard;
    QTimer::singleShot(200, &guard, [&] {
      if (auto* w = qobject_cast<SectionWindow*>(QApplication::activeModalWidget())) {
        shown = true;
        ui.confirms.push_back(true);
        w->close();
      }
    });
    window->Command("Expenses1")->trigger();
  }
  EXPECT_FALSE(shown);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find(statement::kSeedFailed), std::string::npos) << ui.messages[0];
  ui.messages.clear();
  ExpenseRows rows = ReadExpenses(data);
  // The failure came partway: the rows written before it are kept.
  EXPECT_GE(LiveRowsOf(rows, "Smith"), 20);
  EXPECT_LT(LiveRowsOf(rows, "Smith"), 106);
  EXPECT_EQ(rows.deleted["Smith"], 0);
  EXPECT_EQ(LiveRowsOf(rows, "Brown"), 106);

  Run("Expenses1", [](SectionWindow& w) { EXPECT_EQ(w.Table(0).GetFilteredCount(), 5); });
  Run("Expenses1", [](SectionWindow&) {});
  EXPECT_TRUE(ui.messages.empty());
  rows = ReadExpenses(data);
  const int expected[] = {5, 5, 7, 4, 3, 11, 6, 10, 3, 7, 10, 16, 4, 15, 0};
  int i = 0;
  for (const auto& category : statement::ExpenseCategories())
    EXPECT_EQ((rows.live[{"Smith", category.caption}]), expected[i++]) << category.caption;
  EXPECT_EQ(LiveRowsOf(rows, "Smith"), 106);
  EXPECT_EQ(LiveRowsOf(rows, "Brown"), 106);
}

// The messages of refusals and questions speak of what the user sees: a box
// by its caption, an expense by its item and category, a section by its
// caption, a number box by what it takes; a character the tables cannot
// hold by which it is and what to type instead.
TEST_F(SharedSectionsTest, RefusalsAndQuestionsNameTheBoxesAsTheUserSeesThem) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  const std::string data = context->DataPath();
  // Smith's Family row and expense rows are stored before the cases.
  Run("Family1", [&](SectionWindow& w) {
    statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "husbocc"), "Clerk");
  });
  Run("Expenses1", [&](SectionWindow&) {});
  // Another workstation stores `value` into `field` of Smith's row of
  // `file` whose expense text is `expense` (any row when empty).
  const auto storeElsewhere = [&](const char* file, const char* field, const char* value, const char* expense) {
    testing_support::ChildProcess other([&] {
      statement::AppTable table(statement::LayoutOf(file));
      table.OpenIn(data);
      for (table.First(); !table.Eof(); table.Next()) {
        if (table.FieldByName("matter").AsString() != "Smith") continue;
        if (*expense && xbase::AllTrim(table.FieldByName("expense").AsString()) != expense) continue;
        table.Edit();
        table.FieldByName(field).SetAsString(value);
        table.Post();
        table.Close();
        return 0;
      }
      return 1;
    });
    ASSERT_EQ(other.Wait(), 0);
  };
  // Puts the Expenses window on Smith's "Tutoring" row, in edit.
  const auto tutoring = [](SectionWindow& w) {
    auto& expenses = static_cast<statement::ExpensesWindow&>(w);
    expenses.ChooseCategory(10);
    statement::AppTable& table = w.Table(0);
    for (table.First(); !table.Eof(); table.Next())
      if (xbase::AllTrim(table.FieldByName("expense").AsString()) == "Tutoring") break;
    ASSERT_FALSE(table.Eof());
    table.Edit();
  };
  // Typing `text` into Tutoring's amount, the refusal shown as the grid
  // shows it.
  const auto typeAmount = [&](const char* text) {
    return [&, text](SectionWindow& w) {
      tutoring(w);
      try {
        w.Table(0).FieldByName("amt").SetAsString(text);
      } catch (const platform::EConvertError& e) {
        ui.ShowMessage(e.what());
      }
    };
  };
  // Typing `text` into the memo of table `index` bound to `field`; the
  // window is then closed without its row.
  const auto typeMemo = [&](int index, const char* field, const char* text) {
    return [&, index, field, text](SectionWindow& w) {
      auto* memo = w.Control<platform::TXbMemo>(index, field);
      memo->setFocus();
      testing_support::TypeText(memo, QString::fromUtf8(text));
      ui.confirms.push_back(true);
    };
  };
  const std::string lose = "\n\nClose the window and lose them? (No keeps the window open, so that you can correct them.)";
  struct Case {
    const char* name;
    const char* command;
    std::function<void(SectionWindow&)> act;
    std::vector<std::string> messages;   // in UTF-8
    std::vector<std::string> questions;  // in UTF-8
  };
  const Case cases[] = {
      {"a memo's character", "Family1", typeMemo(0, "childhealt", "Good \u2018enough\u2019"),
       {"The character \"\u2018\" cannot be stored in \"Children's health\": Kestrane's tables have no such "
        "character. Please type it differently (\"'\" in its place)."},
       {"The entries in \"Family Data\" are not stored." + lose}},
      {"a transfer's character", "Summary1", typeMemo(0, "desc", "Boat \u201CLuna\u201D"),
       {"The character \"\u201C\" cannot be stored in \"Assets transferred: Description of property\": Kestrane's "
        "tables have no such character. Please type it differently (\"\"\" in its place)."},
       {"The entries in \"Assets Transferred\" are not stored." + lose}},
      {"a one-row section's question", "Family1",
       [&](SectionWindow& w) {
         statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "husbocc"), "Teacher");
         storeElsewhere("Family.dbf", "husbocc", "Nurse", "");
         ui.confirms.push_back(true);
       },
       {},
       {"Another workstation stored \"Occupation of Husband\" anew while you edited it.\n\nStored now: Nurse\n"
        "Yours: Teacher\n\nKeep yours?"}},
      {"an expense's question", "Expenses1",
       [&](SectionWindow& w) {
         tutoring(w);
         w.Table(0).FieldByName("amt").SetAsString("45");
         storeElsewhere("Expenses.dbf", "amt", "50", "Tutoring");
         ui.confirms.push_back(true);
       },
       {},
       {"Another workstation stored \"Amount of Tutoring in (k) Educational\" anew while you edited it.\n\nStored "
        "now: 50.00\nYours: 45.00\n\nKeep yours?"}},
      {"a word in an amount", "Expenses1", typeAmount("Books"),
       {"\"Books\" cannot be stored in \"Amount of Tutoring in (k) Educational\": it takes a number, such as 1234.56."},
       {}},
      {"an amount too large", "Expenses1", typeAmount("1234567890"),
       {"1234567890 cannot be stored in \"Amount of Tutoring in (k) Educational\": it takes numbers from -99999999.99 "
        "to 999999999.99."},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    ui.questions.clear();
    screen.boxes.clear();
    Run(c.command, [&](SectionWindow& w) {
      ASSERT_TRUE(statement_testing::Activate(w));
      c.act(w);
      w.close();
    });
    std::vector<std::string> messages;
    for (const std::string& m : ui.messages) messages.push_back(platform::MessageToUtf8(m));
    for (const auto& box : screen.boxes) messages.push_back(platform::MessageToUtf8(box.text));
    std::vector<std::string> questions;
    for (const std::string& q : ui.questions) questions.push_back(platform::MessageToUtf8(q));
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(questions, c.questions);
    ui.confirms.clear();
  }
}


// Two workstations on one folder: A deletes the matter while B has one of
// its sections open and has typed there.  When B's window stores the rows
// (on closing, or by moving on to a new row), B is asked as on the General
// row: Yes brings the matter back with B's rows; No stores nothing B typed,
// closes the window and leaves no matter open.  A window where B typed
// nothing has nothing to keep: B is only told, as after No.
TEST_F(SharedSectionsTest, AMatterDeletedOnAnotherWorkstationIsToldWhenASectionStores) {
  struct Case {
    const char* command;
    const char* file;
    const char* field;
    bool byNavigator;  // stored by the navigator's Insert, not by closing
    bool bringBack;
    const char* typed;  // null: nothing typed
  } cases[] = {
      // The matter has no rows there yet: closing stores the new row.
      {"Family1", "Family.dbf", "husbocc", false, false, nullptr},
      {"Assets1", "A_CashAcc_Cash.dbf", "location", false, false, nullptr},
      {"Family1", "Family.dbf", "husbocc", false, true, "Welder"},
      {"Family1", "Family.dbf", "husbocc", false, false, "Teacher"},
      {"Assets1", "A_CashAcc_Cash.dbf", "location", true, true, "Safe"},
      {"Assets1", "A_CashAcc_Cash.dbf", "location", true, false, "Bank"},
  };
  const std::string data = context->DataPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.byNavigator ? " by Insert" : " by closing") +
                 (c.typed == nullptr ? " untouched" : c.bringBack ? " Yes" : " No"));
    // A matter dropped by the case before is created again.
    if (context->MatterWork().Current().empty()) {
      ASSERT_EQ(context->MatterWork().Create(data, "Smith"), statement::MatterOutcome::Done);
    }
    ui.questions.clear();
    ui.messages.clear();
    Run(c.command, [&](SectionWindow& w) {
      if (c.typed != nullptr) statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, c.field), c.typed);
      {
        statement_testing::ScriptedUi uiA;
        statement::AppContext a(statement::AppSettings(program.path()), uiA);
        ASSERT_TRUE(a.ReadSettings());
        ASSERT_EQ(a.MatterWork().Delete(data, "Smith"), statement::MatterOutcome::Done);
      }
      ASSERT_EQ(statement::Matters::List(data), std::vector<std::string>{});
      ui.confirms.push_back(c.bringBack);
      if (c.byNavigator)
        w.Navigator(0)->BtnClick(platform::TNavigateBtn::nbInsert);
      else
        w.close();
      if (c.typed == nullptr) {
        EXPECT_TRUE(ui.questions.empty());
        EXPECT_EQ(ui.messages, std::vector<std::string>{statement::FillIn(statement::kMatterGone, "Smith")});
        ui.confirms.clear();
      } else {
        ASSERT_EQ(ui.questions.size(), 1u);
        EXPECT_EQ(ui.questions[0], statement::FillIn(statement::kMatterGone, "Smith") + statement::kBringMatterBack);
      }
      // Dropped, the window closes by itself; brought back, Insert goes on.
      if (!c.bringBack) {
        QTRY_VERIFY(!w.isVisible());
      }
      if (c.byNavigator && c.bringBack) {
        EXPECT_EQ(w.Table(0).State(), platform::TDataSetState::dsInsert);
      }
    });
    EXPECT_EQ(ui.questions.size(), c.typed == nullptr ? 0u : 1u);
    EXPECT_EQ(ui.messages.size(), c.typed == nullptr ? 1u : 0u);
    EXPECT_EQ(statement::Matters::List(data),
              c.bringBack ? std::vector<std::string>{"Smith"} : std::vector<std::string>{});
    EXPECT_EQ(context->MatterWork().Current(), c.bringBack ? "Smith" : "");
    if (c.typed == nullptr) continue;
    const auto typed = StoredTexts(data + c.file, c.field);
    EXPECT_EQ(std::count(typed.begin(), typed.end(), c.typed), c.bringBack ? 1 : 0);
  }
}


// The matter is deleted on another workstation while this one has typed
// into the General window; a section command asks, Yes stores the matter
// again with what was typed, and the section window opens on it.  Closing
// that window, and what the event loop does after, leaves the program
// running with the matter and the typing stored.
TEST_F(SharedSectionsTest, AMatterStoredAgainForASectionStaysUsableOnceTheWindowCloses) {
  const std::string data = context->DataPath();
  window->UpdateGeneral();
  window->show();
  ASSERT_TRUE(statement_testing::Activate(*window));
  platform::TXbEdit* court = window->General()->Edit("court");
  QTest::mouseClick(court, Qt::LeftButton);
  QTest::keyClicks(court, "SUPREME");
  ASSERT_EQ(statement_testing::DeleteOnAnotherWorkstation(program.path(), data, "Smith"), 0);
  ASSERT_EQ(statement::Matters::List(data), std::vector<std::string>{});

  ui.confirms.push_back(true);
  Run("Family1", [&](SectionWindow& w) {
    statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "husbocc"), "Welder");
  });
  EXPECT_EQ(ui.questions,
            std::vector<std::string>{statement::FillIn(statement::kMatterGone, "Smith") + statement::kBringMatterBack});
  // Whatever the closed window left for the event loop runs now.
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  EXPECT_EQ(context->MatterWork().Current(), "Smith");
  EXPECT_EQ(statement::Matters::List(data), std::vector<std::string>{"Smith"});
  const auto general = Stored(data, "General.dbf");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0].at("court"), "SUPREME");
  EXPECT_EQ(StoredTexts(data + "Family.dbf", "husbocc"), std::vector<std::string>{"Welder"});

  // The program goes on: the General window takes typing, a section opens.
  QTest::mouseClick(court, Qt::LeftButton);
  QTest::keyClicks(court, " COURT");
  Run("GrossIncome1", [](SectionWindow&) {});
  EXPECT_EQ(Stored(data, "General.dbf")[0].at("court"), "SUPREME COURT");
  EXPECT_TRUE(ui.messages.empty());
}

// The same, on a data folder where the section's table and its index do not
// exist yet, as a workstation that runs the engine's real message windows
// does: the index build shows its progress window, which lets the window
// system paint meanwhile.  Once the question box goes, the window system
// gives the focus back to the General window's box while the section is
// already creating its table, and that box reads the General table.  The
// section's table must still open as itself, and the General table stay
// open: the section shows and stores its row, closing it says nothing, and
// the program goes on with another section.
TEST_F(SharedSectionsTest, ASectionTableCreatedWhileTheMatterIsStoredAgainOpensAsItself) {
  platform::QtUi windowing;
  windowing.SetMainWindow(window.get());
  const platform::ScopedUi installed(windowing);
  const struct Case {
    const char* button;  // the toolbar button the user clicks
    const char* file;
    const char* field;  // typed into in the section window (null: nothing)
    const char* typed;
    const char* stored;  // a text of `field` the table then holds
    bool byEscape;       // closed by Escape, else by its Close button
  } cases[] = {
      {"ToolButton5", "Family.dbf", "husbocc", "Welder", "Welder", true},
      {"ToolButton7", "Income.dbf", "socsecnum", "123456789", "123-45-6789", false},
      {"ToolButton6", "Expenses.dbf", "expense", nullptr, "Rent", true},
  };
  const std::string data = context->DataPath();
  window->UpdateGeneral();
  window->show();
  ASSERT_TRUE(statement_testing::Activate(*window));
  platform::TXbEdit* court = window->General()->Edit("court");
  ui.afterConfirm = [] {
    if (QWidget* focused = QApplication::focusWidget())
      QCoreApplication::postEvent(focused, new QFocusEvent(QEvent::FocusIn, Qt::ActiveWindowFocusReason));
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_FALSE(std::filesystem::exists(data + c.file));
    const std::string courtText = "COURT " + std::to_string(++round);
    QTest::mouseClick(court, Qt::LeftButton);
    QTest::keySequence(court, QKeySequence::SelectAll);
    QTest::keyClicks(court, QString::fromStdString(courtText));
    QTest::keyClick(court, Qt::Key_Tab);
    // The other workstation deletes the matter and keeps its program open.
    testing_support::OtherProcess elsewhere([data, folder = program.path()] {
      static statement_testing::ScriptedUi answers;
      static statement::AppContext other(statement::AppSettings(folder), answers);
      return other.ReadSettings() && other.OpenGeneral() &&
             other.MatterWork().Delete(data, "Smith") == statement::MatterOutcome::Done;
    });
    ASSERT_TRUE(elsewhere.Ready());
    ASSERT_EQ(statement::Matters::List(data), std::vector<std::string>{});

    ui.questions.clear();
    ui.confirms.push_back(true);
    bool missed = false, shown = false;
    statement_testing::WhenModal<SectionWindow>(
        [&](SectionWindow& w) {
          shown = true;
          if (c.typed != nullptr) {
            auto* box = w.Control<platform::TXbEdit>(0, c.field);
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(2, box->height() / 2));
            QTest::keyClicks(box, c.typed);
          }
          if (c.byEscape)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Escape);
          else
            QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        },
        &missed);
    QTest::mouseClick(window->findChild<QToolButton*>(QString::fromLatin1(c.button)), Qt::LeftButton);
    ASSERT_FALSE(missed);
    ASSERT_TRUE(shown);
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    EXPECT_EQ(ui.questions,
              std::vector<std::string>{statement::FillIn(statement::kMatterGone, "Smith") + statement::kBringMatterBack});
    EXPECT_EQ(ui.messages, std::vector<std::string>{});
    ui.messages.clear();
    EXPECT_EQ(elsewhere.Release(), 0);

    EXPECT_EQ(context->MatterWork().Current(), "Smith");
    const auto general = Stored(data, "General.dbf");
    ASSERT_EQ(general.size(), 1u);
    EXPECT_EQ(general[0].at("court"), courtText);
    std::vector<std::string> rows;
    for (const auto& row : Stored(data, c.file))
      if (row.at("matter") == "Smith") rows.push_back(row.at(c.field));
    EXPECT_NE(std::find(rows.begin(), rows.end(), c.stored), rows.end());
  }
  // The program goes on: a section never opened before opens and stores
  // what is typed there.
  Run("Assets1", [](SectionWindow& w) {
    statement_testing::TypeOver(w.Control<platform::TXbEdit>(0, "location"), "Safe");
  });
  EXPECT_EQ(StoredTexts(data + "A_CashAcc_Cash.dbf", "location"), std::vector<std::string>{"Safe"});
  EXPECT_EQ(ui.messages, std::vector<std::string>{});
}

// Two workstations create the same new matter, each typing into its General
// window; A stores the matter first.  B's Family command cannot store B's
// row: B is asked once, naming the matter and showing what B typed beside
// what A stored.  Yes puts B's entries into the stored row, No keeps A's;
// either way Family opens on the matter and no second message follows.
TEST_F(SharedSectionsTest, ANewMatterStoredFirstElsewhereShowsWhatWasTypedHereAndLetsTheUserChoose) {
  const std::string data = context->DataPath();
  struct Case {
    const char* matter;
    bool keepMine;
    const char* court;     // stored once Family is open
    const char* indexNum;  // typed by B only
    const char* question;  // asked of B
  } cases[] = {
      {"Same, Name", true, "B court", "123-45",
       "Dupe Matter is not allowed: another workstation stored the matter \"Same, Name\" first, so what you typed "
       "here into its General information was not stored:\n\nCourt: B court (stored now: A court)\nIndex No.: "
       "123-45\n\nPut your entries into the stored matter? (No keeps what the other workstation stored; your entries "
       "are dropped.)"},
      {"Other, Name", false, "A court", "",
       "Dupe Matter is not allowed: another workstation stored the matter \"Other, Name\" first, so what you typed "
       "here into its General information was not stored:\n\nCourt: B court (stored now: A court)\nIndex No.: "
       "123-45\n\nPut your entries into the stored matter? (No keeps what the other workstation stored; your entries "
       "are dropped.)"},
  };
  window->show();
  ASSERT_TRUE(statement_testing::Activate(*window));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepMine ? "Yes" : "No");
    ui.questions.clear();
    ui.messages.clear();
    ASSERT_EQ(context->MatterWork().Create(data, c.matter), statement::MatterOutcome::Done);
    platform::TXbEdit* court = window->General()->Edit("court");
    QTest::mouseClick(court, Qt::LeftButton);
    QTest::keyClicks(court, "B court");
    platform::TXbEdit* indexNum = window->General()->Edit("indexnum");
    QTest::mouseClick(indexNum, Qt::LeftButton);
    QTest::keyClicks(indexNum, "123-45");
    // A creates the matter too, types its court and stores it first.
    testing_support::ChildProcess a([data, folder = program.path(), name = std::string(c.matter)] {
      statement_testing::ScriptedUi answers;
      statement::AppContext other(statement::AppSettings(folder), answers);
      if (!other.ReadSettings()) return 1;
      if (other.MatterWork().Create(data, name) != statement::MatterOutcome::Done) return 2;
      other.General().FieldByName("court").SetAsString("A court");
      other.UpdateGeneral();
      const auto listed = statement::Matters::List(data);
      return answers.messages.empty() && std::count(listed.begin(), listed.end(), name) == 1 ? 0 : 3;
    });
    ASSERT_EQ(a.Wait(), 0);

    ui.confirms.push_back(c.keepMine);
    std::string open;
    Run("Family1", [&](SectionWindow&) { open = context->MatterWork().Current(); });
    EXPECT_EQ(open, c.matter);
    ASSERT_EQ(ui.questions.size(), 1u);
    // B's entries by their captions, beside what A stored there.
    EXPECT_EQ(ui.questions[0], c.question);
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
    const auto general = Stored(data, "General.dbf");
    const auto ofMatter = [&](const auto& r) { return r.at("matter") == c.matter; };
    EXPECT_EQ(std::count_if(general.begin(), general.end(), ofMatter), 1);
    const auto row = std::find_if(general.begin(), general.end(), ofMatter);
    ASSERT_NE(row, general.end());
    EXPECT_EQ(row->at("court"), c.court);
    EXPECT_EQ(row->at("indexnum"), c.indexNum);
    // The General window shows the row as stored.
    EXPECT_EQ(court->text().toStdString(), c.court);
  }
}
}  // namespace
