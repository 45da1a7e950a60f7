// The in-memory copy of an MDX file header and its tag table: making,
// reading, writing and releasing it, and adding and removing tag entries.
// Tag numbers are entry numbers; entries are never sorted, but each
// change rebuilds the name tree that the format keeps in bytes 16 to 18.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "xbase/mdx/block.h"

namespace xbase {

// A zero-filled 2048-byte header copy; true (the engine's memory check
// always passes).
bool AllocMdxHeader(MdxBlock& block, std::string_view caller);
void FreeMdxHeader(MdxBlock& block);
// Writes the header copy at offset 0 when it is dirty; 0 or the failing
// write's code (the copy stays dirty then).
uint16_t WriteMdxHeader(MdxBlock& block);
// WriteMdxHeader; a failed write raises EInOutError.
void FlushMdxHeader(MdxBlock& block);
// FlushMdxHeader, then closes the file and releases the header copy.
void CloseMdxFile(MdxBlock& block);
// Binds the block to `fileName`.  An existing file is opened in the
// run-time file mode and its first 2048 bytes are taken as they are;
// otherwise a new header (dated today, naming the current table, no tags)
// is written to a new file.  0 or the code of the first failing step.
uint16_t CreateMdxHeader(MdxBlock& block, const std::string& fileName);

// The block marker (offset 32) after a page or tag header was written at
// the end of the file at `lastBlock`: the file's length in blocks, which
// other software takes as the next free block.  Marks the header dirty.
void MarkFileEnd(MdxBlock& block, uint32_t lastBlock);

int MdxTagCount(const MdxBlock& block);
uint8_t* TagEntryAddress(MdxBlock& block, int n);
// The name of tag n (1 .. tag count); empty otherwise.
std::string TagNameOf(const MdxBlock& block, int n);
// Adds a tag entry after removing one of the same name; false when the table
// already holds 47 other tags.  The caller marks the header dirty.
bool AddTagEntry(MdxBlock& block, std::string_view name, uint32_t headerBlock, char keyType);
// Removes the entry whose name is exactly `name` (letter case aside): the
// last entry takes its place.  Whether there was one.
bool RemoveTagEntry(MdxBlock& block, std::string_view name);
void RebuildTagTree(MdxBlock& block);

}  // namespace xbase
