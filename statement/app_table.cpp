#include "statement/app_table.h"

#include <cstring>
#include <vector>

#include "statement/matter_rules.h"
#include "statement/settings.h"
#include "statement/table_files.h"
#include "xbase/engine/engine.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/updates.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/open.h"

namespace statement {

AppTable::AppTable(const TableLayout& layout) : layout_(layout) {
  DbfFields = layout.dbfFields;
  TableLanguage = xbase::TXbTableLanguage::tlOem;
  ShowProgress = false;
  SetHideDeletedRecs(layout.hideDeletedRecs);
}

void AppTable::OpenIn(const std::string& dataPath) {
  Close();
  dataPath_ = dataPath;
  SetDbfFileName(TablePath(dataPath, layout_.fileName));
  Open();
}

bool AppTable::OpenTable(const std::string& fileName) {
  // The dataset stands in the area it opens into; the files are made in
  // another one, which is free again afterwards.
  const std::string failure = CreateMissingTableFiles(dataPath_, layout_);
  if (!failure.empty() && !xbase::EngineError.number) xbase::SetError(1401, failure);
  if (!TXbDataSet::OpenTable(fileName)) return false;
  if (layout_.indexList.empty()) return true;
  xbase::DeferErrors deferred;
  xbase::ClearError();
  xbase::SetIndexTo(xbase::ForceExtension(fileName, "MDX"));
  if (xbase::EngineError.number != 0) {
    // The table stays usable in record order; the failure is the open's.
    const xbase::KeepError failure;
    xbase::CloseArea();
    return false;
  }
  return true;
}

GeneralTable::GeneralTable() : AppTable(LayoutOf(kGeneralTable)) {}

int32_t GeneralTable::s_AppendWithLock() {
  return Engine("s_AppendWithLock", [&]() -> int32_t {
    if (!xbase::ALock()) {
      if (xbase::EngineError.number != 0) return xbase::EngineError.number;
      xbase::SetError(33, "Lock failed [Insert]");
      return 33;
    }
    // The new row's matter, as the table stores it, against every row the
    // file holds now (another workstation may have added one since the
    // dialog looked).
    const uint8_t matterNo = xbase::FieldNo("MATTER");
    xbase::ConvertedRecord& image = *xbase::CurrentDbfArea()->Converted;
    const std::string name = xbase::AllTrim(image.Text(matterNo - 1u));
    const std::string stored = xbase::AnsiToOemStr(name);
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
      const std::vector<uint8_t> values(image.Bytes().begin(), image.Bytes().end());
      // The deleted row must be reachable to be read and locked.
      const bool hidden = xbase::SetIgnoreDel(false);
      xbase::GO(deletedRow);
      if (xbase::EngineError.number == 0 && !xbase::RLock() && xbase::EngineError.number == 0)
        xbase::SetError(33, "Lock failed [Insert]");
      if (xbase::EngineError.number == 0) {
        if (xbase::Peek(0, deletedRow) != "*" || xbase::TrimRightStr(xbase::Peek(matterNo, deletedRow)) != stored) {
          xbase::SetError(kDupeMatterCode, kDupeMatter);
        } else {
          std::memcpy(image.Bytes().data(), values.data(), values.size());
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
