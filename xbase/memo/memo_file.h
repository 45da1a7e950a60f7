// Memo files: the per-table memo state, opening and closing the memo file
// of the current table, and the memo module's registration in MemoHooks.
//
// Storage by layout (block 0 holds the header, every memo starts on a block
// boundary and is named by its first block):
//   dBASE III  text ended by 0x1A; or, per memo, the dBASE IV block header
//              (the stream writer writes those; the record then holds the
//              block number negated)
//   dBASE IV   FF FF 08 00, a little-endian length that counts the 8 header
//              bytes, the data; free groups form an ascending chain
//   FoxPro     big-endian type (1 = text) and data length, the data
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/file.h"
#include "xbase/memo/memo_header.h"

namespace xbase {

struct TDbfArea;

// The state of the one memo streamed on a table (see memo_stream.h).
struct BlobDescriptor {
  bool active = false;
  uint8_t mode = 0;            // 0 none, 1 read, 2 write
  int64_t size = -1;           // data length; -1 unknown (dBASE III text)
  uint64_t dataStart = 0;      // file offset of the first data byte
  int32_t headerLength = 0;    // 8 with a block header, else 0
  int64_t position = 0;        // from the data start
  int64_t highest = 0;         // highest position written
  int32_t block = 0;           // the memo's first block
  int32_t replaces = 0;        // write: the old memo the new one replaces
  int32_t taken = 0;           // write: blocks set aside for a memo of known size
  int translate = 0;           // -1 decide on the first piece, 1 yes, 0 no
};

// A memo written at `newBlock` (`newBlocks` long) in place of the one at
// `oldBlock`, whose run waits until a record holding the new memo is stored.
struct MemoReplacement {
  int32_t oldBlock = 0;
  int32_t newBlock = 0;
  int64_t newBlocks = 0;
};

// Who holds a memo file's append lock on this workstation: nobody, the memo
// write under way, or the open write stream, which keeps it from its start
// to its end whatever else is written or fails meanwhile.
enum class AppendLockHolder : uint8_t { None, Write, Stream };

// The append lock (byte 10 of the memo file) as this workstation holds it.
struct MemoAppendLock {
  AppendLockHolder holder = AppendLockHolder::None;
  // Whether it is a byte-range lock of the file (a shared table's), which
  // its release must let go even if the table became exclusive since.
  bool inFile = false;
};

// One per open table that has a memo file; TDbfArea::Memo points to it.
struct MemoFileRecord {
  platform::File file;
  std::string fileName;  // as opened
  uint8_t memoType = 0;  // 0x83, 0x8B, 0x8C or 0xF5
  uint16_t blockSize = 0;
  MemoAppendLock appendLock;
  BlobDescriptor stream;
  // dBASE IV: memos written in place of others whose old runs are freed only
  // once their records point at the new ones (oldest first).
  std::vector<MemoReplacement> replaced;
};

// The table's version byte, read afresh from the current table file; the
// default table version when it is no memo version (or no table is open:
// then 215 too).
uint8_t GetMemoType();
// Opens the current table's memo file (`name` without extension gets the
// extension of the memo type).  Failures leave an error number and no
// record.
void OpenMemofile(const std::string& name);
// The name of the current table's memo file beside `table`: its extension
// replaced by the memo type's, in the letter case of the table's own
// ("a.b.dbf" -> "a.b.dbt").
std::string MemoFileNameOf(std::string_view table);
// Closes the current table's memo file, if any; the record is released
// however the close ends, and a failed close is reported with the memo
// file's name.
void CloseMemofile();
// Replaces the current table's memo file with an empty one of the default
// layout and opens it.
void RecreateMemofile(const std::string& name);
// True when a memo operation cannot run: no table (215) or no memo file
// (1019).
bool CheckMemoArea(std::string_view operation);
// Releases the append lock the current table's memo write holds (never an
// open write stream's, which the stream lets go when it ends), then
// SetError: the lock is free before a report that may raise or halt.
void MemoError(uint16_t code, std::string_view message);
// How messages name the memo file: the table's name with the memo extension
// of the default table version.
std::string MemoLabel();

// The layout of an open memo file.
MemoLayout LayoutOf(const MemoFileRecord& memo);
// The current table's memo record, or nullptr.
MemoFileRecord* CurrentMemo();

// Fills MemoHooks (the memo module's start-up).
void StartMemo();

}  // namespace xbase
