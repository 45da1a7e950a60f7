// What writing a record stores: fields nobody changed keep their stored
// bytes (tables written by other dBASE software, read and rewritten through
// the work-area layer, come out as they went in), and text that the table's
// code page cannot hold is refused rather than changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/engine_test.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(KESTRANE_TEST_DATA) + "/";

class RewriteTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    CloseAll();
    AnsiTables = false;
    EngineTest::TearDown();
  }
  // Copies a table and the files beside it that share its name.
  std::string Copy(const std::string& table) {
    const fs::path source = kData + table;
    for (const auto& entry : fs::directory_iterator(source.parent_path()))
      if (entry.path().stem() == source.stem())
        fs::copy_file(entry.path(), dir.file(entry.path().filename().string()), fs::copy_options::overwrite_existing);
    return dir.file(source.filename().string());
  }
  testing_support::TempDir dir;
};

// Every record of each table: Gather of the image just scattered gives the
// raw record back, and Replace writes the bytes that were read.
TEST_F(RewriteTest, ForeignTablesRoundTripByteForByte) {
  const char* tables[] = {
      "foreign/DBD-XBase/test.dbf",          "foreign/DBD-XBase/rooms.dbf",
      "foreign/DBD-XBase/ndx-char.dbf",      "foreign/DBD-XBase/ndx-date.dbf",
      "foreign/DBD-XBase/ndx-num.dbf",       "foreign/dbfread/people.dbf",
      "foreign/dbfread/invalid_value.dbf",   "foreign/infused-dbf/dbase_02.dbf",
      "foreign/infused-dbf/dbase_83.dbf",    "foreign/infused-dbf/dbase_8b.dbf",
      "foreign/infused-dbf/dbase_f5.dbf",    "foreign/jdbfdriver/index/TEST.DBF",
      "foreign/php-xbase/dBaseIII.dbf",      "foreign/php-xbase/dBaseIV.dbf",
      "foreign/php-xbase/Foxpro2.dbf",       "foreign/xBaseJ/b_daten.DBF",
      "foreign/xBaseJ/class.dbf",            "foreign/xBaseJ/test.dbf",
      "pydbf/py_db3.dbf",                    "pydbf/py_fox.dbf",
      "pydbf/py_oem.dbf",                    "perlxbase/perl_dates.dbf",
  };
  for (const char* table : tables) {
    for (const bool ansi : {false, true}) {
      SCOPED_TRACE(std::string(table) + (ansi ? " (ANSI)" : " (OEM)"));
      const std::string path = Copy(table);
      const std::string before = dir.read(fs::path(path).filename().string());
      AnsiTables = ansi;
      Select(1);
      UseTable(path, UseOptions().Exclusive());
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
      TDbfArea& area = *CurrentDbfArea();
      const uint16_t headerLength = area.HeaderLength;
      const uint16_t recordLength = area.RecordLength;
      const bool dbase2 = area.Header[0] == 0x02;
      for (int32_t n = 1; n <= area.RecCount; ++n) {
        GO(n);
        ASSERT_EQ(EngineError.number, 0) << n << " " << GetErrorMessage();
        const std::vector<char> read = area.Record;
        ASSERT_TRUE(Gather()) << n << " " << GetErrorMessage();
        ASSERT_EQ(std::string(area.Record.begin(), area.Record.end()), std::string(read.begin(), read.end()))
            << "record " << n;
        Replace();
        ASSERT_EQ(EngineError.number, 0) << n << " " << GetErrorMessage();
      }
      CloseArea();
      ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
      std::string after = dir.read(fs::path(path).filename().string());
      ASSERT_EQ(after.size(), before.size());
      // The header's date of last update is today's; everything else stays.
      const std::size_t date = dbase2 ? 3 : 1;
      std::string expected = before;
      for (std::size_t k = date; k < date + 3; ++k) expected[k] = after[k];
      EXPECT_EQ(after.substr(0, headerLength), expected.substr(0, headerLength));
      const std::string records = before.substr(headerLength);
      const std::string rewritten = after.substr(headerLength);
      if (rewritten != records) {
        std::size_t k = 0;
        while (k < records.size() && records[k] == rewritten[k]) ++k;
        const std::size_t record = k / recordLength;
        ADD_FAILURE() << "first difference in record " << record + 1 << " at byte " << k % recordLength
                      << ": stored '" << records.substr(record * recordLength, recordLength)
                      << "' written '" << rewritten.substr(record * recordLength, recordLength) << "'";
      }
    }
  }
}

// py_oem.dbf (python3-dbf): row 1 holds line drawing and Greek letters,
// which code page 1252 shows as lookalikes, and empty values stored as
// blanks and '?'; row 2 the same kind of text, 7, 1.50, T and 15 March 1940.
const std::string kOemName1 = "\xDA\xC4\xBF \xE0\xE2\xE3\xE4    ";
const std::string kOemName2 = "\xB3x\xB3 \xF3 \xF1     ";

// Reads record n of the file with the table layer alone: the bytes as stored.
std::string StoredRecord(const std::string& path, int32_t n) {
  TDbfArea area;
  area.FileName = path;
  area.Oem = false;
  area.Exclusive = true;
  if (!OpenDbf(area) || !GetDbfRecord(area, n)) return "(unreadable)";
  std::string bytes(area.Record.begin(), area.Record.end());
  CloseDbf(area);
  return bytes;
}

// A change to one field leaves the stored bytes of every other field alone.
TEST_F(RewriteTest, AChangeRewritesOnlyTheChangedField) {
  const std::string path = Copy("pydbf/py_oem.dbf");
  ASSERT_EQ(StoredRecord(path, 1), " " + kOemName1 + "             ?        ");
  ASSERT_EQ(StoredRecord(path, 2), " " + kOemName2 + "    7    1.50T19400315");
  Select(1);
  UseTable(path, UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  // The ANSI image shows the lookalikes.
  EXPECT_EQ(image.Text(0), "+-+ aGpS    ");
  image.SetInteger(1, 3);
  Replace();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  GO(2);
  EXPECT_EQ(image.Text(4), "03/15/1940");
  image.SetLogical(3, false);
  image.SetNumber(2, 2.25);
  Replace();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  CloseArea();
  EXPECT_EQ(StoredRecord(path, 1), " " + kOemName1 + "    3        ?        ");
  EXPECT_EQ(StoredRecord(path, 2), " " + kOemName2 + "    7    2.25F19400315");
}

// A copy of a record appended as a new one keeps the bytes it was read
// from; a record built from a blank one stores what it was given, and its
// untouched fields stay blank.
TEST_F(RewriteTest, AppendedRecordsKeepCopiedBytesAndBlankFields) {
  const std::string path = Copy("pydbf/py_oem.dbf");
  Select(1);
  UseTable(path, UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  Append();  // a copy of record 1
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ClearRecord();
  image.SetText(0, "+-+ aGpS");  // the lookalikes, typed: stored as typed
  Append();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  ClearRecord();
  image.SetText(0, "New");
  Append();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  CloseArea();
  EXPECT_EQ(StoredRecord(path, 3), StoredRecord(path, 1));
  EXPECT_EQ(StoredRecord(path, 4), " +-+ aGpS    " + std::string(22, ' '));
  EXPECT_EQ(StoredRecord(path, 5), " New         " + std::string(22, ' '));
}

// perl_dates.dbf (XBase.pm): row 1's date was stored from an empty text as
// "       0", row 2's is 15 March 1940, row 3's is blank.
TEST_F(RewriteTest, PartlyBlankDatesOfAnotherProgram) {
  const std::string path = Copy("perlxbase/perl_dates.dbf");
  ASSERT_EQ(StoredRecord(path, 1), " empty          0");
  for (const bool century : {false, true}) {
    Century = century;
    Select(1);
    UseTable(path, UseOptions().Exclusive());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ConvertedRecord& image = *CurrentDbfArea()->Converted;
    EXPECT_EQ(image.Text(1), century ? "  / 0/    " : "  / 0/  ");
    image.SetText(0, "changed");
    Replace();
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    GO(2);
    EXPECT_EQ(image.Text(1), "03/15/1940");
    GO(3);
    EXPECT_EQ(image.Text(1), century ? "  /  /    " : "  /  /  ");
    CloseArea();
    EXPECT_EQ(StoredRecord(path, 1), " changed        0");
  }
  Century = false;
}

// Text for a table of OEM text that code page 437 cannot hold is refused
// where it enters (nothing is written); a table opened for ANSI text stores
// any byte.
TEST_F(RewriteTest, TextTheOemPageLacksIsRefused) {
  const std::string path = Copy("pydbf/py_oem.dbf");
  const std::string before = dir.read("py_oem.dbf");
  const std::string lacking = "\xC6r\xF8 \x80\x89 \x8A\x8C";  // "Ærø €‰ ŠŒ"
  Select(1);
  UseTable(path, UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_FALSE(FieldTextFits(1, lacking));
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Text for field NAME (C 12) holds \"\xF8\" (character 3), which code page 437 "
                               "cannot store [FieldTextFits]");
  ClearError();
  EXPECT_TRUE(FieldTextFits(1, "\xC6ro"));
  EXPECT_TRUE(FieldTextFits(2, "12"));
  EXPECT_EQ(EngineError.number, 0);

  ConvertedRecord& image = *CurrentDbfArea()->Converted;
  image.SetText(0, lacking);
  image.SetInteger(1, 5);
  Replace();
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "Text for field NAME (C 12) holds \"\xF8\" (character 3), which code page 437 "
                               "cannot store [ConvertedToRaw]");
  ClearRecord();
  image.SetText(0, "ok \x80");
  Append();
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(RecCount(), 2);
  CloseArea();
  EXPECT_EQ(dir.read("py_oem.dbf"), before);

  AnsiTables = true;
  UseTable(path, UseOptions().Exclusive());
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_TRUE(FieldTextFits(1, lacking));
  CurrentDbfArea()->Converted->SetText(0, lacking);
  Replace();
  EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
  CloseArea();
  EXPECT_EQ(StoredRecord(path, 1).substr(0, 13), " " + lacking + "   ");
}

}  // namespace
}  // namespace xbase
