#include "xbase/mdx/search.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "xbase/engine/errors.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/keys.h"
#include "xbase/mdx/pages.h"
#include "xbase/mdx/semaphore.h"

namespace xbase {

using namespace mdx;

namespace {

using KeyBytes = std::array<uint8_t, kMaxKeyLength + 1>;

bool NumericKey(const TTagContext& tag) { return tag.keyType == 'N' || tag.keyType == 'F'; }

}  // namespace

bool NaturalOrder() { return AreaTables(CurrentArea).naturalOrder; }

namespace {

// Makes `block` the tag's current page on the way down.  A block met before
// on this way, or a way deeper than any index holds, is damage (222);
// recorded ways are checked by add_path.
bool EnterPage(int slot, uint32_t block, bool recordPath, std::vector<uint32_t>& seen) {
  if (!recordPath) {
    if (std::find(seen.begin(), seen.end(), block) != seen.end() || seen.size() >= kMaxPathDepth) {
      SetError(222, "Index pages form a loop at block " + std::to_string(block) + ": " + TagDescription(slot) +
                        " [Descend]");
      return false;
    }
    seen.push_back(block);
  }
  if (!GetPage(block, slot)) return false;
  // Only a tag's root may be a leaf without keys: below a branch an empty
  // leaf would stand for an entry of record 0.
  const TTagContext& tag = *CurrentTag(slot);
  if (tag.page.Count() == 0 && block != tag.anchor.Root() && IsLeafNode(tag)) {
    SetError(222, "Empty index page at block " + std::to_string(block) + ": " + TagDescription(slot) + " [Descend]");
    return false;
  }
  return !recordPath || add_path(block, slot);
}

// A copy of the current record's key for the tag in `slot`.
KeyBytes RecordKeyCopy(int slot, const TTagContext& tag) {
  KeyBytes key{};
  std::memcpy(key.data(), CurrentRecordKey(slot), tag.KeyLength() + (tag.characterKey ? 1u : 0u));
  return key;
}

std::string KeyForMessage(const TTagContext& tag, const KeyBytes& key) {
  return TrimRightStr(std::string(key.begin(), key.begin() + tag.KeyLength()));
}

bool SameKey(const TTagContext& tag, const uint8_t* a, const uint8_t* b) {
  return CompareBytes(a, b, tag.KeyLength()) == 0;
}

// Steps the search slot's tag forward while it stands on an entry with
// `key` that is not record r.
void StepToRecord(TTagContext& tag, const uint8_t* key, uint32_t r) {
  while (!tag.atEnd && tag.CurrentNumber() != r && SameKey(tag, tag.CurrentKey(), key))
    if (_FindNextRec() == 0) break;
}

// A tag's position with its path, to look ahead and come back.
struct SavedPosition {
  std::vector<PathEntry> path;
  IndexNode page;
  uint32_t block;
  int32_t item;
  bool pathValid;
};

SavedPosition SavePosition(const TTagContext& tag) {
  return {tag.path, tag.page, tag.currentBlock, tag.itemNumber, tag.pathValid};
}

void RestorePosition(TTagContext& tag, SavedPosition&& saved) {
  tag.path = std::move(saved.path);
  tag.page = saved.page;
  tag.currentBlock = saved.block;
  tag.itemNumber = saved.item;
  tag.pathValid = saved.pathValid;
  tag.onEndItem = false;
}

// (key, record) against item i of the tag's current page.
int CompareEntry(const TTagContext& tag, const uint8_t* key, uint32_t record, int i) {
  const PageGeometry g = tag.Geometry();
  if (const int c = tag.Compare(key, tag.page.Key(g, i)); c != 0) return c;
  const uint32_t r = tag.page.Number(g, i);
  return record < r ? -1 : record > r ? 1 : 0;
}

// The tag's current leaf is the last leaf of the tree: every page on the
// path leads on through its rightmost child.
bool OnLastLeaf(const TTagContext& tag) {
  const PageGeometry g = tag.Geometry();
  for (std::size_t k = 0; k + 1 < tag.path.size(); ++k) {
    const IndexNode& page = tag.path[k].page;
    if (tag.path[k + 1].block != page.Number(g, page.Count())) return false;
  }
  return true;
}

// The search slot's tag stood on record s when its path stack stopped
// describing its position: it finds its place again from its key buffer.
void FindPlaceAgain(TTagContext& tag, uint32_t s, std::string_view caller) {
  KeyBytes key = tag.keyBuffer;
  if (SeekEntry(IndexModule.searchSlot, key.data(), s, false)) return;
  SeekInTag(key.data());
  if (tag.atEnd) {
    GoLastKey();
    return;
  }
  while (tag.CurrentNumber() != s && !tag.atEnd)
    if (_FindNextRec() == 0) return;
  if (tag.atEnd) {
    SetError(254, std::string(caller));
    key = tag.keyBuffer;
    SeekInTag(key.data());
  }
}

}  // namespace

int BinarySearchPage(TTagContext& tag, const uint8_t* key) {
  const PageGeometry g = tag.Geometry();
  const IndexNode& page = tag.page;
  const int n = page.Count();
  int position;
  if (n < 1 || tag.Compare(key, page.Key(g, 0)) < 0) {
    position = kBeforeFirstItem;
    tag.itemNumber = 0;
  } else if (tag.Compare(key, page.Key(g, 0)) == 0) {
    position = tag.itemNumber = 0;
  } else if (tag.Compare(key, page.Key(g, n - 1)) > 0) {
    position = kAfterLastItem;
    tag.itemNumber = n;
  } else {
    int low = 0, length = n;
    while (length > 0) {
      const int half = length / 2;
      if (tag.Compare(key, page.Key(g, low + half)) > 0) {
        low += half + 1;
        length -= half + 1;
      } else {
        length = half;
      }
    }
    position = tag.itemNumber = low;
  }
  tag.onEndItem = false;
  IndexModule.lastPosition = position;
  return position;
}

bool DescendFirst(int slot, uint32_t block, bool recordPath) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return false;
  std::vector<uint32_t> seen;
  while (true) {
    if (!EnterPage(slot, block, recordPath, seen)) return false;
    if (IsLeafNode(*tag)) {
      tag->itemNumber = IndexModule.lastPosition = 0;
      return true;
    }
    block = tag->page.Number(tag->Geometry(), 0);
  }
}

bool DescendLast(int slot, uint32_t block, bool recordPath) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return false;
  std::vector<uint32_t> seen;
  while (true) {
    if (!EnterPage(slot, block, recordPath, seen)) return false;
    const int count = tag->page.Count();
    if (IsLeafNode(*tag)) {
      IndexModule.lastPosition = count - 1;
      tag->itemNumber = std::max(count - 1, 0);
      return true;
    }
    block = tag->page.Number(tag->Geometry(), count);
  }
}

bool DescendToKey(int slot, uint32_t block, const uint8_t* key, bool recordPath) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return false;
  std::vector<uint32_t> seen;
  while (true) {
    if (!EnterPage(slot, block, recordPath, seen)) return false;
    BinarySearchPage(*tag, key);
    if (IsLeafNode(*tag)) return true;
    // The child at the lower bound is the first subtree that can hold the
    // key; after the last key, the rightmost child.
    block = tag->page.Number(tag->Geometry(), tag->itemNumber);
  }
}

uint32_t ClimbNext(int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr || tag->path.empty()) return 0;
  const PageGeometry g = tag->Geometry();
  uint32_t b = tag->path.back().block;
  uint32_t c;
  do {
    c = b;
    b = PopPath(slot);
    if (b == 0 || !GetNode(b, slot)) return 0;
  } while (c == tag->page.Number(g, tag->page.Count()));
  const int count = tag->page.Count();
  int i = 0;
  while (i < count && tag->page.Number(g, i) != c) ++i;
  if (i == count) {
    SetError(222, "Index page " + std::to_string(c) + " is missing from its parent: " + TagDescription(slot) +
                      " [ClimbNext]");
    return 0;
  }
  if (!DescendFirst(slot, tag->page.Number(g, i + 1), true)) return 0;
  return tag->CurrentNumber();
}

uint32_t ClimbPrior(int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr || tag->path.empty()) return 0;
  const PageGeometry g = tag->Geometry();
  uint32_t b = tag->path.back().block;
  uint32_t c;
  do {
    c = b;
    b = PopPath(slot);
    if (b == 0 || !GetNode(b, slot)) return 0;
  } while (c == tag->page.Number(g, 0));
  const int count = tag->page.Count();
  int i = 1;
  while (i <= count && tag->page.Number(g, i) != c) ++i;
  if (i > count) {
    SetError(222, "Index page " + std::to_string(c) + " is missing from its parent: " + TagDescription(slot) +
                      " [ClimbPrior]");
    return 0;
  }
  if (!DescendLast(slot, tag->page.Number(g, i - 1), true)) return 0;
  return tag->CurrentNumber();
}

bool SeekEntry(int slot, const uint8_t* key, uint32_t record, bool forInsert) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return false;
  tag->atBeginning = tag->atEnd = false;
  ResetPath(CurrentArea, slot, false);
  if (!DescendToKey(slot, tag->anchor.Root(), key, true)) return false;
  const PageGeometry g = tag->Geometry();
  // The items before the key's lower bound sort before the entry.
  int from = std::clamp<int>(tag->itemNumber, 0, tag->page.Count());
  while (true) {
    const int count = tag->page.Count();
    int low = from, length = count - from;
    while (length > 0) {
      const int half = length / 2;
      if (CompareEntry(*tag, key, record, low + half) > 0) {
        low += half + 1;
        length -= half + 1;
      } else {
        length = half;
      }
    }
    tag->itemNumber = low;
    if (low < count || OnLastLeaf(*tag)) break;
    // Every entry of this leaf sorts before the sought one: the next leaf
    // may go on with the same key.
    SavedPosition here = SavePosition(*tag);
    const uint16_t before = EngineError.number;
    if (ClimbNext(slot) == 0) {
      const bool failed = EngineError.number != 0 && EngineError.number != before;
      RestorePosition(*tag, std::move(here));
      if (failed) return false;
      break;
    }
    if (tag->Compare(key, tag->page.Key(g, 0)) == 0 && tag->page.Number(g, 0) < record) {
      from = 0;
      continue;
    }
    if (forInsert) RestorePosition(*tag, std::move(here));
    break;
  }
  tag->onEndItem = false;
  return tag->itemNumber < tag->page.Count() && CompareEntry(*tag, key, record, tag->itemNumber) == 0;
}

bool StepToEntry(uint8_t* key, uint32_t record) {
  TTagContext* tag = CurrentTag(IndexModule.searchSlot);
  if (tag == nullptr) return false;
  KeyBytes sought{};
  std::memcpy(sought.data(), key, tag->KeyLength());
  SeekInTag(key);
  if (!IndexModule.found || EngineError.number != 0) return false;
  StepToRecord(*tag, sought.data(), record);
  return !tag->atEnd && tag->CurrentNumber() == record && tag->Compare(tag->CurrentKey(), sought.data()) == 0;
}

void SeekInTag(uint8_t* key) {
  ClearError();
  TDbfArea* area = CurrentDbfArea();
  const int slot = IndexModule.searchSlot;
  TTagContext* tag = CurrentTag(slot);
  if (area == nullptr || tag == nullptr) return;
  if (area->RecCount == 0 || ForTagIsEmpty(*tag)) {
    GoFirstKey();
    return;
  }
  IndexModule.found = 0;
  tag->atBeginning = tag->atEnd = false;
  ResetPath(CurrentArea, slot, false);
  if (!DescendToKey(slot, tag->anchor.Root(), key, true)) return;
  const int position = IndexModule.lastPosition;
  if (position == kBeforeFirstItem) return;
  if (position == kAfterLastItem) {
    if (IndexModule.inserting) return;  // the place after the last item
    // Separators may stand above their subtree's keys: the key may still
    // sort before the first key of the next leaf.
    tag->itemNumber = tag->page.Count() - 1;
    if (_FindNextRec() == 0 || tag->atEnd) {
      tag->itemNumber = tag->page.Count();
      IndexModule.found = 0;
      return;
    }
  }
  const uint8_t* stored = tag->CurrentKey();
  if (NumericKey(*tag)) {
    IndexModule.found = CompareBcd(key, stored) == 0;
    if (IndexModule.found) std::memcpy(key, stored, tag->KeyLength());
  } else {
    IndexModule.found = CompareBytes(key, stored, tag->KeyLength()) == 0;
  }
}

int32_t _FindFirst(bool first) {
  IndexModule.found = 0;
  if (IndexNotOpen("_FindFirst/LastRec")) return 0;
  IndexChangedByOthers();
  const int slot = IndexModule.searchSlot;
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return 0;
  ResetPath(CurrentArea, slot, false);
  const uint32_t root = tag->anchor.Root();
  if (!GetPage(root, slot)) return 0;
  if (tag->page.Count() > 0) {
    if (!(first ? DescendFirst(slot, root, true) : DescendLast(slot, root, true))) return 0;
    tag->atBeginning = tag->atEnd = false;
    IndexModule.found = 1;
    tag->TakeCurrentKey();
    return static_cast<int32_t>(tag->CurrentNumber());
  }
  tag->atBeginning = tag->atEnd = true;
  return CurrentDbfArea()->RecCount + 1;
}

int32_t GoFirstKey() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return 0;
  if (NaturalOrder()) {
    IndexModule.found = area->RecCount != 0;
    return 1;
  }
  return _FindFirst(true);
}

int32_t GoLastKey() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return 0;
  if (NaturalOrder()) {
    IndexModule.found = area->RecCount != 0;
    return area->RecCount == 0 ? 1 : area->RecCount;
  }
  return _FindFirst(false);
}

int32_t _FindNextRec() {
  IndexModule.found = 0;
  ResyncAfterOthers();
  if (TagHeadersStale(CurrentArea)) return 0;
  TDbfArea* area = CurrentDbfArea();
  const int slot = IndexModule.searchSlot;
  TTagContext* tag = CurrentTag(slot);
  if (area == nullptr || tag == nullptr) return 0;
  if (area->RecCount == 0 || ForTagIsEmpty(*tag)) {
    tag->atBeginning = tag->atEnd = true;
    return area->RecCount + 1;
  }
  tag->atBeginning = false;
  if (NaturalOrder()) {
    const int32_t r = area->RecNo;
    if (r >= area->RecCount) {
      area->Eof = true;
      return r;
    }
    return r + 1;
  }
  // At the end position there is no item to step from.
  if (tag->atEnd || tag->onEndItem) {
    const int32_t r = GoLastKey();
    SetEndPosition(slot);
    tag->atEnd = true;
    return r;
  }
  const uint32_t s = tag->CurrentNumber();
  if (!tag->pathValid) FindPlaceAgain(*tag, s, " [_FindNextRec]");
  if (std::exchange(tag->beforeItem, false) && tag->itemNumber < tag->page.Count()) {
    // From a record the tag leaves out, the next key is the one it stands
    // before.
  } else if (tag->itemNumber < tag->page.Count() - 1) {
    ++tag->itemNumber;
  } else {
    const uint16_t before = EngineError.number;
    if (ClimbNext(slot) == 0) {
      if (EngineError.number != 0 && EngineError.number != before) return 0;
      if (s == 0 || s == static_cast<uint32_t>(GoLastKey())) tag->atEnd = true;
      return static_cast<int32_t>(tag->CurrentNumber());
    }
  }
  IndexModule.found = !tag->atEnd;
  tag->TakeCurrentKey();
  return static_cast<int32_t>(tag->CurrentNumber());
}

int32_t _FindPriorRec() {
  IndexModule.found = 0;
  ResyncAfterOthers();
  if (TagHeadersStale(CurrentArea)) return 0;
  TDbfArea* area = CurrentDbfArea();
  const int slot = IndexModule.searchSlot;
  TTagContext* tag = CurrentTag(slot);
  if (area == nullptr || tag == nullptr) return 0;
  if (area->RecCount == 0 || ForTagIsEmpty(*tag)) {
    tag->atBeginning = tag->atEnd = true;
    return area->RecCount + 1;
  }
  tag->atEnd = false;
  if (NaturalOrder()) {
    const int32_t r = area->RecNo;
    if (r < 2) {
      area->Bof = true;
      return r;
    }
    return r - 1;
  }
  // From the end position the step back reaches the last key.
  if (tag->onEndItem) return _FindFirst(false);
  if (tag->atBeginning) return static_cast<int32_t>(tag->CurrentNumber());
  const uint32_t s = tag->CurrentNumber();
  tag->beforeItem = false;
  if (!tag->pathValid) FindPlaceAgain(*tag, s, " [_FindPriorRec]");
  if (tag->itemNumber > 0) {
    --tag->itemNumber;
  } else {
    const uint16_t before = EngineError.number;
    if (ClimbPrior(slot) == 0) {
      if (EngineError.number != 0 && EngineError.number != before) return 0;
      if (s == static_cast<uint32_t>(GoFirstKey())) tag->atBeginning = true;
      return static_cast<int32_t>(tag->CurrentNumber());
    }
  }
  IndexModule.found = !tag->atBeginning;
  tag->TakeCurrentKey();
  return static_cast<int32_t>(tag->CurrentNumber());
}

void SetEndPosition(int slot) { GetNode(kEndBlock, slot); }

void GoIndexEnd() {
  TDbfArea* area = CurrentDbfArea();
  TTagContext* tag = CurrentTag(1);
  if (area == nullptr || tag == nullptr) return;
  const int saved = std::exchange(IndexModule.searchSlot, 1);
  GoLastKey();
  IndexModule.searchSlot = saved;
  IndexGo(area->RecCount + 1);
  tag->atEnd = true;
  SetEndPosition(1);
}

bool ForTagIsEmpty(const TTagContext& tag) {
  return !NaturalOrder() && tag.anchor.HasFor() && !tag.anchor.ForHasKeys();
}

void SyncIndex(bool all) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return;
  AreaIndexTables& tables = AreaTables(CurrentArea);
  struct Restore {
    AreaIndexTables& tables;
    bool natural;
    int search;
    ~Restore() {
      tables.naturalOrder = natural;
      IndexModule.searchSlot = search;
    }
  } restore{tables, tables.naturalOrder, IndexModule.searchSlot};
  int32_t r = area->RecNo;
  IndexChangedByOthers();
  tables.naturalOrder = false;
  for (int s = 1; s <= (all ? kOrderSlots : 1); ++s) {
    TTagContext* tag = CurrentTag(s);
    if (tag == nullptr) continue;
    IndexModule.keySlot = s;
    IndexModule.searchSlot = s;
    if (EvaluateForCondition(tag->forExpr) && r >= 1 && r <= area->RecCount) {
      KeyBytes key = RecordKeyCopy(s, *tag);
      IndexChangedByOthers();
      // Equal keys stand in record order: the record's entry is found
      // directly.  Otherwise (a unique tag holds one record of each key,
      // other software may order equal keys otherwise) the key is sought
      // and its entries are walked.
      if (!tag->anchor.Unique()) {
        if (SeekEntry(s, key.data(), static_cast<uint32_t>(r), false)) {
          IndexModule.found = 1;
          continue;
        }
        if (EngineError.number != 0) return;
      }
      SeekInTag(key.data());
      if (EngineError.number != 0) return;  // the pages failed: that error stands
      if (!IndexModule.found && tag->anchor.Unique()) {
        // A unique tag keeps its key for the record that brought it in
        // first; once that record's key moved on, the others with the key
        // are left out.  Standing on one is no failure: the tag stands
        // before the first key above it.
        tag->beforeItem = !tag->atEnd && !tag->onEndItem && tag->itemNumber < tag->page.Count();
        continue;
      }
      if (!IndexModule.found) {
        SetError(212, "Key: \"" + KeyForMessage(*tag, key) + "\" not in index: " + TagDescription(s) +
                          ". [SyncIndex-1] Record: " + std::to_string(r));
        return;
      }
      if (!tag->anchor.Unique()) {
        StepToRecord(*tag, key.data(), static_cast<uint32_t>(r));
        if (tag->CurrentNumber() != static_cast<uint32_t>(r)) {
          SetError(212, "Record with key: \"" + KeyForMessage(*tag, key) + "\" not in index: " + TagDescription(s) +
                            ". [SyncIndex-2]");
          return;
        }
      }
    } else if (s == 1 && !restore.natural) {
      GoIndexEnd();
      r = area->RecNo;
    } else {
      GoLastKey();
    }
  }
}

void SoftSyncIndex() {
  TDbfArea* area = CurrentDbfArea();
  TTagContext* tag = CurrentTag(1);
  if (area == nullptr || tag == nullptr) return;
  KeyBytes key = RecordKeyCopy(1, *tag);
  SeekInTag(key.data());
  if (tag->anchor.Unique()) {
    // A record a unique tag leaves out stands before the first key above.
    if (!IndexModule.found && EngineError.number == 0)
      tag->beforeItem = !tag->atEnd && !tag->onEndItem && tag->itemNumber < tag->page.Count();
    return;
  }
  if (IndexModule.found) {
    StepToRecord(*tag, key.data(), static_cast<uint32_t>(area->RecNo));
    if (SameKey(*tag, tag->CurrentKey(), key.data())) return;
  }
  if (EvaluateForCondition(tag->forExpr))
    SetError(212, "Record with key: \"" + KeyForMessage(*tag, key) + "\" not in index: " + TagDescription(1) +
                      ". [SoftSyncIndex]");
}

void RefreshKeys(bool saveOld, int count) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return;
  const bool blank = area->RecNo == 0 || area->RecCount == 0;
  for (int s = 1; s <= std::min(count, kOrderSlots); ++s) {
    TTagContext* tag = CurrentTag(s);
    if (tag == nullptr) continue;
    const uint16_t length = tag->KeyLength();
    if (blank) {
      tag->keyBuffer.fill(0);
      if (tag->characterKey) std::fill_n(tag->keyBuffer.begin(), length, uint8_t{' '});
    } else {
      std::memcpy(tag->keyBuffer.data(), CurrentRecordKey(s), length);
      if (tag->characterKey) tag->keyBuffer[length] = 0;
    }
    if (saveOld) {
      tag->savedKey = tag->keyBuffer;
      tag->savedRecord = blank ? 0 : static_cast<uint32_t>(area->RecNo);
      tag->savedForHolds = !blank && EvaluateForCondition(tag->forExpr);
    }
  }
}

void RefreshCurrentKey() { RefreshKeys(false, 1); }

bool SetExactOn() { return std::exchange(IndexModule.exactMatch, true); }
bool SetExactOff() { return std::exchange(IndexModule.exactMatch, false); }

namespace {

// The key Find seeks for `text` in the tag, key length bytes and a 0 byte;
// `compareLength` receives how many bytes of it must match.
KeyBytes SoughtKey(const TTagContext& tag, std::string_view text, uint16_t& compareLength) {
  KeyBytes key{};
  const uint16_t length = tag.KeyLength();
  compareLength = length;
  switch (tag.keyType) {
    case 'D': {
      const double julian = JulianFromDateText(AllTrim(text));
      std::memcpy(key.data(), &julian, sizeof julian);
      break;
    }
    case 'N':
    case 'F': {
      BcdKey bcd;
      BcdFromText(bcd, text, 0);
      std::memcpy(key.data(), bcd.data(), bcd.size());
      break;
    }
    default: {
      std::string sought(text);
      if (IndexModule.exactMatch) sought.resize(std::max<std::size_t>(sought.size(), length), ' ');
      const TDbfArea* area = CurrentDbfArea();
      if (area != nullptr && area->Oem) sought = AnsiToOemStr(sought);
      if (sought.size() > length) sought.resize(length);
      if (!IndexModule.exactMatch && sought.size() < length) compareLength = static_cast<uint16_t>(sought.size());
      // A descending tag holds the greatest keys with this beginning first.
      if (tag.descending) sought.resize(length, static_cast<char>(0xFE));
      std::memcpy(key.data(), sought.data(), sought.size());
      break;
    }
  }
  return key;
}

}  // namespace

bool Find(std::string_view text) {
  IndexModule.found = 0;
  if (CheckInUse("Find") || IndexNotOpen("Find")) return false;
  if (NaturalOrder()) {
    SetError(254, "Cannot use Find() with index order 0 (natural order) [Find]");
    return false;
  }
  if (text.empty()) return false;
  text = text.substr(0, kMaxKeyLength);
  ClearError();
  IndexModule.searchSlot = 1;
  TTagContext& tag = *CurrentTag(1);
  TDbfArea& area = *CurrentDbfArea();
  if (tag.currentBlock == 0 || area.RecCount == 0 || ForTagIsEmpty(tag)) {
    SemaphoreReadLevel reading;
    IndexChangedByOthers();
    GoFirstKey();
    if (tag.atEnd) return false;
  }
  uint16_t compareLength = 0;
  KeyBytes key = SoughtKey(tag, text, compareLength);
  {
    SemaphoreReadLevel reading;
    IndexChangedByOthers();
    SeekInTag(key.data());
    // Pages that failed: their error, naming the tag, stands.
    if (EngineError.number != 0) return false;
    if (tag.atEnd && tag.itemNumber > 0) --tag.itemNumber;
  }
  int32_t r = static_cast<int32_t>(tag.CurrentNumber());
  Dbf4RawGo(r);
  while (!IsVisible() && !tag.atEnd && EngineError.number == 0) {
    r = _FindNextRec();
    if (r == 0 && EngineError.number != 0) return false;
    if (r == 0) break;
    Dbf4RawGo(r);
  }
  tag.TakeCurrentKey();
  // The table stands on r already: only its record hook is left to run.
  if (area.RecNo == r && EngineError.number == 0)
    RunRecordHook();
  else
    IndexGo(r);
  IndexModule.found = CompareBytes(key.data(), tag.CurrentKey(), compareLength) == 0 && !tag.atEnd;
  if (IndexModule.found) {
    RefreshCurrentKey();
  } else {
    GoIndexEnd();
    IndexModule.found = 0;
  }
  return IndexModule.found != 0;
}

}  // namespace xbase
