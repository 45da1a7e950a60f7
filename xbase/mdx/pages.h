// Reading and writing the B-tree pages of a tag, making a page a tag's
// current page, and the tag's path stack: the pages from the root down to
// the current leaf with copies of their bytes, so that a step to the next
// leaf climbs back up without searching again and reads those pages from
// memory.  Each tag context has its own stack, and keeps the pages of its
// last path and the branch pages it read: only leaves off the path are
// read from the file again.  All copies follow this workstation's writes
// and go when another workstation changed the index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xbase/mdx/block.h"

namespace xbase {

// No index is deeper: a longer way down means the pages form a loop.
inline constexpr std::size_t kMaxPathDepth = 64;

// Fills `page` with page `block` of the tag in an order slot of an area: the
// stack's copy when the block is on the tag's path, else the file's bytes.
// A page that cannot be read or does not fit the tag (a block that is no
// page: odd, in the file header, past the end of the file; more keys than
// a page holds; a branch child that is no page block; a leaf entry of record
// 0) stores an error naming the index file and the tag (the system's code,
// or 222) and leaves `page` an empty leaf.
bool SeekAndRead(uint8_t area, int slot, uint32_t block, mdx::IndexNode& page);
// Writes a page (the upper half of its key count cleared) and keeps the
// stack's copy of it current.  Blocks of the file header are refused (222).
bool SeekAndWrite(uint8_t area, int slot, uint32_t block, mdx::IndexNode& page);
// Makes page `block` the current page of the tag in an order slot of the
// current area, standing on its first item.  Block 0 stores 254 and changes
// nothing; block 0xFFFFFFFF puts the tag at its end position.
bool GetNode(uint32_t block, int slot);
// GetNode for a block taken from the file (a root or a child): 0xFFFFFFFF
// is no page there but damage, as every block that is no page is.
bool GetPage(uint32_t block, int slot);
// Empties the tag's path stack; with `release` its memory goes too.
void ResetPath(uint8_t area, int slot, bool release);
// Pushes the tag's current page as `block`.  A block already on the path or
// a path deeper than kMaxPathDepth stores 222 and pushes nothing.
bool add_path(uint32_t block, int slot);
// Drops the top entry and answers the block below it, now the top; 0 (and
// nothing dropped) when the top is the root.
uint32_t PopPath(int slot);
const mdx::IndexNode* FindPathPage(uint32_t block, uint8_t area, int slot);
bool IsLeafPage(const mdx::IndexNode& page, const mdx::PageGeometry& geometry);
bool IsLeafNode(const TTagContext& tag);

// Drops what every tag of an area kept of its pages (path, spare path,
// branch copies): the pages in the file changed under them.
void ForgetTagPages(uint8_t area);
// When another workstation updated the index since this area last looked,
// reads the tag headers again, marks every tag's path as stale and answers
// true.
bool IndexChangedByOthers();
// Another workstation updated the index and the tag headers could not be
// taken over yet: no page of the area is read.
bool TagHeadersStale(uint8_t area);
// IndexChangedByOthers, and then the table and its controlling tag placed
// on the current record again.
void ResyncAfterOthers();

}  // namespace xbase
