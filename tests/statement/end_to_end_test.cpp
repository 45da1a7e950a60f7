// A matter typed in as a user types it: the General window and every
// section window filled through their boxes, buttons, navigators and the
// expenses grid, by mouse and by keys; the program closed and started
// again; the matter printed to a PDF file.  What was typed is what the
// windows show again, what the tables hold and what the statement says.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dataset/conversions.h"
#include "platform/os/recording_ui.h"
#include "platform/qt/data_controls.h"
#include "platform/qt/db_grid.h"
#include "platform/qt/db_navigator.h"
#include "statement/general_window.h"
#include "statement/matter_dialog.h"
#include "statement/sections.h"
#include "statement/table_layouts.h"
#include "tests/platform/report/pdf_text.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/statement/print_fixture.h"
#include "tests/statement/section_window_fixture.h"

namespace {

using platform::report::testing::Contains;
using platform::report::testing::PdfPages;
using statement::SectionWindow;
using statement_testing::Activate;
using statement_testing::ProcessUntil;
using statement_testing::Stored;
using statement_testing::TypeInto;
using statement_testing::WhenModal;

constexpr char kMatter[] = "Lee v. Lee";

// A box and what the user types into it: the text the table then holds
// and the text the statement prints.
struct Typed {
  const char* file;  // the table
  int row;           // 0: the matter's first row; 1: a row added with the navigator
  const char* field;
  const char* text;
  const char* stored;
  const char* printed;
};

// A radio button or a check box the user clicks: what the table then
// holds, and what the statement prints on the line that shows `line`.
struct Clicked {
  const char* file;
  const char* field;
  int button;  // the radio button; -1: the check box
  const char* stored;
  const char* line;
  const char* printed;
};

// The section windows in the order the user fills them, with their boxes.
struct Section {
  const char* command;  // empty: the General window
  std::vector<Typed> boxes;
  std::vector<Clicked> clicks;
};

const std::vector<Section>& Sections() {
  static const std::vector<Section> sections = {
      {"",
       {{"General.dbf", 0, "adate_c", "01/05/2024", "01/05/2024", "01/05/2024"},
        {"General.dbf", 0, "indexnum", "2024-771", "2024-771", "2024-771"},
        {"General.dbf", 0, "court", "SUPREME COURT", "SUPREME COURT", "SUPREME COURT"},
        {"General.dbf", 0, "court2", "OF THE STATE OF NEW YORK", "OF THE STATE OF NEW YORK",
         "OF THE STATE OF NEW YORK"},
        {"General.dbf", 0, "county", "Queens", "Queens", "Queens"},
        {"General.dbf", 0, "plainfiff", "Ann Lee", "Ann Lee", "Ann Lee"},
        {"General.dbf", 0, "defendant", "Bob Lee", "Bob Lee", "Bob Lee"},
        {"General.dbf", 0, "state", "Vermont", "Vermont", "Vermont"},
        {"General.dbf", 0, "county2", "Windsor", "Windsor", "Windsor"},
        {"General.dbf", 0, "xname", "Ann B. Lee", "Ann B. Lee", "Ann B. Lee"},
        {"General.dbf", 0, "asofdate_c", "03/01/2024", "03/01/2024", "03/01/2024"}},
       {{"General.dbf", "xplaintiff", -1, "X", "Petitioner", "X Plaintiff"}}},
      {"Family1",
       {{"Family.dbf", 0, "husbage", "47", "47", "47"},
        {"Family.dbf", 0, "wifeage", "44", "44", "44"},
        {"Family.dbf", 0, "datemarrie", "06/12/1999", "06/12/1999", "06/12/1999"},
        {"Family.dbf", 0, "datediv", "02/03/2023", "02/03/2023", "02/03/2023"},
        {"Family.dbf", 0, "deps", "3", "3", "3"},
        {"Family.dbf", 0, "depnames", "Tom 12 and Sue 9", "Tom 12 and Sue 9", "Tom 12 and Sue 9"},
        {"Family.dbf", 0, "husbalim", "1250.5", "1250.5", "1,250.50"},
        {"Family.dbf", 0, "hsupport", "310", "310", "310.00"},
        {"Family.dbf", 0, "wifealim", "75.25", "75.25", "75.25"},
        {"Family.dbf", 0, "wsupport", "410", "410", "410.00"},
        {"Family.dbf", 0, "priorcust", "with their mother", "with their mother", "with their mother"},
        {"Family.dbf", 0, "husbaddr", "12 Elm Street", "12 Elm Street", "12 Elm Street"},
        {"Family.dbf", 0, "wifaddr", "9 Oak Lane", "9 Oak Lane", "9 Oak Lane"},
        {"Family.dbf", 0, "husbocc", "Welder", "Welder", "Welder"},
        {"Family.dbf", 0, "wifeocc", "Pilot", "Pilot", "Pilot"},
        {"Family.dbf", 0, "husbemp", "Acme Steel", "Acme Steel", "Acme Steel"},
        {"Family.dbf", 0, "wifeemp", "Sky Air", "Sky Air", "Sky Air"},
        {"Family.dbf", 0, "husbedu", "trade school", "trade school", "trade school"},
        {"Family.dbf", 0, "wifeedu", "flight school", "flight school", "flight school"},
        {"Family.dbf", 0, "husbhealth", "robust", "robust", "robust"},
        {"Family.dbf", 0, "wifehealth", "asthmatic", "asthmatic", "asthmatic"},
        {"Family.dbf", 0, "childhealt", "both well", "both well", "both well"}},
       {{"Family.dbf", "divsep", 1, "divorced", "Date :", "X divorced"},
        {"Family.dbf", "custody", 2, "Joint", "Custody of children:", "X Joint"},
        {"Family.dbf", "resid", 1, "Wife", "Marital residence", "X Wife"},
        {"Family.dbf", "childpri2", -1, "True", "Minor children of prior marriage", "X Wife"},
        {"Family.dbf", "paying1", -1, "True", "1,250.50 as alimony", "X Paying"},
        {"Family.dbf", "rec2", -1, "True", "75.25 as alimony", "X Receiving"}}},
      // The salary is typed over by Calc: see the test.
      {"GrossIncome1",
       {{"Income.dbf", 0, "employers", "Acme Steel Inc", "Acme Steel Inc", "Acme Steel Inc"},
        {"Income.dbf", 0, "fedtax", "300", "300", "300.00"},
        {"Income.dbf", 0, "nystatetax", "100.4", "100.4", "100.40"},
        {"Income.dbf", 0, "localtax", "25.5", "25.5", "25.50"},
        {"Income.dbf", 0, "sstax", "124", "124", "124.00"},
        {"Income.dbf", 0, "medicare", "29", "29", "29.00"},
        {"Income.dbf", 0, "otherded", "union dues", "union dues", "union dues"},
        {"Income.dbf", 0, "otherdamt", "12.5", "12.5", "12.50"},
        {"Income.dbf", 0, "socsecnum", "123456789", "123-45-6789", "123-45-6789"},
        {"Income.dbf", 0, "bonus", "80000", "80000", "80,000.00"},
        {"Income.dbf", 0, "partnershi", "1510", "1510", "1,510.00"},
        {"Income.dbf", 0, "dividends", "250.75", "250.75", "250.75"},
        {"Income.dbf", 0, "dividendnt", "260", "260", "260.00"},
        {"Income.dbf", 0, "realestate", "9100", "9100", "9,100.00"},
        {"Income.dbf", 0, "trust", "2720", "2720", "2,720.00"},
        {"Income.dbf", 0, "pension", "1234.56", "1234.56", "1,234.56"},
        {"Income.dbf", 0, "awards", "330", "330", "330.00"},
        {"Income.dbf", 0, "bequests", "5030", "5030", "5,030.00"},
        {"Income.dbf", 0, "oincome", "640", "640", "640.00"},
        {"Income.dbf", 0, "ltcapgns", "770", "770", "770.00"},
        {"Income.dbf", 0, "depreciati", "880", "880", "880.00"},
        {"Income.dbf", 0, "stock", "990", "990", "990.00"},
        {"Income.dbf", 0, "emphosehld", "Tom: paper route", "Tom: paper route", "Tom: paper route"},
        {"Income.dbf", 0, "emphousamt", "520", "520", "520.00"},
        {"Income.dbf", 0, "emphousss", "1101", "1101", "1,101.00"},
        {"Income.dbf", 0, "emphousdis", "1202", "1202", "1,202.00"},
        {"Income.dbf", 0, "emphouspa", "1303", "1303", "1,303.00"},
        {"Income.dbf", 0, "emphousoth", "1404", "1404", "1,404.00"}},
       {{"Income.dbf", "incomechg", 1, "Yes", "whether income has changed", "Yes"},
        {"Income.dbf", "awardstax", 1, "Yes", "Awards, prizes", "Yes"}}},
      {"Assets1",
       {{"A_CashAcc_Cash.dbf", 0, "location", "Home safe", "Home safe", "Home safe"},
        {"A_CashAcc_Cash.dbf", 0, "source", "Gift", "Gift", "Gift"},
        {"A_CashAcc_Cash.dbf", 0, "amt", "500", "500", "500.00"},
        {"A_CashAcc_Cash.dbf", 1, "location", "Bank vault", "Bank vault", "Bank vault"},
        {"A_CashAcc_Cash.dbf", 1, "source", "Inheritance", "Inheritance", "Inheritance"},
        {"A_CashAcc_Cash.dbf", 1, "amt", "1500.75", "1500.75", "1,500.75"},
        {"A_CashAcc_Checking.dbf", 0, "instituton", "First Bank", "First Bank", "First Bank"},
        {"A_CashAcc_Checking.dbf", 0, "accountnum", "12-345", "12-345", "12-345"},
        {"A_CashAcc_Checking.dbf", 0, "title", "Joint names", "Joint names", "Joint names"},
        {"A_CashAcc_Checking.dbf", 0, "dteopn", "05/2010", "05/2010", "05/2010"},
        {"A_CashAcc_Checking.dbf", 0, "source", "Wages", "Wages", "Wages"},
        {"A_CashAcc_Checking.dbf", 0, "balance", "2345.67", "2345.67", "2,345.67"},
        {"B_Securities_stocks.dbf", 0, "desc", "100 ACME shares", "100 ACME shares", "100 ACME shares"},
        {"B_Securities_stocks.dbf", 0, "title", "Husband", "Husband", "Husband"},
        {"B_Securities_stocks.dbf", 0, "location", "Broker", "Broker", "Broker"},
        {"B_Securities_stocks.dbf", 0, "adate", "May 1998", "May 1998", "May 1998"},
        {"B_Securities_stocks.dbf", 0, "price", "1200", "1200", "1,200.00"},
        {"B_Securities_stocks.dbf", 0, "source", "Savings", "Savings", "Savings"},
        {"B_Securities_stocks.dbf", 0, "value", "6400.4", "6400.4", "6,400.40"}},
       {}},
      {"Liabilities1",
       {{"L_AP.dbf", 0, "creditor", "Visa", "Visa", "Visa"},
        {"L_AP.dbf", 0, "debtor", "Husband", "Husband", "Husband"},
        {"L_AP.dbf", 0, "amtdebt", "5000", "5000", "5,000.00"},
        {"L_AP.dbf", 0, "ddate", "Mar 2019", "Mar 2019", "Mar 2019"},
        {"L_AP.dbf", 0, "purpose", "Furniture", "Furniture", "Furniture"},
        {"L_AP.dbf", 0, "mpymt", "150", "150", "150.00"},
        {"L_AP.dbf", 0, "amount", "3200.1", "3200.1", "3,200.10"},
        {"L_AP.dbf", 1, "creditor", "Amex", "Amex", "Amex"},
        {"L_AP.dbf", 1, "purpose", "Travel", "Travel", "Travel"},
        {"L_AP.dbf", 1, "amount", "99.99", "99.99", "99.99"},
        {"L_TaxesPay.dbf", 0, "desc", "Property tax", "Property tax", "Property tax"},
        {"L_TaxesPay.dbf", 0, "ddate", "Apr 2024", "Apr 2024", "Apr 2024"},
        {"L_TaxesPay.dbf", 0, "amount", "4321", "4321", "4,321.00"}},
       {}},
      {"Summary1",
       {{"Axfered.dbf", 0, "desc", "Sailboat", "Sailboat", "Sailboat"},
        {"Axfered.dbf", 0, "xferto", "Brother Tom", "Brother Tom", "Brother Tom"},
        {"Axfered.dbf", 0, "xdate", "06/01/2023", "06/01/2023", "06/01/2023"},
        {"Axfered.dbf", 0, "value", "7500", "7500", "7,500.00"},
        {"Support.dbf", 0, "damt1", "400", "400", "400.00"},
        {"Support.dbf", 0, "damt2", "450", "450", "450.00"},
        {"Support.dbf", 0, "expfor", "Child care", "Child care", "Child care"},
        {"Support.dbf", 0, "outstandg", "1900", "1900", "1,900.00"},
        {"Support.dbf", 0, "childamt", "250", "250", "250.00"},
        {"Support.dbf", 0, "childtot", "503", "503", "503.00"},
        {"Support.dbf", 0, "selfamt", "350", "350", "350.00"},
        {"Support.dbf", 0, "pymttext", "fifteenth", "fifteenth", "fifteenth"},
        {"Support.dbf", 0, "reqcfee", "5500", "5500", "5,500.00"},
        {"Support.dbf", 0, "pdcfee", "1750", "1750", "1,750.00"},
        {"Support.dbf", 0, "feememo", "hourly at 300", "hourly at 300", "hourly at 300"},
        {"Support.dbf", 0, "acctfee", "1260", "1260", "1,260.00"},
        {"Support.dbf", 0, "acctbasis", "flat fee", "flat fee", "flat fee"},
        {"Support.dbf", 0, "appfee", "905", "905", "905.00"},
        {"Support.dbf", 0, "appbasis", "by the hour", "by the hour", "by the hour"},
        {"Support.dbf", 0, "accservice", "tax returns", "tax returns", "tax returns"},
        {"Support.dbf", 0, "appservice", "house value", "house value", "house value"},
        {"Support.dbf", 0, "otherdata", "none known", "none known", "none known"},
        {"Support.dbf", 0, "swornbme", "Notary Ray", "Notary Ray", "Notary Ray"},
        {"Support.dbf", 0, "sworndte", "04/01/2024", "04/01/2024", "04/01/2024"},
        {"Support.dbf", 0, "attorney", "J. Doe", "J. Doe", "J. Doe"}},
       {{"Support.dbf", "dpresent", 0, "Paying", "Deponent is at present", "X Paying"},
        {"Support.dbf", "presper", 1, "month", "Deponent is at present", "X month"},
        {"Support.dbf", "psep", 1, "Received", "prior to separation", "X Received"},
        {"Support.dbf", "sepper", 0, "week", "prior to separation", "X week"},
        {"Support.dbf", "paymade", 2, "pursuant to separation", "pursuant to separation", "X pursuant to separation"},
        {"Support.dbf", "arrears", 1, "no arrears", "and there are", "no arrears"},
        {"Support.dbf", "childper", 0, "week", "support of each child", "X week"},
        {"Support.dbf", "selfper", 1, "month", "support of self", "X month"},
        {"Support.dbf", "dayof", 1, "month", "The day of the", "X month"},
        {"Support.dbf", "isretainer", 1, "is not", "a retainer agreement", "There is not"}}},
  };
  return sections;
}

// Deductions typed before Calc, and the net wages it puts in the salary box.
constexpr char kGrossWages[] = "2000";
constexpr char kNetWagesShown[] = "1450.10";  // 2000 - 300 - 100.40 - 25.50 - 124
constexpr char kNetWagesStored[] = "1450.1";
constexpr char kNetWagesPrinted[] = "1,450.10";

// What the user types into the expenses grid: an amount or the text of a
// default row, or a new row of its own.
struct ExpenseTyped {
  const char* category;
  const char* row;      // the default row typed into; nullptr: a new row
  const char* expense;  // the row's text as stored
  const char* amount;   // as stored
  const char* printed;  // the amount as printed
};
const ExpenseTyped kExpensesTyped[] = {
    {"(b) Utilities", "Gas", "Gas", "96.4", "96.40"},
    {"(b) Utilities", "Electricity", "Electricity", "185.25", "185.25"},
    {"(b) Utilities", "Water", "Water and sewer", "0", nullptr},
    {"(d) Clothing", "Children", "Children", "240", "240.00"},
    {"(d) Clothing", "Wife", "Wife", "2100", "2,100.00"},
    {"(o) Other", nullptr, "Violin tuition", "75.5", "75.50"},
};

class TypedMatterTest : public statement_testing::SectionWindowsTest {
 protected:
  void SetUp() override {
    SectionWindowsTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    std::filesystem::create_directories(program.file("Rave"));
    std::filesystem::copy_file(KESTRANE_STATEMENT_PROJECT, program.file("Rave/Kestrane.rav"));
    dialogs.file = out.file("statement.pdf");
  }

  // Exit, then the program started again, the matter chosen in the matter
  // dialog: `make` types a new matter's name, else `kMatter` is opened.
  void Restart(bool make) {
    window->Command("Exit1")->trigger();
    ASSERT_FALSE(window->isVisible());
    window.reset();
    context.reset();
    context = std::make_unique<statement::AppContext>(statement::AppSettings(program.path()), ui);
    window = std::make_unique<statement::MainWindow>(*context);
    window->ReportDialogs = &dialogs;
    ASSERT_TRUE(window->Start());
    bool missed = false;
    if (make) ui.texts.push_back(std::string(kMatter));
    WhenModal<statement::MatterDialog>(
        [&](statement::MatterDialog& dialog) {
          if (!make) {
            const auto found = dialog.List()->findItems(QString::fromLatin1(kMatter), Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            QTest::mouseClick(dialog.List()->viewport(), Qt::LeftButton, {},
                              dialog.List()->visualItemRect(found[0]).center());
          }
          QTest::mouseClick(dialog.findChild<QPushButton*>(make ? "BitBtn1" : "BitBtn3"), Qt::LeftButton);
        },
        &missed);
    window->show();
    ASSERT_TRUE(ProcessUntil([&] { return context->MatterWork().Current() == kMatter; })) << missed;
    ASSERT_TRUE(ProcessUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    // Once the dialog is gone, the window is made active again.
    ASSERT_TRUE(ProcessUntil([&] {
      window->activateWindow();
      return window->isActiveWindow();
    }));
  }

  platform::report::testing::ScopedFormats us{platform::FormatSettings{}};
  platform::RecordingUi libraryUi;
  platform::ScopedUi libraryScope{libraryUi};
  testing_support::TempDir out;
  print_testing::FileDialogs dialogs;
};

// The index of the window's table of that file.
int TableOf(const SectionWindow& w, const std::string& file) {
  for (int i = 0; i < w.TableCount(); ++i)
    if (w.Table(i).Layout().fileName == file) return i;
  ADD_FAILURE() << "no table " << file;
  return 0;
}

// The box of `window` bound to `field` of `source`: an edit, a memo or a
// combo box.
QWidget* BoxOf(const QWidget& window, const platform::TDataSource& source, const char* field) {
  for (auto* box : window.findChildren<platform::TXbEdit*>())
    if (box->DataSource() == &source && box->DataField() == field) return box;
  for (auto* box : window.findChildren<platform::TXbMemo*>())
    if (box->DataSource() == &source && box->DataField() == field) return box;
  for (auto* box : window.findChildren<platform::TXbComboBox*>())
    if (box->DataSource() == &source && box->DataField() == field) return box;
  ADD_FAILURE() << "no box for " << field;
  return nullptr;
}

QString ShownText(QWidget* box) {
  if (auto* edit = qobject_cast<platform::TXbEdit*>(box)) return edit->text();
  if (auto* memo = qobject_cast<platform::TXbMemo*>(box)) return memo->Text();
  if (auto* combo = qobject_cast<platform::TXbComboBox*>(box)) return combo->Text();
  return {};
}

// Types into a cell of the grid's current row: the first key opens the
// cell's editor, the rest goes into it, Return stores it.
void TypeIntoCell(platform::TDBGrid& grid, const QString& text) {
  QTest::keyClicks(grid.View(), text.left(1));
  QApplication::processEvents();
  ASSERT_NE(QApplication::focusWidget(), grid.View()) << "no cell editor opened";
  QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QApplication::processEvents();
}

void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
  QApplication::processEvents();
}

// The grid's row showing `text` in its first column, -1 for none.
int GridRow(const platform::TDBGrid& grid, const char* text) {
  for (int row = 0; row < grid.RowCount(); ++row)
    if (grid.CellText(row, 0) == QString::fromLatin1(text)) return row;
  return -1;
}

void Click(QAbstractItemView& view, const QModelIndex& index) {
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(index).center());
  QApplication::processEvents();
}

// A click on a radio button's or a check box's mark: only the mark and the
// caption take a click.
void ClickButton(QWidget* button) {
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

void ClickCategory(QListWidget& list, const char* category) {
  const auto found = list.findItems(QString::fromLatin1(category), Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << category;
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(found[0]).center());
  QApplication::processEvents();
}

// The window showing the box: the General window or a section window.
struct Form {
  QWidget& window;
  std::function<const platform::TDataSource&(const char* file)> source;
};

// The radio button or the check box the user clicks.
QAbstractButton* ButtonOf(const Form& form, const Clicked& click) {
  const platform::TDataSource& source = form.source(click.file);
  for (auto* group : form.window.findChildren<platform::TXbRadioGroup*>())
    if (group->DataSource() == &source && group->DataField() == click.field) return group->Button(click.button);
  for (auto* box : form.window.findChildren<platform::TXbCheckBox*>())
    if (box->DataSource() == &source && box->DataField() == click.field) return box;
  ADD_FAILURE() << "no button for " << click.field;
  return nullptr;
}

// Clicks a button of the schedule's navigator.
void Navigate(SectionWindow& w, const char* file, platform::TNavigateBtn button) {
  platform::TDBNavigator* navigator = w.Navigator(TableOf(w, file));
  ASSERT_NE(navigator, nullptr) << file;
  QTest::mouseClick(navigator->Button(button), Qt::LeftButton);
}

// Types the section's boxes and clicks its buttons; a row 1 comes after a
// click on the navigator's Insert button.
void TypeSection(const Section& section, const Form& form, SectionWindow* w) {
  std::set<std::string> added;
  for (const Typed& typed : section.boxes) {
    SCOPED_TRACE(std::string(typed.file) + " " + typed.field);
    if (typed.row == 1 && added.insert(typed.file).second) {
      ASSERT_NE(w, nullptr);
      ASSERT_NO_FATAL_FAILURE(Navigate(*w, typed.file, platform::TNavigateBtn::nbInsert));
    }
    QWidget* box = BoxOf(form.window, form.source(typed.file), typed.field);
    ASSERT_NE(box, nullptr);
    for (QWidget* outer = box->parentWidget(); outer; outer = outer->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(outer)) scroll->ensureWidgetVisible(box);
    TypeInto(box, QString::fromLatin1(typed.text));
  }
  for (const Clicked& click : section.clicks) {
    SCOPED_TRACE(std::string(click.file) + " " + click.field);
    QAbstractButton* button = ButtonOf(form, click);
    ASSERT_NE(button, nullptr);
    ClickButton(button);
  }
}

// Every box of the section shows what was typed, every button what was
// clicked.  A schedule shows its first row after a click on the
// navigator's Prior, its row 1 after one on Next.
void CheckSection(const Section& section, const Form& form, SectionWindow* w) {
  std::map<std::string, int> rowOf;  // file: the row shown
  for (const Typed& typed : section.boxes) {
    SCOPED_TRACE(std::string(typed.file) + " " + typed.field);
    if (w && w->Navigator(TableOf(*w, typed.file))) {
      if (!rowOf.count(typed.file)) {
        ASSERT_NO_FATAL_FAILURE(Navigate(*w, typed.file, platform::TNavigateBtn::nbPrior));
        rowOf[typed.file] = 0;
      }
      if (typed.row > rowOf[typed.file]) {
        ASSERT_NO_FATAL_FAILURE(Navigate(*w, typed.file, platform::TNavigateBtn::nbNext));
        rowOf[typed.file] = typed.row;
      }
    }
    QWidget* box = BoxOf(form.window, form.source(typed.file), typed.field);
    ASSERT_NE(box, nullptr);
    // A money box shows its amount with two decimals.
    const bool money = statement::MoneyFieldLength(statement::LayoutOf(typed.file), typed.field) > 0;
    EXPECT_EQ(ShownText(box).toStdString(),
              money ? platform::FormatFloat("0.00", std::strtod(typed.stored, nullptr)) : typed.stored);
  }
  for (const Clicked& click : section.clicks) {
    SCOPED_TRACE(std::string(click.file) + " " + click.field);
    QAbstractButton* button = ButtonOf(form, click);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isChecked());
  }
}

TEST_F(TypedMatterTest, AMatterTypedEverywhereIsShownStoredAndPrintedAsTyped) {
  ASSERT_NO_FATAL_FAILURE(Restart(true));
  EXPECT_EQ(ui.questions, std::vector<std::string>{"New Matter Input|Enter the new matter|Matter goes here"});
  ui.questions.clear();
  const std::string data = context->DataPath();
  auto run = [&](const Section& section, bool typing) {
    SCOPED_TRACE(section.command);
    if (*section.command == '\0') {
      statement::GeneralWindow& general = *window->General();
      const Form form{general, [&](const char*) -> const platform::TDataSource& { return general.Source(); }};
      if (typing)
        TypeSection(section, form, nullptr);
      else
        CheckSection(section, form, nullptr);
      return;
    }
    const bool income = std::string(section.command) == "GrossIncome1";
    Run(section.command, [&](SectionWindow& w) {
      ASSERT_TRUE(Activate(w));
      const Form form{w, [&](const char* file) -> const platform::TDataSource& { return w.Source(TableOf(w, file)); }};
      platform::TXbEdit* salary = income ? w.Control<platform::TXbEdit>(0, "salary") : nullptr;
      if (!typing) {
        CheckSection(section, form, &w);
        if (income) {
          EXPECT_EQ(salary->text().toStdString(), "1450.10");
        }
        return;
      }
      // The wages first, Calc once the deductions are typed.
      if (income) TypeInto(salary, QString::fromLatin1(kGrossWages));
      TypeSection(section, form, &w);
      if (income) {
        QTest::mouseClick(w.findChild<QToolButton*>(QStringLiteral("SpeedButton1")), Qt::LeftButton);
        EXPECT_EQ(salary->text().toStdString(), kNetWagesShown);
      }
    });
  };

  for (const Section& section : Sections()) run(section, true);
  Run("Expenses1", [&](SectionWindow& w) {
    ASSERT_TRUE(Activate(w));
    auto& expenses = static_cast<statement::ExpensesWindow&>(w);
    QListWidget& list = *expenses.Categories();
    platform::TDBGrid& grid = *expenses.Grid();
    QTableView& view = *grid.View();
    auto* listed = w.findChild<platform::TXbRadioGroup*>(QStringLiteral("XbRadioGroup1"));
    ClickButton(listed->Button(0));  // weekly

    // By mouse: the category, then each cell typed into.
    ClickCategory(list, "(b) Utilities");
    for (const ExpenseTyped& typed : kExpensesTyped) {
      if (std::string(typed.category) != "(b) Utilities") continue;
      SCOPED_TRACE(typed.row);
      const bool text = std::string(typed.expense) != typed.row;
      const int row = GridRow(grid, typed.row);
      ASSERT_GE(row, 0);
      Click(view, view.model()->index(row, text ? 0 : 1));
      ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, QString::fromLatin1(text ? typed.expense : typed.amount)));
    }
    Key(Qt::Key_Home, Qt::ControlModifier);  // leaving the row stores it

    // By keys: the category with the arrows, Tab on to the grid, the arrows
    // to the cells.
    list.setFocus();
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    ASSERT_EQ(list.currentItem()->text().toStdString(), "(d) Clothing");
    for (int tabs = 0; tabs < 20 && QApplication::focusWidget() != &view; ++tabs) Key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), &view);
    Key(Qt::Key_Home, Qt::ControlModifier);
    ASSERT_EQ(grid.CellText(grid.CurrentRow(), 0).toStdString(), "Husband");
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    ASSERT_EQ(grid.CellText(grid.CurrentRow(), 0).toStdString(), "Children");
    Key(Qt::Key_Right);
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, "240"));
    Key(Qt::Key_Up);
    ASSERT_EQ(grid.CellText(grid.CurrentRow(), 0).toStdString(), "Wife");
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, "2100"));
    Key(Qt::Key_Down);

    // A row of the user's own: Insert, its text, Tab, its amount.
    ClickCategory(list, "(o) Other");
    view.setFocus();
    Key(Qt::Key_Insert);
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, "Violin tuition"));
    Key(Qt::Key_Tab);
    ASSERT_NO_FATAL_FAILURE(TypeIntoCell(grid, "75.5"));
    Key(Qt::Key_Up);
  });

  // Closed and started again: every window shows what was typed.
  ASSERT_NO_FATAL_FAILURE(Restart(false));
  for (const Section& section : Sections()) run(section, false);
  Run("Expenses1", [&](SectionWindow& w) {
    auto& expenses = static_cast<statement::ExpensesWindow&>(w);
    EXPECT_EQ(w.findChild<platform::TXbRadioGroup*>(QStringLiteral("XbRadioGroup1"))->Value().toStdString(), "weekly");
    for (const ExpenseTyped& typed : kExpensesTyped) {
      SCOPED_TRACE(typed.expense);
      ASSERT_NO_FATAL_FAILURE(ClickCategory(*expenses.Categories(), typed.category));
      const int row = GridRow(*expenses.Grid(), typed.expense);
      ASSERT_GE(row, 0);
      // Amounts show with two decimals.
      EXPECT_EQ(expenses.Grid()->CellText(row, 1).toStdString(),
                platform::FormatFloat("0.00", std::strtod(typed.amount, nullptr)));
    }
  });

  // The tables hold what was typed, in the matter's rows only; the rest of
  // each row is as a new row has it.
  const std::set<std::string> untouched = {"", "0", "False"};
  std::map<std::string, std::vector<std::map<std::string, std::string>>> expected;  // file: the matter's rows
  for (const Section& section : Sections()) {
    for (const Typed& typed : section.boxes) {
      auto& rows = expected[typed.file];
      rows.resize(std::max<std::size_t>(rows.size(), typed.row + 1));
      rows[typed.row][typed.field] = typed.stored;
    }
    for (const Clicked& click : section.clicks) {
      auto& rows = expected[click.file];
      rows.resize(std::max<std::size_t>(rows.size(), 1));
      rows[0][click.field] = click.stored;
    }
  }
  expected["Income.dbf"][0]["salary"] = kNetWagesStored;
  expected["General.dbf"][0]["explisted"] = "weekly";
  for (const auto& layout : statement::TableLayouts()) {
    const std::string file = layout.fileName;
    if (file == "Expenses.dbf") continue;
    SCOPED_TRACE(file);
    // A schedule the user never typed into keeps the blank row its window
    // began with.
    const auto& want = expected.count(file) ? expected.at(file) : std::vector<std::map<std::string, std::string>>(1);
    std::vector<std::map<std::string, std::string>> mine;
    for (const auto& row : Stored(data, file.c_str())) {
      if (row.at("matter") == kMatter)
        mine.push_back(row);
      else
        EXPECT_TRUE(file == "General.dbf" && row.at("matter") == "Smith" && row.at("court").empty())
            << row.at("matter");
    }
    ASSERT_EQ(mine.size(), want.size());
    for (std::size_t r = 0; r < mine.size(); ++r) {
      for (const auto& [field, text] : mine[r]) {
        if (field == "matter") continue;
        // The dates a new matter gets from the program.
        if (file == "General.dbf" && (field == "adate" || field == "asofdate")) continue;
        const auto typed = want[r].find(field);
        if (typed != want[r].end())
          EXPECT_EQ(text, typed->second) << field << " of row " << r;
        else
          EXPECT_TRUE(untouched.count(text)) << field << " of row " << r << " holds " << text;
      }
    }
  }
  // The expenses: the default rows of every category with the amounts and
  // the text typed, and the user's own row, all under their categories.
  std::map<std::string, std::multiset<std::string>> wantExpenses, storedExpenses;  // category: text=amount
  for (const statement::ExpenseCategory& category : statement::ExpenseCategories())
    for (const char* text : category.defaults)
      if (*text != '\0') wantExpenses[category.caption].insert(std::string(text) + "=0");
  for (const ExpenseTyped& typed : kExpensesTyped) {
    auto& rows = wantExpenses[typed.category];
    if (typed.row) rows.erase(rows.find(std::string(typed.row) + "=0"));
    rows.insert(std::string(typed.expense) + "=" + typed.amount);
  }
  for (const auto& row : Stored(data, "Expenses.dbf")) {
    EXPECT_EQ(row.at("matter"), kMatter);
    EXPECT_EQ(row.at("setype"), xbase::AllTrim(statement::ShortCategory(row.at("etype")))) << row.at("expense");
    storedExpenses[row.at("etype")].insert(row.at("expense") + "=" + row.at("amt"));
  }
  EXPECT_EQ(storedExpenses, wantExpenses);

  // The statement says what was typed.
  window->Command("Print1")->trigger();
  EXPECT_EQ(dialogs.asked, 1);
  std::string all;
  for (const std::string& page : PdfPages(dialogs.file)) all += page;
  const std::vector<std::string> lines = Lines(all);
  auto lineWith = [&](std::initializer_list<std::string> parts) {
    // A line showing every part.
    for (const std::string& line : lines)
      if (std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return Contains(line, part); }))
        return true;
    return false;
  };
  EXPECT_TRUE(lineWith({"Statement of Net Worth: Lee v. Lee", "Index No.: 2024-771"}));
  std::map<std::pair<std::string, int>, std::vector<std::string>> printedRows;  // a schedule's row
  for (const Section& section : Sections()) {
    for (const Typed& typed : section.boxes) {
      EXPECT_TRUE(Contains(all, typed.printed)) << typed.file << " " << typed.field << ": " << typed.printed;
      printedRows[{typed.file, typed.row}].push_back(typed.printed);
    }
    for (const Clicked& click : section.clicks)
      EXPECT_TRUE(lineWith({click.line, click.printed})) << click.field << ": " << click.printed;
  }
  EXPECT_TRUE(lineWith({"Salary or wages:", kNetWagesPrinted}));
  EXPECT_TRUE(lineWith({"Expenses listed:", "X weekly"}));
  // Each row of a schedule prints on a line of its own.
  const std::set<std::string> oneRowTables = {"General.dbf", "Family.dbf", "Income.dbf", "Support.dbf"};
  for (const auto& [row, printed] : printedRows) {
    if (oneRowTables.count(row.first)) continue;
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
      return std::all_of(printed.begin(), printed.end(), [&](const std::string& part) { return Contains(line, part); });
    })) << row.first << " row " << row.second;
  }
  for (const ExpenseTyped& typed : kExpensesTyped)
    EXPECT_TRUE(lineWith({typed.expense, typed.printed ? typed.printed : "0.00"})) << typed.expense;

  EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  EXPECT_TRUE(ui.questions.empty()) << ui.questions.front();
  EXPECT_TRUE(libraryUi.boxes.empty()) << libraryUi.boxes.front().text;
}

}  // namespace
