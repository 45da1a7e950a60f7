// Where the program keeps its settings and its tables.
//
// The settings file "qks.ini" sits beside the program; its entry Path of
// section Database names the data folder, stored with its trailing '/'.
// Every table is opened as the data folder's text followed by the table's
// file name, so a stored folder without a trailing '/' is joined without
// one (that is how such a setting has always been read).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statement/table_layouts.h"

namespace statement {

inline constexpr char kSettingsFileName[] = "qks.ini";
inline constexpr char kDatabaseSection[] = "Database";
inline constexpr char kPathKey[] = "Path";
inline constexpr char kDataFolderName[] = "data";

// The folder of the running program with a trailing '/', from
// /proc/self/exe.
std::string ProgramFolder();

// What reading the settings found.
struct DataPathSetting {
  std::string dataPath;     // as stored (or the default just written)
  bool defaulted = false;   // Path was missing or empty
  std::string writeError;   // the default could not be written: why
};

class AppSettings {
 public:
  // `programFolder` ends with '/'.
  explicit AppSettings(std::string programFolder);

  const std::string& ProgramFolderPath() const { return programFolder_; }
  std::string SettingsFile() const { return programFolder_ + kSettingsFileName; }
  // The program's folder followed by "data/".
  std::string DefaultDataPath() const;

  // Reads Path; a missing or empty Path gives the default, which is written
  // back at once.  A default that cannot be written is still used for this
  // run, and the reason is handed back for the user to see.
  DataPathSetting ReadDataPath() const;

  // A folder the user chose: the new data path is the folder with a
  // trailing '/', written to the settings file.  Raises
  // platform::EIniFileError when the file cannot be written (nothing
  // changes then).
  std::string StoreDataFolder(std::string_view folder) const;

 private:
  std::string programFolder_;
};

// The file path of a table in the data folder.
inline std::string TablePath(std::string_view dataPath, std::string_view fileName) {
  return std::string(dataPath) + std::string(fileName);
}

// The folder the table files of `dataPath` go to: the text up to its last
// '/' (a path without a trailing '/' puts "dataGeneral.dbf" into its
// parent folder).
std::string TableFolder(std::string_view dataPath);

// Makes sure the table folder of `dataPath` exists, creating it (and the
// folders above it) when missing.
enum class FolderResult { Exists, Created, Failed };
struct EnsureFolderOutcome {
  FolderResult result = FolderResult::Failed;
  std::string error;  // for Failed: the system's reason
};
EnsureFolderOutcome EnsureDataFolder(std::string_view dataPath);

// Whether this workstation may change the tables of `dataPath`: its table
// folder can be written (a share mounted read-only, or without the right to
// write, cannot).  Such a folder's matters can be viewed and printed.
bool DataFolderWritable(std::string_view dataPath);
// What the user is told, once, of a data folder that cannot be written.
std::string ReadOnlyFolderMessage(std::string_view dataPath);

// A table the converters bring over (General.dbf, Support.dbf,
// D_business.dbf) that lacks fields of its current layout.  The program
// must not use it: the boxes of the fields it lacks would store nothing.
// One of the earlier release (General.dbf of at most 21 fields, Support.dbf
// of 30, D_business.dbf of 10, as the converters tell them) is brought to
// the current layout by KSConvt (General.dbf, Support.dbf) or KSexpConvt
// (D_business.dbf); the converters take any other for current and leave
// it as it is.
struct ShortTable {
  std::string file;        // as it is named on disk
  int fields = 0;          // the fields its header declares
  int current = 0;         // the fields of its current layout
  bool earlier = false;    // of the earlier release: a converter brings it over
  bool business = false;   // the business-interest table (KSexpConvt's)
  std::vector<std::string> missing;  // the fields of its layout it lacks
};
// The converters' tables of `dataPath` that lack fields of their current
// layouts (a file's name found whatever its letter case); none when all are
// current or missing.
std::vector<ShortTable> ShortTables(std::string_view dataPath);
// The table file `fields` tells of, of `layout`, as such a table; none
// when it lacks no field or is none of the converters' tables.
std::optional<ShortTable> ShortTableOf(const TableLayout& layout, const FieldsOnFile& fields);
// What the user is told of such a folder: which tables, which converter
// converts each of the earlier release and where it expects them, and
// that no converter takes the others.
std::string ShortTablesMessage(std::string_view dataPath, const std::vector<ShortTable>& tables);
// What the user is told of a table of the earlier release at `path` that a
// table of the program was about to open: which converter brings it over,
// as the folder's message tells it.
std::string EarlierTableMessage(const std::string& path, const ShortTable& table);

}  // namespace statement
