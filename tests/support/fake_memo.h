// A memo driver's line reader over lines a test gives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "xbase/engine/drivers.h"

namespace testing_support {

class FakeMemoLines : public xbase::MemoLineReader {
 public:
  explicit FakeMemoLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  bool NextLine(std::string& line) override {
    if (next_ == lines_.size()) return false;
    line = lines_[next_++];
    return true;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

}  // namespace testing_support
