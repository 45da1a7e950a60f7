/*
 * Lets a memo be read and written as a text device of lines. Assign makes a MemoTextFile for the
 * current area's memo. Reset or Append loads the memo into a shared line table, and Rewrite starts
 * an empty one; only one file at a time may hold that table, and activeFile records which. Reading
 * turns table lines into text in buffer_, while writing collects text in buffer_ and InOut cuts it
 * into table lines. Close stores those lines as a new memo and hands its block back through the
 * caller's reference.
 */
#include "xbase/memo/memo_device.h"

#include <algorithm>
#include <exception>

#include "xbase/engine/area.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/memo/memo_file.h"
#include "xbase/memo/memo_lines.h"
#include "xbase/memo/memo_write.h"

namespace xbase {

namespace {

// Writes are turned into table lines each time the buffer fills to this size.
constexpr std::size_t kBufferSize = 255;
// A line that reaches this length without a line end is stored with mark 0, and the text goes on
// in the next line.
constexpr std::size_t kPendingMax = 254;
// A line with mark 13 is cut to 253 characters before CR LF is added, so buffer_ never exceeds
// 255.
constexpr std::size_t kReadLineMax = 253;

// The one memo text file that holds the line table.
const MemoTextFile* activeFile = nullptr;

// Makes the file's area current for the length of a routine.
class InArea {
 public:
  // keep_ is built before this body runs, so it sees the area that was current before the switch.
  explicit InArea(uint8_t area) { CurrentArea = area; }

 private:
  KeepCurrentArea keep_;
};

// Lets line-by-line callers read a memo; NextLine uses file_ unchecked, so Open must have
// succeeded first.
class DeviceLineReader : public MemoLineReader {
 public:
  explicit DeviceLineReader(int32_t block) : block_(block) {}
  bool Open() {
    file_ = MemoTextFile::Assign(block_);
    return file_ != nullptr && file_->Reset() == kMemoDeviceOk;
  }
  bool NextLine(std::string& line) override { return file_->ReadLine(line); }

 private:
  int32_t block_;
  std::unique_ptr<MemoTextFile> file_;
};

}  // namespace

MemoTextFile::MemoTextFile(int32_t& block, uint8_t area, const MemoFileRecord* memo)
    : block_(&block), area_(area), memo_(memo) {}

MemoTextFile::~MemoTextFile() {
  if (mode_ == Mode::Closed) return;
  // Close() reports its failures; nothing may leave a destructor, so here
  // they are only stored for the caller, and never over a failure that is
  // already on its way.
  if (std::uncaught_exceptions() > 0) {
    RunQuietly([this] { Close(); });
    return;
  }
  DeferErrors deferred;
  try {
    Close();
  } catch (...) {
  }
}

// Captures the area and its memo record, so that later calls can tell whether that table closed;
// nullptr when CheckMemoArea reports a problem.
std::unique_ptr<MemoTextFile> MemoTextFile::Assign(int32_t& block) {
  if (CheckMemoArea("AssignMemo")) return nullptr;
  return std::unique_ptr<MemoTextFile>(new MemoTextFile(block, CurrentArea, CurrentMemo()));
}

// A table reopened in the same area with another memo record counts as closed.
bool MemoTextFile::TableStillOpen() const {
  const TDbfArea* area = AreaAt(area_);
  return area != nullptr && area->Memo == memo_;
}

int MemoTextFile::Reset() { return Open(true, false); }
int MemoTextFile::Rewrite() { return Open(false, false); }
int MemoTextFile::Append() { return Open(false, true); }

int MemoTextFile::Open(bool input, bool append) {
  // The line table is shared, so a second open file is refused.
  if (activeFile != nullptr && activeFile != this) return kMemoDeviceAccessDenied;
  if (!TableStillOpen()) return kMemoDeviceNotAssigned;
  InArea in(area_);
  opened_ = true;
  buffer_.clear();
  position_ = 0;
  pending_.clear();
  afterLineEnd_ = false;
  if (input || append) {
    if (!LinesReady() && !InitLineTable()) return kMemoDeviceNoMemory;
    if (!GetMemo(*block_, 0)) return kMemoDeviceReadError;
    cursor_ = 1;
    if (append) {
      cursor_ = MemoLineCount + 1;
      const std::string* first = MemoLine(1);
      if (MemoLineCount == 1 && (first == nullptr || first->empty())) cursor_ = 1;
      MemoLineCount = cursor_ - 1;
    }
  } else {
    FreeLines(true);
    if (!InitLineTable()) return kMemoDeviceNoMemory;
    cursor_ = 1;
    MemoLineCount = 0;
  }
  if (!MarksReady()) AllocateMarks();
  mode_ = input ? Mode::Input : Mode::Output;
  activeFile = this;
  return kMemoDeviceOk;
}

int MemoTextFile::InOut() {
  if (!LinesReady()) return kMemoDeviceNotInput;
  if (mode_ == Mode::Input) {
    buffer_.clear();
    position_ = 0;
    // Line 1 absent: the memo is empty.  Empty pieces without a line end
    // are skipped, so that they do not read as the end.
    if (MemoLine(1) == nullptr) return kMemoDeviceOk;
    // Empty lines with mark 0 yield no text, so the loop goes on to the next line rather than
    // report the end.
    while (buffer_.empty() && cursor_ <= MemoLineCount) {
      const std::string* line = MemoLine(cursor_);
      const uint8_t mark = LineMark(cursor_);
      ++cursor_;
      const std::string text = line ? *line : std::string();
      if (mark == 13) {
        buffer_ = text.substr(0, kReadLineMax) + "\r\n";
      } else {
        buffer_ = text;
      }
    }
    return kMemoDeviceOk;
  }
  if (mode_ != Mode::Output) return kMemoDeviceNotAssigned;
  // Every line end in the piece ends a line; CR LF (or 0x8D LF) is one end,
  // also when the pair is split between two pieces.
  auto store = [this](uint8_t mark) {
    // Past MemoMaxLines nothing is stored and the caller reports a write error.
    if (cursor_ > MemoMaxLines) return false;
    SetLine(pending_, cursor_);
    SetLineMark(cursor_, mark);
    ++cursor_;
    pending_.clear();
    return true;
  };
  int code = kMemoDeviceOk;
  for (const char ch : buffer_) {
    const auto c = static_cast<uint8_t>(ch);
    if (c == '\n' && afterLineEnd_) {
      afterLineEnd_ = false;
      continue;
    }
    if (c == '\r' || c == '\n' || c == 0x8D) {
      if (!store(c == 0x8D ? 0x8D : 13)) {
        code = kMemoDeviceWriteError;
        break;
      }
      // A CR or 0x8D lets a following LF be absorbed; an LF does not, so LF LF makes two lines.
      afterLineEnd_ = c != '\n';
      continue;
    }
    afterLineEnd_ = false;
    // With 254 characters pending, the next character first stores them as a line with mark 0.
    if (pending_.size() >= kPendingMax && !store(0)) {
      code = kMemoDeviceWriteError;
      break;
    }
    pending_.push_back(ch);
  }
  // Unfinished text in pending_ is counted as a line although it is stored only by Close.
  MemoLineCount = cursor_ - 1 + (pending_.empty() ? 0 : 1);
  buffer_.clear();
  position_ = 0;
  return code;
}

bool MemoTextFile::Refill() {
  InArea in(area_);
  return InOut() == kMemoDeviceOk && !buffer_.empty();
}

bool MemoTextFile::Eof() {
  if (mode_ != Mode::Input || !TableStillOpen()) return true;
  if (position_ < buffer_.size()) return false;
  return !Refill();
}

bool MemoTextFile::ReadLine(std::string& line) {
  line.clear();
  if (Eof()) return false;
  for (;;) {
    if (position_ >= buffer_.size() && !Refill()) break;
    const char c = buffer_[position_++];
    if (c == '\r') {
      if (position_ < buffer_.size() || Refill()) {
        // Refill sets position_ back to 0, so this looks at the first character of the new buffer.
        if (buffer_[position_] == '\n') ++position_;
      }
      break;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  return true;
}

int MemoTextFile::Write(std::string_view text) {
  if (mode_ != Mode::Output) return kMemoDeviceNotAssigned;
  if (!TableStillOpen()) return kMemoDeviceNotAssigned;
  InArea in(area_);
  for (const char c : text) {
    buffer_.push_back(c);
    if (buffer_.size() == kBufferSize)
      if (const int code = InOut(); code != kMemoDeviceOk) return code;
  }
  return kMemoDeviceOk;
}

int MemoTextFile::WriteLine(std::string_view text) {
  const int code = Write(text);
  return code != kMemoDeviceOk ? code : Write("\r\n");
}

int MemoTextFile::Close() {
  if (mode_ == Mode::Closed) return kMemoDeviceOk;
  int code = kMemoDeviceOk;
  const bool open = TableStillOpen();
  {
    InArea in(area_);
    if (mode_ == Mode::Output) {
      if (!open) {
        code = kMemoDeviceNotAssigned;
      } else if (!buffer_.empty()) {
        code = InOut();
      }
      // The caller's block changes only when the new memo was written.
      if (code == kMemoDeviceOk) {
        // pending_ goes to CloseMemo as the last, unfinished line.
        const int32_t written = CloseMemo(*block_, pending_);
        // A zero block is a failure only when there were lines to write; with none it stands for
        // an empty memo.
        if (written == 0 && MemoLineCount > 0) {
          code = kMemoDeviceWriteError;
        } else {
          *block_ = written;
          if (FlushAfterWrite) FlushMemo();
        }
      }
    }
    FreeLines(true);
    FreeMarks();
  }
  buffer_.clear();
  pending_.clear();
  mode_ = Mode::Closed;
  if (activeFile == this) activeFile = nullptr;
  return code;
}

// nullptr when the area has no usable memo or loading it fails.
std::unique_ptr<MemoLineReader> AssignMemo(int32_t& block) {
  auto reader = std::make_unique<DeviceLineReader>(block);
  if (!reader->Open()) return nullptr;
  return reader;
}

}  // namespace xbase
