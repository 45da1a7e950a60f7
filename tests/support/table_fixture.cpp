#include "tests/support/table_fixture.h"

#include <algorithm>

namespace testing_support {

bool MakeTable(const std::string& path, const std::vector<FieldSpec>& fields, const std::vector<std::string>& rows) {
  std::vector<xbase::TDbfFieldDesc> defs;
  for (const auto& f : fields) {
    xbase::TDbfFieldDesc d;
    d.Name = f.name;
    d.Type = f.type;
    d.Length = static_cast<uint8_t>(f.length);
    d.Decimals = static_cast<uint8_t>(f.decimals);
    defs.push_back(d);
  }
  if (!xbase::CreateDBF(path, defs, xbase::ExistingTable::Replace)) return false;
  xbase::TDbfArea area;
  area.FileName = path;
  area.Exclusive = true;
  area.Oem = false;
  if (!xbase::OpenDbf(area)) return false;
  for (const std::string& row : rows) {
    std::string rec = row.rfind('*', 0) == 0 ? row : " " + row;
    rec.resize(area.RecordLength, ' ');
    std::copy(rec.begin(), rec.end(), area.Record.begin());
    if (!xbase::AppendDbfRecord(area)) return false;
  }
  return xbase::CloseDbf(area);
}

}  // namespace testing_support
