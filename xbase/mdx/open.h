// Attaching an MDX file to the table of the current work area and detaching
// it again: every tag of the file is opened into its order slot (tag n into
// slot n, tag 1 controlling), tag headers are read and written back, tags
// are closed, the tags of a file can be listed, and the controlling tag
// chosen by name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xbase {

struct TTagContext;

// The index file that SetIndexTo opens for a name: the production index
// (the table's name with the extension "MDX") for a blank name; otherwise
// the name with "MDX" added when it has none, in the table's folder when it
// names no folder.
std::string IndexFileFor(std::string_view name);

// Opens an index file on the current table, closing any open one first.  A
// missing file stores 2; a file that cannot be used reports through
// IndexFailure (raising EXbError while immediate handling is off) after
// everything the attempt took has been released.
bool SetIndexTo(std::string_view fileName);
bool OpenProductionIndex();
// Opens the index file and every tag in it; failures report through
// IndexFailure.
bool OpenIndex(const std::string& fileName);
// Sets up order slot n for tag n; 0, or 222 (the tag header or its root page
// is damaged, or its expressions do not compile), 266 (a character key's
// length differs from the expression's).
uint16_t OpenTag(int n);
// Reads the header of every open tag again (after another workstation's
// update); whether all were taken.  A header that no longer fits the open
// tag stores 222 and is not taken.
bool ReadAnchorNodes();
// Writes the slot's tag header back; a failure reports through IndexFailure.
void WriteAnchor(int slot);
// Writes a tag's header image and clears its dirty flag; 0 or the system's
// code (nothing reported).
uint16_t WriteAnchorImage(TTagContext& tag);
// Closes one tag, writing its header back when it changed; closing the last
// tag closes the file and logs out.  Failures are stored, and the tag is
// released all the same.
void CloseTag(int slot);
// Closes every tag and the index file of the current area; the first failure
// stays stored.
void CloseIndexes();
// The tags of an index file as the table component lists them: per tag a
// line NAME,descending,unique,KEY (T or F for each flag) and a line with the
// FOR condition (empty without one).
void ReadTagList(std::vector<std::string>& list, std::string_view fileName);
// The same lines for the index open in the current area.
void OpenTagList(std::vector<std::string>& list);
// Makes the first tag whose name begins with `tagName` the controlling tag;
// an empty name selects natural order.
bool SetOrderToTag(std::string_view tagName);
std::string CurrentTagName();

}  // namespace xbase
