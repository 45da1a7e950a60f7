// Tables read back, or written, by other dBASE software: the Debian
// packages python3-dbf and python3-dbfread, run with the system's Python.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

enum class DbfReader { PythonDbf, DbfRead };

// Every row of the table at `path` as the reader decodes it, in the code
// page the table declares (UTF-8, trailing blanks removed, the fields of a
// row joined by "|", deleted rows left out).  A reader that fails adds a
// test failure with what it printed and answers no rows.
std::vector<std::string> ReadRows(DbfReader reader, const std::string& path);

// Writes a dBASE III table at `path` (with its .dbt file when it has memo
// fields) with python3-dbf: `fields` in python3-dbf's notation ("matter
// C(50)", "amt N(12,2)", "notes M", "day D", "flag L"), and one row for
// each of `matters`, its field MATTER set to it.  A failure adds a test
// failure and answers false.
bool WriteTable(const std::string& path, const std::vector<std::string>& fields,
                const std::vector<std::string>& matters);

}  // namespace testing_support
