// Tables of the statement as another dBASE program writes them
// (python3-dbf), with a field of their layout left out, and the files a
// table is kept in.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "statement/table_layouts.h"
#include "tests/support/dbf_readers.h"
#include "xbase/dataset/file_dataset.h"

namespace statement_testing {

// Writes `file` of the statement at `path` (a data folder's name for it)
// with every field of its layout but `without` (none when empty) and any
// `extra` fields, in python3-dbf's notation, after them; one row for each
// of `matters`.  Whether it was written.
inline bool WriteForeignTable(const std::string& path, const std::string& file, const std::string& without,
                              const std::vector<std::string>& matters = {"Smith"},
                              const std::vector<std::string>& extra = {}) {
  std::vector<std::string> fields;
  for (const std::string& line : statement::LayoutOf(file).dbfFields) {
    xbase::TDbfFieldDecl decl;
    if (!xbase::TXbFileDataSet::ParseFieldLine(line, decl) || decl.Name == without) continue;
    std::string spec = decl.Name + " " + decl.Type;
    if (decl.Type == 'C') spec += "(" + std::to_string(decl.Length) + ")";
    if (decl.Type == 'N') spec += "(" + std::to_string(decl.Length) + "," + std::to_string(decl.Decimals) + ")";
    fields.push_back(spec);
  }
  fields.insert(fields.end(), extra.begin(), extra.end());
  return testing_support::WriteTable(path, fields, matters);
}

// The files of the folder `data` (ending in '/') whose name, without its
// extension, is `stem`: a table with its memo and index files, each with
// its bytes.
inline std::map<std::string, std::string> FilesOf(const std::string& data, const std::string& stem) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(data)) {
    if (entry.path().stem().string() != stem) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

}  // namespace statement_testing
