// Keeping every open tag of an index current while records are appended
// and changed: inserting an entry (splitting full pages, growing a new
// root) and removing one (dropping emptied pages from the tree, bypassing a
// branch left with one child, collapsing the root).
//
// Entries with equal keys stand in the order of their record numbers, as a
// build leaves them, so a maintained tag walks in the same order as a tag
// built afresh.  A change writes its new pages first and then the pages
// already in the tree from the top down: a change that stops half-way (a
// failed write, the process killed) may leave an entry reachable twice but
// never loses one.  The first failure stops the change with 254 and the
// tag's description; a maintenance that did not end well leaves the block's
// keysPending set, and the table layer's write level (repair.h) rebuilds
// the tags.
#pragma once

#include <cstdint>

namespace xbase {

// Driver slots.  AppendNewKey: the current (just appended) record's entry
// into every open tag; when a tag fails, the entry is taken out of the tags
// before it again.  SaveOldKeys: before a record is rewritten, every open
// tag keeps the record's entry as it is.  UpdateChangedKeys: after the
// rewrite, the entries whose key or FOR condition changed are moved.
void AppendNewKey();
void SaveOldKeys();
void UpdateChangedKeys();
// Moves the current record's entry in every open tag whose key or FOR
// condition changed since SaveOldKeys; false after a failure (254 stored).
bool CompareKeys();
// Inserts the current record's entry with `key` into the tag in `slot`: 0,
// also when the FOR condition leaves the record out or a unique tag holds
// the key already; -1 after a failure (254 stored).
int AppendIndex(const uint8_t* key, int slot);
// Removes record `record`'s entry with `key` from the tag in `slot`: 0, also
// when a unique tag holds the key for another record or a FOR tag does not
// hold the key; -1 when the entry is missing or a page could not be
// written (254 stored).
int RemoveKey(const uint8_t* key, int slot, uint32_t record);

}  // namespace xbase
