// Copying memos between memo files of any two layouts, and packing a memo
// file: every memo a record refers to is copied into a new file, which then
// replaces the old one.
#pragma once

#include <cstdint>

namespace xbase {

// Copies memo `block` of the table in `sourceArea` to the current table's
// memo file, converting the layout; its first block (negated when a
// dBASE III file gets a memo with a block header), 0 for block 0 or on
// failure.  `sameBlock` puts the copy at the same block number; that block
// must lie at or past the end of the file, so that no memo is overwritten.
int32_t CopyMemo(uint8_t sourceArea, int32_t block, bool sameBlock);

// Steps of a pack, for tests that make one of them fail.
enum class PackStep { None, Copy, Flush, Swap, Fields, Cleanup };
extern PackStep MemoPackFailAt;

// Packs the current table's memo file (the table must be open exclusively):
// all memos are copied to a new file first, which is flushed, then the files
// are swapped (the old one kept under a backup name), then the records get
// the new block numbers, then the backup goes.  A failure at any step leaves
// the records pointing into the memo file beside the table.
bool PackMemofile();

}  // namespace xbase
