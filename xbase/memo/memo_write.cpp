#include "xbase/memo/memo_write.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/crash_points.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/locks.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"
#include "xbase/memo/memo_file.h"
#include "xbase/memo/memo_stream.h"

namespace xbase {

int64_t MemoAppendLockWaitMs = 1000;

namespace {

constexpr uint64_t kAppendLockOffset = 10;
constexpr int64_t kMaxBlock = std::numeric_limits<int32_t>::max();
constexpr int kMaxGroupsVisited = 100;
const std::array<uint8_t, 4> kSignature = {0xFF, 0xFF, 0x08, 0x00};

bool PhysicalLock(const TDbfArea& area) { return NetworkMode && !area.Exclusive; }

std::string Op(std::string_view operation) {
  std::string op(operation);
  // Callers pass either "name" or " [name]".
  if (op.find('[') == std::string::npos) op = " [" + op + "]";
  return op;
}

// The link word of a group (or of the header when `group` is 0).
bool WriteLink(MemoFileRecord& memo, int64_t group, int64_t link, std::string_view operation) {
  uint8_t word[4];
  WriteLE32(word, static_cast<uint32_t>(link));
  if (memo.file.WriteAt(static_cast<uint64_t>(group) * memo.blockSize, word, 4) != 0) {
    MemoError(29, MemoLabel() + Op(operation));
    return false;
  }
  return true;
}

bool WriteGroup(MemoFileRecord& memo, int64_t group, int64_t link, int64_t size, std::string_view operation) {
  uint8_t bytes[8];
  WriteLE32(bytes, static_cast<uint32_t>(link));
  WriteLE32(bytes + 4, static_cast<uint32_t>(size));
  if (memo.file.WriteAt(static_cast<uint64_t>(group) * memo.blockSize, bytes, 8) != 0) {
    MemoError(29, MemoLabel() + Op(operation));
    return false;
  }
  return true;
}

// Reads the 8 bytes at a block; false (30) when they are not there.
bool ReadBlockHead(MemoFileRecord& memo, int64_t block, uint8_t* bytes, std::string_view operation) {
  if (memo.file.ReadAt(static_cast<uint64_t>(block) * memo.blockSize, bytes, 8) != 0) {
    MemoError(30, MemoLabel() + Op(operation));
    return false;
  }
  return true;
}

bool HoldsMemo(const uint8_t* bytes) { return std::equal(kSignature.begin(), kSignature.end(), bytes); }

// Whether any block of [first, first + blocks) starts like a stored memo.
bool RunHoldsMemo(MemoFileRecord& memo, int64_t first, int64_t blocks, bool& failed, std::string_view operation) {
  for (int64_t b = first; b < first + blocks; ++b) {
    uint8_t bytes[8];
    if (!ReadBlockHead(memo, b, bytes, operation)) {
      failed = true;
      return true;
    }
    if (HoldsMemo(bytes)) return true;
  }
  return false;
}

// The header's first word as a chain head.
bool ReadHead(MemoFileRecord& memo, int64_t& head, std::string_view operation) {
  uint8_t bytes[8];
  if (!ReadBlockHead(memo, 0, bytes, operation)) return false;
  head = ReadLE32(bytes);
  return true;
}

// Walks the free chain from the header.  A link ends the chain when it
// lies past the file, does not lead forward (a cycle), or names a block that
// holds a stored memo; a group whose size is 0, runs past the file or into
// the group it links to ends it too.
struct ChainWalk {
  enum class Step { Group, End, Failed };
  ChainWalk(MemoFileRecord& m, int64_t c, std::string_view o) : memo(m), count(c), operation(o) {}

  bool Start() { return ReadHead(memo, cur, operation); }
  // Reads the group at cur into link and size.
  Step Read() {
    if (cur >= count || cur < prevEnd) return Step::End;
    uint8_t group[8];
    if (!ReadBlockHead(memo, cur, group, operation)) return Step::Failed;
    if (HoldsMemo(group)) return Step::End;
    link = ReadLE32(group);
    size = ReadLE32(group + 4);
    if (size < 1 || cur + size > count || (link < count && link < cur + size)) return Step::End;
    ++visits;
    return Step::Group;
  }
  // Moves on to the group cur links to.
  void Next() {
    prev = cur;
    prevEnd = cur + size;
    cur = link;
  }

  MemoFileRecord& memo;
  int64_t count;
  std::string_view operation;
  int64_t prev = 0;     // the group before cur; 0 = the header
  int64_t prevEnd = 1;  // the block after it
  int64_t cur = 0;
  int64_t link = 0;
  int64_t size = 0;
  int visits = 0;
};

}  // namespace

void HookInStretches(const RecordHook& hook, uint64_t base, uint64_t at, char* bytes, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const uint64_t pos = at + done;
    const uint64_t end = base + ((pos - base) / kMemoHookStretch + 1) * kMemoHookStretch;
    const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(end - pos, n - done));
    hook(bytes + done, take);
    done += take;
  }
}

int64_t BlocksFor(int64_t bytes, uint16_t blockSize) {
  if (bytes <= 0 || blockSize == 0) return 0;
  return (bytes + blockSize - 1) / blockSize;
}

int64_t MemoBlockCount(MemoFileRecord& memo, std::string_view operation) {
  uint64_t size = 0;
  if (uint16_t rc = memo.file.Size(size); rc != 0) {
    MemoError(rc, MemoLabel() + Op(operation));
    return -1;
  }
  const int64_t count = std::max<int64_t>(1, BlocksFor(static_cast<int64_t>(size), memo.blockSize));
  if (count > kMaxBlock) {
    MemoError(1003, MemoLabel() + Op(operation));
    return -1;
  }
  return count;
}

bool LockMemoAppend() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Memo == nullptr) return false;
  MemoAppendLock& lock = area->Memo->appendLock;
  if (lock.holder != AppendLockHolder::None) return true;
  if (!PhysicalLock(*area)) {
    lock = {AppendLockHolder::Write, false};
    return true;
  }
  // One wait over the whole period, which ends the moment the holder lets
  // the lock go.  Tries now and then would miss the short moments between
  // the memos of workstations writing one after another, and give up
  // although the lock was free most of the time.
  if (!WaitForLock(area->Memo->file, kAppendLockOffset, 1, std::chrono::milliseconds(MemoAppendLockWaitMs)))
    return false;
  lock = {AppendLockHolder::Write, true};
  return true;
}

bool UnlockMemoAppend(AppendLockHolder holder) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Memo == nullptr || holder == AppendLockHolder::None) return true;
  MemoAppendLock& lock = area->Memo->appendLock;
  if (lock.holder != holder) return true;
  const bool inFile = lock.inFile;
  lock = {};
  return !inFile || LockRegion(true, area->Memo->file, kAppendLockOffset, 1) == 0;
}

void PassMemoAppendLock(AppendLockHolder to) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo != nullptr && memo->appendLock.holder != AppendLockHolder::None && to != AppendLockHolder::None)
    memo->appendLock.holder = to;
}

int64_t LockMemoPadAndSeekEOF(std::string_view operation) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr) return 0;
  if (!FinishWriteStream()) return 0;
  if (!LockMemoAppend()) {
    MemoError(1017, MemoLabel() + Op(operation));
    return 0;
  }
  const std::string op = " [LockMemoPadAndSeekEOF]";
  uint64_t size = 0;
  if (uint16_t rc = memo->file.Size(size); rc != 0) {
    MemoError(rc, MemoLabel() + op);
    return 0;
  }
  const uint64_t bs = memo->blockSize;
  // A new dBASE III file ends with its end byte at 512: the first memo
  // takes its place.
  if (LayoutOf(*memo) == MemoLayout::Dbase3 && size == 513) size = 512;
  uint64_t end = std::max<uint64_t>((size + bs - 1) / bs, 1) * bs;
  if (end / bs > static_cast<uint64_t>(kMaxBlock)) {
    MemoError(1003, MemoLabel() + op);
    return 0;
  }
  if (end > size) {
    std::vector<uint8_t> zeros(end - size, 0);
    if (uint16_t rc = memo->file.WriteAt(size, zeros.data(), zeros.size()); rc != 0) {
      MemoError(rc, MemoLabel() + op);
      return 0;
    }
  }
  return static_cast<int64_t>(end);
}

bool MainHeaderWrite(int32_t block) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr) return false;
  uint8_t word[4];
  if (LayoutOf(*memo) == MemoLayout::FoxPro) {
    WriteBE32(word, static_cast<uint32_t>(block));
  } else {
    WriteLE32(word, static_cast<uint32_t>(block));
  }
  if (memo->file.WriteAt(0, word, 4) != 0) {
    MemoError(29, MemoLabel() + " [MainHeaderWrite()]");
    return false;
  }
  return true;
}

bool FinishMemoWrite(std::string_view operation) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr) return false;
  const int64_t count = MemoBlockCount(*memo, operation);
  return count >= 0 && EndMemoChain(count, operation);
}

bool UpdateMemoHeader() {
  if (!FinishMemoWrite("UpdateMemoHeader()")) return false;
  if (!UnlockMemoAppend()) {
    MemoError(1018, MemoLabel());
    return false;
  }
  return true;
}

bool FlushMemo() {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr) return false;
  // Through MemoError: the append lock goes before the failure is stored,
  // which may raise or halt.
  if (const uint16_t rc = memo->file.Flush(); rc != 0) {
    MemoError(rc, "Unable to flush file " + MemoLabel() + " [FlushFile]");
    return false;
  }
  return true;
}

bool WriteGroupHeader(int64_t offset, int64_t length, MemoFileRecord& memo) {
  if (offset <= 0) return true;
  uint8_t bytes[8];
  if (LayoutOf(memo) == MemoLayout::FoxPro) {
    if (length < 0 || length > std::numeric_limits<uint32_t>::max()) {
      MemoError(1003, MemoLabel() + " [WriteGroupHeader()]");
      return false;
    }
    WriteBE32(bytes, 1);
    WriteBE32(bytes + 4, static_cast<uint32_t>(length));
  } else {
    if (length < 0 || length + 8 > std::numeric_limits<uint32_t>::max()) {
      MemoError(1003, MemoLabel() + " [WriteGroupHeader()]");
      return false;
    }
    std::copy(kSignature.begin(), kSignature.end(), bytes);
    WriteLE32(bytes + 4, static_cast<uint32_t>(length + 8));
  }
  if (memo.file.WriteAt(static_cast<uint64_t>(offset), bytes, 8) != 0) {
    MemoError(29, MemoLabel() + " [WriteGroupHeader()]");
    return false;
  }
  return true;
}

bool WriteGroupHeaderAt(int32_t block, int64_t length) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr) return false;
  return WriteGroupHeader(int64_t{block} * memo->blockSize, length, *memo);
}

bool FreeBlocks(int32_t first, int64_t bytes, std::string_view operation, bool intoEmptyChain) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || LayoutOf(*memo) != MemoLayout::Dbase4) return true;
  const int64_t count = MemoBlockCount(*memo, operation);
  if (count < 0) return false;
  const int64_t blocks = BlocksFor(bytes, memo->blockSize);
  // Only a run inside the file, after the header, that can hold a group's
  // 8 bytes, is returned.
  if (first < 1 || blocks < 1 || first + blocks > count || bytes < 8) return true;
  ChainWalk walk(*memo, count, operation);
  if (!walk.Start()) return false;
  if (walk.cur >= count && !intoEmptyChain) return true;  // the chain is empty
  // Walk to the group after which the run belongs; a chain that does not
  // lead there properly is left as it is.
  while (walk.cur <= first) {
    const ChainWalk::Step step = walk.Read();
    if (step == ChainWalk::Step::Failed) return false;
    if (step == ChainWalk::Step::End || walk.visits > kMaxGroupsVisited) return true;
    walk.Next();
  }
  if (walk.cur < walk.prevEnd) return true;
  // The run must be spare: not inside the group before it nor reaching into
  // the one after it.
  if (first < walk.prevEnd || (walk.cur < count && first + blocks > walk.cur)) return true;
  // The link first: should the group's own bytes then fail, the chain ends
  // at a block that still starts like a memo, and nothing is lost but spare
  // space.
  if (!WriteLink(*memo, walk.prev, first, operation)) return false;
  CrashPoint("memo run linked");
  return WriteGroup(*memo, first, walk.cur, blocks, operation);
}

bool FreeReplacedMemo(int32_t oldBlock, int32_t newBlock, int64_t newBlocks, std::string_view operation) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || LayoutOf(*memo) != MemoLayout::Dbase4 || oldBlock < 1 || oldBlock == newBlock) return true;
  const int64_t count = MemoBlockCount(*memo, operation);
  if (count < 0) return false;
  if (oldBlock >= count) return true;
  // Only a stored memo is freed, and only the blocks its header claims,
  // inside the file and with no other memo starting among them (the chain
  // would hand that memo out).
  uint8_t head[8];
  if (!ReadBlockHead(*memo, oldBlock, head, operation)) return false;
  if (!HoldsMemo(head)) return true;
  const int64_t stored = ReadLE32(head + 4);
  const int64_t blocks = BlocksFor(stored, memo->blockSize);
  if (stored < 8 || oldBlock + blocks > count) return true;
  if (oldBlock < newBlock + newBlocks && newBlock < oldBlock + blocks) return true;
  bool failed = false;
  if (RunHoldsMemo(*memo, oldBlock + 1, blocks - 1, failed, operation)) return !failed;
  return FreeBlocks(oldBlock, stored, operation);
}

namespace {

// Replaced memos waiting for their records; the oldest are given up (their
// runs stay unused until the file is packed) when too many wait.
constexpr std::size_t kMaxWaitingReplacements = 256;

bool Holds(const std::vector<int32_t>& blocks, int32_t block) {
  return std::find(blocks.begin(), blocks.end(), block) != blocks.end();
}

// The memo blocks an image's memo fields hold.
std::vector<int32_t> MemoBlocksOf(const ConvertedRecord& image) {
  std::vector<int32_t> blocks;
  for (std::size_t i = 0; i < image.FieldCount(); ++i)
    if (image.Kind(i) == ConvertedKind::Memo) blocks.push_back(image.MemoBlock(i));
  return blocks;
}

// The memo blocks record n holds as it is stored in the file now; false
// when it cannot be read.
bool StoredMemoBlocks(TDbfArea& area, int32_t n, std::vector<int32_t>& blocks) {
  if (n < 1 || n > area.RecCount || area.RecordLength == 0) return false;
  std::vector<char> raw(area.RecordLength);
  const uint64_t at = area.HeaderLength + static_cast<uint64_t>(n - 1) * area.RecordLength;
  if (area.File.ReadAt(at, raw.data(), raw.size()) != 0) return false;
  TranslateRecord(false, area.Oem, area.ReadHook, raw.size(), raw.size(), raw.data());
  ConvertedRecord image;
  RawToConverted(area.Fields, raw.data(), image);
  blocks = MemoBlocksOf(image);
  return true;
}

// Run once the current record, which held the old memos of `waiting`, has
// been written: the old runs whose records now hold their new memos go back
// to the free chain.
void ReleaseReplacedMemos(const MemoFileRecord* expected, const std::vector<MemoReplacement>& waiting) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Memo != expected || area->Converted == nullptr) return;
  MemoFileRecord& memo = *area->Memo;
  const std::vector<int32_t> written = MemoBlocksOf(*area->Converted);
  std::vector<MemoReplacement> release;
  for (const MemoReplacement& r : waiting)
    if (Holds(written, r.newBlock) && !Holds(written, r.oldBlock)) release.push_back(r);
  if (release.empty()) return;
  // Every note about these old memos is settled now, whatever follows.
  std::erase_if(memo.replaced, [&](const MemoReplacement& r) {
    return std::any_of(release.begin(), release.end(),
                       [&](const MemoReplacement& x) { return x.oldBlock == r.oldBlock; });
  });
  // The record must be on disk before its old blocks can be handed out.
  if (!FlushFile(area->File)) return;
  CrashPoint("memo record stored");
  // Without the lock the old runs stay unused until the file is packed.
  // Under a write stream's lock the runs are freed as a write of its own:
  // the lock stays the stream's, also when freeing them fails.
  if (!LockMemoAppend()) return;
  const std::string op = " [EditMemo/CloseMemo]";
  for (const MemoReplacement& r : release)
    if (!FreeReplacedMemo(r.oldBlock, r.newBlock, r.newBlocks, op)) return;  // reported, lock released
  if (!FlushMemo()) return;  // reported, lock released
  if (!UnlockMemoAppend()) MemoError(1018, MemoLabel());
}

}  // namespace

void RememberReplacedMemo(const MemoReplacement& replaced) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || LayoutOf(*memo) != MemoLayout::Dbase4 || replaced.oldBlock < 1 ||
      replaced.oldBlock == replaced.newBlock)
    return;
  if (memo->replaced.size() >= kMaxWaitingReplacements) memo->replaced.erase(memo->replaced.begin());
  memo->replaced.push_back(replaced);
}

std::function<void()> PrepareRecordWrite() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Memo == nullptr || area->Memo->replaced.empty()) return {};
  // Only a record that holds an old memo as stored now gives it up.
  std::vector<int32_t> stored;
  if (!StoredMemoBlocks(*area, area->RecNo, stored)) return {};
  std::vector<MemoReplacement> waiting;
  for (const MemoReplacement& r : area->Memo->replaced)
    if (Holds(stored, r.oldBlock)) waiting.push_back(r);
  if (waiting.empty()) return {};
  const MemoFileRecord* memo = area->Memo;
  return [memo, waiting] { ReleaseReplacedMemos(memo, waiting); };
}

int32_t FindSpace(int32_t needed, std::string_view operation) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || LayoutOf(*memo) != MemoLayout::Dbase4 || needed < 1) return 0;
  const int64_t count = MemoBlockCount(*memo, operation);
  if (count < 0) return 0;
  // A memo of unknown size goes at the end; the chain's end is brought up
  // to date when the memo is complete.
  if (needed == kMaxBlock) return static_cast<int32_t>(count);
  if (count + needed > kMaxBlock) {
    MemoError(1003, MemoLabel() + Op(operation));
    return 0;
  }
  ChainWalk walk(*memo, count, operation);
  if (!walk.Start()) return 0;
  for (;;) {
    const ChainWalk::Step step = walk.Read();
    if (step == ChainWalk::Step::Failed) return 0;
    if (step == ChainWalk::Step::End || walk.visits > kMaxGroupsVisited) break;
    if (walk.size >= needed) {
      // The group must really be spare: a stored memo inside it means the
      // chain is wrong from here on.
      bool failed = false;
      const bool occupied = walk.size > 1 && RunHoldsMemo(*memo, walk.cur + 1, walk.size - 1, failed, operation);
      if (failed) return 0;
      if (occupied) break;
      int64_t after = walk.link;
      const int64_t excess = walk.size - needed;
      if (excess > 0 && excess * memo->blockSize >= 8) {
        after = walk.cur + needed;
        if (!WriteGroup(*memo, after, walk.link, excess, operation)) return 0;
      }
      if (!WriteLink(*memo, walk.prev, after, operation)) return 0;
      return static_cast<int32_t>(walk.cur);
    }
    walk.Next();
  }
  // At the end of the file: the last free group (or the header) now leads
  // to the new end; after too long a walk the chain is dropped.
  const int64_t newEnd = count + needed;
  if (walk.visits > kMaxGroupsVisited) {
    if (!MainHeaderWrite(static_cast<int32_t>(newEnd))) return 0;
  } else if (!WriteLink(*memo, walk.prev, newEnd, operation)) {
    return 0;
  }
  return static_cast<int32_t>(count);
}

bool EndMemoChain(int64_t count, std::string_view operation) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr) return false;
  if (LayoutOf(*memo) != MemoLayout::Dbase4) return MainHeaderWrite(static_cast<int32_t>(count));
  ChainWalk walk(*memo, count, operation);
  if (!walk.Start()) return false;
  for (;;) {
    const ChainWalk::Step step = walk.Read();
    if (step == ChainWalk::Step::Failed) return false;
    if (step == ChainWalk::Step::End) break;
    if (walk.visits > kMaxGroupsVisited) return MainHeaderWrite(static_cast<int32_t>(count));
    walk.Next();
  }
  if (walk.prev == 0) return MainHeaderWrite(static_cast<int32_t>(count));
  return WriteLink(*memo, walk.prev, count, operation);
}

int32_t AddMemo(std::string& text) {
  if (CheckMemoArea("AddMemo")) return 0;
  // Trailing blanks, line ends and other control characters are dropped.
  std::string data = RTRIM(text);
  if (data.empty()) return 0;
  return AppendMemoText(std::move(data), "AddMemo");
}

namespace {

// Writes a memo's block header (or the dBASE III end byte and padding) and
// its data at `block`, through the table's write hook when it has one.
bool WriteMemoAt(TDbfArea& area, int32_t block, std::string& data, bool withHeader, std::string_view operation) {
  MemoFileRecord& memo = *area.Memo;
  const uint64_t base = uint64_t(block) * memo.blockSize;
  uint64_t at = base;
  if (LayoutOf(memo) == MemoLayout::Dbase3 && !withHeader) {
    data += '\x1A';
    data.resize((data.size() + kMemoHookStretch - 1) / kMemoHookStretch * kMemoHookStretch, '\0');
  } else {
    if (!WriteGroupHeaderAt(block, static_cast<int64_t>(data.size()))) return false;
    at += 8;
  }
  if (area.WriteHook) HookInStretches(area.WriteHook, base, at, data.data(), data.size());
  const uint16_t rc = memo.file.WriteAt(at, data.data(), data.size());
  if (rc != 0) {
    MemoError(rc, MemoLabel() + " [" + std::string(operation) + "]");
    return false;
  }
  return FlushMemo();
}

}  // namespace

int32_t AppendMemoText(std::string data, std::string_view operation, bool withHeader) {
  if (CheckMemoArea(operation)) return 0;
  TDbfArea& area = *CurrentDbfArea();
  const int64_t offset = LockMemoPadAndSeekEOF(std::string(operation) + "()");
  if (offset == 0) return 0;
  const int32_t block = static_cast<int32_t>(offset / area.Memo->blockSize);
  if (!WriteMemoAt(area, block, data, withHeader, operation)) return 0;
  return UpdateMemoHeader() ? block : 0;
}

int32_t RewriteMemoText(std::string data, int32_t oldBlock, std::string_view operation) {
  if (CheckMemoArea(operation)) return 0;
  TDbfArea& area = *CurrentDbfArea();
  MemoFileRecord& memo = *area.Memo;
  if (LayoutOf(memo) != MemoLayout::Dbase4) return AppendMemoText(std::move(data), operation);
  const std::string op = " [" + std::string(operation) + "]";
  if (LockMemoPadAndSeekEOF(std::string(operation) + "()") == 0) return 0;
  const int64_t needed = BlocksFor(static_cast<int64_t>(data.size()) + 8, memo.blockSize);
  if (needed >= kMaxBlock) {
    MemoError(1003, MemoLabel() + op);
    return 0;
  }
  const int32_t block = FindSpace(static_cast<int32_t>(needed), op);
  if (block == 0 || !WriteMemoAt(area, block, data, false, operation) || !UpdateMemoHeader()) return 0;
  RememberReplacedMemo({oldBlock, block, needed});
  CrashPoint("memo written");
  return block;
}

}  // namespace xbase
