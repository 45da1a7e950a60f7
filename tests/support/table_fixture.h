// Small tables for engine tests: created with the table layer and filled
// with rows given as raw record text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "xbase/engine/engine.h"

namespace testing_support {

struct FieldSpec {
  const char* name;
  char type;
  int length;
  int decimals = 0;
};

// Creates `path` with the fields and appends each row (the raw record text
// after the deletion byte; a row starting with "*" is deleted).  Answers
// whether everything worked.
bool MakeTable(const std::string& path, const std::vector<FieldSpec>& fields, const std::vector<std::string>& rows);

// What a table file says of its end: the record count in its header, and
// whether exactly one end-of-file mark follows the last record it counts.
struct TableEnd {
  int32_t count = -1;
  bool marked = false;
  bool operator==(const TableEnd&) const = default;
  friend void PrintTo(const TableEnd& end, std::ostream* os) {
    *os << "count " << end.count << (end.marked ? ", marked" : ", no end mark");
  }
};
TableEnd ReadTableEnd(const std::string& path);

// Where a table file's records lie, from its header bytes: the records
// begin at `header`, each `length` bytes (zeros for a file too short).
struct RecordLayout {
  std::size_t header = 0;
  std::size_t length = 0;
};
RecordLayout ReadRecordLayout(const std::string& path);

// The records of a table file read without the engine, each whole with its
// deletion byte: the first `count`, or as many as the header counts when
// `count` is negative, and never one the file holds only in part.
std::vector<std::string> ReadRecords(const std::string& path, int32_t count = -1);

// Cuts a table file inside record `whole` + 1, as a failed copy or disk
// leaves it: `whole` records stay, with half of the next, while the header
// still counts every record.  False when the file holds no such record.
bool CutInsideRecord(const std::string& path, int32_t whole);

}  // namespace testing_support
