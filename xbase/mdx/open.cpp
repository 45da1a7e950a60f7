#include "xbase/mdx/open.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/compiler.h"
#include "xbase/expr/keys.h"
#include "xbase/mdx/header.h"
#include "xbase/mdx/order.h"
#include "xbase/mdx/pages.h"
#include "xbase/mdx/repair.h"
#include "xbase/mdx/search.h"
#include "xbase/mdx/semaphore.h"

namespace xbase {

using namespace mdx;

namespace {

// Read and write, compatible sharing: the run time's plain open.
constexpr uint8_t kModeReadWrite = 2;

struct OpenFailure {
  uint16_t code;
  std::string message;
};

[[noreturn]] void ThrowIo(uint16_t code, const std::string& path) {
  throw EInOutError(code, "I/O error " + std::to_string(code) + " reading " + path);
}

// Releases every tag, the header copy and the file of the current area's
// index, writing nothing.
void ReleaseIndex() {
  for (int slot = 1; slot <= kOrderSlots; ++slot) ReleaseTag(CurrentArea, slot);
  AreaTables(CurrentArea).naturalOrder = false;
  if (MdxBlock* block = CurrentMdxBlock()) {
    FreeMdxHeader(*block);
    block->file.Close();
  }
}

uint32_t HeaderBlockOf(MdxBlock& block, int tagNumber) {
  return ReadLE32(TagEntryAddress(block, tagNumber) + kEntHeaderBlock);
}

// Reads a tag header; the system's code of a hard failure raises, a short
// read answers false.
bool ReadAnchor(MdxBlock& block, int tagNumber, AnchorNode& anchor) {
  std::size_t got = 0;
  const uint64_t at = BlockToOffset(HeaderBlockOf(block, tagNumber));
  if (uint16_t rc = block.file.ReadAtMost(at, anchor.bytes.data(), kAnchorBytes, got); rc != 0)
    ThrowIo(rc, block.fileName);
  return got == kAnchorBytes;
}

// The key length a key type needs; 0 for any length of a character key.
uint16_t FixedKeyLength(char type) { return type == 'D' ? 8 : type == 'C' ? 0 : sizeof(BcdKey); }

// The table on the first visible record in the controlling tag's order, or
// at its end.
void PlaceOnFirstVisible(TTagContext& tag) {
  const TDbfArea& area = *CurrentDbfArea();
  int32_t r = GoFirstKey();
  if (r == 0) return;
  if (r == area.RecCount + 1) {
    GoIndexEnd();
    return;
  }
  IndexGo(r);
  while (!IsVisible() && EngineError.number == 0) {
    r = _FindNextRec();
    if (r == 0) return;
    if (tag.atEnd) {
      GoIndexEnd();
      return;
    }
    IndexGo(r);
  }
}

// Sets up the tag's context from its header; 0 or the failure.
uint16_t PrepareTag(TTagContext& tag) {
  if (!tag.Geometry().Valid()) return 222;
  const std::optional<std::string> keyText = tag.anchor.KeyText();
  const std::optional<std::string> forText = tag.anchor.ForText();
  if (!keyText || !forText) return 222;
  tag.keyText = NormalizeExprText(*keyText);
  tag.forText = NormalizeExprText(*forText);
  if (tag.keyText.empty()) return 222;
  {
    // The texts as stored compile; their normalised forms need not
    // (normalising "A .AND. B" gives "A.AND.B").
    DeferErrors deferred;
    tag.keyExpr = AssignExpr(*keyText);
    if (tag.keyExpr != nullptr && !tag.forText.empty()) tag.forExpr = AssignExpr(*forText);
    ClearError();
  }
  if (tag.keyExpr == nullptr) return 222;
  if (!tag.forText.empty() && (tag.forExpr == nullptr || tag.forExpr->resultType != 'L')) return 222;
  tag.keyType = tag.keyExpr->resultType;
  tag.descending = tag.anchor.Descending();
  tag.compare = KeyCompareFor(tag.keyType, tag.descending);
  if (tag.compare == nullptr) return 222;
  const uint16_t fixed = FixedKeyLength(tag.keyType);
  if (fixed != 0 && tag.KeyLength() != fixed) return 222;
  tag.characterKey = tag.keyType == 'C';
  return 0;
}

// The tags of an index file in the table component's two-line form.
void ListTags(MdxBlock& block, std::vector<std::string>& list) {
  const int count = std::min(MdxTagCount(block), kMaxTags);
  for (int t = 1; t <= count; ++t) {
    AnchorNode anchor;
    if (!ReadAnchor(block, t, anchor)) continue;
    const std::string tagName = AllTrim(TagNameOf(block, t));
    const std::optional<std::string> key = anchor.KeyText();
    if (!key || tagName.empty() || AllTrim(*key).empty()) continue;
    list.push_back(tagName + (anchor.Descending() ? ",T," : ",F,") + (anchor.Unique() ? "T," : "F,") + AllTrim(*key));
    const std::optional<std::string> condition = anchor.ForText();
    list.push_back(condition ? AllTrim(*condition) : std::string());
  }
}

// The root and the pages down to the tag's first and last keys are pages of
// this tag (SeekAndRead checks each): damage there is refused before the
// tag is used.
bool TagEndsSound(int n, const IndexNode& root) {
  const TTagContext& tag = *CurrentTag(n);
  if (root.IsLeaf(tag.Geometry())) return true;
  const uint32_t block = tag.anchor.Root();
  return DescendFirst(n, block, false) && DescendLast(n, block, false);
}

// What failed in opening tag n, named by the index file and the tag.
std::string OpenFailureText(uint16_t code, const std::string& name) {
  switch (code) {
    case 217: return "Insufficient memory to open index: " + name + " [OpenIndex/Set_Index_To]";
    case 266: return "Incorrect key length: Must be 1 to 100. " + name + " [OpenIndex/Set_Index_To]";
    default: return "Invalid dBASE key expression or corrupted index file " + name + " [OpenIndex/Set_Index_To]";
  }
}

// Whether the header copy carries the update mark: a writer died or failed
// before all its pages were written.
bool MarkedForRebuild(const MdxBlock& block) {
  return block.header && ReadLE32(block.header->data() + kHdrUpdateMark) == kUpdateMarkSet;
}

// Opens the file and its tags; on any failure (also a raised one) the area
// is left with nothing of the index.  Tags a writer left wrong are rebuilt.
std::optional<OpenFailure> OpenIndexFile(const std::string& name) {
  TDbfArea& area = *CurrentDbfArea();
  MdxBlock& block = *CurrentMdxBlock(true);
  struct Release {
    bool armed = true;
    ~Release() {
      if (armed) ReleaseIndex();
    }
  } release;
  AllocMdxHeader(block, " [OpenIndex/Set_Index_To]");
  block.file.Close();
  block.markHeld = false;
  block.fileName = name;
  uint8_t mode = NetworkMode && !area.Exclusive ? kModeReadWriteDenyNone : kModeReadWrite;
  if (OpenModeOverride != kNoOpenModeOverride) mode = static_cast<uint8_t>(OpenModeOverride & 0xFF);
  const std::string unable = "Unable to open index: " + name + " [OpenIndex/Set_Index_To]";
  if (uint16_t rc = OpenMdxFile(block.file, name, mode); rc != 0) return OpenFailure{rc, unable};
  block.readOnly = (mode & 0x03) == 0;
  uint64_t size = 0;
  if (uint16_t rc = block.file.Size(size); rc != 0) ThrowIo(rc, name);
  if (size < kMinFileBytes) return OpenFailure{222, unable};
  {
    // The header and every tag are read in one read: no other workstation
    // changes the index in between.  What it changed since this one logged
    // in is already in the file.
    SemaphoreReadLevel reading;
    IndexChangedByOthers();
    std::size_t got = 0;
    if (uint16_t rc = block.file.ReadAtMost(0, block.header->data(), kHeaderBytes, got); rc != 0) ThrowIo(rc, name);
    if (got < kHeaderBytes) return OpenFailure{222, unable};
    const int count = MdxTagCount(block);
    if (count > kMaxTags) return OpenFailure{222, unable};
    // The copy says set when the file's mark asks a rebuild, so that the
    // tags are judged alike however the writers come and go meanwhile.
    if (MarkAsksRebuild(block, block.header->data() + kHdrUpdateMark)) {
      std::array<uint8_t, 4> set{};
      WriteLE32(set.data(), kUpdateMarkSet);
      std::copy(set.begin(), set.end(), block.header->begin() + kHdrUpdateMark);
    }
    block.needsRepair = false;
    for (int n = 1; n <= count; ++n) {
      const std::string tagName = TagNameOf(block, n);
      // A count beyond the tags the header lists: no tag to name.
      if (AllTrim(tagName).empty())
        return OpenFailure{222, "Index file " + name + " counts " + std::to_string(count) + " tags, but tag entry " +
                                    std::to_string(n) + " is empty [OpenIndex/Set_Index_To]"};
      if (const uint16_t rc = OpenTag(n); rc != 0)
        return OpenFailure{rc, OpenFailureText(rc, name + " [tag: " + tagName + "]")};
    }
  }
  // A tag found empty over rows (OpenTag) cannot be right either.
  if (MarkedForRebuild(block) || block.needsRepair) {
    // A build that never ended lists no tags: nothing to rebuild from.
    if (MdxTagCount(block) == 0)
      return OpenFailure{222, "Index file " + name + " holds no tags: its build did not finish [OpenIndex/Set_Index_To]"};
    // Only a workstation that can write the index repairs it.
    const std::string interrupted =
        MarkedForRebuild(block) ? "Index file " + name + " was left half-changed by an interrupted update (all tags)"
                                : "Index file " + name + " holds a tag found empty over the table's rows";
    if (block.readOnly)
      return OpenFailure{222, interrupted + "; a workstation that can write the folder rebuilds it "
                                            "[OpenIndex/Set_Index_To]"};
    if (!RebuildMarkedIndex()) {
      const std::string cause = EngineError.number != 0 ? ": " + GetErrorMessage() : std::string();
      return OpenFailure{222, interrupted + " and could not be rebuilt" + cause + " [OpenIndex/Set_Index_To]"};
    }
    if (area.RecCount > 0) PlaceOnFirstVisible(*CurrentTag(1));
    if (EngineError.number != 0) return OpenFailure{222, OpenFailureText(222, name)};
  }
  release.armed = false;
  return std::nullopt;
}

}  // namespace

uint16_t WriteAnchorImage(TTagContext& tag) {
  const uint64_t at = BlockToOffset(HeaderBlockOf(*tag.block, tag.tagNumber));
  const uint16_t rc = tag.block->file.WriteAt(at, tag.anchor.bytes.data(), kAnchorBytes);
  if (rc == 0) tag.anchorDirty = false;
  return rc;
}

std::string IndexFileFor(std::string_view given) {
  const std::string name = AllTrim(given);
  const std::string table = CurrentDbfName();
  if (name.empty()) return ForceExtension(table, "MDX");
  std::string path = DefaultExtension(name, "MDX");
  if (name.find('/') == std::string::npos && !table.empty()) {
    std::string dir, base, ext;
    FSplit(table, dir, base, ext);
    path = dir + path;
  }
  return path;
}

bool SetIndexTo(std::string_view fileName) {
  if (CheckInUse("SetIndexTo")) return false;
  const std::string name = IndexFileFor(fileName);
  CloseIndexes();
  if (!FileExist(name)) {
    SetError(2, "SetIndexTo(" + name + ")");
    return false;
  }
  ClearError();
  if (OpenModeOverride == kNoOpenModeOverride || (OpenModeOverride & 0x40) != 0) {
    HandleSemafore(SemaphoreAction::Login);
    if (EngineError.number != 0) return false;
  }
  std::optional<OpenFailure> failure;
  try {
    failure = OpenIndexFile(name);
  } catch (...) {
    HandleSemafore(SemaphoreAction::Logout);
    throw;
  }
  if (failure) {
    HandleSemafore(SemaphoreAction::Logout);
    IndexFailure(failure->code, failure->message);
  }
  return true;
}

bool OpenProductionIndex() { return SetIndexTo(""); }

bool OpenIndex(const std::string& fileName) {
  if (CheckInUse("OpenIndex")) return false;
  if (std::optional<OpenFailure> failure = OpenIndexFile(fileName)) IndexFailure(failure->code, failure->message);
  return true;
}

uint16_t OpenTag(int n) {
  TDbfArea* area = CurrentDbfArea();
  MdxBlock* block = CurrentMdxBlock();
  if (area == nullptr || block == nullptr || !block->header || n < 1 || n > kMaxTags) return 222;
  const uint8_t areaNo = CurrentArea;
  ReleaseTag(areaNo, n);
  auto fresh = std::make_unique<TTagContext>();
  fresh->tagNumber = static_cast<uint8_t>(n);
  fresh->block = block;
  if (!ReadAnchor(*block, n, fresh->anchor)) return 222;
  if (uint16_t rc = PrepareTag(*fresh); rc != 0) {
    FreeExpr(fresh->keyExpr);
    FreeExpr(fresh->forExpr);
    return rc;
  }
  AreaTables(areaNo).slots[static_cast<std::size_t>(n)] = std::move(fresh);
  TTagContext& tag = *CurrentTag(n);

  const int savedSearch = std::exchange(IndexModule.searchSlot, n);
  struct Finish {
    int search;
    ~Finish() { IndexModule.searchSlot = search; }
  } finish{savedSearch};
  DeferErrors deferred;
  ClearError();
  auto failed = [&](uint16_t code) {
    ReleaseTag(areaNo, n);
    ClearError();
    return code;
  };
  // The root must be a page of this tag, and so must the way down to its
  // first and last keys.
  IndexNode root;
  // The pages of a marked index are rebuilt, not checked: a root a power
  // cut left beyond the file's end is no reason to refuse it.
  const bool marked = MarkedForRebuild(*block);
  if (!SeekAndRead(areaNo, n, tag.anchor.Root(), root)) {
    if (!marked) return failed(222);
    ClearError();
  } else if (!marked && !TagEndsSound(n, root)) {
    return failed(222);
  }
  // A tag without a condition holds a key for every record: an empty root
  // (a page lost or never written, read as zeros) over a table with rows
  // cannot be right.  Records are only appended with their keys under the
  // update level, which the read level excludes, so rows counted before
  // this read have their keys in it.
  if (!tag.anchor.HasFor() && area->RecCount > 0 && root.Count() == 0) block->needsRepair = true;
  if (n == 1) ResetPath(areaNo, 1, false);
  const uint16_t length = tag.KeyLength();
  if (area->RecCount > 0) {
    // A marked index is walked only once rebuilt.
    if (n == 1 && !marked && !block->needsRepair) PlaceOnFirstVisible(tag);
    if (EngineError.number != 0) return failed(222);
    IndexModule.keySlot = n;
    if (tag.characterKey && BlankRecordTextLength(tag.keyExpr) != length) return failed(266);
    std::memcpy(tag.keyBuffer.data(), CurrentRecordKey(n), length + (tag.characterKey ? 1u : 0u));
  } else {
    // An empty table: the tag stands on an empty leaf (as block 1 of every
    // index file reads), at its beginning and its end.
    tag.atBeginning = tag.atEnd = true;
    tag.keyBuffer.fill(0);
    if (tag.characterKey) std::fill_n(tag.keyBuffer.begin(), length, uint8_t{' '});
    tag.page = IndexNode{};
    tag.currentBlock = 1;
    tag.itemNumber = 0;
    if (n == 1) tag.path.push_back({1, IndexNode{}});
  }
  return 0;
}

bool ReadAnchorNodes() {
  MdxBlock* block = CurrentMdxBlock();
  if (block == nullptr || !block->header) return true;
  for (int slot = 1; slot <= kOrderSlots; ++slot) {
    TTagContext* tag = CurrentTag(slot);
    if (tag == nullptr) continue;
    AnchorNode fresh;
    std::size_t got = 0;
    const uint64_t at = BlockToOffset(HeaderBlockOf(*block, tag->tagNumber));
    uint16_t rc = block->file.ReadAtMost(at, fresh.bytes.data(), kAnchorBytes, got);
    // A header that no longer describes the open tag (its pages or its
    // order changed shape, its root is no page) cannot be taken over.
    const PageGeometry was = tag->Geometry(), now = fresh.Geometry();
    if (rc == 0 && (got < kAnchorBytes || now.keyLength != was.keyLength || now.itemLength != was.itemLength ||
                    now.keysPerPage != was.keysPerPage || fresh.Descending() != tag->anchor.Descending() ||
                    !(IsPageBlock(fresh.Root()) || fresh.Root() == 1)))
      rc = 222;
    if (rc != 0) {
      SetError(rc, "Error reading index file:  " + TagDescription(slot) + " [ReadAnchorNodes]");
      return false;
    }
    tag->anchor = fresh;
  }
  return true;
}

void WriteAnchor(int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return;
  if (uint16_t rc = WriteAnchorImage(*tag); rc != 0)
    IndexFailure(rc, "Error writing index file:  " + TagDescription(slot) + " [WriteAnchor]");
}

void CloseTag(int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return;
  const uint8_t areaNo = CurrentArea;
  const std::string description = TagDescription(slot);
  MdxBlock* block = tag->block;
  uint16_t code = 0;
  std::string message;
  if (tag->anchorDirty) {
    const bool exclusive = IsExclusiveArea();
    if (!exclusive) {
      code = static_cast<uint16_t>(LockRegion(false, block->file, 0, 1));
      if (code != 0) message = "Could not lock index for writing anchor node " + description;
    }
    if (code == 0) {
      code = WriteAnchorImage(*tag);
      if (code != 0) message = "Error writing index file:  " + description + " [WriteAnchor]";
      if (!exclusive) {
        if (uint32_t rc = LockRegion(true, block->file, 0, 1); rc != 0 && code == 0) {
          code = static_cast<uint16_t>(rc);
          message = "Could not unlock index after writing anchor node " + description;
        }
      }
    }
  }
  // The tag goes whatever became of its header: its area is being closed.
  ReleaseTag(areaNo, slot);
  if (!AnyTagOpen(areaNo)) {
    block->file.Close();
    HandleSemafore(SemaphoreAction::Logout);
  }
  if (code != 0) SetError(code, message);
}

void CloseIndexes() {
  if (CurrentDbfArea() == nullptr) return;
  AreaTables(CurrentArea).naturalOrder = false;
  DeferErrors deferred;
  // The index is left with no write unsynced, while its tags are open; a
  // sync that fails is the close's first error.
  uint16_t firstCode = 0;
  std::string firstMessage;
  ClearError();
  if (!SyncIndexWrites()) {
    firstCode = EngineError.number;
    firstMessage = GetErrorMessage();
  }
  for (int slot = 1; slot <= kOrderSlots; ++slot) {
    ClearError();
    CloseTag(slot);
    if (EngineError.number != 0 && firstCode == 0) {
      firstCode = EngineError.number;
      firstMessage = GetErrorMessage();
    }
  }
  if (MdxBlock* block = CurrentMdxBlock()) {
    FreeMdxHeader(*block);
    block->file.Close();  // an index without tags has no last tag to close it
  }
  HandleSemafore(SemaphoreAction::Logout);
  if (firstCode != 0) SetError(firstCode, firstMessage);
}

void ReadTagList(std::vector<std::string>& list, std::string_view fileName) {
  list.clear();
  if (AllTrim(fileName).empty()) return;
  const std::string name = IndexFileFor(fileName);
  if (!FileExist(name)) return;
  // A block of its own: an index open in the area stays as it is.
  MdxBlock local(0);
  const uint8_t savedMode = std::exchange(FileMode, kModeReadDenyNone);
  const uint16_t rc = CreateMdxHeader(local, name);
  FileMode = savedMode;
  if (rc != 0) ThrowIo(rc, name);
  if (MdxTagCount(local) > kMaxTags) {
    SetError(222, "Unable to open index: " + name + " [ReadTagList]");
    return;
  }
  ListTags(local, list);
  CloseMdxFile(local);
}

void OpenTagList(std::vector<std::string>& list) {
  list.clear();
  if (MdxBlock* block = CurrentMdxBlock(); block != nullptr && block->header && block->file.IsOpen()) ListTags(*block, list);
}

bool SetOrderToTag(std::string_view tagName) {
  const std::string name = AllTrim(tagName).substr(0, kTagNameMax);
  if (CheckInUse("SetOrderToTag")) return false;
  if (IndexNotOpen("SetOrderToTag(" + name + ")")) return false;
  if (name.empty()) {
    Set_Order_To(0);
    return true;
  }
  const std::string wanted = UpperStr(name);
  const MdxBlock& block = *CurrentMdxBlock();
  for (int t = 1; t <= MdxTagCount(block); ++t) {
    if (TagNameOf(block, t).starts_with(wanted)) {
      Set_Order_To(t);
      return true;
    }
  }
  IndexFailure(220, "Invalid Index Order Specified: SET_ORDER_TO. [SetOrderToTag(" + name + ")] (DBF=" +
                        CurrentDbfName() + ")");
}

std::string CurrentTagName() {
  const int order = CurrentOrder();
  const MdxBlock* block = CurrentMdxBlock();
  return order == 0 || block == nullptr ? std::string() : TagNameOf(*block, order);
}

}  // namespace xbase
