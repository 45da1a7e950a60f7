// Tables read back by other dBASE software: the Debian packages python3-dbf
// and python3-dbfread, run with the system's Python.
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

}  // namespace testing_support
