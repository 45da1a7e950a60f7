// What the table and index benchmarks share: the column description of
// their schemas, the run's folder, the engine's start and the check that
// no engine call failed during a measurement.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "xbase/engine/engine.h"

namespace bench {

struct Column {
  const char* name;
  char type;
  int length, decimals;
};

// The folder of this run's tables, removed when the program ends.
inline const std::string& Folder() {
  struct RunFolder {
    std::string path;
    RunFolder()
        : path((std::filesystem::temp_directory_path() / ("kestrane-bench-" + std::to_string(getpid()))).string()) {
      std::filesystem::create_directories(path);
    }
    ~RunFolder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static RunFolder folder;
  return folder.path;
}

inline void StartOnce() {
  static bool started = [] {
    xbase::StartEngine();
    xbase::SetProcessImmediately(false);
    return true;
  }();
  (void)started;
}

// Fails the run when the engine stored an error during it: every call here
// is meant to succeed, and a failing one would only look fast.
inline void CheckEngine(benchmark::State& state) {
  if (xbase::EngineError.pending != 0 || xbase::EngineError.number != 0)
    state.SkipWithError(
        ("engine error " + std::to_string(xbase::EngineError.number) + ": " + xbase::GetErrorText()).c_str());
}

// Creates (or replaces) table `name` in the run's folder; its path.
inline std::string CreateTable(const std::string& name, std::span<const Column> schema) {
  std::vector<xbase::TDbfFieldDesc> defs;
  for (const Column& c : schema) {
    xbase::TDbfFieldDesc d;
    d.Name = c.name;
    d.Type = c.type;
    d.Length = static_cast<uint8_t>(c.length);
    d.Decimals = static_cast<uint8_t>(c.decimals);
    defs.push_back(d);
  }
  const std::string path = Folder() + "/" + name + ".dbf";
  xbase::CreateDBF(path, defs, xbase::ExistingTable::Replace);
  return path;
}

}  // namespace bench
