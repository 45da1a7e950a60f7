#include "statement/app_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "platform/dataset/application.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/file.h"
#include "platform/os/ini_file.h"
#include "platform/os/recording_ui.h"
#include "tests/statement/foreign_table.h"
#include "tests/statement/scripted_ui.h"
#include "tests/support/engine_test.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

using statement::AppContext;
using statement::AppSettings;
using statement::MatterOutcome;
using statement_testing::ScriptedUi;
using testing_support::TempDir;

class AppContextTest : public testing_support::EngineTest {
 protected:
  TempDir program;
  ScriptedUi ui;
};

TEST_F(AppContextTest, FirstStartCreatesTheDataFolderAndTheGeneralTable) {
  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  EXPECT_EQ(context.DataPath(), program.path() + "/data/");
  EXPECT_TRUE(std::filesystem::is_directory(program.file("data")));
  ASSERT_TRUE(context.OpenGeneral());
  EXPECT_TRUE(std::filesystem::exists(program.file("data/General.dbf")));
  EXPECT_TRUE(std::filesystem::exists(program.file("data/General.MDX")));
  EXPECT_EQ(context.General().State(), platform::TDataSetState::dsInsert);
  // No matter: nothing is written.
  context.UpdateGeneral();
  EXPECT_EQ(statement::Matters::List(context.DataPath()), std::vector<std::string>{});
  EXPECT_EQ(ui.messages, std::vector<std::string>{});
}

TEST_F(AppContextTest, AFolderThatCannotBeMadeAsksForAnother) {
  program.write("plainfile", "x");
  program.write("qks.ini", "[Database]\nPath=" + program.file("plainfile") + "/data/\n");
  TempDir chosen;
  ui.confirms.push_back(true);  // create it
  ui.folders.push_back(chosen.path());
  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  EXPECT_EQ(context.DataPath(), chosen.path() + "/");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("cannot be created"), std::string::npos) << ui.messages[0];
  EXPECT_EQ(platform::TIniFile(program.file("qks.ini")).ReadString("Database", "Path", ""), chosen.path() + "/");

  // Without an answer the program cannot go on.
  ScriptedUi silent;
  program.write("qks.ini", "[Database]\nPath=" + program.file("plainfile") + "/data/\n");
  AppContext again(AppSettings(program.path()), silent);
  EXPECT_FALSE(again.ReadSettings());
}

// Building an index shows the table component's progress window, captioned
// with the index file: at first start, and again when the index is gone.
TEST_F(AppContextTest, AnIndexBuiltAtOpenShowsItsProgressWindow) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  const std::string caption = "Indexing " + context.DataPath() + "General.MDX...";
  const auto progressShown = [&] {
    int count = 0;
    for (const auto& window : screen.windows) {
      if (window->caption != caption || window->shown.empty()) continue;
      EXPECT_FALSE(window->open) << "the window goes with the build";
      ++count;
    }
    return count;
  };
  ASSERT_TRUE(context.OpenGeneral());
  EXPECT_EQ(progressShown(), 1);
  // An index that is there is opened, not built.
  ASSERT_TRUE(context.OpenGeneral());
  EXPECT_EQ(progressShown(), 1);
  context.General().Close();
  std::filesystem::remove(program.file("data/General.MDX"));
  ASSERT_TRUE(context.OpenGeneral());
  EXPECT_EQ(progressShown(), 2);
}

// A configured folder that is missing is named to the user, who creates it
// (offered No by default) or chooses another; nothing is made unasked.
TEST_F(AppContextTest, AMissingConfiguredFolderIsToldAndMadeOnlyWhenTheUserSays) {
  const std::string share = program.file("share") + "/data/";
  for (const bool create : {false, true}) {
    SCOPED_TRACE(create ? "created" : "another chosen");
    program.write("qks.ini", "[Database]\nPath=" + share + "\n");
    ScriptedUi asked;
    TempDir chosen;
    asked.confirms.push_back(create);
    asked.folders.push_back(chosen.path());
    AppContext context(AppSettings(program.path()), asked);
    ASSERT_TRUE(context.ReadSettings());
    ASSERT_EQ(asked.questions.size(), 1u);
    EXPECT_NE(asked.questions[0].find(program.file("share") + "/data does not exist"), std::string::npos)
        << asked.questions[0];
    EXPECT_EQ(asked.defaults, std::vector<statement::DefaultAnswer>{statement::DefaultAnswer::No});
    EXPECT_EQ(std::filesystem::is_directory(program.file("share/data")), create);
    EXPECT_EQ(context.DataPath(), create ? share : chosen.path() + "/");
    EXPECT_EQ(asked.folderStarts.size(), create ? 0u : 1u);
    EXPECT_TRUE(asked.messages.empty());
  }
}

// A table cut short behind the program's back (General.dbf cut to its
// first record) is told once a run: which table, and what it holds now.
TEST_F(AppContextTest, ATableCutShortIsToldOnceWithWhatItHolds) {
  {
    AppContext context(AppSettings(program.path()), ui);
    ASSERT_TRUE(context.ReadSettings());
    ASSERT_TRUE(context.OpenGeneral());
    for (const char* matter : {"Adams", "Baker", "Clark"}) {
      ASSERT_EQ(context.MatterWork().Create(context.DataPath(), matter), MatterOutcome::Done);
      context.UpdateGeneral();
    }
  }
  ASSERT_TRUE(ui.messages.empty());
  const testing_support::RecordLayout layout = testing_support::ReadRecordLayout(program.file("data/General.dbf"));
  ASSERT_GT(layout.length, 0u);
  std::filesystem::resize_file(program.file("data/General.dbf"), layout.header + layout.length);
  // The index goes with it (built again from what the table holds): an index
  // that outlives its records is another matter.
  std::filesystem::remove(program.file("data/General.MDX"));

  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  {
    // A context that comes and goes meanwhile hands the telling back.
    ScriptedUi other;
    AppContext passing(AppSettings(program.path()), other);
  }
  ASSERT_TRUE(context.OpenGeneral());
  EXPECT_EQ(statement::Matters::List(context.DataPath()), std::vector<std::string>{"Adams"});
  ASSERT_TRUE(context.OpenGeneral());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "The table " + context.DataPath() + "General.dbf is shorter than its header says: " +
                                "2 records are missing, and it now holds 1 record.");
}

TEST_F(AppContextTest, AFolderChangeStoresThePendingRowWhereItBelongs) {
  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  const std::string first = context.DataPath();
  ASSERT_EQ(context.MatterWork().Create(first, "Smith"), MatterOutcome::Done);
  context.General().FieldByName("court").SetAsString("SUPREME");
  TempDir other;
  ASSERT_TRUE(context.ChangeDataFolder(other.path()));
  EXPECT_EQ(context.DataPath(), other.path() + "/");
  EXPECT_EQ(context.MatterWork().Current(), "");
  EXPECT_EQ(platform::TIniFile(program.file("qks.ini")).ReadString("Database", "Path", ""), other.path() + "/");
  // A command that saves now writes nothing anywhere.
  context.UpdateGeneral();
  EXPECT_EQ(statement::Matters::List(first), std::vector<std::string>{"Smith"});
  EXPECT_EQ(statement::Matters::List(context.DataPath()), std::vector<std::string>{});
  ASSERT_EQ(context.MatterWork().Open(first, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(context.General().FieldByName("court").AsString(), "SUPREME");
}

TEST_F(AppContextTest, AFolderThatCannotBeMadeChangesNothing) {
  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  ASSERT_EQ(context.MatterWork().Create(context.DataPath(), "Smith"), MatterOutcome::Done);
  program.write("plainfile", "x");
  EXPECT_FALSE(context.ChangeDataFolder(program.file("plainfile") + "/sub"));
  EXPECT_EQ(context.DataPath(), program.path() + "/data/");
  EXPECT_EQ(context.MatterWork().Current(), "Smith");
  EXPECT_EQ(ui.messages.size(), 1u);
}

// Two workstations on one folder: A deletes the matter B has open.  When B
// next stores (every command does first), B is asked when B typed
// something, else only told; nothing B typed goes into the deleted row
// unless B brings the matter back.
TEST_F(AppContextTest, AMatterDeletedOnAnotherWorkstationIsToldWhenThisOneStores) {
  struct Case {
    const char* typed;  // B's Index No.; null: B typed nothing
    bool bringBack;     // B's answer, were B asked
    std::vector<std::string> listed;
    std::string current;
  };
  const Case cases[] = {{"123-45", false, {"Adams"}, ""},
                        {"123-45", true, {"Adams", "Smith"}, "Smith"},
                        // Nothing of B's to keep: B is only told, and the
                        // deletion stands.
                        {nullptr, true, {"Adams"}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed == nullptr ? "nothing typed" : c.bringBack ? "brought back" : "dropped");
    // Both workstations run the program of one folder on its data folder.
    TempDir shared;
    const std::string data = shared.path() + "/data/";
    ScriptedUi uiA;
    AppContext a(AppSettings(shared.path()), uiA);
    ASSERT_TRUE(a.ReadSettings());
    for (const char* name : {"Adams", "Smith"}) {
      ASSERT_EQ(a.MatterWork().Create(data, name), MatterOutcome::Done);
      a.UpdateGeneral();
    }
    ScriptedUi uiB;
    AppContext b(AppSettings(shared.path()), uiB);
    ASSERT_TRUE(b.ReadSettings());
    ASSERT_EQ(b.MatterWork().Open(data, "Smith"), MatterOutcome::Done);
    ASSERT_EQ(a.MatterWork().Delete(data, "Smith"), MatterOutcome::Done);
    if (c.typed != nullptr) b.General().FieldByName("indexnum").SetAsString(c.typed);
    uiB.questions.clear();
    uiB.confirms = {c.bringBack};
    b.UpdateGeneral();
    const std::string gone =
        "The matter \"Smith\" is no longer in this data folder (another workstation may have deleted it).";
    if (c.typed == nullptr) {
      EXPECT_TRUE(uiB.questions.empty());
      EXPECT_EQ(uiB.messages, std::vector<std::string>{gone});
    } else {
      ASSERT_EQ(uiB.questions.size(), 1u);
      EXPECT_EQ(uiB.questions[0], gone +
                                     "\n\nStore the matter again, with what you typed here? (No drops what you "
                                     "typed; you can then open or create a matter.)");
      EXPECT_TRUE(uiB.messages.empty());
    }
    EXPECT_EQ(statement::Matters::List(data), c.listed);
    EXPECT_EQ(b.MatterWork().Current(), c.current);
    // Said once: the next command finds nothing pending.
    b.UpdateGeneral();
    EXPECT_EQ(uiB.questions.size() + uiB.messages.size(), 1u);
    // What B typed is stored only in a matter brought back.
    if (c.typed != nullptr) {
      EXPECT_EQ(shared.read("data/General.dbf").find(c.typed) != std::string::npos, c.bringBack);
    }
  }
}

// Two workstations on one folder create the same matter; A stores it first.
// B's next store (every command's first step) is refused, and B is asked
// once, shown the matter and what B typed beside what A stored: Yes stores
// B's entries into A's row, No keeps A's.  B, having typed nothing, is
// only told of the refusal.  Either way the matter stays B's current one.
TEST_F(AppContextTest, AMatterStoredFirstOnAnotherWorkstationShowsWhatThisOneTyped) {
  struct Case {
    const char* typed;  // B's court; null: B typed nothing
    bool keepMine;      // B's answer, were B asked
    const char* court;  // stored after B's store
  };
  const Case cases[] = {{"B court", true, "B court"}, {"B court", false, "A court"}, {nullptr, true, "A court"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed == nullptr ? "nothing typed" : c.keepMine ? "Yes" : "No");
    TempDir shared;
    const std::string data = shared.path() + "/data/";
    ScriptedUi uiA, uiB;
    AppContext a(AppSettings(shared.path()), uiA);
    AppContext b(AppSettings(shared.path()), uiB);
    ASSERT_TRUE(a.ReadSettings());
    ASSERT_TRUE(b.ReadSettings());
    ASSERT_EQ(b.MatterWork().Create(data, "Same, Name"), MatterOutcome::Done);
    if (c.typed != nullptr) b.General().FieldByName("court").SetAsString(c.typed);
    ASSERT_EQ(a.MatterWork().Create(data, "Same, Name"), MatterOutcome::Done);
    a.General().FieldByName("court").SetAsString("A court");
    a.UpdateGeneral();
    ASSERT_TRUE(uiA.messages.empty());

    uiB.confirms = {c.keepMine};
    b.UpdateGeneral();
    if (c.typed == nullptr) {
      EXPECT_TRUE(uiB.questions.empty());
      EXPECT_EQ(uiB.messages, std::vector<std::string>{"Dupe Matter is not allowed"});
    } else {
      EXPECT_EQ(uiB.questions,
                std::vector<std::string>{
                    "Dupe Matter is not allowed: another workstation stored the matter \"Same, Name\" first, so what "
                    "you typed here into its General information was not stored:\n\nCOURT: B court (stored now: A "
                    "court)\n\nPut your entries into the stored matter? (No keeps what the other workstation stored; "
                    "your entries are dropped.)"});
      EXPECT_TRUE(uiB.messages.empty());
    }
    EXPECT_EQ(b.MatterWork().Current(), "Same, Name");
    EXPECT_EQ(statement::Matters::List(data), std::vector<std::string>{"Same, Name"});
    // Said once: the next store finds nothing pending.
    b.UpdateGeneral();
    EXPECT_EQ(uiB.questions.size() + uiB.messages.size(), 1u);
    ASSERT_EQ(a.MatterWork().Open(data, "Same, Name"), MatterOutcome::Done);
    EXPECT_EQ(a.General().FieldByName("court").AsString(), c.court);
  }
}

// Writes `fileName` in `folder` with the first `fields` fields of its
// current layout (the earlier release's tables are such), holding one
// matter.
void MakeTableWithFields(const std::string& folder, const std::string& fileName, std::size_t fields) {
  statement::TableLayout old = statement::LayoutOf(fileName);
  old.indexList.clear();
  old.dbfFields.resize(fields);
  statement::AppTable table(old);
  table.OpenIn(folder);
  table.Append();
  table.FieldByName("matter").SetAsString("Smith");
  table.Post();
  table.Close();
}

// A folder whose converted tables have fewer fields than their layouts is
// never opened: the user is told which tables, which converter brings each
// of the earlier release over and where it expects it, that none takes a
// table of no release (a Support.dbf of 31 fields: the earlier release had
// 30, the current layout has 32, and KSConvt takes it for current), and
// chooses another folder (or ends the program) at start; a folder change
// to it changes nothing.
TEST_F(AppContextTest, AFolderWithTablesOfFewerFieldsIsRefusedNamingTheirConverter) {
  const std::string earlier = " holds tables of an earlier release of Kestrane:";
  const std::string converted = "\nKestrane cannot use this folder until they are converted, and has opened nothing in "
                                "it.\n\nClose Kestrane on every workstation, then:";
  const std::string ksconvt =
      "\n- KSConvt converts General.dbf and Support.dbf in the folder \"data\" beside KSConvt: copy them there (with "
      "their .dbt and .mdx files), run KSConvt, and copy the converted files back.";
  const std::string ksexpconvt =
      "\n- KSexpConvt converts d_business.dbf in its own folder: copy it there (with its .dbt file), run KSexpConvt, "
      "and copy the converted files back.";
  const std::string noRelease = " tables without fields that Kestrane uses, which no release of Kestrane made:";
  const std::string noConverter =
      "\n\nNo converter takes a table that no release made: put a copy of it from a backup of the data folder in its "
      "place.";
  struct Case {
    std::vector<std::pair<std::string, std::size_t>> tables;
    std::string told;  // after "The data folder <folder>"
  };
  const Case cases[] = {
      {{{"General.dbf", 21}}, earlier + " General.dbf (21 fields)." + converted + ksconvt},
      {{{"D_business.dbf", 10}}, earlier + " D_business.dbf (10 fields)." + converted + ksexpconvt},
      {{{"General.dbf", 21}, {"Support.dbf", 30}, {"D_business.dbf", 10}},
       earlier + " General.dbf (21 fields), Support.dbf (30 fields), D_business.dbf (10 fields)." + converted +
           ksconvt + ksexpconvt},
      {{{"Support.dbf", 31}},
       " holds" + noRelease + " Support.dbf (31 of 32 fields, without the field SWORNBME).\nKestrane cannot use this folder, and has opened nothing in it." +
           noConverter},
      {{{"Support.dbf", 31}, {"D_business.dbf", 10}},
       earlier + " D_business.dbf (10 fields).\nIt also holds" + noRelease + " Support.dbf (31 of 32 fields, without the field SWORNBME)." +
           converted + ksexpconvt + noConverter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.told);
    TempDir old;
    for (const auto& [file, fields] : c.tables) MakeTableWithFields(old.path() + "/", file, fields);
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(old.path()))
      before[entry.path().filename().string()] = old.read(entry.path().filename().string());
    const std::string told = "The data folder " + old.path() + c.told;

    // At start: another folder is asked for; none ends the program.
    TempDir programFolder;
    platform::TIniFile(programFolder.file("qks.ini")).WriteString("Database", "Path", old.path() + "/");
    ScriptedUi startUi;
    {
      AppContext context(AppSettings(programFolder.path()), startUi);
      EXPECT_FALSE(context.ReadSettings());
    }
    EXPECT_EQ(startUi.messages,
              std::vector<std::string>{told + "\n\nPlease choose another data folder, or cancel to end Kestrane."});
    EXPECT_EQ(startUi.folderStarts.size(), 1u);

    // A change of the data folder to it.
    ScriptedUi changeUi;
    AppContext context(AppSettings(program.path()), changeUi);
    ASSERT_TRUE(context.ReadSettings());
    ASSERT_EQ(context.MatterWork().Create(context.DataPath(), "Jones"), MatterOutcome::Done);
    EXPECT_FALSE(context.ChangeDataFolder(old.path()));
    EXPECT_EQ(changeUi.messages, std::vector<std::string>{told + "\n\nThe data folder stays as it is."});
    EXPECT_EQ(context.DataPath(), program.path() + "/data/");
    EXPECT_EQ(context.MatterWork().Current(), "Jones");

    // Nothing in the folder was opened for writing, nor made.
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(old.path()))
      after[entry.path().filename().string()] = old.read(entry.path().filename().string());
    EXPECT_EQ(after, before);
  }
}

// Writes General.dbf into `folder` as another dBASE program did: without
// the field SS but with a field of its own, so that it has as many fields
// as the layout.  Its files, with their bytes.
std::map<std::string, std::string> WriteGeneralWithoutSs(const TempDir& folder) {
  EXPECT_TRUE(statement_testing::WriteForeignTable(folder.file("General.dbf"), "General.dbf", "ss", {"Smith"},
                                                   {"notes C(20)"}));
  return statement_testing::FilesOf(folder.path() + "/", "General");
}

// The start's check goes by the fields' names, not by their number: a
// General.dbf without the field SS but with as many fields as the layout
// is refused all the same, naming the field, and stays as it was.
TEST_F(AppContextTest, AGeneralTableLackingAFieldIsRefusedAtStartWhateverItsNumberOfFields) {
  TempDir shared;
  const auto written = WriteGeneralWithoutSs(shared);
  ASSERT_EQ(statement::ShortTables(shared.path() + "/").size(), 1u);
  EXPECT_EQ(statement::ShortTables(shared.path() + "/")[0].fields, 22);
  platform::TIniFile(program.file("qks.ini")).WriteString("Database", "Path", shared.path() + "/");
  {
    AppContext context(AppSettings(program.path()), ui);
    EXPECT_FALSE(context.ReadSettings());
  }
  EXPECT_EQ(ui.messages,
            std::vector<std::string>{
                "The data folder " + shared.path() +
                " holds tables without fields that Kestrane uses, which no release of Kestrane made: General.dbf "
                "(22 of 22 fields, without the field SS).\nKestrane cannot use this folder, and has opened nothing "
                "in it.\n\nNo converter takes a table that no release made: put a copy of it from a backup of the "
                "data folder in its place.\n\nPlease choose another data folder, or cancel to end Kestrane."});
  EXPECT_EQ(statement_testing::FilesOf(shared.path() + "/", "General"), written);
}

// A General.dbf lacking a field that comes into the folder after the
// start's check is refused when the General table opens, with the table
// and the field named, and stays as it was.
TEST_F(AppContextTest, AGeneralTableLackingAFieldIsRefusedWhenItOpens) {
  TempDir later;
  platform::TIniFile(program.file("qks.ini")).WriteString("Database", "Path", later.path() + "/");
  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  const auto written = WriteGeneralWithoutSs(later);
  EXPECT_FALSE(context.OpenGeneral());
  EXPECT_EQ(ui.messages, std::vector<std::string>{"The table " + later.path() +
                                                  "/General.dbf lacks the field SS that Kestrane stores in it: it "
                                                  "was made or changed by another program. Kestrane cannot use it "
                                                  "and has changed nothing in it; put a copy of it from a backup of "
                                                  "the data folder in its place."});
  EXPECT_FALSE(context.General().Active());
  EXPECT_EQ(statement_testing::FilesOf(later.path() + "/", "General"), written);
}

// A table of the earlier release that comes into the folder after the
// start's check is refused when it opens, naming the converter that brings
// it over (as the start's check does), never as one to restore from a
// backup; it stays as it was.
TEST_F(AppContextTest, AnEarlierReleaseTableReachingItsOpenIsToldItsConverter) {
  const std::string steps = "\n\nClose Kestrane on every workstation, then:\n- ";
  const struct {
    const char* file;
    std::size_t fields;
    std::string told;
  } cases[] = {
      {"General.dbf", statement::kEarlierGeneralFields,
       " is of an earlier release of Kestrane (21 fields). Kestrane cannot use it until it is converted, and has "
       "changed nothing in it." + steps +
           "KSConvt converts General.dbf and Support.dbf in the folder \"data\" beside KSConvt: copy them there "
           "(with their .dbt and .mdx files), run KSConvt, and copy the converted files back."},
      {"D_business.dbf", statement::kEarlierBusinessFields,
       " is of an earlier release of Kestrane (10 fields). Kestrane cannot use it until it is converted, and has "
       "changed nothing in it." + steps +
           "KSexpConvt converts d_business.dbf in its own folder: copy it there (with its .dbt file), run "
           "KSexpConvt, and copy the converted files back."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir later;
    MakeTableWithFields(later.path() + "/", c.file, c.fields);
    const std::string stem = std::filesystem::path(c.file).stem().string();
    const auto written = statement_testing::FilesOf(later.path() + "/", stem);
    statement::AppTable table(statement::LayoutOf(c.file));
    try {
      table.OpenIn(later.path() + "/");
      ADD_FAILURE() << "opened";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "The table " + later.path() + "/" + c.file + c.told);
    }
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(statement_testing::FilesOf(later.path() + "/", stem), written);
  }
}

// The check for fields a table lacks reads the header as the table's open
// reads it.  A General.dbf of the whole layout as a dBASE 7 table (48-byte
// descriptors after a language block) lacks nothing, at start or when it
// opens.  One cut short inside its descriptors is no table of an earlier
// release, nor one lacking fields: it is left to the open, which tells what
// is wrong with it in its own words and changes nothing.
TEST_F(AppContextTest, AGeneralTableIsCheckedForFieldsAsItsOpenReadsIt) {
  TempDir written;
  ASSERT_TRUE(statement_testing::WriteForeignTable(written.file("General.dbf"), "General.dbf", ""));
  const std::string dbase3 = written.read("General.dbf");
  const struct {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"cut inside its sixth descriptor", dbase3.substr(0, 32 + 5 * 32 + 20), false},
      {"cut before its end-of-fields mark", dbase3.substr(0, 32 + 22 * 32), false},
      {"dBASE 7 form", statement_testing::AsDbaseSeven(dbase3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    platform::TIniFile(program.file("qks.ini")).WriteString("Database", "Path", folder.path() + "/");
    ui.messages.clear();
    AppContext context(AppSettings(program.path()), ui);
    ASSERT_TRUE(context.ReadSettings());
    folder.write("General.dbf", c.bytes);
    if (std::filesystem::exists(written.file("General.dbt")))
      folder.write("General.dbt", written.read("General.dbt"));
    const auto before = statement_testing::FilesOf(folder.path() + "/", "General");

    EXPECT_EQ(statement::ShortTables(folder.path() + "/").size(), 0u);
    EXPECT_EQ(context.OpenGeneral(), c.opens);
    if (c.opens) {
      EXPECT_EQ(ui.messages, std::vector<std::string>{});
      ASSERT_TRUE(context.General().Active());
      EXPECT_TRUE(LocateMatter(context.General(), "Smith"));
    } else {
      EXPECT_EQ(ui.messages, std::vector<std::string>{"Kestrane could not use the table file " + folder.path() +
                                                      "/General.dbf (it may be damaged, cut short or changed by "
                                                      "another program; error 100)."});
      EXPECT_FALSE(context.General().Active());
      EXPECT_EQ(statement_testing::FilesOf(folder.path() + "/", "General"), before);
    }
  }
}

// Tables of the current layout, and a folder without the converters'
// tables, are used without a word.
TEST_F(AppContextTest, CurrentTablesAreNotTakenForTheEarlierLayout) {
  TempDir current;
  for (const char* file : {"General.dbf", "Support.dbf", "D_business.dbf"})
    MakeTableWithFields(current.path() + "/", file, statement::LayoutOf(file).dbfFields.size());
  EXPECT_EQ(statement::ShortTables(current.path() + "/").size(), 0u);
  AppContext context(AppSettings(program.path()), ui);
  ASSERT_TRUE(context.ReadSettings());
  EXPECT_TRUE(context.ChangeDataFolder(current.path()));
  EXPECT_EQ(ui.messages, std::vector<std::string>{});
}

// A failure that escapes a control's event (a row posted as the user moves
// on) is told in the program's words, naming the table file; a refusal of
// a value keeps its own.
TEST_F(AppContextTest, AFailureEscapingAnEventIsToldByItsTableFile) {
  platform::RecordingUi screen;
  platform::ScopedUi shown(screen);
  TempDir data;
  statement::AppTable table(statement::LayoutOf("Income.dbf"));
  table.OpenIn(data.path() + "/");
  const auto escape = [&](const std::function<void()>& event) {
    try {
      event();
    } catch (...) {
      platform::Application().HandleException();
    }
  };
  {
    AppContext context(AppSettings(program.path()), ui);
    escape([&] { table.CheckXbiResult(212); });
    // A full disk and a refused file are told as what they are.
    escape([&] { table.CheckXbiResult(platform::dos::kWriteError); });
    escape([&] { table.CheckXbiResult(platform::dos::kAccessDenied); });
    escape([] { throw platform::EConvertError("\"Books\" cannot be stored in \"Bonus\": it takes a number."); });
  }
  // Without the program, the engine's own text.
  escape([&] { table.CheckXbiResult(212); });
  table.Close();
  ASSERT_EQ(screen.boxes.size(), 5u);
  EXPECT_EQ(screen.boxes[0].text, "Kestrane could not use the table file " + data.path() +
                                      "/Income.dbf (it may be damaged, cut short or changed by another program; "
                                      "error 212).");
  EXPECT_EQ(screen.boxes[1].text,
            "The disk holding " + data.path() + "/Income.dbf is full: free some space, then store again.");
  EXPECT_EQ(screen.boxes[2].text, "This workstation may not write " + data.path() + "/Income.dbf.");
  EXPECT_EQ(screen.boxes[3].text, "\"Books\" cannot be stored in \"Bonus\": it takes a number.");
  EXPECT_NE(screen.boxes[4].text.find("Error # 212"), std::string::npos) << screen.boxes[4].text;
}

}  // namespace
