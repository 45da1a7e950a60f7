// The fixture of the table file layer's tests: a temporary folder, and
// tables opened, read and written as the work-area layer does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/engine_test.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase::dbf_test {

using testing_support::TempDir;

class DbfTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    CloseAll();
    ClearMemoHooks();
    FlushAfterWrite = false;
    EngineTest::TearDown();
  }

  // Opens a table as the work-area layer would; raw bytes unless `oem`.
  bool Open(TDbfArea& area, const std::string& path, bool exclusive = true, bool oem = false) {
    area = TDbfArea{};
    area.FileName = path;
    area.Oem = oem;
    area.Exclusive = exclusive;
    FileMode = exclusive ? kModeReadWriteExclusive : kModeReadWriteDenyNone;
    ClearError();
    return OpenDbf(area);
  }

  // The text of field `name` of the current record.
  static std::string Field(const TDbfArea& area, const std::string& name) {
    for (const auto& f : area.Fields)
      if (f.Name == name) return std::string(area.Record.data() + f.Offset, f.Length);
    ADD_FAILURE() << "no field " << name;
    return {};
  }

  static void SetField(TDbfArea& area, const std::string& name, const std::string& text) {
    for (const auto& f : area.Fields) {
      if (f.Name != name) continue;
      std::string padded = text;
      padded.resize(f.Length, ' ');
      std::memcpy(area.Record.data() + f.Offset, padded.data(), f.Length);
      return;
    }
    ADD_FAILURE() << "no field " << name;
  }

  std::vector<TDbfFieldDesc> Defs(std::initializer_list<std::tuple<const char*, char, int, int>> list) {
    std::vector<TDbfFieldDesc> out;
    for (auto [n, t, l, d] : list) {
      TDbfFieldDesc f;
      f.Name = n;
      f.Type = t;
      f.Length = static_cast<uint8_t>(l);
      f.Decimals = static_cast<uint8_t>(d);
      out.push_back(f);
    }
    return out;
  }

  TempDir dir;
};

}  // namespace xbase::dbf_test
