// The Expenses window: the categories and the grid of their rows.
#include "statement/section_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "platform/dataset/exceptions.h"
#include "platform/qt/data_controls.h"
#include "platform/qt/db_grid.h"
#include "platform/qt/db_navigator.h"
#include "platform/qt/qt_text.h"
#include "statement/app_ui.h"
#include "statement/section_window_text.h"
#include "statement/schedules.h"
#include "xbase/engine/runtime.h"

namespace statement {

namespace {

// Messages name the boxes of an expense row by its item and category
// ("Amount of Tutoring in (k) Educational"): the grid's cells have no
// caption of their own.
void LabelExpenseRow(platform::TDataSet& t) {
  const std::string category = xbase::AllTrim(t.FieldByName("etype").AsString());
  const std::string item = xbase::AllTrim(t.FieldByName("expense").AsString());
  t.FieldByName("amt").SetDisplayLabel((item.empty() ? std::string("Amount of a new expense") : "Amount of " + item) +
                                       " in " + category);
  t.FieldByName("expense").SetDisplayLabel("Expense in " + category);
}

}  // namespace

// ---- Expenses ----

ExpensesWindow::ExpensesWindow(AppContext& context, platform::TDataSource& general, QWidget* parent)
    : SectionWindow(context, parent) {
  setObjectName(QStringLiteral("F_Expenses"));
  setWindowTitle(QStringLiteral("Expenses"));
  auto& table = AddTable(std::make_unique<ExpensesTable>(), "T_Expenses", windowTitle());
  table.AfterInsert = [this](platform::TDataSet& t) {
    const QListWidgetItem* item = categories_->currentItem();
    const std::string caption = item ? item->text().toStdString() : std::string();
    t.FieldByName("matter").SetAsString(Matter());
    t.FieldByName("etype").SetAsString(caption);
    t.FieldByName("setype").SetAsString(ShortCategory(caption));
    LabelExpenseRow(t);
  };
  table.AfterScroll = LabelExpenseRow;
  // A row without an expense text is never stored: a new one is dropped,
  // a stored one keeps its old values.
  table.BeforePost = [](platform::TDataSet& t) {
    // The item as typed names the row in a question about it.
    LabelExpenseRow(t);
    if (!xbase::AllTrim(t.FieldByName("expense").AsString()).empty()) return;
    t.Cancel();
    platform::Abort();
  };
  auto* outer = new QHBoxLayout(this);
  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedWidth(289);
  auto* left = new QVBoxLayout(panel1);
  auto* title = Caption(QStringLiteral("Select an Expense Category and fill in amounts at right"), panel1, true, true);
  QFont font = title->font();
  font.setPixelSize(13);
  title->setFont(font);
  left->addWidget(title);
  categories_ = new QListWidget(panel1);
  categories_->setObjectName(QStringLiteral("ListBox1"));
  QFont listFont = categories_->font();
  listFont.setPixelSize(13);
  categories_->setFont(listFont);
  for (const ExpenseCategory& category : ExpenseCategories()) categories_->addItem(Q(category.caption));
  // Every change of the current category, by mouse or by keys, shows its rows.
  connect(categories_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ChooseCategory(row);
  });
  left->addWidget(categories_, 1);
  left->addWidget(Caption(
      QStringLiteral("You may elect to list all expenses on a weekly basis or all expenses on a monthly basis, "
                     "however, you must be consistent. If any items are paid on a monthly basis, divide by 4.3 to "
                     "obtain weekly payments; If any items are paid on a weekly basis, multiply by 4.3 to obtain "
                     "monthly payment. Items included under \"other\" should be listed separately with separate "
                     "dollar amounts."),
      panel1, false, true));
  auto* listed = new platform::TXbRadioGroup(panel1);
  listed->setObjectName(QStringLiteral("XbRadioGroup1"));
  listed->setTitle(QStringLiteral("Expenses listed:"));
  listed->SetItems({QStringLiteral("weekly"), QStringLiteral("monthly")});
  listed->SetDataSource(&general);
  listed->SetDataField("explisted");
  LabelField(listed, QStringLiteral("Expenses listed"));
  left->addWidget(listed);
  left->addWidget(CloseButton(), 0, Qt::AlignRight);
  outer->addWidget(panel1);

  auto* panel2 = new QWidget(this);
  panel2->setObjectName(QStringLiteral("Panel2"));
  auto* right = new QVBoxLayout(panel2);
  grid_ = new platform::TDBGrid(panel2);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  QPalette cream = grid_->palette();
  cream.setColor(QPalette::Base, Cream());
  grid_->setPalette(cream);
  grid_->SetDataSource(&Source(0));
  // The titles are the fields' names: the fields' labels name the row.
  platform::TColumn expense{"expense", QStringLiteral("EXPENSE"), 317};
  platform::TColumn amount{"amt", QStringLiteral("AMT"), 111, platform::TAlignment::taRightJustify,
                           platform::TAlignment::taRightJustify};
  grid_->SetColumns({expense, amount});
  // Ctrl+Delete names the row it would delete; Yes drops what was typed
  // into it, so it is never the default.
  grid_->SetQuestion([this](std::string_view) {
    AppTable& rows = Table(0);
    const std::string item = xbase::AllTrim(rows.FieldByName("expense").AsString());
    const std::string category = xbase::AllTrim(rows.FieldByName("etype").AsString());
    return context_.Ui().Confirm(FillIn(item.empty() ? kDeleteNewExpense : kDeleteExpense, item, category),
                                 DefaultAnswer::No);
  });
  right->addWidget(grid_, 1);
  auto* status = Caption(Q(kExpensesStatus), panel2);
  status->setObjectName(QStringLiteral("StatusBar1"));
  right->addWidget(status);
  outer->addWidget(panel2, 1);
  resize(771, 569);
}

bool ExpensesWindow::OpenTables() {
  auto& table = static_cast<ExpensesTable&>(Table(0));
  table.OpenIn(context_.DataPath());
  const std::string matter = Matter();
  if (!table.ReadOnly()) table.SeedDefaults(matter);
  categories_->setCurrentRow(0);
  table.SetFilterToCB([&table, this] {
    return table.FieldByName("matter").AsString() == Matter() &&
           table.FieldByName("etype").AsString() == kSeedCategory;
  });
  // The first row goes into edit when the window shows (showEvent): a
  // dataset in edit keeps the one row it fetched, and the grid learns how
  // many rows it shows only once it is laid out.
  return true;
}

void ExpensesWindow::ChooseCategory(int index) {
  categories_->setCurrentRow(index);
  AppTable& table = Table(0);
  const std::string caption = categories_->item(index)->text().toStdString();
  table.SetFilterToCB([&table, this, caption] {
    return table.FieldByName("matter").AsString() == Matter() && table.FieldByName("etype").AsString() == caption;
  });
}

void ExpensesWindow::showEvent(QShowEvent* event) {
  SectionWindow::showEvent(event);
  categories_->setCurrentRow(0);
  AppTable& table = Table(0);
  if (table.Active() && !table.ReadOnly() && table.State() == platform::TDataSetState::dsBrowse &&
      table.GetFilteredCount() > 0)
    table.Edit();
}

}  // namespace statement
