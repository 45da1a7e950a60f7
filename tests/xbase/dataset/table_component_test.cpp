/*
 * Checks that the table component turns declared field lines into a table file, memo file and
 * production index, then reopens them. StoredFields reads the field descriptors back from the
 * header bytes, so each test can compare what was stored with what was declared. The fixture's ui
 * records every progress window and message box, and Builds counts the windows: one per index
 * build. The tests cover out-of-range declarations being corrected, malformed ones failing with
 * code 2, an index cut short or vetoed, the alias taken from the file name, and a table marked as
 * Windows ANSI.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dbf_readers.h"
#include "tests/xbase/dataset/dataset_fixture.h"
#include "tests/xbase/mdx/mdx_validator.h"

namespace {

using testing_support::FieldSpec;
using xbase::TXbDbf;

// The application's Family table as its window declares it.
const std::vector<std::string> kFamilyFields = {
    "matter, C, 50, 0",     "husbage, C, 3, 0",     "wifeage, C, 3, 0",     "datemarrie, D, 10, 0",
    "datediv, D, 10, 0",    "deps, C, 2, 0",        "depnames, M, 10, 0",   "divsep, C, 10, 0",
    "custody, C, 8, 0",     "childpri1, L, 1, 0",   "childpri2, L, 1, 0",   "paying1, L, 1, 0",
    "paying2, L, 1, 0",     "rec1, L, 1, 0",        "rec2, L, 1, 0",        "hsupport, N, 10, 2",
    "wsupport, N, 10, 2",   "husbalim, N, 10, 2",   "wifealim, N, 10, 2",   "priorcust, M, 10, 0",
    "resid, C, 10, 0",      "husbaddr, M, 10, 0",   "wifaddr, M, 10, 0",    "husbocc, C, 30, 0",
    "wifeocc, C, 30, 0",    "husbemp, M, 10, 0",    "wifeemp, M, 10, 0",    "husbedu, M, 10, 0",
    "wifeedu, M, 10, 0",    "husbhealth, M, 10, 0", "wifehealth, M, 10, 0", "childhealt, M, 10, 0",
};

// A field descriptor as the table file holds it.
struct Stored {
  std::string name;
  char type;
  // Read from descriptor byte 16 as an unsigned char, so 254 stays 254 instead of turning
  // negative; decimals come from byte 17 the same way.
  int length;
  int decimals;
  // The defaulted comparison lets EXPECT_EQ compare whole vectors of descriptors.
  bool operator==(const Stored&) const = default;
};

// gtest calls this to print a mismatching descriptor as name,type,length,decimals instead of raw
// bytes.
void PrintTo(const Stored& s, std::ostream* out) {
  *out << s.name << "," << s.type << "," << s.length << "," << s.decimals;
}

// Walks the 32-byte descriptors that follow the 32-byte file header. It stops at the 0x0D
// terminator, or at the end of the bytes when no whole descriptor is left. Type is read from byte
// 11.
std::vector<Stored> StoredFields(const std::string& bytes) {
  std::vector<Stored> fields;
  for (std::size_t at = 32; at + 32 <= bytes.size() && bytes[at] != '\x0D'; at += 32) {
    std::string name = bytes.substr(at, 11);
    // The name field is 11 bytes padded with NULs; it is cut at the first NUL, and a name filling
    // all 11 bytes is kept whole.
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    fields.push_back({name, bytes[at + 11], static_cast<unsigned char>(bytes[at + 16]),
                      static_cast<unsigned char>(bytes[at + 17])});
  }
  return fields;
}

// Every test here starts from the fixture's empty dir and a ui that has recorded nothing.
class TableComponent : public testing_support::DatasetTest {
 protected:
  // The index windows this test has seen being built.
  int Builds() const { return static_cast<int>(ui.windows.size()); }

  // folder is joined to the file name as it stands, so it must already end with a separator.
  void DeclareFamily(TXbDbf& family, const std::string& folder) {
    family.Name = "T_Family";
    family.DbfFields = kFamilyFields;
    family.IndexList = {"MYKEY,F,T,matter", ""};
    family.SetDbfFileName(folder + "Family.dbf");
  }
};

TEST_F(TableComponent, CreatesTheFamilyTableItsMemoFileAndItsIndexInAnEmptyFolder) {
  // Keywords in the folder's name are only a name.
  const std::string folder = dir.file("my alias files EXCLUSIVE") + "/";
  std::filesystem::create_directory(folder);
  TXbDbf family;
  DeclareFamily(family, folder);
  family.Open();
  EXPECT_TRUE(family.IsEmpty());
  // The alias is the component's Name in upper case, not the file name.
  EXPECT_EQ(xbase::AliasName(), "T_FAMILY");

  const std::string header = FileBytes(folder + "Family.dbf");
  std::vector<Stored> expected;
  // Starts at 1 for the record's deletion flag byte that precedes the fields.
  int recordLength = 1;
  for (const std::string& line : kFamilyFields) {
    std::vector<std::string> parts;
    // Splits on commas; on the last part comma is npos, and substr(start, npos - start) takes the
    // rest. Example: "deps, C, 2, 0" gives deps, C, 2, 0 after trimming.
    for (std::size_t start = 0;;) {
      const std::size_t comma = line.find(',', start);
      parts.push_back(xbase::AllTrim(line.substr(start, comma - start)));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    const char type = parts[1][0];
    // Date fields are declared with length 10 but stored as 8 bytes.
    const int length = type == 'D' ? 8 : std::stoi(parts[2]);
    expected.push_back({xbase::UpperStr(parts[0]), type, length, std::stoi(parts[3])});
    recordLength += length;
  }
  EXPECT_EQ(StoredFields(header), expected);
  // Header bytes 10 and 11 hold the record length, little-endian.
  EXPECT_EQ(static_cast<unsigned char>(header[10]) | static_cast<unsigned char>(header[11]) << 8, recordLength);
  EXPECT_TRUE(std::filesystem::exists(folder + "Family.dbt"));
  EXPECT_EQ(family.FieldCount(), 32);

  // The index: one unique tag on matter, built with a window of 100 steps.
  ASSERT_EQ(Builds(), 1);
  EXPECT_EQ(ui.windows[0]->caption, "Indexing " + folder + "Family.MDX...");
  // One show with the whole bar, then one for each of the 100 steps.
  EXPECT_EQ(ui.windows[0]->shown.size(), 1u + 100u);
  EXPECT_FALSE(ui.windows[0]->open);
  const testing_support::TagReport tag = testing_support::ValidateTag(folder + "Family.MDX", "MYKEY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
  EXPECT_TRUE(tag.unique);
  EXPECT_EQ(tag.keyType, 'C');
  EXPECT_EQ(tag.keyLength, 50);

  // Rows go into the index; the header says the table has one.
  for (const char* matter : {"Smith", "Jones"}) {
    family.Insert();
    family.FieldByName("matter").SetAsString(matter);
    family.Post();
  }
  family.Close();
  // Header byte 28 flags a production index; it is set once the table has one.
  EXPECT_EQ(FileBytes(folder + "Family.dbf")[28], '\x01');
  EXPECT_EQ(testing_support::ValidateTag(folder + "Family.MDX", "MYKEY").entries.size(), 2u);

  // Opened again: nothing created or built, the rows in key order.
  family.Open();
  EXPECT_EQ(Builds(), 1);
  // The first row in key order: Jones sorts before Smith.
  EXPECT_EQ(family.FieldByName("matter").AsString(), "Jones");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(TableComponent, AnIndexCutShortIsBuiltAgainAndAVetoLeavesTheTableWithoutOne) {
  const std::string folder = dir.file("") ;
  {
    TXbDbf family;
    DeclareFamily(family, folder);
    family.Open();
    family.Insert();
    family.FieldByName("matter").SetAsString("Smith");
    family.Post();
  }
  const std::string mdx = folder + "Family.MDX";
  // A file of 700 bytes cannot be read as the index, so the default mode builds it again.
  std::filesystem::resize_file(mdx, 700);
  TXbDbf family;
  DeclareFamily(family, folder);
  family.Open();
  EXPECT_EQ(Builds(), 2);
  const testing_support::TagReport tag = testing_support::ValidateTag(mdx, "MYKEY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
  EXPECT_EQ(tag.Records(), std::vector<uint32_t>{1});
  EXPECT_TRUE(family.FindExact("Smith"));
  family.Close();

  // Refused: no build, no index, and the header no longer claims one.
  std::filesystem::remove(mdx);
  std::vector<std::string> asked, told;
  // The handler gets the index path and vetoes the build through canMake. No build happens, so
  // OnAfterMakeIndex is never called.
  family.OnBeforeMakeIndex = [&](const std::string& name, bool& canMake) {
    asked.push_back(name);
    canMake = false;
  };
  family.OnAfterMakeIndex = [&](const std::string& name) { told.push_back(name); };
  family.Open();
  EXPECT_EQ(asked, std::vector<std::string>{mdx});
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(Builds(), 2);
  EXPECT_FALSE(std::filesystem::exists(mdx));
  EXPECT_EQ(family.FieldByName("matter").AsString(), "Smith");
  family.Close();
  // The table is left without an index, so byte 28 is cleared and later opens look for none.
  EXPECT_EQ(FileBytes(folder + "Family.dbf")[28], '\x00');
}

TEST_F(TableComponent, ANewTableNeverOpensAnIndexLeftFromAnEarlierTableOfItsName) {
  const std::string folder = dir.file("");
  {
    TXbDbf family;
    DeclareFamily(family, folder);
    family.Open();
    for (const char* matter : {"Smith", "Jones", "Brown"}) {
      family.Insert();
      family.FieldByName("matter").SetAsString(matter);
      family.Post();
    }
  }
  // Only the table and memo go; the MDX from the three-row table stays behind.
  std::filesystem::remove(folder + "Family.dbf");
  std::filesystem::remove(folder + "Family.dbt");
  TXbDbf family;
  DeclareFamily(family, folder);
  // Even with ciNever, the new empty table gets a freshly built, empty index instead of the
  // left-over one with three keys.
  family.CreateIndex = xbase::TCreateIndexType::ciNever;  // not even then
  family.Open();
  EXPECT_TRUE(family.IsEmpty());
  EXPECT_EQ(Builds(), 2);
  EXPECT_TRUE(testing_support::ValidateTag(folder + "Family.MDX", "MYKEY").entries.empty());
  family.Insert();
  family.FieldByName("matter").SetAsString("Smith");
  family.Post();
  family.Close();
  const testing_support::TagReport tag = testing_support::ValidateTag(folder + "Family.MDX", "MYKEY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
  EXPECT_EQ(tag.Records(), std::vector<uint32_t>{1});
}

// Each case declares one field after matter. The cases show the corrections: N lengths are capped
// at 20; decimals are held between 0 and length minus 2 (N,30,29 gives 20,18); C lengths are
// capped at 254; G becomes M and an unknown type becomes C.
TEST_F(TableComponent, DeclaredFieldsAreCorrectedWithAMessageAndNeverStoredWrapped) {
  struct Case {
    const char* line;
    Stored stored;
    // An empty message means no box may appear.
    const char* message;  // empty: none
  };
  const Case cases[] = {
      {"amt, N, 25, 2", {"AMT", 'N', 20, 2}, "amt,N,25,2. Will use corrected definition: amt,N,20,2"},
      {"amt, N, 5, 4", {"AMT", 'N', 5, 3}, "amt,N,5,4. Will use corrected definition: amt,N,5,3"},
      {"amt, N, 1, 1", {"AMT", 'N', 1, 0}, "amt,N,1,1. Will use corrected definition: amt,N,1,0"},
      {"amt, N, 30, 29", {"AMT", 'N', 20, 18}, "amt,N,30,29. Will use corrected definition: amt,N,20,18"},
      {"amt, N, 8, -1", {"AMT", 'N', 8, 0}, "amt,N,8,-1. Will use corrected definition: amt,N,8,0"},
      {"txt, C, 255, 0", {"TXT", 'C', 254, 0}, "txt,C,255,0. Will use corrected definition: txt,C,254,0"},
      {"txt, C, 300, 0", {"TXT", 'C', 254, 0}, "txt,C,300,0. Will use corrected definition: txt,C,254,0"},
      {"pic, G, 10, 0", {"PIC", 'M', 10, 0}, "pic,G,10,0. Will use corrected definition: pic,M,10,0"},
      {"odd, Q, 5, 0", {"ODD", 'C', 5, 0}, "odd,Q,5,0. Will use corrected definition: odd,C,5,0"},
      {"amt, n, 12, 2", {"AMT", 'N', 12, 2}, ""},
      {"averyverylongname, C, 4, 0", {"AVERYVERYL", 'C', 4, 0}, ""},
      {"skipped, X, 5, 0", {"", 0, 0, 0}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    ui.boxes.clear();
    // A file per case, so no earlier table is opened in place of a new one.
    const std::string path = dir.file("t" + std::to_string(++n) + ".dbf");
    TXbDbf table;
    table.Name = "T_Test";
    table.DbfFields = {"matter, C, 10, 0", c.line};
    table.SetDbfFileName(path);
    table.Open();
    table.Close();
    const std::vector<Stored> fields = StoredFields(FileBytes(path));
    // A type of 0 marks the skipped case: only matter is stored, silently.
    if (c.stored.type == 0) {
      EXPECT_EQ(fields.size(), 1u) << c.line;
    } else {
      ASSERT_EQ(fields.size(), 2u) << c.line;
      EXPECT_EQ(fields[1], c.stored) << c.line;
    }
    // A lower-case type and a name cut to 10 characters are taken without a message.
    if (*c.message == '\0') {
      EXPECT_TRUE(ui.boxes.empty()) << c.line;
    } else {
      ASSERT_EQ(ui.boxes.size(), 1u) << c.line;
      EXPECT_EQ(ui.boxes[0].text, std::string("Invalid field definition for T_Test: ") + c.message) << c.line;
    }
  }
}

// Each declaration must fail the open with code 2, leave no file, and end with a "Could not
// create" box.
TEST_F(TableComponent, AMalformedDeclarationCreatesNothingAndSaysSo) {
  const std::vector<std::vector<std::string>> declarations = {
      {"matter, C, 10, 0", "extra, C, 10, 0, 5"},  // a fifth part
      {"matter, C, 10"},                           // a part missing
      {"matter, C, 0, 0"},                         // no length
      {"matter, X, 10, 0"},                        // no field at all
      {},
  };
  for (const auto& fields : declarations) {
    ui.boxes.clear();
    TXbDbf table;
    table.DbfFields = fields;
    table.SetDbfFileName(dir.file("bad.dbf"));
    try {
      table.Open();
      ADD_FAILURE() << "opened";
    } catch (const xbase::EXbiError& e) {
      EXPECT_EQ(e.Code(), 2) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("bad.dbf")));
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ui.boxes.back().text, "Could not create \"" + dir.file("bad.dbf") + "\"");
    // Only the empty list adds a second box, shown first, about the field count.
    EXPECT_EQ(ui.boxes.size(), fields.empty() ? 2u : 1u);
    if (fields.empty()) {
      EXPECT_EQ(ui.boxes[0].text, "FieldList.Count is <= 0 trying to create a database");
    }
  }
  // Not asked to create: the missing file is the open's failure alone.
  ui.boxes.clear();
  TXbDbf table;
  table.DbfFields = {"matter, C, 10, 0"};
  // With creation off, the missing file only makes the open throw; no box is shown.
  table.CreateIfNotFound = false;
  table.SetDbfFileName(dir.file("bad.dbf"));
  EXPECT_THROW(table.Open(), xbase::EXbiError);
  EXPECT_TRUE(ui.boxes.empty());
}

// Without a Name, the alias is the file name's stem in upper case.
TEST_F(TableComponent, AComponentWithoutANameOpensUnderTheFilesName) {
  TXbDbf table;
  table.DbfFields = {"matter, C, 10, 0"};
  table.SetDbfFileName(dir.file("Support.dbf"));
  table.Open();
  EXPECT_EQ(xbase::AliasName(), "SUPPORT");
}

TEST_F(TableComponent, ATableDeclaringWindowsAnsiIsWrittenInIt) {
  // Made by the component (no code page declared), then marked as Windows
  // ANSI as other programs mark their tables.
  // (A FoxPro table: python3-dbf reads no dBASE IV table with memos.)
  const uint8_t version = xbase::CreateVersion;
  // The engine-wide creation version is changed for this one table and put back straight after it
  // is closed, so the other tests are not affected.
  xbase::CreateVersion = 0xF5;
  TXbDbf table;
  table.DbfFields = {"name, C, 10, 0", "note, M, 10, 0"};
  table.SetDbfFileName(dir.file("Ansi.dbf"));
  table.Open();
  table.Close();
  xbase::CreateVersion = version;
  std::string bytes = FileBytes(dir.file("Ansi.dbf"));
  // The component writes no code page mark; byte 29 is then set to 0x03, the mark this test treats
  // as Windows ANSI.
  ASSERT_EQ(bytes[29], '\0');
  bytes[29] = '\x03';
  dir.write("Ansi.dbf", bytes);

  table.Open();  // the component's language stays tlOem
  table.Insert();
  // The value bytes are handed over as they are; with the table marked this way, they must be
  // stored unchanged rather than translated.
  table.FieldByName("name").SetAsString("Zo\xEB");
  table.FieldByName("note").SetAsString("Caf\xE9 \x80 5");
  table.Post();
  table.Close();

  // Offset 1 skips the deletion flag; the name's three bytes are stored as given.
  EXPECT_EQ(StoredRecord(dir.file("Ansi.dbf"), 1).substr(1, 3), "Zo\xEB");
  const std::vector<std::string> rows = {"Zo\xC3\xAB|Caf\xC3\xA9 \xE2\x82\xAC 5"};  // UTF-8
  // Both outside readers decode the stored bytes as Windows ANSI, so 0x80 comes out as the euro
  // sign in UTF-8.
  EXPECT_EQ(testing_support::ReadRows(testing_support::DbfReader::PythonDbf, dir.file("Ansi.dbf")), rows);
  EXPECT_EQ(testing_support::ReadRows(testing_support::DbfReader::DbfRead, dir.file("Ansi.dbf")), rows);
  table.Open();
  EXPECT_EQ(table.FieldByName("name").AsString(), "Zo\xEB");
  EXPECT_EQ(table.FieldByName("note").AsString(), "Caf\xE9 \x80 5");
}

}  // namespace
