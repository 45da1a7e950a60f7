// Shared ground for engine tests: errors are only stored (no halting), and
// the settings a test may change are restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "xbase/engine/engine.h"

namespace testing_support {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xbase::EngineError = xbase::EngineErrorState{};
    xbase::SetProcessImmediately(false);
  }
  void TearDown() override {
    xbase::FileMode = xbase::kModeReadWriteExclusive;
    xbase::CreateVersion = 0x8B;
    xbase::MemoBlockSize = 512;
    xbase::NetworkMode = true;
    xbase::AutoFixCount = false;
    xbase::EngineError = xbase::EngineErrorState{};
  }
};

// Bytes written as numbers.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

}  // namespace testing_support
