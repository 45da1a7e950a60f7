#include "tests/support/dbf_readers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <sstream>

namespace testing_support {

namespace {

// Each script prints one line per row; the table's path is its argument.
constexpr const char* kPythonDbf = R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
for r in t:
    if dbf.is_deleted(r):
        continue
    print('|'.join(str(v).rstrip() for v in r))
t.close()
)";

constexpr const char* kDbfRead = R"(
import sys
from dbfread import DBF
for r in DBF(sys.argv[1]):
    print('|'.join(str(v).rstrip() for v in r.values()))
)";

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::vector<std::string> ReadRows(DbfReader reader, const std::string& path) {
  const std::string command = "/usr/bin/python3 -c " + Quoted(reader == DbfReader::PythonDbf ? kPythonDbf : kDbfRead) +
                              " " + Quoted(path) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << (reader == DbfReader::PythonDbf ? "python3-dbf" : "dbfread") << " failed on " << path << ":\n"
                  << output;
    return {};
  }
  std::vector<std::string> rows;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

}  // namespace testing_support
