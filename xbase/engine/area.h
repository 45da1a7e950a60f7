// The record of one open table in a work area.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/file.h"
#include "xbase/engine/field_desc.h"
#include "xbase/engine/record.h"

namespace xbase {

struct TExprRecord;
struct MemoFileRecord;

// What the index module keeps per area; its layout belongs to that module.
struct IndexBlockBase {
  virtual ~IndexBlockBase() = default;
};

// A filter or WHILE callback: true when the candidate record passes.
using TXbFilterFunc = std::function<bool()>;

// Write states of a table file.
enum : uint8_t {
  kWriteClosed = 0,
  kWriteClean = 1,
  kWriteRewritten = 2,  // header date and count due
  kWriteAppended = 3,   // header and end-of-file mark due
};

// Lock states of an area.
enum : uint8_t {
  kLockNone = 0,
  kLockFile = 1,
  kLockTable = 2,
  kLockRecords = 3,
};

struct TDbfArea {
  std::string FileName;   // full path as opened; the name in messages
  std::string ShortName;  // file name without folder
  std::array<uint8_t, 32> Header{};  // prolog as read; byte 28 = production index
  bool HasMemo = false;
  bool HideDeleted = false;
  uint16_t HeaderLength = 0;
  uint16_t RecordLength = 0;
  uint8_t FieldCount = 0;
  std::vector<TDbfFieldDesc> Fields;
  uint8_t WriteState = kWriteClosed;
  std::string LastUpdate;     // eight digits: year, month, day
  std::vector<char> Record;   // current record as stored, translated to ANSI
  // The current record's OEM text as last read or written (OEM tables), so
  // that fields nobody changed are written back with their own bytes.
  std::vector<char> OemRecord;
  std::vector<char> Scratch;  // record-sized work space of the file layer
  // Records read ahead, as stored: ReadAheadCount records from
  // ReadAheadFirst.  Kept while nobody else can change the file (exclusive
  // use); a shared table has them only while the engine walks it inside one
  // call (Walking above 0).
  std::vector<char> ReadAhead;
  int32_t ReadAheadFirst = 0;
  int32_t ReadAheadCount = 0;
  int32_t ReadAheadRun = 0;      // records the latest read from the file took
  int32_t LastRead = 0;          // the record read last (0: none yet)
  int Walking = 0;               // engine walks of this table under way
  // The record of a shared table came out of records read ahead in a walk,
  // not from a read of its own.
  bool RecordReadAhead = false;
  // The file's size as last learned; exclusive use keeps it up to date with
  // the holder's own writes.
  uint64_t FileSize = 0;
  // The count was taken from the file under the append lock, which the area
  // has held since: nobody else can have appended, so the count and the
  // file size above are the file's own until the lock is released.
  bool CountHeld = false;
  int32_t RecCount = 0;
  // Whole records the header counted but the file no longer held when the
  // table was opened (a file cut short behind the engine's back).
  int32_t RecordsMissingAtOpen = 0;
  int32_t RecNo = 0;
  bool Eof = false;
  bool Bof = false;
  bool Oem = true;  // records are translated between OEM and ANSI
  RecordHook WriteHook;
  RecordHook ReadHook;
  platform::File File;
  uint8_t OpenMode = 0;
  bool Exclusive = false;
  bool Reopened = false;  // exclusive through ReopenExclusive, not as opened

  // The current record as the typed image; the caller's when it gave one.
  ConvertedRecord* Converted = nullptr;
  std::unique_ptr<ConvertedRecord> OwnedConverted;
  ConvertedRecord Swap;  // scratch image of Replace
  // The layout stamp of the image last found laid out for Fields: while the
  // image keeps it, records are converted without checking the layout.
  uint64_t ConvertedLayout = 0;

  // Filter or WHILE callbacks running for a move through this table; the
  // table cannot be closed under them.
  int CallbacksRunning = 0;
  TXbFilterFunc Filter;
  TExprRecord* FilterExpr = nullptr;
  std::function<void()> ChangeHook;  // run after each move
  std::string Alias;
  TXbFilterFunc While;
  TExprRecord* WhileExpr = nullptr;
  MemoFileRecord* Memo = nullptr;  // owned by the memo module

  uint8_t LockState = kLockNone;
  std::deque<int32_t> Locks;  // record locks held, newest first

  std::unique_ptr<IndexBlockBase> Index;
};

}  // namespace xbase
