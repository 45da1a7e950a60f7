// The index module's state: the index block of each work area (the open MDX
// file and its header), the tag context of each open tag, the per-area
// tables of order slots, the module-wide search state, and the small
// routines that every part of the module shares.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/os/file.h"
#include "xbase/engine/area.h"
#include "xbase/mdx/format.h"

namespace xbase {

struct TExprRecord;

// Order slots of an area: slot 1 holds the controlling tag.
inline constexpr int kOrderSlots = 47;
// Branch pages a tag keeps in memory at most (1 MiB each 1024 of them).
inline constexpr std::size_t kCachedBranches = 2048;

// The index block of a work area.  Whoever changes the tag count, the tag
// table or the block marker of the header copy sets headerDirty.
struct MdxBlock : IndexBlockBase {
  explicit MdxBlock(uint8_t areaNumber) : area(areaNumber) {}
  // The area's tags die with their block: an area closed while its index is
  // open leaves no tag context behind.
  ~MdxBlock() override;
  MdxBlock(const MdxBlock&) = delete;
  MdxBlock& operator=(const MdxBlock&) = delete;

  uint8_t area;
  platform::File file;
  std::string fileName;  // as bound
  bool readOnly = false;  // opened for reading only (a folder this workstation cannot write)
  std::unique_ptr<std::array<uint8_t, mdx::kHeaderBytes>> header;  // none when not read
  bool headerDirty = false;
  // Table writes of this area under way (the outermost sets the update
  // mark, see repair.h); whether key maintenance began and did not end
  // well; whether the tags are known wrong and not yet rebuilt.
  int updateLevel = 0;
  bool keysPending = false;
  bool needsRepair = false;
  // In exclusive use: since the file was opened, this area made the update
  // mark durable and holds the unsynced writers' byte (see repair.cpp).
  bool markHeld = false;

  uint8_t* TagTable() { return header ? header->data() + mdx::kTagTableOffset : nullptr; }
};

// One page on a tag's path from the root down, with a copy of its bytes.
struct PathEntry {
  uint32_t block = 0;
  mdx::IndexNode page;
};

// A tag's key compare: negative when a sorts before b (length counts for
// character keys only).
using KeyCompare = int (*)(const uint8_t* a, const uint8_t* b, uint16_t length);
// The compare routine of a key type and direction; nullptr for a type that
// is no key type.
KeyCompare KeyCompareFor(char type, bool descending);

// One open tag of one work area.
struct TTagContext {
  uint8_t tagNumber = 0;  // entry in the tag table; also the tag's home slot
  MdxBlock* block = nullptr;
  mdx::AnchorNode anchor;  // the tag header as read; written back as it is
  char keyType = 'C';      // the result type of the compiled key expression
  KeyCompare compare = nullptr;
  bool anchorDirty = false;
  bool characterKey = false;
  bool atBeginning = false;
  bool atEnd = false;
  bool soundex = false;  // never set in this system
  bool descending = false;
  // The key of the item the tag stands on (a character key with its 0 byte).
  std::array<uint8_t, mdx::kMaxKeyLength + 1> keyBuffer{};
  // The entry of the record about to be changed, as it was before the
  // change: its key, its record number (0 without a record) and whether the
  // FOR condition held (so whether the tag holds the entry).  Key
  // maintenance compares the changed record against it.
  std::array<uint8_t, mdx::kMaxKeyLength + 1> savedKey{};
  uint32_t savedRecord = 0;
  bool savedForHolds = false;
  mdx::IndexNode page;  // the current page
  uint32_t currentBlock = 0;
  int32_t itemNumber = 0;
  bool onEndItem = false;  // standing past the last key
  // Standing just before the current item: on a record the tag leaves out
  // (a unique tag keeps its key for another record), whose key the current
  // item is the first one above.  The next step forward takes the current
  // item itself.
  bool beforeItem = false;
  // The pages from the root to the current page, the current leaf on top.
  // pathValid is false once the stack may no longer describe the tag's
  // position (another controlling tag took over, or another workstation
  // changed the index); the next step then finds its place again from the
  // key buffer.
  std::vector<PathEntry> path;
  bool pathValid = false;
  // The pages of the path before the last reset, as current as the path
  // (this workstation's writes keep both up to date): a new descent reads
  // them from here instead of the file.  Dropped when another workstation
  // changed the index (pathStale: the path's copies may be out of date).
  std::vector<PathEntry> spare;
  bool pathStale = false;
  // Branch pages read before, kept like the path's copies (up to
  // kCachedBranches of them): a descent reads only its leaf from the file.
  std::unordered_map<uint32_t, mdx::IndexNode> branches;
  TExprRecord* keyExpr = nullptr;
  TExprRecord* forExpr = nullptr;
  // The key and FOR texts normalised (no blanks outside quotes, upper case,
  // double quotes) for display and comparison; the expressions are compiled
  // from the texts as stored.
  std::string keyText;
  std::string forText;

  mdx::PageGeometry Geometry() const { return anchor.Geometry(); }
  uint16_t KeyLength() const { return anchor.KeyLength(); }
  int Compare(const uint8_t* a, const uint8_t* b) const { return compare(a, b, KeyLength()); }
  // The number of the current item: a record number in a leaf; 0xFFFFFFFF
  // at the end position.
  uint32_t CurrentNumber() const {
    return onEndItem ? mdx::kEndBlock : page.Number(Geometry(), itemNumber);
  }
  // The key of the current item (zeros at the end position).
  const uint8_t* CurrentKey() const;
  // Copies the current item's key into the key buffer.
  void TakeCurrentKey();
};

// The per-area tables of the module (areas 1 to 35).
struct AreaIndexTables {
  std::array<std::unique_ptr<TTagContext>, kOrderSlots + 1> slots;  // slot 0 unused
  bool naturalOrder = false;
};

// Module-wide search state.
struct IndexModuleState {
  int searchSlot = 1;    // the slot that page, search and step routines act on
  int keySlot = 1;       // the slot whose key MakeTagKey builds
  bool exactMatch = false;
  uint8_t found = 0;     // IndexFound: the last search or step landed on a key
  bool inserting = false;  // set by key insertion around its search
  int lastPosition = 0;  // of the last BinarySearchPage
};
extern IndexModuleState IndexModule;

AreaIndexTables& AreaTables(uint8_t area);
// The context in an order slot of an area, or nullptr.
TTagContext* TagAt(uint8_t area, int slot);
TTagContext* CurrentTag(int slot);
// Releases a context: its compiled expressions and the context; the slot is
// emptied.
void ReleaseTag(uint8_t area, int slot);
// Whether any slot of the area holds a context.
bool AnyTagOpen(uint8_t area);

// The current area's index block; made when asked (`create`) and there is
// none.  nullptr without a table.
MdxBlock* CurrentMdxBlock(bool create = false);
MdxBlock* MdxBlockOf(uint8_t area);

// Opens an index file in a run-time file mode (access in the low bits,
// sharing above, as tables are opened); 0 or the system's code.
uint16_t OpenMdxFile(platform::File& file, const std::string& path, uint8_t mode);

// Stores the failure and raises EXbError with its text; never returns.
[[noreturn]] void IndexFailure(uint16_t code, std::string_view message);
std::string MdxFileName();
// The index file's name and " [tag: NAME]"; empty when the slot is not open.
std::string TagDescription(int slot);
std::string TagDescriptionOf(uint8_t area, int slot);
// 221 through IndexFailure when the current area has no controlling tag.
bool IndexNotOpen(std::string_view operation);
bool IsExclusiveArea();
bool EvaluateForCondition(TExprRecord* expression);
std::string ComplementKey(std::string_view text);
std::string NormalizeExprText(std::string_view text);

// The key of the current record for a tag, in the module's key buffer (valid
// until the next call): a character key cut or padded with blanks to the
// key length and followed by a 0 byte (OEM text when the table stores OEM
// text); a BcdKey; or the date's Julian day as a double.  `textLength`
// receives the length of the expression's text for a character key.
const uint8_t* MakeTagKey(TTagContext& tag, std::size_t* textLength = nullptr);
// The length of a character key expression's text for the blank record,
// found without moving the table: what a character tag's key length is
// built from and checked against (the compiler's length does not follow
// TRIM and the like).
std::size_t BlankRecordTextLength(TExprRecord* expression);
// MakeTagKey for the tag in an order slot of the current area, which becomes
// the key slot.
const uint8_t* CurrentRecordKey(int slot);

}  // namespace xbase
