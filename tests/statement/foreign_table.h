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

// The bytes of a dBASE III table as a dBASE 7 table holds them: its prolog
// with the version 0x04 (0x8C with memo fields), a language block of 36
// bytes, a descriptor of 48 bytes for each field (name in bytes 0-31, type,
// length and decimals in 32-34), the end-of-fields mark, then its records
// as they were.
inline std::string AsDbaseSeven(const std::string& dbase3) {
  const std::size_t records = static_cast<unsigned char>(dbase3[8]) | static_cast<unsigned char>(dbase3[9]) << 8;
  std::vector<std::string> descriptors;
  for (std::size_t at = 32; at < records && dbase3[at] != '\r'; at += 32) descriptors.push_back(dbase3.substr(at, 32));
  std::string t = dbase3.substr(0, 32) + std::string(36, '\0');
  t[0] = (dbase3[0] & 0x80) != 0 ? '\x8C' : '\x04';
  for (const std::string& from : descriptors) {
    std::string to(48, '\0');
    to.replace(0, 11, from.substr(0, 11));
    to[32] = from[11];
    to[33] = from[16];
    to[34] = from[17];
    t += to;
  }
  t += '\r';
  t[8] = static_cast<char>(t.size() & 0xFF);
  t[9] = static_cast<char>(t.size() >> 8);
  return t + dbase3.substr(records);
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
