#include "xbase/memo/memo_pack.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/fields.h"
#include "xbase/engine/files.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"
#include "xbase/engine/workarea.h"
#include "xbase/memo/memo_file.h"
#include "xbase/memo/memo_header.h"
#include "xbase/memo/memo_write.h"

namespace xbase {

PackStep MemoPackFailAt = PackStep::None;

namespace {

constexpr std::size_t kPiece = 512;

bool Signed(const uint8_t* h) { return h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00; }

// Reads the memo at |block| of `file` whole, through the table's read hook
// when it has one: the data of a header memo, or dBASE III text up to its
// end byte (or a NUL).  `header` tells which.  0 when it was read, else the
// error number (1003 for a bad address, a length that runs past the file,
// or a missing block signature).
uint16_t ReadWholeMemo(const platform::File& file, uint8_t type, uint16_t blockSize, int32_t block,
                       const RecordHook& hook, std::string& data, bool& header) {
  data.clear();
  uint64_t size = 0;
  if (const uint16_t rc = file.Size(size); rc != 0) return rc;
  const uint64_t magnitude = block < 0 ? static_cast<uint64_t>(-int64_t{block}) : static_cast<uint64_t>(block);
  const uint64_t offset = magnitude * blockSize;
  if (magnitude == 0 || offset + 1 >= size) return 1003;
  uint8_t head[8] = {};
  std::size_t got = 0;
  if (const uint16_t rc = file.ReadAtMost(offset, head, 8, got); rc != 0) return rc;
  const MemoLayout layout = MemoLayoutOf(type);
  header = layout != MemoLayout::Dbase3 || block < 0 || (got == 8 && Signed(head));
  if (header) {
    if (got < 8 || (layout != MemoLayout::FoxPro && !Signed(head))) return 1003;
    int64_t length = 0;
    if (layout == MemoLayout::FoxPro) {
      length = ReadBE32(&head[4]);
    } else {
      length = static_cast<int64_t>(ReadLE32(&head[4])) - 8;
      if (length < 0) return 1003;
    }
    if (offset + 8 + static_cast<uint64_t>(length) > size) return 1003;
    data.resize(static_cast<std::size_t>(length));
    if (length == 0) return 0;
    if (const uint16_t rc = file.ReadAt(offset + 8, data.data(), data.size()); rc != 0) return rc;
    if (hook) HookInStretches(hook, offset, offset + 8, data.data(), data.size());
    return 0;
  }
  // Text ends at its end byte as the hook gives it back.
  for (uint64_t at = offset; at < size; at += kPiece) {
    char piece[kPiece];
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kPiece, size - at));
    if (const uint16_t rc = file.ReadAt(at, piece, n); rc != 0) return rc;
    if (hook) HookInStretches(hook, offset, at, piece, n);
    for (std::size_t i = 0; i < n; ++i) {
      if (piece[i] == '\x1A' || piece[i] == '\0') return 0;
      data.push_back(piece[i]);
    }
  }
  return 0;
}

// Whether a memo of a dBASE III file needs a block header: text ends at
// its end byte (and a NUL), so data holding one cannot be stored as text.
bool NeedsBlockHeader(const std::string& data) {
  return data.find_first_of(std::string_view("\0\x1A", 2)) != std::string::npos;
}

// A memo as stored in a file of `type`: dBASE III text with its end byte
// unless it cannot be text (then, as in every other layout, behind a block
// header).
std::string Encode(uint8_t type, const std::string& data, bool& header) {
  const MemoLayout layout = MemoLayoutOf(type);
  header = layout != MemoLayout::Dbase3 || NeedsBlockHeader(data);
  if (!header) return data + '\x1A';
  uint8_t head[8];
  if (layout == MemoLayout::FoxPro) {
    WriteBE32(head, 1);
    WriteBE32(head + 4, static_cast<uint32_t>(data.size()));
  } else {
    head[0] = head[1] = 0xFF;
    head[2] = 8;
    head[3] = 0;
    WriteLE32(head + 4, static_cast<uint32_t>(data.size() + 8));
  }
  return std::string(reinterpret_cast<char*>(head), 8) + data;
}

std::string BlockText(int32_t block, std::size_t width) {
  std::string digits = std::to_string(block);
  if (digits.size() < width) digits.insert(0, width - digits.size(), ' ');
  return digits;
}

bool Fail(PackStep step) { return MemoPackFailAt == step; }

}  // namespace

int32_t CopyMemo(uint8_t sourceArea, int32_t block, bool sameBlock) {
  if (block == 0 || CheckMemoArea("CopyMemo")) return 0;
  const std::string where = MemoLabel() + " [AppendFrom/CopyTo]";
  const TDbfArea* source = AreaAt(sourceArea);
  if (source == nullptr || source->Memo == nullptr) {
    SetError(1019, where);
    return 0;
  }
  TDbfArea& area = *CurrentDbfArea();
  MemoFileRecord& memo = *area.Memo;
  std::string data;
  bool header = false;
  if (const uint16_t rc = ReadWholeMemo(source->Memo->file, source->Memo->memoType, source->Memo->blockSize, block,
                                        source->ReadHook, data, header);
      rc != 0) {
    MemoError(rc, where);
    return 0;
  }
  if (data.empty()) return 0;
  const bool withHeader = LayoutOf(memo) == MemoLayout::Dbase3 && NeedsBlockHeader(data);
  if (sameBlock) {
    // The copy goes at the same block number only where no memo is.
    const int64_t target = (block < 0 ? -int64_t{block} : int64_t{block}) * memo.blockSize;
    const int64_t end = LockMemoPadAndSeekEOF("CopyMemo()");
    if (end == 0) return 0;
    if (target < end) {
      MemoError(1005, where);
      return 0;
    }
    // Zeros up to the target, without holding them in memory (the block
    // number comes from the source file): the file is cut at its end (a new
    // dBASE III file loses its end byte) and grown, which fills it with
    // zeros.
    if (target > end && (memo.file.Truncate(static_cast<uint64_t>(end)) != 0 ||
                         memo.file.Truncate(static_cast<uint64_t>(target)) != 0)) {
      MemoError(1005, where);
      return 0;
    }
    UnlockMemoAppend();
  }
  const int32_t written = AppendMemoText(std::move(data), "CopyMemo", withHeader);
  if (written == 0) return 0;
  return withHeader ? -written : written;
}

bool PackMemofile() {
  if (CheckMemoArea("PackMemofile")) return false;
  TDbfArea& area = *CurrentDbfArea();
  const std::string label = MemoLabel() + " [PackMemofile]";
  if (NetworkMode && !area.Exclusive) {
    SetError(225, label);
    return false;
  }
  MemoFileRecord* memo = area.Memo;
  const std::string name = memo->fileName;
  const uint8_t type = memo->memoType;
  const uint16_t blockSize = memo->blockSize;
  uint64_t oldSize = 0;
  if (const uint16_t rc = memo->file.Size(oldSize); rc != 0) {
    MemoError(rc, label);
    return false;
  }
  if (static_cast<uint64_t>(DiskFreeKB(name)) < oldSize / 1024) {
    MemoError(1012, label);
    return false;
  }

  // The new file, under a name nobody else may hold.
  const std::string temp = ForceExtension(name, "$$$");
  const std::string backup = ForceExtension(name, "$$B");
  platform::File out;
  if (const uint16_t rc = platform::File::Create(temp, platform::ShareMode::Exclusive, platform::CreateMode::New, out);
      rc != 0) {
    MemoError(rc, label);
    return false;
  }
  out.Close();
  // The new file goes again unless it took the old one's place, also when
  // an error report leaves this function.
  struct TempGuard {
    platform::File& file;
    const std::string& path;
    bool keep = false;
    ~TempGuard() {
      if (keep) return;
      file.Close();
      std::remove(path.c_str());
    }
  } guard{out, temp};
  if (!CreateMemoFile(temp, type, blockSize, "PackMemofile")) return false;
  if (const uint16_t rc = platform::File::Open(temp, platform::OpenAccess::ReadWrite, platform::ShareMode::Exclusive, out);
      rc != 0) {
    MemoError(rc, label);
    return false;
  }

  // 1. Every memo a record refers to, copied to the new file.
  struct Change {
    int32_t record;
    uint8_t field;
    std::string before;
    std::string after;
  };
  std::vector<Change> changes;
  uint64_t end = 0;
  out.Size(end);
  // A new dBASE III file is its header block and an end byte.
  if (MemoLayoutOf(type) == MemoLayout::Dbase3 && end == 513) end = 512;
  end = std::max<uint64_t>(end, 512);
  const int32_t records = RecCount();
  const uint8_t fields = FieldCount();
  uint16_t unreadable = 0;
  std::string unreadableMessage;
  for (int32_t record = 1; record <= records; ++record) {
    for (uint8_t field = 1; field <= fields; ++field) {
      if (FieldType(field) != 'M') continue;
      const std::string before = Peek(field, record);
      const int32_t block = IntValue(before);
      if (block == 0) continue;
      std::string data;
      bool header = false;
      int32_t newBlock = 0;
      if (const uint16_t rc = ReadWholeMemo(memo->file, type, blockSize, block, area.ReadHook, data, header); rc != 0) {
        // A memo that cannot be read: the field is emptied, and the first
        // such memo reported when the pack is done.
        if (unreadable == 0) {
          unreadable = rc;
          unreadableMessage = MemoLabel() + " Memo block # " + std::to_string(block) + " Record # " +
                              std::to_string(record) + " [PackMemo]";
        }
      } else if (!data.empty() || header) {
        end = (end + blockSize - 1) / blockSize * blockSize;
        bool stored = false;
        std::string bytes = Encode(type, data, stored);
        if (area.WriteHook) {
          const std::size_t skip = stored ? 8 : 0;
          HookInStretches(area.WriteHook, end, end + skip, bytes.data() + skip, bytes.size() - skip);
        }
        if (out.WriteAt(end, bytes.data(), bytes.size()) != 0 || Fail(PackStep::Copy)) {
          MemoError(1005, label);
          return false;
        }
        newBlock = static_cast<int32_t>(end / blockSize);
        if (stored && MemoLayoutOf(type) == MemoLayout::Dbase3) newBlock = -newBlock;
        end += bytes.size();
      }
      const std::string after = BlockText(newBlock, before.size());
      if (after != before) changes.push_back({record, field, before, after});
    }
  }

  // 2. Its header, and everything on the disk.
  uint8_t word[4];
  const uint32_t count = static_cast<uint32_t>((end + blockSize - 1) / blockSize);
  if (MemoLayoutOf(type) == MemoLayout::FoxPro) {
    WriteBE32(word, count);
  } else {
    WriteLE32(word, count);
  }
  if (out.WriteAt(0, word, 4) != 0 || !FlushFile(out) || Fail(PackStep::Flush)) {
    MemoError(29, MemoLabel() + " [PackMemo]");
    return false;
  }
  out.Close();

  // 3. and 4. run with errors deferred: a failure reported inside them (a
  // reopen, a record write) must not leave before the old file is back.  The
  // failure is reported once it is.
  const uint16_t failure = [&]() -> uint16_t {
    DeferErrors defer;
    auto reopen = [&] {
      OpenMemofile(name);
      return CurrentDbfArea()->Memo != nullptr;
    };
    auto putOldFileBack = [&] {
      if (CurrentDbfArea()->Memo != nullptr) CloseMemofile();
      std::rename(name.c_str(), temp.c_str());
      std::rename(backup.c_str(), name.c_str());
      std::remove(temp.c_str());
      reopen();
    };
    // 3. The swap: the old file to the backup name, the new one in its place.
    CloseMemofile();
    if (std::rename(name.c_str(), backup.c_str()) != 0) {
      reopen();
      return 1005;
    }
    guard.keep = true;  // from here on the swap's own undo looks after it
    if (std::rename(temp.c_str(), name.c_str()) != 0 || Fail(PackStep::Swap) || !reopen()) {
      putOldFileBack();
      return 1005;
    }

    // 4. The records get the new blocks; a failure puts the old ones back and
    // the old file in place again.
    std::size_t done = 0;
    for (; done < changes.size(); ++done) {
      const Change& c = changes[done];
      if (Fail(PackStep::Fields) && done == changes.size() / 2) break;
      Poke(c.after, c.field, c.record);
      if (EngineError.number != 0) break;
    }
    if (done == changes.size()) return 0;
    const uint16_t code = EngineError.number != 0 ? EngineError.number : 1005;
    ClearError();
    for (std::size_t i = 0; i < done; ++i) Poke(changes[i].before, changes[i].field, changes[i].record);
    putOldFileBack();
    return code;
  }();
  if (failure != 0) {
    MemoError(failure, label);
    return false;
  }

  // 5. The old file goes.
  if (Fail(PackStep::Cleanup) || std::remove(backup.c_str()) != 0) {
    MemoError(1005, label + " " + backup);
    return false;
  }
  if (unreadable != 0) MemoError(unreadable, unreadableMessage);
  return true;
}

}  // namespace xbase
