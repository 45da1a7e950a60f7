#include "xbase/memo/memo_lines.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "xbase/engine/area.h"
#include "xbase/engine/byte_order.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/memo/memo_file.h"
#include "xbase/memo/memo_write.h"

namespace xbase {

int32_t MemoLineCount = 1;

namespace {

constexpr int kEnd = 3;  // end of the memo as the reader delivers it
constexpr std::size_t kMinChunk = 512;
constexpr std::size_t kLineMax = 255;

bool linesReady = false;
std::vector<std::optional<std::string>> lineTable;  // index n for line n
std::vector<uint8_t> marks;                          // index n for line n
bool marksReady = false;

std::size_t TableSize() { return std::size_t{MemoMaxLines} + 1; }

bool InTable(int32_t n) { return n >= 1 && n <= MemoMaxLines && static_cast<std::size_t>(n) < lineTable.size(); }

// Reads one memo a chunk at a time into the upper half of a two-chunk
// buffer; the lower half keeps the chunk before, so that the word wrap can
// step back over a whole line.  The chunk is never below 512 bytes, whatever
// the block size, so one line (at most 255 characters) always fits behind.
class BlockReader {
 public:
  BlockReader(TDbfArea& area, MemoFileRecord& memo) : area_(area), memo_(memo) {}

  bool Start(uint64_t offset) {
    chunk_ = std::max<std::size_t>(memo_.blockSize, kMinChunk);
    uint8_t head[8] = {};
    std::size_t got = 0;
    if (memo_.file.ReadAtMost(offset, head, 8, got) != 0 || got == 0) return false;
    const bool foxPro = LayoutOf(memo_) == MemoLayout::FoxPro;
    header_ = foxPro || (head[0] == 0xFF && head[1] == 0xFF && head[2] == 8 && head[3] == 0);
    buffer_.assign(2 * chunk_, kEnd);
    base_ = offset;
    next_ = offset;
    if (header_) {
      if (got < 8) return false;
      if (foxPro) {
        total_ = ReadBE32(&head[4]);
      } else {
        total_ = std::max<int64_t>(static_cast<int64_t>(ReadLE32(&head[4])) - 8, 0);
      }
      remaining_ = total_;
      next_ = offset + 8;
    }
    dataStart_ = static_cast<int64_t>(chunk_);
    index_ = static_cast<int64_t>(chunk_) - 1;
    return Fill(header_ ? chunk_ - 8 : chunk_);
  }

  int Next() {
    if (ended_) return kEnd;
    if (header_ && delivered_ >= total_) return End();
    ++index_;
    if (index_ >= validEnd_) {
      // The chunk of data read last goes right below the new one, so that
      // the two are contiguous also after a first fill that was shorter
      // than a chunk (a block header came before it).
      const int64_t chunk = static_cast<int64_t>(chunk_);
      const int64_t shift = validEnd_ - chunk;
      if (shift > 0) std::copy(buffer_.begin() + shift, buffer_.begin() + validEnd_, buffer_.begin());
      std::fill(buffer_.begin() + chunk, buffer_.end(), kEnd);
      dataStart_ -= shift;
      index_ = chunk;
      if (!Fill(chunk_) || validEnd_ == chunk) return End();
    }
    const uint8_t c = buffer_[static_cast<std::size_t>(index_)];
    if (c == kEnd || (!header_ && c == 0x1A)) return End();
    ++delivered_;
    return c;
  }

  // Steps back one character, so that the last one delivered comes again;
  // false at the start of the data or of the buffer.
  bool StepBack() {
    if (ended_ || index_ < std::max<int64_t>(dataStart_, 0)) return false;
    --index_;
    --delivered_;
    return true;
  }

  bool failed() const { return failed_; }

 private:
  int End() {
    ended_ = true;
    return kEnd;
  }

  // Reads up to `want` bytes (no more than the rest of a header memo) into
  // the upper half.
  bool Fill(std::size_t want) {
    if (header_) want = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(want), remaining_));
    std::size_t got = 0;
    if (want > 0 && memo_.file.ReadAtMost(next_, buffer_.data() + chunk_, want, got) != 0) {
      failed_ = true;
      got = 0;
    }
    if (got > 0 && area_.ReadHook) {
      HookInStretches(area_.ReadHook, base_, next_, reinterpret_cast<char*>(buffer_.data() + chunk_), got);
    }
    next_ += got;
    if (header_) remaining_ -= static_cast<int64_t>(got);
    validEnd_ = static_cast<int64_t>(chunk_ + got);
    return !failed_;
  }

  TDbfArea& area_;
  MemoFileRecord& memo_;
  std::size_t chunk_ = kMinChunk;
  std::vector<uint8_t> buffer_;
  bool header_ = false;
  bool ended_ = false;
  bool failed_ = false;
  uint64_t base_ = 0;  // file offset of the memo's first block
  uint64_t next_ = 0;
  int64_t total_ = -1;
  int64_t remaining_ = -1;
  int64_t delivered_ = 0;
  int64_t index_ = -1;
  int64_t validEnd_ = 0;
  int64_t dataStart_ = 0;
};

// Splits off one line of at most width - 1 characters: 0 a piece without an
// end (wrapped, or the text ended), 1 ended by CR, 2 ended by 0x8D, 3 the
// end.  A line feed right after a line end is consumed; one elsewhere stays
// in the text.  A wrapped line ends after the blanks that follow its last
// whole word (also past the width, up to a line's 255 characters, when the
// line is full before them) and the next line starts with the next word; the
// pieces always join to the text read.
int SplitLine(BlockReader& reader, int width, std::string& line) {
  if (width < 2 || width > 255) width = 255;
  const std::size_t longest = static_cast<std::size_t>(width) - 1;
  line.clear();
  for (;;) {
    const int c = reader.Next();
    if (c == kEnd) return line.empty() ? 3 : 0;
    if (c == 13 || c == 0x8D) {
      if (reader.Next() != 10) reader.StepBack();
      return c == 13 ? 1 : 2;
    }
    if (line.size() < longest) {
      line.push_back(static_cast<char>(c));
      continue;
    }
    // c does not fit.  A blank ends the line with the blanks after it (as
    // many as a line holds), so that the next line starts with the next
    // word; otherwise c (and the part of a word before it) starts the next
    // line.
    if (c == ' ') {
      line.push_back(' ');
      while (line.size() < kLineMax) {
        const int next = reader.Next();
        if (next != ' ') {
          if (next != kEnd) reader.StepBack();
          break;
        }
        line.push_back(' ');
      }
      return 0;
    }
    std::size_t keep = longest;
    const std::size_t blank = line.find_last_of(' ');
    if (blank != std::string::npos) keep = blank + 1;
    for (std::size_t back = line.size() - keep + 1; back > 0; --back) reader.StepBack();
    line.resize(keep);
    return 0;
  }
}

}  // namespace

bool LinesReady() { return linesReady; }

bool InitLineTable() {
  lineTable.assign(TableSize(), std::nullopt);
  linesReady = true;
  return true;
}

void FreeLines(bool freeTable) {
  for (auto& entry : lineTable) entry.reset();
  MemoLineCount = 1;
  if (freeTable) {
    lineTable.clear();
    lineTable.shrink_to_fit();
    linesReady = false;
  }
}

void SetLine(std::string_view text, int32_t n) {
  if (!InTable(n)) return;
  lineTable[static_cast<std::size_t>(n)] = std::string(text.substr(0, kLineMax));
}

void FreeLine(int32_t n) {
  if (InTable(n)) lineTable[static_cast<std::size_t>(n)].reset();
}

const std::string* MemoLine(int32_t n) {
  if (!InTable(n) || !lineTable[static_cast<std::size_t>(n)]) return nullptr;
  return &*lineTable[static_cast<std::size_t>(n)];
}

bool MarksReady() { return marksReady; }

void AllocateMarks() {
  marks.assign(TableSize(), 0);
  marksReady = true;
}

void FreeMarks() {
  marks.clear();
  marks.shrink_to_fit();
  marksReady = false;
}

uint8_t LineMark(int32_t n) {
  return n >= 0 && static_cast<std::size_t>(n) < marks.size() ? marks[static_cast<std::size_t>(n)] : 0;
}

void SetLineMark(int32_t n, uint8_t mark) {
  if (n >= 0 && static_cast<std::size_t>(n) < marks.size()) marks[static_cast<std::size_t>(n)] = mark;
}

bool GetMemo(int32_t block, uint8_t lineLimit) {
  if (CheckMemoArea("GetMemo")) return false;
  TDbfArea& area = *CurrentDbfArea();
  MemoFileRecord& memo = *area.Memo;
  if (!linesReady) InitLineTable();
  FreeLines(false);
  const int width = MemoWrap ? MemoWrapWidth + 1 : 254;
  AllocateMarks();
  if (block == 0) return true;

  const std::string where = MemoLabel() + " Record # " + std::to_string(RecNo()) + " [GetMemo]";
  const uint64_t offset = static_cast<uint64_t>(block < 0 ? -int64_t{block} : int64_t{block}) * memo.blockSize;
  uint64_t size = 0;
  if (const uint16_t rc = memo.file.Size(size); rc != 0) {
    MemoError(rc, MemoLabel());
    return false;
  }
  if (offset + 1 >= size) {
    MemoError(1003, where);
    return false;
  }
  BlockReader reader(area, memo);
  if (!reader.Start(offset)) {
    FreeMarks();
    MemoError(30, MemoLabel());
    return false;
  }
  int32_t current = 1;
  std::string line;
  for (;;) {
    const int code = SplitLine(reader, width, line);
    if (code == 3) break;
    if (lineLimit > 0 && MemoLineCount > lineLimit) break;
    if (current <= MemoMaxLines) {
      SetLineMark(current, code == 1 ? 13 : code == 2 ? 0x8D : 0);
      SetLine(line, current);
      ++current;
      ++MemoLineCount;
    }
  }
  if (MemoLineCount > 1) --MemoLineCount;
  if (reader.failed()) {
    MemoError(30, MemoLabel());
    return false;
  }
  return true;
}

int32_t CloseMemo(int32_t oldBlock, std::string_view pending) {
  if (CheckMemoArea("EditMemo/CloseMemo")) return 0;
  MemoFileRecord& memo = *CurrentMemo();
  const int32_t lines = std::min<int32_t>(MemoLineCount - (pending.empty() ? 0 : 1), MemoMaxLines);
  std::string text;
  for (int32_t n = 1; n <= lines; ++n) {
    if (const std::string* line = MemoLine(n)) text += *line;
    text += "\r\n";
  }
  text += pending;
  FreeMarks();
  if (text.empty()) return 0;
  if (LayoutOf(memo) == MemoLayout::Dbase3) {
    const int32_t freeKB = DiskFreeKB(memo.fileName);
    if (freeKB <= static_cast<int32_t>((text.size() + 1) / 1024)) {
      MemoError(1004, memo.fileName);
      return 0;
    }
  }
  return RewriteMemoText(std::move(text), oldBlock, "EditMemo/CloseMemo");
}

}  // namespace xbase
