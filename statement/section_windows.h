// The section windows of the statement: Family, Gross Income, Expenses,
// Assets, Liabilities and Summary.  Each is made by its command, opens and
// positions its tables on the current matter, is shown modally, and on
// closing stores every pending row and closes its tables.
#pragma once

#include <QDialog>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/dataset/datasource.h"
#include "statement/app_context.h"
#include "statement/matter_rules.h"
#include "statement/sections.h"

class QGridLayout;
class QListWidget;
class QScrollArea;
class QVBoxLayout;

namespace platform {
class TDBNavigator;
class TDBGrid;
class TXbEdit;
class TXbMemo;
class TXbRadioGroup;
}  // namespace platform

namespace statement {

class SectionWindow : public QDialog {
  Q_OBJECT

 public:
  SectionWindow(AppContext& context, QWidget* parent);
  ~SectionWindow() override;

  // The window's tables in their order, and the data source of each.
  AppTable& Table(int index) const { return *tables_.at(static_cast<std::size_t>(index)).table; }
  platform::TDataSource& Source(int index) const { return *tables_.at(static_cast<std::size_t>(index)).source; }
  int TableCount() const { return static_cast<int>(tables_.size()); }
  // The table component of that name.
  AppTable* TableNamed(const std::string& name) const;
  // The control bound to `field` of table `index`.
  template <typename T>
  T* Control(int index, const char* field) const {
    for (T* box : findChildren<T*>())
      if (box->DataSource() == &Source(index) && box->DataField() == field) return box;
    return nullptr;
  }
  platform::TDBNavigator* Navigator(int index) const;

  // Opens the tables and positions them on the current matter; false (the
  // failure shown) when a table cannot be opened.
  virtual bool OpenTables() = 0;

  // Stores every pending row and closes the tables.  A row that cannot be
  // stored is shown; the user decides whether to drop it (true) or to keep
  // the window open (false).  A matter another workstation deleted is put
  // to the user before the first row is stored (Matters::MayStore): the
  // rows go with it when the user drops it.
  bool StoreAndClose();

 protected:
  struct Owned {
    std::unique_ptr<AppTable> table;
    std::unique_ptr<platform::TDataSource> source;
  };
  // Adds a table; its new rows get the current matter, and a lock held
  // elsewhere offers Retry or Cancel.  `caption` is what messages call its
  // rows: the window's or the schedule's caption.
  AppTable& AddTable(std::unique_ptr<AppTable> table, const char* component, const QString& caption);
  // Opens table `index` filtered on the current matter, in edit mode, or in
  // insert mode when the matter has no row.
  void OpenFiltered(int index, bool first = false);
  // Opens table `index`, which holds one row per matter, in edit mode on
  // the current matter's row, or in insert mode when there is none.
  void OpenMatterRow(int index);
  std::string Matter() const { return context_.MatterWork().Current(); }

  // Controls bound to table `index`.
  platform::TXbEdit* NewEdit(int index, const char* field, QWidget* parent);
  platform::TXbMemo* NewMemo(int index, const char* field, QWidget* parent);
  platform::TXbRadioGroup* NewRadio(int index, const char* field, const QString& caption, const QStringList& items,
                                    const QStringList& values, int columns, QWidget* parent);
  // Names the boxes of table `index` for messages: field, then label, for
  // boxes whose caption is not beside them alone.
  void LabelBoxes(int index, std::initializer_list<std::pair<const char*, const char*>> labels);
  // A navigator of table `index` with Prior, Next, Insert and Delete.
  platform::TDBNavigator* NewNavigator(int index, QWidget* parent);
  // A scroll box filling `layout` with a column of its own.
  QVBoxLayout* ScrollBox(QVBoxLayout* layout);
  QWidget* CloseButton();

  void done(int result) override;
  void closeEvent(QCloseEvent* event) override;

  AppContext& context_;
  QScrollArea* scroll_ = nullptr;
  std::vector<Owned> tables_;
  bool closed_ = false;
};

// Family Data: one row per matter.
class FamilyWindow : public SectionWindow {
 public:
  FamilyWindow(AppContext& context, QWidget* parent = nullptr);
  bool OpenTables() override;
};

// Gross Income: one row per matter, with the wage calculation.
class IncomeWindow : public SectionWindow {
 public:
  IncomeWindow(AppContext& context, QWidget* parent = nullptr);
  bool OpenTables() override;
  // The "Calc" button.
  void Calc();
  QWidget* LeftPanel() const { return left_; }
  QWidget* RightPanel() const { return right_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* left_ = nullptr;
  QWidget* right_ = nullptr;
};

// Assets or Liabilities: one schedule per table.
class ListWindow : public SectionWindow {
 public:
  ListWindow(AppContext& context, bool assets, QWidget* parent = nullptr);
  bool OpenTables() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool assets_;
};

// Expenses by category, with the weekly or monthly choice of the General
// row.
class ExpensesWindow : public SectionWindow {
 public:
  ExpensesWindow(AppContext& context, platform::TDataSource& general, QWidget* parent = nullptr);
  bool OpenTables() override;
  QListWidget* Categories() const { return categories_; }
  platform::TDBGrid* Grid() const { return grid_; }
  // Shows the rows of the chosen category.
  void ChooseCategory(int index);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QListWidget* categories_ = nullptr;
  platform::TDBGrid* grid_ = nullptr;
};

// Summary: assets transferred, support, fees and signatures.
class SummaryWindow : public SectionWindow {
 public:
  SummaryWindow(AppContext& context, QWidget* parent = nullptr);
  bool OpenTables() override;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The window of a section command, not yet opened; none for Print, or for
// Expenses without the General row's data source.
std::unique_ptr<SectionWindow> MakeSection(SectionCommand command, AppContext& context, platform::TDataSource* general,
                                           QWidget* parent);

// Makes the window of a section command, opens its tables and shows it
// modally (tests may look at it before it shows through `shown`).  Print is
// not a section window.
void RunSection(SectionCommand command, AppContext& context, platform::TDataSource* general, QWidget* parent);

inline constexpr char kListBottom[] = "   Press + to add a new account. Press - to delete the current account.";
inline constexpr char kExpensesStatus[] =
    "Press the INSERT key to add a new item.   Hold down CTRL + DELETE to delete an existing item.";
// Asked before Ctrl+Delete deletes a row of the expenses grid: %1 the
// item, %2 its category; the second for a new row without an item yet.
inline constexpr char kDeleteExpense[] = "Delete the expense \"%1\" in %2?";
inline constexpr char kDeleteNewExpense[] = "Delete the new expense in %2?";
// %1 the rows' caption, %2 why (a sentence of its own), when there is more
// to say than what was shown already.
inline constexpr char kRowNotStored[] =
    "The entries in \"%1\" are not stored.%2\n\nClose the window and lose them? (No keeps the window open, so that "
    "you can correct them.)";

}  // namespace statement
