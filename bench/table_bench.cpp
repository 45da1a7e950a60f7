// The engine's table work beside shapelib and a raw-I/O baseline, at 10^3
// (smoke), 10^4, 10^5 and 10^6 rows.  bench/report.py turns a run into one
// table of rows per second and ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <shapefil.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "xbase/engine/engine.h"
#include "xbase/memo/memo.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;

// NAME C30, CITY C20, CODE C10, AMOUNT N12.2, QTY N8, BORN D, ACTIVE L,
// RATE N10.4, NOTE C40, MEMO1 M.  shapelib tables have no memo field.
struct Column {
  const char* name;
  char type;
  int length, decimals;
};
constexpr Column kSchema[] = {{"NAME", 'C', 30, 0},   {"CITY", 'C', 20, 0},  {"CODE", 'C', 10, 0},
                              {"AMOUNT", 'N', 12, 2}, {"QTY", 'N', 8, 0},    {"BORN", 'D', 8, 0},
                              {"ACTIVE", 'L', 1, 0},  {"RATE", 'N', 10, 4},  {"NOTE", 'C', 40, 0},
                              {"MEMO1", 'M', 10, 0}};
constexpr int kAmount = 3;
constexpr int kQty = 4;
constexpr int kActive = 6;

// The record length of that schema: the deletion byte and the fields.
constexpr std::size_t RecordLength() {
  std::size_t length = 1;
  for (const Column& c : kSchema) length += static_cast<std::size_t>(c.length);
  return length;
}

// The folder of this run's tables, removed when the program ends.
struct RunFolder {
  std::string path;
  RunFolder() : path((fs::temp_directory_path() / ("kestrane-bench-" + std::to_string(getpid()))).string()) {
    fs::create_directories(path);
  }
  ~RunFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const std::string& Folder() {
  static RunFolder folder;
  return folder.path;
}

// The values of row i, the same for our tables and shapelib's.  Names are
// unsorted: a multiplicative scramble of the row number.
std::string NameOf(int64_t i) { return "Name " + std::to_string((i * 2654435761LL) % 1000003); }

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
        note("a note of some length for row " + std::to_string(i)) {}
  std::string name, city, code;
  double amount;
  int32_t qty;
  int year, month, day;
  bool active;
  double rate;
  std::string note;
};

void StartOnce() {
  static bool started = [] {
    StartEngine();
    SetProcessImmediately(false);
    return true;
  }();
  (void)started;
}

std::string CreateOurs(const std::string& name) {
  std::vector<TDbfFieldDesc> defs;
  for (const Column& c : kSchema) {
    TDbfFieldDesc d;
    d.Name = c.name;
    d.Type = c.type;
    d.Length = static_cast<uint8_t>(c.length);
    d.Decimals = static_cast<uint8_t>(c.decimals);
    defs.push_back(d);
  }
  const std::string path = Folder() + "/" + name + ".dbf";
  CreateDBF(path, defs, ExistingTable::Replace);
  return path;
}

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
  image.SetText(8, row.note);
}

constexpr int kMemoField = 9;
constexpr int64_t kRowsPerMemo = 1000;  // memo text on a few rows

void AppendOurs(const std::string& path, int64_t n, bool shared) {
  UseTable(path, UseOptions().Exclusive(!shared));
  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  for (int64_t i = 0; i < n; ++i) {
    if (shared) ALock();
    ClearRecord();
    FillRow(image, i);
    if (i % kRowsPerMemo == 0) {
      std::string memo = "A memo of row " + std::to_string(i) + " with a few words in it.";
      image.SetMemoBlock(kMemoField, AddMemo(memo));
    }
    Append();
    if (shared) Unlock();
  }
  CloseArea();
}

// Fails the run when the engine stored an error during it: every call here
// is meant to succeed, and a failing one would only look fast.
void CheckEngine(benchmark::State& state) {
  if (EngineError.pending != 0) state.SkipWithError(GetErrorText().c_str());
}

// A filled table of n rows, made once per size.
std::string FilledTable(int64_t n) {
  static std::map<int64_t, std::string> tables;
  auto it = tables.find(n);
  if (it != tables.end()) return it->second;
  const std::string path = CreateOurs("filled" + std::to_string(n));
  AppendOurs(path, n, false);
  return tables[n] = path;
}

void RunAppend(benchmark::State& state, bool shared) {
  StartOnce();
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateOurs("append");
    state.ResumeTiming();
    AppendOurs(path, n, shared);
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_OursAppendExclusive(benchmark::State& state) { RunAppend(state, false); }
void BM_OursAppendShared(benchmark::State& state) { RunAppend(state, true); }

// Runs `pass` once per iteration over the filled table of the benchmark's
// size, opened exclusively, with its converted record.
template <typename Pass>
void OverFilledTable(benchmark::State& state, Pass pass) {
  StartOnce();
  const int64_t n = state.range(0);
  const std::string path = FilledTable(n);
  for (auto _ : state) {
    UseTable(path, UseOptions().Exclusive());
    pass(*CurrentDbfArea()->Converted);
    CloseArea();
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_OursScan(benchmark::State& state) {
  double sum = 0;
  OverFilledTable(state, [&sum](const ConvertedRecord& image) {
    for (GoTop(); !dEOF(); SKIP(1)) sum += image.Number(kAmount);
  });
  benchmark::DoNotOptimize(sum);
}

void BM_OursLocate(benchmark::State& state) {
  const std::string wanted = NameOf(state.range(0) - 1);  // on the last row: the search reads them all
  bool found = true;
  OverFilledTable(state, [&](const ConvertedRecord&) { found = LocateField("NAME", wanted, false, false) && found; });
  if (!found && !state.error_occurred()) state.SkipWithError("the last row's name was not found");
}

void BM_OursReplace(benchmark::State& state) {
  OverFilledTable(state, [](ConvertedRecord& image) {
    for (GoTop(); !dEOF(); SKIP(1)) {
      image.SetInteger(kQty, image.Integer(kQty) + 1);
      Replace();
    }
  });
}

void BM_OursFilteredWalk(benchmark::State& state) {
  int64_t visible = 0;
  OverFilledTable(state, [&visible](const ConvertedRecord& image) {
    Set_Filter_ToCB([&image] { return image.Logical(kActive); });
    for (GoTop(); !dEOF(); SKIP(1)) ++visible;
  });
  benchmark::DoNotOptimize(visible);
}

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
    const std::string path = CreateOurs("memo");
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
  const std::string path = CreateOurs("memoread");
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
    DBFWriteStringAttribute(h, r, 8, row.note.c_str());
  }
  DBFClose(h);
}

void BM_ShapelibAppend(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = Folder() + "/shp_append.dbf";
  for (auto _ : state) AppendShapelib(path, n);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_ShapelibScan(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = Folder() + "/shp" + std::to_string(n) + ".dbf";
  if (!fs::exists(path)) AppendShapelib(path, n);
  double sum = 0;
  for (auto _ : state) {
    DBFHandle h = DBFOpen(path.c_str(), "rb");
    const int rows = DBFGetRecordCount(h);
    for (int r = 0; r < rows; ++r) sum += DBFReadDoubleAttribute(h, r, kAmount);
    DBFClose(h);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- raw I/O: the same bytes in large blocks ----

constexpr std::size_t kRecordLength = RecordLength();
constexpr std::size_t kBlock = 1 << 20;

void BM_RawWrite(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = Folder() + "/raw.dat";
  std::vector<char> block(kBlock - kBlock % kRecordLength, ' ');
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

void BM_RawRead(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::string path = FilledTable(n);  // the same bytes the engine scans
  std::vector<char> block(kBlock);
  int64_t checksum = 0;
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY);
    ssize_t got;
    off_t at = 0;
    while ((got = ::pread(fd, block.data(), block.size(), at)) > 0) {
      for (ssize_t i = 0; i < got; i += static_cast<ssize_t>(kRecordLength)) checksum += block[static_cast<std::size_t>(i)];
      at += got;
    }
    ::close(fd);
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->MinTime(0.2);
  for (int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

BENCHMARK(BM_OursAppendExclusive)->Apply(Sizes);
BENCHMARK(BM_OursAppendShared)->Apply(Sizes);
BENCHMARK(BM_OursScan)->Apply(Sizes);
BENCHMARK(BM_OursLocate)->Apply(Sizes);
BENCHMARK(BM_OursReplace)->Apply(Sizes);
BENCHMARK(BM_OursFilteredWalk)->Apply(Sizes);
BENCHMARK(BM_OursMemoWrite)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Arg(1024)->Arg(100 * 1024);
BENCHMARK(BM_OursMemoRead)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Arg(1024)->Arg(100 * 1024);
BENCHMARK(BM_ShapelibAppend)->Apply(Sizes);
BENCHMARK(BM_ShapelibScan)->Apply(Sizes);
BENCHMARK(BM_RawWrite)->Apply(Sizes);
BENCHMARK(BM_RawRead)->Apply(Sizes);

}  // namespace
