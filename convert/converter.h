// The conversions of the two converter programs: the old tables are opened
// for exclusive use and copied into temporary tables of the current layout,
// then the old files get backup names and the temporary files the table's
// names, all renames checked before the first one.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace convert {

// One table to convert, its names in the folder of the run.
struct TableJob {
  std::string table;       // "General.dbf", found whatever its letter case
  std::string temp;        // "Generaltemp.dbf", the copy in the current layout
  std::string backupStem;  // "GeneralBUv6": the old files' names afterwards
  std::string layout;      // the table's name among the application's layouts
  bool required = true;    // a missing optional table is left alone
};

enum class Outcome {
  Converted,         // the tables now have the current layout; backups made
  NothingToConvert,  // nothing was changed, and nothing needs to be
  Failed,            // nothing was changed (or the message says what was)
};

struct ConvertResult {
  Outcome outcome = Outcome::Failed;
  std::string message;  // for the user; empty when there is nothing to say
};

// Runs after each row copied (the program's window repaints there).
using Progress = std::function<void()>;

// Converts General.dbf and Support.dbf in `programFolder` + "/data".  Nothing
// is done (and nothing said) when there is no General.dbf, or when General
// has more than 21 fields and Support more than 30.
ConvertResult ConvertStatementTables(const std::string& programFolder, const Progress& progress = {});

// Converts d_business.dbf in `programFolder`.  A missing table, or one
// that already has the current layout, is reported.
ConvertResult ConvertBusinessTable(const std::string& programFolder, const Progress& progress = {});

// The folder of the running program.
std::string ProgramFolder();

// Exit status of a run: 0 unless it failed.
int ExitStatus(const ConvertResult& result);

}  // namespace convert
