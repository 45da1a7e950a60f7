// The engine's MDX indexes at 10^3 (smoke), 10^4, 10^5 and 10^6 rows:
// building a tag (C30 on NAME, N on AMOUNT, D on BORN) beside a baseline
// that sorts the same key bytes in memory and writes a file of the index's
// size; seeks of existing keys beside std::lower_bound over the sorted
// keys; a full walk in key order beside one in record order; appends into
// an indexed table beside plain appends; the index file's size after a
// build and after 10% more rows; shared use: seeks beside exclusive ones,
// 1, 2 and 4 processes appending to one table with and without an index,
// and one writer while four other processes seek.  bench/report.py turns a
// run into one table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_tables.h"
#include "xbase/engine/engine.h"
#include "xbase/expr/keys.h"
#include "xbase/mdx/mdx.h"

namespace {

namespace fs = std::filesystem;
using namespace xbase;
using bench::CheckEngine;
using bench::Column;
using bench::CreateTable;
using bench::Folder;
using bench::StartOnce;

// NAME C30, CITY C20, AMOUNT N12.2, BORN D, NOTE C40.
constexpr Column kSchema[] = {
    {"NAME", 'C', 30, 0}, {"CITY", 'C', 20, 0}, {"AMOUNT", 'N', 12, 2}, {"BORN", 'D', 8, 0}, {"NOTE", 'C', 40, 0}};

// The three tags, by the benchmarks' first argument.
struct TagKind {
  const char* name;
  const char* expression;
  char type;
};
constexpr TagKind kKinds[] = {{"BYNAME", "NAME", 'C'}, {"BYAMOUNT", "AMOUNT", 'N'}, {"BYBORN", "BORN", 'D'}};

// Row i's values: names unsorted (a multiplicative scramble, with repeats),
// amounts with cents and signs, days over fifty years.
std::string NameOf(int64_t i) { return "Name " + std::to_string((i * 2654435761LL) % 1000003); }
double AmountOf(int64_t i) { return static_cast<double>((i * 7919) % 2000001 - 1000000) / 100.0; }
int YearOf(int64_t i) { return 1950 + static_cast<int>((i * 31) % 50); }
int MonthOf(int64_t i) { return 1 + static_cast<int>((i * 7) % 12); }
int DayOf(int64_t i) { return 1 + static_cast<int>((i * 13) % 28); }

// Fills the current area's record with row i's values.
void FillRow(int64_t i) {
  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  ClearRecord();
  image.SetText(0, NameOf(i));
  image.SetText(1, "City " + std::to_string(i % 977));
  image.SetNumber(2, AmountOf(i));
  image.SetText(3, DateText(YearOf(i), MonthOf(i), DayOf(i)));
  image.SetText(4, "a note of some length for row " + std::to_string(i));
}

// Appends rows first .. first + n - 1 to the table open in the current area.
void AppendRows(int64_t first, int64_t n) {
  for (int64_t i = first; i < first + n; ++i) {
    FillRow(i);
    Append();
  }
}

// A filled table of n rows, made once per size.
std::string FilledTable(int64_t n) {
  static std::map<int64_t, std::string> tables;
  if (auto it = tables.find(n); it != tables.end()) return it->second;
  const std::string path = CreateTable("filled" + std::to_string(n), kSchema);
  UseTable(path, UseOptions().Exclusive());
  AppendRows(0, n);
  CloseArea();
  return tables[n] = path;
}

// The index of a filled table with all three tags, made once per size.
std::string IndexedTable(int64_t n) {
  static std::map<int64_t, std::string> done;
  const std::string path = FilledTable(n);
  if (done.count(n) == 0) {
    UseTable(path, UseOptions().Exclusive());
    std::vector<TTagDef> tags;
    for (const TagKind& k : kKinds) tags.push_back({k.name, k.expression, "", false, false});
    MakeIndex(tags, "");
    CloseArea();
    done[n] = path;
  }
  return path;
}

// The size of an index file holding one tag of a kind over n rows.
uint64_t TagFileBytes(int kind, int64_t n) {
  static std::map<std::pair<int, int64_t>, uint64_t> sizes;
  if (auto it = sizes.find({kind, n}); it != sizes.end()) return it->second;
  UseTable(FilledTable(n), UseOptions().Exclusive());
  const std::string name = "SIZE" + std::to_string(kind);
  MakeIndex({{kKinds[kind].name, kKinds[kind].expression, "", false, false}}, name);
  CloseArea();
  return sizes[{kind, n}] = fs::file_size(Folder() + "/" + name + ".MDX");
}

// Peak resident memory since the last reset, in KB (Linux).
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
int64_t MemoryKb(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  return 0;
}

// ---- Building ----

void BM_IndexBuild(benchmark::State& state) {
  StartOnce();
  const TagKind& kind = kKinds[state.range(0)];
  const int64_t n = state.range(1);
  const std::string path = FilledTable(n);
  UseTable(path, UseOptions().Exclusive());
  // The process's peak resident memory during a build, and how far it rose
  // above what the process held before.
  int64_t peak = 0, grew = 0;
  for (auto _ : state) {
    const int64_t before = MemoryKb("VmRSS:");
    ResetPeakMemory();
    MakeIndex({{kind.name, kind.expression, "", false, false}}, "BUILD");
    const int64_t high = MemoryKb("VmHWM:");
    peak = std::max(peak, high);
    grew = std::max(grew, high - before);
  }
  const uint64_t bytes = fs::file_size(Folder() + "/BUILD.MDX");
  CloseArea();
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["peak_kb"] = static_cast<double>(peak);
  state.counters["grew_kb"] = static_cast<double>(grew);
  // The tag's pages and its header, per key (the file header aside).
  state.counters["bytes_per_key"] = static_cast<double>(bytes - 2048) / static_cast<double>(n);
  state.counters["index_bytes"] = static_cast<double>(bytes);
}

// The key bytes of the three kinds, as the tags hold them.
std::vector<std::string> KeysOf(int kind, int64_t n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    std::string key;
    if (kind == 0) {
      key = NameOf(i);
      key.resize(30, ' ');
    } else if (kind == 1) {
      BcdKey bcd;
      BcdFromDouble(bcd, 2, AmountOf(i));
      key.assign(bcd.begin(), bcd.end());
    } else {
      const double julian = JulianFromYmd(YearOf(i), MonthOf(i), DayOf(i));
      key.assign(reinterpret_cast<const char*>(&julian), sizeof julian);
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// Sorts the same key bytes (with their record numbers) in memory and writes
// a file as large as the tag's index file.
void BM_SortAndWriteBaseline(benchmark::State& state) {
  StartOnce();
  const int kind = static_cast<int>(state.range(0));
  const int64_t n = state.range(1);
  const std::vector<std::string> keys = KeysOf(kind, n);
  const std::size_t length = keys.front().size();
  const std::size_t record = length + 4;
  const uint64_t fileBytes = TagFileBytes(kind, n);
  std::vector<char> block(1 << 20, 0);
  for (auto _ : state) {
    std::vector<char> records(static_cast<std::size_t>(n) * record);
    for (int64_t i = 0; i < n; ++i) {
      std::memcpy(records.data() + i * record, keys[static_cast<std::size_t>(i)].data(), length);
      const uint32_t r = static_cast<uint32_t>(i + 1);
      std::memcpy(records.data() + i * record + length, &r, 4);
    }
    std::vector<uint32_t> order(static_cast<std::size_t>(n));
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const char* base = records.data();
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const uint8_t* x = reinterpret_cast<const uint8_t*>(base + a * record);
      const uint8_t* y = reinterpret_cast<const uint8_t*>(base + b * record);
      const int c = kind == 0 ? CompareBytes(x, y, static_cast<uint16_t>(length))
                    : kind == 1 ? CompareBcd(x, y)
                                : CompareDoubles(x, y);
      return c != 0 ? c < 0 : a < b;
    });
    // The sorted records one after another, then zeros up to the size.
    const int fd = ::open((Folder() + "/baseline.dat").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    uint64_t at = 0;
    std::size_t used = 0;
    auto flush = [&] {
      if (::pwrite(fd, block.data(), used, static_cast<off_t>(at)) == static_cast<ssize_t>(used)) at += used;
      used = 0;
    };
    for (uint32_t i : order) {
      if (used + record > block.size()) flush();
      std::memcpy(block.data() + used, base + i * record, record);
      used += record;
    }
    flush();
    std::fill(block.begin(), block.end(), 0);
    while (at < fileBytes) {
      used = static_cast<std::size_t>(std::min<uint64_t>(block.size(), fileBytes - at));
      flush();
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// ---- Seeks ----

// 10^5 seeks; fewer for the smoke run's small table.
int Seeks(int64_t n) { return static_cast<int>(std::min<int64_t>(100000, n * 10)); }

// Names of random existing rows.
std::vector<std::string> WantedNames(int64_t n, int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> wanted;
  for (int k = 0; k < count; ++k) wanted.push_back(NameOf(static_cast<int64_t>(random() % static_cast<uint64_t>(n))));
  return wanted;
}

// Opens the indexed table of n rows (shared or exclusive) in NAME order.
void OpenByName(int64_t n, bool shared) {
  UseTable(IndexedTable(n), UseOptions().Exclusive(!shared));
  SetIndexTo("");
  SetOrderToTag("BYNAME");
}

// Seeks in shared use (the second argument 1) and in exclusive use.
void BM_IndexFind(benchmark::State& state) {
  StartOnce();
  const int64_t n = state.range(0);
  OpenByName(n, state.range(1) != 0);
  const int seeks = Seeks(n);
  const std::vector<std::string> wanted = WantedNames(n, seeks, 1);
  int64_t found = 0;
  for (auto _ : state)
    for (const std::string& name : wanted) found += Find(name);
  CloseArea();
  CheckEngine(state);
  if (found != state.iterations() * seeks && !state.error_occurred()) state.SkipWithError("a key was not found");
  state.SetItemsProcessed(state.iterations() * seeks);
}

void BM_LowerBoundBaseline(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<std::string> keys = KeysOf(0, n);
  std::sort(keys.begin(), keys.end());
  std::mt19937 random(1);
  std::vector<std::string> wanted;
  const int seeks = Seeks(n);
  for (int k = 0; k < seeks; ++k) {
    std::string name = NameOf(static_cast<int64_t>(random() % static_cast<uint64_t>(n)));
    name.resize(30, ' ');
    wanted.push_back(name);
  }
  int64_t found = 0;
  for (auto _ : state)
    for (const std::string& key : wanted) found += *std::lower_bound(keys.begin(), keys.end(), key) == key;
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(state.iterations() * seeks);
}

// ---- Walks ----

// Walks read records in key order, which is no order of the file: the
// tables are shared, so that each move reads its one record (exclusive use
// reads records ahead in 64 KB blocks, which only sequential reading
// profits from).
void Walk(benchmark::State& state, bool indexed) {
  StartOnce();
  const int64_t n = state.range(0);
  if (indexed) {
    OpenByName(n, true);
  } else {
    UseTable(IndexedTable(n));
  }
  int64_t rows = 0;
  for (auto _ : state)
    for (GoTop(); !dEOF(); SKIP(1)) ++rows;
  CloseArea();
  CheckEngine(state);
  if (rows != state.iterations() * n && !state.error_occurred()) state.SkipWithError("the walk missed rows");
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_IndexWalk(benchmark::State& state) { Walk(state, true); }
void BM_PlainWalk(benchmark::State& state) { Walk(state, false); }

// ---- Appends ----

// Appends n rows to an empty table with the tags given (none: no index).
void Appends(benchmark::State& state, int tags) {
  StartOnce();
  const int64_t n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = CreateTable("append", kSchema);
    UseTable(path, UseOptions().Exclusive());
    if (tags > 0) {
      std::vector<TTagDef> defs;
      for (int k = 0; k < tags; ++k) defs.push_back({kKinds[k].name, kKinds[k].expression, "", false, false});
      MakeAndSetIndex(defs, "");
    }
    state.ResumeTiming();
    AppendRows(0, n);
    CloseArea();
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * n);
}

// The size of a C30 tag's index file built over n rows, and after n / 10
// more rows appended at keys all over the tag (one pass: the sizes are the
// figures, the time is the appends').
void BM_IndexGrowth(benchmark::State& state) {
  StartOnce();
  const int64_t n = state.range(0);
  const std::string path = Folder() + "/growth.dbf";
  uint64_t built = 0, grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(FilledTable(n), path, fs::copy_options::overwrite_existing);
    fs::remove(Folder() + "/growth.MDX");
    UseTable(path, UseOptions().Exclusive());
    MakeAndSetIndex({{kKinds[0].name, kKinds[0].expression, "", false, false}}, "");
    built = fs::file_size(Folder() + "/growth.MDX");
    state.ResumeTiming();
    AppendRows(n, n / 10);
    CloseArea();
    grown = fs::file_size(Folder() + "/growth.MDX");
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations() * (n / 10));
  state.counters["built_bytes"] = static_cast<double>(built);
  state.counters["grown_bytes"] = static_cast<double>(grown);
}

void BM_PlainAppend(benchmark::State& state) { Appends(state, 0); }
void BM_IndexAppend(benchmark::State& state) { Appends(state, static_cast<int>(state.range(1))); }

// ---- One user saving a row ----

// One user saving a row of a shared table of n rows with three tags, as a
// form posts it: the record lock, new values (the keys move), the write,
// the unlock.  `which` (second argument): 0 the first save after the table
// was opened, 1 a later save of the same session, 2 closing the table after
// a save.
void BM_UserSave(benchmark::State& state) {
  StartOnce();
  const int64_t n = state.range(0);
  const int64_t which = state.range(1);
  const std::string path = Folder() + "/save.dbf";
  fs::copy_file(IndexedTable(n), path, fs::copy_options::overwrite_existing);
  fs::copy_file(fs::path(IndexedTable(n)).replace_extension(".MDX"), Folder() + "/save.MDX",
                fs::copy_options::overwrite_existing);
  int64_t round = 0;
  auto save = [&] {
    GO(static_cast<int32_t>(1 + (round * 7919) % n));
    if (!RLock()) return;
    FillRow(n + round++);
    Replace();
    Unlock();
  };
  for (auto _ : state) {
    state.PauseTiming();
    UseTable(path);
    SetIndexTo("");
    if (which >= 1) save();
    state.ResumeTiming();
    if (which <= 1) {
      save();
    } else {
      CloseArea();
    }
    state.PauseTiming();
    if (which <= 1) CloseArea();
    state.ResumeTiming();
  }
  CheckEngine(state);
  state.SetItemsProcessed(state.iterations());
}

// ---- Shared use by several processes ----

// What the processes of one measurement share: a flag that ends the
// readers, and the seeks they made.
struct Shared {
  std::atomic<int> stop;
  std::atomic<int> ready;
  std::atomic<int64_t> seeks;
};

Shared& SharedBlock() {
  static Shared* block = [] {
    void* p = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return new (p) Shared{};
  }();
  return *block;
}

// Runs `body` in a forked process; its pid.  The child ends with 0 when no
// engine call failed.
template <typename Body>
pid_t Fork(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(EngineError.pending != 0 || EngineError.number != 0 ? 1 : 0);
  }
  return pid;
}

bool AllSucceeded(const std::vector<pid_t>& children) {
  bool ok = true;
  for (pid_t pid : children) {
    int status = 0;
    ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
  }
  return ok;
}

// Appends rows first, first + step, ... below end to the shared table open
// in the current area, each under the append lock taken for that row alone
// (as a form posts a new row).  A lock another process holds is waited
// for.
void AppendShared(int64_t first, int64_t end, int64_t step) {
  LockRetries = 100;
  LockRetryWait = 1;
  for (int64_t i = first; i < end; i += step) {
    FillRow(i);
    if (!ALock()) return;
    Append();
    Unlock();
  }
}

// An empty table, with the NAME tag in its production index or without an
// index.
std::string EmptySharedTable(bool indexed) {
  const std::string path = CreateTable("shared", kSchema);
  UseTable(path, UseOptions().Exclusive());
  if (indexed) MakeAndSetIndex({{kKinds[0].name, kKinds[0].expression, "", false, false}}, "");
  CloseArea();
  return path;
}

// n rows appended to one shared table by `writers` processes together,
// every row under the append lock, with the production index (third
// argument 1) or without one; every row must be there once.
void BM_SharedAppend(benchmark::State& state) {
  StartOnce();
  const int64_t n = state.range(0);
  const int64_t writers = state.range(1);
  const bool indexed = state.range(2) != 0;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string path = EmptySharedTable(indexed);
    state.ResumeTiming();
    std::vector<pid_t> children;
    for (int64_t k = 0; k < writers; ++k)
      children.push_back(Fork([&] {
        UseTable(path);
        if (indexed) SetIndexTo("");
        AppendShared(k, n, writers);
        CloseArea();
      }));
    ok = AllSucceeded(children) && ok;
    state.PauseTiming();
    UseTable(path, UseOptions().Exclusive());
    ok = ok && RecCount() == n;
    if (indexed) {
      // Every row once in the index: a walk in key order meets n rows.
      SetIndexTo("");
      int64_t keys = 0;
      for (GoTop(); !dEOF(); SKIP(1)) ++keys;
      ok = ok && keys == n;
    }
    CloseArea();
    state.ResumeTiming();
  }
  CheckEngine(state);
  if (!ok && !state.error_occurred()) state.SkipWithError("a writer failed or rows are missing");
  state.SetItemsProcessed(state.iterations() * n);
}

// One process appends n rows to a shared indexed table of 10 n rows while
// `readers` other processes seek in it all along: the writer's rows per
// second.  The readers' seeks per second are a counter.
void BM_WriterWithReaders(benchmark::State& state) {
  StartOnce();
  const int64_t n = state.range(0);
  const int64_t readers = state.range(1);
  const int64_t kRows = 10 * n;
  Shared& shared = SharedBlock();
  const std::string source = IndexedTable(kRows);
  bool ok = true;
  double busySeconds = 0;
  int64_t seeks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy of the table and its index for every round.
    const std::string path = Folder() + "/busy.dbf";
    fs::copy_file(source, path, fs::copy_options::overwrite_existing);
    fs::copy_file(fs::path(source).replace_extension(".MDX"), Folder() + "/busy.MDX",
                  fs::copy_options::overwrite_existing);
    shared.stop = 0;
    shared.ready = 0;
    shared.seeks = 0;
    std::vector<pid_t> children;
    for (int64_t k = 0; k < readers; ++k)
      children.push_back(Fork([&] {
        UseTable(path);
        SetIndexTo("");
        SetOrderToTag("BYNAME");
        const std::vector<std::string> wanted = WantedNames(kRows, 1000, static_cast<unsigned>(k + 2));
        ++shared.ready;
        int64_t made = 0;
        while (shared.stop.load() == 0 && EngineError.number == 0)
          for (const std::string& name : wanted) made += Find(name) ? 1 : 0;
        shared.seeks += made;
        CloseArea();
      }));
    UseTable(path);
    SetIndexTo("");
    while (shared.ready.load() < readers) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    AppendShared(kRows, kRows + n, 1);
    busySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    ok = RecCount() == kRows + n && ok;
    CloseArea();
    shared.stop = 1;
    ok = AllSucceeded(children) && ok;
    seeks += shared.seeks.load();
    state.ResumeTiming();
  }
  CheckEngine(state);
  if (!ok && !state.error_occurred()) state.SkipWithError("a process failed or rows are missing");
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["reader_seeks_per_s"] = busySeconds > 0 ? static_cast<double>(seeks) / busySeconds : 0;
}

void BuildSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t kind = 0; kind < 3; ++kind)
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({kind, n});
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
}

// Sizes in shared (1) and exclusive (0) use.
void SharingSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t shared : {0, 1})
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, shared});
}

// Rows, writers (1, 2, 4), with an index (1) or without (0).
void WriterSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t indexed : {0, 1})
    for (int64_t writers : {1, 2, 4})
      for (int64_t n : {1000, 10000, 100000}) b->Args({n, writers, indexed});
}

// Rows the writer appends, readers beside it (none: the writer alone).
void ReaderSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t readers : {0, 4})
    for (int64_t n : {1000, 10000}) b->Args({n, readers});
}

// Rows; the first save, a later save, the close after a save.
void SaveSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t which : {0, 1, 2})
    for (int64_t n : {1000, 10000}) b->Args({n, which});
}

void AppendSizes(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond);
  b->UseRealTime();
  for (int64_t tags : {1, 3})
    for (int64_t n : {1000, 10000, 100000, 1000000}) b->Args({n, tags});
}

BENCHMARK(BM_IndexBuild)->Apply(BuildSizes);
BENCHMARK(BM_SortAndWriteBaseline)->Apply(BuildSizes);
BENCHMARK(BM_IndexFind)->Apply(SharingSizes);
BENCHMARK(BM_LowerBoundBaseline)->Apply(Sizes);
BENCHMARK(BM_IndexWalk)->Apply(Sizes);
BENCHMARK(BM_PlainWalk)->Apply(Sizes);
BENCHMARK(BM_PlainAppend)->Apply(Sizes);
BENCHMARK(BM_IndexAppend)->Apply(AppendSizes);
BENCHMARK(BM_IndexGrowth)->Apply(Sizes)->Iterations(1);
BENCHMARK(BM_UserSave)->Apply(SaveSizes);
BENCHMARK(BM_SharedAppend)->Apply(WriterSizes);
BENCHMARK(BM_WriterWithReaders)->Apply(ReaderSizes);

}  // namespace
