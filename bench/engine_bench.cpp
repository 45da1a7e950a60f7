// Benchmarks of the engine's hot helpers.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/os/codepage.h"
#include "xbase/engine/engine.h"

namespace {

// Translating one 400-byte record from OEM to ANSI, as every record read
// does: every byte above 0x7F (the slowest case), and plain ASCII text with
// one letter above 0x7F in every 40 bytes.  Each pass translates a fresh copy:
// translating in place again would turn the bytes into other ones (0x81 turns
// into ASCII after two passes) and time the ASCII shortcut instead.
void BM_OemToAnsiRecord(benchmark::State& state) {
  std::string source(400, '\x81');
  if (state.range(0) == 1) {
    for (std::size_t i = 0; i < source.size(); ++i)
      source[i] = i % 40 == 39 ? '\x81' : static_cast<char>('a' + i % 26);
  }
  std::string record = source;
  for (auto _ : state) {
    record.assign(source);
    platform::OemToAnsiBuf(record.data(), record.size());
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 400);
}
BENCHMARK(BM_OemToAnsiRecord)->ArgName("text")->Arg(0)->Arg(1);

void BM_NumStr(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xbase::NumStr(v, 12, 2));
    v += 0.01;
  }
}
BENCHMARK(BM_NumStr);

}  // namespace
