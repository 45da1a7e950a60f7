// Benchmarks of the engine's hot helpers.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/os/codepage.h"
#include "xbase/engine/engine.h"

namespace {

// Translating one 400-byte record from OEM to ANSI, as every record read does.
void BM_OemToAnsiRecord(benchmark::State& state) {
  std::string record(400, '\x81');
  for (auto _ : state) {
    platform::OemToAnsiBuf(record.data(), record.size());
    benchmark::DoNotOptimize(record.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 400);
}
BENCHMARK(BM_OemToAnsiRecord);

void BM_NumStr(benchmark::State& state) {
  double v = 1234.5678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(xbase::NumStr(v, 12, 2));
    v += 0.01;
  }
}
BENCHMARK(BM_NumStr);

}  // namespace
