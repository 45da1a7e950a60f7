// Tables written by other dBASE software: each opens with the rows and values
// its readers agree on, or is refused with the error the format rules give.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/engine_test.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

using nlohmann::json;

// KESTRANE_TEST_DATA is a preprocessor macro giving the root of the test data.
const std::string kForeign = std::string(KESTRANE_TEST_DATA) + "/foreign/";
const std::string kPyDbf = std::string(KESTRANE_TEST_DATA) + "/pydbf/";

// The file is parsed again on each call, and a missing or malformed file makes json::parse throw,
// which fails the test.
json Expected() {
  std::ifstream in(kForeign + "expected.json");
  return json::parse(in);
}

std::string FromHex(const std::string& hex) {
  std::string out;
  // Two hex digits make one byte, e.g. 0a0d gives bytes 10 and 13; the i + 1 bound drops an odd
  // trailing digit.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The readers report names byte for byte as Latin-1 text.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // A lead byte C2 or C3 followed by another byte folds into one byte: the lead's low two bits
    // become the top bits and the follower's low six bits the rest, so C3 A9 gives E9; every other
    // byte, including longer UTF-8 sequences, is copied as it is.
    if (c >= 0xC2 && c <= 0xC3 && i + 1 < utf8.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class ForeignTables : public testing_support::EngineTest {
 protected:
  // The area is reset so that nothing from an earlier table carries over, and oem sets area.Oem,
  // which OemTextArrivesAsAnsi shows converting OEM text to ANSI as records are read.
  bool Open(TDbfArea& area, const std::string& path, bool oem = false) {
    area = TDbfArea{};
    area.FileName = path;
    area.Oem = oem;
    area.Exclusive = true;
    FileMode = kModeReadDenyNone;  // other tests read the same fixtures at the same time
    // Clearing first means EngineError describes only this open.
    ClearError();
    return OpenDbf(area);
  }
  static std::string Field(const TDbfArea& area, const TDbfFieldDesc& f) {
    // Raw bytes of the field in the record buffer, located by its Offset and Length.
    return std::string(area.Record.data() + f.Offset, f.Length);
  }
  // Compares the stored text of one field with the readers' value.
  static void ExpectValue(const TDbfArea& area, const TDbfFieldDesc& f, const json& value,
                          const std::string& where) {
    std::string stored = Field(area, f);
    // Hex values compare raw bytes, block values compare a memo block number with blank counting
    // as 0, character fields lose only trailing spaces, and other types are trimmed at both ends.
    if (value.is_object() && value.contains("hex")) {
      EXPECT_EQ(TrimRight(stored), TrimRight(FromHex(value["hex"]))) << where;
    } else if (value.is_object() && value.contains("block")) {
      int block = value["block"];
      std::string text = AllTrim(stored);
      EXPECT_EQ(text.empty() ? 0 : std::stoi(text), block) << where << ": " << text;
    } else if (f.Type == 'C') {
      EXPECT_EQ(TrimRight(stored), value.get<std::string>()) << where;
    } else {
      EXPECT_EQ(AllTrim(stored), value.get<std::string>()) << where;
    }
  }
};

// Each table entry in expected.json either opens and matches its row count, field definitions,
// deleted count and first and last values, or must be refused.
TEST_F(ForeignTables, OpenOrRefuseAsExpected) {
  json expected = Expected();
  int tables = 0;
  for (auto& [name, e] : expected["files"].items()) {
    if (!e.contains("version")) continue;  // index files
    ++tables;
    SCOPED_TRACE(name);
    TDbfArea area;
    const bool opened = Open(area, kForeign + name);
    const json& expect = e["expect"];
    const std::string reason = expect.value("reason", "");
    // The table layer opens tables without their memo files; a missing memo
    // file is the memo module's refusal.
    const bool memoRefusal = reason.find("Memo file not found") != std::string::npos;
    // Character fields longer than 255 bytes are refused rather than read.
    const bool longCharacter = name == "php-xbase/pr90.dbf";
    // A refusal must fail with the listed error number, or 210 when none is listed, checks the
    // reason text only for a listed 210, and must leave no file handle open.
    if (expect["result"] == "refuse" && !memoRefusal) {
      EXPECT_FALSE(opened);
      int number = expect["error"].is_null() ? 210 : expect["error"].get<int>();
      EXPECT_EQ(EngineError.number, number) << GetErrorMessage();
      std::string message = GetErrorMessage();
      if (number == 210 && !expect["error"].is_null()) {
        EXPECT_NE(message.find(reason), std::string::npos) << message;
      }
      EXPECT_FALSE(area.File.IsOpen());
      continue;
    }
    if (longCharacter) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(EngineError.number, 210);
      continue;
    }
    ASSERT_TRUE(opened) << EngineError.number << " " << GetErrorMessage();
    EXPECT_EQ(area.RecCount, e["rows"].get<int>());
    ASSERT_EQ(area.Fields.size(), e["fields"].size());
    for (std::size_t i = 0; i < area.Fields.size(); ++i) {
      const json& f = e["fields"][i];
      EXPECT_EQ(area.Fields[i].Name, Latin1(f[0].get<std::string>()));
      // G fields read back as M.
      EXPECT_EQ(std::string(1, area.Fields[i].Type), f[1].get<std::string>() == "G" ? "M" : f[1].get<std::string>());
      EXPECT_EQ(area.Fields[i].Length, f[2].get<int>());
      EXPECT_EQ(area.Fields[i].Decimals, f[3].get<int>());
    }
    int deleted = 0;
    for (int32_t n = 1; n <= area.RecCount; ++n) {
      ASSERT_TRUE(GetDbfRecord(area, n)) << n;
      // A deleted record is marked by '*' in the first byte of the record buffer.
      if (area.Record[0] == '*') ++deleted;
    }
    EXPECT_EQ(deleted, e["deleted"].get<int>());
    for (const char* which : {"first", "last"}) {
      if (!e.contains(which)) continue;
      const json& row = e[which];
      ASSERT_TRUE(GetDbfRecord(area, row["recno"].get<int>()));
      EXPECT_EQ(area.Record[0] == '*', row["deleted"].get<bool>());
      for (const auto& f : area.Fields)
        if (row["values"].contains(f.Name)) ExpectValue(area, f, row["values"][f.Name], std::string(which) + " " + f.Name);
    }
    EXPECT_TRUE(CloseDbf(area));
  }
  // At least 30 table entries must be present, so a shortened expected.json fails.
  EXPECT_GE(tables, 30);
}

TEST_F(ForeignTables, OemTextArrivesAsAnsi) {
  TDbfArea area;
  ASSERT_TRUE(Open(area, kForeign + "infused-dbf/dbase_f5.dbf", /*oem=*/true));
  ASSERT_TRUE(GetDbfRecord(area, 975));
  const auto& nom = area.Fields[2];
  ASSERT_EQ(nom.Name, "NOM");
  // The field's bytes are converted from OEM to ANSI when the record is read.
  EXPECT_EQ(Field(area, nom).substr(0, 7), "ant\xF2nia");  // ò: OEM 95 becomes ANSI F2
}

TEST_F(ForeignTables, NulPaddedTextPassesThroughAsBytes) {
  TDbfArea area;
  ASSERT_TRUE(Open(area, kForeign + "xBaseJ/test.dbf", /*oem=*/true));
  ASSERT_TRUE(GetDbfRecord(area, 3));
  const auto& street = area.Fields[2];
  EXPECT_EQ(street.Name, "STREET");
  // With oem on, the NUL bytes after the 16 text bytes are neither converted nor trimmed, filling
  // the field to 28.
  EXPECT_EQ(Field(area, street), "12345 through 28" + std::string(12, '\0'));
}

TEST_F(ForeignTables, HeaderRewriteKeepsAnotherProgramsBytes) {
  testing_support::TempDir dir;
  std::filesystem::copy_file(kForeign + "jdbfdriver/index/TEST.DBF", dir.file("TEST.DBF"));
  TDbfArea area;
  area.FileName = dir.file("TEST.DBF");
  area.Oem = false;
  area.Exclusive = true;
  ASSERT_TRUE(OpenDbf(area));
  ASSERT_TRUE(GetDbfRecord(area, 2));
  // Writing record 2 back and closing rewrites the header, yet bytes 28 to 30 keep the values the
  // other program stored.
  ASSERT_TRUE(PutDbfRecord(area, 2));
  ASSERT_TRUE(CloseDbf(area));
  std::string bytes = dir.read("TEST.DBF");
  EXPECT_EQ(bytes[28], 1);
  EXPECT_EQ(static_cast<uint8_t>(bytes[29]), 0x1B);
  EXPECT_EQ(static_cast<uint8_t>(bytes[30]), 0x91);
}

// Tables written by python3-dbf (see make_tables.py beside them).
TEST_F(ForeignTables, TablesWrittenByPythonDbf) {
  struct Row {
    const char* name;  // ANSI
    const char* amount;
    const char* qty;
    const char* born;
    char active;
    bool deleted;
  };
  const Row rows[] = {
      {"M\xFCller", "12.50", "1234567", "20240315", 'T', false},
      {"Smith", "-0.25", "-42", "19401231", 'F', false},
      {"Gone", "1.00", "7", "", '?', true},
      {"\xC9" "cole na\xEFve", "99999.99", "0", "20000229", 'T', false},
  };
  for (const char* table : {"py_db3.dbf", "py_fox.dbf"}) {
    SCOPED_TRACE(table);
    TDbfArea area;
    ASSERT_TRUE(Open(area, kPyDbf + table, /*oem=*/true)) << GetErrorMessage();
    // py_db3.dbf is expected to carry version 0x83 and py_fox.dbf 0xF5.
    EXPECT_EQ(area.Header[0], std::string(table) == "py_db3.dbf" ? 0x83 : 0xF5);
    EXPECT_TRUE(area.HasMemo);
    ASSERT_EQ(area.RecCount, 4);
    ASSERT_EQ(area.FieldCount, 6);
    for (int n = 1; n <= 4; ++n) {
      const Row& r = rows[n - 1];
      ASSERT_TRUE(GetDbfRecord(area, n));
      EXPECT_EQ(area.Record[0] == '*', r.deleted) << n;
      EXPECT_EQ(TrimRight(Field(area, area.Fields[0])), r.name) << n;
      EXPECT_EQ(AllTrim(Field(area, area.Fields[1])), r.amount) << n;
      EXPECT_EQ(AllTrim(Field(area, area.Fields[2])), r.qty) << n;
      EXPECT_EQ(AllTrim(Field(area, area.Fields[3])), r.born) << n;
      if (r.active != '?') {
        EXPECT_EQ(Field(area, area.Fields[4])[0], r.active) << n;
      }
      // python3-dbf gives every row a memo block, empty texts included.
      EXPECT_GT(std::stoi(AllTrim(Field(area, area.Fields[5]))), 0) << n;
    }
    EXPECT_TRUE(CloseDbf(area));
  }
}

}  // namespace
}  // namespace xbase
