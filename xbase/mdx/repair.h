// Keeping tags exact across a kill or a failed write.  Before a workstation
// writes a record of an indexed table it sets the update mark in the index
// file's header, and once the record and every tag page that follows from
// it are written it leaves the mark unsynced, to be cleared when they are on
// the disk.  A mark found set with no writer at work (the writer died, or
// its write or a sync failed) means a tag may miss an entry or hold it under
// an old key: whoever finds it first (an open, an admitted read or update
// after another workstation's change, the next update of the workstation
// that saw its write fail) rebuilds every tag in place: every tag header
// first names an empty root, the new pages take the room of the old ones
// around the tag headers, each tag header then points at its new root, the
// file ends after its last page and the block marker names that end, the
// mark cleared (or left unsynced) last.  The rebuild leaves the area's
// current record as it found it: it may run inside a write.  It runs as an
// update of the semaphore protocol, so nobody walks or changes the tags
// meanwhile, and other workstations take the new headers through the
// update counter.
#pragma once

#include "xbase/mdx/block.h"

namespace xbase {

// The index driver's slot for the table layer's writes: the lock level of
// the semaphore protocol and, around the outermost level of an area with an
// open index, the update mark.  Tags known to be wrong are rebuilt before
// the write, which is refused (raised) when they cannot be.  At the end a
// key maintenance that did not end well is answered by a rebuild; a rebuild
// that fails leaves the mark set.
void SetIndexWriteLevel(bool lock);
// Inside the write level, the record write is about to be tried: the tags
// are rebuilt at its end unless the key maintenance kept them current.
void MarkKeysPending();
// Whether the index file of the block carries the update mark (read from
// the file).
bool UpdateMarkInFile(MdxBlock& block);
// Whether an index whose header holds `mark` (the mark and the boot tag
// after it) must be rebuilt before it is used: the mark is set, or it says
// unsynced, was written before the system last started, and no workstation
// that wrote since the last sync is at work any more (after a power cut the
// disk may have kept any part of their writes).
bool MarkAsksRebuild(MdxBlock& block, const uint8_t* mark);
// When the current area's index holds writes not yet synced (the mark says
// unsynced), syncs the table and the index and, when no other workstation
// holds kUnsyncedWritersByte, clears the mark (as an update).  A sync that
// fails sets the mark (the next workstation to use the index rebuilds it)
// and answers false with the error stored; a lock that cannot be taken
// leaves the mark as it is.  Called when the index is closed.
bool SyncIndexWrites();
// Rebuilds every open tag of the current area's index in place and clears
// the update mark; false (the error stored) when a tag could not be
// rebuilt.  The caller holds the update level of the semaphore protocol (or
// the area is exclusive).  The progress window shows the rebuild.
bool RebuildOpenTags();
// After a read or an update of the current area was admitted while the
// update counter says others changed the index, or while a rebuild of this
// workstation's own failed: when the update mark is set or the tags wait
// for that rebuild, they are rebuilt first (a reader becomes the writer for
// that); a rebuild that fails raises 222 naming the index file.
void RebuildAfterOthers(bool update);
// An index just opened whose header carries the mark: rebuilt as an update;
// false (the error stored) when that failed.
bool RebuildMarkedIndex();
// Rebuilds every tag of the current area's open index in place from the
// records the table holds, as an update of the semaphore protocol, so that
// other workstations may keep the index open meanwhile: for tags known to
// hold keys of records the table no longer has (a table cut short).  True
// too without an open index; false when the index is read-only (left as it
// is) or the rebuild failed (the error stored; the tags stay marked for a
// rebuild before the next write).
bool RebuildIndexInPlace();

}  // namespace xbase
