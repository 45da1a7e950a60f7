#include "xbase/mdx/maintain.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xbase/engine/crash_points.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/keys.h"
#include "xbase/mdx/block.h"
#include "xbase/mdx/header.h"
#include "xbase/mdx/open.h"
#include "xbase/mdx/pages.h"
#include "xbase/mdx/search.h"

namespace xbase {

using namespace mdx;

namespace {

using KeyBytes = std::array<uint8_t, kMaxKeyLength + 1>;

KeyBytes CopyKey(const TTagContext& tag, const uint8_t* key) {
  KeyBytes copy{};
  std::memcpy(copy.data(), key, tag.KeyLength());
  return copy;
}

// Searches in `slot` for a scope; slot 1 again afterwards.
class SearchIn {
 public:
  explicit SearchIn(int slot) : saved_(std::exchange(IndexModule.searchSlot, slot)) {}
  ~SearchIn() { IndexModule.searchSlot = saved_; }
  SearchIn(const SearchIn&) = delete;
  SearchIn& operator=(const SearchIn&) = delete;

 private:
  int saved_;
};

int Failed(int slot, std::string_view what, std::string_view where) {
  SetError(254, std::string(what) + TagDescription(slot) + " [" + std::string(where) + "]");
  return -1;
}

// Writes the file header once the keys are in; a failed write is stored as
// a page's is, unless the keys failed first.  Whether it was written.
bool WriteHeaderAfterKeys(MdxBlock& block, std::string_view where) {
  const uint16_t rc = WriteMdxHeader(block);
  if (rc != 0 && EngineError.number == 0) SetError(rc, "Error writing index file: " + block.fileName + " [" + std::string(where) + "]");
  return rc == 0;
}

// ---- Items of a page ----

// Moves the items from `at` on, and the number after the last one, up by
// one item; the key count grows by one.  The page has room for one more.
void OpenGap(IndexNode& page, const PageGeometry& g, int at) {
  const int n = page.Count();
  const std::size_t from = IndexNode::ItemOffset(g, at);
  const std::size_t end = IndexNode::ItemOffset(g, n) + 4;
  std::memmove(page.bytes.data() + from + g.itemLength, page.bytes.data() + from, end - from);
  page.SetCount(static_cast<uint16_t>(n + 1));
}

// Zeroes everything after the number that follows the last item.
void ClearTail(IndexNode& page, const PageGeometry& g) {
  const std::size_t end = IndexNode::ItemOffset(g, page.Count()) + 4;
  std::fill(page.bytes.begin() + static_cast<std::ptrdiff_t>(end), page.bytes.end(), uint8_t{0});
}

// Removes item `at`: the items after it and the number after the last one
// move down; the key count drops by one.
void CloseGap(IndexNode& page, const PageGeometry& g, int at) {
  const int n = page.Count();
  const std::size_t to = IndexNode::ItemOffset(g, at);
  const std::size_t from = IndexNode::ItemOffset(g, at + 1);
  const std::size_t end = IndexNode::ItemOffset(g, n) + 4;
  std::memmove(page.bytes.data() + to, page.bytes.data() + from, end - from);
  page.SetCount(static_cast<uint16_t>(n - 1));
  ClearTail(page, g);
}

void PutItem(IndexNode& page, const PageGeometry& g, int i, uint32_t number, const uint8_t* key) {
  page.SetNumber(g, i, number);
  uint8_t* at = page.MutableKey(g, i);
  std::memcpy(at, key, g.keyLength);
  std::fill(at + g.keyLength, at + (g.itemLength - 4), uint8_t{0});
}

// Inserts an entry into a leaf, or into a branch the left half of a split
// child: (left, separator) takes the child's place `at` and the right half
// the place after it, keeping the child's old key (or being the rightmost
// child when the split child was).
void InsertItem(IndexNode& page, const PageGeometry& g, int at, uint32_t number, const uint8_t* key,
                uint32_t right) {
  OpenGap(page, g, at);
  PutItem(page, g, at, number, key);
  if (right != 0) page.SetNumber(g, at + 1, right);
}

// The item of a branch whose number is `child` (count: the rightmost
// child); -1 when none is.
int ChildIndex(const IndexNode& page, const PageGeometry& g, uint32_t child) {
  for (int i = 0; i <= page.Count(); ++i)
    if (page.Number(g, i) == child) return i;
  return -1;
}

// ---- One change of a tag ----

// The pages of a change, written so that no entry is lost when the writes
// stop half-way: new pages first (nothing points at them yet), then the tag
// header (a new root), then the pages already in the tree from the top down
// (a parent that points at both halves of a split before the left half is
// cut holds some entries twice, never none), emptied pages last.
class TagChange {
 public:
  TagChange(TTagContext& tag, int slot)
      : tag_(tag), slot_(slot), levels_(tag.path), anchorBefore_(tag.anchor), dirtyBefore_(tag.anchorDirty) {}

  std::vector<PathEntry>& Levels() { return levels_; }
  void Changed(std::size_t level) { changed_.push_back(level); }
  void Emptied(uint32_t block) { emptied_.push_back(block); }

  // A new page at the end of the file (pages written earlier in this change
  // counted); 0 when the file's size cannot be had.
  uint32_t NewPage(const IndexNode& page) {
    if (nextBlock_ == 0) {
      uint64_t size = 0;
      if (tag_.block->file.Size(size) != 0) return 0;
      nextBlock_ = static_cast<uint32_t>((size + kPageBytes - 1) / kPageBytes * (kPageBytes / kBlockBytes));
    }
    const uint32_t block = nextBlock_;
    nextBlock_ += kPageBytes / kBlockBytes;
    fresh_.push_back({block, page});
    return block;
  }

  // Writes the change; -1 (254 stored) at the first failure.
  int Write(std::string_view where) {
    // The tag's position no longer matches its pages.
    tag_.pathValid = false;
    const uint8_t area = CurrentArea;
    for (PathEntry& page : fresh_)
      if (!SeekAndWrite(area, slot_, page.block, page.page)) return AnchorKept(where);
    // The file header's block marker: the file's length in blocks.
    if (!fresh_.empty()) MarkFileEnd(*tag_.block, fresh_.back().block);
    CrashPoint("mdx-change-new-pages");
    if (tag_.anchorDirty) {
      if (uint16_t rc = WriteAnchorImage(tag_); rc != 0) {
        EngineError.number = rc;
        return AnchorKept(where);
      }
      CrashPoint("mdx-change-anchor");
    }
    std::sort(changed_.begin(), changed_.end());
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    for (std::size_t level : changed_) {
      if (!SeekAndWrite(area, slot_, levels_[level].block, levels_[level].page)) return WriteFailed(where);
      CrashPoint("mdx-change-page");
    }
    for (uint32_t block : emptied_) {
      IndexNode zero;
      if (!SeekAndWrite(area, slot_, block, zero)) return WriteFailed(where);
    }
    return 0;
  }

 private:
  int WriteFailed(std::string_view where) {
    return Failed(slot_, "Error " + std::to_string(EngineError.number) + " writing index file, index not updated: ",
                  where);
  }
  // A failure before the tag header was written: the tag keeps the header
  // the file holds (its root, no page of this change).
  int AnchorKept(std::string_view where) {
    tag_.anchor = anchorBefore_;
    tag_.anchorDirty = dirtyBefore_;
    return WriteFailed(where);
  }

  TTagContext& tag_;
  int slot_;
  std::vector<PathEntry> levels_;  // the tag's path: the root first, the leaf last
  AnchorNode anchorBefore_;
  bool dirtyBefore_;
  std::vector<std::size_t> changed_;
  std::vector<PathEntry> fresh_;
  std::vector<uint32_t> emptied_;
  uint32_t nextBlock_ = 0;
};

// Inserts (record, key) at `position` of the leaf on top of the tag's path,
// splitting full pages on the way up.
int InsertAtPosition(TTagContext& tag, int slot, int position, uint32_t record, const uint8_t* key) {
  const PageGeometry g = tag.Geometry();
  const int perPage = g.keysPerPage;
  // A split leaves room in both halves only when a page holds two keys.
  if (perPage < 2) return Failed(slot, "Index pages hold too few keys to split: ", "AppendIndex");
  TagChange change(tag, slot);
  std::vector<PathEntry>& levels = change.Levels();
  if (levels.empty()) return Failed(slot, "Index path lost: ", "AppendIndex");
  std::size_t level = levels.size() - 1;
  // What goes into the page at `level`: at the leaf the entry; above it the
  // left half of the split child with its separator, the right half after it.
  uint32_t number = record;
  KeyBytes itemKey = CopyKey(tag, key);
  uint32_t right = 0;
  while (true) {
    IndexNode& page = levels[level].page;
    const bool leaf = right == 0;
    int at = position;
    if (!leaf) {
      at = ChildIndex(page, g, number);
      if (at < 0) return Failed(slot, "Index page missing from its parent: ", "AppendIndex");
    }
    if (page.Count() < perPage) {
      InsertItem(page, g, at, number, itemKey.data(), right);
      change.Changed(level);
      break;
    }
    // Split: of n items the upper n div 2 go to a new page.  A branch's
    // left half keeps one key fewer: the child of its last item becomes its
    // rightmost child, and that item's key bounds the left half.
    const int n = page.Count();
    const int moving = n / 2;
    const int staying = n - moving;
    IndexNode upper;
    const std::size_t from = IndexNode::ItemOffset(g, staying);
    const std::size_t end = IndexNode::ItemOffset(g, n) + 4;
    std::memcpy(upper.bytes.data() + kItemsOffset, page.bytes.data() + from, end - from);
    upper.SetCount(static_cast<uint16_t>(moving));
    KeyBytes separator{};
    if (leaf) {
      page.SetCount(static_cast<uint16_t>(staying));
      page.SetNumber(g, staying, 0);
      ClearTail(page, g);
      if (at < staying)
        InsertItem(page, g, at, number, itemKey.data(), 0);
      else
        InsertItem(upper, g, at - staying, number, itemKey.data(), 0);
      std::memcpy(separator.data(), page.Key(g, page.Count() - 1), g.keyLength);
    } else {
      std::memcpy(separator.data(), page.Key(g, staying - 1), g.keyLength);
      page.SetCount(static_cast<uint16_t>(staying - 1));  // item staying - 1 keeps its child as the rightmost
      ClearTail(page, g);
      if (at < staying)
        InsertItem(page, g, at, number, itemKey.data(), right);
      else
        InsertItem(upper, g, at - staying, number, itemKey.data(), right);
    }
    ClearTail(upper, g);
    change.Changed(level);
    const uint32_t upperBlock = change.NewPage(upper);
    if (upperBlock == 0) return Failed(slot, "Index file size unknown: ", "AppendIndex");
    number = levels[level].block;
    itemKey = separator;
    right = upperBlock;
    if (level == 0) {
      // The root split: a new root over both halves.
      IndexNode root;
      InsertItem(root, g, 0, number, itemKey.data(), right);
      const uint32_t rootBlock = change.NewPage(root);
      if (rootBlock == 0) return Failed(slot, "Index file size unknown: ", "AppendIndex");
      tag.anchor.SetRoot(rootBlock);
      tag.anchorDirty = true;
      break;
    }
    --level;
  }
  const bool split = right != 0;
  if (change.Write("AppendIndex") != 0) return -1;
  if (!split) {
    // The leaf took the entry where the tag stands: it stands on it now.
    tag.page = levels.back().page;
    tag.currentBlock = levels.back().block;
    tag.itemNumber = position;
    tag.onEndItem = tag.atBeginning = tag.atEnd = false;
    tag.pathValid = true;
    tag.TakeCurrentKey();
  }
  return 0;
}

// ---- Removal ----

// Gives the item of `child` in the branch at `level` the separator `key`;
// for a rightmost child (no key of its own) the branch's own item above.
void ReplaceSeparator(TagChange& change, std::size_t level, uint32_t child, const uint8_t* key,
                      const PageGeometry& g) {
  std::vector<PathEntry>& levels = change.Levels();
  while (true) {
    IndexNode& page = levels[level].page;
    const int i = ChildIndex(page, g, child);
    if (i < 0) return;  // a loose separator stays: it still bounds the subtree
    if (i < page.Count()) {
      std::memcpy(page.MutableKey(g, i), key, g.keyLength);
      change.Changed(level);
      return;
    }
    if (level == 0) return;
    child = levels[level].block;
    --level;
  }
}

// Removes the item of an emptied child from the branch at `level`.
int RemoveChild(TTagContext& tag, int slot, TagChange& change, std::size_t level, uint32_t child) {
  const PageGeometry g = tag.Geometry();
  std::vector<PathEntry>& levels = change.Levels();
  IndexNode& page = levels[level].page;
  const int n = page.Count();
  const int i = ChildIndex(page, g, child);
  if (i < 0) return Failed(slot, "Index page missing from its parent: ", "RemoveKey");
  KeyBytes bound{};
  const bool rightmost = i == n;
  if (rightmost) {
    // The last keyed item's child becomes the rightmost child; its key now
    // bounds the whole branch.
    std::memcpy(bound.data(), page.Key(g, n - 1), g.keyLength);
    page.SetCount(static_cast<uint16_t>(n - 1));
    ClearTail(page, g);
  } else {
    CloseGap(page, g, i);
  }
  if (page.Count() > 0) {
    change.Changed(level);
    if (rightmost && level > 0) ReplaceSeparator(change, level - 1, levels[level].block, bound.data(), g);
    return 0;
  }
  // One child is left: the branch leaves the tree.
  const uint32_t remaining = page.Number(g, 0);
  if (level == 0) {
    tag.anchor.SetRoot(remaining);
    tag.anchorDirty = true;
    return 0;
  }
  // Its parent points at the remaining child instead; the parent's key for
  // it still bounds that child.
  IndexNode& parent = levels[level - 1].page;
  const int p = ChildIndex(parent, g, levels[level].block);
  if (p < 0) return Failed(slot, "Index page missing from its parent: ", "RemoveKey");
  parent.SetNumber(g, p, remaining);
  change.Changed(level - 1);
  return 0;
}

int RemoveAtPosition(TTagContext& tag, int slot, int position) {
  const PageGeometry g = tag.Geometry();
  TagChange change(tag, slot);
  std::vector<PathEntry>& levels = change.Levels();
  if (levels.empty()) return Failed(slot, "Index path lost: ", "RemoveKey");
  const std::size_t leafLevel = levels.size() - 1;
  IndexNode& leaf = levels[leafLevel].page;
  const int n = leaf.Count();
  if (n > 1 || leafLevel == 0) {
    CloseGap(leaf, g, position);
    change.Changed(leafLevel);
    if (leafLevel == 0 && leaf.Count() == 0 && tag.anchor.ForHasKeys()) {
      tag.anchor.bytes[kAncForHasKeys] = 0;
      tag.anchorDirty = true;
    }
    // The leaf's greatest key went: its new last key bounds it.
    if (position == n - 1 && leafLevel > 0)
      ReplaceSeparator(change, leafLevel - 1, levels[leafLevel].block, leaf.Key(g, n - 2), g);
  } else {
    change.Emptied(levels[leafLevel].block);
    if (RemoveChild(tag, slot, change, leafLevel - 1, levels[leafLevel].block) != 0) return -1;
  }
  return change.Write("RemoveKey");
}

TDbfArea* AreaOfTag(int slot, TTagContext*& tag) {
  tag = CurrentTag(slot);
  return tag == nullptr ? nullptr : CurrentDbfArea();
}

}  // namespace

int AppendIndex(const uint8_t* key, int slot) {
  TTagContext* tag = nullptr;
  TDbfArea* area = AreaOfTag(slot, tag);
  if (area == nullptr) return -1;
  if (tag->forExpr != nullptr) {
    if (!EvaluateForCondition(tag->forExpr)) return 0;
    if (!tag->anchor.ForHasKeys()) {
      tag->anchor.bytes[kAncForHasKeys] = 1;
      tag->anchorDirty = true;
    }
  }
  const uint32_t r = static_cast<uint32_t>(area->RecNo);
  SearchIn searching(slot);
  KeyBytes sought = CopyKey(*tag, key);
  ClearError();
  // Nothing to insert: only a changed FOR flag goes to the file.
  auto unchanged = [&] {
    if (tag->anchorDirty && WriteAnchorImage(*tag) != 0)
      return Failed(slot, "Error writing index file: ", "AppendIndex");
    return 0;
  };
  if (tag->anchor.Unique()) {
    // A unique tag takes each key once: its first entry stands where the
    // key's record 0 would.
    SeekEntry(slot, sought.data(), 0, false);
    if (EngineError.number != 0) return Failed(slot, "Index search failed: ", "AppendIndex");
    if (tag->itemNumber < tag->page.Count() && tag->Compare(sought.data(), tag->CurrentKey()) == 0)
      return unchanged();
  }
  // An entry the tag holds already is not added twice.
  if (SeekEntry(slot, sought.data(), r, true)) return unchanged();
  if (EngineError.number != 0) return Failed(slot, "Index search failed: ", "AppendIndex");
  return InsertAtPosition(*tag, slot, tag->itemNumber, r, sought.data());
}

int RemoveKey(const uint8_t* key, int slot, uint32_t record) {
  TTagContext* tag = nullptr;
  if (AreaOfTag(slot, tag) == nullptr) return -1;
  SearchIn searching(slot);
  KeyBytes sought = CopyKey(*tag, key);
  ClearError();
  bool found = SeekEntry(slot, sought.data(), record, false);
  if (!found && EngineError.number == 0) {
    // Other software may keep equal keys in another order: walk them all.
    found = StepToEntry(sought.data(), record);
  }
  if (EngineError.number != 0) return Failed(slot, "Index search failed: ", "RemoveKey");
  if (!found) {
    // A unique tag holds one record of each key, a FOR tag only the records
    // its condition admits.
    if (tag->anchor.Unique() || (tag->forExpr != nullptr && !IndexModule.found)) return 0;
    return Failed(slot, "Key of record " + std::to_string(record) + " not found in index: ", "RemoveKey");
  }
  return RemoveAtPosition(*tag, slot, tag->itemNumber);
}

void AppendNewKey() {
  TDbfArea* area = CurrentDbfArea();
  MdxBlock* block = CurrentMdxBlock();
  if (area == nullptr || block == nullptr) return;
  AreaIndexTables& tables = AreaTables(CurrentArea);
  const bool natural = std::exchange(tables.naturalOrder, false);
  IndexChangedByOthers();
  // Until every tag took the entry, the tags may not match the table.
  block->keysPending = true;
  int failed = 0;
  for (int slot = 1; slot <= kOrderSlots && failed == 0; ++slot) {
    TTagContext* tag = CurrentTag(slot);
    if (tag == nullptr) continue;
    const KeyBytes key = CopyKey(*tag, CurrentRecordKey(slot));
    if (AppendIndex(key.data(), slot) < 0) failed = slot;
  }
  // A failure stays the error of the whole append.
  std::optional<KeepError> failure;
  if (failed != 0) {
    failure.emplace();
    // The tags before the failing one give the entry up again.
    const uint32_t target = static_cast<uint32_t>(area->RecCount);
    for (int slot = failed - 1; slot >= 1; --slot) {
      TTagContext* tag = CurrentTag(slot);
      if (tag == nullptr) continue;
      const KeyBytes key = CopyKey(*tag, CurrentRecordKey(slot));
      if (RemoveKey(key.data(), slot, target) < 0) {
        failure.reset();
        SetError(254, "Index file corrupted. " + TagDescription(slot) + " [AppendNewKey]");
        failure.emplace();
        break;
      }
    }
  }
  tables.naturalOrder = natural;
  // Current only once the header is written too.
  if (WriteHeaderAfterKeys(*block, "AppendNewKey") && failed == 0) block->keysPending = false;
  // The controlling tag stands on the new entry when its insertion could
  // leave it there; otherwise it is placed on the record again.
  const TTagContext* controlling = CurrentTag(1);
  if (controlling == nullptr || !controlling->pathValid || controlling->onEndItem ||
      controlling->CurrentNumber() != static_cast<uint32_t>(area->RecNo)) {
    SyncIndex(false);
    RefreshCurrentKey();
  }
}

void SaveOldKeys() { RefreshKeys(true, kOrderSlots); }

bool CompareKeys() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return false;
  const uint32_t r = static_cast<uint32_t>(area->RecNo);
  for (int slot = 1; slot <= kOrderSlots; ++slot) {
    TTagContext* tag = CurrentTag(slot);
    if (tag == nullptr) continue;
    if (tag->savedRecord != r) {
      SetError(254, "Record number " + std::to_string(r) + " not found in index. " + TagDescription(slot) +
                        " [CompareKeys]");
      return false;
    }
    const KeyBytes key = CopyKey(*tag, CurrentRecordKey(slot));
    const bool holds = EvaluateForCondition(tag->forExpr);
    const bool changed = CompareBytes(key.data(), tag->savedKey.data(), tag->KeyLength()) != 0;
    // An entry moves when its key changed; it leaves or joins a FOR tag
    // whose condition stopped or started to hold.
    if (!changed && holds == tag->savedForHolds) continue;
    if (tag->savedForHolds && RemoveKey(tag->savedKey.data(), slot, r) < 0) return false;
    if (holds && AppendIndex(key.data(), slot) < 0) return false;
    std::memcpy(tag->keyBuffer.data(), key.data(), tag->KeyLength());
    tag->savedKey = tag->keyBuffer;
    tag->savedForHolds = holds;
  }
  return true;
}

void UpdateChangedKeys() {
  MdxBlock* block = CurrentMdxBlock();
  TTagContext* controlling = CurrentTag(1);
  if (block == nullptr || controlling == nullptr) return;
  AreaIndexTables& tables = AreaTables(CurrentArea);
  const bool natural = std::exchange(tables.naturalOrder, false);
  block->keysPending = true;
  const bool ok = CompareKeys();
  tables.naturalOrder = natural;
  if (WriteHeaderAfterKeys(*block, "UpdateChangedKeys") && ok) block->keysPending = false;
  // The controlling tag follows its entry when that moved (an insertion
  // leaves it on the entry unless a page split).
  if (ok && (!controlling->pathValid || controlling->forExpr != nullptr)) SyncIndex(false);
  RefreshCurrentKey();
}

}  // namespace xbase
