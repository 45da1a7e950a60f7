// The engine's table work beside shapelib and raw-I/O baselines, at 10^3
// (smoke), 10^4, 10^5 and 10^6 rows, each in exclusive and in shared use.
// Rates are wall-clock.  bench/report.py runs every benchmark several times
// and turns the runs into one table of medians, spreads and time ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <shapefil.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "xbase/dataset/file_dataset.h"
#include "xbase/engine/engine.h"
#include "xbase/memo/memo.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;
using bench::CheckEngine;
using bench::Column;
using bench::CreateTable;
using bench::Folder;
using bench::StartOnce;

// NAME C30, CITY C20, CODE C10, AMOUNT N12.2, QTY N8, BORN D, ACTIVE L,
// RATE N10.4, NOTE C40, MEMO1 M.  shapelib tables have no memo field.
constexpr Column kSchema[] = {{"NAME", 'C', 30, 0},   {"CITY", 'C', 20, 0},  {"CODE", 'C', 10, 0},
                              {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 8, 0},    {"BORN", 'D', 8, 0},
                              {"ACTIVE", 'L', 1, 0},  {"RATE", 'N', 10, 4},  {"NOTE", 'C', 40, 0},
                              {"MEMO1", 'M', 10, 0}};
constexpr int kColumns = static_cast<int>(std::size(kSchema));
constexpr int kShapelibColumns = kColumns - 1;  // no memo
constexpr int kAmount = 3;
constexpr int kQty = 4;
constexpr int kActive = 6;
constexpr int kNote = 8;

// The record length of that schema: the deletion byte and the fields.
constexpr std::size_t RecordLength() {
  std::size_t length = 1;
  for (const Column& c : kSchema) length += static_cast<std::size_t>(c.length);
  return length;
}
constexpr std::size_t kRecordLength = RecordLength();

// The values of row i, the same for our tables and shapelib's.  Names are
// unsorted: a multiplicative scramble of the row number.  The note ends with
// the row number, which the check of concurrent appends reads back.
std::string NameOf(int64_t i) { return "Name " + std::to_string((i * 2654435761LL) % 1000003); }
constexpr std::string_view kNotePrefix = "a note of some length for row ";

struct Row {
  explicit Row(int64_t i)
      : name(NameOf(i)),
        city("City " + std::to_string(i % 977)),
        code("C" + std::to_string(i % 10007)),
        amount(static_cast<double>(i % 100000) / 100.0),
        qty(static_cast<int32_t>(i % 1000000)),
        year(1950 + static_cast<int>(i % 50)),
        month(1 + static_cast<int>(i % 12)),
        day(1 + static_cast<int>(i % 28)),
        active(i % 3 != 0),
        rate(static_cast<double>(i % 10000) / 10000.0),
        note(std::string(kNotePrefix) + std::to_string(i)) {}
  std::string name, city, code;
  double amount;
  int32_t qty;
  int year, month, day;
  bool active;
  double rate;
  std::string note;
};

// Record numbers 1..n in a scrambled order that visits each once.  n is a
// power of ten, which the odd multiplier not divisible by 5 is prime to.
int32_t RandomRecord(int64_t k, int64_t n) { return static_cast<int32_t>(k * 2654435761LL % n + 1); }

void FillRow(ConvertedRecord& image, int64_t i) {
  const Row row(i);
  image.SetText(0, row.name);
  image.SetText(1, row.city);
  image.SetText(2, row.code);
  image.SetNumber(kAmount, row.amount);
  image.SetInteger(kQty, row.qty);
  image.SetText(5, DateText(row.year, row.month, row.day));
  image.SetLogical(kActive, row.active);
  image.SetNumber(7, row.rate);
  image.SetText(kNote, row.note);
}

constexpr int kMemoField = 9;
constexpr int64_t kRowsPerMemo = 1000;  // memo text on a few rows

// Appends rows first, first + step, ... below `end`.  Shared, each row is
// appended under the append lock, taken for that row alone (as a form posts
// a new row); a lock that another process holds is tried again.
void AppendOurs(const std::string& path, int64_t end, bool shared, int64_t first = 0, int64_t step = 1) {
  UseTable(path, UseOptions().Exclusive(!shared));
  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  for (int64_t i = first; i < end; i += step) {
    ClearRecord();
    FillRow(image, i);
    if (i % kRowsPerMemo == 0) {
      std::string memo = "A memo of row " + std::to_string(i) + " with a few words in it.";
      image.SetMemoBlock(kMemoField, AddMemo(memo));
    }
    if (shared) {
      while (!ALock()) sched_yield();
    }
    Append();
    if (shared) Unlock();
  }
  CloseArea();
}

// A filled table of n rows, made once per size.
std::string FilledTable(int64_t n) {
  static std::map<int64_t, std::string> tables;
  auto it = tables.find(n);
  if (it != tables.end()) return it->second;
  const std::string path = CreateTable("filled" + std::to_string(n), kSchema);
  AppendOurs(path, n, false);
  return tables[n] = path;
}

// A copy of the filled table that replace benchmarks change.
std::string ChangedTable(int64_t n) {
  static std::map<int64_t, std::string> tables;
  auto it = tables.find(n);
  if (it != tables.end()) return it->second;
  const std::string from = FilledTable(n);
  const std::string path = Folder() + "/changed" + std::to_string(n) + ".dbf";
  fs::copy_file(from, path, fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(from).replace_extension(".dbt"), fs::path(path).replace_extension(".dbt"),
                fs::copy_options::overwrite_existing);
  return tables[n] = path;
}

// Reads every field of the current record from the image, as a caller that
// shows the row does.
int64_t ReadAll(const ConvertedRecord& image) {
  int64_t sum = 0;
  for (int f : {0, 1, 2, 5, kNote}) {
    const std::string_view text = image.Text(static_cast<std::size_t>(f));
    sum += static_cast<int64_t>(text.size()) + (text.empty() ? 0 : text[0]);
  }
  sum += static_cast<int64_t>(image.Number(kAmount) + image.Number(7));
  sum += image.Integer(kQty) + image.Logical(kActive) + image.MemoBlock(kMemoField);
  return sum;
}

void RunAppend(benchmark::State& state, bool shared) {
  StartOnce();
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable("append", kSchema);
    state.ResumeTiming();
    AppendOurs(path, n, shared);
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_OursAppendExclusive(benchmark::State& state) { RunAppend(state, false); }
void BM_OursAppendShared(benchmark::State& state) { RunAppend(state, true); }

// The row numbers of a table's notes: how often each of 0..n-1 is there;
// false when a note holds something else.
bool CountRows(const std::string& path, int64_t n, std::vector<int>& seen) {
  seen.assign(static_cast<std::size_t>(n), 0);
  UseTable(path, UseOptions().Exclusive());
  const ConvertedRecord& image = *CurrentDbfArea()->Converted;
  bool ok = true;
  for (GoTop(); !dEOF() && ok; SKIP(1)) {
    std::string_view note = image.Text(kNote);
    while (!note.empty() && note.back() == ' ') note.remove_suffix(1);
    int64_t i = -1;
    ok = note.starts_with(kNotePrefix) &&
         std::from_chars(note.data() + kNotePrefix.size(), note.data() + note.size(), i).ec == std::errc() &&
         i >= 0 && i < n;
    if (ok) ++seen[static_cast<std::size_t>(i)];
  }
  CloseArea();
  return ok;
}

// Four processes append a quarter of the rows each to one shared table,
// every row under the append lock; afterwards every row must be there
// exactly once.
constexpr int kAppenders = 4;

void BM_OursAppendFourShared(benchmark::State& state) {
  StartOnce();
  const int64_t n = state.range(0);
  std::string failure;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable("append4", kSchema);
    state.ResumeTiming();
    std::vector<pid_t> children;
    for (int k = 0; k < kAppenders; ++k) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        AppendOurs(path, n, true, k, kAppenders);
        ::_exit(EngineError.pending != 0 || EngineError.number != 0 ? 1 : 0);
      }
      if (pid > 0) children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        failure = "an appending process failed";
    }
    state.PauseTiming();
    if (children.size() != kAppenders) failure = "fork failed";
    std::vector<int> seen;
    if (!CountRows(path, n, seen)) failure = "a row that no process appended";
    for (int64_t i = 0; i < n && failure.empty(); ++i)
      if (seen[static_cast<std::size_t>(i)] != 1)
        failure = "row " + std::to_string(i) + " is there " + std::to_string(seen[static_cast<std::size_t>(i)]) + " times";
    state.ResumeTiming();
  }
  CheckEngine(state);
  if (!failure.empty() && !state.error_occurred()) state.SkipWithError(failure.c_str());
  state.SetItemsProcessed(state.iterations() * n);
}

// Runs `pass` once per iteration over `path` of the benchmark's size, opened
// exclusive or shared, with its converted record.
template <typename Pass>
void OverTable(benchmark::State& state, const std::string& path, bool shared, Pass pass) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    UseTable(path, UseOptions().Exclusive(!shared));
    pass(*CurrentDbfArea()->Converted, n);
    CloseArea();
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * n);
}

template <typename Pass>
void OverFilledTable(benchmark::State& state, bool shared, Pass pass) {
  StartOnce();
  OverTable(state, FilledTable(state.range(0)), shared, pass);
}

// A caller's own walk: every record read with every field.
void RunScan(benchmark::State& state, bool shared) {
  int64_t sum = 0;
  OverFilledTable(state, shared, [&sum](const ConvertedRecord& image, int64_t) {
    for (GoTop(); !dEOF(); SKIP(1)) sum += ReadAll(image);
  });
  benchmark::DoNotOptimize(sum);
}

void BM_OursScanExclusive(benchmark::State& state) { RunScan(state, false); }
void BM_OursScanShared(benchmark::State& state) { RunScan(state, true); }

// n jumps to record numbers in a scrambled order, every field read.
void RunRandomRead(benchmark::State& state, bool shared) {
  int64_t sum = 0;
  OverFilledTable(state, shared, [&sum](const ConvertedRecord& image, int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
      GO(RandomRecord(k, n));
      sum += ReadAll(image);
    }
  });
  benchmark::DoNotOptimize(sum);
}

void BM_OursRandomReadExclusive(benchmark::State& state) { RunRandomRead(state, false); }
void BM_OursRandomReadShared(benchmark::State& state) { RunRandomRead(state, true); }

// One field changed on every row; shared, each row under its record lock.
void RunReplace(benchmark::State& state, bool shared) {
  StartOnce();
  bool locked = true;
  OverTable(state, ChangedTable(state.range(0)), shared, [&](ConvertedRecord& image, int64_t) {
    for (GoTop(); !dEOF() && locked; SKIP(1)) {
      locked = !shared || RLock();  // nobody else holds it
      image.SetInteger(kQty, image.Integer(kQty) + 1);
      Replace();
      if (shared) Unlock();
    }
  });
  if (!locked && !state.error_occurred()) state.SkipWithError("a record lock failed");
}

void BM_OursReplaceExclusive(benchmark::State& state) { RunReplace(state, false); }
void BM_OursReplaceShared(benchmark::State& state) { RunReplace(state, true); }

// A filter that lets 1 row in 100 through; the rows it passes are read.
void RunFilteredWalk(benchmark::State& state, bool shared) {
  int64_t sum = 0, visible = 0;
  OverFilledTable(state, shared, [&](const ConvertedRecord& image, int64_t) {
    Set_Filter_ToCB([&image] { return image.Integer(kQty) % 100 == 0; });
    for (GoTop(); !dEOF(); SKIP(1)) {
      sum += ReadAll(image);
      ++visible;
    }
  });
  if (visible != state.iterations() * ((state.range(0) + 99) / 100) && !state.error_occurred())
    state.SkipWithError("the filter passed another number of rows");
  benchmark::DoNotOptimize(sum);
}

void BM_OursFilteredWalkExclusive(benchmark::State& state) { RunFilteredWalk(state, false); }
void BM_OursFilteredWalkShared(benchmark::State& state) { RunFilteredWalk(state, true); }

void RunLocate(benchmark::State& state, bool shared) {
  const std::string wanted = NameOf(state.range(0) - 1);  // on the last row: the search reads them all
  bool found = true;
  OverFilledTable(state, shared, [&](const ConvertedRecord&, int64_t) {
    found = LocateField("NAME", wanted, false, false) && found;
  });
  if (!found && !state.error_occurred()) state.SkipWithError("the last row's name was not found");
}

void BM_OursLocateExclusive(benchmark::State& state) { RunLocate(state, false); }
void BM_OursLocateShared(benchmark::State& state) { RunLocate(state, true); }

// Writes `count` memos of `bytes` bytes each through memo streams, then
// reads them all back: one benchmark per direction and size.
constexpr int kMemoCount = 200;

std::string MemoText(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) text += "Statement of net worth, line of memo text. ";
  text.resize(bytes);
  return text;
}

std::vector<int32_t> WriteMemos(const std::string& text) {
  std::vector<int32_t> blocks;
  for (int k = 0; k < kMemoCount; ++k) {
    const int32_t block = OpenBlobStream(true, 0, kBlobWrite, static_cast<int32_t>(text.size()));
    WriteBlobStream(text.data(), static_cast<int32_t>(text.size()));
    DestroyBlobDescriptor();
    blocks.push_back(block);
  }
  return blocks;
}

void BM_OursMemoWrite(benchmark::State& state) {
  StartOnce();
  const std::string text = MemoText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable("memo", kSchema);
    UseTable(path, UseOptions().Exclusive());
    state.ResumeTiming();
    WriteMemos(text);
    CloseArea();
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * kMemoCount);
  state.SetBytesProcessed(state.iterations() * kMemoCount * state.range(0));
}

void BM_OursMemoRead(benchmark::State& state) {
  StartOnce();
  const std::string text = MemoText(static_cast<std::size_t>(state.range(0)));
  const std::string path = CreateTable("memoread", kSchema);
  UseTable(path, UseOptions().Exclusive());
  const std::vector<int32_t> blocks = WriteMemos(text);
  std::vector<char> buffer(text.size() + 1);
  int64_t total = 0;
  for (auto _ : state) {
    for (int32_t block : blocks) {
      OpenBlobStream(true, block, kBlobRead);
      total += ReadBlobStream(buffer.data(), static_cast<int32_t>(buffer.size()));
      DestroyBlobDescriptor();
    }
  }
  CloseArea();
  CheckEngine(state);
  if (total != state.iterations() * kMemoCount * state.range(0) && !state.error_occurred())
    state.SkipWithError("memo read back short");
  state.SetItemsProcessed(state.iterations() * kMemoCount);
  state.SetBytesProcessed(state.iterations() * kMemoCount * state.range(0));
}

// Opens the tables of a print: `count` tables with a production index, each
// through a dataset of its own (as the program's tables open), shared; the
// time of the opens (the closes are not timed).
void BM_OpenPrintTables(benchmark::State& state) {
  StartOnce();
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> paths;
  for (int k = 0; k < count; ++k) {
    const std::string path = Folder() + "/print/table" + std::to_string(k) + ".dbf";
    if (!fs::exists(path)) {
      fs::create_directories(Folder() + "/print");
      AppendOurs(CreateTable("print/table" + std::to_string(k), kSchema), 10, false);
    }
    paths.push_back(path);
  }
  std::vector<std::unique_ptr<TXbFileDataSet>> tables;
  for (const std::string& path : paths) {
    auto table = std::make_unique<TXbFileDataSet>();
    table->IndexList = {"BYNAME,F,F,NAME", "", "BYCITY,F,F,CITY", ""};
    table->SetDbfFileName(path);
    tables.push_back(std::move(table));
  }
  for (auto& table : tables) table->Open();  // the indexes are made
  for (auto& table : tables) table->Close();
  for (auto _ : state) {
    for (auto& table : tables) table->Open();
    state.PauseTiming();
    for (auto& table : tables) table->Close();
    state.ResumeTiming();
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * count);
}

// ---- shapelib ----

DBFHandle CreateShapelib(const std::string& path) {
  DBFHandle h = DBFCreate(path.c_str());
  for (const Column& c : kSchema) {
    switch (c.type) {
      case 'C': DBFAddField(h, c.name, FTString, c.length, 0); break;
      case 'N': DBFAddField(h, c.name, c.decimals ? FTDouble : FTInteger, c.length, c.decimals); break;
      case 'D': DBFAddNativeFieldType(h, c.name, 'D', 8, 0); break;
      case 'L': DBFAddField(h, c.name, FTLogical, 1, 0); break;
      default: break;  // no memos
    }
  }
  return h;
}

void AppendShapelib(const std::string& path, int64_t n) {
  DBFHandle h = CreateShapelib(path);
  for (int64_t i = 0; i < n; ++i) {
    const int r = static_cast<int>(i);
    const Row row(i);
    DBFWriteStringAttribute(h, r, 0, row.name.c_str());
    DBFWriteStringAttribute(h, r, 1, row.city.c_str());
    DBFWriteStringAttribute(h, r, 2, row.code.c_str());
    DBFWriteDoubleAttribute(h, r, kAmount, row.amount);
    DBFWriteIntegerAttribute(h, r, kQty, row.qty);
    DBFWriteStringAttribute(h, r, 5, DateDigits(row.year, row.month, row.day).c_str());
    DBFWriteLogicalAttribute(h, r, kActive, row.active ? 'T' : 'F');
    DBFWriteDoubleAttribute(h, r, 7, row.rate);
    DBFWriteStringAttribute(h, r, kNote, row.note.c_str());
  }
  DBFClose(h);
}

std::string ShapelibTable(int64_t n) {
  const std::string path = Folder() + "/shp" + std::to_string(n) + ".dbf";
  if (!fs::exists(path)) AppendShapelib(path, n);
  return path;
}

// Every field of record r, as ReadAll reads the image.
int64_t ReadAllShapelib(DBFHandle h, int r) {
  int64_t sum = 0;
  for (int f : {0, 1, 2, 5, kNote}) {
    const char* text = DBFReadStringAttribute(h, r, f);
    sum += static_cast<int64_t>(std::strlen(text)) + text[0];
  }
  sum += static_cast<int64_t>(DBFReadDoubleAttribute(h, r, kAmount) + DBFReadDoubleAttribute(h, r, 7));
  sum += DBFReadIntegerAttribute(h, r, kQty) + DBFReadLogicalAttribute(h, r, kActive)[0];
  return sum;
}

void BM_ShapelibAppend(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = Folder() + "/shp_append.dbf";
  for (auto _ : state) AppendShapelib(path, n);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ShapelibScan(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = ShapelibTable(n);
  int64_t sum = 0;
  for (auto _ : state) {
    DBFHandle h = DBFOpen(path.c_str(), "rb");
    const int rows = DBFGetRecordCount(h);
    for (int r = 0; r < rows; ++r) sum += ReadAllShapelib(h, r);
    DBFClose(h);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ShapelibRandomRead(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = ShapelibTable(n);
  int64_t sum = 0;
  for (auto _ : state) {
    DBFHandle h = DBFOpen(path.c_str(), "rb");
    for (int64_t k = 0; k < n; ++k) sum += ReadAllShapelib(h, RandomRecord(k, n) - 1);
    DBFClose(h);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ShapelibReplace(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = Folder() + "/shp_changed" + std::to_string(n) + ".dbf";
  if (!fs::exists(path)) fs::copy_file(ShapelibTable(n), path);
  for (auto _ : state) {
    DBFHandle h = DBFOpen(path.c_str(), "rb+");
    const int rows = DBFGetRecordCount(h);
    for (int r = 0; r < rows; ++r) DBFWriteIntegerAttribute(h, r, kQty, DBFReadIntegerAttribute(h, r, kQty) + 1);
    DBFClose(h);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- raw I/O: the same bytes with plain system calls ----

constexpr std::size_t kWriteBlock = 1 << 20;
constexpr std::size_t kReadBlock = 64 * 1024;

void BM_RawWrite(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = Folder() + "/raw.dat";
  std::vector<char> block(kWriteBlock - kWriteBlock % kRecordLength, ' ');
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    uint64_t total = static_cast<uint64_t>(n) * kRecordLength, at = 0;
    while (at < total) {
      const std::size_t len = static_cast<std::size_t>(std::min<uint64_t>(block.size(), total - at));
      if (::pwrite(fd, block.data(), len, static_cast<off_t>(at)) != static_cast<ssize_t>(len)) break;
      at += len;
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Every field of a raw record read as a reader of the row needs it: texts
// copied out, numbers and the date read from their digits.
int64_t ParseRecord(const char* record) {
  int64_t sum = record[0] == '*';
  char text[256];
  std::size_t at = 1;
  for (const Column& c : kSchema) {
    const char* field = record + at;
    const std::size_t length = static_cast<std::size_t>(c.length);
    at += length;
    const char* begin = field;
    const char* end = field + length;
    switch (c.type) {
      case 'C':
        std::memcpy(text, field, length);
        sum += text[0] + text[length - 1];
        break;
      case 'D':
        for (const char* p = begin; p < end; ++p) sum = sum * 10 + (*p - '0');
        break;
      case 'L': sum += std::strchr("TtYy", *field) != nullptr && *field != 0; break;
      default: {
        while (begin < end && *begin == ' ') ++begin;
        if (c.decimals > 0) {
          double value = 0;
          std::from_chars(begin, end, value);
          sum += static_cast<int64_t>(value);
        } else {
          int32_t value = 0;
          std::from_chars(begin, end, value);
          sum += value;
        }
      }
    }
  }
  return sum;
}

uint64_t HeaderLengthOf(int fd) {
  unsigned char prolog[32] = {};
  if (::pread(fd, prolog, sizeof prolog, 0) != sizeof prolog) return 0;
  return prolog[8] | prolog[9] << 8;
}

// Reads the engine's table in 64 KiB blocks and parses every record.
void BM_RawBlockParse(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = FilledTable(n);  // the same bytes the engine reads
  std::vector<char> block(kReadBlock - kReadBlock % kRecordLength);
  int64_t sum = 0, records = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    off_t at = static_cast<off_t>(HeaderLengthOf(fd));
    const off_t end = at + static_cast<off_t>(n * kRecordLength);
    ssize_t got;
    while (at < end && (got = ::pread(fd, block.data(), std::min<off_t>(block.size(), end - at), at)) > 0) {
      for (ssize_t i = 0; i + static_cast<ssize_t>(kRecordLength) <= got; i += kRecordLength, ++records)
        sum += ParseRecord(block.data() + i);
      at += got;
    }
    ::close(fd);
  }
  if (records != state.iterations() * n) state.SkipWithError("read short");
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}

// Reads the engine's table one record per pread and parses every record.
void BM_RawPreadParse(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = FilledTable(n);
  char record[kRecordLength];
  int64_t sum = 0, records = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    const off_t header = static_cast<off_t>(HeaderLengthOf(fd));
    for (int64_t r = 0; r < n; ++r) {
      if (::pread(fd, record, kRecordLength, header + static_cast<off_t>(r * kRecordLength)) !=
          static_cast<ssize_t>(kRecordLength))
        break;
      sum += ParseRecord(record);
      ++records;
    }
    ::close(fd);
  }
  if (records != state.iterations() * n) state.SkipWithError("read short");
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

void MemoSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  b->Arg(1024)->Arg(100 * 1024);
}

BENCHMARK(BM_OursAppendExclusive)->Apply(Sizes);
BENCHMARK(BM_OursAppendShared)->Apply(Sizes);
BENCHMARK(BM_OursAppendFourShared)->Apply(Sizes);
BENCHMARK(BM_OursScanExclusive)->Apply(Sizes);
BENCHMARK(BM_OursScanShared)->Apply(Sizes);
BENCHMARK(BM_OursRandomReadExclusive)->Apply(Sizes);
BENCHMARK(BM_OursRandomReadShared)->Apply(Sizes);
BENCHMARK(BM_OursReplaceExclusive)->Apply(Sizes);
BENCHMARK(BM_OursReplaceShared)->Apply(Sizes);
BENCHMARK(BM_OursFilteredWalkExclusive)->Apply(Sizes);
BENCHMARK(BM_OursFilteredWalkShared)->Apply(Sizes);
BENCHMARK(BM_OursLocateExclusive)->Apply(Sizes);
BENCHMARK(BM_OursLocateShared)->Apply(Sizes);
BENCHMARK(BM_OursMemoWrite)->Apply(MemoSizes);
BENCHMARK(BM_OursMemoRead)->Apply(MemoSizes);
BENCHMARK(BM_OpenPrintTables)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(32);
BENCHMARK(BM_ShapelibAppend)->Apply(Sizes);
BENCHMARK(BM_ShapelibScan)->Apply(Sizes);
BENCHMARK(BM_ShapelibRandomRead)->Apply(Sizes);
BENCHMARK(BM_ShapelibReplace)->Apply(Sizes);
BENCHMARK(BM_RawWrite)->Apply(Sizes);
BENCHMARK(BM_RawBlockParse)->Apply(Sizes);
BENCHMARK(BM_RawPreadParse)->Apply(Sizes);

}  // namespace
