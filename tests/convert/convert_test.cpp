/*
 * Tests the statement and business table converters end to end on tables the fixture writes into a
 * temporary folder. Each test builds old tables holding the first N fields of a current layout:
 * the statement tables go under data/ and the business table at the top. It snapshots every file's
 * bytes, runs ConvertStatementTables or ConvertBusinessTable, and checks the outcome, message,
 * exit status and resulting folder. ExpectCopied is the shared content check; it compares both
 * tables' raw records through StoredTable. Every failing case also asserts the folder is byte for
 * byte as before.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "convert/converter.h"
#include "tests/convert/convert_fixture.h"
#include "tests/support/other_process.h"

namespace {

using convert::ConvertBusinessTable;
using convert::ConvertStatementTables;
using convert::Outcome;
using testing_support::FileBytes;
using testing_support::OldRow;
using testing_support::StoredTable;

// Text with characters of code page 437 that code page 1252 lacks (box
// drawing, Greek) and ones both have at other codes (u umlaut, e acute).
const std::string kOemText = "M\x81ller \xC4\xC4 \xE0\xE1 caf\x82";

// These rows cover a 1931 date that two-digit years would move to 2031, a 29 February, a memo of
// 3003 characters, memo text with CR LF line breaks, text with leading spaces, and a deleted row
// with a blank date.
std::vector<OldRow> GeneralRows() {
  return {
      {{{"matter", "Smith v. Smith"}, {"court", kOemText}, {"plainfiff", "Jane Smith\r\n12 Oak Lane\r\n" + kOemText},
        {"defendant", std::string(3000, 'd') + "end"}, {"adate", "19310502"}, {"indexnum", "  123/45"},
        {"xpetition", "X"}, {"county2", "Kings"}, {"asofdate", "20240229"}, {"explisted", "1234567"}}},
      {{{"matter", "Doe v. Doe"}, {"bypass", "gone"}, {"adate", ""}}, true},
      {{{"matter", "Roe v. Roe"}, {"state", "New York"}, {"asofdate", "19991231"}}},
  };
}

// These values sit at the edges of their fields. "999999999.99" is twelve characters and fills
// outstandg's N 12,2 exactly, acctbasis gets exactly its declared 70 characters, and damt2 is a
// small negative amount. The second row is deleted.
std::vector<OldRow> SupportRows() {
  return {
      {{{"matter", "Smith v. Smith"}, {"damt1", "1234567.89"}, {"damt2", "-0.05"}, {"feememo", kOemText + "\r\nfees"},
        {"acctbasis", std::string(70, 'a')}, {"outstandg", "999999999.99"}, {"swornbme", "Notary"}}},
      {{{"matter", "Doe v. Doe"}, {"otherdata", "other"}}, true},
  };
}

// Here "100" goes into percentint's N 6,2 and adate is a C field, so its text date stays text; the
// middle row is deleted.
std::vector<OldRow> BusinessRows() {
  return {
      {{{"matter", "Smith v. Smith"}, {"business", "Smith Widgets, Inc.\r\n" + kOemText}, {"capital", "50000.00"},
        {"percentint", "33.33"}, {"adate", "01/02/1988"}, {"other", "notes"}}},
      {{{"matter", "Roe v. Roe"}, {"type", "LLC"}, {"percentint", "100"}}, true},
      {{{"matter", "Doe v. Doe"}, {"method", "book value"}}},
  };
}

class Converters : public testing_support::ConvertTest {
 protected:
  // The mkdir result is ignored, so a second call on an existing folder just returns its path;
  // tests that first remove_all the folder get an empty one back.
  std::string Data() {
    const std::string data = dir.file("data");
    ::mkdir(data.c_str(), 0755);
    return data;
  }
  // The name parameter lets a test write the table under another letter case while its fields
  // still come from the General.dbf layout.
  void MakeGeneral(std::size_t fields, const std::string& name = "General.dbf") {
    MakeOldTable(Data(), name, "General.dbf", fields, GeneralRows());
  }
  void MakeSupport(std::size_t fields, const std::string& name = "Support.dbf") {
    MakeOldTable(Data(), name, "Support.dbf", fields, SupportRows());
  }

  // Every stored value of the old table is in the new one (memos by their
  // text), with the deletion mark; the new fields after them are blank.
  void ExpectCopied(const std::string& oldPath, const std::string& newPath, std::size_t newFields) {
    // Both files are read as raw bytes, so values are compared as stored and not as the dataset
    // formats them.
    const StoredTable old(oldPath), now(newPath);
    ASSERT_EQ(now.fields.size(), newFields);
    ASSERT_EQ(now.records.size(), old.records.size());
    for (std::size_t r = 0; r < old.records.size(); ++r) {
      // Byte 0 of each record is the deletion mark, and the deleted rows must stay deleted.
      EXPECT_EQ(now.records[r][0], old.records[r][0]) << "deletion mark of row " << r;
      for (std::size_t i = 0; i < newFields; ++i) {
        // Fields past the old table's count are the new ones and must be all spaces; for General
        // that is field 21 (from 0), asofdate_c, which must hold ten spaces.
        if (i >= old.fields.size()) {
          EXPECT_EQ(now.Value(r, i), std::string(static_cast<std::size_t>(now.fields[i].length), ' '))
              << "row " << r << " " << now.fields[i].name;
        } else if (old.fields[i].type != 'M') {
          EXPECT_EQ(now.Value(r, i), old.Value(r, i)) << "row " << r << " " << old.fields[i].name;
        }
      }
    }
    for (const auto& field : old.fields) {
      if (field.type == 'M') {
        EXPECT_EQ(Memos(newPath, field.name), Memos(oldPath, field.name)) << field.name;
      }
    }
  }
};

TEST_F(Converters, StatementTablesGetTheCurrentLayoutWithEveryValueMemoAndDeletionMark) {
  // General is old at 21 fields while Support is already current at 32, yet both tables end up
  // with backups below.
  MakeGeneral(21);
  MakeSupport(32);
  const std::string data = Data();
  dir.write("data/General.mdx", "old index");
  const auto before = Folder(data);

  // The converter is given the top folder and finds the statement tables in its data/ subfolder.
  const convert::ConvertResult result = ConvertStatementTables(dir.path());
  EXPECT_EQ(result.outcome, Outcome::Converted) << result.message;
  EXPECT_EQ(result.message, "");
  // A Converted outcome maps to exit status 0.
  EXPECT_EQ(convert::ExitStatus(result), 0);

  const auto after = Folder(data);
  // The old files are the backups, byte for byte; the temporary tables and
  // the old index are gone under their names.
  EXPECT_EQ(after.at("GeneralBUv6.dbf"), before.at("General.dbf"));
  EXPECT_EQ(after.at("GeneralBUv6.dbt"), before.at("General.dbt"));
  EXPECT_EQ(after.at("GeneralBUv6.mdx"), before.at("General.mdx"));
  EXPECT_EQ(after.at("SupportBUv6.dbf"), before.at("Support.dbf"));
  EXPECT_EQ(after.at("SupportBUv6.dbt"), before.at("Support.dbt"));
  // Map keys come out sorted, so this exact list also proves that no General.mdx, no temporary
  // table and no other file remains.
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"General.dbf", "General.dbt", "GeneralBUv6.dbf", "GeneralBUv6.dbt",
                                             "GeneralBUv6.mdx", "Support.dbf", "Support.dbt", "SupportBUv6.dbf",
                                             "SupportBUv6.dbt"}));
  // General grows from 21 to 22 fields, while Support keeps its 32.
  ExpectCopied(data + "/GeneralBUv6.dbf", data + "/General.dbf", 22);
  ExpectCopied(data + "/SupportBUv6.dbf", data + "/Support.dbf", 32);
  EXPECT_EQ(Memos(data + "/General.dbf", "plainfiff")[0], "Jane Smith\r\n12 Oak Lane\r\n" + kOemText);
  // A clean run must show no message box at all.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(Converters, TheBusinessTableGetsItsLastFieldReadingZero) {
  // The business table sits at the top folder, not in data/, under a lower-case name, and holds
  // the 10 fields of the old layout.
  MakeOldTable(dir.path(), "d_business.dbf", "D_business.dbf", 10, BusinessRows());
  const auto before = Folder(dir.path());
  const convert::ConvertResult result = ConvertBusinessTable(dir.path());
  EXPECT_EQ(result.outcome, Outcome::Converted) << result.message;
  // Unlike the statement converter, this one reports success in its message.
  EXPECT_EQ(result.message, "Data Converted Successfully");
  const auto after = Folder(dir.path());
  EXPECT_EQ(after.at("d_businessBUv9.dbf"), before.at("d_business.dbf"));
  EXPECT_EQ(after.at("d_businessBUv9.dbt"), before.at("d_business.dbt"));
  // The folder ends with exactly four files: the new table, its memo file and the two backups.
  EXPECT_EQ(after.size(), 4u);
  ExpectCopied(dir.file("d_businessBUv9.dbf"), dir.file("d_business.dbf"), 11);

  convert::ConvertTable table;
  table.SetDbfFileName(dir.file("d_business.dbf"));
  table.Open();
  int rows = 0;
  // The loop visits all three rows, the deleted one included, and the added eleventh field reads
  // 0.0 in each.
  for (table.First(); !table.Eof(); table.Next(), ++rows) EXPECT_EQ(table.FieldByName("kestrane").AsFloat(), 0.0);
  EXPECT_EQ(rows, 3);
}

// Dates are copied as dates: with two-digit years in force, a 1931 date
// would come back as 2031 through its text.
TEST_F(Converters, DatesKeepTheirCenturyWhateverTheYearSetting) {
  MakeGeneral(21);
  // With Century off and an epoch of 1950, the year 31 read as text would land in 2031; the
  // converter must not go through text.
  xbase::Century = false;
  xbase::CenturyEpoch = 1950;
  ASSERT_EQ(ConvertStatementTables(dir.path()).outcome, Outcome::Converted);
  const StoredTable now(dir.file("data/General.dbf"));
  // Field 10 is adate and field 19 is asofdate, stored as YYYYMMDD; the deleted row's blank date
  // is eight spaces.
  EXPECT_EQ(now.Value(0, 10), "19310502");
  EXPECT_EQ(now.Value(1, 10), "        ");
  EXPECT_EQ(now.Value(0, 19), "20240229");
}

TEST_F(Converters, TheEdgeCasesOfTheStatementTables) {
  struct Case {
    const char* name;
    // A count of 21 for General or 30 for Support is the old layout, while 22 and 32 are current.
    int general, support;  // field counts; 0: no such table
    Outcome outcome;
    bool converted;  // backups made
  };
  // With General absent, or both tables current, nothing happens. Once either table is old, every
  // table present is converted, and a missing Support is not created.
  for (const Case& c : std::vector<Case>{{"no General table", 0, 32, Outcome::NothingToConvert, false},
                                         {"both current", 22, 32, Outcome::NothingToConvert, false},
                                         {"old General, current Support", 21, 32, Outcome::Converted, true},
                                         {"current General, old Support", 22, 30, Outcome::Converted, true},
                                         {"old General, no Support", 21, 0, Outcome::Converted, true}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty data folder, so files from the previous case cannot leak into
    // it.
    std::filesystem::remove_all(dir.file("data"));
    if (c.general) MakeGeneral(static_cast<std::size_t>(c.general));
    if (c.support) MakeSupport(static_cast<std::size_t>(c.support));
    const auto before = Folder(Data());
    const convert::ConvertResult result = ConvertStatementTables(dir.path());
    EXPECT_EQ(result.outcome, c.outcome) << result.message;
    EXPECT_EQ(result.message, "");
    const auto after = Folder(Data());
    // Cases with nothing to convert must leave every file byte for byte as it was.
    if (!c.converted) {
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(after.at("GeneralBUv6.dbf"), before.at("General.dbf"));
    EXPECT_EQ(StoredTable(dir.file("data/General.dbf")).fields.size(), 22u);
    ExpectCopied(dir.file("data/GeneralBUv6.dbf"), dir.file("data/General.dbf"), 22);
    if (c.support) {
      EXPECT_EQ(after.at("SupportBUv6.dbf"), before.at("Support.dbf"));
      ExpectCopied(dir.file("data/SupportBUv6.dbf"), dir.file("data/Support.dbf"), 32);
    } else {
      EXPECT_EQ(after.count("Support.dbf"), 0u);
    }
    // No temporary table may remain after a successful run.
    EXPECT_EQ(after.count("Generaltemp.dbf") + after.count("Supporttemp.dbf"), 0u);
  }
}

TEST_F(Converters, TheBusinessTableMissingOrCurrentIsReportedAndNothingChanges) {
  // With no table at all, the run fails with exit status 1, names the path it looked for, and
  // creates nothing.
  convert::ConvertResult result = ConvertBusinessTable(dir.path());
  EXPECT_EQ(result.outcome, Outcome::Failed);
  EXPECT_EQ(convert::ExitStatus(result), 1);
  EXPECT_EQ(result.message, "\"" + dir.file("d_business.dbf") + "\" was not found. Nothing was changed.");
  EXPECT_TRUE(Folder(dir.path()).empty());

  // A current 11-field table is not converted again; the run reports NothingToConvert with exit
  // status 0 and leaves the files untouched.
  MakeOldTable(dir.path(), "D_business.dbf", "D_business.dbf", 11, BusinessRows());
  const auto before = Folder(dir.path());
  result = ConvertBusinessTable(dir.path());
  EXPECT_EQ(result.outcome, Outcome::NothingToConvert);
  EXPECT_EQ(convert::ExitStatus(result), 0);
  EXPECT_EQ(result.message,
            "\"" + dir.file("D_business.dbf") + "\" has the current layout already. Nothing was changed.");
  EXPECT_EQ(Folder(dir.path()), before);
}

TEST_F(Converters, ASecondRunChangesNothing) {
  MakeGeneral(21);
  MakeSupport(30);
  MakeOldTable(dir.path(), "d_business.dbf", "D_business.dbf", 10, BusinessRows());
  ASSERT_EQ(ConvertStatementTables(dir.path()).outcome, Outcome::Converted);
  ASSERT_EQ(ConvertBusinessTable(dir.path()).outcome, Outcome::Converted);
  const auto data = Folder(Data());
  const auto top = Folder(dir.path());
  // The second runs find current layouts and report NothingToConvert; the backups written by the
  // first runs do not make them fail.
  EXPECT_EQ(ConvertStatementTables(dir.path()).outcome, Outcome::NothingToConvert);
  EXPECT_EQ(ConvertBusinessTable(dir.path()).outcome, Outcome::NothingToConvert);
  EXPECT_EQ(Folder(Data()), data);
  EXPECT_EQ(Folder(dir.path()), top);
}

TEST_F(Converters, ABackupPresentStopsTheRunAndReplacesNothing) {
  MakeGeneral(21);
  MakeSupport(32);
  // The earlier backup uses different letter case from the name the run would write, and it still
  // blocks the run; the message names the file as it is on disk.
  dir.write("data/supportbuv6.DBT", "an earlier backup");
  const auto before = Folder(Data());
  const convert::ConvertResult result = ConvertStatementTables(dir.path());
  EXPECT_EQ(result.outcome, Outcome::Failed);
  // A refused run must give a nonzero exit status.
  EXPECT_NE(convert::ExitStatus(result), 0);
  EXPECT_EQ(result.message, "\"" + dir.file("data/supportbuv6.DBT") + "\" exists already. Nothing was changed.");
  EXPECT_EQ(Folder(Data()), before);
}

TEST_F(Converters, FileNamesAreFoundWhateverTheirLetterCase) {
  MakeGeneral(21, "GENERAL.DBF");
  MakeSupport(32, "support.dbf");
  const std::string data = Data();
  // The memo files are renamed so their case differs from their tables' names, which the converter
  // must still pair up.
  std::filesystem::rename(data + "/GENERAL.DBT", data + "/General.DBT");
  std::filesystem::rename(data + "/support.dbt", data + "/Support.DBT");
  dir.write("data/general.MDX", "old index");
  MakeOldTable(dir.path(), "D_business.dbf", "D_business.dbf", 10, BusinessRows());
  std::filesystem::rename(dir.file("D_business.dbt"), dir.file("D_BUSINESS.DBT"));
  const auto before = Folder(data);
  const auto beforeTop = Folder(dir.path());

  ASSERT_EQ(ConvertStatementTables(dir.path()).outcome, Outcome::Converted);
  ASSERT_EQ(ConvertBusinessTable(dir.path()).outcome, Outcome::Converted);
  const auto after = Folder(data);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : after) names.push_back(name);
  // The new tables keep the names the old ones had; their memo files are
  // named as the engine looks for them, and no old memo or index file keeps
  // a name the new table could find.
  EXPECT_EQ(names, (std::vector<std::string>{"GENERAL.DBF", "GENERAL.DBT", "GeneralBUv6.DBF", "GeneralBUv6.DBT",
                                             "GeneralBUv6.MDX", "SupportBUv6.DBT", "SupportBUv6.dbf", "support.dbf",
                                             "support.dbt"}));
  EXPECT_EQ(after.at("GeneralBUv6.DBT"), before.at("General.DBT"));
  EXPECT_EQ(after.at("GeneralBUv6.MDX"), before.at("general.MDX"));
  EXPECT_EQ(after.at("SupportBUv6.DBT"), before.at("Support.DBT"));
  ExpectCopied(data + "/GeneralBUv6.DBF", data + "/GENERAL.DBF", 22);
  ExpectCopied(data + "/SupportBUv6.dbf", data + "/support.dbf", 32);
  // The application opens its tables as "General.dbf" and "D_business.dbf".
  EXPECT_EQ(Memos(data + "/General.dbf", "defendant")[0], std::string(3000, 'd') + "end");
  // The business memo file, renamed to upper case, becomes the backup with its bytes unchanged.
  EXPECT_EQ(Folder(dir.path()).at("d_businessBUv9.DBT"), beforeTop.at("D_BUSINESS.DBT"));
  ExpectCopied(dir.file("d_businessBUv9.dbf"), dir.file("D_business.dbf"), 11);
  EXPECT_EQ(Memos(dir.file("D_business.dbf"), "business")[0], "Smith Widgets, Inc.\r\n" + kOemText);
}

// A run killed while it copies leaves its temporary tables; the next run
// starts them again empty, so no row is copied twice.
TEST_F(Converters, ARunInterruptedWhileCopyingIsRepeatedWithoutDuplicates) {
  MakeGeneral(21);
  MakeSupport(32);
  const auto before = Folder(Data());
  // The conversion is killed partway through copying memos, and Killed confirms it did not finish.
  const auto outcome = testing_support::RunKilledAt("memo written", [&] { ConvertStatementTables(dir.path()); }, 4);
  ASSERT_EQ(outcome, testing_support::KillOutcome::Killed);
  // The interrupted run leaves its temporary table behind, while the old General table is
  // untouched.
  ASSERT_TRUE(platform::PathExists(dir.file("data/Generaltemp.dbf")));
  EXPECT_EQ(Folder(Data()).at("General.dbf"), before.at("General.dbf"));

  // Because ExpectCopied requires equal record counts, a rerun that appended to the leftover table
  // would fail here.
  ASSERT_EQ(ConvertStatementTables(dir.path()).outcome, Outcome::Converted);
  ExpectCopied(dir.file("data/GeneralBUv6.dbf"), dir.file("data/General.dbf"), 22);
  ExpectCopied(dir.file("data/SupportBUv6.dbf"), dir.file("data/Support.dbf"), 32);
}

// A run killed between two renames leaves some files renamed; the next run
// must neither take the tables for converted nor create one anew.
TEST_F(Converters, ARunInterruptedWhileRenamingIsReportedByTheNextRun) {
  // Each pass kills a fresh run at a later rename, from the first to the seventh.
  for (int renamed = 1; renamed <= 7; ++renamed) {
    SCOPED_TRACE(renamed);
    std::filesystem::remove_all(dir.file("data"));
    MakeGeneral(21);
    MakeSupport(30);
    ASSERT_EQ(testing_support::RunKilledAt("convert.renamed", [&] { ConvertStatementTables(dir.path()); }, renamed),
              testing_support::KillOutcome::Killed);
    const auto before = Folder(Data());
    // Whatever state the partial renames left, the next run must fail, say that nothing was
    // changed, and alter no file.
    const convert::ConvertResult result = ConvertStatementTables(dir.path());
    EXPECT_EQ(result.outcome, Outcome::Failed) << result.message;
    EXPECT_NE(result.message.find("Nothing was changed."), std::string::npos) << result.message;
    EXPECT_EQ(Folder(Data()), before);
  }
}

TEST_F(Converters, ATableAnotherWorkstationHasOpenIsReportedAndNothingChanges) {
  MakeGeneral(21);
  MakeSupport(32);
  const std::string support = dir.file("data/Support.dbf");
  const auto before = Folder(Data());
  {
    // The other process holds Support open until the end of this block.
    testing_support::TableOpenElsewhere other(support);
    ASSERT_TRUE(other.Ready());
    const convert::ConvertResult result = ConvertStatementTables(dir.path());
    EXPECT_EQ(result.outcome, Outcome::Failed);
    // The message names the table that is in use, and the run changes nothing.
    EXPECT_EQ(result.message, "\"" + support +
                                  "\" is in use by another workstation. Close Kestrane on every workstation and run "
                                  "the conversion again. Nothing was changed.");
    EXPECT_EQ(Folder(Data()), before);
  }
  // Once the other process releases the table, the same run converts.
  EXPECT_EQ(ConvertStatementTables(dir.path()).outcome, Outcome::Converted);
}

// A value the current field cannot hold stops the run before any rename;
// the temporary tables go.
TEST_F(Converters, AValueTheNewFieldCannotHoldStopsTheRun) {
  MakeGeneral(21);
  // An old Support table whose acctbasis was wider than it is now.
  statement::TableLayout wide = statement::LayoutOf("Support.dbf");
  // Field 20 is acctbasis, widened from the current 70 to 90 to stand for an older, wider field.
  wide.dbfFields[20] = "acctbasis, C, 90, 0";
  wide.fileName = "Support.dbf";
  ASSERT_EQ(testing_support::CreateTableFiles(Data() + "/", wide), "");
  {
    convert::ConvertTable table;
    table.SetDbfFileName(dir.file("data/Support.dbf"));
    table.Open();
    table.Append();
    // Eighty characters fit the old 90-wide field but not the current 70.
    table.FieldByName("acctbasis").SetAsString(std::string(80, 'w'));
    table.Post();
  }
  const auto before = Folder(Data());
  const convert::ConvertResult result = ConvertStatementTables(dir.path());
  EXPECT_EQ(result.outcome, Outcome::Failed);
  // Records are numbered from 1, and the field is named in upper case with the stored length and
  // the current room.
  EXPECT_NE(result.message.find("The conversion failed: record 1 of " + dir.file("data/Support.dbf") +
                                ": ACCTBASIS holds 80 characters; the current field has room for 70."),
            std::string::npos)
      << result.message;
  // The failure comes before any rename, and the temporary tables are removed, so the folder
  // matches its earlier state.
  EXPECT_EQ(Folder(Data()), before);
}

// An old General table with its production index (a unique tag on matter)
// is read in record order: rows of one matter are all copied.
TEST_F(Converters, RowsAreCopiedInRecordOrderWhateverTheOldIndex) {
  // The index list is kept, so creating this 21-field table also writes General.MDX with the
  // unique MYKEY tag on matter.
  statement::TableLayout indexed = statement::LayoutOf("General.dbf");
  indexed.dbfFields.resize(21);
  ASSERT_EQ(testing_support::CreateTableFiles(Data() + "/", indexed), "");
  ASSERT_TRUE(platform::PathExists(dir.file("data/General.MDX")));
  {
    convert::ConvertTable table;
    table.SetDbfFileName(dir.file("data/General.dbf"));
    table.Open();
    // Each matter appears twice, and all four rows must come out in the order they were appended.
    for (const char* matter : {"Zed", "Abel", "Zed", "Abel"}) {
      table.Append();
      table.FieldByName("matter").SetAsString(matter);
      table.Post();
    }
  }
  ASSERT_EQ(ConvertStatementTables(dir.path()).outcome, Outcome::Converted);
  const StoredTable now(dir.file("data/General.dbf"));
  ASSERT_EQ(now.records.size(), 4u);
  EXPECT_EQ(now.Value(0, 0).substr(0, 4), "Zed ");
  EXPECT_EQ(now.Value(1, 0).substr(0, 4), "Abel");
  EXPECT_EQ(now.Value(2, 0).substr(0, 4), "Zed ");
  // The old index moves into the backup, and no index is left under the new table's name.
  EXPECT_TRUE(platform::PathExists(dir.file("data/GeneralBUv6.MDX")));
  EXPECT_FALSE(platform::PathExists(dir.file("data/General.MDX")));
}

TEST_F(Converters, AnOldTableWhoseFieldsAreNotTheFirstOfTheCurrentLayoutIsRefused) {
  statement::TableLayout other = statement::LayoutOf("D_business.dbf");
  other.fileName = "d_business.dbf";
  // The second field here is type, where the current layout has business second.
  other.dbfFields = {"matter, C, 50, 0", "type, C, 50, 0", "business, M, 10, 0"};
  ASSERT_EQ(testing_support::CreateTableFiles(dir.path() + "/", other), "");
  const auto before = Folder(dir.path());
  const convert::ConvertResult result = ConvertBusinessTable(dir.path());
  EXPECT_EQ(result.outcome, Outcome::Failed);
  // Fields are counted from 1 in this message, and both names appear upper case.
  EXPECT_EQ(result.message, "Field 2 of " + dir.file("d_business.dbf") +
                                " is TYPE; the current layout has BUSINESS there. Nothing was changed.");
  EXPECT_EQ(Folder(dir.path()), before);
}

}  // namespace
