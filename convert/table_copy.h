// Copying the rows of a table of an earlier layout into a table of the
// current one, field by field in order of position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xbase/dataset/file_dataset.h"

namespace convert {

// A table the converters read or write.  Text and memos pass as the bytes
// the file holds (no code-page translation on either side, so characters
// that only one code page has survive), and rows marked deleted are seen.
class ConvertTable : public xbase::TXbDbf {
 public:
  ConvertTable();
  // Opens the table file as it is: never created, and without its
  // production index, so that its rows are read in record order (a unique
  // tag would hide rows of one key; a missing index file would stop the
  // open).
  bool OpenAsFound = false;
  // Whether the current row is marked deleted.
  bool RowDeleted() const;
  // The files the open table uses, as they are on disk: the table and its
  // memo file (empty without one).
  std::string TablePathOnDisk() const;
  std::string MemoPathOnDisk() const;

 protected:
  bool OpenTable(const std::string& fileName) override;
};

// Why the rows of `from` cannot be copied by position into `to`, empty when
// they can: `to` must begin with the fields of `from`, of the same names
// (letter case ignored), in the same order.
std::string CheckLayouts(const ConvertTable& from, const ConvertTable& to);

// Appends a copy of every row of `from`, from its first record in record
// order, to `to`.  Field i of `from` goes to field i of `to`: as its value
// when both fields are declared alike (type, length and decimals), memos as
// their whole bytes, other fields through their text.  Fields of `to`
// beyond those of `from` stay blank; a row marked deleted is marked
// deleted in the copy.  `progress` runs after each row.  Answers the rows
// copied; a value the new field cannot take raises.
int32_t CopyRows(ConvertTable& from, ConvertTable& to, const std::function<void()>& progress = {});

}  // namespace convert
