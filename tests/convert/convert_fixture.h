// Shared ground for converter tests: tables of the earlier release written
// with the engine, the bytes of table files, and the engine settings a
// test changes put back.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "convert/table_copy.h"
#include "platform/os/file.h"
#include "platform/os/recording_ui.h"
#include "statement/app_table.h"
#include "statement/table_layouts.h"
#include "tests/support/other_process.h"
#include "tests/support/temp_dir.h"
#include "xbase/dataset/dataset.h"
#include "xbase/engine/engine.h"

namespace testing_support {

// Creates the table `layout` declares in `dataPath` (with its memo and
// index files) as the application does on a first open; an empty answer
// means success, else the reason it failed.
inline std::string CreateTableFiles(const std::string& dataPath, const statement::TableLayout& layout) {
  try {
    statement::AppTable table(layout);
    table.OpenIn(dataPath);
    table.Close();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another workstation holding a table open through the table component, as
// the application does, until released.
class TableOpenElsewhere : public OtherProcess {
 public:
  explicit TableOpenElsewhere(const std::string& path)
      : OtherProcess([path] {
          static convert::ConvertTable table;
          table.SetDbfFileName(path);
          table.Open();
          return table.Active();
        }) {}
};

// A table file as stored: its fields and its records (deletion byte first).
struct StoredTable {
  struct Field {
    std::string name;
    char type;
    int length;
    int offset;  // in the record, after the deletion byte
  };
  std::vector<Field> fields;
  std::vector<std::string> records;

  explicit StoredTable(const std::string& path) {
    const std::string bytes = FileBytes(path);
    auto u = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes.at(i))); };
    const unsigned count = u(4) | u(5) << 8 | u(6) << 16 | u(7) << 24;
    const unsigned headerLength = u(8) | u(9) << 8, recordLength = u(10) | u(11) << 8;
    int offset = 1;
    for (std::size_t at = 32; at + 32 <= headerLength && bytes[at] != '\r'; at += 32) {
      std::string name = bytes.substr(at, 11);
      name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
      fields.push_back({name, bytes[at + 11], static_cast<int>(u(at + 16)), offset});
      offset += static_cast<int>(u(at + 16));
    }
    for (unsigned r = 0; r < count; ++r) records.push_back(bytes.substr(headerLength + r * recordLength, recordLength));
  }
  // The stored bytes of field i (from 0) of record r (from 0).
  std::string Value(std::size_t r, std::size_t i) const {
    return records.at(r).substr(static_cast<std::size_t>(fields.at(i).offset),
                                static_cast<std::size_t>(fields.at(i).length));
  }
};

// One row of an old table: the values of its fields by name, and whether
// it is marked deleted.  Values are given as the dataset takes them: text
// for C, "YYYYMMDD" (or "" for blank) for D, numbers as text, memo bytes.
struct OldRow {
  std::map<std::string, std::string> values;
  bool deleted = false;
};

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xbase::EngineError = xbase::EngineErrorState{};
    saved_ = {xbase::Century, xbase::CenturyEpoch, xbase::DateType};
    xbase::Century = true;
    xbase::CenturyEpoch = 1950;
    xbase::SetDateType(0);
  }
  void TearDown() override {
    for (const auto& box : ui.boxes) EXPECT_NE(box.caption, "Program halted.") << box.text;
    xbase::Century = saved_.century;
    xbase::CenturyEpoch = saved_.epoch;
    xbase::DateType = saved_.dateType;
    xbase::EngineError = xbase::EngineErrorState{};
  }

  // Writes an old table: the first `fields` fields of the application's
  // layout `layout`, named `fileName` in `folder`, with `rows`.
  static void MakeOldTable(const std::string& folder, const std::string& fileName, const std::string& layout,
                           std::size_t fields, const std::vector<OldRow>& rows) {
    statement::TableLayout old = statement::LayoutOf(layout);
    old.fileName = fileName;
    old.indexList.clear();
    old.dbfFields.resize(fields);
    ASSERT_EQ(CreateTableFiles(folder + "/", old), "");
    convert::ConvertTable table;
    table.SetDbfFileName(folder + "/" + fileName);
    table.Open();
    for (const OldRow& row : rows) {
      table.Append();
      for (const auto& [name, value] : row.values) {
        if (table.FindField(name) == nullptr) continue;  // a field the old layout lacks
        platform::TField& field = table.FieldByName(name);
        if (field.DataType() == platform::TFieldType::ftDate) {
          if (!value.empty())
            field.SetAsDateTime(platform::EncodeDate(std::stoi(value.substr(0, 4)), std::stoi(value.substr(4, 2)),
                                                     std::stoi(value.substr(6, 2))));
        } else {
          field.SetAsString(value);
        }
      }
      table.Post();
      if (row.deleted) table.Delete();
    }
    table.Close();
  }

  // The memo texts of one field, row by row, as a converter table reads them.
  static std::vector<std::string> Memos(const std::string& path, const std::string& field) {
    convert::ConvertTable table;
    table.SetDbfFileName(path);
    table.SetReadOnly(true);
    table.OpenAsFound = true;
    table.Open();
    std::vector<std::string> memos;
    for (table.First(); !table.Eof(); table.Next()) memos.push_back(table.FieldByName(field).AsString());
    table.Close();
    return memos;
  }

  // Name and bytes of every file in the folder.
  std::map<std::string, std::string> Folder(const std::string& folder) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) files[entry.path().filename().string()] = FileBytes(entry.path().string());
    }
    return files;
  }

  TempDir dir;
  platform::RecordingUi ui;
  platform::ScopedUi scopedUi{ui};

 private:
  struct Saved {
    bool century;
    uint16_t epoch;
    uint8_t dateType;
  } saved_{};
};

}  // namespace testing_support
