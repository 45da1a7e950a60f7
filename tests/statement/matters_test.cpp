#include "statement/matters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "platform/dataset/conversions.h"
#include "platform/dataset/exceptions.h"
#include "platform/os/clock.h"
#include "platform/os/codepage.h"
#include "statement/matter_rules.h"
#include "tests/support/engine_test.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/mdx/open.h"

namespace {

using statement::MatterOutcome;
using statement::Matters;
using testing_support::TempDir;

class MattersTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    general.Close();
    testing_support::EngineTest::TearDown();
  }
  // Creates and stores a matter.
  void Add(const std::string& name) {
    ASSERT_EQ(matters.Create(data, name), MatterOutcome::Done) << name;
    ASSERT_EQ(matters.UpdateGeneral(), "") << name;
  }
  // Creates and stores a matter in another process, as another workstation
  // does while this one's new row is still pending; 0 when it did.
  int StoreElsewhere(const std::string& name, const std::string& court = {}) {
    return StoreElsewhere(name, [&](statement::GeneralTable& table) {
      if (!court.empty()) table.FieldByName("court").SetAsString(court);
    });
  }
  // The same, `fill` typing into the other process's new row.
  int StoreElsewhere(const std::string& name, const std::function<void(statement::GeneralTable&)>& fill) {
    testing_support::ChildProcess other([&] {
      statement::GeneralTable table;
      Matters them(table);
      if (them.Create(data, name) != MatterOutcome::Done) return 1;
      fill(table);
      if (them.UpdateGeneral() != "") return 2;
      table.Close();
      return 0;
    });
    return other.Wait();
  }
  // The rows of General.dbf as stored, deletion marks included.
  std::string StoredRecords() const {
    std::string records;
    for (const std::string& record : testing_support::ReadRecords(dir.file("General.dbf"))) records += record;
    return records;
  }
  // Rows in General.dbf, deleted ones included.
  int32_t StoredRows() const {
    const std::string bytes = dir.read("General.dbf");
    return static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8;
  }

  TempDir dir;
  std::string data = dir.path() + "/";
  statement::GeneralTable general;
  Matters matters{general};
};

TEST_F(MattersTest, NamesThatDifferInCaseAreTwoMattersListedCapitalsFirst) {
  Add("smith");
  Add("Smith");
  Add("Adams");
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Adams", "Smith", "smith"}));
  EXPECT_EQ(matters.Open(data, "smith"), MatterOutcome::Done);
  EXPECT_EQ(matters.Current(), "smith");
  EXPECT_EQ(general.State(), platform::TDataSetState::dsEdit);
}

TEST_F(MattersTest, EmptyAndDuplicateNamesAreRefused) {
  Add("Smith");
  general.Edit();
  general.FieldByName("court").SetAsString("SUPREME");
  EXPECT_EQ(matters.Create(data, ""), MatterOutcome::Nothing);
  EXPECT_EQ(matters.Create(data, "  "), MatterOutcome::Nothing);
  Add("Jones");
  EXPECT_EQ(matters.Create(data, "Smith"), MatterOutcome::Duplicate);
  EXPECT_EQ(matters.Current(), "Smith");
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Jones", "Smith"}));
  EXPECT_EQ(StoredRows(), 2);
}

// Names compare exactly, padded with blanks on the right only: a name with
// a blank in front is another matter, stored and current as typed.
TEST_F(MattersTest, ANameWithBlanksInFrontIsAnotherMatter) {
  Add("Smith");
  ASSERT_EQ(matters.Create(data, " Smith"), MatterOutcome::Done);
  EXPECT_EQ(matters.UpdateGeneral(), "");
  EXPECT_EQ(matters.Current(), " Smith");
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{" Smith", "Smith"}));
  EXPECT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(matters.Current(), "Smith");
  // The same name again, blanks in front included, is the duplicate.
  EXPECT_EQ(matters.Create(data, " Smith"), MatterOutcome::Duplicate);
  EXPECT_EQ(StoredRows(), 2);
}

TEST_F(MattersTest, AnUnchangedPromptMakesTheFirstMatterCurrent) {
  Add("Morgan");
  Add("Baker");
  EXPECT_EQ(matters.Create(data, statement::kNewMatterDefault), MatterOutcome::First);
  EXPECT_EQ(matters.Current(), "Baker");
}

TEST_F(MattersTest, ANewMatterGetsTodayAndIsStoredByTheNextUpdate) {
  ASSERT_EQ(matters.Create(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(general.State(), platform::TDataSetState::dsInsert);
  EXPECT_EQ(Matters::List(data), std::vector<std::string>{});
  general.FieldByName("court").SetAsString("SUPREME");
  EXPECT_EQ(matters.UpdateGeneral(), "");
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(general.FieldByName("court").AsString(), "SUPREME");
  EXPECT_GT(general.FieldByName("adate").AsDateTime(), 40000.0);
  EXPECT_EQ(general.FieldByName("adate").AsDateTime(), general.FieldByName("asofdate").AsDateTime());
}

TEST_F(MattersTest, AnUpdateWithoutMatterDropsTheRowAndAnUnchangedRowIsNotWritten) {
  matters.OpenGeneral(data);
  EXPECT_EQ(general.State(), platform::TDataSetState::dsInsert);
  general.FieldByName("court").SetAsString("SUPREME");
  EXPECT_EQ(matters.UpdateGeneral(), "");
  EXPECT_EQ(StoredRows(), 0);

  Add("Smith");
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  const auto before = std::filesystem::last_write_time(dir.file("General.dbf"));
  std::string bytes = dir.read("General.dbf");
  int posts = 0;
  matters.BeforePost = [&](statement::GeneralTable&) { ++posts; };
  EXPECT_EQ(matters.UpdateGeneral(), "");
  EXPECT_EQ(posts, 0);
  EXPECT_EQ(dir.read("General.dbf"), bytes);
  EXPECT_EQ(std::filesystem::last_write_time(dir.file("General.dbf")), before);
}

TEST_F(MattersTest, DeleteThenCreateBringsBackTheMattersRowsAndOneIndexedRow) {
  Add("Smith");
  general.Edit();
  general.FieldByName("court").SetAsString("SUPREME");
  matters.UpdateGeneral();
  {
    statement::AppTable family(statement::LayoutOf("Family.dbf"));
    family.OpenIn(data);
    family.Insert();
    family.FieldByName("matter").SetAsString("Smith");
    family.FieldByName("husbage").SetAsString("41");
    family.Post();
  }
  ASSERT_EQ(matters.Delete(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(Matters::List(data), std::vector<std::string>{});
  Add("Smith");
  // One General row, recalled and cleared, reached through the index.
  EXPECT_EQ(StoredRows(), 1);
  EXPECT_EQ(StoredRecords().substr(0, 7), " Smith ");
  EXPECT_EQ(Matters::List(data), std::vector<std::string>{"Smith"});
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(general.FieldByName("court").AsString(), "");
  statement::AppTable family(statement::LayoutOf("Family.dbf"));
  family.OpenIn(data);
  ASSERT_TRUE(family.Locate("matter", {platform::Variant(std::string("Smith"))}, {}));
  EXPECT_EQ(family.FieldByName("husbage").AsString(), "41");
}

TEST_F(MattersTest, AMatterDeletedElsewhereIsReportedAndNoOtherRowTouched) {
  Add("Adams");
  Add("Smith");
  Add("Young");
  const auto listed = Matters::List(data);
  {
    statement::GeneralTable elsewhere;
    Matters other(elsewhere);
    ASSERT_EQ(other.Delete(data, "Smith"), MatterOutcome::Done);
    elsewhere.Close();
  }
  ASSERT_EQ(matters.Open(data, "Young"), MatterOutcome::Done);
  const std::string rows = StoredRecords();
  // The matter that was current stays current.
  EXPECT_EQ(matters.Open(data, "Smith"), MatterOutcome::Gone);
  EXPECT_EQ(matters.Current(), "Young");
  EXPECT_EQ(matters.Delete(data, "Smith"), MatterOutcome::Gone);
  EXPECT_EQ(matters.Current(), "Young");
  EXPECT_EQ(general.State(), platform::TDataSetState::dsEdit);
  matters.UpdateGeneral();
  EXPECT_EQ(StoredRecords(), rows);
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Adams", "Young"}));
}

// Another workstation deletes the matter open here.  When the General row
// is stored with something typed, the user is asked: Yes brings the row
// back with what was typed, No drops it; with nothing typed the user is
// only told.  Dropped, the row stays deleted and no matter is open.
TEST_F(MattersTest, TheOpenMatterDeletedElsewhereIsPutToTheUserWhenItsRowIsStored) {
  struct Case {
    const char* name;
    bool typed, bringBack;
  } cases[] = {{"Adams", false, false}, {"Baker", true, false}, {"Cohen", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name);
    ASSERT_EQ(matters.Open(data, c.name), MatterOutcome::Done);
    {
      statement::GeneralTable elsewhere;
      Matters other(elsewhere);
      ASSERT_EQ(other.Delete(data, c.name), MatterOutcome::Done);
      elsewhere.Close();
    }
    int asked = 0, told = 0;
    matters.OnMatterDeleted = [&](const std::string& matter) {
      EXPECT_EQ(matter, c.name);
      ++asked;
      return c.bringBack;
    };
    matters.OnMatterGone = [&](const std::string& matter) {
      EXPECT_EQ(matter, c.name);
      ++told;
    };
    if (c.typed) general.FieldByName("court").SetAsString("SUPREME");
    EXPECT_EQ(matters.UpdateGeneral(), "");
    EXPECT_EQ(asked, c.typed ? 1 : 0);
    EXPECT_EQ(told, c.typed ? 0 : 1);
    EXPECT_EQ(matters.Current(), c.bringBack ? c.name : "");
    const auto listed = Matters::List(data);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), c.name), c.bringBack ? 1 : 0);
    if (!c.bringBack) continue;
    ASSERT_EQ(matters.Open(data, c.name), MatterOutcome::Done);
    EXPECT_EQ(general.FieldByName("court").AsString(), "SUPREME");
  }
}

// General.dbf cut inside its last row (Baker's, made last) while its index
// keeps Baker's key: Baker is gone, the matter that was current stays so,
// and a new Baker is a matter of its own again.
TEST_F(MattersTest, AMatterWhoseRowTheTableLostIsGoneAndNoOtherMatterIsTaken) {
  Add("Smith");
  Add("Adams");
  Add("Baker");
  general.Close();
  ASSERT_TRUE(testing_support::CutInsideRecord(dir.file("General.dbf"), 2));

  ASSERT_EQ(matters.Open(data, "Adams"), MatterOutcome::Done);
  EXPECT_EQ(matters.Open(data, "Baker"), MatterOutcome::Gone);
  EXPECT_EQ(matters.Current(), "Adams");
  EXPECT_EQ(matters.Create(data, "Baker"), MatterOutcome::Done);
  EXPECT_EQ(matters.UpdateGeneral(), "");
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Adams", "Baker", "Smith"}));
  for (const char* name : {"Smith", "Baker", "Adams"}) {
    ASSERT_EQ(matters.Open(data, name), MatterOutcome::Done) << name;
    EXPECT_EQ(matters.Current(), name);
  }
}

TEST_F(MattersTest, AMatterCreatedMeanwhileByAnotherProcessLeavesOneRow) {
  ASSERT_EQ(matters.Create(data, "Jones"), MatterOutcome::Done);
  ASSERT_EQ(StoreElsewhere("Jones"), 0);
  EXPECT_EQ(matters.UpdateGeneral(), statement::kDupeMatter);
  EXPECT_EQ(matters.Current(), "Jones");
  EXPECT_EQ(StoredRows(), 1);
  EXPECT_EQ(Matters::List(data), std::vector<std::string>{"Jones"});
}

TEST_F(MattersTest, AMatterCreatedMeanwhileIsFoundInATableThatDeclaresWindowsAnsi) {
  // General.dbf marked by another program as holding Windows ANSI text: the
  // name that workstation stored is compared in that code page.
  Add("Smith");
  general.Close();
  std::string bytes = dir.read("General.dbf");
  bytes[29] = '\x03';
  dir.write("General.dbf", bytes);
  ASSERT_EQ(matters.Create(data, "Zo\xEB"), MatterOutcome::Done);
  ASSERT_EQ(StoreElsewhere("Zo\xEB"), 0);
  EXPECT_EQ(matters.UpdateGeneral(), statement::kDupeMatter);
  EXPECT_EQ(StoredRows(), 2);
  EXPECT_NE(StoredRecords().find("Zo\xEB "), std::string::npos);
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Smith", "Zo\xEB"}));
}

// Two workstations create the same matter; the other stores it first with
// its court.  What this one typed into the refused row and the stored row
// lacks is put to the user with the matter (the matter and the dates set
// at creation are not the user's): Yes stores it into the stored row, No
// keeps that row as it is.  Typing the stored row holds already loses
// nothing: only the refusal is answered.  Without anyone to ask, the
// refusal names what was not stored.
TEST_F(MattersTest, ANewMatterStoredFirstElsewherePutsWhatWasTypedHereToTheUser) {
  using Entries = std::vector<statement::TypedEntry>;
  struct Case {
    const char* name;
    const char* court;  // typed here
    bool ask, keepMine;
    Entries put;  // to the user
    const char* storedCourt;
    const char* refusal;  // returned when nobody is asked
  } cases[] = {
      {"Adams, Ann", "B court", true, true,
       {{"COURT", "COURT", "B court", "A court"}, {"PLAINFIFF", "PLAINFIFF", "Ann Adams", ""},
        {"INDEXNUM", "INDEXNUM", "123-45", ""}},
       "B court", nullptr},
      {"Baker, Bo", "B court", true, false,
       {{"COURT", "COURT", "B court", "A court"}, {"PLAINFIFF", "PLAINFIFF", "Ann Adams", ""},
        {"INDEXNUM", "INDEXNUM", "123-45", ""}},
       "A court", nullptr},
      {"Cohen, Cy", "A court", true, true, {}, "A court", nullptr},
      {"Dixon, Di", "B court", false, false,
       {{"COURT", "COURT", "B court", "A court"}, {"PLAINFIFF", "PLAINFIFF", "Ann Adams", ""},
        {"INDEXNUM", "INDEXNUM", "123-45", ""}},
       "A court",
       "Dupe Matter is not allowed: another workstation stored the matter \"Dixon, Di\" first, so what you typed "
       "here into its General information was not stored:\n\nCOURT: B court (stored now: A court)\nPLAINFIFF: Ann "
       "Adams\nINDEXNUM: 123-45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(matters.Create(data, c.name), MatterOutcome::Done);
    general.FieldByName("court").SetAsString(c.court);
    if (!c.put.empty()) {
      general.FieldByName("plainfiff").SetAsString("Ann Adams");
      general.FieldByName("indexnum").SetAsString("123-45");
    }
    ASSERT_EQ(StoreElsewhere(c.name, "A court"), 0);
    Entries asked;
    int questions = 0;
    matters.OnStoredFirst = nullptr;
    if (c.ask) {
      matters.OnStoredFirst = [&](const std::string& matter, const Entries& entries) {
        EXPECT_EQ(matter, c.name);
        // The stored row is the one shown meanwhile.
        EXPECT_EQ(matters.Current(), c.name);
        EXPECT_EQ(general.FieldByName("court").AsString(), "A court");
        asked = entries;
        ++questions;
        return c.keepMine;
      };
    }
    const std::string answer = matters.UpdateGeneral();
    if (c.ask) {
      EXPECT_EQ(answer, c.put.empty() ? statement::kDupeMatter : "");
      EXPECT_EQ(questions, c.put.empty() ? 0 : 1);
      ASSERT_EQ(asked.size(), c.put.size());
      for (std::size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].field, c.put[i].field);
        EXPECT_EQ(asked[i].label, c.put[i].label);
        EXPECT_EQ(asked[i].typed, c.put[i].typed);
        EXPECT_EQ(asked[i].stored, c.put[i].stored);
      }
    } else {
      ASSERT_NE(c.refusal, nullptr);
      EXPECT_EQ(answer, c.refusal);
    }
    EXPECT_EQ(matters.Current(), c.name);
    EXPECT_FALSE(matters.Pending());
    const auto listed = Matters::List(data);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), c.name), 1);
    ASSERT_EQ(matters.Open(data, c.name), MatterOutcome::Done);
    EXPECT_EQ(general.FieldByName("court").AsString(), c.storedCourt);
    const bool mine = c.keepMine && !c.put.empty();
    EXPECT_EQ(general.FieldByName("indexnum").AsString(), mine ? "123-45" : "");
    EXPECT_EQ(general.FieldByName("plainfiff").AsString(), mine ? "Ann Adams" : "");
  }
}

// A new row begun by an edit of the General table once its last matter was
// deleted (the table is empty, so the edit inserts) is told apart from what
// the program put into it like one begun by Create: the matter deleted
// before and its dates are not what the program began this row with.  A
// box left blank, or cleared, holds nothing the user could lose.  So when
// another workstation stores the matter first and the user answers Yes,
// only what was typed here goes into the stored row: its dates stay as
// stored, never blanked.
TEST_F(MattersTest, ANewRowHowEverBegunPutsOnlyWhatWasTypedOverAMatterStoredFirst) {
  const auto today = platform::Today();
  const std::string now = platform::DateToStr(platform::EncodeDate(today.year, today.month, today.day));
  const platform::TDateTime earlier = platform::EncodeDate(2020, 3, 4);
  const std::string then = platform::DateToStr(earlier);
  enum class Begun { ByCreate, ByEditOfEmptiedTable };
  enum class Adate { LeftAlone, TypedToday, Cleared };
  struct Case {
    const char* name;
    Begun begun;
    Adate adate;                   // here
    bool earlierElsewhere;         // the other workstation stored `earlier` as both dates
    std::vector<std::string> put;  // to the user: "FIELD: typed / stored"
    std::string storedAdate, storedAsofdate;
  } cases[] = {
      {"Edited, dates left alone", Begun::ByEditOfEmptiedTable, Adate::LeftAlone, false,
       {"COURT: B court / A court"}, now, now},
      {"Edited, today typed", Begun::ByEditOfEmptiedTable, Adate::TypedToday, true,
       {"COURT: B court / A court", "ADATE: " + now + " / " + then}, now, then},
      // The program set both dates to today; the user typed neither.
      {"Created, dates left alone", Begun::ByCreate, Adate::LeftAlone, true, {"COURT: B court / A court"}, then,
       then},
      {"Created, date cleared", Begun::ByCreate, Adate::Cleared, true, {"COURT: B court / A court"}, then, then},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : Matters::List(data)) ASSERT_EQ(matters.Delete(data, name), MatterOutcome::Done);
    if (c.begun == Begun::ByCreate) {
      ASSERT_EQ(matters.Create(data, c.name), MatterOutcome::Done);
    } else {
      // The last matter goes; the General window's next edit begins a row.
      Add("Old");
      ASSERT_EQ(matters.Delete(data, "Old"), MatterOutcome::Done);
      general.Edit();
      ASSERT_EQ(general.State(), platform::TDataSetState::dsInsert);
      general.FieldByName("matter").SetAsString(c.name);
    }
    general.FieldByName("court").SetAsString("B court");
    if (c.adate == Adate::TypedToday) general.FieldByName("adate").SetAsString(now);
    if (c.adate == Adate::Cleared) general.FieldByName("adate").Clear();
    ASSERT_EQ(StoreElsewhere(c.name,
                             [&](statement::GeneralTable& table) {
                               table.FieldByName("court").SetAsString("A court");
                               if (c.earlierElsewhere) {
                                 table.FieldByName("adate").SetAsDateTime(earlier);
                                 table.FieldByName("asofdate").SetAsDateTime(earlier);
                               }
                             }),
              0);
    std::vector<std::string> asked;
    matters.OnStoredFirst = [&](const std::string&, const std::vector<statement::TypedEntry>& entries) {
      for (const auto& e : entries) asked.push_back(e.field + ": " + e.typed + " / " + e.stored);
      return true;
    };
    EXPECT_EQ(matters.UpdateGeneral(), "");
    EXPECT_EQ(asked, c.put);
    ASSERT_EQ(matters.Open(data, c.name), MatterOutcome::Done);
    EXPECT_EQ(general.FieldByName("court").AsString(), "B court");
    EXPECT_EQ(general.FieldByName("adate").AsString(), c.storedAdate);
    EXPECT_EQ(general.FieldByName("asofdate").AsString(), c.storedAsofdate);
  }
}

// Yes stores the user's entries like any edit of the stored row: a lock
// held elsewhere keeps them pending in the row (nothing lost, nothing
// written) until a retry stores them, and a box the other workstation
// stores anew while the question stands is asked about.
TEST_F(MattersTest, EntriesPutIntoAMatterStoredFirstElsewhereAreStoredUnderItsLockAndConflicts) {
  ASSERT_EQ(matters.Create(data, "Smith"), MatterOutcome::Done);
  general.FieldByName("court").SetAsString("B court");
  general.FieldByName("county").SetAsString("Kings");
  ASSERT_EQ(StoreElsewhere("Smith", "A court"), 0);
  const std::string path = dir.file("General.dbf");
  std::unique_ptr<testing_support::OtherProcess> holder;
  matters.OnStoredFirst = [&](const std::string&, const std::vector<statement::TypedEntry>&) {
    // While the question stands the other workstation stores the county
    // anew, then holds the row's lock.
    testing_support::ChildProcess other([&] {
      statement::GeneralTable table;
      Matters them(table);
      if (them.Open(data, "Smith") != MatterOutcome::Done) return 1;
      table.FieldByName("county").SetAsString("Queens");
      return them.UpdateGeneral().empty() ? 0 : 2;
    });
    EXPECT_EQ(other.Wait(), 0);
    holder = std::make_unique<testing_support::OtherProcess>([&] {
      xbase::Select(0);
      xbase::UseTable(path, xbase::UseOptions().Alias("HOLDER"));
      xbase::GO(1);
      return xbase::EngineError.number == 0 && xbase::RLock();
    });
    EXPECT_TRUE(holder->Ready());
    return true;
  };
  std::vector<std::string> conflicts;
  struct Conflicts {
    decltype(statement::AppTable::OnConflict) saved = std::exchange(statement::AppTable::OnConflict, nullptr);
    ~Conflicts() { statement::AppTable::OnConflict = std::move(saved); }
  } restore;
  statement::AppTable::OnConflict = [&](const xbase::TXbPostConflict& conflict) {
    conflicts.push_back(conflict.Field->FieldName() + ": " + conflict.Mine + " / " + conflict.Theirs);
    return true;
  };
  struct Wait {
    int saved = std::exchange(xbase::LockWaitMilliseconds, 50);
    ~Wait() { xbase::LockWaitMilliseconds = saved; }
  } wait;
  int lockQuestions = 0;
  matters.OnLockFailed = [&](const std::string&) {
    ++lockQuestions;
    return false;
  };
  EXPECT_EQ(matters.UpdateGeneral(), "Lock failed [Post]");
  EXPECT_EQ(lockQuestions, 1);
  EXPECT_TRUE(matters.Pending());
  EXPECT_EQ(matters.Current(), "Smith");
  EXPECT_EQ(general.FieldByName("court").AsString(), "B court");
  EXPECT_EQ(StoredRecords().find("B court"), std::string::npos);
  EXPECT_EQ(StoredRecords().find("Kings"), std::string::npos);

  holder.reset();
  EXPECT_EQ(matters.UpdateGeneral(), "");
  EXPECT_EQ(conflicts, std::vector<std::string>{"COUNTY: Kings / Queens"});
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(general.FieldByName("court").AsString(), "B court");
  EXPECT_EQ(general.FieldByName("county").AsString(), "Kings");
  EXPECT_EQ(StoredRows(), 1);
}

// A name is refused for the first character its General table cannot
// hold, as the table's own write refuses it: the OEM page the tables are
// made with lacks the euro sign and the S with caron, a table marked as
// holding Windows ANSI has them.
TEST_F(MattersTest, ANameIsRefusedForTheFirstCharacterItsTableCannotHold) {
  const std::string name = "Smith \x80 \x8A Co";
  const std::string refusal = platform::CharacterRefusal({}, "\x80");
  // Not open yet: the code page the table is made with.
  EXPECT_EQ(matters.NameRefusal(name), refusal);
  EXPECT_EQ(matters.NameRefusal("M\xFCller \xC6"), "");
  Add("Smith");
  EXPECT_EQ(matters.NameRefusal(name), refusal);
  EXPECT_EQ(matters.NameRefusal("\x8A"), platform::CharacterRefusal({}, "\x8A"));
  EXPECT_THROW(matters.Create(data, name), platform::EConvertError);
  matters.UpdateGeneral();
  general.Close();
  std::string bytes = dir.read("General.dbf");
  bytes[29] = '\x03';
  dir.write("General.dbf", bytes);
  matters.OpenGeneral(data);
  EXPECT_EQ(matters.NameRefusal(name), "");
  ASSERT_NO_FATAL_FAILURE(Add(name));
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Smith", name}));
}

// A name longer than the matter field is refused with both lengths, closed
// table or open: stored, it would be cut and could become another matter's
// name.  Blanks on the right are not counted: the table pads with them.
TEST_F(MattersTest, ANameLongerThanTheFieldIsRefusedNotCut) {
  const std::string fits(50, 'a');
  const std::string tooLong = fits + "b";
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "open" : "closed");
    EXPECT_EQ(matters.NameRefusal(tooLong), statement::FillIn(statement::kMatterTooLong, "50", "51"));
    EXPECT_EQ(matters.NameRefusal(fits + "   "), "");
    if (!open) Add("Smith");
  }
  ASSERT_NO_FATAL_FAILURE(Add(fits));
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Smith", fits}));
}

TEST_F(MattersTest, ALockHeldElsewhereKeepsTheRowInEditUntilRetryStoresIt) {
  Add("Smith");
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  general.FieldByName("court").SetAsString("SUPREME");
  const std::string path = dir.file("General.dbf");
  auto holder = std::make_unique<testing_support::OtherProcess>([&] {
    xbase::Select(0);
    xbase::UseTable(path, xbase::UseOptions().Alias("HOLDER"));
    xbase::GO(1);
    return xbase::EngineError.number == 0 && xbase::RLock();
  });
  ASSERT_TRUE(holder->Ready());
  const std::string rows = StoredRecords();
  // A short wait for the lock keeps the test quick.
  struct Wait {
    int saved = std::exchange(xbase::LockWaitMilliseconds, 50);
    ~Wait() { xbase::LockWaitMilliseconds = saved; }
  } wait;

  // Cancel: the row stays in edit with the typed value, nothing written.
  int asked = 0;
  matters.OnLockFailed = [&](const std::string&) { ++asked; return false; };
  EXPECT_NE(matters.UpdateGeneral(), "");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(general.State(), platform::TDataSetState::dsEdit);
  EXPECT_EQ(general.FieldByName("court").AsString(), "SUPREME");
  EXPECT_EQ(StoredRecords(), rows);

  // Retry after the other workstation let go: stored.
  matters.OnLockFailed = [&](const std::string&) {
    ++asked;
    holder.reset();
    return true;
  };
  EXPECT_EQ(matters.UpdateGeneral(), "");
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(general.State(), platform::TDataSetState::dsBrowse);
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(general.FieldByName("court").AsString(), "SUPREME");
}

TEST_F(MattersTest, AFolderChangeStoresTheRowInItsOwnFolderAndEndsTheMatter) {
  TempDir second;
  Add("Smith");
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  general.FieldByName("court").SetAsString("FAMILY");
  EXPECT_TRUE(matters.EndMatter());
  EXPECT_EQ(matters.Current(), "");
  EXPECT_EQ(matters.UpdateGeneral(), "");
  matters.OpenGeneral(second.path() + "/");
  EXPECT_EQ(matters.Current(), "");
  EXPECT_EQ(Matters::List(second.path() + "/"), std::vector<std::string>{});
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(general.FieldByName("court").AsString(), "FAMILY");
}

// Opening, creating or deleting a matter first stores the current row; when
// its lock is held elsewhere and the user gives up, the row stays in edit
// with the typed value and nothing else is done.
TEST_F(MattersTest, AnotherMatterIsNotTakenWhileTheCurrentRowCannotBeStored) {
  Add("Jones");
  Add("Smith");
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  const int32_t smith = xbase::RecNo();
  general.FieldByName("court").SetAsString("SUPREME");
  const std::string path = dir.file("General.dbf");
  auto holder = std::make_unique<testing_support::OtherProcess>([&] {
    xbase::Select(0);
    xbase::UseTable(path, xbase::UseOptions().Alias("HOLDER"));
    xbase::GO(smith);
    return xbase::EngineError.number == 0 && xbase::RLock();
  });
  ASSERT_TRUE(holder->Ready());
  struct Wait {
    int saved = std::exchange(xbase::LockWaitMilliseconds, 50);
    ~Wait() { xbase::LockWaitMilliseconds = saved; }
  } wait;
  matters.OnLockFailed = [](const std::string&) { return false; };
  const std::function<MatterOutcome()> steps[] = {
      [&] { return matters.Open(data, "Jones"); },
      [&] { return matters.Create(data, "Brown"); },
      [&] { return matters.Delete(data, "Jones"); },
  };
  for (const auto& step : steps) {
    EXPECT_EQ(step(), MatterOutcome::Kept);
    EXPECT_EQ(general.State(), platform::TDataSetState::dsEdit);
    EXPECT_EQ(matters.Current(), "Smith");
    EXPECT_EQ(general.FieldByName("court").AsString(), "SUPREME");
  }
  EXPECT_EQ(Matters::List(data), (std::vector<std::string>{"Jones", "Smith"}));

  holder.reset();
  EXPECT_EQ(matters.Open(data, "Jones"), MatterOutcome::Done);
  ASSERT_EQ(matters.Open(data, "Smith"), MatterOutcome::Done);
  EXPECT_EQ(general.FieldByName("court").AsString(), "SUPREME");
}

}  // namespace
