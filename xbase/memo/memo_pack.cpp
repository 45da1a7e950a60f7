#include "xbase/memo/memo_pack.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/crash_points.h"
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
#include "xbase/memo/memo_stream.h"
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


// Packing.  A record's block numbers are good against one memo file only, so
// a pack must never leave records pointing into a file other than the one
// at the memo file's name.  The steps, and what a kill after each leaves:
//   1. Every memo a record refers to is copied to "<memo>.$$$" (created new
//      and held exclusive), which is then flushed.  Killed: the old file and
//      the records are untouched; the dead copy is erased by the next open
//      or pack.
//   2. The journal "<memo>.$$J" lists every record field that changes, with
//      its text before and after, then gets its seal (a checksum) and is
//      flushed.  The sealed journal commits the pack.  Killed before the
//      seal: the torn journal goes with the copy.
//   3. The records get the new block numbers; the table is flushed.
//   4. The copy is renamed over the memo file: the old file is given up only
//      now that the records pointing into the new one are on disk.
//   5. The journal goes.
// The packer holds the journal exclusive from 2 to 5, so that nobody takes a
// running pack for a dead one.  The memo file's open (and a pack, before it
// starts) deals with what a kill left:
//   - a sealed journal beside the copy (killed in 3 or 4): the pack is
//     finished: every listed field gets its "after" text, the table is
//     flushed, the copy renamed and the journal erased.  Each listed field
//     must hold its before or after text, else the journal is not this
//     table's and nothing is touched;
//   - a sealed journal without the copy (killed in 5): the records already
//     point into the file in place; the journal goes;
//   - a torn journal, or a copy without a journal: erased.
// Each of these can be repeated, so a kill during a recovery is recovered in
// the same way.  A pack that fails (rather than dies) after the seal puts
// the "before" texts back, flushes the table and erases the journal, then
// the copy; when even that fails the memo file stays closed, and the next
// open finishes the pack.
namespace {

// One record field a pack changes.
struct FieldChange {
  int32_t record;
  uint8_t field;
  std::string before;
  std::string after;
};

// Journal: magic, change count, the table's header and record lengths, the
// new file's size (all little-endian), the changes (record, field, width,
// text before, text after), then the seal: FNV-1a of everything before it.
struct Journal {
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint64_t newSize = 0;
  std::vector<FieldChange> changes;
};

constexpr char kJournalMagic[8] = {'M', 'E', 'M', 'O', 'P', 'A', 'C', 'K'};
constexpr std::size_t kJournalHead = 24;
constexpr std::size_t kSealSize = 8;

struct PackFiles {
  std::string memo;     // the memo file as it is on disk
  std::string copy;     // the new file while it is written
  std::string journal;  // the committed pack's changes
};

PackFiles PackFilesOf(const std::string& memoPath) {
  return {memoPath, ForceExtension(memoPath, "$$$"), ForceExtension(memoPath, "$$J")};
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

uint16_t Remove(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return ec ? platform::DosErrorFromErrno(ec.value()) : 0;
}

uint64_t Fnv1a(const std::string& bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return hash;
}

void PutLE64(std::string& out, std::size_t at, uint64_t v) {
  auto* p = reinterpret_cast<uint8_t*>(out.data() + at);
  WriteLE32(p, static_cast<uint32_t>(v));
  WriteLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t GetLE64(const std::string& in, std::size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(in.data() + at);
  return ReadLE32(p) | (uint64_t{ReadLE32(p + 4)} << 32);
}

std::string JournalBody(const Journal& journal) {
  std::string out(kJournalHead, '\0');
  auto* head = reinterpret_cast<uint8_t*>(out.data());
  std::copy(std::begin(kJournalMagic), std::end(kJournalMagic), out.begin());
  WriteLE32(head + 8, static_cast<uint32_t>(journal.changes.size()));
  WriteLE16(head + 12, journal.headerLength);
  WriteLE16(head + 14, journal.recordLength);
  PutLE64(out, 16, journal.newSize);
  for (const FieldChange& c : journal.changes) {
    char entry[6];
    WriteLE32(reinterpret_cast<uint8_t*>(entry), static_cast<uint32_t>(c.record));
    entry[4] = static_cast<char>(c.field);
    entry[5] = static_cast<char>(c.before.size());
    out.append(entry, 6);
    out += c.before;
    out += c.after;
  }
  return out;
}

std::string Seal(const std::string& body) {
  std::string seal(kSealSize, '\0');
  PutLE64(seal, 0, Fnv1a(body));
  return seal;
}

// The journal in `bytes`; false when it is torn (or is no journal).
bool ParseJournal(const std::string& bytes, Journal& journal) {
  if (bytes.size() < kJournalHead + kSealSize ||
      !std::equal(std::begin(kJournalMagic), std::end(kJournalMagic), bytes.begin()))
    return false;
  const std::string body = bytes.substr(0, bytes.size() - kSealSize);
  if (GetLE64(bytes, body.size()) != Fnv1a(body)) return false;
  const auto* head = reinterpret_cast<const uint8_t*>(body.data());
  const uint32_t count = ReadLE32(head + 8);
  journal.headerLength = ReadLE16(head + 12);
  journal.recordLength = ReadLE16(head + 14);
  journal.newSize = GetLE64(body, 16);
  journal.changes.clear();
  std::size_t at = kJournalHead;
  for (uint32_t i = 0; i < count; ++i) {
    if (body.size() - at < 6) return false;
    const auto* entry = reinterpret_cast<const uint8_t*>(body.data() + at);
    const std::size_t width = entry[5];
    if (body.size() - at - 6 < 2 * width) return false;
    journal.changes.push_back({static_cast<int32_t>(ReadLE32(entry)), entry[4], body.substr(at + 6, width),
                               body.substr(at + 6 + width, width)});
    at += 6 + 2 * width;
  }
  return at == body.size();
}

// Where a record lies in the table file, and a field of it.
uint64_t RecordStart(const TDbfArea& area, int32_t record) {
  return area.HeaderLength + static_cast<uint64_t>(record - 1) * area.RecordLength;
}
uint64_t FieldOffset(const TDbfArea& area, int32_t record, uint8_t field) {
  return RecordStart(area, record) + area.Fields[field - 1].Offset;
}

// A record field's text as the table's hooks give it: with hooks, the file
// holds what the write hook made of the whole record after its deletion
// byte, so the record is read whole and run through the read hook.  Nothing
// when it cannot be read.
std::optional<std::string> ReadFieldText(TDbfArea& area, int32_t record, uint8_t field) {
  const TDbfFieldDesc& f = area.Fields[field - 1];
  if (!area.ReadHook) {
    std::string text(f.Length, ' ');
    if (area.File.ReadAt(FieldOffset(area, record, field), text.data(), text.size()) != 0) return std::nullopt;
    return text;
  }
  std::string body(area.RecordLength - 1u, ' ');
  if (area.File.ReadAt(RecordStart(area, record) + 1, body.data(), body.size()) != 0) return std::nullopt;
  area.ReadHook(body.data(), body.size());
  return body.substr(f.Offset - 1u, f.Length);
}

// Writes a record field's text, through the table's hooks when it has them
// (the record's other fields are written back as they were).  0 or 101.
uint16_t WriteFieldText(TDbfArea& area, int32_t record, uint8_t field, const std::string& text) {
  if (!area.WriteHook) return area.File.WriteAt(FieldOffset(area, record, field), text.data(), text.size()) != 0 ? 101 : 0;
  const uint64_t at = RecordStart(area, record) + 1;
  std::string body(area.RecordLength - 1u, ' ');
  if (area.File.ReadAt(at, body.data(), body.size()) != 0) return 101;
  if (area.ReadHook) area.ReadHook(body.data(), body.size());
  body.replace(area.Fields[field - 1].Offset - 1u, text.size(), text);
  area.WriteHook(body.data(), body.size());
  return area.File.WriteAt(at, body.data(), body.size()) != 0 ? 101 : 0;
}

// The current record, read before its field changed on disk, takes the new
// text, so that a later write of that record keeps it.
void RefreshCurrentRecord(TDbfArea& area, const FieldChange& change, const std::string& text) {
  if (change.record != area.RecNo || area.Eof) return;
  const TDbfFieldDesc& field = area.Fields[change.field - 1];
  if (field.Offset + text.size() > area.Record.size()) return;
  std::copy(text.begin(), text.end(), area.Record.begin() + field.Offset);
  ConvertedRecord* image = area.Converted;
  if (image != nullptr && image->FieldCount() >= change.field && image->Kind(change.field - 1) == ConvertedKind::Memo)
    image->SetMemoBlock(change.field - 1, IntValue(text));
}

// Writes each change's text after (or before) into its record field, passing
// the crash point `point` after each; 0, or 101 when a write fails (as Poke
// reports it).  `touched` counts the fields written to, the failed one
// included; a test's injected failure stops it after `limit` of them.
uint16_t WriteFieldTexts(TDbfArea& area, const std::vector<FieldChange>& changes, bool after,
                         std::string_view point, std::size_t& touched, std::size_t limit = SIZE_MAX) {
  DropReadAhead(area);
  touched = 0;
  for (const FieldChange& c : changes) {
    if (touched == limit) return 101;
    ++touched;
    const std::string& text = after ? c.after : c.before;
    if (WriteFieldText(area, c.record, c.field, text) != 0) return 101;
    RefreshCurrentRecord(area, c, text);
    CrashPoint(point);
  }
  return 0;
}

// The text a change's field holds on disk (empty when it cannot be read).
std::string StoredText(TDbfArea& area, const FieldChange& change) {
  return ReadFieldText(area, change.record, change.field).value_or(std::string());
}

// Whether every change of the journal names a memo field of this table that
// holds its text before or after the pack.
bool JournalFitsTable(TDbfArea& area, const Journal& journal) {
  if (journal.headerLength != area.HeaderLength || journal.recordLength != area.RecordLength) return false;
  uint64_t size = 0;
  if (area.File.Size(size) != 0) return false;
  for (const FieldChange& c : journal.changes) {
    if (c.record < 1 || c.field < 1 || c.field > area.Fields.size()) return false;
    const TDbfFieldDesc& field = area.Fields[c.field - 1];
    if (field.Type != 'M' || field.Length != c.before.size()) return false;
    const uint64_t at = FieldOffset(area, c.record, c.field);
    if (at + field.Length > size) return false;
    const std::string now = StoredText(area, c);
    if (now != c.before && now != c.after) return false;
  }
  return true;
}

// Finishes the committed pack of `journal`: its "after" texts, the table
// flushed, the copy in the memo file's place.  A table opened shared is held
// exclusive meanwhile.  0 or the failure's code.
uint16_t RollForward(TDbfArea& area, const PackFiles& files, const Journal& journal) {
  std::error_code ec;
  const uint64_t copySize = std::filesystem::file_size(files.copy, ec);
  if (ec || copySize != journal.newSize || !JournalFitsTable(area, journal)) return 1003;
  const bool shared = !area.Reopened && (area.OpenMode & 0x70) != 0x10;
  if (shared) {
    if (const uint16_t rc = area.File.ChangeShare(platform::ShareMode::Exclusive); rc != 0) return rc;
  }
  std::size_t touched = 0;
  uint16_t rc = WriteFieldTexts(area, journal.changes, true, "memo-pack.recover-record", touched);
  if (rc == 0) rc = area.File.Flush();
  if (rc == 0) {
    CrashPoint("memo-pack.recover-synced");
    std::filesystem::rename(files.copy, files.memo, ec);
    if (ec) rc = platform::DosErrorFromErrno(ec.value());
  }
  if (shared) area.File.ChangeShare(platform::ShareMode::DenyNone);
  if (rc == 0) CrashPoint("memo-pack.recover-renamed");
  return rc;
}

}  // namespace

bool FinishInterruptedPack(const std::string& name) {
  TDbfArea& area = *CurrentDbfArea();
  const PackFiles files = PackFilesOf(platform::ResolveExistingPath(name));
  if (!Exists(files.journal)) {
    // No pack committed: a copy is dead (unless a running pack holds it).
    if (Exists(files.copy)) platform::EraseUnused(files.copy);
    return true;
  }
  const std::string label = name + " [USE]";
  platform::File held;
  uint16_t rc = platform::File::Open(files.journal, platform::OpenAccess::Read, platform::ShareMode::Exclusive, held);
  if (rc == platform::dos::kFileNotFound) return true;  // finished meanwhile
  if (rc != 0) {
    MemoError(rc, "Memo file is being packed: " + files.journal + " " + label);
    return false;
  }
  uint64_t size = 0;
  std::string bytes;
  rc = held.Size(size);
  if (rc == 0) {
    bytes.resize(size);
    rc = held.ReadAt(0, bytes.data(), bytes.size());
  }
  if (rc != 0) {
    MemoError(rc, "Cannot read " + files.journal + " " + label);
    return false;
  }
  Journal journal;
  if (!ParseJournal(bytes, journal)) {
    // Torn: the pack never committed, and the copy is dead.
    if (Exists(files.copy)) platform::EraseUnused(files.copy);
  } else if (Exists(files.copy)) {
    if (rc = RollForward(area, files, journal); rc != 0) {
      MemoError(rc, "Cannot finish the pack of " + files.memo + " " + label);
      return false;
    }
  }
  // A journal that cannot go now is harmless without its copy; the next
  // open tries again.
  Remove(files.journal);
  return true;
}

bool PackMemofile() {
  if (CheckMemoArea("PackMemofile")) return false;
  TDbfArea& area = *CurrentDbfArea();
  const std::string label = MemoLabel() + " [PackMemofile]";
  if (NetworkMode && !area.Exclusive) {
    SetError(225, label);
    return false;
  }
  // A memo being written through a stream would be finished in the old file
  // and its block number handed out for the new one.
  if (area.Memo->stream.active && area.Memo->stream.mode == kBlobWrite) {
    SetError(5, "A memo is being written: " + label);
    return false;
  }
  const std::string name = area.Memo->fileName;
  PackFiles files = PackFilesOf(area.Memo->file.Path());
  if (Exists(files.journal)) {
    // An earlier pack that could not be undone: reopening finishes it.
    CloseMemofile();
    OpenMemofile(name);
    if (area.Memo == nullptr) return false;
    files = PackFilesOf(area.Memo->file.Path());
  }
  MemoFileRecord* memo = area.Memo;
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

  // The new file, under a name nobody else may hold; a copy that an earlier
  // pack left is dead.
  if (Exists(files.copy)) {
    if (const uint16_t rc = platform::EraseUnused(files.copy); rc != 0 && rc != platform::dos::kFileNotFound) {
      MemoError(rc, label + " " + files.copy);
      return false;
    }
  }
  platform::File out;
  platform::File journal;
  if (const uint16_t rc =
          platform::File::Create(files.copy, platform::ShareMode::Exclusive, platform::CreateMode::New, out);
      rc != 0) {
    MemoError(rc, label);
    return false;
  }
  out.Close();
  // Until the pack commits, what it made goes again, also when an error
  // report leaves this function.
  struct Uncommitted {
    platform::File& out;
    platform::File& journal;
    const PackFiles& files;
    bool committed = false;
    ~Uncommitted() {
      if (committed) return;
      if (journal.IsOpen()) Remove(files.journal);
      journal.Close();
      out.Close();
      Remove(files.copy);
    }
  } uncommitted{out, journal, files};
  if (!CreateMemoFile(files.copy, type, blockSize, "PackMemofile")) return false;
  if (const uint16_t rc =
          platform::File::Open(files.copy, platform::OpenAccess::ReadWrite, platform::ShareMode::Exclusive, out);
      rc != 0) {
    MemoError(rc, label);
    return false;
  }

  // 1. Every memo a record refers to, copied to the new file.
  Journal changes;
  changes.headerLength = area.HeaderLength;
  changes.recordLength = area.RecordLength;
  uint64_t end = 0;
  out.Size(end);
  // A new dBASE III file is its header block and an end byte.
  if (MemoLayoutOf(type) == MemoLayout::Dbase3 && end == 513) end = 512;
  end = std::max<uint64_t>(end, 512);
  const int32_t records = RecCount();
  const uint8_t fields = FieldCount();
  for (int32_t record = 1; record <= records; ++record) {
    for (uint8_t field = 1; field <= fields; ++field) {
      if (FieldType(field) != 'M') continue;
      const std::optional<std::string> stored = ReadFieldText(area, record, field);
      if (!stored) throw EInOutError(100, "I/O error 100 reading " + area.FileName);
      const std::string& before = *stored;
      const int32_t block = IntValue(before);
      if (block == 0) continue;
      std::string data;
      bool header = false;
      int32_t newBlock = 0;
      if (const uint16_t rc = ReadWholeMemo(memo->file, type, blockSize, block, area.ReadHook, data, header); rc != 0) {
        // A memo that cannot be read whole (a damaged file, memos that
        // overlap): the pack stops before any record changed, and every
        // record keeps the memo it reads now.
        MemoError(rc, MemoLabel() + " Memo block # " + std::to_string(block) + " Record # " + std::to_string(record) +
                          " [PackMemo]");
        return false;
      }
      if (!data.empty() || header) {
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
        CrashPoint("memo-pack.copy");
        newBlock = static_cast<int32_t>(end / blockSize);
        if (stored && MemoLayoutOf(type) == MemoLayout::Dbase3) newBlock = -newBlock;
        end += bytes.size();
      }
      // Written over the field, so never wider than it.
      std::string after = BlockText(newBlock, before.size()).substr(0, before.size());
      if (after != before) changes.changes.push_back({record, field, before, std::move(after)});
    }
  }

  // Its header, and everything on the disk.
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
  if (const uint16_t rc = out.Size(changes.newSize); rc != 0) {
    MemoError(rc, label);
    return false;
  }
  CrashPoint("memo-pack.copied");

  // 2. The journal, sealed: the commit.
  if (const uint16_t rc =
          platform::File::Create(files.journal, platform::ShareMode::Exclusive, platform::CreateMode::New, journal);
      rc != 0) {
    MemoError(rc, label + " " + files.journal);
    return false;
  }
  const std::string body = JournalBody(changes);
  uint16_t rc = journal.WriteAt(0, body.data(), body.size());
  CrashPoint("memo-pack.journal-unsealed");
  if (rc == 0 && Fail(PackStep::Journal)) rc = 1005;
  if (rc == 0) rc = journal.WriteAt(body.size(), Seal(body).data(), kSealSize);
  if (rc == 0) rc = journal.Flush();
  if (rc != 0) {
    MemoError(rc, label + " " + files.journal);
    return false;
  }
  uncommitted.committed = true;
  CrashPoint("memo-pack.committed");

  // 3. to 5. run with errors deferred: a failure reported inside them (a
  // close or reopen of the memo file) must not leave before the records and
  // the files agree again.  The failure is reported once they do.
  std::string failed = label;
  const uint16_t failure = [&]() -> uint16_t {
    DeferErrors defer;
    // 3. The records get the new blocks, on the disk.
    std::size_t touched = 0;
    uint16_t code = WriteFieldTexts(area, changes.changes, true, "memo-pack.record", touched,
                                    Fail(PackStep::Fields) || Fail(PackStep::Undo) ? changes.changes.size() / 2
                                                                                   : SIZE_MAX);
    if (code == 0) code = area.File.Flush();
    if (code == 0) {
      CrashPoint("memo-pack.records-synced");
      // 4. The new file takes the old one's place.
      CloseMemofile();
      std::error_code ec;
      if (Fail(PackStep::Swap)) {
        code = 1005;
      } else {
        std::filesystem::rename(files.copy, files.memo, ec);
        if (ec) code = platform::DosErrorFromErrno(ec.value());
      }
    }
    out.Close();
    if (code == 0) {
      CrashPoint("memo-pack.renamed");
      // 5. The journal goes.  Should that fail, the reopen tries again, and
      // without its copy it is harmless anyway.
      if (!Fail(PackStep::Cleanup)) Remove(files.journal);
      journal.Close();
      ClearError();
      OpenMemofile(name);
      if (CurrentDbfArea()->Memo == nullptr) {
        failed = "Memo file not found: " + name + " [PackMemofile]";
        return EngineError.number != 0 ? EngineError.number : platform::dos::kFileNotFound;
      }
      return 0;
    }
    // The old state again: the texts before, the journal and then the copy
    // gone, the old file open.  When that fails too, the reopen finishes the
    // pack instead, or else the memo file stays closed until an open can.
    const std::vector<FieldChange> written(changes.changes.begin(),
                                           changes.changes.begin() + static_cast<std::ptrdiff_t>(touched));
    uint16_t undo =
        WriteFieldTexts(area, written, false, "memo-pack.undo-record", touched, Fail(PackStep::Undo) ? 0 : SIZE_MAX);
    // A write that failed may have changed nothing: what counts is what the
    // fields hold.
    if (undo != 0 && std::all_of(written.begin(), written.end(),
                                 [&](const FieldChange& c) { return StoredText(area, c) == c.before; }))
      undo = 0;
    if (undo == 0) undo = area.File.Flush();
    if (undo == 0) undo = Remove(files.journal);
    journal.Close();
    if (undo == 0) Remove(files.copy);
    if (undo != 0 && CurrentDbfArea()->Memo != nullptr) CloseMemofile();
    if (CurrentDbfArea()->Memo == nullptr) OpenMemofile(name);
    ClearError();
    return code;
  }();
  if (failure != 0) {
    MemoError(failure, failed);
    return false;
  }
  return true;
}

}  // namespace xbase
