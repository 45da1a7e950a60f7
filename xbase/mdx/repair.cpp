#include "xbase/mdx/repair.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xbase/engine/crash_points.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/msgwin.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/workarea.h"
#include "xbase/mdx/build.h"
#include "xbase/mdx/header.h"
#include "xbase/mdx/open.h"
#include "xbase/mdx/pages.h"
#include "xbase/mdx/search.h"
#include "xbase/mdx/semaphore.h"

namespace xbase {

using namespace mdx;

namespace {

// Set while a rebuild runs: what it reads itself needs no rebuild.
bool g_rebuilding = false;

static_assert(kUnsyncedWritersByte < platform::kShareSentinel);

// The mark and the boot tag after it.
using MarkBytes = std::array<uint8_t, kHdrUpdateBoot + 4 - kHdrUpdateMark>;

// Writes the mark; an unsynced one with this system's boot tag, a cleared
// one without any.
uint16_t WriteUpdateMark(MdxBlock& block, uint32_t mark) {
  MarkBytes bytes{};
  WriteLE32(bytes.data(), mark);
  WriteLE32(bytes.data() + (kHdrUpdateBoot - kHdrUpdateMark), platform::BootTag());
  if (mark == 0) bytes.fill(0);
  const std::size_t n = mark == kUpdateMarkSet ? 4 : bytes.size();
  if (block.header) std::copy_n(bytes.begin(), n, block.header->begin() + kHdrUpdateMark);
  return block.file.WriteAt(kHdrUpdateMark, bytes.data(), n);
}

// The mark and boot tag as the file holds them; zeros when they cannot be
// read.
MarkBytes MarkBytesInFile(MdxBlock& block) {
  MarkBytes bytes{};
  std::size_t got = 0;
  if (block.file.ReadAtMost(kHdrUpdateMark, bytes.data(), bytes.size(), got) != 0 || got < bytes.size()) return {};
  return bytes;
}

uint32_t MarkInFile(MdxBlock& block) { return ReadLE32(MarkBytesInFile(block).data()); }

// After a power cut the disk may hold any of the writes made since a file's
// last sync, in any order.  So the mark on the disk is never 0 while a page
// differs from what the tags held when it was last 0: whoever finds it 0
// sets it and syncs the file before changing any page, and it becomes 0 only
// after the table and the index are synced by the last workstation that
// wrote them (see SyncAndClearMark).  In between a write leaves it
// "unsynced" rather than set, which asks no rebuild while the workstation
// that wrote it is alive (it holds kUnsyncedWritersByte) or the system has
// not been started again since (its writes are in the system's cache, even
// when it was killed), and does once nobody holds that byte after a power
// cut.  Marks the index for a write of its pages; the caller holds the
// update level.
uint16_t MarkForWrite(MdxBlock& block) {
  // In exclusive use nobody else clears the mark.
  const bool exclusive = IsExclusiveArea();
  if (exclusive && block.markHeld) return WriteUpdateMark(block, kUpdateMarkSet);
  // The byte is held before this workstation ever leaves the mark unsynced;
  // without it others only rebuild when they need not.
  block.file.Lock(kUnsyncedWritersByte, 1, platform::File::LockKind::Shared);
  const uint32_t was = MarkInFile(block);
  if (const uint16_t rc = WriteUpdateMark(block, kUpdateMarkSet); rc != 0) return rc;
  // Set or unsynced in the file means set or unsynced on the disk: it only
  // left 0 through here.
  if (was != kUpdateMarkSet && was != kUpdateMarkUnsynced)
    if (const uint16_t rc = block.file.Flush(); rc != 0) return rc;
  block.markHeld = exclusive;
  return 0;
}

// Syncs the table and the index, then clears the mark: every page this
// workstation wrote is on the disk.  Another workstation that holds
// kUnsyncedWritersByte may have writes of its own that are not (on another
// machine they are in its system's cache, out of reach of this sync): the
// mark then stays unsynced, to be cleared by the last writer out.  After a
// sync that fails the system may have dropped written pages, and may read
// the old ones again in place of them: the mark is set, so that the next
// workstation to use the index rebuilds it.  The caller holds the update
// level.
uint16_t SyncAndClearMark(MdxBlock& block) {
  TDbfArea* table = AreaAt(block.area);
  if (table == nullptr) return platform::dos::kInvalidHandle;
  uint16_t rc = table->File.Flush();
  if (rc == 0) rc = block.file.Flush();
  if (rc != 0) {
    WriteUpdateMark(block, kUpdateMarkSet);
    return rc;
  }
  // This workstation's writes are on the disk: it holds nobody back any
  // more (a workstation closing at the same moment may clear the mark).
  // Its next write takes the byte again before it leaves the mark unsynced.
  block.file.Unlock(kUnsyncedWritersByte, 1);
  if (block.file.BytesLockedByOthers(kUnsyncedWritersByte, 1) != 0)
    return MarkInFile(block) == kUpdateMarkUnsynced ? 0 : WriteUpdateMark(block, kUpdateMarkUnsynced);
  block.markHeld = false;
  return WriteUpdateMark(block, 0);
}

bool HasOpenIndex(MdxBlock* block) { return block != nullptr && block->header && AnyTagOpen(CurrentArea); }

// Tags that could not be rebuilt are no index to read or keep: the failure
// is the index's, with what stopped the rebuild in its message.
[[noreturn]] void RebuildFailed(const MdxBlock& block) {
  const std::string cause = EngineError.number != 0 ? " (" + GetErrorMessage() + ")" : std::string();
  IndexFailure(222, "Index file damaged and could not be rebuilt: " + block.fileName + cause + " [RebuildOpenTags]");
}

// The end of the outermost write: the mark goes when the keys were kept
// current; otherwise the tags are rebuilt (the write's own failure stays
// the one reported).
void FinishUpdate(MdxBlock& block) {
  if (!std::exchange(block.keysPending, false)) {
    // A mark that cannot be written only costs a rebuild later.
    WriteUpdateMark(block, kUpdateMarkUnsynced);
    return;
  }
  RunQuietly([] { RebuildOpenTags(); });
}

// Bytes 36 to 43 of the file header: 0 in the files this engine writes;
// other software may keep a list of free pages there.
constexpr std::size_t kHdrOthersFrom = 36, kHdrOthersTo = 44;
// Block 1 reads as an empty leaf: the root of a tag while its pages are
// made again.
constexpr uint32_t kEmptyRoot = 1;
constexpr uint32_t kHeaderPages = kHeaderBytes / kPageBytes;

// Pages are made only in the shape a build gives them.
bool BuildShape(const PageGeometry& g) {
  return g.itemLength == ItemLengthFor(g.keyLength) && g.keysPerPage == KeysPerPageFor(g.itemLength);
}

// Where the rebuilt pages go: into the room of the old ones, every page
// after the file header but the tag headers, when this area has every tag
// of the file open (no other tag's pages are in the way), each in the shape
// a build gives, and the header holds nothing of other software.  Otherwise
// (nullopt) they go to the end of the file.
std::optional<PagePlacement> OldRoom(MdxBlock& block) {
  const int count = MdxTagCount(block);
  if (count < 1 || count > kMaxTags) return std::nullopt;
  if (std::any_of(block.header->begin() + kHdrOthersFrom, block.header->begin() + kHdrOthersTo,
                  [](uint8_t b) { return b != 0; }))
    return std::nullopt;
  std::vector<bool> open(static_cast<std::size_t>(count) + 1, false);
  for (int slot = 1; slot <= kOrderSlots; ++slot) {
    const TTagContext* tag = CurrentTag(slot);
    if (tag == nullptr) continue;
    if (tag->tagNumber < 1 || tag->tagNumber > count || !BuildShape(tag->Geometry())) return std::nullopt;
    open[tag->tagNumber] = true;
  }
  PagePlacement placement;
  placement.next = kHeaderPages;
  for (uint32_t page = 0; page < kHeaderPages; ++page) placement.kept.push_back(page);
  for (int t = 1; t <= count; ++t) {
    const uint64_t at = BlockToOffset(ReadLE32(TagEntryAddress(block, t) + kEntHeaderBlock));
    if (!open[static_cast<std::size_t>(t)] || at < kHeaderBytes) return std::nullopt;
    // A tag header takes one page, two when it starts in the middle of one.
    for (uint64_t page = at / kPageBytes; page * kPageBytes < at + kPageBytes; ++page)
      placement.kept.push_back(static_cast<uint32_t>(page));
  }
  std::sort(placement.kept.begin(), placement.kept.end());
  placement.kept.erase(std::unique(placement.kept.begin(), placement.kept.end()), placement.kept.end());
  return placement;
}

// Before the first old page is written over, with the update mark already
// set (a kill from here on has the next workstation rebuild again): every
// tag header names an empty root, never a page another tag's build may be
// writing.  0 or the failing code.
uint16_t ClearRoots() {
  for (int slot = 1; slot <= kOrderSlots; ++slot) {
    TTagContext* tag = CurrentTag(slot);
    if (tag == nullptr) continue;
    tag->anchor.SetRoot(kEmptyRoot);
    if (const uint16_t rc = WriteAnchorImage(*tag); rc != 0) return rc;
  }
  return 0;
}

// After the rebuild: a file rebuilt in the old room ends after its last
// page, and the block marker holds the file's length in blocks, where other
// software puts its next page.  0 or the failing code.
uint16_t EndFile(MdxBlock& block, const std::optional<PagePlacement>& placement) {
  uint64_t size = 0;
  if (const uint16_t rc = block.file.Size(size); rc != 0) return rc;
  if (placement) {
    const uint64_t end = uint64_t{std::max(placement->next, placement->kept.back() + 1)} * kPageBytes;
    if (end < size) {
      if (const uint16_t rc = block.file.Truncate(end); rc != 0) return rc;
      size = end;
    }
  }
  const uint32_t blocks = static_cast<uint32_t>((size + kPageBytes - 1) / kPageBytes * (kPageBytes / kBlockBytes));
  std::array<uint8_t, 4> bytes{};
  WriteLE32(bytes.data(), blocks);
  std::copy(bytes.begin(), bytes.end(), block.header->begin() + kHdrBlockMarker);
  return block.file.WriteAt(kHdrBlockMarker, bytes.data(), bytes.size());
}

// The rebuild's own progress window, when no other is showing.
class RebuildProgress {
 public:
  explicit RebuildProgress(const std::string& fileName)
      : window_(std::make_unique<TXbProgress100>("Indexing " + fileName + "...")),
        steps_([w = window_.get()] { w->Advance(); }, TXbProgress100::kSteps) {}
  RebuildProgress(const RebuildProgress&) = delete;
  RebuildProgress& operator=(const RebuildProgress&) = delete;

 private:
  std::unique_ptr<TXbProgress100> window_;
  ScopedIndexProgress steps_;  // after the window it steps, gone before it
};

// Builds every open tag again from the table, into the old room when there
// is one; false (the first failure stored) when a tag could not be rebuilt.
// A tag that cannot be rebuilt does not keep the others wrong.
bool RebuildEachTag(MdxBlock& block, std::optional<PagePlacement>& placement) {
  if (placement) {
    if (const uint16_t rc = ClearRoots(); rc != 0) {
      SetError(rc, "Error writing index file: " + block.fileName + " [RebuildOpenTags]");
      return false;
    }
  }
  RebuildProgress progress(block.fileName);
  bool rebuilt = true;
  for (int slot = 1; slot <= kOrderSlots; ++slot) {
    TTagContext* tag = CurrentTag(slot);
    if (tag == nullptr) continue;
    KeepError first;
    if (rebuilt) first.Dismiss();
    ClearError();
    if (!BuildShape(tag->Geometry())) {
      SetError(222, "Tag header damaged: " + TagDescription(slot) + " [RebuildOpenTags]");
      rebuilt = false;
      continue;
    }
    bool forSatisfied = false;
    int32_t root = 0;
    // A page or the table that cannot be written or read (a full disk) fails
    // this tag like any other failure of its build.
    try {
      root = BuildTag(*tag, tag->forExpr, forSatisfied, placement ? &*placement : nullptr);
    } catch (const EInOutError& e) {
      SetError(e.Code(), std::string(e.what()) + " [RebuildOpenTags]");
    }
    if (root <= 0) {
      if (EngineError.number == 0) SetError(254, "Index not rebuilt: " + TagDescription(slot) + " [RebuildOpenTags]");
      rebuilt = false;
      continue;
    }
    tag->anchor.SetRoot(static_cast<uint32_t>(root));
    if (tag->anchor.HasFor()) tag->anchor.bytes[kAncForHasKeys] = forSatisfied ? 1 : 0;
    if (const uint16_t rc = WriteAnchorImage(*tag); rc != 0) {
      SetError(rc, "Error writing index file:  " + TagDescription(slot) + " [RebuildOpenTags]");
      rebuilt = false;
    }
    CrashPoint("mdx-rebuilt-tag");
  }
  return rebuilt;
}

}  // namespace

bool UpdateMarkInFile(MdxBlock& block) { return MarkInFile(block) == kUpdateMarkSet; }

bool MarkAsksRebuild(MdxBlock& block, const uint8_t* mark) {
  const uint32_t value = ReadLE32(mark);
  if (value == kUpdateMarkSet) return true;
  if (value != kUpdateMarkUnsynced) return false;
  const uint32_t boot = ReadLE32(mark + (kHdrUpdateBoot - kHdrUpdateMark));
  if (boot != 0 && boot == platform::BootTag()) return false;
  // Unsynced writes of a workstation still at work stay its own to sync.
  return block.file.BytesLockedByOthers(kUnsyncedWritersByte, 1) <= 0;
}

bool SyncIndexWrites() {
  MdxBlock* block = CurrentMdxBlock();
  if (!HasOpenIndex(block) || block->readOnly || MarkInFile(*block) != kUpdateMarkUnsynced) return true;
  // A lock that cannot be taken leaves the mark unsynced, for the next open
  // when nobody is at work to answer.
  uint16_t failed = 0;
  RunQuietly([block, &failed] {
    // Nobody reads or writes the index meanwhile; the tags do not change,
    // so the update counter stays.  An update of this area under way holds
    // the bytes already, and keeps them.
    const SemaphoreState* state = SemaphoreStateOf(CurrentArea);
    const bool shared = (state == nullptr || !state->locked) && LockSemaphoreBytes(SemaphoreAction::LockSemaphore);
    // Another workstation's writes since are synced with these.
    if (MarkInFile(*block) == kUpdateMarkUnsynced) failed = SyncAndClearMark(*block);
    if (shared) UnlockSemaphoreBytes(SemaphoreAction::UnlockSemaphore);
  });
  if (failed == 0) return true;
  SetError(failed, "Error writing index file: " + block->fileName + " [update mark]");
  return false;
}

bool RebuildOpenTags() {
  MdxBlock* block = CurrentMdxBlock();
  if (!HasOpenIndex(block)) return false;
  const uint8_t area = CurrentArea;
  const bool was = std::exchange(g_rebuilding, true);
  struct Done {
    bool was;
    ~Done() { g_rebuilding = was; }
  } done{was};
  block->needsRepair = true;
  std::optional<KeepCurrentRecord> kept(std::in_place, *CurrentDbfArea());
  // Until the new pages are on the disk, a power cut must leave the mark.
  if (const uint16_t rc = MarkForWrite(*block); rc != 0) {
    SetError(rc, "Error writing index file: " + block->fileName + " [RebuildOpenTags]");
    return false;
  }
  // The tags are rebuilt from the table in natural order: no tag is walked
  // meanwhile.  The area's order comes back, and the tags' pages are read
  // again, however the rebuild ends.
  AreaIndexTables& tables = AreaTables(area);
  const bool natural = tables.naturalOrder;
  std::optional<PagePlacement> placement = OldRoom(*block);
  bool rebuilt = true;
  {
    struct RestoreOrder {
      AreaIndexTables& tables;
      uint8_t area;
      bool natural;
      ~RestoreOrder() {
        tables.naturalOrder = natural;
        ForgetTagPages(area);
      }
    } restore{tables, area, natural};
    tables.naturalOrder = true;
    rebuilt = RebuildEachTag(*block, placement);
  }
  if (!rebuilt) return false;
  if (const uint16_t rc = EndFile(*block, placement); rc != 0) {
    SetError(rc, "Error writing index file: " + block->fileName + " [RebuildOpenTags]");
    return false;
  }
  if (const uint16_t rc = SyncAndClearMark(*block); rc != 0) {
    SetError(rc, "Error writing index file: " + block->fileName + " [RebuildOpenTags]");
    return false;
  }
  block->needsRepair = false;
  // The controlling tag stands on the current record again.
  const TDbfArea* table = CurrentDbfArea();
  if (!natural && table->RecNo >= 1 && table->RecNo <= table->RecCount) {
    KeepError keptError;
    SyncIndex(false);
    kept.reset();
    RefreshCurrentKey();
  }
  return true;
}

void RebuildAfterOthers(bool update) {
  MdxBlock* block = CurrentMdxBlock();
  if (g_rebuilding || !HasOpenIndex(block) || block->updateLevel > 0) return;
  // This workstation's own rebuild that failed left the tags in memory
  // wrong (empty) as well as the mark.
  if (!block->needsRepair && !UpdateMarkInFile(*block)) return;
  if (block->readOnly)
    IndexFailure(222, "Index file " + block->fileName +
                          " was left half-changed by another workstation; a workstation that can write it repairs it "
                          "[update mark]");
  if (update) {
    if (!RebuildOpenTags()) RebuildFailed(*block);
    return;
  }
  // A reader gives up its read for an update that rebuilds (whose own
  // admission does the work), then reads again.
  HandleSemafore(SemaphoreAction::DecRead);
  try {
    SetLockSemaphoreProc(true);
    SetLockSemaphoreProc(false);
  } catch (...) {
    RunQuietly([] { HandleSemafore(SemaphoreAction::IncRead); });
    throw;
  }
  HandleSemafore(SemaphoreAction::IncRead);
  // An update level already held elsewhere admits no rebuild: the tags are
  // not read as they stand.
  if (block->needsRepair) RebuildFailed(*block);
}

bool RebuildMarkedIndex() {
  MdxBlock* block = CurrentMdxBlock();
  if (!HasOpenIndex(block)) return false;
  bool rebuilt = true;
  // The rebuild asked for is this call's own, whose failure answers false:
  // the admission of the update leaves it here.
  const bool asked = std::exchange(block->needsRepair, false);
  try {
    SetLockSemaphoreProc(true);
  } catch (...) {
    block->needsRepair = block->needsRepair || asked;
    throw;
  }
  try {
    // Another workstation may have rebuilt it meanwhile.
    if (asked || block->needsRepair || MarkAsksRebuild(*block, MarkBytesInFile(*block).data())) rebuilt = RebuildOpenTags();
  } catch (...) {
    RunQuietly([] { SetLockSemaphoreProc(false); });
    throw;
  }
  if (!rebuilt) {
    KeepError kept;
    RunQuietly([] { SetLockSemaphoreProc(false); });
    return false;
  }
  SetLockSemaphoreProc(false);
  return true;
}

bool RebuildIndexInPlace() {
  MdxBlock* block = CurrentMdxBlock();
  if (!HasOpenIndex(block)) return true;
  if (block->readOnly) return false;
  block->needsRepair = true;
  return RebuildMarkedIndex();
}

void MarkKeysPending() {
  // Pending until the key maintenance after the record write has kept every
  // tag current: a record write that fails part-way (a full disk) may have
  // left a record the tags do not hold.  A write refused before it (a value
  // the table cannot hold) wrote nothing and asks no rebuild.
  MdxBlock* block = CurrentMdxBlock();
  if (HasOpenIndex(block) && block->updateLevel > 0) block->keysPending = true;
}

void SetIndexWriteLevel(bool lock) {
  MdxBlock* block = CurrentMdxBlock();
  if (!lock) {
    if (HasOpenIndex(block) && block->updateLevel > 0 && --block->updateLevel == 0) FinishUpdate(*block);
    SetLockSemaphoreProc(false);
    return;
  }
  SetLockSemaphoreProc(true);
  if (!HasOpenIndex(block) || block->updateLevel++ > 0) return;
  try {
    if (block->needsRepair && !RebuildOpenTags()) RebuildFailed(*block);
    if (const uint16_t rc = MarkForWrite(*block); rc != 0)
      IndexFailure(rc, "Error writing index file: " + block->fileName + " [update mark]");
    CrashPoint("mdx-update-marked");
  } catch (...) {
    --block->updateLevel;
    RunQuietly([] { SetLockSemaphoreProc(false); });
    throw;
  }
}

}  // namespace xbase
