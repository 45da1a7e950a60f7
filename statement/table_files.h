// Creating the statement's table files that are missing from a data folder,
// from their declarations (table_layouts.h): the table with its memo file,
// and the production index file with its declared tag.
#pragma once

#include <string>
#include <vector>

#include "statement/table_layouts.h"

namespace statement {

// One declared field line "name, T, length, decimals" into its parts; false
// for a line that has not exactly four parts.
struct DeclaredField {
  std::string name;
  char type = 'C';
  int length = 0;
  int decimals = 0;
};
bool ParseFieldLine(const std::string& line, DeclaredField& field);

// Creates what is missing of the table `layout` in `dataPath`: the table
// file (with its memo file) and, for a table that declares a tag, its index
// file.  Existing files are left alone.  An empty answer means success,
// else the reason it failed.
std::string CreateMissingTableFiles(const std::string& dataPath, const TableLayout& layout);

// All 32 tables; the reasons of those that failed, "file: reason" each.
std::vector<std::string> CreateMissingTables(const std::string& dataPath);

}  // namespace statement
