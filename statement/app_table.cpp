#include "statement/app_table.h"

#include <vector>

#include "platform/dataset/conversions.h"
#include "platform/os/file.h"
#include "statement/matter_rules.h"
#include "statement/settings.h"
#include "xbase/engine/engine.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/updates.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/open.h"
#include "xbase/mdx/repair.h"

namespace statement {

AppTable::AppTable(const TableLayout& layout) : layout_(layout) {
  DbfFields = layout.dbfFields;
  IndexList = layout.indexList;
  TableLanguage = xbase::TXbTableLanguage::tlOem;
  CreateIndex = xbase::TCreateIndexType::ciNotFound;
  SetHideDeletedRecs(layout.hideDeletedRecs);
  OnPostConflict = [](xbase::TXbDataSet&, const xbase::TXbPostConflict& conflict) {
    return OnConflict ? OnConflict(conflict) : true;
  };
}

void AppTable::OpenIn(const std::string& dataPath) {
  Close();
  dataPath_ = dataPath;
  // A folder this workstation cannot write is read, never changed.
  SetReadOnly(!DataFolderWritable(dataPath));
  SetDbfFileName(TablePath(dataPath, layout_.fileName));
  RefuseMissingFields();
  Reading([this] { Open(); });
  const int32_t missing = RecordsMissingAtOpen();
  // Money shows with its two decimals (850.50, not 850.5), shown and
  // edited alike: a box's text reads back as the number it shows.
  for (int i = 1; i <= FieldProps()->Count(); ++i) {
    const xbase::TDTField& stored = FieldProps()->Field(i);
    platform::TField* field = stored.FieldType == 'N' && stored.Decimals == 2 ? FindField(stored.Name) : nullptr;
    if (field == nullptr) continue;
    field->OnGetText = [](platform::TField& money, std::string& text, bool) {
      text = money.IsNull() ? std::string() : platform::FormatFloat("0.00", money.AsFloat());
    };
  }
  if (missing > 0 && OnCutShort) OnCutShort(DbfFileName(), missing, RecordCount());
}

void AppTable::RefuseMissingFields() const {
  // Looked at before the table is opened: opening it would build its index
  // file and mark it in the table's header.
  const auto fields = MissingFields(layout_, DbfFileName());
  if (!fields || fields->missing.empty()) return;
  if (const auto table = ShortTableOf(layout_, *fields); table && table->earlier)
    throw platform::Exception(EarlierTableMessage(fields->path, *table));
  throw platform::Exception("The table " + fields->path + " lacks " + FieldsNamed(fields->missing) +
                            " that Kestrane stores in it: it was made or changed by another program. Kestrane "
                            "cannot use it and has changed nothing in it; put a copy of it from a backup of the "
                            "data folder in its place.");
}

void AppTable::Reading(const std::function<void()>& read) {
  try {
    read();
  } catch (const xbase::EXbiError& e) {
    // A table cut short that this workstation may not write keeps its index
    // as it was: its keys of the lost rows lead past the end.
    if (e.Code() != 212 || !ReadOnly() || IndexList.empty() || RecordsMissingAtOpen() == 0) throw;
    throw platform::Exception("The table " + DbfFileName() +
                              " is shorter than its header says, and its index still lists rows it lost, which this "
                              "workstation cannot mend: it cannot write the data folder " +
                              TableFolder(dataPath_) +
                              ". The index is built again when the table is opened on a workstation that can write "
                              "the folder.");
  }
}

void AppTable::DoBeforePost() {
  xbase::TXbDbf::DoBeforePost();
  const auto state = State();
  if (BeforeStore && (state == platform::TDataSetState::dsEdit || state == platform::TDataSetState::dsInsert))
    BeforeStore(*this);
}

bool AppTable::OpenTable(const std::string& fileName) {
  if (!xbase::TXbFileDataSet::OpenTable(fileName)) return false;
  // While the table opens its area is the current one.
  const xbase::TDbfArea* area = xbase::CurrentDbfArea();
  if (area == nullptr || area->RecordsMissingAtOpen == 0 || IndexList.empty()) return true;
  if (ReadOnly()) return true;
  // In place, under the index's update lock: other workstations may keep
  // the table open meanwhile and take the new tags at their next read.
  bool rebuilt = false;
  try {
    rebuilt = xbase::RebuildIndexInPlace();
  } catch (...) {
    xbase::RunQuietly([] { xbase::UseTable(""); });
    throw;
  }
  if (!rebuilt) xbase::RunQuietly([] { xbase::UseTable(""); });
  return rebuilt;
}

bool LocateMatter(AppTable& table, const std::string& matter) {
  bool found = false;
  table.Reading([&] { found = table.Locate("matter", platform::Variant(matter)); });
  return found && !table.Eof() && table.FieldByName("matter").AsString() == matter;
}

std::string FailureText(const std::exception& e) {
  const auto* engine = dynamic_cast<const xbase::EXbiError*>(&e);
  if (engine == nullptr || engine->Code() >= kFirstRuleCode) return e.what();
  const std::string file = engine->File().empty() ? std::string("the table file it needed") : engine->File();
  // A failed write is a full disk far more often than a damaged table, and
  // a refused file is this workstation's rights: neither is the file's fault.
  if (engine->Code() == platform::dos::kWriteError)
    return "The disk holding " + file + " is full: free some space, then store again.";
  if (engine->Code() == platform::dos::kAccessDenied) return "This workstation may not write " + file + ".";
  if (engine->Code() == platform::dos::kGeneralFailure)
    return "The disk or network holding " + file +
           " reported a failure (error 31): what was stored last may not be on it. Check the disk or the "
           "connection, then look at the matter again.";
  return "Kestrane could not use the table file " + (engine->File().empty() ? std::string("it needed") : engine->File()) +
         " (it may be damaged, cut short or changed by another program; error " + std::to_string(engine->Code()) + ").";
}

GeneralTable::GeneralTable() : AppTable(LayoutOf(kGeneralTable)) {}

int32_t WithLockWait(const std::function<int32_t()>& write, const std::function<bool()>& retry,
                     const std::string& operation) {
  for (;;) {
    int32_t code = -1;
    xbase::TakeLockWaiting([&] { return (code = write()) >= 0; });
    if (code >= 0) return code;
    if (!retry()) throw xbase::EXbLockFailed(operation);
  }
}

int32_t GeneralTable::s_AppendWithLock() {
  // Like every locked write: a lock held elsewhere is waited for a moment,
  // then the lock-failure rule decides between another try and giving up
  // with the row kept.
  return WithLockWait([this] { return AppendChecked(); }, [this] { return RetryAfterLockFailure("Insert"); });
}

bool GeneralTable::RowDeletedElsewhere() {
  bool deleted = false;
  CheckXbiResult(Engine("RowDeletedElsewhere", [&] {
    deleted = xbase::Peek(0, xbase::RecNo()) == "*";
    return 0;
  }));
  return deleted;
}

void GeneralTable::BringBack() { CheckXbiResult(s_RestoreWithLock()); }

int32_t GeneralTable::AppendChecked() {
  if (!GetCanModify()) platform::DatabaseError("Cannot modify a read-only dataset", Name);
  return Engine("s_AppendWithLock", [&]() -> int32_t {
    if (!xbase::ALock()) return xbase::EngineError.number != 0 ? xbase::EngineError.number : -1;
    // The new row's matter, as the table stores it, against every row the
    // file holds now (another workstation may have added one since the
    // dialog looked).
    const uint8_t matterNo = xbase::FieldNo("MATTER");
    xbase::ConvertedRecord& image = *xbase::CurrentDbfArea()->Converted;
    // Names compare as the tables pad them: with blanks on the right only.
    const std::string name = xbase::TrimRightStr(image.Text(matterNo - 1u));
    const std::string stored = xbase::TextAsStored(name);
    xbase::RefreshRecCount();
    int32_t deletedRow = 0;
    for (int32_t r = 1; r <= xbase::RecCount(); ++r) {
      if (xbase::TrimRightStr(xbase::Peek(matterNo, r)) != stored) continue;
      if (xbase::Peek(0, r) != "*") {
        xbase::Unlock();
        xbase::SetError(kDupeMatterCode, kDupeMatter);
        return kDupeMatterCode;
      }
      if (deletedRow == 0) deletedRow = r;
    }
    if (deletedRow == 0) {
      xbase::Append();
    } else {
      // The deleted row takes the new row's values and comes back.  A
      // record lock does not go with the append lock: the row is locked on
      // its own and looked at again under its lock, since another
      // workstation may have brought it back meanwhile.
      xbase::Unlock();
      // The new row's values with what was set in them (see Assigned).
      const xbase::ConvertedRecord values = image;
      // The deleted row must be reachable to be read and locked.
      const bool hidden = xbase::SetIgnoreDel(false);
      xbase::GO(deletedRow);
      // Another workstation holding this row is a lock failure like any.
      bool locked = false;
      if (xbase::EngineError.number == 0) locked = xbase::RLock();
      if (!locked && xbase::EngineError.number == 0) {
        // The next try starts from the new row's values again.
        xbase::SetIgnoreDel(hidden);
        image = values;
        return -1;
      }
      if (xbase::EngineError.number == 0) {
        if (xbase::Peek(0, deletedRow) != "*" || xbase::TrimRightStr(xbase::Peek(matterNo, deletedRow)) != stored) {
          xbase::SetError(kDupeMatterCode, kDupeMatter);
        } else {
          // Nothing of the deleted row stays: what the new row did not set
          // is blank, as in a new record.
          xbase::ClearRecord();
          image = values;
          xbase::Replace();
          if (xbase::EngineError.number == 0) xbase::RecallRec();
        }
      }
      // Showing deleted rows again moves nothing but clears the error state.
      const xbase::KeepError failure;
      xbase::SetIgnoreDel(hidden);
    }
    if (xbase::EngineError.number != 0) {
      const xbase::KeepError failure;
      xbase::Unlock();
      return xbase::EngineError.number;
    }
    xbase::Unlock();
    return 0;
  });
}

}  // namespace statement
