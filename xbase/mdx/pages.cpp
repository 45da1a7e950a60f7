#include "xbase/mdx/pages.h"

#include <algorithm>

#include "xbase/engine/errors.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/open.h"
#include "xbase/mdx/search.h"
#include "xbase/mdx/semaphore.h"

namespace xbase {

using namespace mdx;

namespace {

// Blocks 0 to 3 hold the file header; no page is written there.  Of them
// only block 1 reads as a page (an empty leaf: tag table entry 0 is all
// zeros).
constexpr uint32_t kEmptyLeafBlock = 1;

bool IsReadableBlock(uint32_t block) { return IsPageBlock(block) || block == kEmptyLeafBlock; }

// A page that could not be read is left an empty leaf, so that a caller
// going on with it walks into nothing.
bool ReadFailed(uint16_t code, uint8_t area, int slot, IndexNode& page) {
  page.bytes.fill(0);
  SetError(code, "Error reading index file: " + TagDescriptionOf(area, slot) + " [SeekAndRead]");
  return false;
}

bool WriteFailed(uint16_t code, uint8_t area, int slot) {
  SetError(code, "Error writing index file: " + TagDescriptionOf(area, slot) + " [SeekAndWrite]");
  return false;
}

}  // namespace

const IndexNode* FindPathPage(uint32_t block, uint8_t area, int slot) {
  const TTagContext* tag = TagAt(area, slot);
  if (tag == nullptr) return nullptr;
  for (const PathEntry& e : tag->path)
    if (e.block == block) return &e.page;
  for (const PathEntry& e : tag->spare)
    if (e.block == block) return &e.page;
  return nullptr;
}

bool SeekAndRead(uint8_t area, int slot, uint32_t block, IndexNode& page) {
  TTagContext* tag = TagAt(area, slot);
  if (tag == nullptr) return false;
  // Until the tag headers of another workstation's update have been read,
  // neither the file's pages nor the copies on the path fit them.
  if (TagHeadersStale(area)) return ReadFailed(222, area, slot, page);
  // Half a page, the file header or the end position is damage.
  if (!IsReadableBlock(block)) return ReadFailed(222, area, slot, page);
  if (const IndexNode* copy = FindPathPage(block, area, slot)) {
    if (copy != &page) page = *copy;
    return true;
  }
  if (const auto cached = tag->branches.find(block); cached != tag->branches.end()) {
    page = cached->second;
    return true;
  }
  std::size_t got = 0;
  if (uint16_t rc = tag->block->file.ReadAtMost(BlockToOffset(block), page.bytes.data(), kPageBytes, got); rc != 0)
    return ReadFailed(rc, area, slot, page);
  // A block past the end of the file, or a page that does not fit the tag,
  // is damage: nothing of it is used.
  page.ClearCountHigh();
  if (got < kPageBytes || !page.Fits(tag->Geometry()))
    return ReadFailed(222, area, slot, page);
  if (!page.IsLeaf(tag->Geometry()) && tag->branches.size() < kCachedBranches) tag->branches.emplace(block, page);
  return true;
}

bool SeekAndWrite(uint8_t area, int slot, uint32_t block, IndexNode& page) {
  TTagContext* tag = TagAt(area, slot);
  if (tag == nullptr) return false;
  page.ClearCountHigh();
  if (!IsPageBlock(block)) return WriteFailed(222, area, slot);
  if (uint16_t rc = tag->block->file.WriteAt(BlockToOffset(block), page.bytes.data(), kPageBytes); rc != 0) {
    // What the file holds there now is not known: no copy of it is kept
    // beyond the path in use.
    tag->branches.erase(block);
    tag->spare.clear();
    tag->pathStale = true;
    return WriteFailed(rc, area, slot);
  }
  for (std::vector<PathEntry>* entries : {&tag->path, &tag->spare})
    for (PathEntry& e : *entries)
      if (e.block == block && &e.page != &page) e.page = page;
  if (const auto cached = tag->branches.find(block); cached != tag->branches.end()) {
    if (page.IsLeaf(tag->Geometry()))
      tag->branches.erase(cached);
    else
      cached->second = page;
  }
  return true;
}

bool GetNode(uint32_t block, int slot) {
  if (block != kEndBlock) return GetPage(block, slot);
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return false;
  tag->onEndItem = true;
  tag->beforeItem = false;
  return true;
}

bool GetPage(uint32_t block, int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return false;
  if (block == 0) {
    SetError(254, "Invalid Node Number (0) in DBF Area " + std::to_string(CurrentArea) + ", Order " +
                      std::to_string(slot) + " " + TagDescription(slot) + " [GetNode]");
    return false;
  }
  tag->onEndItem = tag->beforeItem = false;
  tag->itemNumber = 0;
  const bool ok = SeekAndRead(CurrentArea, slot, block, tag->page);
  tag->currentBlock = block;
  return ok;
}

void ResetPath(uint8_t area, int slot, bool release) {
  TTagContext* tag = TagAt(area, slot);
  if (tag == nullptr) return;
  // The pages just left stay at hand for the next descent, unless another
  // workstation may have changed them.
  if (release || tag->pathStale)
    tag->spare.clear();
  else
    std::swap(tag->spare, tag->path);
  tag->path.clear();
  tag->beforeItem = false;
  if (release) {
    tag->path.shrink_to_fit();
    tag->spare.shrink_to_fit();
    tag->branches.clear();
  }
  tag->pathValid = true;
  tag->pathStale = false;
}

bool add_path(uint32_t block, int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return false;
  const bool again = std::any_of(tag->path.begin(), tag->path.end(), [&](const PathEntry& e) { return e.block == block; });
  if (again || tag->path.size() >= kMaxPathDepth) {
    SetError(222, "Index pages form a loop at block " + std::to_string(block) + ": " + TagDescription(slot) +
                      " [add_path]");
    return false;
  }
  tag->path.push_back({block, tag->page});
  return true;
}

uint32_t PopPath(int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr || tag->path.size() < 2) return 0;
  tag->path.pop_back();
  return tag->path.back().block;
}

bool TagHeadersStale(uint8_t area) {
  const SemaphoreState* state = SemaphoreStateOf(area);
  return state != nullptr && state->UpdateCounter() != state->seenCounter;
}

bool IsLeafPage(const IndexNode& page, const PageGeometry& geometry) { return page.IsLeaf(geometry); }
bool IsLeafNode(const TTagContext& tag) { return tag.page.IsLeaf(tag.Geometry()); }

void ForgetTagPages(uint8_t area) {
  for (int slot = 1; slot <= kOrderSlots; ++slot)
    if (TTagContext* tag = TagAt(area, slot)) {
      tag->pathValid = false;
      tag->pathStale = true;
      tag->spare.clear();
      tag->branches.clear();
    }
}

bool IndexChangedByOthers() {
  SemaphoreState* state = SemaphoreStateOf(CurrentArea);
  if (state == nullptr || state->UpdateCounter() == state->seenCounter) return false;
  ForgetTagPages(CurrentArea);
  // Headers that could not be taken are tried again at the next check;
  // meanwhile no page is read.
  if (ReadAnchorNodes()) state->seenCounter = state->UpdateCounter();
  return true;
}

void ResyncAfterOthers() {
  if (!IndexChangedByOthers() || TagHeadersStale(CurrentArea)) return;
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return;
  const int32_t r = area->RecNo;
  if (r < 1 || r > area->RecCount) {
    GoIndexEnd();
    return;
  }
  Dbf4RawGo(r);
  if (!AreaTables(CurrentArea).naturalOrder) SoftSyncIndex();
}

}  // namespace xbase
