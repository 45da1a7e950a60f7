// Shared ground for dataset tests: the engine keeps its default immediate
// error handling (so that a failure that would halt the program shows as a
// "Program halted." box, which fails the test), message boxes are recorded,
// and the date and number settings a test changes are restored.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/os/format_settings.h"
#include "platform/os/recording_ui.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/dataset/dataset.h"
#include "xbase/engine/engine.h"

namespace testing_support {

class DatasetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xbase::EngineError = xbase::EngineErrorState{};
    saved_ = {xbase::DateType, xbase::Century, xbase::DecimalChar, xbase::CenturyEpoch, platform::Formats()};
    // Month/day/year with four-digit years; two-digit years from 1950.
    xbase::Century = true;
    xbase::CenturyEpoch = 1950;
    xbase::SetDateType(0);
    xbase::DecimalChar = '.';
    platform::Formats().DecimalSeparator = '.';
  }

  void TearDown() override {
    for (const auto& box : ui.boxes) EXPECT_NE(box.caption, "Program halted.") << box.text;
    xbase::DateType = saved_.dateType;
    xbase::Century = saved_.century;
    xbase::DecimalChar = saved_.decimal;
    xbase::CenturyEpoch = saved_.epoch;
    platform::Formats() = saved_.formats;
    xbase::EngineError = xbase::EngineErrorState{};
  }

  // A table in the test's folder, rows given as raw record text.
  std::string Table(const std::string& name, const std::vector<FieldSpec>& fields,
                    const std::vector<std::string>& rows = {}) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(MakeTable(path, fields, rows)) << name;
    return path;
  }

  // The bytes of a file.
  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Record n (from 1) of a table file as stored, deletion byte first.
  static std::string StoredRecord(const std::string& path, int n) {
    const std::string bytes = FileBytes(path);
    const auto headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
    const auto recordLength = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
    return bytes.substr(static_cast<std::size_t>(headerLength + (n - 1) * recordLength),
                        static_cast<std::size_t>(recordLength));
  }

  TempDir dir;
  platform::RecordingUi ui;
  platform::ScopedUi scopedUi{ui};

 private:
  struct Saved {
    uint8_t dateType;
    bool century;
    char decimal;
    uint16_t epoch;
    platform::FormatSettings formats;
  } saved_{};
};

}  // namespace testing_support
