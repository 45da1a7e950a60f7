/*
 * Checks CreateDBF, using the DbfTest fixture's dir temporary directory, down to the exact header
 * and memo bytes of a new table. The global CreateVersion and the presence of a memo field decide
 * the version byte, the descriptor size and the memo file's extension. Further tests cover the
 * field lists CreateDBF refuses, its handling of an existing or open table or memo file, and the
 * in-place normalisation of the definitions passed in. Memo files take the letter case of the
 * table's extension, and UseTable finds an existing one in any case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "tests/support/engine_test.h"
#include "tests/support/table_fixture.h"
#include "tests/xbase/engine/dbf_test_fixture.h"
#include "xbase/engine/engine.h"
#include "xbase/memo/memo.h"

namespace xbase {
namespace {

using dbf_test::DbfTest;
using testing_support::Bytes;

// ---- Creating tables and memo files ----

TEST_F(DbfTest, NewTableMatchesTheFormatByteForByte) {
  // A padded lower-case name, a lower-case type, decimals on a character field and odd lengths for
  // D, L and M are all normalised by CreateDBF, as the checks at the end show.
  auto defs = Defs({{" name ", 'c', 10, 3}, {"amt", 'N', 8, 2}, {"born", 'D', 0, 0}, {"ok", 'L', 5, 0},
                    {"note", 'M', 0, 0}});
  ASSERT_TRUE(CreateDBF(dir.file("Hand"), defs)) << EngineError.message;
  uint16_t y, m, d, dow;
  // GetDate supplies today's date for the header's year, month and day bytes.
  GetDate(y, m, d, dow);

  // 194 bytes: the 32-byte table header, five 32-byte descriptors ending at 192, the 0x0D
  // terminator at 192 and the 0x1A end-of-file marker at 193, with no records.
  std::string expected(194, '\0');
  // 0x8B appears because a memo field is present; NewTablesOfEachVersion expects the same setting
  // to give 0x03 for a table without one.
  expected[0] = '\x8B';
  expected[1] = static_cast<char>(y - 1900);
  expected[2] = static_cast<char>(m);
  expected[3] = static_cast<char>(d);
  expected[8] = '\xC1';  // header length 193
  // 38 is the one-byte deletion flag plus 10 + 8 + 8 + 1 + 10.
  expected[10] = 38;     // record length
  const struct {
    const char* name;
    char type;
    int length, decimals;
  } fields[] = {{"NAME", 'C', 10, 0}, {"AMT", 'N', 8, 2}, {"BORN", 'D', 8, 0}, {"OK", 'L', 1, 0}, {"NOTE", 'M', 10, 0}};
  for (int i = 0; i < 5; ++i) {
    // Descriptor i starts at 32 + 32*i, with the name in its first bytes, the type at 11, the
    // length at 16 and the decimals at 17, and all other bytes zero.
    std::size_t at = 32 + 32 * static_cast<std::size_t>(i);
    std::memcpy(&expected[at], fields[i].name, std::strlen(fields[i].name));
    expected[at + 11] = fields[i].type;
    expected[at + 16] = static_cast<char>(fields[i].length);
    expected[at + 17] = static_cast<char>(fields[i].decimals);
  }
  expected[192] = '\x0D';
  expected[193] = '\x1A';
  EXPECT_EQ(dir.read("Hand.DBF"), expected);

  // The memo file holds 1 in its first four bytes and the table's base name at offset 8.
  std::string memo = Bytes({1, 0, 0, 0, 0, 0, 0, 0, 'H', 'a', 'n', 'd', 0, 0, 0, 0, 0, 0, 2, 1, 0, 2, 0, 0});
  EXPECT_EQ(dir.read("Hand.DBT"), memo);

  // The definitions come back normalised.
  EXPECT_EQ(defs[0].Name, "NAME");
  EXPECT_EQ(defs[0].Type, 'C');
  EXPECT_EQ(defs[0].Decimals, 0);
  EXPECT_EQ(defs[2].Length, 8);
  EXPECT_EQ(defs[3].Length, 1);
  EXPECT_EQ(defs[4].Length, 10);
  // Offsets count from the record's start, after the deletion flag: 1 + 10 + 8 + 8 + 1 = 28.
  EXPECT_EQ(defs[4].Offset, 28);
}

// Without a memo field 0x8B becomes 0x03 and 0x8C becomes 0x04; 0x8C tables use 48-byte
// descriptors, 0xF5 tables get an FPT memo file and the others a DBT file, and a G field counts as
// a memo field.
TEST_F(DbfTest, NewTablesOfEachVersion) {
  struct Case {
    uint8_t createVersion;
    char memoType;
    uint8_t version;
    std::size_t descriptor;
    const char* memoExt;
  };
  const Case cases[] = {
      {0x8B, 'C', 0x03, 32, nullptr}, {0x83, 'M', 0x83, 32, "DBT"}, {0x8B, 'G', 0x8B, 32, "DBT"},
      {0xF5, 'M', 0xF5, 32, "FPT"},   {0x8C, 'M', 0x8C, 48, "DBT"}, {0x8C, 'C', 0x04, 48, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.createVersion) + c.memoType);
    CreateVersion = c.createVersion;
    auto defs = Defs({{"ID", 'N', 6, 0}, {"BODY", c.memoType, 20, 0}, {"RATE", 'F', 10, 3}});
    ASSERT_TRUE(CreateDBF(dir.file("v"), defs, ExistingTable::Replace));
    std::string bytes = dir.read("v.DBF");
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), c.version);
    // The header is the 32-byte prefix, three descriptors and the terminator, plus 36 more bytes
    // for 48-byte descriptors, and the extra file byte is the end-of-file marker, e.g. 32 + 144 +
    // 1 + 36 = 213 header bytes and 214 in the file.
    const std::size_t header = 32 + 3 * c.descriptor + 1 + (c.descriptor == 48 ? 36 : 0);
    EXPECT_EQ(bytes.size(), header + 1);
    if (c.descriptor == 48) {
      EXPECT_EQ(bytes.substr(32, 8), "DBWINWE0");
    }
    // F becomes N only for dBASE III memo tables.
    EXPECT_EQ(defs[2].Type, c.createVersion == 0x83 ? 'N' : 'F');

    TDbfArea area;
    ASSERT_TRUE(Open(area, dir.file("v.DBF"))) << EngineError.message;
    EXPECT_EQ(area.FieldCount, 3);
    EXPECT_EQ(area.RecCount, 0);
    // A G field reads back as M.
    EXPECT_EQ(area.Fields[1].Type, c.memoType == 'C' ? 'C' : 'M');
    EXPECT_TRUE(area.Bof && area.Eof);
    CloseDbf(area);
    if (c.memoExt) {
      EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("v.") + c.memoExt)));
      // The memo file is removed so the next case starts without one.
      std::filesystem::remove(dir.file(std::string("v.") + c.memoExt));
    }
  }
}

// Each refusal gives error 211 with the same message and leaves no table file behind.
TEST_F(DbfTest, CreateRefusesFieldListsItCannotStore) {
  std::vector<TDbfFieldDesc> many(256);
  for (std::size_t i = 0; i < many.size(); ++i) {
    many[i].Name = "F" + std::to_string(i);
    many[i].Type = 'C';
    many[i].Length = 1;
  }
  struct Case {
    const char* what;
    std::vector<TDbfFieldDesc> defs;
  };
  const Case cases[] = {
      {"no fields", {}},
      {"256 fields", many},
      {"empty name", Defs({{"  ", 'C', 5, 0}})},
      {"duplicate name", Defs({{"a", 'C', 5, 0}, {"A ", 'N', 5, 0}})},
      {"zero length", Defs({{"a", 'C', 0, 0}})},
      {"decimals do not fit", Defs({{"a", 'N', 3, 2}})},
      {"unknown type", Defs({{"a", 'X', 5, 0}})},
      {"general field in a dBASE III table", Defs({{"a", 'G', 10, 0}})},
  };
  for (auto c : cases) {
    // Only the case whose name mentions III switches to version 0x83, in which a G field is
    // refused.
    CreateVersion = std::string(c.what).find("III") != std::string::npos ? 0x83 : 0x8B;
    EXPECT_FALSE(CreateDBF(dir.file("bad"), c.defs)) << c.what;
    EXPECT_EQ(EngineError.number, 211) << c.what;
    EXPECT_EQ(GetErrorMessage(), "Invalid dBASE field definition [CreateDBF]");
    EXPECT_FALSE(FileExist(dir.file("bad.DBF"))) << c.what;
  }
}

TEST_F(DbfTest, CreateNeverTruncatesAnExistingTableUnlessAsked) {
  dir.write("t.dbf", "another workstation's table");
  auto defs = Defs({{"A", 'C', 5, 0}});
  // Without ExistingTable::Replace, an existing file causes error 5 and keeps its bytes; with
  // Replace it is overwritten, here with 32 + 32 + 1 + 1 = 66 bytes for one field.
  EXPECT_FALSE(CreateDBF(dir.file("t.dbf"), defs));
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(GetErrorMessage(), "Error writing " + dir.file("t.dbf") + ". [CreateDbf]");
  EXPECT_EQ(dir.read("t.dbf"), "another workstation's table");
  EXPECT_TRUE(CreateDBF(dir.file("t.dbf"), defs, ExistingTable::Replace));
  EXPECT_EQ(dir.read("t.dbf").size(), 32u + 32 + 1 + 1);
  // Never one somebody has open, and nothing is left of the attempt.
  const std::string before = dir.read("t.dbf");
  platform::File held;
  // While another handle holds the table open, even Replace fails with error 32; the table keeps
  // its bytes and the directory still holds only that one file.
  ASSERT_EQ(platform::File::Open(dir.file("t.dbf"), platform::OpenAccess::Read, platform::ShareMode::DenyNone, held), 0);
  EXPECT_FALSE(CreateDBF(dir.file("t.dbf"), defs, ExistingTable::Replace));
  EXPECT_EQ(EngineError.number, 32);
  EXPECT_EQ(dir.read("t.dbf"), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// When the memo file cannot be made because another handle holds it, CreateDBF fails with 32,
// removes the .dbf it wrote and leaves the memo file's contents alone.
TEST_F(DbfTest, TableWhoseMemoFileCannotBeCreatedIsRemoved) {
  dir.write("m.dbt", "in use");
  platform::File held;
  ASSERT_EQ(platform::File::Open(dir.file("m.dbt"), platform::OpenAccess::Read,
                                 platform::ShareMode::DenyNone, held),
            0);
  auto defs = Defs({{"A", 'C', 5, 0}, {"B", 'M', 10, 0}});
  EXPECT_FALSE(CreateDBF(dir.file("m.dbf"), defs));
  EXPECT_EQ(EngineError.number, 32);
  EXPECT_FALSE(FileExist(dir.file("m.dbf")));
  EXPECT_EQ(dir.read("m.dbt"), "in use");
}

TEST_F(DbfTest, NewMemoFilesTakeTheLetterCaseOfTheTablesExtension) {
  struct Case {
    uint8_t version;
    const char* table;
    const char* memo;
  };
  const Case cases[] = {
      {0x8B, "Family.dbf", "Family.dbt"}, {0x8B, "FAMILY.DBF", "FAMILY.DBT"}, {0x8B, "mixed.DbF", "mixed.DbT"},
      {0x8B, "bare", "bare.DBT"},         {0xF5, "fox.dbf", "fox.fpt"},       {0x83, "three.Dbf", "three.Dbt"},
  };
  // StartMemo comes before UseTable opens these tables, which have memo fields.
  StartMemo();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    CreateVersion = c.version;
    auto defs = Defs({{"A", 'C', 5, 0}, {"NOTE", 'M', 10, 0}});
    ASSERT_TRUE(CreateDBF(dir.file(c.table), defs)) << GetErrorMessage();
    std::set<std::string> names;
    // Names are read from the directory listing so the check sees the letter case actually on
    // disk.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
    EXPECT_TRUE(names.count(c.memo)) << "memo file missing";
    UseTable(dir.file(c.table));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    EXPECT_EQ(CurrentDbfArea()->Memo->fileName, dir.file(c.memo));
    CloseArea();
  }
  CreateVersion = 0x8B;
  // An existing memo file is found whatever its letter case, and the one in
  // the table's own case wins over another.
  ASSERT_TRUE(testing_support::MakeTable(dir.file("old.dbf"), {{"A", 'C', 5}, {"NOTE", 'M', 10}}, {"x"}));
  // After the rename the memo file's case no longer matches the table's, yet UseTable still finds
  // it.
  std::filesystem::rename(dir.file("old.dbt"), dir.file("old.DBT"));
  UseTable(dir.file("old.dbf"));
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(CurrentDbfArea()->Memo->fileName, dir.file("old.DBT"));
  CloseArea();
  // A lower-case copy is added beside the upper-case file, and the one matching the table's own
  // case is then chosen.
  dir.write("old.dbt", dir.read("old.DBT"));
  UseTable(dir.file("old.dbf"));
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(CurrentDbfArea()->Memo->fileName, dir.file("old.dbt"));
  CloseAll();
}

}  // namespace
}  // namespace xbase
