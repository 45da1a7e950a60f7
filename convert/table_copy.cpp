/*
 * ConvertTable sets up the xBase dataset so that converters see a file's raw bytes and its deleted
 * rows, and can open a file without creating it or opening its index. CheckLayouts compares the
 * field names of two tables by position, and CopyRows then walks the source from its first record,
 * appending and posting one target row per source row. Each field is copied in one of three ways,
 * chosen field by field: memo bytes for two memos, raw stored data for fields declared alike, and
 * text otherwise.
 */
#include "convert/table_copy.h"

#include <strings.h>

#include <stdexcept>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/workarea.h"
#include "xbase/memo/memo_file.h"

namespace convert {
namespace {

// Fields declared alike store their data the same way, so the bytes can move without conversion.
// N(10,2) to N(10,2) is alike; N(10,2) to N(12,2) is not, and goes through text.
bool Alike(const xbase::TDTField& a, const xbase::TDTField& b) {
  return a.FieldType == b.FieldType && a.Length == b.Length && a.Decimals == b.Decimals;
}

void CopyMemo(platform::TField& from, platform::TField& to) {
  std::unique_ptr<platform::TStream> in = from.DataSet()->CreateBlobStream(from, platform::TBlobStreamMode::bmRead);
  const std::string bytes = in ? in->ReadAll() : std::string();
  if (in) in->Finish();
  // A write stream is opened on the target only for a non-empty memo, so a blank memo writes
  // nothing to the target's memo file.
  if (bytes.empty()) return;  // a blank memo stays blank
  std::unique_ptr<platform::TStream> out = to.DataSet()->CreateBlobStream(to, platform::TBlobStreamMode::bmWrite);
  out->WriteString(bytes);
  out->Finish();
}

}  // namespace

ConvertTable::ConvertTable() {
  TableLanguage = xbase::TXbTableLanguage::tlAnsi;
  // Deleted rows stay visible, so that CopyRows copies them too.
  SetHideDeletedRecs(false);
}

bool ConvertTable::RowDeleted() const {
  // The first byte of the active record buffer is read as the deletion mark. Any non-zero byte
  // counts as deleted, and a row without a buffer counts as not deleted.
  const char* buffer = ActiveBuffer();
  return buffer != nullptr && buffer[0] != 0;
}

bool ConvertTable::OpenTable(const std::string& fileName) {
  return OpenAsFound ? TXbDataSet::OpenTable(fileName) : TXbFileDataSet::OpenTable(fileName);
}

std::string ConvertTable::TablePathOnDisk() const {
  const xbase::TDbfArea* area = xbase::AreaAt(WorkArea());
  return area != nullptr ? area->File.Path() : std::string();
}

std::string ConvertTable::MemoPathOnDisk() const {
  const xbase::TDbfArea* area = xbase::AreaAt(WorkArea());
  return area != nullptr && area->Memo != nullptr ? area->Memo->file.Path() : std::string();
}

std::string CheckLayouts(const ConvertTable& from, const ConvertTable& to) {
  const xbase::TDbfFieldProps& old = *from.FieldProps();
  const xbase::TDbfFieldProps& current = *to.FieldProps();
  // Extra trailing fields in to are allowed. Fewer fields are refused, because CopyRows reads the
  // fields of to at the positions of from's fields.
  if (old.Count() > current.Count()) {
    return from.DbfFileName() + " has " + std::to_string(old.Count()) + " fields; the current layout has " +
           std::to_string(current.Count()) + ".";
  }
  // Field numbers in the field properties start at 1; the dataset's Fields start at 0.
  for (int i = 1; i <= old.Count(); ++i) {
    if (::strcasecmp(old.Field(i).Name.c_str(), current.Field(i).Name.c_str()) != 0) {
      return "Field " + std::to_string(i) + " of " + from.DbfFileName() + " is " + old.Field(i).Name +
             "; the current layout has " + current.Field(i).Name + " there.";
    }
  }
  return {};
}

int32_t CopyRows(ConvertTable& from, ConvertTable& to, const std::function<void()>& progress) {
  const int count = from.FieldCount();
  // Which fields take their value as it is; dataset fields follow the
  // table's fields in order.
  std::vector<bool> alike(static_cast<std::size_t>(count));
  // Alike is decided once per field position, from the declarations, before the first row is read.
  for (int i = 1; i <= count; ++i) alike[static_cast<std::size_t>(i - 1)] = Alike(from.FieldProps()->Field(i), to.FieldProps()->Field(i));
  std::vector<char> value;
  int32_t copied = 0;
  from.First();
  while (!from.Eof()) {
    to.Append();
    for (int i = 0; i < count; ++i) {
      platform::TField& source = from.Fields(i);
      platform::TField& target = to.Fields(i);
      // When only one side is a memo, the value goes across as text.
      if (source.IsBlob() || target.IsBlob()) {
        if (source.IsBlob() && target.IsBlob()) {
          CopyMemo(source, target);
        } else {
          target.SetAsString(source.AsString());
        }
      } else if (alike[static_cast<std::size_t>(i)] && source.DataType() == target.DataType()) {
        // A blank field stays blank on the new row: a blank number is no 0.
        if (from.StoredBlank(source)) continue;
        // The buffer is zeroed to the field's data size. When GetData answers false the target is
        // given null.
        value.assign(static_cast<std::size_t>(source.DataSize()), 0);
        if (source.GetData(value.data()))
          target.SetData(value.data());
        else
          target.SetData(nullptr);
      } else if (!source.IsNull()) {
        const std::string text = source.AsString();
        // The framework would cut a text to the field's width without a word.
        if (target.DataType() == platform::TFieldType::ftString && text.size() > static_cast<std::size_t>(target.Size())) {
          // copied + 1 is the 1-based number of the row being copied.
          throw std::runtime_error("record " + std::to_string(copied + 1) + " of " + from.DbfFileName() + ": " +
                                   source.FieldName() + " holds " + std::to_string(text.size()) +
                                   " characters; the current field has room for " + std::to_string(target.Size()) +
                                   ".");
        }
        target.SetAsString(text);
      }
    }
    // The copy is posted first, and only then marked deleted when its source row is.
    to.Post();
    if (from.RowDeleted()) to.Delete();
    ++copied;
    if (progress) progress();
    from.Next();
  }
  return copied;
}

}  // namespace convert
