#include "xbase/memo/memo_file.h"

#include <array>
#include <memory>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/drivers.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/memo/memo_device.h"
#include "xbase/memo/memo_pack.h"
#include "xbase/memo/memo_stream.h"
#include "xbase/memo/memo_write.h"

namespace xbase {

namespace {

bool IsMemoVersion(uint8_t v) { return v == 0x83 || v == 0x8B || v == 0x8C || v == 0xF5; }

// The module owns every memo record it hands out.  A record whose area went
// away without CloseMemofile (the driver table was replaced while the table
// was open) is released at the next open.
std::vector<std::unique_ptr<MemoFileRecord>>& Records() {
  static std::vector<std::unique_ptr<MemoFileRecord>> records;
  return records;
}

bool InUse(const MemoFileRecord* record) {
  for (uint8_t n = 1; n <= kAreaSlots; ++n)
    if (const TDbfArea* area = AreaAt(n); area != nullptr && area->Memo == record) return true;
  return false;
}

void ReleaseOrphans() {
  std::erase_if(Records(), [](const std::unique_ptr<MemoFileRecord>& r) { return !InUse(r.get()); });
}

// Releases the memo record of an area; its file closes with it.
void ReleaseRecord(TDbfArea& area) {
  MemoFileRecord* record = area.Memo;
  area.Memo = nullptr;
  std::erase_if(Records(), [record](const std::unique_ptr<MemoFileRecord>& r) { return r.get() == record; });
}

}  // namespace

MemoLayout LayoutOf(const MemoFileRecord& memo) { return MemoLayoutOf(memo.memoType); }

MemoFileRecord* CurrentMemo() {
  TDbfArea* area = CurrentDbfArea();
  return area ? area->Memo : nullptr;
}

uint8_t GetMemoType() {
  if (CheckInUse("GetMemoType")) return CreateVersion;
  uint8_t version = 0;
  if (CurrentDbfArea()->File.ReadAt(0, &version, 1) != 0) return CreateVersion;
  return IsMemoVersion(version) ? version : CreateVersion;
}

std::string MemoLabel() {
  // The open memo file by its name on disk; without one, the name it would
  // have beside the table.
  if (const MemoFileRecord* memo = CurrentMemo(); memo != nullptr) return memo->fileName;
  return MemoFileNameOf(CurrentDbfName());
}

std::string MemoFileNameOf(std::string_view table) {
  return CompanionFileName(table, MemoExtension(GetMemoType()));
}

void MemoError(uint16_t code, std::string_view message) {
  UnlockMemoAppend();
  SetError(code, message);
}

bool CheckMemoArea(std::string_view operation) {
  const std::string op(operation.substr(0, 80));
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) {
    SetError(215, " [" + op + "]");
    return true;
  }
  if (area->Memo == nullptr) {
    SetError(1019, CurrentDbfName() + " No Memo Field [" + op + "]");
    return true;
  }
  return false;
}

void OpenMemofile(const std::string& given) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) {
    CheckInUse("OpenMemofile");
    return;
  }
  const uint8_t type = GetMemoType();
  // Named like the table, in the letter case of its extension; a file of
  // another letter case is found too.
  const std::string name = DefaultExtension(given, ExtensionLike(area->FileName, MemoExtension(type)));
  if (area->Memo != nullptr) {
    MemoError(1007, name + " [USE]");
    return;
  }
  // What an interrupted pack left is dealt with before the file is used.
  if (!FinishInterruptedPack(name)) return;
  ReleaseOrphans();
  auto memo = std::make_unique<MemoFileRecord>();
  memo->memoType = CreateVersion;
  memo->blockSize = MemoBlockSize;
  memo->fileName = name;

  // Exclusive unless the table is shared in network mode; the open-mode
  // override wins.  (A table reopened exclusive keeps the memo file it has:
  // ReopenExclusive switches the table's share mode in place.)
  const bool shared = NetworkMode && !area->Exclusive;
  uint8_t mode = shared ? kModeReadWriteDenyNone : kModeReadWriteExclusive;
  if (OpenModeOverride != kNoOpenModeOverride) mode = static_cast<uint8_t>(OpenModeOverride & 0xFF);
  const uint16_t rc = platform::File::Open(
      name, ModeReadOnly(mode) ? platform::OpenAccess::Read : platform::OpenAccess::ReadWrite,
      ModeShared(mode) ? platform::ShareMode::DenyNone : platform::ShareMode::Exclusive, memo->file);
  EngineError.number = rc;
  if (rc != 0) {
    MemoError(rc, "Memo file not found: " + name + " [USE]");
    return;
  }

  memo->memoType = type;
  memo->fileName = memo->file.Path();  // the name on disk, whatever its letter case
  // The header's block size; 0 stands for the setting.  A header too short
  // to hold it is no memo file.
  uint16_t size = 0;
  std::array<uint8_t, 24> header{};
  uint16_t read = 0;
  switch (MemoLayoutOf(type)) {
    case MemoLayout::Dbase3: size = 512; break;
    case MemoLayout::FoxPro:
      read = memo->file.ReadAt(0, header.data(), 8);
      size = ReadBE16(&header[6]);
      break;
    case MemoLayout::Dbase4:
      read = memo->file.ReadAt(0, header.data(), 24);
      size = ReadLE16(&header[20]);
      break;
  }
  if (read != 0) {
    MemoError(read, "Memo file header unreadable: " + name + " [USE]");
    return;
  }
  if (size == 0) size = MemoBlockSize;
  if (size == 0) {
    MemoError(1003, "Memo file block size is 0: " + name + " [USE]");
    return;
  }
  memo->blockSize = size;
  area->Memo = memo.get();
  Records().push_back(std::move(memo));
}

void CloseMemofile() {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr || area->Memo == nullptr) return;
  FinishWriteStream();
  if (area->Memo == nullptr) return;
  UnlockMemoAppend(area->Memo->appendLock.holder);
  const std::string name = area->Memo->fileName;
  const uint16_t rc = area->Memo->file.Close();
  ReleaseRecord(*area);
  if (rc != 0) MemoError(rc, name + " [CloseMemofile]");
}

void RecreateMemofile(const std::string& name) {
  // The new file has the table's own layout, so that it opens under the
  // extension and layout the table asks for.
  const uint8_t type = GetMemoType();
  const std::string path = DefaultExtension(name, ExtensionLike(CurrentDbfName(), MemoExtension(type)));
  CloseMemofile();
  if (!CreateMemoFile(path, type, MemoBlockSize, "CreateMemofile()")) return;
  OpenMemofile(path);
}

void StartMemo() {
  MemoDriver driver;
  driver.AssignMemo = [](int32_t& block) { return AssignMemo(block); };
  driver.PackMemofile = [] { PackMemofile(); };
  driver.CopyMemoPlain = [](uint8_t source, int32_t block) { return CopyMemo(source, block, false); };
  driver.CopyMemoFlagged = [](uint8_t source, int32_t block) { return CopyMemo(source, block, true); };
  driver.OpenMemofile = [](const std::string& table) { OpenMemofile(MemoFileNameOf(table)); };
  driver.CloseMemofile = [] { CloseMemofile(); };
  driver.RecreateMemofile = [](const std::string& path) { RecreateMemofile(path); };
  driver.AddMemo = [](std::string& text) { return AddMemo(text); };
  driver.PrepareRecordWrite = [] { return PrepareRecordWrite(); };
  RegisterMemoDriver(driver);
}

}  // namespace xbase
