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

}  // namespace xbase
