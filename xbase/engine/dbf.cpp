#include "xbase/engine/dbf.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "xbase/engine/record.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/crash_points.h"
#include "xbase/engine/dates.h"
#include "xbase/engine/dbf_layout.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"

namespace xbase {

namespace {

constexpr uint16_t kDbase2HeaderLength = 521;
constexpr int kDbase2Fields = 32;
// How long closing waits for a peer's append to finish before it leaves
// the header to that peer.
constexpr int64_t kAppendLockWaitMs = 10000;

bool IsDbase7Version(uint8_t v) { return v == 0x04 || v == 0x8C; }

// Header byte 29: the language driver the table's text was written with.
constexpr std::size_t kLanguageDriverByte = 29;

// Whether a language driver stands for Windows ANSI (code page 1252), the
// engine's own: such a table's text is read and written untranslated.
// Every other driver (none, code page 437, or one the engine has no table
// for) leaves the translation to the setting the table was opened with.
bool AnsiDriver(uint8_t driver) {
  switch (driver) {
    case 0x03: case 0x57: case 0x58: case 0x59: return true;
    default: return false;
  }
}

uint64_t RecordOffset(const TDbfArea& area, int64_t n) {
  return area.HeaderLength + static_cast<uint64_t>(n - 1) * area.RecordLength;
}

// Bytes read at once while records are counted or read ahead.
constexpr std::size_t kReadAheadBytes = 64 * 1024;

// The records a file of `size` bytes holds when its first `known` records are
// counted already: the whole records in the file when there are fewer, else
// `known` and every record that follows them.  0 or the failing read's code.
uint16_t RecordsInFile(const TDbfArea& area, uint64_t size, int64_t known, int64_t& records) {
  const uint64_t length = area.RecordLength;
  const uint64_t whole = size > area.HeaderLength ? (size - area.HeaderLength) / length : 0;
  records = std::max<int64_t>(known, 0);
  if (static_cast<uint64_t>(records) >= whole) {
    records = static_cast<int64_t>(whole);
    return 0;
  }
  std::vector<char> block;
  while (static_cast<uint64_t>(records) < whole) {
    const uint64_t batch = std::min<uint64_t>(whole - records, std::max<uint64_t>(1, kReadAheadBytes / length));
    block.resize(batch * length);
    std::size_t got = 0;
    if (uint16_t rc = area.File.ReadAtMost(RecordOffset(area, records + 1), block.data(), block.size(), got); rc != 0)
      return rc;
    for (std::size_t at = 0; at + length <= got; at += length) {
      if (block[at] != ' ' && block[at] != '*') return 0;
      ++records;
    }
    if (got < block.size()) return 0;  // the file was cut short meanwhile
  }
  return 0;
}

// ReconcileRecCount, also answering the file size it went by.
uint16_t Reconcile(TDbfArea& area, uint64_t& size) {
  area.CountHeld = false;
  if (uint16_t rc = area.File.Size(size); rc != 0) return rc;
  area.FileSize = size;
  int64_t records = 0;
  if (uint16_t rc = RecordsInFile(area, size, area.RecCount, records); rc != 0) return rc;
  records = std::min<int64_t>(records, MaxRecords(area));
  if (records < area.RecCount) DropReadAhead(area);
  area.RecCount = static_cast<int32_t>(records);
  area.CountHeld = area.LockState == kLockTable || area.LockState == kLockFile;
  return 0;
}

void ReleaseBuffers(TDbfArea& area) {
  area.ReadAhead = {};
  area.ReadAheadCount = 0;
  area.ReadAheadRun = 0;
  area.RecordReadAhead = false;
  area.Record = {};
  area.OemRecord = {};
  area.Scratch = {};
  area.Fields = {};
  area.FieldCount = 0;
}

// Closes the file of a table whose header was refused and stores the error.
bool Refuse(TDbfArea& area, uint16_t number, const std::string& message) {
  ReleaseBuffers(area);
  area.File.Close();
  area.WriteState = kWriteClosed;
  SetError(number, message);
  return false;
}

std::string NotDbase(const std::string& who, std::string_view reason, std::string_view op) {
  return who + " is not a dBASE database." + " (" + std::string(reason) + ") [" + std::string(op) + "]";
}

void ThrowIo(uint16_t code, const TDbfArea& area) {
  throw EInOutError(code, "I/O error " + std::to_string(code) + " reading " + area.FileName);
}

// How long closing waits for a peer's append before it gives up (33).
int64_t g_appendLockWaitMs = kAppendLockWaitMs;

// Reads exactly; a short read answers false, a system failure throws.
bool ReadHeaderBytes(TDbfArea& area, uint64_t offset, void* buffer, std::size_t n) {
  std::size_t got = 0;
  if (uint16_t rc = area.File.ReadAtMost(offset, buffer, n, got); rc != 0) ThrowIo(rc, area);
  return got == n;
}

// The record layout a header describes must be one the engine can hold.
bool CheckLayout(TDbfArea& area) {
  const std::string who = area.FileName;
  if (area.RecordLength == 0) return Refuse(area, 210, NotDbase(who, "Record length is zero", "Use/OpenDbf"));
  uint32_t used = 1;
  uint32_t hiddenLength = 0;
  for (const TDbfFieldDesc& f : area.Fields) {
    used += f.Length;
    if (f.Type == 'C') hiddenLength += 256u * f.Decimals;
    if (f.Type == 'D' && f.Length != 8)
      return Refuse(area, 210, NotDbase(who, "Date field " + f.Name + " is not 8 bytes", "Use/OpenDbf"));
  }
  if (used > area.RecordLength)
    return Refuse(area, 210, NotDbase(who, "Fields overrun the record length", "Use/OpenDbf"));
  if (ConvertedSize(area.Fields) > 0xFFFF)
    return Refuse(area, 210, NotDbase(who, "Record is too large to convert", "Use/OpenDbf"));
  if (used < area.RecordLength && hiddenLength != 0 && used + hiddenLength == area.RecordLength)
    return Refuse(area, 210,
                  NotDbase(who, "Character fields longer than 255 bytes are not supported", "Use/OpenDbf"));
  // Bytes beyond the fields would be read as nobody's, and a record length
  // that lies puts every record but the first at the wrong place.
  if (used < area.RecordLength)
    return Refuse(area, 210, NotDbase(who, "Record length is longer than the fields", "Use/OpenDbf"));
  return true;
}

// Decodes one descriptor into the area's field table; a bad field refuses
// the table (the file is closed before the error is reported).
bool AddField(TDbfArea& area, const uint8_t* descriptor, int form, uint32_t& offset) {
  TDbfFieldDesc field;
  uint16_t number;
  std::string message;
  {
    DeferErrors deferred;
    ClearError();
    ReadFieldDesc(descriptor, form, field, offset, area.FileName);
    number = EngineError.number;
    if (number != 0) message = GetErrorMessage();
  }
  if (number != 0) return Refuse(area, number, message);
  area.Fields.push_back(field);
  area.FieldCount = static_cast<uint8_t>(area.Fields.size());
  return true;
}

bool ReadDbase2Header(TDbfArea& area, uint64_t fileSize) {
  const uint8_t* h = area.Header.data();
  area.RecCount = ReadLE16(h + 1);
  area.LastUpdate = DateDigits(h[5] + 1900, h[3], h[4]);
  area.RecordLength = ReadLE16(h + 6);
  area.HeaderLength = kDbase2HeaderLength;
  area.HasMemo = false;
  if (fileSize < kDbase2HeaderLength)
    return Refuse(area, 210, NotDbase(area.FileName, "Header is less than 521 bytes", "Use/OpenDBF"));
  // The descriptors and the byte after them, which holds the terminator when
  // all of them are used.
  uint8_t slots[kDbase2Fields * 16 + 1];
  if (!ReadHeaderBytes(area, 8, slots, sizeof slots))
    return Refuse(area, 100, "Error reading " + area.FileName + " [Use/OpenDbf]");
  area.WriteState = kWriteClean;
  uint32_t offset = 1;
  for (int i = 0;; ++i) {
    const uint8_t* d = slots + i * 16;
    if (d[0] == kDbfTerminator) {
      if (i == 0) return Refuse(area, 222, "Error reading " + area.FileName + " [Use/OpenDbf]");
      return true;
    }
    if (i == kDbase2Fields) break;
    if (!AddField(area, d, 16, offset)) return false;
  }
  return Refuse(area, 210, NotDbase(FileNameOnly(area), "Number of fields is out of range", "Use/OpenDbf"));
}

bool ReadDbaseHeader(TDbfArea& area, uint64_t fileSize) {
  const uint8_t* h = area.Header.data();
  const bool dbase7 = IsDbase7Version(h[0]);
  const uint32_t form = dbase7 ? 48 : 32;
  const uint32_t start = dbase7 ? kPrologSize + kDbase7BlockSize : kPrologSize;
  area.HasMemo = (h[0] & 0x80) != 0;
  area.HeaderLength = ReadLE16(h + 8);
  area.RecordLength = ReadLE16(h + 10);
  const int32_t count = static_cast<int32_t>(ReadLE32(h + 4));
  const uint32_t fields = area.HeaderLength > start ? (area.HeaderLength - start) / form : 0;
  if (fields < 1 || fields > 255)
    return Refuse(area, 210, NotDbase(FileNameOnly(area), "Number of fields is out of range", "Use/OpenDbf"));
  if (count < 0) return Refuse(area, 210, NotDbase(area.FileName, "Record count is negative", "Use/OpenDbf"));
  area.RecCount = count;
  area.LastUpdate = DateDigits(h[1] + 1900, h[2], h[3]);
  area.WriteState = kWriteClean;
  if (fileSize < area.HeaderLength)
    return Refuse(area, 100, "Error reading " + area.FileName + " [Use/OpenDbf]");
  std::vector<uint8_t> rest(area.HeaderLength - start);
  if (!ReadHeaderBytes(area, start, rest.data(), rest.size()))
    return Refuse(area, 100, "Error reading " + area.FileName + " [Use/OpenDbf]");
  uint32_t offset = 1;
  for (uint32_t i = 0; i < fields; ++i) {
    const uint8_t* d = rest.data() + i * form;
    if (d[0] == kDbfTerminator) {
      if (i == 0) return Refuse(area, 222, "Error reading " + area.FileName + " [Use/OpenDbf]");
      return true;
    }
    if (!AddField(area, d, static_cast<int>(form), offset)) return false;
  }
  // No terminator among the descriptors the header length makes room for:
  // the header must still hold the byte after the last of them (some writers
  // put another byte than 0D there), or else the records would start inside
  // the field list.
  if (rest.size() < fields * form + 1)
    return Refuse(area, 210, NotDbase(area.FileName, "Header length leaves no room for the terminator", "Use/OpenDbf"));
  return true;
}

// Holds the append lock of a shared table for a header rewrite, unless the
// area already holds it; a peer's lock is waited for up to `waitMs`.
class HeaderLock {
 public:
  HeaderLock(TDbfArea& area, int64_t waitMs) : area_(area) {
    if (!NetworkMode || area.Exclusive || area.LockState == kLockTable) {
      held_ = true;
      return;
    }
    // The wait tries at once: a wait of 0 tries once.
    if (WaitForLock(area.File, AppendLockOffset(), 1, std::chrono::milliseconds(waitMs))) held_ = taken_ = true;
  }
  ~HeaderLock() {
    if (taken_) area_.File.Unlock(AppendLockOffset(), 1);
  }
  bool Held() const { return held_; }

 private:
  TDbfArea& area_;
  bool held_ = false;
  bool taken_ = false;
};

// Writes the header's date and count and, after an append, the end-of-file
// mark.  On a shared table both happen under the append lock.  The count
// written is that of the records the file holds (a peer's appends, made under
// the same lock, are counted; records that are gone are not), and the mark
// goes right after the last of them.  Answers the failing code, or 0.
uint16_t WriteHeaderAndMark(TDbfArea& area, bool mark, int64_t lockWaitMs = g_appendLockWaitMs) {
  HeaderLock lock(area, lockWaitMs);
  if (!lock.Held()) return platform::dos::kLockViolation;
  uint64_t size = 0;
  if (uint16_t rc = Reconcile(area, size); rc != 0) return rc;
  // The records counted reach the disk before the count does: after a power
  // cut the count never takes in a record the disk lost (and reads in its
  // place whatever the disk holds there).
  if (uint16_t rc = area.File.Flush(); rc != 0) return rc;
  const bool dbase2 = IsDbase2(area);
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  uint8_t* h = area.Header.data();
  uint16_t rc;
  if (dbase2) {
    WriteLE16(h + 1, static_cast<uint32_t>(area.RecCount));
    h[3] = static_cast<uint8_t>(m);
    h[4] = static_cast<uint8_t>(d);
    h[5] = static_cast<uint8_t>(y - 1900);
    rc = area.File.WriteAt(0, h, 8);
  } else {
    // Bytes 16-27 keep what another program wrote there.
    uint8_t reserved[12];
    if (area.File.ReadAt(16, reserved, sizeof reserved) == 0) std::memcpy(h + 16, reserved, sizeof reserved);
    h[1] = static_cast<uint8_t>(y - 1900);
    h[2] = static_cast<uint8_t>(m);
    h[3] = static_cast<uint8_t>(d);
    WriteLE32(h + 4, static_cast<uint32_t>(area.RecCount));
    rc = area.File.WriteAt(0, h, kPrologSize);
  }
  if (rc != 0 || !mark) return rc;
  CrashPoint("dbf.header.written");
  const uint8_t eof = EofMark;
  const uint64_t at = RecordOffset(area, int64_t{area.RecCount} + 1);
  rc = area.File.WriteAt(at, &eof, 1);
  if (rc == 0) area.FileSize = std::max(area.FileSize, at + 1);
  return rc;
}

}  // namespace

bool IsValidVersion(uint8_t v) {
  switch (v) {
    case 0x02: case 0x03: case 0x83: case 0x8B: case 0xF5: case 0x04: case 0x8C: return true;
    default: return false;
  }
}

bool IsDbase2(const TDbfArea& area) { return area.Header[0] == 0x02; }

std::string FileNameOnly(const TDbfArea& area) {
  std::size_t slash = area.FileName.rfind('/');
  return slash == std::string::npos ? area.FileName : area.FileName.substr(slash + 1);
}

std::string FileBaseName(std::string_view path) {
  std::string dir, name, ext;
  FSplit(path, dir, name, ext);
  return name;
}

void SetAppendLockWait(int64_t milliseconds) { g_appendLockWaitMs = milliseconds; }

int32_t MaxRecords(const TDbfArea& area) { return IsDbase2(area) ? 0xFFFF : INT32_MAX - 1; }

uint16_t ReconcileRecCount(TDbfArea& area) {
  uint64_t size = 0;
  return Reconcile(area, size);
}

uint64_t TableByteOffset() { return LockBase; }
uint64_t AppendLockOffset() { return uint64_t{LockBase} + 1; }

void ReadFieldDesc(const uint8_t* d, int form, TDbfFieldDesc& field, uint32_t& offset,
                   const std::string& fileName) {
  const bool dbase7 = form == 48;
  const std::size_t nameMax = dbase7 ? 32 : 11;
  std::string name;
  for (std::size_t i = 0; i < nameMax && d[i] != 0 && name.size() < 10; ++i)
    name += AsciiUpper(static_cast<char>(d[i]));
  char type = static_cast<char>(d[dbase7 ? 32 : 11]);
  if (std::strchr("BGPbgp", type) != nullptr && type != 0) type = 'M';
  field.Name = name;
  field.Type = type;
  field.Length = d[form == 16 ? 12 : dbase7 ? 33 : 16];
  field.Decimals = d[form == 16 ? 15 : dbase7 ? 34 : 17];
  field.Offset = static_cast<uint16_t>(std::min<uint32_t>(offset, 0xFFFF));
  offset += field.Length;
  if (type == 0 || ValidFieldTypes.find(type) == std::string_view::npos)
    SetError(211, "Field: " + name + " [" + std::string(1, type) + "] in " + fileName +
                      " is not a valid field type");
}

bool ReadDbfHeader(TDbfArea& area, uint64_t fileSize) {
  area.Fields.clear();
  area.FieldCount = 0;
  uint8_t prolog[kPrologSize];
  if (!ReadHeaderBytes(area, 0, prolog, sizeof prolog))
    return Refuse(area, 210, NotDbase(area.FileName, "Prolog is less than 32 bytes", "USE/OpenDBF"));
  std::memcpy(area.Header.data(), prolog, kPrologSize);
  if (!IsValidVersion(prolog[0]))
    return Refuse(area, 210, area.FileName + " is not a dBASE database." + "(" + "Invalid version byte" +
                                 ")+ [USE/OpenDBF]");
  bool ok = prolog[0] == 0x02 ? ReadDbase2Header(area, fileSize) : ReadDbaseHeader(area, fileSize);
  if (!ok || !CheckLayout(area)) return false;
  area.Record.assign(area.RecordLength, ' ');
  area.Scratch.assign(area.RecordLength, ' ');
  return true;
}

std::optional<std::vector<std::string>> TableFieldNames(const std::string& path) {
  TDbfArea area;
  area.FileName = path;
  uint64_t size = 0;
  if (platform::File::Open(path, platform::OpenAccess::Read, platform::ShareMode::DenyNone, area.File) != 0 ||
      area.File.Size(size) != 0)
    return std::nullopt;
  bool read = false;
  {
    KeepError kept;
    DeferErrors deferred;
    try {
      read = ReadDbfHeader(area, size);
    } catch (const EInOutError&) {
    }
  }
  if (!read) return std::nullopt;
  std::vector<std::string> names;
  for (const TDbfFieldDesc& field : area.Fields) names.push_back(field.Name);
  return names;
}

bool OpenDbf(TDbfArea& area) {
  area.FileName = DefaultExtension(area.FileName, "DBF");
  area.OpenMode = FileMode;
  uint16_t rc = platform::File::Open(
      area.FileName, ModeReadOnly(FileMode) ? platform::OpenAccess::Read : platform::OpenAccess::ReadWrite,
      ModeShared(FileMode) ? platform::ShareMode::DenyNone : platform::ShareMode::Exclusive, area.File);
  if (rc != 0) {
    SetError(rc, "Failure to open " + area.FileName + " [USE/OpenDbf]");
    return false;
  }
  uint64_t size = 0;
  if (uint16_t s = area.File.Size(size); s != 0) {
    area.File.Close();
    ThrowIo(s, area);
  }
  if (!ReadDbfHeader(area, size)) return false;
  if (!IsDbase2(area) && AnsiDriver(area.Header[kLanguageDriverByte])) area.Oem = false;
  // The file's own name as it was found (in its letter case).
  std::string shortName = area.File.Path();
  shortName = shortName.substr(shortName.rfind('/') + 1);
  area.ShortName = area.Oem ? platform::AnsiToOem(shortName) : shortName;
  area.FileSize = size;
  // The count is that of the records the file holds: a process killed while
  // it appended left the count of its last header write, a file cut short
  // counts records it no longer has.
  int64_t records = 0;
  if (AutoFixCount) {
    records = size > area.HeaderLength ? static_cast<int64_t>((size - area.HeaderLength) / area.RecordLength) : 0;
  } else if (uint16_t rc = RecordsInFile(area, size, area.RecCount, records); rc != 0) {
    ReleaseBuffers(area);
    area.File.Close();
    ThrowIo(rc, area);
  }
  if (records > MaxRecords(area) && area.RecCount > MaxRecords(area))
    return Refuse(area, 212, area.FileName + " holds more records than a table can (" +
                                 std::to_string(MaxRecords(area)) + ") [USE/OpenDbf]");
  records = std::min<int64_t>(records, MaxRecords(area));
  area.RecordsMissingAtOpen = records < area.RecCount ? static_cast<int32_t>(area.RecCount - records) : 0;
  if (records != area.RecCount) {
    const bool uncounted = records > area.RecCount;
    area.RecCount = static_cast<int32_t>(records);
    // An exclusive holder puts the header right.  Shared, a count too high
    // is left to the next write: a peer may stand between its record and its
    // header.
    if (!ModeShared(FileMode) && area.File.Writable()) area.WriteState = kWriteAppended;
    // Whole records the header does not count (a process killed while it
    // appended) are counted in the header at once, so that other programs
    // see them too: under the append lock, tried once, since a peer that
    // holds it is appending and writes the count itself.  The header of a
    // table this workstation may not write stays as it is, and so does one
    // whose rewrite fails: the open goes on with the records found.
    if (uncounted && area.File.Writable() && WriteHeaderAndMark(area, true, 0) == 0) area.WriteState = kWriteClean;
  }
  area.RecNo = area.RecCount > 0 ? 1 : 0;
  area.Bof = area.Eof = area.RecCount == 0;
  return true;
}

namespace {

// Whether nobody but this area changes the file: a table in exclusive use,
// or any table while the engine runs without a network.
bool SoleWriter(const TDbfArea& area) { return area.Exclusive || !NetworkMode; }

// The most records one read takes.
int32_t MostPerRead(const TDbfArea& area) {
  return static_cast<int32_t>(std::max<std::size_t>(1, kReadAheadBytes / area.RecordLength));
}

bool InReadAhead(const TDbfArea& area, int32_t n) {
  return n >= area.ReadAheadFirst && n < area.ReadAheadFirst + area.ReadAheadCount;
}

char* ReadAheadBytes(TDbfArea& area, int32_t n) {
  return area.ReadAhead.data() + static_cast<std::size_t>(n - area.ReadAheadFirst) * area.RecordLength;
}

// Finds the raw bytes of record n.  While nobody else changes the file, or
// while the engine walks the table inside one call, they come out of the
// records read ahead, and a read that goes on from the one before (to the
// next or the previous record) takes twice as many records as that one did,
// in its direction, up to a block: a long walk reads large blocks, a jump
// reads just its record.  Otherwise the record alone is read into the
// scratch buffer.  The read itself tells whether the file still holds the
// record; records read ahead are not asked about again, since nobody else
// may change a table in exclusive use, and a walk keeps its records no
// longer than the call.  0 or the failing code (213: the file holds fewer
// records than counted).  `readAhead` tells whether the bytes of a shared
// table came out of records read ahead instead of a read of their own.
uint16_t LoadRecord(TDbfArea& area, int32_t n, const char*& bytes, bool& readAhead) {
  const std::size_t length = area.RecordLength;
  const int32_t last = std::exchange(area.LastRead, n);
  readAhead = false;
  std::size_t got = 0;
  if (!SoleWriter(area) && area.Walking == 0) {
    if (uint16_t rc = area.File.ReadAtMost(RecordOffset(area, n), area.Scratch.data(), length, got); rc != 0)
      return rc;
    bytes = area.Scratch.data();
    return got == length ? 0 : 213;
  }
  if (InReadAhead(area, n)) {
    readAhead = !SoleWriter(area);
    bytes = ReadAheadBytes(area, n);
    return 0;
  }
  const bool forward = n == last + 1;
  const bool backward = n == last - 1;
  const int32_t most = MostPerRead(area);
  const int32_t wanted = forward || backward ? std::clamp(2 * area.ReadAheadRun, 1, most) : 1;
  const int32_t first = backward ? std::max(1, n - wanted + 1) : n;
  const int32_t count = backward ? n - first + 1 : std::max(1, std::min(wanted, area.RecCount - n + 1));
  if (area.ReadAhead.size() < static_cast<std::size_t>(most) * length)
    area.ReadAhead.resize(static_cast<std::size_t>(most) * length);
  area.ReadAheadCount = 0;
  area.ReadAheadRun = count;
  if (uint16_t rc = area.File.ReadAtMost(RecordOffset(area, first), area.ReadAhead.data(),
                                         static_cast<std::size_t>(count) * length, got);
      rc != 0)
    return rc;
  area.ReadAheadFirst = first;
  area.ReadAheadCount = static_cast<int32_t>(got / length);
  if (!InReadAhead(area, n)) return 213;
  bytes = ReadAheadBytes(area, n);
  return 0;
}

// Keeps the records read ahead in step with bytes written at record n.
void WroteRaw(TDbfArea& area, int32_t n, const char* bytes, std::size_t length) {
  if (InReadAhead(area, n)) std::memcpy(ReadAheadBytes(area, n), bytes, length);
}

// Reports a failed read of the current record.
bool ReadFailed(TDbfArea& area, uint16_t rc) {
  if (rc == 213) {
    // The file holds fewer records than counted (cut short behind the
    // table's back): the count comes down to what it holds, so that the
    // next moves and appends go by it.
    DropReadAhead(area);
    ReconcileRecCount(area);
  }
  SetError(rc, "File:  " + area.FileName + "  [GetDbfRecord]");
  return false;
}

// Makes the raw bytes of record n, read from the file into the scratch
// buffer or found among the records read ahead, the current record.
void TakeRecord(TDbfArea& area, int32_t n, const char* bytes) {
  if (bytes == area.Scratch.data())
    area.Record.swap(area.Scratch);
  else
    std::memcpy(area.Record.data(), bytes, area.RecordLength);
  area.RecNo = n;
  TranslateTableRecord(false, area.Oem, area.ReadHook, area.Fields, area.RecordLength, area.Record.data(),
                       area.OemRecord);
}

bool CanRead(TDbfArea& area, int32_t n) {
  if (!area.File.IsOpen() || area.Scratch.size() != area.RecordLength) {
    SetError(platform::dos::kInvalidHandle, "File:  " + area.FileName + "  [GetDbfRecord]");
    return false;
  }
  if (n < 1 || n > area.RecCount) {
    SetError(212, "Invalid record number = " + std::to_string(n) + " (" + area.FileName + ")  [GetDbfRecord]");
    return false;
  }
  return true;
}

}  // namespace

void DropReadAhead(TDbfArea& area) {
  area.ReadAheadCount = 0;
  area.ReadAheadRun = 0;
  area.RecordReadAhead = false;
}

void BeginWalk(TDbfArea& area) {
  if (area.Walking++ == 0 && !SoleWriter(area)) DropReadAhead(area);
}

void EndWalk(TDbfArea& area) {
  if (area.Walking > 0 && --area.Walking == 0 && !SoleWriter(area)) DropReadAhead(area);
}

bool GetDbfRecord(TDbfArea& area, int32_t n) {
  if (!CanRead(area, n)) return false;
  area.Bof = area.Eof = false;
  const char* bytes = nullptr;
  bool readAhead = false;
  if (uint16_t rc = LoadRecord(area, n, bytes, readAhead); rc != 0) {
    area.RecordReadAhead = false;
    return ReadFailed(area, rc);
  }
  TakeRecord(area, n, bytes);
  area.RecordReadAhead = readAhead;
  return true;
}

bool RereadDbfRecord(TDbfArea& area, bool& changed) {
  changed = false;
  const int32_t n = area.RecNo;
  if (!CanRead(area, n)) return false;
  const std::size_t length = area.RecordLength;
  const bool held = area.RecordReadAhead && InReadAhead(area, n);
  std::size_t got = 0;
  uint16_t rc = area.File.ReadAtMost(RecordOffset(area, n), area.Scratch.data(), length, got);
  if (rc == 0 && got != length) rc = 213;
  if (rc != 0) return ReadFailed(area, rc);
  area.LastRead = n;
  area.RecordReadAhead = false;
  if (held && std::memcmp(area.Scratch.data(), ReadAheadBytes(area, n), length) == 0) return true;
  if (held) WroteRaw(area, n, area.Scratch.data(), length);
  changed = true;
  TakeRecord(area, n, area.Scratch.data());
  return true;
}

const char* StoredRecord(TDbfArea& area, int32_t n, uint16_t& rc, bool& readAhead) {
  readAhead = false;
  if (!CanRead(area, n)) {
    rc = EngineError.number;
    return nullptr;
  }
  const char* bytes = nullptr;
  rc = LoadRecord(area, n, bytes, readAhead);
  return rc == 0 ? bytes : nullptr;
}

namespace {

// Writes `length` bytes of the record buffer, translated on a copy, at
// record n; n beyond the count appends.
bool WriteRecordBytes(TDbfArea& area, int32_t n, std::size_t length, std::string_view op) {
  if (!area.File.IsOpen() || area.Record.size() != area.RecordLength || area.Scratch.size() != area.RecordLength) {
    SetError(platform::dos::kInvalidHandle, "File:  " + area.FileName + " [" + std::string(op) + "]");
    return false;
  }
  const auto invalid = [&] {
    SetError(212, "Invalid record number = " + std::to_string(n) + " (" + area.FileName + ")  [" +
                      std::string(op) + "]");
    return false;
  };
  if (n < 1) return invalid();
  const bool append = n > area.RecCount;
  // An append goes right after the last record the file holds.  Other
  // workstations may have appended to a shared table (under the append lock,
  // which this one holds now), so its records are counted from the file
  // first, unless they were counted since the lock was taken; in exclusive
  // use count and size are the holder's own.  A rewrite of a shared table
  // never writes beyond the end of the file: a record cut off behind the
  // table's back stays gone.
  if (!SoleWriter(area) && (!append || !area.CountHeld)) {
    uint64_t size = 0;
    if (uint16_t rc = Reconcile(area, size); rc != 0) {
      SetError(rc, "File:  " + area.FileName + " [" + std::string(op) + "]");
      return false;
    }
  }
  if (!append && n > area.RecCount) return invalid();  // gone from the file
  if (append && area.RecCount >= MaxRecords(area)) {
    SetError(212, "Database \"" + area.FileName + "\" is full: a table holds at most " +
                      std::to_string(MaxRecords(area)) + " records [" + std::string(op) + "]");
    return false;
  }
  if (append) n = area.RecCount + 1;
  const std::size_t written = append ? area.RecordLength : length;
  std::memcpy(area.Scratch.data(), area.Record.data(), area.RecordLength);
  TranslateTableRecord(true, area.Oem, area.WriteHook, area.Fields, area.RecordLength, area.Scratch.data(),
                       area.OemRecord);
  if (uint16_t rc = area.File.WriteAt(RecordOffset(area, n), area.Scratch.data(), written); rc != 0) {
    SetError(rc, "File:  " + area.FileName + " [" + std::string(op) + "]");
    return false;
  }
  CrashPoint("dbf.record.written");
  WroteRaw(area, n, area.Scratch.data(), written);
  const uint64_t end = RecordOffset(area, n) + written;
  const uint64_t sizeBefore = area.FileSize;
  area.FileSize = std::max(area.FileSize, end);
  if (append) {
    area.RecCount = n;
    area.RecNo = n;
    area.WriteState = kWriteAppended;
  } else if (area.WriteState != kWriteAppended) {
    area.WriteState = kWriteRewritten;
  }
  // Bytes that followed the end-of-file mark this append wrote over are no
  // records and must not become ones: the mark goes after the new record.
  if (append && sizeBefore > end) {
    const uint8_t eof = EofMark;
    if (uint16_t rc = area.File.WriteAt(end, &eof, 1); rc != 0) {
      SetError(rc, "File:  " + area.FileName + " [" + std::string(op) + "]");
      return false;
    }
  }
  if (FlushAfterWrite) return append ? FlushDbf(area) : FlushFile(area.File);
  return true;
}

}  // namespace

bool PutDbfRecord(TDbfArea& area, int32_t n) {
  return WriteRecordBytes(area, n, area.RecordLength, "Replace/Append/PutDbfRecord");
}

bool AppendDbfRecord(TDbfArea& area) { return PutDbfRecord(area, area.RecCount + 1); }

bool PutDeletionFlag(TDbfArea& area, int32_t n) {
  return WriteRecordBytes(area, n, 1, "DeleteRec/RecallRec");
}

bool UpdateHeader(TDbfArea& area) {
  uint16_t rc = WriteHeaderAndMark(area, false);
  if (rc != 0) SetFileResult(rc);
  return rc == 0;
}

bool FlushFile(platform::File& file) {
  if (uint16_t rc = file.Flush(); rc != 0) {
    SetError(rc, "Unable to flush file [FlushFile]");
    return false;
  }
  return true;
}

bool FlushDbf(TDbfArea& area) {
  if (area.WriteState == kWriteRewritten || area.WriteState == kWriteAppended) {
    if (uint16_t rc = WriteHeaderAndMark(area, area.WriteState == kWriteAppended); rc != 0) {
      SetFileResult(rc);
      return false;
    }
  }
  area.WriteState = kWriteClean;
  return FlushFile(area.File);
}

bool CloseDbf(TDbfArea& area) {
  ClearError();
  uint16_t rc = 0;
  if (area.File.IsOpen() && (area.WriteState == kWriteRewritten || area.WriteState == kWriteAppended))
    rc = WriteHeaderAndMark(area, area.WriteState == kWriteAppended);
  area.File.Close();
  area.WriteState = kWriteClosed;
  ReleaseBuffers(area);
  if (rc != 0) {
    SetError(rc, "File:  " + area.FileName + " [CloseDbf(" + area.FileName + ")]");
    return false;
  }
  return true;
}

}  // namespace xbase
