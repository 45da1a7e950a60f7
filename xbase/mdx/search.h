// Finding keys in a tag's B-tree and moving a tag from key to key: the
// search within a page, the descents to the first, the last or a given key,
// the step to the next key across leaves, and placing the tags on the
// table's current record.  Searches and steps act on the tag in the search
// slot of the current area (slot 1, the controlling tag, unless key
// maintenance works on another).
#pragma once

#include <cstdint>

#include "xbase/mdx/block.h"

namespace xbase {

// BinarySearchPage results besides an item number.
inline constexpr int kBeforeFirstItem = -1;
inline constexpr int kAfterLastItem = -2;

// Searches the tag's current page for the first item whose key is not less
// than `key` in the tag's order; the tag stands on that item (on item 0 for
// -1, after the last item for -2).
int BinarySearchPage(TTagContext& tag, const uint8_t* key);
// From page `block` down to a leaf of the tag in `slot`, pushing each page
// when `recordPath`: through the first children to the first item, through
// the rightmost children to the last item, or along `key` to its lower
// bound.  False when a page could not be used (the error is stored).
bool DescendFirst(int slot, uint32_t block, bool recordPath);
bool DescendLast(int slot, uint32_t block, bool recordPath);
bool DescendToKey(int slot, uint32_t block, const uint8_t* key, bool recordPath);
// From the leaf on top of the path to the first item of the next leaf;
// its record number, or 0 when there is none.
uint32_t ClimbNext(int slot);
// Places the search slot's tag on the lower bound of `key` and sets
// IndexFound.  A numeric key that is found takes the stored key's bytes.
void SeekInTag(uint8_t* key);
// Places the search slot's tag on its first or last key; its record number,
// the record count + 1 when the tag is empty, 0 on failure.
int32_t _FindFirst(bool first);
int32_t GoFirstKey();
int32_t GoLastKey();
// One step forward in the search slot's tag (in natural order one record).
int32_t _FindNextRec();
// Puts the tag in `slot` at its end position, past the last key.
void SetEndPosition(int slot = 1);
// The controlling tag past its last key and the table on its phantom record.
void GoIndexEnd();
// A tag with a FOR condition that no record satisfies.
bool ForTagIsEmpty(const TTagContext& tag);
// Places the controlling tag (all = false) or every open tag on the current
// record; 212 when the record's key is not in a tag.
void SyncIndex(bool all);
// Places the controlling tag on the current record after another
// workstation changed the index.
void SoftSyncIndex();
// Fills the key buffers of the tags in slots 1 .. count with the current
// record's keys (blank keys without a current record).
void RefreshKeys(int count);
void RefreshCurrentKey();

}  // namespace xbase
