// Shared ground for index tests: a folder for tables and index files, and
// walks through the controlling tag with the index module's own steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/engine_test.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/xbase/mdx/mdx_writer.h"
#include "xbase/engine/engine.h"
#include "xbase/expr/expr.h"
#include "xbase/mdx/mdx.h"

namespace testing_support {

// A row of the index tests' table: NAME C10, NUM N8.2, DAY D.
struct MdxRow {
  std::string name;
  double num = 0;
  std::string day = "20240101";  // YYYYMMDD
  bool deleted = false;
};

inline std::string RowText(const MdxRow& row) {
  std::string name = row.name;
  name.resize(10, ' ');
  char num[16];
  std::snprintf(num, sizeof num, "%8.2f", row.num);
  return (row.deleted ? "*" : "") + name + num + row.day;
}

inline bool MakeRowTable(const std::string& path, const std::vector<MdxRow>& rows) {
  std::vector<std::string> texts;
  for (const MdxRow& row : rows) texts.push_back(RowText(row));
  return MakeTable(path, {{"NAME", 'C', 10}, {"NUM", 'N', 8, 2}, {"DAY", 'D', 8}}, texts);
}

// The items of a tag over the rows in key order (equal keys by record):
// on NAME (C10), NUM (N) or DAY (D).
enum class RowKey { Name, Num, Day };
inline std::vector<MdxItem> RowItems(const std::vector<MdxRow>& rows, RowKey key, bool descending = false) {
  struct Entry {
    uint32_t record;
    std::string name;
    double value;
  };
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const MdxRow& r = rows[i];
    const double value = key == RowKey::Num ? r.num : key == RowKey::Day ? xbase::JulianFromDtos(r.day) : 0;
    entries.push_back({static_cast<uint32_t>(i + 1), CharKey(r.name, 10), value});
  }
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    const bool before = key == RowKey::Name ? a.name < b.name : a.value < b.value;
    const bool after = key == RowKey::Name ? b.name < a.name : b.value < a.value;
    return descending ? after : before;
  });
  std::vector<MdxItem> items;
  for (const Entry& e : entries)
    items.push_back({e.record, key == RowKey::Name ? e.name : key == RowKey::Num ? NumKey(e.value, 2) : DateKey(e.value)});
  return items;
}

inline std::vector<int32_t> RecordsOf(const std::vector<MdxItem>& items) {
  std::vector<int32_t> records;
  for (const MdxItem& item : items) records.push_back(static_cast<int32_t>(item.record));
  return records;
}

class MdxTest : public EngineTest {
 protected:
  void TearDown() override {
    // Without the index driver the table layer does not close indexes.
    for (uint8_t area = 1; area <= xbase::kCallerAreas; ++area) {
      xbase::CurrentArea = area;
      xbase::CloseIndexes();
    }
    xbase::CloseAll();
    xbase::OpenModeOverride = xbase::kNoOpenModeOverride;
    xbase::IndexModule = xbase::IndexModuleState{};
    EngineTest::TearDown();
  }

  // The record numbers of the controlling tag from its first key to its
  // end, stepping with the index module.
  static std::vector<int32_t> WalkForward() {
    std::vector<int32_t> records;
    int32_t r = xbase::GoFirstKey();
    xbase::TTagContext* tag = xbase::CurrentTag(xbase::IndexModule.searchSlot);
    if (tag == nullptr || tag->atEnd) return records;
    while (true) {
      records.push_back(r);
      if (records.size() > 100000) break;  // a walk that never ends fails the comparison
      r = xbase::_FindNextRec();
      if (tag->atEnd || r == 0) break;
    }
    return records;
  }

  TempDir dir;
};

}  // namespace testing_support
