// Copying memos between memo files of any two layouts, and packing a memo
// file: every memo a record refers to is copied into a new file, which then
// replaces the old one.
#pragma once

#include <cstdint>
#include <string>

namespace xbase {

// Copies memo `block` of the table in `sourceArea` to the current table's
// memo file, converting the layout; its first block (negated when a
// dBASE III file gets a memo with a block header), 0 for block 0 or on
// failure.  `sameBlock` puts the copy at the same block number; that block
// must lie at or past the end of the file, so that no memo is overwritten.
int32_t CopyMemo(uint8_t sourceArea, int32_t block, bool sameBlock);

// Steps of a pack, for tests that make one of them fail (Undo: the record
// writes fail halfway, and so does their undo).
enum class PackStep { None, Copy, Flush, Journal, Fields, Undo, Swap, Cleanup };
extern PackStep MemoPackFailAt;

// Packs the current table's memo file (the table must be open exclusively).
// A pack that fails or is killed at any point leaves the table and its memo
// file either as they were or wholly packed (see memo_pack.cpp); a failure
// it cannot undo is finished by the next open of the memo file.
bool PackMemofile();

// Run by the memo file's open before the file `name` is opened for the
// current table: finishes a pack that a killed process (or a failure its
// undo could not mend) left committed, and erases what an uncommitted one
// left.  False, with the error stored, when that cannot be done now (the
// file must then not be used).
bool FinishInterruptedPack(const std::string& name);

}  // namespace xbase
