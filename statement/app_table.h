// The table components of the statement: each opens one table of the data
// folder with the fields and the index its layout declares, so that a
// missing table is created with its memo file and its index file, and is
// read in the order of its declared tag.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "statement/table_layouts.h"
#include "xbase/dataset/file_dataset.h"

namespace statement {

// Runs `write` (which answers -1 while a lock it needs is held elsewhere,
// else its result) like every locked write of the table component: a lock
// held elsewhere is waited for a moment, then `retry` decides between
// another try and giving up with EXbLockFailed for `operation`.
int32_t WithLockWait(const std::function<int32_t()>& write, const std::function<bool()>& retry,
                     const std::string& operation = "Insert");

class AppTable : public xbase::TXbDbf {
 public:
  explicit AppTable(const TableLayout& layout);

  const TableLayout& Layout() const { return layout_; }
  // What messages call the table's rows ("Family Data", "Real estate").
  std::string Caption;
  // Closes the table when open and opens it in `dataPath`.  A table file
  // that lacks a field of the layout is refused (platform::Exception naming
  // the file and the fields) and left as it is: what the program would
  // store in those fields would be lost.
  void OpenIn(const std::string& dataPath);
  // The data path the table was last opened in.
  const std::string& DataPath() const { return dataPath_; }

  // Hears of a table whose file held fewer whole records than its header
  // counted when it was opened (cut short): the file, how many records are
  // missing, how many it holds now.  The program tells its user.
  static inline std::function<void(const std::string& file, int32_t missing, int32_t holds)> OnCutShort;
  // Asks the user about a field another workstation stored anew while this
  // one edited it too (see TXbPostConflict); true keeps this one's value.
  // Without it, this workstation's value is kept.
  static inline std::function<bool(const xbase::TXbPostConflict&)> OnConflict;

  // Runs before each row is stored, after BeforePost has let it through;
  // it may stop the post as BeforePost does (cancel the row, Abort).
  std::function<void(AppTable&)> BeforeStore;
  // Values the program put into the row (a new row's matter) are not the
  // user's changes: Modified() answers false again until the user changes
  // something.
  void ForgetProgramValues() { SetModified(false); }

  // Runs `read` on the table.  A table found cut short in a folder this
  // workstation cannot write keeps an index that still lists the records it
  // lost: a read that meets one of them fails in the user's words, saying
  // what can be done.
  void Reading(const std::function<void()>& read);

 protected:
  // A table found cut short has its index rebuilt in place before its
  // first row is read: the keys of the records it lost would lead past its
  // end or, once rows are added, to other matters' rows.
  bool OpenTable(const std::string& fileName) override;
  void DoBeforePost() override;

 private:
  // Raises the refusal of a table file lacking fields of the layout.
  void RefuseMissingFields() const;

  const TableLayout& layout_;
  std::string dataPath_;
};

// Seeks the row of `matter` in a table whose first tag is on the matter (an
// exact seek, letter case counting); whether the table now stands on that
// matter's row.  A key that leads elsewhere (an index that still holds the
// key of a record the table lost when it was cut short) finds nothing.
bool LocateMatter(AppTable& table, const std::string& matter);

// The errors of the program's own rules start here; their messages are
// written for the user.  Below are the engine's.
inline constexpr int32_t kFirstRuleCode = 9000;

// A failure as the user is told it: an engine failure names the table file
// (with the engine's number, for support) instead of the engine's text; the
// program's own rules and the refusals of a value already speak to the
// user.
std::string FailureText(const std::exception& e);

// The error a new General row gets when its matter already has a row.
inline constexpr int32_t kDupeMatterCode = 9001;

// General.dbf, one row per matter.  A new row is written only after the
// table, under its append lock, was searched for its matter: a live row of
// that name refuses it (kDupeMatterCode, "Dupe Matter is not allowed"), so
// two workstations creating the same matter at once leave one row; a row of
// that name marked deleted is recalled and takes the new row's values, so
// the matter's unique index key stays on one row and the matter is listed
// and found again.
class GeneralTable : public AppTable {
 public:
  GeneralTable();

 public:
  int32_t s_AppendWithLock() override;

  // Whether the current row is marked deleted in the file as it is now:
  // another workstation deleted the matter while this one had it open.
  bool RowDeletedElsewhere();
  // Brings the current row back (recalled under its lock), so that the
  // matter is listed and found again.
  void BringBack();

 private:
  // The write under the append lock; -1 when the lock is held elsewhere.
  int32_t AppendChecked();
};

}  // namespace statement
