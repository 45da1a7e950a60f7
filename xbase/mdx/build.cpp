#include "xbase/mdx/build.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/os/file.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/navigation.h"
#include "xbase/engine/record.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/compiler.h"
#include "xbase/expr/driver.h"
#include "xbase/expr/keys.h"
#include "xbase/mdx/block.h"
#include "xbase/mdx/header.h"
#include "xbase/mdx/open.h"
#include "xbase/mdx/order.h"

namespace xbase {

using namespace mdx;

namespace {

std::function<void()> g_progress;
int g_progressSteps = 0;

constexpr std::size_t kOutputPages = 64;  // pages written to the index file at once

[[noreturn]] void ThrowIo(uint16_t code, std::string_view what, const std::string& path) {
  throw EInOutError(code, "I/O error " + std::to_string(code) + " " + std::string(what) + " " + path);
}

// The run file: created private to this user by UniqueFilename, removed
// however the build ends.
class RunFile {
 public:
  RunFile() = default;
  ~RunFile() {
    file_.Close();
    if (!path_.empty()) std::remove(path_.c_str());
  }
  RunFile(const RunFile&) = delete;
  RunFile& operator=(const RunFile&) = delete;

  // 0 or the failing code (stored with its message).
  uint16_t Create() {
    path_ = UniqueFilename();
    if (path_.empty()) return EngineError.number != 0 ? EngineError.number : platform::dos::kGeneralFailure;
    if (uint16_t rc = platform::File::Open(path_, platform::OpenAccess::ReadWrite, platform::ShareMode::Exclusive,
                                           file_);
        rc != 0) {
      SetError(rc, "Cannot open sort file " + path_ + " [MakeIndex]");
      return rc;
    }
    return 0;
  }
  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Path() const { return path_; }
  void Write(uint64_t at, const uint8_t* bytes, std::size_t n) {
    if (uint16_t rc = file_.WriteAt(at, bytes, n); rc != 0) ThrowIo(rc, "writing", path_);
  }
  uint16_t Read(uint64_t at, uint8_t* bytes, std::size_t n) const { return file_.ReadAt(at, bytes, n); }

 private:
  std::string path_;
  platform::File file_;
};

// The keys a built page takes: a quarter of its room (at least one key)
// stays free, so that keys added later find room in their page instead of
// splitting it, and the file grows with the keys.  A tag whose keys all fit
// one page is built as that one page.
uint16_t BuildFill(uint16_t keysPerPage, int32_t records) {
  if (records <= keysPerPage || keysPerPage < 2) return keysPerPage;
  return static_cast<uint16_t>(keysPerPage - std::max(1, keysPerPage / 4));
}

// One tag's build.
class TagBuild {
 public:
  TagBuild(TTagContext& tag, TExprRecord* forExpr, PagePlacement* placement)
      : tag_(tag),
        forExpr_(forExpr),
        placement_(placement),
        area_(*CurrentDbfArea()),
        g_(tag.Geometry()),
        fill_(BuildFill(g_.keysPerPage, area_.RecCount)),
        keyLength_(tag.KeyLength()),
        sortBytes_(keyLength_ + 4u) {}

  int32_t Run(bool& forSatisfied);

 private:
  // ---- Sort records: the key, then the record number ----
  uint32_t RecordOf(const uint8_t* sortRecord) const {
    uint32_t r;
    std::memcpy(&r, sortRecord + keyLength_, 4);
    return r;
  }
  bool Before(const uint8_t* a, const uint8_t* b) const {
    if (const int c = tag_.compare(a, b, keyLength_); c != 0) return c < 0;
    return RecordOf(a) < RecordOf(b);
  }

  bool CheckDiskSpace();
  void Progress() {
    if (!g_progress || remaining_ <= 0) return;
    --remaining_;
    // A copy: the procedure may install another one while it runs.
    const std::function<void()> step = g_progress;
    step();
  }
  void ReadTable(bool& forSatisfied);
  void SortRun();
  void WriteRun();
  // The sorted stream, from memory or from the merge of the runs; nullptr
  // at its end (or after a failure, stored).
  const uint8_t* NextSorted();
  bool PrepareMerge();
  bool Advance(std::size_t run);

  // ---- Pages ----
  void AddToPages(const uint8_t* sortRecord);
  uint32_t EmitPage(IndexNode& page);
  void FlushOutput();
  uint32_t FinishPages();

  TTagContext& tag_;
  TExprRecord* forExpr_;
  PagePlacement* placement_;  // nullptr: the pages go to the end of the file
  TDbfArea& area_;
  PageGeometry g_;
  uint16_t fill_;  // keys a built page takes
  uint16_t keyLength_;
  std::size_t sortBytes_;
  MdxBlock* block_ = nullptr;

  uint32_t interval_ = 2;
  int remaining_ = 0;

  std::vector<uint8_t> runBuffer_;   // the sort records of the current run
  std::vector<uint16_t> order_;      // their order once sorted
  std::size_t count_ = 0;            // records in the current run
  std::size_t runs_ = 0;             // runs written
  uint64_t runBytes_ = 0;            // bytes of the run file
  RunFile runFile_;
  std::vector<uint8_t> runOutput_;

  // The merge: one slice of the run buffer per run, a heap of runs by
  // their current record.
  struct RunState {
    uint64_t next = 0, end = 0;
    uint8_t* slice = nullptr;
    std::size_t bytes = 0, position = 0;
  };
  std::vector<RunState> merge_;
  std::vector<std::size_t> heap_;
  std::size_t sliceBytes_ = 0;
  std::size_t streamed_ = 0;  // in-memory stream position
  bool started_ = false;

  std::vector<IndexNode> levels_;  // the page being filled at each level, 0 the leaves
  std::vector<uint8_t> output_;
  std::size_t outputPages_ = 0;
  uint32_t pageNumber_ = 0;     // of the next page written (in pages of 1024 bytes)
  uint32_t firstOutput_ = 0;    // page number of the first page in the output buffer
};

bool TagBuild::CheckDiskSpace() {
  const uint64_t n = static_cast<uint64_t>(std::max(area_.RecCount, 0));
  const uint64_t perPage = fill_;
  uint64_t pages = 0;
  // One page per keys-per-page keys at each level, and one more, up to
  // levels above the root.
  for (uint64_t at = n;; at /= perPage) {
    pages += at / perPage + 1;
    if (at == 0) break;
  }
  auto check = [](uint64_t bytes, const std::string& path) {
    const uint64_t needed = bytes / 1024;
    const int32_t available = DiskFreeKB(path);
    if (needed <= static_cast<uint64_t>(available)) return true;
    SetError(227, "Available disk space: " + std::to_string(available) + " KBytes;" + "needed: " +
                      std::to_string(needed) + " KBytes [MakeIndex]");
    return false;
  };
  if (!check(pages * kPageBytes, block_->fileName)) return false;
  // The runs go to the temporary folder.
  return !runFile_.IsOpen() || check(n * sortBytes_, runFile_.Path());
}

void TagBuild::SortRun() {
  order_.resize(count_);
  for (std::size_t i = 0; i < count_; ++i) order_[i] = static_cast<uint16_t>(i);
  const uint8_t* base = runBuffer_.data();
  std::sort(order_.begin(), order_.end(), [&](uint16_t a, uint16_t b) {
    return Before(base + a * sortBytes_, base + b * sortBytes_);
  });
}

void TagBuild::WriteRun() {
  SortRun();
  const std::size_t chunk = std::max<std::size_t>(kBuildBufferBytes / 2 / sortBytes_, 1) * sortBytes_;
  runOutput_.resize(chunk);
  std::size_t used = 0;
  for (uint16_t i : order_) {
    std::memcpy(runOutput_.data() + used, runBuffer_.data() + i * sortBytes_, sortBytes_);
    used += sortBytes_;
    if (used == chunk) {
      runFile_.Write(runBytes_, runOutput_.data(), used);
      runBytes_ += used;
      used = 0;
    }
  }
  if (used > 0) {
    runFile_.Write(runBytes_, runOutput_.data(), used);
    runBytes_ += used;
  }
  ++runs_;
  count_ = 0;
}

void TagBuild::ReadTable(bool& forSatisfied) {
  const std::size_t recordLength = area_.RecordLength;
  const std::size_t chunk = kBuildBufferBytes / 2 / recordLength * recordLength;
  std::vector<char> buffer(chunk);
  const int32_t total = area_.RecCount;
  std::size_t used = 0, held = 0;  // bytes of the buffer taken, and read
  uint64_t offset = area_.HeaderLength;
  area_.Record.resize(recordLength);
  for (int32_t i = 1; i <= total; ++i) {
    if (static_cast<uint32_t>(i) % interval_ == 0) Progress();
    if (used == held) {
      const uint64_t left = static_cast<uint64_t>(total - i + 1) * recordLength;
      held = static_cast<std::size_t>(std::min<uint64_t>(chunk, left));
      std::size_t got = 0;
      if (uint16_t rc = area_.File.ReadAtMost(offset, buffer.data(), held, got); rc != 0)
        ThrowIo(rc, "reading", area_.FileName);
      if (got < held) ThrowIo(platform::dos::kReadError, "reading", area_.FileName);
      offset += held;
      TranslateRecord(false, area_.Oem, area_.ReadHook, held, recordLength, buffer.data());
      used = 0;
    }
    // The expressions see this record as the area's current one.
    std::memcpy(area_.Record.data(), buffer.data() + used, recordLength);
    area_.RecNo = i;
    used += recordLength;
    if (forExpr_ != nullptr) {
      if (!EvaluateForCondition(forExpr_)) continue;
      forSatisfied = true;
    }
    if (count_ == kRunRecords) {
      if (!runFile_.IsOpen() && runFile_.Create() != 0) return;
      WriteRun();
    }
    uint8_t* record = runBuffer_.data() + count_ * sortBytes_;
    std::memcpy(record, MakeTagKey(tag_), keyLength_);
    const uint32_t number = static_cast<uint32_t>(i);
    std::memcpy(record + keyLength_, &number, 4);
    ++count_;
  }
}

bool TagBuild::Advance(std::size_t index) {
  RunState& run = merge_[index];
  run.position += sortBytes_;
  if (run.position < run.bytes) return true;
  run.position = 0;
  run.bytes = static_cast<std::size_t>(std::min<uint64_t>(sliceBytes_, run.end - run.next));
  if (run.bytes == 0) return false;
  if (uint16_t rc = runFile_.Read(run.next, run.slice, run.bytes); rc != 0 || run.bytes % sortBytes_ != 0) {
    SetError(rc != 0 ? rc : platform::dos::kReadError, "Error reading sort file " + runFile_.Path() + " [MakeIndex]");
    run.bytes = 0;
    return false;
  }
  run.next += run.bytes;
  return true;
}

bool TagBuild::PrepareMerge() {
  // The run buffer is shared out among the runs.
  const std::size_t perRun = std::max<std::size_t>(kRunRecords / runs_, 1);
  sliceBytes_ = perRun * sortBytes_;
  runBuffer_.resize(std::max(runBuffer_.size(), sliceBytes_ * runs_));
  const uint64_t runLength = static_cast<uint64_t>(kRunRecords) * sortBytes_;
  merge_.resize(runs_);
  auto later = [&](std::size_t a, std::size_t b) {
    return Before(merge_[b].slice + merge_[b].position, merge_[a].slice + merge_[a].position);
  };
  for (std::size_t j = 0; j < runs_; ++j) {
    RunState& run = merge_[j];
    run.next = j * runLength;
    run.end = std::min<uint64_t>(run.next + runLength, runBytes_);
    run.slice = runBuffer_.data() + j * sliceBytes_;
    run.position = run.bytes = 0;  // an empty slice: Advance reads the first one
    if (Advance(j)) {
      heap_.push_back(j);
      std::push_heap(heap_.begin(), heap_.end(), later);
    } else if (EngineError.number != 0) {
      return false;
    }
  }
  return true;
}

const uint8_t* TagBuild::NextSorted() {
  if (runs_ == 0) {
    if (streamed_ == order_.size()) return nullptr;
    return runBuffer_.data() + order_[streamed_++] * sortBytes_;
  }
  auto later = [&](std::size_t a, std::size_t b) {
    return Before(merge_[b].slice + merge_[b].position, merge_[a].slice + merge_[a].position);
  };
  // The run whose record was taken last moves on first.
  if (started_ && !heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const std::size_t run = heap_.back();
    if (Advance(run)) {
      std::push_heap(heap_.begin(), heap_.end(), later);
    } else {
      heap_.pop_back();
      if (EngineError.number != 0) return nullptr;
    }
  }
  started_ = true;
  if (heap_.empty()) return nullptr;
  const RunState& top = merge_[heap_.front()];
  return top.slice + top.position;
}

uint32_t TagBuild::EmitPage(IndexNode& page) {
  page.ClearCountHigh();
  // The pages a placement keeps are passed over; the output buffer holds
  // pages that follow each other in the file.
  while (placement_ != nullptr && placement_->Kept(pageNumber_)) {
    FlushOutput();
    ++pageNumber_;
  }
  if (outputPages_ == kOutputPages) FlushOutput();
  if (outputPages_ == 0) firstOutput_ = pageNumber_;
  std::memcpy(output_.data() + outputPages_ * kPageBytes, page.bytes.data(), kPageBytes);
  ++outputPages_;
  const uint32_t block = pageNumber_++ * (kPageBytes / kBlockBytes);
  if (placement_ != nullptr) placement_->next = pageNumber_;
  return block;
}

void TagBuild::FlushOutput() {
  if (outputPages_ == 0) return;
  if (uint16_t rc = block_->file.WriteAt(uint64_t{firstOutput_} * kPageBytes, output_.data(), outputPages_ * kPageBytes);
      rc != 0)
    ThrowIo(rc, "writing", block_->fileName);
  outputPages_ = 0;
}

void TagBuild::AddToPages(const uint8_t* sortRecord) {
  IndexNode& leaf = levels_[0];
  if (leaf.Count() == fill_) {
    // A leaf that took its keys goes out; its last key bounds it in the
    // level above, and a level above that fills up goes out in turn.
    std::array<uint8_t, kMaxKeyLength> last{};
    std::memcpy(last.data(), leaf.Key(g_, leaf.Count() - 1), keyLength_);
    for (std::size_t level = 0;; ++level) {
      const uint32_t block = EmitPage(levels_[level]);
      if (level > 0) levels_[level] = IndexNode{};
      if (level + 1 == levels_.size()) levels_.emplace_back();
      IndexNode& up = levels_[level + 1];
      const int n = up.Count();
      up.SetNumber(g_, n, block);
      if (n < fill_) {
        std::memcpy(up.MutableKey(g_, n), last.data(), keyLength_);
        up.SetCount(static_cast<uint16_t>(n + 1));
        break;
      }
    }
    levels_[0] = IndexNode{};
  }
  IndexNode& page = levels_[0];
  const int n = page.Count();
  page.SetNumber(g_, n, RecordOf(sortRecord));
  std::memcpy(page.MutableKey(g_, n), sortRecord, keyLength_);
  page.SetCount(static_cast<uint16_t>(n + 1));
}

uint32_t TagBuild::FinishPages() {
  // The leaf, then every level that holds keys, each taking the page
  // written just before as its rightmost child.
  uint32_t block = EmitPage(levels_[0]);
  for (std::size_t level = 1; level < levels_.size(); ++level) {
    IndexNode& page = levels_[level];
    if (page.Count() == 0) continue;
    page.SetNumber(g_, page.Count(), block);
    block = EmitPage(page);
  }
  FlushOutput();
  return block;
}

int32_t TagBuild::Run(bool& forSatisfied) {
  forSatisfied = false;
  block_ = tag_.block;
  if (block_ == nullptr || !block_->file.IsOpen()) {
    SetError(221, "Index file not open [MakeIndex]");
    return 0;
  }
  const std::size_t recordLength = area_.RecordLength;
  if (recordLength == 0 || kBuildBufferBytes / 2 / recordLength == 0) {
    SetError(266, "Record of " + std::to_string(recordLength) + " bytes too long to index (at most " +
                      std::to_string(kBuildBufferBytes / 2) + ") [MakeIndex]");
    return 0;
  }
  // A table of more than one run sorts through the run file.
  if (static_cast<uint64_t>(std::max(area_.RecCount, 0)) > kRunRecords && runFile_.Create() != 0) return 0;
  if (!CheckDiskSpace()) return 0;

  if (g_progressSteps == 0) SetIndexProgress({}, 0);
  if (g_progress) {
    interval_ = std::max<uint32_t>(2, 2 * static_cast<uint32_t>(area_.RecCount / g_progressSteps));
    remaining_ = g_progressSteps;
  }
  runBuffer_.resize(kRunRecords * sortBytes_);

  {
    KeepCurrentRecord kept(area_);
    ReadTable(forSatisfied);
  }
  if (EngineError.number != 0) return 0;
  if (runs_ == 0) {
    SortRun();
  } else {
    if (count_ > 0) WriteRun();
    order_ = {};
    if (!PrepareMerge()) return 0;
  }

  if (placement_ != nullptr) {
    pageNumber_ = placement_->next;
  } else {
    uint64_t size = 0;
    if (uint16_t rc = block_->file.Size(size); rc != 0) ThrowIo(rc, "reading", block_->fileName);
    pageNumber_ = static_cast<uint32_t>((size + kPageBytes - 1) / kPageBytes);
  }
  output_.resize(kOutputPages * kPageBytes);
  levels_.assign(1, IndexNode{});
  // A unique tag keeps the first record of each key; the first key is
  // always kept, whatever its bytes.
  const bool unique = tag_.anchor.Unique();
  std::array<uint8_t, kMaxKeyLength> previous{};
  bool havePrevious = false;
  uint32_t k = 0;
  while (const uint8_t* record = NextSorted()) {
    ++k;
    if (k % interval_ == 0) Progress();
    if (unique) {
      if (havePrevious && tag_.compare(record, previous.data(), keyLength_) == 0) continue;
      std::memcpy(previous.data(), record, keyLength_);
      havePrevious = true;
    }
    AddToPages(record);
  }
  if (EngineError.number != 0) return 0;
  while (remaining_ > 0 && g_progress) Progress();
  const uint32_t root = FinishPages();
  if (EngineError.number != 0) return 0;
  return static_cast<int32_t>(root);
}

// ---- Tag definitions ----

std::string UpperName(std::string_view name) {
  std::string upper = AllTrim(name).substr(0, kTagNameMax);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

struct Expressions {
  TExprRecord* key = nullptr;
  TExprRecord* condition = nullptr;
  ~Expressions() {
    FreeExpr(key);
    FreeExpr(condition);
    CurrentExpr = nullptr;
  }
};

void PutText(AnchorNode& anchor, std::size_t at, std::string_view text) {
  std::memcpy(&anchor.bytes[at], text.data(), std::min(text.size(), kExprTextBytes - 1));
}

bool Fail(uint16_t code, const std::string& message) {
  SetError(code, message);
  return false;
}

// Sets or clears the update mark in the header copy.  A build keeps it set
// in the file from the header's first write to its last, so that a build
// that fails or is cut short leaves no file that passes for an index.
void MarkUnfinished(MdxBlock& block, bool set) {
  WriteLE32(block.header->data() + kHdrUpdateMark, set ? kUpdateMarkSet : 0);
  block.headerDirty = true;
}

// Closes the index file on the way out of an exception; a failure of its own
// gives way to the one under way.
void CloseQuietly(MdxBlock& block) {
  try {
    CloseMdxFile(block);
  } catch (const EInOutError&) {
    block.file.Close();
    FreeMdxHeader(block);
  }
}

}  // namespace

void SetIndexProgress(std::function<void()> procedure, int steps) {
  g_progress = std::move(procedure);
  g_progressSteps = g_progress ? std::max(steps, 0) : 0;
  if (g_progressSteps == 0) g_progress = nullptr;
}

ScopedIndexProgress::ScopedIndexProgress(std::function<void()> procedure, int steps)
    : previous_(g_progress), previousSteps_(g_progressSteps) {
  SetIndexProgress(std::move(procedure), steps);
}

ScopedIndexProgress::~ScopedIndexProgress() { SetIndexProgress(std::move(previous_), previousSteps_); }

int32_t BuildTag(TTagContext& tag, TExprRecord* forExpr, bool& forSatisfied, PagePlacement* placement) {
  TagBuild build(tag, forExpr, placement);
  return build.Run(forSatisfied);
}

bool AddIndexTag(const TTagDef& def) {
  ClearError();
  CurrentExpr = nullptr;
  MdxBlock* block = CurrentMdxBlock();
  if (block == nullptr || !block->header || !block->file.IsOpen())
    return Fail(221, "Index file not open [AddIndexTag()]");
  const std::string name = UpperName(def.name);
  const std::string forText = TrimRightStr(def.forExpr);
  if (!forText.empty()) {
    if (uint16_t rc = CheckForExpr(forText); rc != 0)
      return Fail(rc, "Invalid FOR expression for " + name + " [AddIndexTag()]");
    // Deleting and recalling a record leave its keys alone: such a tag
    // would go on listing what it no longer admits.
    if (NormalizeExprText(forText).find("DELETED(") != std::string::npos)
      return Fail(220, "A FOR condition may not test DELETED(): deleting or recalling a record does not update "
                       "the tag " + name + " [AddIndexTag()]");
  }
  if (def.keyExpr.size() > kExprTextBytes - 1 || forText.size() > kExprTextBytes - 1)
    return Fail(300, "Expression longer than 220 characters for " + name + " [AddIndexTag()]");
  bool replaces = false;
  for (int t = 1; t <= std::min(MdxTagCount(*block), kMaxTags); ++t) replaces = replaces || TagNameOf(*block, t) == name;
  if (!replaces && MdxTagCount(*block) >= kMaxTags)
    return Fail(220, "No room for a 48th tag: " + name + " [AddIndexTag()]");

  Expressions expressions;
  expressions.key = AssignExpr(def.keyExpr);
  if (expressions.key == nullptr) return false;  // the compiler's error stands
  TTagContext work;
  work.block = block;
  work.keyExpr = expressions.key;
  work.descending = def.descending;
  work.keyType = expressions.key->resultType;
  work.compare = KeyCompareFor(work.keyType, work.descending);
  if (work.keyType != 'C' && work.keyType != 'D' && work.keyType != 'N' && work.keyType != 'F')
    return Fail(254, "Wrong parser return type [AddIndexTag()]");
  work.characterKey = work.keyType == 'C';
  const std::size_t keyLength = work.keyType == 'C' ? BlankRecordTextLength(expressions.key)
                                : work.keyType == 'D' ? 8
                                                      : sizeof(BcdKey);
  if (keyLength < 1 || keyLength > kMaxKeyLength)
    return Fail(266, "Incorrect key length: Must be 1 to 100. [AddIndexTag()]");

  AnchorNode& a = work.anchor;
  const uint16_t itemLength = ItemLengthFor(static_cast<uint16_t>(keyLength));
  a.bytes[kAncFlags] = static_cast<uint8_t>(kFlagAlways | (def.descending ? kFlagDescending : 0) |
                                            (def.unique ? kFlagUnique : 0));
  a.bytes[kAncKeyType] = static_cast<uint8_t>(work.keyType);
  WriteLE16(&a.bytes[kAncKeyLength], static_cast<uint16_t>(keyLength));
  WriteLE16(&a.bytes[kAncKeysPerPage], KeysPerPageFor(itemLength));
  WriteLE16(&a.bytes[kAncDoubleKeys], work.keyType == 'D' ? 1 : 0);
  WriteLE16(&a.bytes[kAncItemLength], itemLength);
  a.bytes[kAncUnique] = def.unique ? 1 : 0;
  PutText(a, kAncKeyText, def.keyExpr);
  if (!forText.empty()) {
    expressions.condition = AssignExpr(forText);
    if (expressions.condition == nullptr) return false;
    a.bytes[kAncHasFor] = 1;
    PutText(a, kAncForText, forText);
  }

  bool forSatisfied = false;
  const int32_t root = BuildTag(work, expressions.condition, forSatisfied);
  if (root <= 0) return false;
  // A new index file starts from the current record as the file holds it.
  if (const TDbfArea& area = *CurrentDbfArea(); area.RecNo >= 1 && area.RecNo <= area.RecCount) IndexGo(area.RecNo);
  a.SetRoot(static_cast<uint32_t>(root));
  if (!forText.empty()) a.bytes[kAncForHasKeys] = forSatisfied ? 1 : 0;

  // The tag header goes after the pages; the tag joins the file only once
  // its header is written.  The index file failing here fails the build, as
  // a page that cannot be written does: the file would pass for whole
  // without the tag.
  uint64_t size = 0;
  if (uint16_t rc = block->file.Size(size); rc != 0) ThrowIo(rc, "reading", block->fileName);
  const uint32_t headerBlock = static_cast<uint32_t>((size + kPageBytes - 1) / kPageBytes * (kPageBytes / kBlockBytes));
  std::array<uint8_t, kPageBytes> image{};
  std::memcpy(image.data(), a.bytes.data(), kAnchorBytes);
  if (uint16_t rc = block->file.WriteAt(BlockToOffset(headerBlock), image.data(), image.size()); rc != 0)
    ThrowIo(rc, "writing the tag header of " + name + " to", block->fileName);
  if (!AddTagEntry(*block, name, headerBlock, work.keyType))
    return Fail(220, "No room for a 48th tag: " + name + " [AddIndexTag()]");
  MarkFileEnd(*block, headerBlock);
  return true;
}

bool MakeIndex(const std::vector<TTagDef>& tags, std::string_view fileName) {
  if (CheckInUse("MakeIndex")) return false;
  const std::string name = IndexFileFor(fileName);
  CloseIndexes();
  TDbfArea& area = *CurrentDbfArea();
  bool reopened = false;
  if (!area.Exclusive) {
    {
      DeferErrors deferred;
      EraseFiles(name);
    }
    if (EngineError.number == platform::dos::kAccessDenied || EngineError.number == platform::dos::kSharingViolation) {
      // Another workstation has the old index open: only an exclusive table
      // keeps it away while the file is made again.
      ClearError();
      if (ReopenExclusive(true) != 0) return Fail(225, area.FileName + " MakeIndex(" + name + ")");
      reopened = true;
    }
    ClearError();
  }
  // Back to shared use however the build ends.
  auto reopenShared = [&]() -> uint16_t {
    if (!reopened) return 0;
    reopened = false;
    return ReopenExclusive(false);
  };
  bool built = true;
  // A build that ends early leaves no file behind: what it wrote is
  // erased, or (when that fails) keeps the mark of an unfinished build.
  const auto dropFile = [&] { RunQuietly([&] { EraseFiles(name); }); };
  try {
    if (FileExist(name)) EraseFiles(name);
    MdxBlock& block = *CurrentMdxBlock(true);
    if (uint16_t rc = CreateMdxHeader(block, name); rc != 0) {
      CloseQuietly(block);
      ThrowIo(rc, "creating", name);
    }
    try {
      MarkUnfinished(block, true);
      FlushMdxHeader(block);
      // Each tag starts with the error cleared: the first failure is kept
      // to be the error of the whole build.
      uint16_t failure = 0;
      std::string message;
      for (const TTagDef& def : tags) {
        if (AllTrim(def.name).empty()) break;
        if (AddIndexTag(def) && EngineError.number == 0) continue;
        if (built) {
          failure = EngineError.number;
          message = EngineError.message;
        }
        built = false;
      }
      if (!built && EngineError.number == 0) SetError(failure != 0 ? failure : 254, message);
      // The table the keys were read from and the tags' pages and headers
      // reach the disk before the file header that lists the tags: after a
      // power cut the file lists a tag only with its pages (also when a tag
      // whose expression failed is left out and the others are kept).
      uint16_t rc = area.File.Flush();
      if (rc == 0) rc = block.file.Flush();
      if (rc != 0) ThrowIo(rc, "writing", name);
      // The tags that were built, and the end of the mark, in one write.
      MarkUnfinished(block, false);
      CloseMdxFile(block);
    } catch (...) {
      CloseQuietly(block);
      throw;
    }
  } catch (const EInOutError& e) {
    // A hard failure of the files is the build's failure like any other:
    // stored, and MakeIndex answers false.
    dropFile();
    reopenShared();
    SetError(e.Code(), std::string(e.what()) + " [MakeIndex]");
    return false;
  } catch (...) {
    dropFile();
    reopenShared();
    throw;
  }
  if (uint16_t rc = reopenShared(); rc != 0 && EngineError.number == 0) {
    SetError(rc, "Cannot_Reopen_Database_Sharable MakeIndex(" + name + ")");
    return false;
  }
  return built && EngineError.number == 0;
}

bool MakeAndSetIndex(const std::vector<TTagDef>& tags, std::string_view fileName) {
  if (!MakeIndex(tags, fileName)) return false;
  return SetIndexTo(fileName);
}

bool IndexOnExpr(std::string_view keyExpr, std::string_view fileName) {
  TTagDef tag;
  tag.name = "dummy_tag";
  tag.keyExpr = std::string(keyExpr.substr(0, kExprTextBytes - 1));
  return MakeAndSetIndex({tag}, fileName);
}

void Reindex() {
  if (CheckInUse("Reindex") || IndexNotOpen("Reindex")) return;
  const std::string fileName = MdxFileName();
  if (fileName.empty()) return;
  const std::string controlling = CurrentTagName().substr(0, kTagNameMax);
  Set_Order_To(1);
  // Each tag as its header holds it: the texts as stored compile as they
  // did when the tag was opened.
  const MdxBlock& block = *CurrentMdxBlock();
  std::vector<TTagDef> tags;
  for (int slot = 1; slot <= kOrderSlots; ++slot) {
    const TTagContext* tag = CurrentTag(slot);
    if (tag == nullptr) continue;
    TTagDef def;
    def.name = TagNameOf(block, tag->tagNumber);
    def.keyExpr = tag->anchor.KeyText().value_or(tag->keyText);
    if (tag->anchor.HasFor()) def.forExpr = tag->anchor.ForText().value_or(tag->forText);
    def.descending = tag->anchor.Descending();
    def.unique = (tag->anchor.Flags() & kFlagUnique) != 0;
    tags.push_back(std::move(def));
  }
  if (!MakeAndSetIndex(tags, fileName)) return;
  SetOrderToTag(controlling);
}

}  // namespace xbase
