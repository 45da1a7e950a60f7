// The section tables of the statement and the rules their windows follow,
// without any window: the matter filter of the list sections, the tables
// that hold one row per matter, the expense categories with their default
// rows, the income window's wage calculation and the date rules.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "statement/app_table.h"

namespace statement {

// The current matter, as the General window holds it.
using MatterSource = std::function<std::string()>;

// A filter callback that passes the rows of `table` whose matter equals the
// current matter exactly (letter case included).
xbase::TXbFilterFunc MatterFilter(platform::TDataSet& table, MatterSource current);

// Seeks the matter's row of a table whose first tag is on the matter (an
// exact seek, letter case counting); whether it was found.  A read-only
// table without that row then shows none, never another matter's.
bool SeekMatterRow(AppTable& table, const std::string& matter);

// The error a new row gets when its matter has a row already.
inline constexpr int32_t kRowStoredElsewhereCode = 9002;
inline constexpr char kRowStoredElsewhere[] =
    "Another workstation has stored this matter's row meanwhile. Close this window and open it again to edit "
    "that row.";

// Family.dbf, Income.dbf and Support.dbf: one row per matter.  A new row is
// written only after the table, under its append lock, was searched for its
// matter again; a row of that name (a deleted one too where the table shows
// deleted rows) refuses it with kRowStoredElsewhereCode, and the new row
// stays pending.  Without the check a second row of the matter would be
// written beside the first, outside its unique index key, and its data
// would never be seen.
class MatterRowTable : public AppTable {
 public:
  explicit MatterRowTable(const TableLayout& layout) : AppTable(layout) {}
  int32_t s_AppendWithLock() override;

 private:
  int32_t AppendChecked();
};

// One category of the expenses and its default rows.
struct ExpenseCategory {
  const char* caption;  // "(a) Housing"
  std::vector<const char*> defaults;
};
// The 15 categories in list order.
const std::vector<ExpenseCategory>& ExpenseCategories();
// The caption without its letter mark: from the 4th character, at most 25.
std::string ShortCategory(std::string_view caption);
inline constexpr char kSeedCategory[] = "(a) Housing";

// The journal of the seeds begun and not finished beside a table (at
// `tablePath` with the extension ".seeding"): a line for each, with the
// table's record count when the seed began.  It is there only while some
// seed is unfinished.
std::string SeedJournalPath(const std::string& tablePath);
// The error of a seed whose journal cannot be read or written.
inline constexpr int32_t kSeedJournalCode = 9003;

// Expenses.dbf.
inline constexpr char kSeedFailed[] =
    "The default expense rows cannot all be stored now. Open the section again to store those missing.";
class ExpensesTable : public AppTable {
 public:
  ExpensesTable();
  // Stores the default expense rows of `matter` when it has no row of
  // category (a) yet; the rows without a text are left out.  A seed is
  // named in the journal beside the table while it runs, so that one that
  // was stopped part-way (a kill, a power cut, a failed write) is completed
  // by the next call with the default rows it has not written yet; a row
  // it wrote and the user deleted since stays deleted.  The whole seed runs
  // under one append lock, and the check for the matter's rows is made
  // under it, so two workstations opening the section for one new matter
  // seed it once.  A write that fails stops the seed, keeping the rows
  // written, and kSeedFailed is raised with the failure; so it is when the
  // journal cannot be read (it may name the matter) or written, and then
  // nothing is stored.  A lock held elsewhere is waited for, then the
  // lock-failure rule decides.  The number of rows stored (0 when the
  // matter had its rows).
  int SeedDefaults(const std::string& matter);

 private:
  int32_t SeedLocked(const std::string& matter, int& stored);
  std::string failure_;  // the message of a failed seed
};

// The "Calc" button of the income window: the salary less federal, state,
// local and social security tax, as "#0.00" with the regional decimal
// separator.  A text that is not a number raises the conversion error,
// naming the box by its caption.
std::string CalcWages(std::string_view salary, std::string_view federal, std::string_view state,
                      std::string_view local, std::string_view socialSecurity);

inline constexpr char kDateError[] = "Date Error";
// Whether the text reads as a date of the regional short-date format.
bool IsDateText(std::string_view text);

// What becomes of a post of an assets-transferred row.
enum class PostVerdict { Store, Drop };
// `listHasRows`: the matter has a stored row in the list; `newRow`: the row
// is being inserted; `touched`: the user typed into any of its fields, the
// date among them.  A row is stored as typed, with or without a date text (a
// date left empty prints as a line to fill in by hand), so nothing typed is
// ever dropped: only a new row left untouched is, unless it is the first of
// an empty list.  The date is stored as typed, a date or not ("various",
// "1998"): the box only warns when it is left.
PostVerdict TransferVerdict(bool listHasRows, bool newRow, bool touched);

}  // namespace statement
