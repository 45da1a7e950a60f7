/*
 * Runs Python scripts with the system's python3 so tests can read dBASE tables back, or write
 * them, with other software. ReadRows and WriteTable build a shell command, quote the script and
 * each argument with Quoted, and hand the command to Output. Output captures what the command
 * prints, with standard error folded in, and adds a test failure when the command exits badly.
 * ReadRows then splits the captured text into one string per printed row.
 */
#include "tests/support/dbf_readers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <optional>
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

// The table's path, its fields joined by "; ", then the matters.
constexpr const char* kWriteDbf = R"(
import sys, dbf
t = dbf.Table(sys.argv[1], sys.argv[2], dbf_type='db3')
t.open(dbf.READ_WRITE)
for matter in sys.argv[3:]:
    t.append({'matter': matter})
t.close()
)";

// Wraps text in single quotes for the shell, and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `command`; its output, or nullopt (with a test failure naming
// `what`) when it fails.
std::optional<std::string> Output(const std::string& command, const std::string& what) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return std::nullopt;
  }
  std::string output;
  char buffer[4096];
  // Reads until fread returns 0, which covers both the end of output and a read error.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  // pclose gives a wait status, so a child killed by a signal and one exiting non-zero both fail,
  // and the captured text goes into the failure message.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << what << " failed:\n" << output;
    return std::nullopt;
  }
  return output;
}

}  // namespace

std::vector<std::string> ReadRows(DbfReader reader, const std::string& path) {
  // The script becomes one -c argument and the path becomes sys.argv[1]; 2>&1 keeps the reader's
  // error text in the output.
  const std::string command = "/usr/bin/python3 -c " + Quoted(reader == DbfReader::PythonDbf ? kPythonDbf : kDbfRead) +
                              " " + Quoted(path) + " 2>&1";
  const auto output =
      Output(command, std::string(reader == DbfReader::PythonDbf ? "python3-dbf" : "dbfread") + " on " + path);
  if (!output) return {};
  std::vector<std::string> rows;
  std::istringstream lines(*output);
  // getline drops each newline, and a final trailing newline yields no empty row.
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

bool WriteTable(const std::string& path, const std::vector<std::string>& fields,
                const std::vector<std::string>& matters) {
  std::string spec;
  // For example, {"matter C(50)", "day D"} becomes "matter C(50); day D", which the script gets as
  // sys.argv[2].
  for (const std::string& field : fields) spec += (spec.empty() ? "" : "; ") + field;
  std::string command = "/usr/bin/python3 -c " + Quoted(kWriteDbf) + " " + Quoted(path) + " " + Quoted(spec);
  for (const std::string& matter : matters) command += " " + Quoted(matter);
  return Output(command + " 2>&1", "python3-dbf writing " + path).has_value();
}

}  // namespace testing_support
