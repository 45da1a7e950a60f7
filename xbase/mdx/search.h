// Finding keys in a tag's B-tree and moving a tag from key to key: the
// search within a page, the descents to the first, the last or a given key,
// the step to the next key across leaves, and placing the tags on the
// table's current record.  Searches and steps act on the tag in the search
// slot of the current area (slot 1, the controlling tag, unless key
// maintenance works on another).
#pragma once

#include <cstdint>
#include <string_view>

#include "xbase/mdx/block.h"

namespace xbase {

// True when the current area's table goes in natural order (no tag controls it).
bool NaturalOrder();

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
// From the leaf on top of the path to the last item of the previous leaf;
// its record number, or 0 when there is none.
uint32_t ClimbPrior(int slot);
// Places the search slot's tag on the lower bound of `key` and sets
// IndexFound.  A numeric key that is found takes the stored key's bytes.
void SeekInTag(uint8_t* key);
// Places the tag in `slot` on the entry (key, record), equal keys taken in
// the order of their record numbers, with the path recorded; whether it
// stands on that entry.  Where the entry is missing the tag stands on the
// first entry after it, or (`forInsert`) where it belongs: at the end of a
// leaf rather than in front of the next leaf unless that leaf begins with
// the same key, so that every separator keeps bounding its subtree.  Tags
// whose equal keys are not in record order (as other software may leave
// them) need the linear search of StepToEntry.
bool SeekEntry(int slot, const uint8_t* key, uint32_t record, bool forInsert);
// SeekInTag of `key` in the search slot's tag, then steps forward over the
// entries with that key up to record `record`; whether it stands on it.
bool StepToEntry(uint8_t* key, uint32_t record);
// Places the search slot's tag on its first or last key; its record number,
// the record count + 1 when the tag is empty, 0 on failure.
int32_t _FindFirst(bool first);
int32_t GoFirstKey();
int32_t GoLastKey();
// One step forward or back in the search slot's tag (in natural order one
// record).  At the end (beginning) the tag stays on its last (first) key
// with its end (beginning) flag set.
int32_t _FindNextRec();
int32_t _FindPriorRec();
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
// record's keys (blank keys without a current record).  With `saveOld`
// each tag also keeps the key, the record number and whether its FOR
// condition holds as its saved entry, for key maintenance.
void RefreshKeys(bool saveOld, int count);
void RefreshCurrentKey();

// The exact-match flag of Find; each answers the previous setting.
bool SetExactOn();
bool SetExactOff();
// The seek of the controlling tag: the table goes to the first visible
// record whose key is not less than `text` (a character key matching as a
// prefix unless the exact-match flag is on), and IndexFound tells whether
// its key matches; a seek that fails leaves the table at its end.  Its
// answer is IndexFound.
bool Find(std::string_view text);

}  // namespace xbase
