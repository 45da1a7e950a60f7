// Writing memos: the append lock on byte 10 of the memo file, finding where
// a new memo goes, block and file headers, and the dBASE IV free-block chain.
//
// A writer takes the append lock, places the memo (the end of the file,
// padded to a block boundary, or for dBASE IV a run of free blocks), writes
// the block header and the data, sets the header's first word to the file's
// block count and releases the lock.  An old memo is never overwritten: the
// caller stores the new block in the record, and a dBASE IV memo's old run
// goes back to the free chain only once that record has been written
// (PrepareRecordWrite), so that a failed record write or a process stopped
// before it leaves the old memo whole and its record's.
//
// Memo files come from outside: every block number, length and chain link
// read from one is range-checked before it is used as an offset, and a chain
// walk ends at a link that does not lead forward inside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "xbase/engine/record.h"
#include "xbase/memo/memo_file.h"

namespace xbase {

// A table's read and write hooks see a memo's bytes in stretches of this
// size, aligned from the memo's first block (a block header is left out of
// the first); every reader and writer cuts the same stretches, so that a
// hook may depend on where a byte lies in its stretch.
inline constexpr std::size_t kMemoHookStretch = 512;
// Passes the n bytes found at file offset `at` of the memo that starts at
// file offset `base` through `hook`, one stretch at a time.
void HookInStretches(const RecordHook& hook, uint64_t base, uint64_t at, char* bytes, std::size_t n);

// How long LockMemoAppend waits for the lock before it gives up (tests
// shorten it).
extern int64_t MemoAppendLockWaitMs;

// Takes the append lock for a memo write (only in network mode on a shared
// table; otherwise it succeeds at once), waiting up to MemoAppendLockWaitMs
// for a holder to let it go.  True at once when this table holds it already:
// the write then works under the lock as it is held, and an open write
// stream's lock stays the stream's.
bool LockMemoAppend();
// Releases the append lock when `holder` holds it (the memo write's by
// default: an open stream's goes only as the stream ends); true when there
// was nothing to release.
bool UnlockMemoAppend(AppendLockHolder holder = AppendLockHolder::Write);
// Hands the append lock the current table holds to `to` (a write stream
// takes over the lock its start took, and gives it back to the write that
// finishes its memo); nothing when it is not held.
void PassMemoAppendLock(AppendLockHolder to);
// Takes the append lock, pads the file to a block boundary and answers the
// offset where a new memo begins; 0 on failure (reported, lock released).
// A write stream of the table still open is finished first, as opening
// another stream finishes it: the new memo would otherwise go where the
// stream goes on writing.
int64_t LockMemoPadAndSeekEOF(std::string_view operation);
// Writes the header's first word.
bool MainHeaderWrite(int32_t block);
// Brings the file's end up to date (the header's first word, or for a
// dBASE IV file with free groups the last group's link, becomes the block
// count); the lock is still held.
bool FinishMemoWrite(std::string_view operation);
// FinishMemoWrite, then releases the lock.
bool UpdateMemoHeader();
// The first part of FinishMemoWrite: the end of the chain becomes `count`.
bool EndMemoChain(int64_t count, std::string_view operation);
// Writes the memo file through to the disk; a failure releases the append
// lock and is reported (MemoError).
bool FlushMemo();

// The file's block count: its size divided by the block size, rounded up;
// -1 (reported as 30) when the size cannot be read or the count does not
// fit a block number.
int64_t MemoBlockCount(MemoFileRecord& memo, std::string_view operation);
// Blocks a stored run of `bytes` occupies (block header included).
int64_t BlocksFor(int64_t bytes, uint16_t blockSize);

// Writes the block header of a memo of `length` data bytes at `offset` (a
// non-positive offset writes nothing).
bool WriteGroupHeader(int64_t offset, int64_t length, MemoFileRecord& memo);
bool WriteGroupHeaderAt(int32_t block, int64_t length);

// dBASE IV only: returns a run of blocks to the free chain.  A run that is
// not wholly spare (overlapping a free group, past the end) is left alone,
// and so is any run while the chain is empty, unless `intoEmptyChain` (the
// run was just taken from the chain and was not used after all).
bool FreeBlocks(int32_t first, int64_t bytes, std::string_view operation, bool intoEmptyChain = false);
// dBASE IV only: once the memo at `newBlock` (of `newBlocks` blocks) has
// replaced the one at `oldBlock`, returns the old memo's run to the free
// chain.  Nothing is freed unless the old block starts a stored memo clear of
// the new one, whose claimed run lies inside the file and holds no other
// memo.  The append lock must be held.
bool FreeReplacedMemo(int32_t oldBlock, int32_t newBlock, int64_t newBlocks, std::string_view operation);
// dBASE IV only: notes that the memo at `newBlock` replaces the one at
// `oldBlock` of the current table; the old run waits for its record.
void RememberReplacedMemo(const MemoReplacement& replaced);
// Memo driver slot 8, called by the table layer before it writes the current
// record over: when the record as stored holds a memo that was replaced,
// answers what to run once the record has been written; that frees the old
// run when the written record holds the new memo in its place.  Nothing to
// run otherwise.
std::function<void()> PrepareRecordWrite();
// dBASE IV only: the first block of a run of `needed` blocks, taken from the
// free chain (first fit, unlinked from it) or at the end of the file; `needed`
// 2147483647 means the size is not known yet (always the end).  0 on failure
// or for other layouts.
int32_t FindSpace(int32_t needed, std::string_view operation);

// Appends `text` (trailing blanks dropped) as a new memo; its first block,
// or 0 when nothing was written.
int32_t AddMemo(std::string& text);
// Appends `data` as it is as a new memo of the current table (a dBASE III
// memo gets its end byte, or with `withHeader` the dBASE IV block header);
// its first block, or 0 on failure (reported with `operation`).
int32_t AppendMemoText(std::string data, std::string_view operation, bool withHeader = false);
// Stores `data` as the memo that replaces the one at `oldBlock` (0: none).
// A dBASE IV memo goes to the first free group it fits, else the end, and
// the old run is returned to the chain only once the record holding the new
// memo has been written; other layouts append.  The new memo's first block,
// or 0 on failure (the old memo is then untouched).
int32_t RewriteMemoText(std::string data, int32_t oldBlock, std::string_view operation);

}  // namespace xbase
