// The statement's tables: every one of them declared once, as the table
// component that opens it takes it (field lines "name, T, length,
// decimals" and index-list line pairs "TAG,D,U,key" / FOR condition).  A
// missing table is created from these lines on its first open, with its
// memo file when it has memo fields and its index file when it declares a
// tag; nothing else in the program describes a table's layout.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace statement {

struct TableLayout {
  std::string fileName;            // in the data folder, e.g. "General.dbf"
  std::string component;           // the name of the component that opens it
  bool hideDeletedRecs = true;     // rows marked deleted are skipped
  std::vector<std::string> indexList;  // tag line, FOR line; empty: no index
  std::vector<std::string> dbfFields;
};

// The 32 tables, in the order of the statement's sections.
const std::vector<TableLayout>& TableLayouts();

// The layout of `fileName` (letter case ignored); raises std::out_of_range
// for a name that is no table of the statement.
const TableLayout& LayoutOf(std::string_view fileName);

// The length of `field` of the layout; 0 when the layout has no such field.
int FieldLength(const TableLayout& layout, std::string_view field);
// The length of `field` of the layout when it holds money (a number with
// two decimals); 0 for any other field.
int MoneyFieldLength(const TableLayout& layout, std::string_view field);

// A table file's fields against its layout: the file as found, how many
// fields its header declares, and the fields of the layout it lacks, by
// name (upper case, as a table stores them; in the layout's order).
// Fields the file has beyond its layout do no harm: the program never
// reads them.
struct FieldsOnFile {
  std::string path;  // the file (in its letter case on disk)
  int count = 0;
  std::vector<std::string> missing;
};
// Reads the header of the table file at `path` (found in another letter
// case too) without opening the table, so nothing of the file changes.
// nullopt when there is no such file (opening the table makes it from its
// layout) or no table header can be read there (opening it then tells what
// is wrong with it).
std::optional<FieldsOnFile> MissingFields(const TableLayout& layout, const std::string& path);
// "the field SS" or "the fields SS, ADATE and XNAME", as messages name the
// fields a table lacks.
std::string FieldsNamed(const std::vector<std::string>& names);

inline constexpr char kGeneralTable[] = "General.dbf";

// The most fields each converted table had in the earlier release: a table
// with no more is of the earlier layout (the converters and the program tell
// it alike).
inline constexpr int kEarlierGeneralFields = 21;
inline constexpr int kEarlierSupportFields = 30;
inline constexpr int kEarlierBusinessFields = 10;

}  // namespace statement
