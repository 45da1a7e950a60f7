/*
 * Tests the engine's dBASE table layer against tables built byte by byte: header checks on open,
 * field-name reading, code-page conversion, record reads and writes, the header rewrite on close,
 * and shared use between areas and processes. Each test writes its bytes into the fixture's `dir`
 * and opens them through a `TDbfArea`. It then checks the area's members, the global `EngineError`
 * and `GetErrorMessage()`, and the raw file as read back. Settings such as `FileMode`,
 * `FlushAfterWrite`, `AutoFixCount` and `CreateVersion` are globals that a test sets before the
 * open or append it affects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "platform/os/recording_ui.h"
#include "tests/support/dbf_readers.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/xbase/engine/dbf_test_fixture.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

using dbf_test::DbfTest;
using testing_support::ChildProcess;

// ---- Reading headers ----

// A valid dBASE III header with fields C5 and N4 and two records.
std::string ValidTable() {
  // 32-byte prolog, two 32-byte descriptors and the 0x0D terminator make 97 bytes, which is also
  // the header length stored at byte 8.
  std::string t(32 + 64 + 1, '\0');
  t[0] = 0x03;
  // Last-update date as year past 1900, month, day: 124, 1, 2 reads back as "20240102".
  t[1] = 124;
  t[2] = 1;
  t[3] = 2;
  // Record count, little endian from byte 4: two records.
  t[4] = 2;
  t[8] = 97;
  // Record length 10 is the deletion flag plus NAME's 5 plus QTY's 4.
  t[10] = 10;
  std::memcpy(&t[32], "NAME", 4);
  t[32 + 11] = 'C';
  // A descriptor's length byte sits 16 bytes into it, its type letter at 11.
  t[32 + 16] = 5;
  std::memcpy(&t[64], "QTY", 3);
  t[64 + 11] = 'N';
  t[64 + 16] = 4;
  t[96] = 0x0D;
  // The first record is live (flag blank), the second is marked deleted ('*'), and 0x1A ends the
  // file.
  return t + " alpha   1" + "*beta   22" + "\x1A";
}

// ValidTable as a dBASE 7 table: its prolog, the language block, its
// descriptors in the 48-byte form and its records.
std::string ValidDbaseSevenTable() {
  // Copies the dBASE III prolog and descriptors so both forms describe the same two fields and
  // records.
  const std::string three = ValidTable();
  // 32-byte prolog + 36-byte language block + two 48-byte descriptors + terminator = 165, stored
  // as the header length at byte 8.
  std::string t(32 + 36 + 2 * 48 + 1, '\0');
  std::memcpy(t.data(), three.data(), 32);
  t[0] = 0x04;
  t[8] = static_cast<char>(t.size());
  std::memcpy(&t[32], "DBWINWE0", 8);
  for (std::size_t i = 0; i < 2; ++i) {
    const char* from = &three[32 + 32 * i];
    // Descriptors begin after the language block at 68; within each, the type and length sit at
    // offsets 32 and 33.
    char* to = &t[68 + 48 * i];
    std::memcpy(to, from, 11);  // the name
    to[32] = from[11];          // type and length
    to[33] = from[16];
  }
  t.back() = 0x0D;
  // The records start at byte 97 in ValidTable, just past its terminator.
  return t + three.substr(97);
}

// One dBASE II descriptor as DbaseTwoTable lays it out: a name of up to 11 bytes, a type letter
// and a length in bytes.
struct TwoField {
  std::string name;
  char type;
  int length;
};

// A dBASE II table: the fixed 521-byte header with the record count, the
// fields and the terminator after the last of them, then the record bytes.
std::string DbaseTwoTable(uint16_t count, const std::vector<TwoField>& fields, const std::string& records) {
  // Zero fill leaves unused descriptor slots and name padding as NUL.
  std::string t(521, '\0');
  t[0] = 0x02;
  // Record count is 16 bits little endian at bytes 1-2, so 2 gives t[1]=2, t[2]=0.
  t[1] = static_cast<char>(count & 0xFF);
  t[2] = static_cast<char>(count >> 8);
  // Starts at 1 for the deletion flag byte.
  int recordLength = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Descriptors start at byte 8 and take 16 bytes each: name in the first 11, type at 11, length
    // at 12.
    char* d = &t[8 + 16 * i];
    std::memcpy(d, fields[i].name.data(), fields[i].name.size());
    d[11] = fields[i].type;
    d[12] = static_cast<char>(fields[i].length);
    recordLength += fields[i].length;
  }
  // Record length goes little endian into bytes 6-7.
  t[6] = static_cast<char>(recordLength & 0xFF);
  t[7] = static_cast<char>(recordLength >> 8);
  t[8 + 16 * fields.size()] = 0x0D;  // byte 520 when all 32 are used
  return t + records;
}

// The fields and records of ValidTable in a dBASE II table.
std::string ValidDbaseTwoTable() {
  // Field lengths give the same record length of 10 as ValidTable, so its record bytes can be
  // reused unchanged.
  return DbaseTwoTable(2, {{"NAME", 'C', 5}, {"QTY", 'N', 4}}, std::string(" alpha   1") + "*beta   22" + "\x1A");
}

// A dBASE II table using all 32 descriptors, F0 .. F31 of one character,
// with one record.
std::string FullDbaseTwoTable() {
  std::vector<TwoField> fields;
  std::string record = " ";
  for (int i = 0; i < 32; ++i) {
    fields.push_back({"F" + std::to_string(i), 'C', 1});
    // Each field holds one letter cycling A..Z, so F31 holds 'A' + 31 % 26 = 'F'; record length is
    // 1 + 32 = 33.
    record += static_cast<char>('A' + i % 26);
  }
  return DbaseTwoTable(1, fields, record + "\x1A");
}

TEST_F(DbfTest, CorruptHeadersAreRefused) {
  struct Case {
    const char* what;
    // `corrupt` edits a fresh copy of the table; `number` is the expected `EngineError.number`;
    // `reason` is a substring of the message, or null when only the number is checked; `table`
    // defaults to ValidTable.
    std::function<void(std::string&)> corrupt;
    uint16_t number;
    const char* reason;
    std::string (*table)() = ValidTable;
  };
  // Offsets follow ValidTable unless `table` says otherwise: byte 8 is the header length, 10 the
  // record length, 4..7 the count, 64+11 QTY's type. For example, record length 9 falls below
  // 1+5+4=10 and 11 exceeds it. In the dBASE 7 table, 164 is one less than its 165-byte header. In
  // dBASE II tables, 24+11 is the second descriptor's type and byte 6 the record length.
  const Case cases[] = {
      {"20-byte file", [](std::string& t) { t.resize(20); }, 210, "Prolog is less than 32 bytes"},
      {"version 0x30", [](std::string& t) { t[0] = 0x30; }, 210, "Invalid version byte"},
      {"no descriptors", [](std::string& t) { t[8] = 33; }, 210, "Number of fields is out of range"},
      {"header length below the prolog", [](std::string& t) { t[8] = 10; }, 210, "Number of fields is out of range"},
      {"record length 0", [](std::string& t) { t[10] = 0; }, 210, "Record length is zero"},
      {"fields overrun the record", [](std::string& t) { t[10] = 9; }, 210, "Fields overrun the record length"},
      // (With a count below the records the file holds, which an open that
      // went on would write into the header.)
      {"record length one more than the fields", [](std::string& t) { t[10] = 11; t[4] = 0; }, 210,
       "Record length is longer than the fields"},
      {"record length 65535", [](std::string& t) { t[10] = t[11] = '\xFF'; }, 210,
       "Record length is longer than the fields"},
      {"header length one short", [](std::string& t) { t[8] = 96; }, 210,
       "Header length leaves no room for the terminator"},
      {"header length two short", [](std::string& t) { t[8] = 95; }, 210, "Record length is longer than the fields"},
      {"dBASE 7 header length one short", [](std::string& t) { t[8] = static_cast<char>(164); }, 210,
       "Header length leaves no room for the terminator", ValidDbaseSevenTable},
      {"negative record count", [](std::string& t) { t[7] = '\x80'; }, 210, "Record count is negative"},
      {"date field of 6 bytes", [](std::string& t) { t[64 + 11] = 'D'; t[64 + 16] = 6; t[10] = 12; }, 210,
       "Date field QTY is not 8 bytes"},
      {"empty field list", [](std::string& t) { t[32] = 0x0D; }, 222, nullptr},
      {"header longer than the file", [](std::string& t) { t[8] = 0x61; t[9] = 1; }, 100, nullptr},
      {"dBASE 7 table cut inside its language block", [](std::string& t) { t[0] = 0x04; t[8] = 117; t.resize(50); },
       100, nullptr},
      {"type X", [](std::string& t) { t[64 + 11] = 'X'; }, 211, nullptr},
      {"long character field", [](std::string& t) { t[32 + 17] = 1; t[10] = 10; t[11] = 1; }, 210,
       "Character fields longer than 255 bytes are not supported"},
      {"dBASE II header cut short", [](std::string& t) { t.resize(520); }, 210, "Header is less than 521 bytes",
       ValidDbaseTwoTable},
      {"dBASE II empty field list", [](std::string& t) { t[8] = 0x0D; }, 222, nullptr, ValidDbaseTwoTable},
      {"dBASE II type X", [](std::string& t) { t[24 + 11] = 'X'; }, 211, nullptr, ValidDbaseTwoTable},
      {"dBASE II fields overrun the record", [](std::string& t) { t[6] = 9; }, 210,
       "Fields overrun the record length", ValidDbaseTwoTable},
      {"dBASE II record length one more than the fields", [](std::string& t) { t[6] = 11; }, 210,
       "Record length is longer than the fields", ValidDbaseTwoTable},
      {"32 dBASE II fields without a terminator", [](std::string& t) { t[520] = 0; }, 210,
       "Number of fields is out of range", FullDbaseTwoTable},
  };
  // Each table opens as it is made.
  for (auto table : {ValidTable, ValidDbaseTwoTable, FullDbaseTwoTable, ValidDbaseSevenTable}) {
    // Each unmodified builder must open, so a refusal in the loop below comes from the corruption
    // alone.
    dir.write("sound.dbf", table());
    TDbfArea area;
    EXPECT_TRUE(Open(area, dir.file("sound.dbf"))) << GetErrorMessage();
    EXPECT_TRUE(CloseDbf(area));
  }
  for (const auto& c : cases) {
    std::string bytes = c.table();
    c.corrupt(bytes);
    dir.write("bad.dbf", bytes);
    TDbfArea area;
    EXPECT_FALSE(Open(area, dir.file("bad.dbf"))) << c.what;
    // A refused open must leave every byte of the file as it was.
    EXPECT_EQ(dir.read("bad.dbf"), bytes) << c.what << ": a refused open wrote to the file";
    EXPECT_EQ(EngineError.number, c.number) << c.what;
    std::string message = GetErrorMessage();
    if (c.reason) {
      EXPECT_NE(message.find(c.reason), std::string::npos) << c.what << ": " << message;
    }
    EXPECT_FALSE(area.File.IsOpen()) << c.what;
    EXPECT_TRUE(area.Record.empty()) << c.what;
    // `EraseUnused` returning 0 is taken to mean nothing still holds the file.
    EXPECT_EQ(platform::EraseUnused(dir.file("bad.dbf")), 0) << c.what << ": file left open";
  }
}

// ---- Code pages ----

TEST_F(DbfTest, TextIsStoredInTheCodePageTheHeaderDeclares) {
  struct Case {
    uint8_t driver;    // header byte 29
    char stored;       // how "\xEB" (e diaeresis) is stored
    bool readersKnow;  // both Python readers decode the driver's code page
  };
  // Whether 0xEB is stored as is or as 0x89 depends only on the driver byte; an undeclared or
  // unknown code page falls back to the 0x89 form.
  const Case cases[] = {
      {0x00, '\x89', false},  // none declared: code page 437
      {0x01, '\x89', true},   // code page 437
      {0x03, '\xEB', true},   // Windows ANSI
      {0x57, '\xEB', true},   // ANSI
      {0x65, '\x89', false},  // code page 866, which the engine has no table for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.driver));
    // Builds a one-field table holding "Ann", then patches byte 29 before the engine opens it.
    ASSERT_TRUE(testing_support::MakeTable(dir.file("cp.dbf"), {{"NAME", 'C', 10}}, {"Ann"}));
    std::string bytes = dir.read("cp.dbf");
    bytes[29] = static_cast<char>(c.driver);
    dir.write("cp.dbf", bytes);

    UseTable(dir.file("cp.dbf"), UseOptions().Exclusive());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    ClearRecord();
    // The appended record's text is set in the program's form; the engine converts it on write
    // according to byte 29.
    CurrentDbfArea()->Converted->SetText(0, "Zo\xEB");
    Append();
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    CloseArea();

    bytes = dir.read("cp.dbf");
    // Header is 32+32+1 = 65, record 1 takes 11 bytes, and +1 skips record 2's flag, so the name
    // starts at byte 77.
    EXPECT_EQ(bytes.substr(65 + 11 + 1, 3), std::string("Zo") + c.stored);
    // The engine must not rewrite the driver byte on close.
    EXPECT_EQ(static_cast<uint8_t>(bytes[29]), c.driver);
    UseTable(dir.file("cp.dbf"));
    GO(2);
    // Reading back converts to the original character, padded with blanks to the field's 10 bytes.
    EXPECT_EQ(CurrentDbfArea()->Converted->Text(0), "Zo\xEB       ");
    CloseArea();
    // The external readers are only consulted for drivers they can decode.
    if (!c.readersKnow) continue;
    const std::vector<std::string> rows = {"Ann", "Zo\xC3\xAB"};  // UTF-8
    EXPECT_EQ(testing_support::ReadRows(testing_support::DbfReader::PythonDbf, dir.file("cp.dbf")), rows);
    EXPECT_EQ(testing_support::ReadRows(testing_support::DbfReader::DbfRead, dir.file("cp.dbf")), rows);
  }
}

TEST_F(DbfTest, RefusedTableIsClosedBeforeTheProgramHalts) {
  std::string t = ValidTable();
  t[64 + 11] = 'X';
  dir.write("x.dbf", t);
  platform::RecordingUi ui;
  platform::ScopedUi installed(ui);
  // With this set, the refused open shows its message box, which `RecordingUi` records, and then
  // throws `EngineHalt`.
  SetProcessImmediately(true);
  TDbfArea area;
  area.FileName = dir.file("x.dbf");
  EXPECT_THROW(OpenDbf(area), EngineHalt);
  // The table must already be closed when the halt is thrown.
  EXPECT_FALSE(area.File.IsOpen());
  ASSERT_EQ(ui.boxes.size(), 1u);
  // Only the start of the box text is compared, up to the cut-off word.
  EXPECT_EQ(ui.boxes[0].text.substr(0, 47), "Error # 211 (Invalid database field type encoun");
}

TEST_F(DbfTest, RefusalMessagesAreThoseOfTheEngine) {
  // Twenty copies of the version byte: a plausible version but too short for the 32-byte prolog.
  dir.write("short.dbf", std::string(20, '\x03'));
  TDbfArea area;
  EXPECT_FALSE(Open(area, dir.file("short.dbf")));
  EXPECT_EQ(GetErrorMessage(), dir.file("short.dbf") +
                                   " is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]");
  std::string t = ValidTable();
  t[64 + 11] = 'X';
  dir.write("x.dbf", t);
  EXPECT_FALSE(Open(area, dir.file("x.dbf")));
  EXPECT_EQ(GetErrorMessage(), "Field: QTY [X] in " + dir.file("x.dbf") + " is not a valid field type");
  EXPECT_FALSE(Open(area, dir.file("missing")));
  EXPECT_EQ(EngineError.number, 2);
  // Opening a name without an extension reports the name with ".DBF" added, error 2.
  EXPECT_EQ(GetErrorMessage(), "Failure to open " + dir.file("missing.DBF") + " [USE/OpenDbf]");
}

TEST_F(DbfTest, ReadsRecordsAndReportsBadNumbers) {
  dir.write("t.dbf", ValidTable());
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf")));
  EXPECT_EQ(area.FieldCount, 2);
  EXPECT_EQ(area.RecCount, 2);
  // Opening positions on record 1.
  EXPECT_EQ(area.RecNo, 1);
  EXPECT_EQ(area.LastUpdate, "20240102");
  ASSERT_TRUE(GetDbfRecord(area, 2));
  EXPECT_EQ(std::string(area.Record.data(), 10), "*beta   22");
  EXPECT_EQ(area.RecNo, 2);
  // 0, a negative number and one past the count are each refused with 212.
  for (int32_t bad : {0, -1, 3}) {
    EXPECT_FALSE(GetDbfRecord(area, bad));
    EXPECT_EQ(EngineError.number, 212);
    EXPECT_EQ(GetErrorMessage(), "Invalid record number = " + std::to_string(bad) + " (" + dir.file("t.dbf") +
                                     ")  [GetDbfRecord]");
  }
  // Failed reads leave the buffer holding the last record read.
  EXPECT_EQ(std::string(area.Record.data(), 10), "*beta   22");
  CloseDbf(area);

  // A last record cut short is no record: the count stops before it.
  std::string cut = ValidTable();
  // Removes the 0x1A mark and the last 3 bytes of record 2, leaving 114 bytes; 114 - 97 = 17 holds
  // one full 10-byte record, so the count drops from the header's 2 to 1.
  cut.resize(cut.size() - 4);
  dir.write("cut.dbf", cut);
  ASSERT_TRUE(Open(area, dir.file("cut.dbf")));
  EXPECT_EQ(area.RecCount, 1);
  ASSERT_TRUE(GetDbfRecord(area, 1));
  EXPECT_FALSE(GetDbfRecord(area, 2));
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(std::string(area.Record.data(), 10), " alpha   1");
}

TEST_F(DbfTest, FieldNamesAreReadUpperCasedAndCutAtTenCharacters) {
  std::string t = ValidTable();
  std::memcpy(&t[32], "name", 4);
  std::memcpy(&t[64], "quantities!", 11);  // all eleven bytes used, no NUL
  dir.write("t.dbf", t);
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf")));
  EXPECT_EQ(area.Fields[0].Name, "NAME");
  EXPECT_EQ(area.Fields[1].Name, "QUANTITIES");
}

// A table's field names read without opening it are those opening it
// gives, whatever the version's descriptor form (16, 32 or 48 bytes) and
// however long a name; a header the open refuses, cut short before its
// end-of-fields mark or not a table's, gives none, never a part of the
// list.  The file stays as it was, unheld, and the engine's stored error
// stays.
TEST_F(DbfTest, FieldNamesAreReadWithoutOpeningTheTableAsOpeningReadsThem) {
  // Tables written by other software are read from the test data directory.
  const std::string data = std::string(KESTRANE_TEST_DATA) + "/";
  // Reads a whole file so its bytes can be compared before and after.
  const auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Takes the table by value and overwrites bytes at `at`, so calls can nest to patch two places.
  const auto with = [](std::string t, std::size_t at, std::string_view bytes) {
    std::memcpy(&t[at], bytes.data(), bytes.size());
    return t;
  };
  using Names = std::optional<std::vector<std::string>>;
  struct Case {
    const char* what;
    std::string bytes;  // written to a file of the test's own
    std::string file;   // else a table written by other software
    Names names;
  };
  // In the dBASE 7 table, 68+48 is the second descriptor's name and 68+60 stops 12 bytes into it.
  // In ValidTable, 40 and 72 fall inside the first and second descriptors, and 96 is just before
  // the 0x0D.
  const Case cases[] = {
      {"dBASE III, lower-case name, name of 11 bytes without NUL",
       with(with(ValidTable(), 32, "name"), 64, "quantities!"), "", Names{{"NAME", "QUANTITIES"}}},
      {"dBASE III, name of 10 characters", with(ValidTable(), 64, "quantities"), "", Names{{"NAME", "QUANTITIES"}}},
      {"dBASE IV", with(ValidTable(), 0, "\x8B"), "", Names{{"NAME", "QTY"}}},
      {"dBASE 7, 48-byte descriptors after the language block", ValidDbaseSevenTable(), "", Names{{"NAME", "QTY"}}},
      {"dBASE 7 with memo", with(ValidDbaseSevenTable(), 0, "\x8C"), "", Names{{"NAME", "QTY"}}},
      {"dBASE 7, name of 11 bytes without NUL", with(ValidDbaseSevenTable(), 68 + 48, "quantities!"), "",
       Names{{"NAME", "QUANTITIES"}}},
      {"dBASE II, 16-byte descriptors", ValidDbaseTwoTable(), "", Names{{"NAME", "QTY"}}},
      {"dBASE II, all 32 descriptors", FullDbaseTwoTable(), "",
       Names{{"F0",  "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10",
              "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21",
              "F22", "F23", "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31"}}},
      {"python3-dbf dBASE III", "", "pydbf/py_db3.dbf", Names{{"NAME", "AMOUNT", "QTY", "BORN", "ACTIVE", "NOTE"}}},
      {"dBASE II by other software", "", "foreign/infused-dbf/dbase_02.dbf",
       Names{{"EMP:NMBR", "LAST", "FIRST", "ADDR", "CITY", "ZIP:CODE", "PHONE", "SSN", "HIREDATE", "TERMDATE",
              "CLASS", "DEPT", "PAYRATE", "START:PAY"}}},
      {"dBASE IV by other software", "", "foreign/php-xbase/dBaseIV.dbf",
       Names{{"NAME", "BIRTHDAY", "IS_MAN", "BIO", "MONEY", "IMAGE", "RATE"}}},
      {"dBASE 7 by other software with a field type the open refuses", "", "foreign/php-xbase/dBaseVII.dbf",
       std::nullopt},
      {"cut inside its first descriptor", ValidTable().substr(0, 40), "", std::nullopt},
      {"cut inside its second descriptor", ValidTable().substr(0, 72), "", std::nullopt},
      {"cut before its end-of-fields mark", ValidTable().substr(0, 96), "", std::nullopt},
      {"dBASE 7 cut inside its second descriptor", ValidDbaseSevenTable().substr(0, 68 + 60), "", std::nullopt},
      {"dBASE 7 cut inside its language block", ValidDbaseSevenTable().substr(0, 50), "", std::nullopt},
      {"dBASE II cut inside its descriptors", ValidDbaseTwoTable().substr(0, 100), "", std::nullopt},
      {"prolog of 20 bytes", ValidTable().substr(0, 20), "", std::nullopt},
      {"version 0x30", with(ValidTable(), 0, "\x30"), "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.file.empty() ? dir.file("t.dbf") : data + c.file;
    if (c.file.empty()) dir.write("t.dbf", c.bytes);
    const std::string before = bytesOf(path);
    // A stored error set beforehand must survive `TableFieldNames`, whatever it returns.
    SetError(99, "stored before");

    const Names names = TableFieldNames(path);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(EngineError.number, 99);
    EXPECT_EQ(EngineError.message, "stored before");
    // Reading names must not write to the file.
    EXPECT_EQ(bytesOf(path), before);
    if (c.file.empty()) {
      EXPECT_EQ(platform::EraseUnused(path), 0) << "file left open";
    }

    // Opening the table gives the same names, or refuses it.
    if (c.file.empty()) dir.write("t.dbf", c.bytes);
    TDbfArea area;
    // Read access without denying others, so the shared data files open without write access.
    FileMode = kModeReadDenyNone;
    area.FileName = path;
    ClearError();
    const bool opened = OpenDbf(area);
    EXPECT_EQ(opened, c.names.has_value()) << GetErrorMessage();
    std::vector<std::string> opening;
    for (const TDbfFieldDesc& f : area.Fields) opening.push_back(f.Name);
    // Names are compared only when both the open and the read succeeded.
    if (opened && names) {
      EXPECT_EQ(opening, *names);
    }
    if (opened) CloseDbf(area);
  }
  EXPECT_EQ(TableFieldNames(dir.file("missing.dbf")), std::nullopt);
}

TEST_F(DbfTest, AutoFixCountTakesTheCountFromTheFileSize) {
  std::string t = ValidTable();
  // The header claims 9 records while the file holds 2.
  t[4] = 9;
  dir.write("t.dbf", t);
  AutoFixCount = true;
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf")));
  // With AutoFixCount the count comes from the size: (118 - 97) / 10 = 2 by integer division.
  EXPECT_EQ(area.RecCount, 2);
}

// ---- Writing ----

TEST_F(DbfTest, AppendCloseReopenForEachVersion) {
  // Each pass recreates the table with `CreateVersion` set to the version byte to test.
  for (uint8_t version : {0x83, 0x8B, 0xF5, 0x8C}) {
    SCOPED_TRACE(int(version));
    CreateVersion = version;
    // Record length is 1 + 8 + 5 + 10 = 24, used in the size check below.
    auto defs = Defs({{"NAME", 'C', 8, 0}, {"QTY", 'N', 5, 0}, {"NOTE", 'M', 10, 0}});
    // CreateDBF adds ".DBF" to the name, and Replace overwrites the table left by the previous
    // version.
    ASSERT_TRUE(CreateDBF(dir.file("r"), defs, ExistingTable::Replace));
    for (int round = 0; round < 2; ++round) {
      TDbfArea area;
      ASSERT_TRUE(Open(area, dir.file("r.DBF")));
      // Blank flag makes the appended record live.
      area.Record[0] = ' ';
      SetField(area, "NAME", "row" + std::to_string(round));
      // Fills QTY's 5 bytes: three blanks, "4", and the round number.
      SetField(area, "QTY", "   4" + std::to_string(round));
      SetField(area, "NOTE", "");
      ASSERT_TRUE(AppendDbfRecord(area));
      EXPECT_EQ(area.RecCount, round + 1);
      // The append stays pending as `kWriteAppended` until the close writes the header.
      EXPECT_EQ(area.WriteState, kWriteAppended);
      ASSERT_TRUE(CloseDbf(area));
    }
    std::string bytes = dir.read("r.DBF");
    // Header length is read from bytes 8-9 because it differs between the versions.
    uint16_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    EXPECT_EQ(bytes.size(), header + 2u * 24 + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(bytes[4], 2);
    TDbfArea area;
    ASSERT_TRUE(Open(area, dir.file("r.DBF")));
    ASSERT_TRUE(GetDbfRecord(area, 2));
    EXPECT_EQ(Field(area, "NAME"), "row1    ");
    EXPECT_EQ(Field(area, "QTY"), "   41");
    CloseDbf(area);
  }
}

TEST_F(DbfTest, RewritesDeletionFlagsAndKeepsTheCallersBuffer) {
  dir.write("t.dbf", ValidTable());
  TDbfArea area;
  // Opens exclusively with OEM conversion, so text is converted on write.
  ASSERT_TRUE(Open(area, dir.file("t.dbf"), true, /*oem=*/true));
  ASSERT_TRUE(GetDbfRecord(area, 1));
  // A Tilde-A has no OEM counterpart: it is written as A, and the caller's
  // buffer must still hold what the caller put there.
  SetField(area, "NAME", "\xC3\xE4");
  // Kept to prove the conversion for writing works on a copy, not on the caller's buffer.
  const std::vector<char> before = area.Record;
  ASSERT_TRUE(PutDbfRecord(area, 1));
  EXPECT_EQ(area.Record, before);
  EXPECT_EQ(area.WriteState, kWriteRewritten);
  // Sets the deletion flag in the buffer while the rest still holds the unconverted name.
  area.Record[0] = '*';
  ASSERT_TRUE(PutDeletionFlag(area, 1));
  ASSERT_TRUE(CloseDbf(area));
  std::string bytes = dir.read("t.dbf");
  EXPECT_EQ(bytes.substr(97, 10), "*A\x84      1");  // only byte 0 of the flag write
  EXPECT_EQ(bytes[4], 2);
}

TEST_F(DbfTest, ExclusiveReadsAfterWritesGiveWhatWasWritten) {
  dir.write("t.dbf", ValidTable());
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf"), true, /*oem=*/true));
  // Writes after this read must show in later reads rather than in a copy taken by it.
  ASSERT_TRUE(GetDbfRecord(area, 1));  // both records are read at once
  SetField(area, "NAME", "g\xE4mma");
  // Stores record 1's buffer with the new name into slot 2, so record 2 becomes record 1's flag
  // and QTY with "gämma".
  ASSERT_TRUE(PutDbfRecord(area, 2));
  area.Record[0] = '*';
  ASSERT_TRUE(PutDeletionFlag(area, 1));
  ASSERT_TRUE(GetDbfRecord(area, 2));
  // Reads give back the program's form even though the file holds the OEM byte.
  EXPECT_EQ(std::string(area.Record.data(), 10), " g\xE4mma   1");
  ASSERT_TRUE(GetDbfRecord(area, 1));
  EXPECT_EQ(std::string(area.Record.data(), 10), "*alpha   1");
  ASSERT_TRUE(CloseDbf(area));
  // On disk the name holds 0x84, the OEM form of the 0xE4 read back above.
  EXPECT_EQ(dir.read("t.dbf").substr(97, 20), "*alpha   1 g\x84mma   1");
}

TEST_F(DbfTest, SharedReadsGiveWhatAPeerWrote) {
  dir.write("t.dbf", ValidTable());
  TDbfArea mine, peer;
  // Two non-exclusive areas on one file stand in for two workstations.
  ASSERT_TRUE(Open(mine, dir.file("t.dbf"), false));
  ASSERT_TRUE(Open(peer, dir.file("t.dbf"), false));
  ASSERT_TRUE(GetDbfRecord(mine, 1));
  ASSERT_TRUE(GetDbfRecord(peer, 2));
  SetField(peer, "NAME", "delta");
  ASSERT_TRUE(PutDbfRecord(peer, 2));
  ASSERT_TRUE(GetDbfRecord(mine, 2));
  // Record 2 keeps its deleted flag and QTY 22; only the name written by the peer changed.
  EXPECT_EQ(std::string(mine.Record.data(), 10), "*delta  22");
  ASSERT_TRUE(CloseDbf(peer));
  ASSERT_TRUE(CloseDbf(mine));
}

TEST_F(DbfTest, WritesBelowRecordOneAreRefused) {
  dir.write("t.dbf", ValidTable());
  const std::string before = dir.read("t.dbf");
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf")));
  // Record 0 and a negative record are refused with 212 before anything is written.
  EXPECT_FALSE(PutDbfRecord(area, 0));
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_FALSE(PutDeletionFlag(area, -5));
  EXPECT_EQ(EngineError.number, 212);
  EXPECT_EQ(area.RecCount, 2);
  ASSERT_TRUE(CloseDbf(area));
  // The refused writes and the close leave the file byte for byte as it was.
  EXPECT_EQ(dir.read("t.dbf"), before);
}

TEST_F(DbfTest, FlushAfterWriteStoresTheHeaderWithEveryAppend) {
  dir.write("t.dbf", ValidTable());
  // Makes each append write the header right away rather than at close.
  FlushAfterWrite = true;
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf")));
  ASSERT_TRUE(GetDbfRecord(area, 1));
  ASSERT_TRUE(AppendDbfRecord(area));
  // Count and end-of-file mark are in the file before it is closed.
  std::string bytes = dir.read("t.dbf");
  EXPECT_EQ(bytes[4], 3);
  // 97-byte header + 3 records of 10 + the 0x1A mark = 128 bytes.
  EXPECT_EQ(bytes.size(), 97u + 3 * 10 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(area.WriteState, kWriteClean);
  ASSERT_TRUE(PutDbfRecord(area, 2));
  EXPECT_EQ(area.WriteState, kWriteRewritten);  // only the data is flushed
  FlushAfterWrite = false;
  ASSERT_TRUE(CloseDbf(area));
}

TEST_F(DbfTest, FailedAppendLeavesTheCountAlone) {
  dir.write("t.dbf", ValidTable());
  TDbfArea area;
  // Read-only access makes the append's write fail with error 5.
  FileMode = kModeReadExclusive;  // read only: the write fails
  area.FileName = dir.file("t.dbf");
  // Set directly because `OpenDbf` is called without the `Open` helper that sets it.
  area.Oem = false;
  ASSERT_TRUE(OpenDbf(area));
  EXPECT_FALSE(AppendDbfRecord(area));
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(GetErrorMessage(), "File:  " + dir.file("t.dbf") + " [Replace/Append/PutDbfRecord]");
  // Neither the count nor the write state records the failed append.
  EXPECT_EQ(area.RecCount, 2);
  EXPECT_EQ(area.WriteState, kWriteClean);
  CloseDbf(area);
}

TEST_F(DbfTest, FailedCloseStillClosesAndReleases) {
  dir.write("t.dbf", ValidTable());
  TDbfArea area;
  FileMode = kModeReadExclusive;  // the header rewrite cannot be written
  area.FileName = dir.file("t.dbf");
  area.Oem = false;
  area.Exclusive = true;
  ASSERT_TRUE(OpenDbf(area));
  // Forces a pending rewrite so the close must write the header and fails on the read-only handle.
  area.WriteState = kWriteRewritten;
  EXPECT_FALSE(CloseDbf(area));
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(GetErrorMessage(),
            "File:  " + dir.file("t.dbf") + " [CloseDbf(" + dir.file("t.dbf") + ")]");
  // The failed close still closes the file, frees the buffers and marks the area closed.
  EXPECT_FALSE(area.File.IsOpen());
  EXPECT_EQ(area.WriteState, kWriteClosed);
  EXPECT_TRUE(area.Record.empty());
  EXPECT_TRUE(area.Fields.empty());
  EXPECT_EQ(platform::EraseUnused(dir.file("t.dbf")), 0);
}

TEST_F(DbfTest, HeaderRewriteKeepsWhatOthersStored) {
  std::string t = ValidTable();
  // Bytes 16, 27 and 28-30 hold values the engine must carry through the header rewrite.
  t[16] = 'r';
  t[27] = 's';
  t[28] = 1;
  t[29] = 0x1B;
  t[30] = '\x91';
  dir.write("t.dbf", t);
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf")));
  ASSERT_TRUE(PutDbfRecord(area, 1));
  // Another program writes into bytes 16-27 while the table is open.
  std::fstream f(dir.file("t.dbf"), std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(20);
  f.write("xy", 2);
  f.close();
  ASSERT_TRUE(CloseDbf(area));
  std::string bytes = dir.read("t.dbf");
  EXPECT_EQ(bytes[16], 'r');
  EXPECT_EQ(bytes.substr(20, 2), "xy");
  EXPECT_EQ(bytes[27], 's');
  EXPECT_EQ(bytes[28], 1);
  EXPECT_EQ(bytes[29], 0x1B);
  EXPECT_EQ(bytes[30], '\x91');
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  // The close restamps the date: byte 1 is the year past 1900, byte 3 the day.
  EXPECT_EQ(bytes[1], static_cast<char>(y - 1900));
  EXPECT_EQ(bytes[3], static_cast<char>(d));
}

TEST_F(DbfTest, DbaseTwoHeaderRoundTrip) {
  // One 3-byte N field: record "  42" is a blank flag plus " 42", record length 4.
  std::string t = DbaseTwoTable(1, {{"ID", 'N', 3}}, "  42\x1A");
  // dBASE II stores the date as month, day, year at bytes 3-5: 5, 6, 80 reads as "19800506".
  t[3] = 5;
  t[4] = 6;
  t[5] = 80;
  dir.write("two.dbf", t);
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("two.dbf")));
  // The dBASE II header is the fixed 521 bytes whatever the field count.
  EXPECT_EQ(area.HeaderLength, 521);
  EXPECT_EQ(area.LastUpdate, "19800506");
  EXPECT_EQ(area.FieldCount, 1);
  ASSERT_TRUE(GetDbfRecord(area, 1));
  EXPECT_EQ(Field(area, "ID"), " 42");
  SetField(area, "ID", "  7");
  ASSERT_TRUE(AppendDbfRecord(area));
  ASSERT_TRUE(CloseDbf(area));
  ASSERT_TRUE(Open(area, dir.file("two.dbf")));
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  EXPECT_EQ(area.RecCount, 2);
  // After the append the close restamps the date with the current year.
  EXPECT_EQ(area.LastUpdate.substr(0, 4), std::to_string(y));
  ASSERT_TRUE(GetDbfRecord(area, 2));
  EXPECT_EQ(Field(area, "ID"), "  7");
}

TEST_F(DbfTest, DbaseTwoTableUsingAllThirtyTwoFields) {
  dir.write("full.dbf", FullDbaseTwoTable());
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("full.dbf"))) << GetErrorMessage();
  EXPECT_EQ(area.FieldCount, 32);
  // 1 flag byte + 32 one-byte fields.
  EXPECT_EQ(area.RecordLength, 33);
  ASSERT_TRUE(GetDbfRecord(area, 1));
  EXPECT_EQ(Field(area, "F0"), "A");
  EXPECT_EQ(Field(area, "F31"), "F");
}

// ---- Shared use ----

TEST_F(DbfTest, TwoProcessesAppendingToOneTable) {
  // Record length 1 + 6 + 5 = 12, used to check the file below.
  auto defs = Defs({{"WHO", 'C', 6, 0}, {"N", 'N', 5, 0}});
  ASSERT_TRUE(CreateDBF(dir.file("s"), defs));
  const std::string path = dir.file("s.DBF");
  constexpr int kEach = 150;

  // Appends under the append lock, taking the count from the file size as a
  // workstation does before it appends to a shared table.
  auto appendRows = [&](const char* who, int rows) {
    TDbfArea area;
    // Return codes tell which step failed: 1 open, 2 append, 3 close.
    if (!Open(area, path, /*exclusive=*/false)) return 1;
    for (int i = 0; i < rows; ++i) {
      while (area.File.Lock(AppendLockOffset(), 1) != 0) platform::SleepMilliseconds(1);
      // Marks the table as locked while the append lock is held.
      area.LockState = kLockTable;
      uint64_t size = 0;
      area.File.Size(size);
      // The other process may have appended since this one last did, so the count is recomputed
      // from the size under the lock.
      area.RecCount = static_cast<int32_t>((size - area.HeaderLength) / area.RecordLength);
      area.Record[0] = ' ';
      SetField(area, "WHO", who);
      SetField(area, "N", std::to_string(i));
      bool ok = AppendDbfRecord(area);
      // Released after each record so the two processes interleave their appends.
      area.File.Unlock(AppendLockOffset(), 1);
      area.LockState = kLockNone;
      if (!ok) return 2;
    }
    return CloseDbf(area) ? 0 : 3;
  };
  // The child appends 150 rows while the parent appends 300, 450 in all.
  ChildProcess child([&] { return appendRows("child", kEach); });
  EXPECT_EQ(appendRows("parent", kEach * 2), 0);
  EXPECT_EQ(child.Wait(), 0);

  std::string bytes = dir.read("s.DBF");
  const std::size_t header = 32 + 64 + 1, recLen = 12;
  EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8), kEach * 3);
  // 97 + 450 × 12 + 1 = 5498 bytes: no record lost and a single end mark.
  ASSERT_EQ(bytes.size(), header + kEach * 3 * recLen + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  std::set<std::string> seen;
  for (int r = 0; r < kEach * 3; ++r) {
    std::string rec = bytes.substr(header + r * recLen, recLen);
    EXPECT_EQ(rec[0], ' ') << "record " << r + 1;
    // An end mark left inside a record would show that one process's 0x1A was not overwritten by
    // the other's next record.
    EXPECT_EQ(rec.find('\x1A'), std::string::npos) << "record " << r + 1;
    seen.insert(rec);
  }
  // WHO and N together differ for every row, so 450 distinct records means no append overwrote
  // another.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kEach * 3));
}

TEST_F(DbfTest, SharedCloseFailsWhileAPeerKeepsTheAppendLock) {
  dir.write("t.dbf", ValidTable());
  const std::string path = dir.file("t.dbf");
  testing_support::OtherProcess peer([&] {
    // Static so the handle, and with it the lock, outlive the lambda.
    static platform::File held;
    return platform::File::Open(path, platform::OpenAccess::ReadWrite, platform::ShareMode::DenyNone, held) == 0 &&
           held.Lock(AppendLockOffset(), 1) == 0;
  });
  ASSERT_TRUE(peer.Ready());
  SetAppendLockWait(50);
  TDbfArea area;
  ASSERT_TRUE(Open(area, path, /*exclusive=*/false));
  ASSERT_TRUE(GetDbfRecord(area, 1));
  // Record 3 is one past the count of 2, so this write appends.
  ASSERT_TRUE(PutDbfRecord(area, 3));  // appends
  // The header cannot be written without the append lock: error 33, and the append stays pending.
  EXPECT_FALSE(FlushDbf(area));
  EXPECT_EQ(EngineError.number, 33);
  EXPECT_EQ(area.WriteState, kWriteAppended);  // still due
  peer.Release();
  // Once the peer lets go, the close takes the lock and writes the count of 3.
  EXPECT_TRUE(CloseDbf(area));
  SetAppendLockWait(10000);
  std::string bytes = dir.read("t.dbf");
  EXPECT_EQ(bytes[4], 3);
  EXPECT_EQ(bytes.size(), 97u + 3 * 10 + 1);
}

TEST_F(DbfTest, ReleasedAreaRefusesReadsAndWrites) {
  dir.write("t.dbf", ValidTable());
  TDbfArea area;
  ASSERT_TRUE(Open(area, dir.file("t.dbf")));
  ASSERT_TRUE(CloseDbf(area));
  // A closed area refuses both writes and reads with error 6.
  EXPECT_FALSE(PutDbfRecord(area, 1));
  EXPECT_EQ(EngineError.number, 6);
  EXPECT_FALSE(GetDbfRecord(area, 1));
  EXPECT_EQ(EngineError.number, 6);
}

TEST_F(DbfTest, SharedCloseNeverLowersTheCountOrMarksInsidePeerRecords) {
  struct Case {
    const char* what;
    std::string table;
    std::size_t countAt;  // the low byte of the header's record count
    std::size_t header;
  };
  const Case cases[] = {
      {"dBASE III", ValidTable(), 4, 97},
      {"dBASE II", ValidDbaseTwoTable(), 1, 521},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("t.dbf", c.table);
    TDbfArea mine, peer;
    ASSERT_TRUE(Open(mine, dir.file("t.dbf"), false));
    ASSERT_TRUE(Open(peer, dir.file("t.dbf"), false));
    // The peer appends two records and closes: header count 4.
    peer.Record.assign(peer.Record.size(), 'p');
    peer.Record[0] = ' ';
    ASSERT_TRUE(AppendDbfRecord(peer));
    ASSERT_TRUE(AppendDbfRecord(peer));
    ASSERT_TRUE(CloseDbf(peer));
    // We rewrote a record while still believing in 2 records.
    ASSERT_TRUE(GetDbfRecord(mine, 1));
    ASSERT_TRUE(PutDbfRecord(mine, 1));
    // Forces the close through its append path with a stale count of 2.
    mine.WriteState = kWriteAppended;  // as after an append of ours
    ASSERT_TRUE(CloseDbf(mine));
    std::string bytes = dir.read("t.dbf");
    // The count the peer wrote stays 4, not the 2 this area believed in.
    EXPECT_EQ(bytes[c.countAt], 4);
    EXPECT_EQ(bytes.size(), c.header + 4 * 10 + 1);
    // Byte header+20 starts record 3, where a close believing in 2 records would put its end mark;
    // it must still hold the peer's data.
    EXPECT_EQ(bytes.substr(c.header + 20, 10), " ppppppppp");
    EXPECT_EQ(bytes.back(), '\x1A');
  }
}

}  // namespace
}  // namespace xbase
