// The table file layer: reading, writing, creating and closing dBASE tables.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/byte_order.h"

namespace xbase {

inline constexpr uint8_t kDbfTerminator = 0x0D;

bool IsValidVersion(uint8_t version);
bool IsDbase2(const TDbfArea& area);
// Name and extension of the area's file, without the folder.
std::string FileNameOnly(const TDbfArea& area);
// The name without folder and extension.
std::string FileBaseName(std::string_view path);

// How long a header rewrite of a shared table waits for a peer's append
// lock before it fails with 33 (tests shorten it).
void SetAppendLockWait(int64_t milliseconds);

// Offsets of the table's lock region.
uint64_t TableByteOffset();
uint64_t AppendLockOffset();

// Opening and reading.  Every failure stores an error and leaves the area's
// file closed and its buffers released; a hard read failure of the system
// while the header is read raises EInOutError.
bool OpenDbf(TDbfArea& area);
bool ReadDbfHeader(TDbfArea& area, uint64_t fileSize);
// The names of the fields the table file at `path` declares (upper case, as
// opening it gives them), its header read as opening it reads it, without
// opening the table in a work area: nothing of the file and nothing of the
// engine's stored error changes.  nullopt when the file cannot be read or
// the table could not be opened with its header: cut short before its
// end-of-fields mark, or refused for any reason opening it gives.
std::optional<std::vector<std::string>> TableFieldNames(const std::string& path);
// Decodes one descriptor; `form` is the descriptor size (16, 32 or 48).
void ReadFieldDesc(const uint8_t* descriptor, int form, TDbfFieldDesc& field, uint32_t& offset,
                   const std::string& fileName);
// Reads record n.  In exclusive use, and in a walk (below), moves from
// record to record are served from records read ahead in blocks; a jump
// reads just its record.
bool GetDbfRecord(TDbfArea& area, int32_t n);
// Reads the current record again from the file when it came out of records
// read ahead; `changed` tells whether its bytes are others than before (the
// record is then the new one).  A failed read is reported as GetDbfRecord
// reports it.
bool RereadDbfRecord(TDbfArea& area, bool& changed);
// The bytes of record n as the file stores them (neither translated nor
// hooked), read as GetDbfRecord reads, the current record left as it is;
// valid until the next read.  `readAhead` tells whether a shared table's
// bytes came out of records read ahead.  nullptr on failure, with its code
// in `rc` (213: the file holds fewer records).
const char* StoredRecord(TDbfArea& area, int32_t n, uint16_t& rc, bool& readAhead);
// Forgets the records read ahead (after the file was changed behind the
// table layer's back, or its sharing changed).
void DropReadAhead(TDbfArea& area);
// One engine call walking many records of the table (passing records that
// are not visible, searching): between these a shared table is read in
// blocks as well, which the end of the walk forgets.  Walks may nest.
void BeginWalk(TDbfArea& area);
void EndWalk(TDbfArea& area);

// The most records a table can hold: what the dBASE II header can count; for
// the others one below the largest signed 32-bit number, so that the phantom
// record after the last one has a number too.
int32_t MaxRecords(const TDbfArea& area);
// Brings the area's record count in line with the records its file really
// holds: down to the whole records in the file, up over the records that
// follow the counted ones (a record starts with a blank or "*"; an
// end-of-file mark or anything else ends them).  0 or the failing code, which
// leaves the count as it was.
uint16_t ReconcileRecCount(TDbfArea& area);

// Writing.
bool PutDbfRecord(TDbfArea& area, int32_t n);
bool AppendDbfRecord(TDbfArea& area);
bool PutDeletionFlag(TDbfArea& area, int32_t n);
bool UpdateHeader(TDbfArea& area);
bool FlushDbf(TDbfArea& area);
bool FlushFile(platform::File& file);
bool CloseDbf(TDbfArea& area);

// How CreateDBF treats an existing file of the same name.
enum class ExistingTable { Refuse, Replace };

// Creates a table (and its empty memo file when a field needs one).  The
// definitions are normalised in place.  An existing file is replaced only
// when asked; never one that somebody has open.
bool CreateDBF(std::string_view name, std::span<TDbfFieldDesc> fields,
               ExistingTable existing = ExistingTable::Refuse);

}  // namespace xbase
