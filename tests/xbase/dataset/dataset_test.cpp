/*
 * Tests the dataset over xbase tables. They cover field reads and writes in the table's own byte
 * layout, the Xbi record moves and their crack flags, bookmarks, Locate and Lookup, calculated
 * fields, filters and memo streams. They also cover the errors raised for closed datasets, bad
 * files, a full disk and values a field cannot hold. Each test builds its tables in the fixture's
 * folder and checks stored bytes with StoredRecord or FileBytes, without the engine. Probe exposes
 * the protected Xbi layer so that moves and crack flags can be driven directly. The one test that
 * lowers a process limit runs its dataset in a ChildProcess.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/dataset/dataset_fixture.h"

namespace {

using platform::TDataSetState;
using testing_support::FieldSpec;
using xbase::EXbiError;
using xbase::TXbDataSet;

// The Xbi operations and the record buffer of a dataset, for tests.
class Probe : public TXbDataSet {
 public:
  using TXbDataSet::CheckXbiResult;
  using TXbDataSet::RecordBufferSize;
  using TXbDataSet::ActiveBuffer;
  using TXbDataSet::XbiGetNextRecord;
  using TXbDataSet::XbiGetPriorRecord;
  using TXbDataSet::XbiGetRecord;
  using TXbDataSet::XbiGotoBookmark;
  using TXbDataSet::XbiSetToBegin;
  using TXbDataSet::XbiSetToEnd;
  using TXbDataSet::XbiUpdateRecord;
  // A filter callback in the engine; while it runs, the fields read the
  // candidate row.
  void InstallFilter(std::function<bool()> passes) {
    // Selects the dataset's area before Set_Filter_ToCB, which takes no area of its own.
    SelectArea("InstallFilter");
    xbase::Set_Filter_ToCB([this, passes] {
      // LoadFilterRecord makes the fields read the engine's candidate row. End's destructor calls
      // EndFilterRecord even when passes() throws, so the dataset's own row shows again after each
      // call.
      LoadFilterRecord();
      struct End {
        Probe& probe;
        ~End() { probe.EndFilterRecord(); }
      } end{*this};
      return passes();
    });
  }
  bool BofCrack() const { return bofCrack_; }
  bool EofCrack() const { return eofCrack_; }
  // The engine's current record number in the dataset's area.
  int32_t EngineRecNo() {
    // RecNo answers for whichever area is current, so the dataset's area is selected first.
    xbase::Select(WorkArea());
    return xbase::RecNo();
  }
};

// C, D, N with and without decimals, L and M.
const std::vector<FieldSpec> kAllTypes = {
    {"NAME", 'C', 10}, {"BORN", 'D', 8}, {"AMOUNT", 'N', 8, 2}, {"COUNT", 'N', 4}, {"FLAG", 'L', 1},
    {"NOTES", 'M', 10}};

class XbDataSet : public testing_support::DatasetTest {
 protected:
  // NAME C10 and AGE N3 make each stored record 1 + 10 + 3 = 14 bytes with its deletion byte, as
  // in " Cid        18".
  std::string People() {
    return Table("people.dbf", {{"NAME", 'C', 10}, {"AGE", 'N', 3}},
                 {"Ann        31", "Bob        42", "Cid        17"});
  }
};

TEST_F(XbDataSet, FieldsWrittenReachTheFileInTheTablesOwnLayout) {
  const std::string path = Table("all.dbf", kAllTypes);
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  table.Insert();
  table.FieldByName("NAME").SetAsString("M\xFCller");  // ü: 0x81 in code page 437
  table.FieldByName("BORN").SetAsDateTime(platform::EncodeDate(1961, 7, 4));
  table.FieldByName("AMOUNT").SetAsFloat(1234.5);
  table.FieldByName("COUNT").SetAsInteger(-42);
  table.FieldByName("FLAG").SetAsBoolean(true);
  table.FieldByName("NOTES").SetAsString("line one\r\nline \xE9");
  table.Post();
  table.Close();

  const std::string record = StoredRecord(path, 1);
  // The bytes are the deletion byte, NAME padded to 10, BORN as year, month and day, AMOUNT
  // right-aligned in 8 with two decimals, COUNT in 4, and then the flag: 1 + 10 + 8 + 8 + 4 + 1 =
  // 32 bytes before the memo field.
  EXPECT_EQ(record.substr(0, 32), std::string(" M\x81ller    19610704 1234.50 -42T"));
  const std::string block = record.substr(32, 10);
  // The memo field holds its block number right-aligned in 10. Block 1 is the one read below at
  // offset 512 of the memo file.
  EXPECT_EQ(block, "         1");
  // A dBASE IV memo: block header, the length with it, the text in OEM.
  const std::string memo = FileBytes(dir.file("all.dbt")).substr(512, 8 + 16);
  // The length field 0x18 = 24 counts the 8 header bytes plus the 16 bytes of text.
  EXPECT_EQ(memo, std::string("\xFF\xFF\x08\x00\x18\x00\x00\x00line one\r\nline \x82", 24));

  // Cleared values: a blank date, zero numbers, false, no memo.
  table.Open();
  table.Edit();
  for (const char* name : {"BORN", "AMOUNT", "COUNT", "FLAG", "NOTES"}) table.FieldByName(name).Clear();
  table.FieldByName("NAME").SetAsString("");
  table.Post();
  table.Close();
  // After clearing, the record has a blank deletion byte, NAME and BORN all blanks (1 + 10 + 8 =
  // 19), AMOUNT and COUNT written as zeros, F, and a blank memo block number.
  EXPECT_EQ(StoredRecord(path, 1), std::string(19, ' ') + "    0.00" + "   0" + "F" + std::string(10, ' '));
}

TEST_F(XbDataSet, FieldsReadTheValuesOfEveryType) {
  // Row two has a blank NAME and a leap day. Row three has a blank BORN and '?' as its flag.
  const std::string path =
      Table("all.dbf", kAllTypes,
            {"Anna      19991231  -12.35   7T         0", "          20000229    0.00   0F         0",
             "Ed                   1.00   1?         0"});
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Anna");
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), platform::EncodeDate(1999, 12, 31));
  EXPECT_EQ(table.FieldByName("BORN").AsString(), "12/31/1999");
  EXPECT_DOUBLE_EQ(table.FieldByName("AMOUNT").AsFloat(), -12.35);
  EXPECT_EQ(table.FieldByName("AMOUNT").AsString(), "-12.35");
  EXPECT_EQ(table.FieldByName("COUNT").AsInteger(), 7);
  EXPECT_TRUE(table.FieldByName("FLAG").AsBoolean());
  EXPECT_EQ(table.FieldByName("FLAG").AsString(), "True");
  EXPECT_EQ(table.FieldByName("NOTES").AsString(), "");
  EXPECT_TRUE(table.FieldByName("NOTES").IsNull());
  // An N field without decimals maps to an integer field and one with decimals to a float field.
  EXPECT_EQ(table.FieldByName("COUNT").DataType(), platform::TFieldType::ftInteger);
  EXPECT_EQ(table.FieldByName("AMOUNT").DataType(), platform::TFieldType::ftFloat);

  table.Next();
  // A character field of blanks is an empty text, not null.
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "");
  EXPECT_FALSE(table.FieldByName("NAME").IsNull());
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), platform::EncodeDate(2000, 2, 29));
  EXPECT_FALSE(table.FieldByName("FLAG").AsBoolean());

  table.Next();
  // A blank date reads as null.
  EXPECT_TRUE(table.FieldByName("BORN").IsNull());
  // Its text is the blank picture, which a date field takes back as null.
  EXPECT_EQ(table.FieldByName("BORN").AsString(), "  /  /    ");
  // A null date reads as 0.0 through AsDateTime.
  EXPECT_EQ(table.FieldByName("BORN").AsDateTime(), 0.0);
  EXPECT_FALSE(table.FieldByName("FLAG").AsBoolean());
}


TEST_F(XbDataSet, ReadsATableAndMemosThatOtherSoftwareWrote) {
  const std::string source = KESTRANE_TEST_DATA "/foreign/php-xbase/dBaseIV";
  // The foreign files are copied into the test's folder, and the dataset opens the copies
  // read-only.
  dir.write("heroes.dbf", FileBytes(source + ".dbf"));
  dir.write("heroes.dbt", FileBytes(source + ".dbt"));
  TXbDataSet table;
  table.SetDbfFileName(dir.file("heroes.dbf"));
  table.SetReadOnly(true);
  table.Open();
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Groot");
  EXPECT_EQ(table.FieldByName("BIRTHDAY").AsDateTime(), platform::EncodeDate(1960, 11, 1));
  EXPECT_FALSE(table.FieldByName("IS_MAN").AsBoolean());
  EXPECT_DOUBLE_EQ(table.FieldByName("MONEY").AsFloat(), 12.1235);
  EXPECT_DOUBLE_EQ(table.FieldByName("RATE").AsFloat(), 1.2);
  EXPECT_EQ(table.FieldByName("BIO").AsString().size(), 1480u);
  table.Last();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Star-Lord");
  EXPECT_TRUE(table.FieldByName("IS_MAN").AsBoolean());
  EXPECT_DOUBLE_EQ(table.FieldByName("RATE").AsFloat(), 15.16);
  EXPECT_EQ(table.FieldByName("BIO").AsString().size(), 1169u);

  // A date field holding text that is no date reads as null.
  TXbDataSet odd;
  dir.write("odd.dbf", FileBytes(KESTRANE_TEST_DATA "/foreign/dbfread/invalid_value.dbf"));
  odd.SetDbfFileName(dir.file("odd.dbf"));
  odd.SetHideDeletedRecs(true);
  odd.Open();
  EXPECT_EQ(odd.FieldByName("NAME").AsString(), "Alice");
  EXPECT_TRUE(odd.FieldByName("BIRTHDATE").IsNull());
  odd.Next();
  EXPECT_EQ(odd.FieldByName("BIRTHDATE").AsDateTime(), platform::EncodeDate(1980, 11, 12));
  odd.Next();
  EXPECT_TRUE(odd.Eof());  // the deleted third row is hidden
}

// The crack flags: the positions before the first and after the last row.
TEST_F(XbDataSet, AnEmptyTableStandsBeforeItsFirstAndAfterItsLastRow) {
  Probe table;
  table.SetDbfFileName(Table("empty.dbf", {{"NAME", 'C', 10}}));
  table.Open();
  int32_t recNo = -1;
  // SetToBegin answers 0 even on an empty table; it only sets the BOF crack.
  EXPECT_EQ(table.XbiSetToBegin(), 0);
  EXPECT_TRUE(table.BofCrack());
  // On an empty table, a step forward from the BOF crack goes straight to the EOF crack and clears
  // BOF.
  EXPECT_EQ(table.XbiGetNextRecord(nullptr, recNo), xbase::kXbiEof);
  EXPECT_TRUE(table.EofCrack());
  EXPECT_FALSE(table.BofCrack());
  // At a crack there is no record to write, so an update answers kXbiEof.
  EXPECT_EQ(table.XbiUpdateRecord(table.ActiveBuffer()), xbase::kXbiEof);
  EXPECT_EQ(table.XbiGetPriorRecord(nullptr, recNo), xbase::kXbiBof);
  EXPECT_TRUE(table.BofCrack());
  EXPECT_FALSE(table.EofCrack());
  // Reading the current record at the BOF crack answers kXbiBof.
  EXPECT_EQ(table.XbiGetRecord(nullptr, recNo), xbase::kXbiBof);
}

TEST_F(XbDataSet, ReadingPastTheLastRowLeavesTheEngineOnIt) {
  Probe table;
  table.SetDbfFileName(People());
  table.Open();
  int32_t recNo = 0;
  ASSERT_EQ(table.XbiSetToBegin(), 0);
  for (int32_t expected : {1, 2, 3}) {
    EXPECT_EQ(table.XbiGetNextRecord(nullptr, recNo), 0);
    EXPECT_EQ(recNo, expected);
  }
  // The EOF crack is only the dataset's flag. The engine stays on record 3, and its own
  // end-of-file test, dEOF, stays false.
  EXPECT_EQ(table.XbiGetNextRecord(nullptr, recNo), xbase::kXbiEof);
  EXPECT_TRUE(table.EofCrack());
  EXPECT_EQ(table.EngineRecNo(), 3);
  EXPECT_FALSE(xbase::dEOF());
  // Back from the end: the last row, without a move of the engine.
  recNo = 0;
  // From the EOF crack, a step back answers the record the engine is on (3) without moving it.
  EXPECT_EQ(table.XbiGetPriorRecord(nullptr, recNo), 0);
  EXPECT_EQ(recNo, 3);
  EXPECT_FALSE(table.EofCrack());
  EXPECT_EQ(table.XbiGetPriorRecord(nullptr, recNo), 0);
  EXPECT_EQ(recNo, 2);
}

TEST_F(XbDataSet, ABookmarkPastTheCountGoesToTheEnd) {
  Probe table;
  table.SetDbfFileName(People());
  table.Open();
  const int32_t beyond = 7;
  // Bookmark 7 on a 3-row table answers 0 but leaves the dataset at the EOF crack, with the engine
  // on its last record.
  EXPECT_EQ(table.XbiGotoBookmark(&beyond), 0);
  EXPECT_TRUE(table.EofCrack());
  EXPECT_EQ(table.EngineRecNo(), 3);
  // A bookmark is the 4-byte record number. BookmarkValid rejects one beyond the count, and
  // GotoBookmark raises for it instead of going to the end.
  EXPECT_FALSE(table.BookmarkValid({7, 0, 0, 0}));
  EXPECT_TRUE(table.BookmarkValid({2, 0, 0, 0}));
  EXPECT_THROW(table.GotoBookmark({7, 0, 0, 0}), platform::EDatabaseError);
}

TEST_F(XbDataSet, BookmarksAreRecordNumbers) {
  TXbDataSet table;
  table.SetDbfFileName(People());
  table.Open();
  table.Next();
  EXPECT_EQ(table.RecNo(), 2);
  const platform::TBookmark bob = table.GetBookmark();
  EXPECT_EQ(bob, (platform::TBookmark{2, 0, 0, 0}));
  table.Last();
  // CompareBookmarks answers -1 because record 2 comes before record 3.
  EXPECT_EQ(table.CompareBookmarks(bob, table.GetBookmark()), -1);
  table.GotoBookmark(bob);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Bob");

  int scrolls = 0;
  table.AfterScroll = [&scrolls](platform::TDataSet&) { ++scrolls; };
  table.SetRecNo(2);  // the current row: nothing happens
  EXPECT_EQ(scrolls, 0);
  // A move to another row fires AfterScroll once.
  table.SetRecNo(3);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Cid");
  EXPECT_EQ(scrolls, 1);
  table.SetRecNo(1);
  EXPECT_EQ(table.RecNo(), 1);
}

TEST_F(XbDataSet, LocateMovesToAMatchAndLookupReadsOneWithoutMoving) {
  TXbDataSet table;
  table.SetDbfFileName(People());
  table.Open();
  // The default match is exact and case-sensitive, so 'bob' misses 'Bob'. The failed Locate leaves
  // the dataset on row 1.
  EXPECT_FALSE(table.Locate("NAME", std::string("bob")));
  EXPECT_EQ(table.RecNo(), 1);
  EXPECT_TRUE(table.Locate("name", std::string("bob"), {.caseInsensitive = true}));
  EXPECT_EQ(table.RecNo(), 2);
  // partialKey matches a prefix, so 'Ci' finds Cid.
  EXPECT_TRUE(table.Locate("NAME", std::string("Ci"), {.partialKey = true}));
  EXPECT_EQ(table.FieldByName("AGE").AsInteger(), 17);
  // A row being edited is posted before the search moves away from it.
  table.Edit();
  table.FieldByName("AGE").SetAsInteger(18);
  // Moving to Ann posts Cid's new age first, as the stored record 3 shows.
  EXPECT_TRUE(table.Locate("AGE", int64_t{31}));
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Ann");
  EXPECT_EQ(StoredRecord(table.DbfFileName(), 3), " Cid        18");

  // Lookup answers the result fields of the first match but leaves the dataset on Ann, where it
  // was.
  const std::vector<platform::Variant> age = table.Lookup("NAME", {std::string("Bob")}, "AGE");
  EXPECT_EQ(age, (std::vector<platform::Variant>{int64_t{42}}));
  EXPECT_EQ(table.RecNo(), 1);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Ann");
  table.Next();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Bob");
  // When no row matches, the answer holds a Null variant.
  EXPECT_TRUE(platform::VarIsNull(table.Lookup("NAME", {std::string("Zed")}, "AGE")[0]));

  try {
    table.Locate("NOSUCH", std::string("x"));
    FAIL() << "an unknown field";
  } catch (const EXbiError& e) {
    // An unknown field raises EXbiError with code 220 and the engine's message text.
    EXPECT_EQ(e.Code(), 220);
    EXPECT_NE(std::string(e.what()).find("Unrecognized field name"), std::string::npos) << e.what();
  }
}

TEST_F(XbDataSet, CalculatedFieldsAreFilledForEveryRowAndForLookup) {
  TXbDataSet table;
  table.SetDbfFileName(People());
  // Fields declared before Open bind NAME and AGE to the table's columns and add TWICE as
  // calculated, so FieldCount is 3, not the table's 2.
  auto name = std::make_unique<platform::TStringField>(10);
  name->SetFieldName("NAME");
  table.AddField(std::move(name));
  auto age = std::make_unique<platform::TIntegerField>();
  age->SetFieldName("AGE");
  table.AddField(std::move(age));
  auto twice = std::make_unique<platform::TIntegerField>();
  twice->SetFieldName("TWICE");
  twice->SetFieldKind(platform::TFieldKind::fkCalculated);
  table.AddField(std::move(twice));
  // OnCalcFields runs for each fetched row, for Lookup's matched row, and again while editing when
  // AGE changes.
  table.OnCalcFields = [](platform::TDataSet& d) {
    d.FieldByName("TWICE").SetAsInteger(d.FieldByName("AGE").AsInteger() * 2);
  };
  table.Open();
  EXPECT_EQ(table.FieldCount(), 3);
  EXPECT_EQ(table.FieldByName("TWICE").AsInteger(), 62);
  table.Next();
  EXPECT_EQ(table.FieldByName("TWICE").AsInteger(), 84);
  // Lookup takes several result fields separated by ';' and answers them in that order, with TWICE
  // computed for Cid as 17 * 2 = 34.
  EXPECT_EQ(table.Lookup("NAME", {std::string("Cid")}, "TWICE;NAME"),
            (std::vector<platform::Variant>{int64_t{34}, std::string("Cid")}));
  table.Edit();
  table.FieldByName("AGE").SetAsInteger(50);
  // Setting AGE while editing recalculates TWICE at once. Cancel brings back the stored row and
  // its value, 84 for Bob.
  EXPECT_EQ(table.FieldByName("TWICE").AsInteger(), 100);
  table.Cancel();
  EXPECT_EQ(table.FieldByName("TWICE").AsInteger(), 84);
}

TEST_F(XbDataSet, RecordBuffersHoldTheRowCalculatedFieldsBlobSlotsInformationAndBookmark) {
  // Row data: the deleted flag, C10 (11), D (8), N8.2 (8), N4 (4), L (2),
  // M (4); then a blob slot, the information and the bookmark.
  Probe all;
  all.SetDbfFileName(Table("all.dbf", kAllTypes));
  all.Open();
  // C10 takes 11 bytes because its slot starts with a length byte, the one a later test damages at
  // buffer index 1. So the row data is 1 + 11 + 8 + 8 + 4 + 2 + 4 = 38.
  EXPECT_EQ(all.RecordBufferSize(), 38u + 4 + 6 + 4);
  // A calculated integer takes a presence byte and its 4 bytes.
  Probe people;
  people.SetDbfFileName(People());
  for (const char* name : {"NAME", "AGE"}) {
    // Names starting with 'N' become string fields and the rest integer fields, so NAME is a
    // string and AGE an integer.
    auto field = name[0] == 'N' ? std::unique_ptr<platform::TField>(new platform::TStringField(10))
                                : std::unique_ptr<platform::TField>(new platform::TIntegerField());
    field->SetFieldName(name);
    people.AddField(std::move(field));
  }
  auto calc = std::make_unique<platform::TIntegerField>();
  calc->SetFieldName("CALC");
  calc->SetFieldKind(platform::TFieldKind::fkCalculated);
  people.AddField(std::move(calc));
  people.Open();
  // The row data is 1 + 11 + 4 = 16 for NAME and AGE. CALC adds 5, and there is no blob slot since
  // the table has no memo.
  EXPECT_EQ(people.RecordBufferSize(), 16u + 5 + 6 + 4);
}

TEST_F(XbDataSet, WhileAFilterRunsTheFieldsShowTheCandidateRow) {
  Probe table;
  table.SetDbfFileName(People());
  table.Open();
  std::vector<std::string> candidates;
  table.InstallFilter([&] {
    candidates.push_back(table.FieldByName("NAME").AsString());
    return table.FieldByName("AGE").AsInteger() > 20;
  });
  std::vector<std::string> shown;
  // Cid, aged 17, fails the filter, so browsing shows only Ann and Bob, yet the filter still saw
  // Cid as a candidate.
  for (table.First(); !table.Eof(); table.Next()) shown.push_back(table.FieldByName("NAME").AsString());
  EXPECT_EQ(shown, (std::vector<std::string>{"Ann", "Bob"}));
  EXPECT_NE(std::find(candidates.begin(), candidates.end(), "Cid"), candidates.end());
  // Afterwards the dataset's own row shows again.
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Bob");
  EXPECT_EQ(table.FieldByName("AGE").AsInteger(), 42);
}

TEST_F(XbDataSet, MemoStreamsWriteOnlyWhileEditingAndOneAtATime) {
  const std::string path = Table("all.dbf", kAllTypes, {"Anna      19991231   12.50   7T         0"});
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  platform::TField& notes = table.FieldByName("NOTES");
  // Outside edit mode, both a direct set and a write stream raise.
  EXPECT_THROW(notes.SetAsString("not editing"), platform::EDatabaseError);
  EXPECT_THROW(table.CreateBlobStream(notes, platform::TBlobStreamMode::bmWrite), platform::EDatabaseError);

  table.Edit();
  std::unique_ptr<platform::TStream> first = table.CreateBlobStream(notes, platform::TBlobStreamMode::bmWrite);
  first->WriteString("first");
  // A second stream finishes the first, whose memo the field then holds.
  std::unique_ptr<platform::TStream> second = table.CreateBlobStream(notes, platform::TBlobStreamMode::bmRead);
  EXPECT_EQ(second->ReadAll(), "first");
  second.reset();
  first.reset();  // already finished: nothing more happens
  EXPECT_EQ(notes.AsString(), "first");
  notes.SetAsString("second, longer than the first");
  table.Post();
  EXPECT_EQ(notes.AsString(), "second, longer than the first");
  EXPECT_TRUE(ui.boxes.empty());
  table.Close();
  // The posted memo is stored in block 2, which the record's memo field now names.
  EXPECT_EQ(StoredRecord(path, 1).substr(32), "         2");
}

TEST_F(XbDataSet, AnOpenThatFailsAfterTheTableOpenedClosesItAgain) {
  TXbDataSet table;
  table.SetDbfFileName(People());
  auto field = std::make_unique<platform::TStringField>(10);
  field->SetFieldName("NOSUCH");
  table.AddField(std::move(field));
  // NOSUCH has no column, so Open fails after the table opened. The dataset gives back its work
  // area, and no caller area stays taken.
  EXPECT_THROW(table.Open(), platform::EDatabaseError);
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.WorkArea(), 0);
  for (uint8_t n = 1; n <= xbase::kCallerAreas; ++n) EXPECT_EQ(xbase::AreaAt(n), nullptr) << int(n);
}

TEST_F(XbDataSet, InsertedRowsAreAppendedAtTheEnd) {
  const std::string path = People();
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  table.Next();
  table.Insert();
  table.FieldByName("NAME").SetAsString("Dot");
  table.Post();
  // Insert from row 2 still appends, so the new row is record 4, not 3.
  EXPECT_EQ(table.RecNo(), 4);
  EXPECT_EQ(table.RecordCount(), 4);
  table.Close();
  // The number nobody set stays blank.
  EXPECT_EQ(StoredRecord(path, 4), " Dot          ");
}

TEST_F(XbDataSet, InsertingIntoAnEmptyTableShowsNoRowsUntilThePost) {
  TXbDataSet table;
  table.SetDbfFileName(Table("empty.dbf", {{"NAME", 'C', 10}}));
  table.Open();
  int rowsSeen = -1;
  table.OnNewRecord = [&rowsSeen](platform::TDataSet& d) { rowsSeen = d.WindowRecordCount(); };
  table.Insert();
  // OnNewRecord sees no rows in the window, because the inserted row does not count until it is
  // posted.
  EXPECT_EQ(rowsSeen, 0);
  table.FieldByName("NAME").SetAsString("first");
  table.Post();
  EXPECT_EQ(table.WindowRecordCount(), 1);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "first");
}

TEST_F(XbDataSet, AssigningAFieldValidatesTwiceAndReadOnlyFieldsRefuse) {
  TXbDataSet table;
  table.Name = "T_People";
  table.SetDbfFileName(People());
  table.Open();
  int validations = 0;
  table.FieldByName("AGE").OnValidate = [&validations](platform::TField&) { ++validations; };
  table.Edit();
  table.FieldByName("AGE").SetAsInteger(5);
  // A single assignment fires OnValidate twice.
  EXPECT_EQ(validations, 2);
  table.FieldByName("NAME").ReadOnly = true;
  table.FieldByName("NAME").SetDisplayLabel("Name of person");
  try {
    table.FieldByName("NAME").SetAsString("x");
    FAIL();
  } catch (const platform::EDatabaseError& e) {
    // The message names the dataset and the field's display label, not its field name.
    EXPECT_STREQ(e.what(), "T_People: Field 'Name of person' cannot be modified");
  }
}

TEST_F(XbDataSet, ABeforePostHandlerThatCancelsLeavesTheFileAsItWas) {
  const std::string path = People();
  const std::string before = FileBytes(path);
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  // Cancel inside BeforePost ends the post: the edit is dropped and the insert is never appended.
  // The count stays 3 and the file's bytes stay the same.
  table.BeforePost = [](platform::TDataSet& d) { d.Cancel(); };
  table.Edit();
  table.FieldByName("NAME").SetAsString("Changed");
  table.Post();
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Ann");
  table.Insert();
  table.FieldByName("NAME").SetAsString("New");
  table.Post();
  EXPECT_EQ(table.RecordCount(), 3);
  table.Close();
  EXPECT_EQ(FileBytes(path), before);
}

TEST_F(XbDataSet, TheDestructorClosesTheTableWhileItsFieldsStillWork) {
  const std::string path = People();
  std::string seenWhileClosing;
  uint8_t area = 0;
  {
    TXbDataSet table;
    table.SetDbfFileName(path);
    table.Open();
    area = table.WorkArea();
    table.Last();
    // The handler is set after Last, so it sees Cid. It runs from the close the destructor makes,
    // while the fields still read.
    table.BeforeClose = [&seenWhileClosing](platform::TDataSet& d) {
      seenWhileClosing = d.FieldByName("NAME").AsString();
    };
  }
  EXPECT_EQ(seenWhileClosing, "Cid");
  // Closing on destruction also frees the engine's work area.
  EXPECT_EQ(xbase::AreaAt(area), nullptr);
}

TEST_F(XbDataSet, ValuesATableCannotHoldAreRefusedAtTheField) {
  const std::string path = Table("all.dbf", kAllTypes, {"Anna      19991231   12.50   7T         0"});
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  table.Edit();
  platform::TField& amount = table.FieldByName("AMOUNT");
  platform::TField& count = table.FieldByName("COUNT");
  platform::TField& born = table.FieldByName("BORN");
  try {
    amount.SetAsFloat(123456.78);
    FAIL() << "too wide";
  } catch (const platform::EConvertError& e) {
    // N 8.2 leaves five places before the point, or four and a minus sign, hence -9999.99 to
    // 99999.99.
    EXPECT_STREQ(e.what(),
                 "123456.78 cannot be stored in AMOUNT (N 8.2): it takes numbers from -9999.99 to 99999.99.");
  }
  EXPECT_THROW(amount.SetAsFloat(99999.995), platform::EConvertError);  // rounds to 100000.00
  amount.SetAsFloat(-9999.99);
  EXPECT_THROW(amount.SetAsFloat(-10000), platform::EConvertError);
  // N4 holds -999 to 9999: 12345 is too wide, and -1000 needs five places.
  EXPECT_THROW(count.SetAsInteger(12345), platform::EConvertError);
  EXPECT_THROW(count.SetAsInteger(-1000), platform::EConvertError);
  count.SetAsInteger(-999);
  // Out-of-range values, NaN and impossible calendar days all raise, and BORN keeps 1999-12-31.
  EXPECT_THROW(born.SetAsDateTime(1e10), platform::EConvertError);
  EXPECT_THROW(born.SetAsDateTime(std::nan("")), platform::EConvertError);
  EXPECT_THROW(born.SetAsString("13/45/2001"), platform::EConvertError);
  EXPECT_THROW(born.SetAsString("02/30/2001"), platform::EConvertError);
  EXPECT_EQ(born.AsDateTime(), platform::EncodeDate(1999, 12, 31));
  table.Post();
  table.Close();
  // The accepted extremes fill their slots exactly: -9999.99 takes all 8 places and -999 all 4.
  EXPECT_EQ(StoredRecord(path, 1).substr(0, 32), " Anna      19991231-9999.99-999T");
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(XbDataSet, TheLengthOfATextSlotIsHeldToTheFieldsLength) {
  const std::string path = People();
  Probe table;
  table.SetDbfFileName(path);
  table.Open();
  table.Edit();
  table.FieldByName("NAME").SetAsString("Abcdefghij");
  table.ActiveBuffer()[1] = static_cast<char>(200);  // a damaged length byte
  // The read holds the length to the field's 10 characters, whatever the length byte says.
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Abcdefghij");
  table.Post();
  table.Close();
  EXPECT_EQ(StoredRecord(path, 1), " Abcdefghij 31");
}

TEST_F(XbDataSet, HidingDeletedRowsSettlesTheEditedRowAndMovesOffADeletedOne) {
  const std::string path =
      Table("people.dbf", {{"NAME", 'C', 10}, {"AGE", 'N', 3}}, {"*Ann        31", "Bob        42", "Cid        17"});
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Ann");
  // A modified row is posted before the engine moves.
  table.Edit();
  table.FieldByName("AGE").SetAsInteger(33);
  // With a modified row, changing the setting posts it first, then leaves Ann, now hidden, for
  // Bob.
  table.SetHideDeletedRecs(true);
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(StoredRecord(path, 1), "*Ann        33");
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Bob");
  table.First();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Bob");
  // An unmodified one is cancelled.
  table.Edit();
  // An unmodified edit is cancelled instead. Bob stays current, and Ann shows again after First.
  table.SetHideDeletedRecs(false);
  EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Bob");
  table.First();
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Ann");
}

TEST_F(XbDataSet, OperationsOnAClosedDatasetRaise) {
  Probe table;
  table.Name = "T_Family";
  try {
    // On a closed dataset, s_IsEmptyDbf raises code 1103 with the dataset's name and the method in
    // brackets.
    table.s_IsEmptyDbf();
    FAIL();
  } catch (const EXbiError& e) {
    EXPECT_EQ(e.Code(), 1103);
    EXPECT_STREQ(e.what(),
                 "Dataset error: Error # 1103 (Invalid Operation )\r\nDatabase is not open [T_Family.s_IsEmptyDbf]");
  }
  EXPECT_THROW(table.RecordCount(), platform::EDatabaseError);
  EXPECT_THROW(table.Edit(), platform::EDatabaseError);
  try {
    // Open without a file name raises kXbiNoFileName.
    table.Open();
    FAIL();
  } catch (const EXbiError& e) {
    EXPECT_EQ(e.Code(), xbase::kXbiNoFileName);
    EXPECT_STREQ(e.what(), "Missing DbfFilename property");
  }
}

TEST_F(XbDataSet, ResultCodesBecomeTheTextsOfTheDatasetError) {
  Probe table;
  struct Case {
    int32_t code;
    const char* text;
  };
  // Codes 1401 to 1403 have no text and show as bare numbers. 1404 gives the missing-file-name
  // text, and an engine code such as 212 gets the engine's description.
  const Case cases[] = {
      {1401, "Dataset error: 1401"},
      {1402, "Dataset error: 1402"},
      {1403, "Dataset error: 1403"},
      {1404, "Missing DbfFilename property"},
      {212, "Dataset error: Error # 212 (Request beyond range)"},
  };
  for (const Case& c : cases) {
    try {
      table.CheckXbiResult(c.code);
      ADD_FAILURE() << c.code;
    } catch (const EXbiError& e) {
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
  // Zero means success and raises nothing.
  EXPECT_NO_THROW(table.CheckXbiResult(0));
  // An engine error that is still pending brings its message.
  {
    // DeferErrors keeps SetError from reporting at once. The error stays pending after the scope
    // ends, so CheckXbiResult(101) adds its detail line to the message.
    xbase::DeferErrors deferred;
    xbase::SetError(101, "File:  x.dbf [PutDbfRecord]");
  }
  try {
    table.CheckXbiResult(101);
    FAIL();
  } catch (const EXbiError& e) {
    EXPECT_STREQ(e.what(), "Dataset error: Error # 101 (Disk write error (probable cause: Disk Full).)\r\nFile:  x.dbf [PutDbfRecord]");
  }
}

TEST_F(XbDataSet, FilesThatCannotBeOpenedRaiseWithTheEnginesNumber) {
  struct Case {
    const char* what;
    std::function<std::string()> make;
    uint16_t code;
  };
  // The engine answers 2 for a missing table or memo file and 210 for a file that is no table.
  const Case cases[] = {
      {"missing table", [&] { return dir.file("none.dbf"); }, 2},
      {"not a table",
       [&] {
         dir.write("junk.dbf", "this is no table at all, only text that goes on for a while");
         return dir.file("junk.dbf");
       },
       210},
      {"missing memo file",
       [&] {
         const std::string path = Table("memo.dbf", kAllTypes);
         // Creating a table with a memo field also made memo.dbt, and removing it leaves the table
         // without its memo file.
         std::remove(dir.file("memo.dbt").c_str());
         return path;
       },
       2},
  };
  for (const Case& c : cases) {
    TXbDataSet table;
    table.SetDbfFileName(c.make());
    try {
      table.Open();
      ADD_FAILURE() << c.what;
    } catch (const EXbiError& e) {
      EXPECT_EQ(e.Code(), c.code) << c.what << ": " << e.what();
      EXPECT_EQ(std::string(e.what()).rfind("Dataset error: Error # " + std::to_string(c.code), 0), 0u) << e.what();
    }
    EXPECT_FALSE(table.Active()) << c.what;
    EXPECT_EQ(table.WorkArea(), 0) << c.what;
  }
  // No failed open leaves a caller area taken.
  for (uint8_t n = 1; n <= xbase::kCallerAreas; ++n) EXPECT_EQ(xbase::AreaAt(n), nullptr) << int(n);
}

TEST_F(XbDataSet, AFullDiskFailsThePostAndKeepsTheNewRow) {
  const std::string path = People();
  const std::string before = FileBytes(path);
  // The file may not grow in this process: its writes past the end fail as
  // on a full disk.
  testing_support::ChildProcess child([path, size = before.size()] {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
    // child.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit is the file's present size, so appending a record cannot grow it.
    const rlimit limit{size, size};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
    TXbDataSet table;
    table.SetDbfFileName(path);
    table.Open();
    table.Append();
    table.FieldByName("NAME").SetAsString("Dot");
    try {
      // The post must raise code 101. Each distinct return value names the step that went wrong.
      table.Post();
      return 2;
    } catch (const EXbiError& e) {
      if (e.Code() != 101) return 3;
    }
    // After the failed post the row is still being inserted with its value, and Cancel leaves the
    // count at 3.
    if (table.State() != TDataSetState::dsInsert || table.FieldByName("NAME").AsString() != "Dot") return 4;
    table.Cancel();
    return table.RecordCount() == 3 ? 0 : 5;
  });
  EXPECT_EQ(child.Wait(), 0);
  // The header still counts three rows, which are as they were.
  const std::string after = FileBytes(path);
  // Everything before the file's final byte, the header and the three rows included, is unchanged.
  EXPECT_EQ(after.substr(0, before.size() - 1), before.substr(0, before.size() - 1));
}

TEST_F(XbDataSet, TextTheTablesCodePageCannotHoldIsRefused) {
  const std::string path = Table("all.dbf", kAllTypes, {"Anna      19991231   12.50   7T         0"});
  TXbDataSet table;
  table.SetDbfFileName(path);
  table.Open();
  table.Edit();
  try {
    table.FieldByName("NAME").SetAsString("\x8Cuvre");  // Œ: not in code page 437
    FAIL();
  } catch (const platform::EConvertError& e) {
    // The message quotes the character that cannot be held and names the field.
    EXPECT_NE(std::string(e.what()).find("\"\x8C\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("NAME"), std::string::npos) << e.what();
  }
  EXPECT_THROW(table.FieldByName("NOTES").SetAsString("costs 5 \x80"), platform::EConvertError);  // €
  // A refused value leaves NAME as it was.
  EXPECT_EQ(table.FieldByName("NAME").AsString(), "Anna");
  table.FieldByName("NAME").SetAsString("\xC9t\xE9");  // Été: held by 437
  table.Post();
  table.Close();
  EXPECT_EQ(StoredRecord(path, 1).substr(0, 11), " \x90t\x82       ");

  // A table of ANSI text holds every character.
  TXbDataSet ansi;
  // With tlAnsi the text is stored without conversion, so the same byte lands in the file as
  // given.
  ansi.TableLanguage = xbase::TXbTableLanguage::tlAnsi;
  ansi.SetDbfFileName(path);
  ansi.Open();
  ansi.Edit();
  ansi.FieldByName("NAME").SetAsString("\x8Cuvre");
  ansi.Post();
  ansi.Close();
  EXPECT_EQ(StoredRecord(path, 1).substr(0, 11), " \x8Cuvre     ");
}

TEST_F(XbDataSet, ReadOnlyAndExclusiveAreOptionsOfEachOpen) {
  const std::string path = People();
  TXbDataSet reader;
  reader.SetDbfFileName(path);
  reader.SetReadOnly(true);
  reader.Open();
  // A read-only open leaves the engine's global open-mode override unset.
  EXPECT_EQ(xbase::OpenModeOverride, xbase::kNoOpenModeOverride);
  EXPECT_FALSE(reader.CanModify());
  try {
    reader.Edit();
    FAIL();
  } catch (const platform::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot modify a read-only dataset"), std::string::npos);
  }
  // Another dataset of the same table writes as usual.
  TXbDataSet writer;
  writer.SetDbfFileName(path);
  writer.Open();
  writer.Edit();
  writer.FieldByName("AGE").SetAsInteger(32);
  writer.Post();
  EXPECT_EQ(StoredRecord(path, 1), " Ann        32");
  // Refresh rereads the row, so the reader sees the writer's post.
  reader.Refresh();
  EXPECT_EQ(reader.FieldByName("AGE").AsInteger(), 32);

  // Exclusive use keeps every other open out until it ends.
  writer.Close();
  reader.Close();
  TXbDataSet owner;
  owner.SetDbfFileName(path);
  owner.SetExclusive(true);
  owner.Open();
  try {
    writer.Open();
    FAIL() << "opened beside an exclusive use";
  } catch (const EXbiError& e) {
    // An open refused by an exclusive use raises code 32.
    EXPECT_EQ(e.Code(), 32);
  }
  // Once the owner is shared, the writer's open succeeds.
  owner.SetExclusive(false);  // reopens shared
  EXPECT_TRUE(owner.Active());
  writer.Open();
  EXPECT_TRUE(writer.Active());
}

}  // namespace
