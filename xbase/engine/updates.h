// Changing the table of the current area through its converted record:
// appending, replacing, deleting and recalling records.
#pragma once

namespace xbase {

// Appends the converted record as a new last record; the table then stands
// on it.  Shared tables need the table (append) lock.
void Append();
// Writes the converted record over the current record (which must be locked
// on a shared table).
void Replace();
void DeleteRec();
void RecallRec();
// Reads the current record again from the file into the converted record:
// on a shared table, under the record's lock, the values as stored now,
// whatever another workstation stored since it was read.  The phantom
// record past the end is left as it is.  False when the read failed (its
// error is set).
bool ReadCurrentAgain();

}  // namespace xbase
