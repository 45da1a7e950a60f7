// Shared ground for index tests: a folder for tables and index files, and
// walks through the controlling tag with the index module's own steps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/codepage.h"
#include "tests/support/engine_test.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/xbase/mdx/mdx_validator.h"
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

// libdbd-xbase-perl's index_dump, the other software that reads our files.
inline constexpr const char* kIndexDump = "/usr/bin/index_dump";
inline bool HaveIndexDump() { return std::filesystem::exists(kIndexDump); }
#define SKIP_WITHOUT_INDEX_DUMP() \
  if (!::testing_support::HaveIndexDump()) GTEST_SKIP() << "index_dump of libdbd-xbase-perl is not installed (tools/deps)"

// The record numbers of an index file's tag in the order index_dump walks it.
inline std::vector<uint32_t> DumpedRecords(const std::string& file, const std::string& tag) {
  std::vector<uint32_t> records;
  FILE* pipe = ::popen((std::string(kIndexDump) + " '" + file + "' " + tag + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return records;
  // Keys are printed as stored, zero bytes and all: read the output whole.
  std::string output;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, got);
  ::pclose(pipe);
  std::istringstream lines(output);
  for (std::string text; std::getline(lines, text);) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const std::size_t blank = text.find_last_of(' ');
    if (blank == std::string::npos) continue;
    records.push_back(static_cast<uint32_t>(std::stoul(text.substr(blank + 1))));
  }
  return records;
}

// Rows of the build and maintenance tests: NAME C20 (non-ASCII text
// included), AMT N10.2 (negatives, fractions), DAY D, CODE C6 (for a unique
// tag, many duplicates).  Values are ANSI; the table stores OEM text.
struct BuildRow {
  std::string name;
  double amt = 0;
  std::string day = "20240101";
  std::string code{};
  bool deleted = false;
};

inline const std::vector<FieldSpec>& BuildFields() {
  static const std::vector<FieldSpec> fields{{"NAME", 'C', 20}, {"AMT", 'N', 10, 2}, {"DAY", 'D', 8}, {"CODE", 'C', 6}};
  return fields;
}

// The raw record text of a row (after the deletion byte), OEM text.
inline std::string BuildRowText(const BuildRow& row) {
  std::string name = platform::AnsiToOem(row.name);
  name.resize(20, ' ');
  char amt[16];
  std::snprintf(amt, sizeof amt, "%10.2f", row.amt);
  std::string code = row.code;
  code.resize(6, ' ');
  return (row.deleted ? "*" : "") + name + amt + row.day + code;
}

inline bool MakeBuildTable(const std::string& path, const std::vector<BuildRow>& rows) {
  std::vector<std::string> texts;
  texts.reserve(rows.size());
  for (const BuildRow& row : rows) texts.push_back(BuildRowText(row));
  return MakeTable(path, BuildFields(), texts);
}

// Random rows: names from a small pool (duplicates, accented letters), an
// amount in cents between -5000 and 5000, a day in 2020-2025, a code of
// one of 300 values.
inline BuildRow RandomBuildRow(std::mt19937& random) {
  static const std::vector<std::string> names{
      "M\xFCller", "Muller", "\xC5ngstr\xF6m", "\xE9" "clair", "Zeta",    "alpha",    "Alpha",   "B\xE4" "cker", "Bauer",
      "\xD1" "and\xFA", "Ostrowski", "Smith", "Smithers", "SMITH", "van Dyke", "O'Neil", "\xC4rger", "\xFC" "ber"};
  BuildRow row;
  row.name = names[random() % names.size()] + " " + std::to_string(random() % 40);
  row.amt = (static_cast<int>(random() % 1000001) - 500000) / 100.0;
  char day[9];
  std::snprintf(day, sizeof day, "%04d%02d%02d", 2020 + static_cast<int>(random() % 6),
                1 + static_cast<int>(random() % 12), 1 + static_cast<int>(random() % 28));
  row.day = day;
  row.code = "C" + std::to_string(random() % 300);
  return row;
}

// Appends a row of the build tests to the table open in the current area
// through the table layer (and so through the index).
inline void AppendBuildRow(const BuildRow& row) {
  xbase::ClearRecord();
  xbase::ConvertedRecord& image = *xbase::CurrentDbfArea()->Converted;
  image.SetText(0, row.name);
  image.SetNumber(1, row.amt);
  image.SetText(2, xbase::DateText(std::stoi(row.day.substr(0, 4)), std::stoi(row.day.substr(4, 2)),
                                   std::stoi(row.day.substr(6, 2))));
  image.SetText(3, row.code);
  xbase::Append();
}

// The key bytes a tag of the build tests holds for a row.
enum class BuildKey { Name, Amt, Day, Code };
inline std::string BuildKeyOf(const BuildRow& row, BuildKey key) {
  switch (key) {
    case BuildKey::Name: return CharKey(platform::AnsiToOem(row.name), 20);
    case BuildKey::Amt: return NumKey(row.amt, 2);
    case BuildKey::Day: return DateKey(xbase::JulianFromDtos(row.day));
    default: return CharKey(row.code, 6);
  }
}

// The entries a freshly built tag holds, in its order: every row (or those
// `admit` lets in), equal keys by record number; a unique tag keeps the
// first record of each key.
inline std::vector<TagEntry> ExpectedEntries(const std::vector<BuildRow>& rows, BuildKey key, char type,
                                             bool descending = false, bool unique = false,
                                             const std::function<bool(const BuildRow&)>& admit = {}) {
  std::vector<TagEntry> entries;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!admit || admit(rows[i])) entries.push_back({BuildKeyOf(rows[i], key), static_cast<uint32_t>(i + 1)});
  std::stable_sort(entries.begin(), entries.end(), [&](const TagEntry& a, const TagEntry& b) {
    return CompareTagKeys(type, descending, a.key, b.key) < 0;
  });
  if (unique) {
    std::vector<TagEntry> kept;
    for (const TagEntry& e : entries)
      if (kept.empty() || CompareTagKeys(type, descending, kept.back().key, e.key) != 0) kept.push_back(e);
    entries = kept;
  }
  return entries;
}

inline std::vector<uint32_t> EntryRecords(const std::vector<TagEntry>& entries) {
  std::vector<uint32_t> records;
  for (const TagEntry& e : entries) records.push_back(e.record);
  return records;
}

inline xbase::TTagDef Tag(std::string name, std::string key, std::string condition = "", bool descending = false,
                          bool unique = false) {
  return {std::move(name), std::move(key), std::move(condition), descending, unique};
}

// The five tags of the build and maintenance tests: a character, a numeric,
// a descending date, a unique and a FOR tag.
inline std::vector<xbase::TTagDef> FiveTags() {
  return {Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT"), Tag("BYDAY", "DAY", "", true),
          Tag("BYCODE", "CODE", "", false, true), Tag("POSNAME", "NAME", "AMT > 0")};
}

// A new row under the table lock, its first field `name` and its second
// `amount`, as a workstation appends; whether no error is left.
inline bool AppendNamed(const std::string& name, double amount) {
  if (!xbase::ALock()) return false;
  xbase::ClearRecord();
  xbase::CurrentDbfArea()->Converted->SetText(0, name);
  xbase::CurrentDbfArea()->Converted->SetNumber(1, amount);
  xbase::Append();
  xbase::Unlock();
  return xbase::EngineError.number == 0;
}

// The current table's record takes a new name in its first field (record
// lock, Replace, unlock); whether it was written.
inline bool RenameRow(int32_t record, const std::string& name) {
  xbase::GO(record);
  if (!xbase::RLock()) return false;
  xbase::CurrentDbfArea()->Converted->SetText(0, name);
  xbase::Replace();
  xbase::Unlock();
  return xbase::EngineError.number == 0;
}

// The crash tests' table: rows N001.. (KeyName) with NAME C100 (nine keys
// to a page: splits come soon) and AMT N5, every AMT 1, and the tags BYNAME
// (NAME) and POS (NAME FOR AMT > 0); closed afterwards.
inline std::string KeyName(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "N%03d", i);
  return text;
}
inline std::string PaddedKey(std::string name) {
  name.resize(100, ' ');
  return name;
}
inline void MakeKeyTable(const std::string& path, int rows) {
  std::vector<std::string> texts;
  for (int i = 1; i <= rows; ++i) texts.push_back(PaddedKey(KeyName(i)) + "    1");
  ASSERT_TRUE(MakeTable(path, {{"NAME", 'C', 100}, {"AMT", 'N', 5}}, texts));
  xbase::UseTable(path, xbase::UseOptions().Exclusive());
  ASSERT_TRUE(xbase::MakeIndex({Tag("BYNAME", "NAME"), Tag("POS", "NAME", "AMT > 0")}, "")) << xbase::GetErrorMessage();
  xbase::CloseAll();
}

// Row `record` of the current table takes a new NAME and AMT under its
// record lock; whether it was written.
inline bool ChangeKeyRow(int32_t record, const std::string& name, int amt) {
  xbase::GO(record);
  if (!xbase::RLock()) return false;
  xbase::CurrentDbfArea()->Converted->SetText(0, name);
  xbase::CurrentDbfArea()->Converted->SetNumber(1, amt);
  xbase::Replace();
  xbase::Unlock();
  return xbase::EngineError.number == 0;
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
