#include "xbase/memo/memo_stream.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "xbase/engine/area.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/crash_points.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/record.h"
#include "xbase/engine/workarea.h"
#include "xbase/memo/memo_file.h"
#include "xbase/memo/memo_write.h"

namespace xbase {

namespace {

constexpr int64_t kChunk = 32767;
// Reads pass the read hook whole stretches (kMemoHookStretch).
constexpr uint64_t kStretch = kMemoHookStretch;
constexpr int32_t kUnknownBlocks = std::numeric_limits<int32_t>::max();

// Clears the descriptor; a write stream's append lock goes with it.
void Reset(MemoFileRecord& memo) {
  memo.stream = BlobDescriptor{};
  UnlockMemoAppend(AppendLockHolder::Stream);
}

uint64_t MemoBase(const MemoFileRecord& memo) { return uint64_t(memo.stream.block) * memo.blockSize; }

// Reads n bytes at a file offset inside the memo, through the read hook.
uint16_t ReadPiece(const TDbfArea& area, MemoFileRecord& memo, uint64_t at, char* out, std::size_t n) {
  if (!area.ReadHook) return memo.file.ReadAt(at, out, n);
  const uint64_t base = MemoBase(memo);
  uint64_t fileSize = 0;
  if (uint16_t rc = memo.file.Size(fileSize); rc != 0) return rc;
  std::vector<char> stretch(kStretch);
  for (std::size_t done = 0; done < n;) {
    const uint64_t pos = at + done;
    const uint64_t start = std::max(base + (pos - base) / kStretch * kStretch, memo.stream.dataStart);
    const uint64_t end = std::min(base + ((pos - base) / kStretch + 1) * kStretch, fileSize);
    if (end <= pos) return platform::dos::kReadError;
    if (uint16_t rc = memo.file.ReadAt(start, stretch.data(), end - start); rc != 0) return rc;
    area.ReadHook(stretch.data(), end - start);
    const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(end - pos, n - done));
    std::copy_n(stretch.data() + (pos - start), take, out + done);
    done += take;
  }
  return 0;
}

// Writes n bytes at a file offset inside the memo, through the write hook.
uint16_t WritePiece(const TDbfArea& area, MemoFileRecord& memo, uint64_t at, char* bytes, std::size_t n) {
  if (area.WriteHook) HookInStretches(area.WriteHook, MemoBase(memo), at, bytes, n);
  return memo.file.WriteAt(at, bytes, n);
}

// Decides the translation on the first non-empty piece.
bool Translating(BlobDescriptor& d, const char* piece, std::size_t n) {
  if (d.translate == -1 && n > 0) d.translate = LooksLikeText(piece, n) ? 1 : 0;
  return d.translate == 1;
}

}  // namespace

bool LooksLikeText(const char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 32 && c != 9 && c != 10 && c != 13 && c != 15 && c != 20 && c != 21) return false;
  }
  return true;
}

bool BlobError(uint16_t code, std::string_view operation) {
  if (code == 0) return false;
  MemoFileRecord* memo = CurrentMemo();
  const int32_t block = memo ? memo->stream.block : 0;
  if (memo) Reset(*memo);
  const TDbfArea* area = CurrentDbfArea();
  MemoError(code, std::to_string(block) + " " + MemoLabel() + " Record # " +
                      std::to_string(area ? area->RecNo : 0) + " [" + std::string(operation) + "]");
  return true;
}

int32_t OpenBlobStream(bool translate, int32_t block, uint8_t mode, int32_t size) {
  if (CheckMemoArea("CreateBlobDescriptor")) return 0;
  // A stream whose memo could not be finished is the failure reported.
  if (!FinishWriteStream()) return 0;
  MemoFileRecord& memo = *CurrentMemo();
  Reset(memo);
  if (translate) memo.stream.translate = -1;
  return CreateBlobDescriptor(block, mode, size);
}

int32_t CreateBlobDescriptor(int32_t block, uint8_t mode, int32_t size) {
  if (CheckMemoArea("CreateBlobDescriptor")) return 0;
  // A write stream still open is finished before its descriptor is used
  // again (OpenBlobStream has done so).
  if (!FinishWriteStream()) return 0;
  MemoFileRecord& memo = *CurrentMemo();
  BlobDescriptor& d = memo.stream;
  const std::string op = "CreateBlobDescriptor";
  const int64_t wanted = std::llabs(int64_t{block});
  d.block = static_cast<int32_t>(std::min<int64_t>(wanted, kUnknownBlocks));
  d.mode = mode;
  const MemoLayout layout = LayoutOf(memo);

  if (mode == kBlobRead) {
    uint64_t fileSize = 0;
    if (BlobError(memo.file.Size(fileSize), op)) return 0;
    const uint64_t offset = uint64_t(wanted) * memo.blockSize;
    if (wanted < 1 || offset + 1 >= fileSize) {
      BlobError(1003, op);
      return 0;
    }
    uint8_t head[8] = {};
    std::size_t got = 0;
    if (BlobError(memo.file.ReadAtMost(offset, head, 8, got), op)) return 0;
    d.headerLength = 0;
    d.size = -1;
    if (layout == MemoLayout::FoxPro) {
      if (got < 8) {
        BlobError(platform::dos::kReadError, op);
        return 0;
      }
      d.size = ReadBE32(head + 4);
      d.headerLength = 8;
    } else if (got == 8 && head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00) {
      // The stored length counts the 8 header bytes.
      const int64_t stored = ReadLE32(head + 4);
      if (stored < 8) {
        BlobError(1003, op);
        return 0;
      }
      d.size = stored - 8;
      d.headerLength = 8;
    }
    d.dataStart = offset + d.headerLength;
    if (d.size >= 0 && d.dataStart + uint64_t(d.size) > fileSize) {
      BlobError(1003, op);
      return 0;
    }
  } else if (mode == kBlobWrite) {
    if (size > 0) {
      d.size = size;
      if (DiskFreeKB(memo.fileName) <= size / 1024) {
        BlobError(1004, op);
        return 0;
      }
    }
    const int64_t offset = LockMemoPadAndSeekEOF(op);
    if (offset == 0) {
      Reset(memo);
      return 0;
    }
    int64_t first = offset / memo.blockSize;
    if (layout == MemoLayout::Dbase4) {
      const int64_t needed = size > 0 ? BlocksFor(int64_t{size} + 8, memo.blockSize) : kUnknownBlocks;
      first = FindSpace(static_cast<int32_t>(std::min<int64_t>(needed, kUnknownBlocks)), " [" + op + "]");
      if (first == 0) {
        Reset(memo);
        return 0;
      }
      // A memo of known size: the blocks it does not use go back when the
      // stream ends, and the memo it replaces is freed once its record
      // holds the new one (never before: the old memo stays whole).
      if (size > 0) {
        d.taken = static_cast<int32_t>(needed);
        d.replaces = static_cast<int32_t>(std::min<int64_t>(wanted, kUnknownBlocks));
      }
    }
    d.block = static_cast<int32_t>(first);
    d.headerLength = 8;
    d.dataStart = uint64_t(first) * memo.blockSize + 8;
  } else {
    Reset(memo);
    return 0;
  }
  // The lock the start took is the stream's until it ends.
  if (mode == kBlobWrite) PassMemoAppendLock(AppendLockHolder::Stream);
  d.active = true;
  return layout == MemoLayout::Dbase3 ? -d.block : d.block;
}

int32_t ReadBlobStream(void* buffer, int32_t count) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || !memo->stream.active || memo->stream.mode != kBlobRead || count < 1) return 0;
  BlobDescriptor& d = memo->stream;
  const TDbfArea& area = *CurrentDbfArea();
  uint64_t fileSize = 0;
  if (BlobError(memo->file.Size(fileSize), "ReadBlobStream")) return 0;
  const uint64_t from = d.dataStart + uint64_t(d.position);
  int64_t n = from >= fileSize ? 0 : std::min<int64_t>(count, int64_t(fileSize - from));
  if (d.size >= 0) n = std::min<int64_t>(n, d.size - d.position);
  if (n < 1) return 0;

  char* out = static_cast<char*>(buffer);
  int64_t delivered = 0;
  bool ended = false;
  while (delivered < n && !ended) {
    const std::size_t piece = static_cast<std::size_t>(std::min(kChunk, n - delivered));
    char* bytes = out + delivered;
    if (BlobError(ReadPiece(area, *memo, from + uint64_t(delivered), bytes, piece), "ReadBlobStream")) return 0;
    // The end mark first: what follows it is no part of the memo, neither
    // for the text test nor for the translation.
    std::size_t len = piece;
    if (d.size < 0) {
      const char* mark = std::find(bytes, bytes + piece, '\x1A');
      if (mark != bytes + piece) {
        len = static_cast<std::size_t>(mark - bytes);
        ended = true;
      }
    }
    if (Translating(d, bytes, len)) platform::OemToAnsiBuf(bytes, len);
    delivered += int64_t(len);
  }
  d.position += delivered;
  if (ended) d.size = d.position;
  return static_cast<int32_t>(delivered);
}

int32_t WriteBlobStream(const void* buffer, int32_t count) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || !memo->stream.active || memo->stream.mode != kBlobWrite || count < 1) return 0;
  BlobDescriptor& d = memo->stream;
  const TDbfArea& area = *CurrentDbfArea();
  int64_t n = count;
  if (d.size > 0) n = std::min<int64_t>(n, d.size - d.position);
  if (n < 1) return 0;
  const char* in = static_cast<const char*>(buffer);
  // Text that code page 437 lacks would be stored as lookalikes: it is
  // refused, and the stream ends, before any of it is written.
  if (Translating(d, in, static_cast<std::size_t>(std::min(kChunk, n))) &&
      platform::FirstAnsiNotInOem(std::string_view(in, static_cast<std::size_t>(n))) != std::string_view::npos) {
    const std::string what = "the memo of record " + std::to_string(area.RecNo);
    const auto before = static_cast<std::size_t>(d.position);
    Reset(*memo);
    CheckOemText(std::string_view(in, static_cast<std::size_t>(n)), what, "WriteBlobStream", before);
    return 0;
  }
  std::vector<char> piece;
  for (int64_t done = 0; done < n;) {
    const std::size_t len = static_cast<std::size_t>(std::min(kChunk, n - done));
    piece.assign(in + done, in + done + len);
    if (Translating(d, piece.data(), len)) platform::AnsiToOemBuf(piece.data(), len);
    const uint64_t at = d.dataStart + uint64_t(d.position + done);
    if (BlobError(WritePiece(area, *memo, at, piece.data(), len), "WriteBlobStream")) return 0;
    done += int64_t(len);
  }
  d.position += n;
  d.highest = std::max(d.highest, d.position);
  return static_cast<int32_t>(n);
}

int32_t SeekBlobStream(int32_t offset, uint16_t origin) {
  MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || !memo->stream.active || memo->stream.block == 0 || memo->stream.mode == 0) return 0;
  BlobDescriptor& d = memo->stream;
  int64_t target = d.position;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = d.position + offset; break;
    case 2:
      if (d.size > 0) {
        target = d.size + offset;
      } else if (d.mode == kBlobRead) {
        // Read on to the end mark to learn the size, then come back.
        const BlobDescriptor saved = d;
        std::vector<char> scratch(kStretch);
        while (memo->stream.active && ReadBlobStream(scratch.data(), int32_t(kStretch)) > 0) {
        }
        if (!memo->stream.active) return 0;  // a read failed and was reported
        const int64_t found = memo->stream.size;
        memo->stream = saved;
        memo->stream.size = found;
        target = found + offset;
      }
      break;
    default: break;
  }
  if (target < 0) target = 0;
  target = std::min<int64_t>(target, std::numeric_limits<int32_t>::max());
  memo->stream.position = target;
  return static_cast<int32_t>(target);
}

bool DestroyBlobDescriptor() {
  if (CheckMemoArea("DestroyBlobDescriptor")) return false;
  MemoFileRecord& memo = *CurrentMemo();
  BlobDescriptor& d = memo.stream;
  bool ok = true;
  if (d.active && d.mode == kBlobWrite) {
    // The stream is over; its memo is finished by a write like any other,
    // whose failure lets the lock go before it is reported (and may raise).
    d.active = false;
    PassMemoAppendLock(AppendLockHolder::Write);
    // The header counts every byte written, also when the stream was sought
    // back before it ended.
    const std::string op = "DestroyBlobDescriptor";
    const int64_t used = d.highest > 0 ? BlocksFor(d.highest + 8, memo.blockSize) : 0;
    if (d.highest > 0) ok = WriteGroupHeaderAt(d.block, d.highest);
    // Blocks set aside for a memo of known size and not used by it (all of
    // them when nothing was written) are free again.
    if (ok && used < d.taken)
      ok = FreeBlocks(static_cast<int32_t>(d.block + used), (d.taken - used) * memo.blockSize, op, true);
    ok = ok && FinishMemoWrite(op);
    // A flush that fails ends the stream before it is reported.
    if (ok && BlobError(memo.file.Flush(), op)) return false;
    UnlockMemoAppend();
    if (ok && d.highest > 0) {
      RememberReplacedMemo({d.replaces, d.block, used});
      Reset(memo);
      CrashPoint("memo written");
      return true;
    }
  }
  Reset(memo);
  return ok;
}

bool FinishWriteStream() {
  const MemoFileRecord* memo = CurrentMemo();
  if (memo == nullptr || !memo->stream.active || memo->stream.mode != kBlobWrite) return true;
  return DestroyBlobDescriptor();
}

}  // namespace xbase
