#include "statement/sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include <unistd.h>

#include "platform/dataset/exceptions.h"
#include "platform/os/format_settings.h"
#include "statement/schedules.h"
#include "tests/support/engine_test.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/crash_points.h"
#include "xbase/engine/engine.h"
#include "xbase/engine/files.h"

namespace {

using statement::AppTable;
using statement::ExpensesTable;
using statement::LayoutOf;
using statement::MatterRowTable;
using testing_support::TempDir;

class SectionsTest : public testing_support::EngineTest {
 protected:
  // Stores a row of `matter` in the one-row table `file`.
  void Store(const char* file, const char* matter) {
    MatterRowTable table(LayoutOf(file));
    table.OpenIn(data);
    table.Insert();
    table.FieldByName("matter").SetAsString(matter);
    table.Post();
    table.Close();
  }

  TempDir dir;
  std::string data = dir.path() + "/";
};

// A value of the field's kind that reads back as the same text.
std::string SampleFor(const platform::TField& field, int n) {
  switch (field.DataType()) {
    case platform::TFieldType::ftFloat:
    case platform::TFieldType::ftCurrency:
    case platform::TFieldType::ftInteger:
    case platform::TFieldType::ftSmallint:
      return std::to_string(100 + n);
    default:
      return field.FieldName() + " " + std::to_string(n);
  }
}

// Every list schedule: rows of two matters whose names differ in letter
// case, each filtered to its own, then edited, deleted, and read back.
TEST_F(SectionsTest, EveryListScheduleKeepsItsMattersRowsApart) {
  std::vector<statement::Schedule> schedules = statement::AssetSchedules();
  for (const auto& s : statement::LiabilitySchedules()) schedules.push_back(s);
  ASSERT_EQ(schedules.size(), 26u);
  for (const statement::Schedule& schedule : schedules) {
    SCOPED_TRACE(schedule.fileName);
    AppTable table(LayoutOf(schedule.fileName));
    std::string current = "Smith";
    table.AfterInsert = [&](platform::TDataSet& t) { t.FieldByName("matter").SetAsString(current); };
    table.OpenIn(data);
    table.SetFilterToCB(statement::MatterFilter(table, [&] { return current; }));
    EXPECT_EQ(table.GetFilteredCount(), 0);
    // Two rows of Smith with every field of the schedule, one of smith.
    for (int n = 1; n <= 2; ++n) {
      table.Insert();
      for (const auto& field : schedule.fields) table.FieldByName(field.field).SetAsString(SampleFor(table.FieldByName(field.field), n));
      table.Post();
    }
    current = "smith";
    table.SetFilterToCB(statement::MatterFilter(table, [&] { return current; }));
    EXPECT_EQ(table.GetFilteredCount(), 0);
    table.Insert();
    table.FieldByName(schedule.fields[0].field).SetAsString("lower case");
    table.Post();
    EXPECT_EQ(table.GetFilteredCount(), 1);

    current = "Smith";
    table.SetFilterToCB(statement::MatterFilter(table, [&] { return current; }));
    EXPECT_EQ(table.GetFilteredCount(), 2);
    table.First();
    for (const auto& field : schedule.fields)
      EXPECT_EQ(table.FieldByName(field.field).AsString(), SampleFor(table.FieldByName(field.field), 1)) << field.field;
    table.Edit();
    table.FieldByName(schedule.fields[0].field).SetAsString(SampleFor(table.FieldByName(schedule.fields[0].field), 7));
    table.Post();
    table.Last();
    table.Delete();
    EXPECT_EQ(table.GetFilteredCount(), 1);

    // Read back with the engine: the deleted row is marked, the others hold
    // what was typed.
    std::string edited = SampleFor(table.FieldByName(schedule.fields[0].field), 7);
    table.Close();
    xbase::Select(0);
    xbase::UseTable(data + schedule.fileName);
    ASSERT_EQ(xbase::EngineError.number, 0);
    ASSERT_EQ(xbase::RecCount(), 3);
    const uint8_t first = xbase::FieldNo(schedule.fields[0].field);
    EXPECT_EQ(xbase::TrimRightStr(xbase::Peek(xbase::FieldNo("matter"), 1)), "Smith");
    if (!schedule.fields[0].memo) {
      EXPECT_EQ(xbase::AllTrim(xbase::Peek(first, 1)), edited);
    }
    EXPECT_EQ(xbase::Peek(0, 1), " ");
    EXPECT_EQ(xbase::Peek(0, 2), "*");
    EXPECT_EQ(xbase::TrimRightStr(xbase::Peek(xbase::FieldNo("matter"), 3)), "smith");
    xbase::CloseArea();
  }
}

TEST_F(SectionsTest, OneRowPerMatterAlsoWhenAnotherWorkstationStoredItMeanwhile) {
  for (const char* file : {"Family.dbf", "Income.dbf", "Support.dbf"}) {
    SCOPED_TRACE(file);
    MatterRowTable table(LayoutOf(file));
    table.OpenIn(data);
    table.Insert();
    table.FieldByName("matter").SetAsString("Jones");
    // The other workstation stores the matter's row while this one's is
    // still pending.
    testing_support::ChildProcess other([&] {
      MatterRowTable them(LayoutOf(file));
      them.OpenIn(data);
      them.Insert();
      them.FieldByName("matter").SetAsString("Jones");
      them.Post();
      them.Close();
      return 0;
    });
    ASSERT_EQ(other.Wait(), 0);
    try {
      table.Post();
      ADD_FAILURE() << "a second row of the matter was stored";
    } catch (const platform::Exception& e) {
      EXPECT_NE(std::string(e.what()).find(statement::kRowStoredElsewhere), std::string::npos) << e.what();
    }
    // Refused, the row stays pending with its values.
    EXPECT_EQ(table.State(), platform::TDataSetState::dsInsert);
    EXPECT_EQ(table.FieldByName("matter").AsString(), "Jones");
    table.Cancel();
    // A name that differs in letter case is another matter.
    table.Insert();
    table.FieldByName("matter").SetAsString("JONES");
    table.Post();
    EXPECT_EQ(table.RecordCount(), 2);
    table.Close();
  }
}

// The rows of Expenses.dbf per matter and category, deleted ones left out.
std::map<std::pair<std::string, std::string>, int> StoredExpenses(const std::string& data) {
  std::map<std::pair<std::string, std::string>, int> rows;
  xbase::Select(0);
  xbase::UseTable(data + "Expenses.dbf");
  for (int32_t r = 1; r <= xbase::RecCount(); ++r) {
    if (xbase::Peek(0, r) == "*") continue;
    ++rows[{xbase::TrimRightStr(xbase::Peek(1, r)), xbase::TrimRightStr(xbase::Peek(2, r))}];
    // A default row leaves its amount blank.
    if (!xbase::AllTrim(xbase::Peek(4, r)).empty()) ++rows[{"amount given", ""}];
  }
  xbase::CloseArea();
  return rows;
}

// A one-row table cut inside the second of three matters' rows keeps only
// Adams's; the index is built again from what the table holds, so that the
// two lost matters, stored anew in the other order, are each found on their
// own row.  So too while another workstation keeps the table open: the
// index is then rebuilt in place.
TEST_F(SectionsTest, AnIndexIsBuiltAgainWhenItsTableWasCutShort) {
  for (const bool shared : {false, true}) {
    for (const char* file : {"Family.dbf", "Income.dbf"}) {
      SCOPED_TRACE(std::string(file) + (shared ? " shared" : ""));
      std::filesystem::remove(data + file);
      std::filesystem::remove(data + xbase::ForceExtension(file, "MDX"));
      for (const char* matter : {"Adams", "Baker", "Clark"}) Store(file, matter);
      std::unique_ptr<testing_support::OtherProcess> workstation;
      if (shared) {
        workstation = std::make_unique<testing_support::OtherProcess>([&] {
          // Open until the workstation goes.
          static statement::AppTable held(LayoutOf(file));
          held.OpenIn(data);
          return held.Active();
        });
        ASSERT_TRUE(workstation->Ready());
      }
      ASSERT_TRUE(testing_support::CutInsideRecord(data + file, 1));
      for (const char* matter : {"Clark", "Baker"}) Store(file, matter);
      MatterRowTable table(LayoutOf(file));
      table.OpenIn(data);
      for (const char* matter : {"Adams", "Baker", "Clark"}) {
        EXPECT_TRUE(statement::LocateMatter(table, matter)) << matter;
        EXPECT_EQ(table.FieldByName("matter").AsString(), matter);
      }
      EXPECT_EQ(table.RecordCount(), 3);
      table.Close();
    }
  }
}

// A workstation that cannot write the data folder cannot rebuild the index
// of a table cut short: the matter whose row the table kept is found on it,
// and a seek that meets the key of a lost row is told in the user's words,
// never answered with another matter's row.
TEST_F(SectionsTest, AReaderThatCannotMendTheIndexOfATableCutShortIsToldSo) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to look at root's folder as another user";
  const char* file = "Family.dbf";
  for (const char* matter : {"Adams", "Baker", "Clark"}) Store(file, matter);
  ASSERT_TRUE(testing_support::CutInsideRecord(data + file, 1));
  namespace fs = std::filesystem;
  for (const auto& entry : fs::directory_iterator(dir.path())) fs::permissions(entry.path(), fs::perms(0444));
  fs::permissions(dir.path(), fs::perms(0555));
  testing_support::ChildProcess reader([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    MatterRowTable table(LayoutOf(file));
    table.OpenIn(data);
    if (!table.ReadOnly()) return 11;
    if (!statement::SeekMatterRow(table, "Adams") || table.FieldByName("matter").AsString() != "Adams") return 12;
    try {
      statement::SeekMatterRow(table, "Baker");
      return 13;
    } catch (const platform::Exception& e) {
      const std::string told = e.what();
      for (const char* words : {"is shorter than its header says", "cannot write the data folder",
                                "opened on a workstation that can write"})
        if (told.find(words) == std::string::npos) return 14;
    }
    return 0;
  });
  EXPECT_EQ(reader.Wait(), 0);
  fs::permissions(dir.path(), fs::perms::owner_all);
}

TEST_F(SectionsTest, DefaultExpenseRowsAreSeededOncePerMatter) {
  ExpensesTable table;
  table.OpenIn(data);
  EXPECT_EQ(table.SeedDefaults("Smith"), 106);
  EXPECT_EQ(table.SeedDefaults("Smith"), 0);
  EXPECT_EQ(table.SeedDefaults("smith"), 106);
  table.Close();
  auto rows = StoredExpenses(data);
  EXPECT_EQ((rows[{"amount given", ""}]), 0);
  table.OpenIn(data);
  const int expected[] = {5, 5, 7, 4, 3, 11, 6, 10, 3, 7, 10, 16, 4, 15, 0};
  int i = 0;
  for (const auto& category : statement::ExpenseCategories()) {
    EXPECT_EQ((rows[{"Smith", category.caption}]), expected[i]) << category.caption;
    EXPECT_EQ((rows[{"smith", category.caption}]), expected[i]) << category.caption;
    ++i;
  }
  // A row as seeded: the short category keeps the blank after the mark.
  table.SetFilterToCB([&] { return table.FieldByName("etype").AsString() == "(b) Utilities"; });
  table.First();
  EXPECT_EQ(table.FieldByName("matter").AsString(), "Smith");
  EXPECT_EQ(table.FieldByName("expense").AsString(), "Fuel oil");
  EXPECT_EQ(table.FieldByName("setype").AsString(), " Utilities");

  // Rows of another category keep a matter seeded; without any row of
  // category (a) it is seeded again beside what is there.
  table.SetFilterToCB([&] {
    return table.FieldByName("matter").AsString() == "Smith" && table.FieldByName("etype").AsString() == "(a) Housing";
  });
  while (table.GetFilteredCount() > 0) {
    table.First();
    table.Delete();
  }
  table.SetFilterToCB({});
  EXPECT_EQ(table.SeedDefaults("Smith"), 106);
  table.Close();
  rows = StoredExpenses(data);
  EXPECT_EQ((rows[{"Smith", "(a) Housing"}]), 5);
  EXPECT_EQ((rows[{"Smith", "(b) Utilities"}]), 10);
}

// The live rows of `matter` in the open expenses table, each (category,
// text) with how often it is there.
using ExpenseTexts = std::map<std::pair<std::string, std::string>, int>;
ExpenseTexts LiveRowsOf(ExpensesTable& table, const std::string& matter) {
  ExpenseTexts texts;
  table.SetFilterToCB({});
  for (table.First(); !table.Eof(); table.Next())
    if (table.FieldByName("matter").AsString() == matter)
      ++texts[{table.FieldByName("etype").AsString(), table.FieldByName("expense").AsString()}];
  return texts;
}

// Each of the 106 default rows once.
ExpenseTexts EachDefaultOnce() {
  ExpenseTexts expected;
  for (const auto& category : statement::ExpenseCategories())
    for (const char* text : category.defaults)
      if (*text != '\0') expected[{category.caption, text}] = 1;
  return expected;
}

// Kills a workstation that seeds `matter` after it wrote its `row`-th row.
void KillSeedAt(const std::string& data, const std::string& matter, int row) {
  ASSERT_EQ(testing_support::RunKilledAt("dbf.record.written",
                                         [&] {
                                           ExpensesTable them;
                                           them.OpenIn(data);
                                           them.SeedDefaults(matter);
                                         },
                                         row),
            testing_support::KillOutcome::Killed);
}

// A workstation killed while it seeds a new matter (after the 1st, 55th or
// 105th row was written): the next opening adds the rows the seed did not
// get to, and the matter holds each default row once; another matter's
// seed meanwhile is whole and leaves the unfinished one to be completed.
TEST_F(SectionsTest, ASeedStoppedByAKillIsCompletedByTheNextOpening) {
  for (const int killedAt : {1, 55, 105}) {
    SCOPED_TRACE(killedAt);
    const std::string matter = "Brown" + std::to_string(killedAt);
    KillSeedAt(data, matter, killedAt);
    ExpensesTable table;
    table.OpenIn(data);
    EXPECT_EQ(table.SeedDefaults("Other" + matter), 106);
    const int added = table.SeedDefaults(matter);
    EXPECT_GT(added, 0);
    EXPECT_LT(added, 106);
    EXPECT_EQ(table.SeedDefaults(matter), 0);
    EXPECT_EQ(LiveRowsOf(table, matter), EachDefaultOnce());
    table.Close();
    // Nothing is left unfinished.
    EXPECT_FALSE(std::filesystem::exists(statement::SeedJournalPath(data + "Expenses.dbf")));
  }
}

// A matter's line in the journal names it whatever its name holds (a line
// break, a carriage return, a backslash), and a journal whose lines end in
// CR-LF reads the same.
TEST_F(SectionsTest, TheJournalNamesAnyMatterAndReadsCrLfLines) {
  const std::string journal = statement::SeedJournalPath(data + "Expenses.dbf");
  struct Case {
    const char* matter;
    bool crLf;
  } cases[] = {{"Smith\nJones", false}, {"Smith\rJones", false}, {"Smith\\nJones", false}, {"Brown", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matter);
    KillSeedAt(data, c.matter, 30);
    if (c.crLf) {
      std::ifstream in(journal, std::ios::binary);
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      in.close();
      ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
      std::ofstream(journal, std::ios::binary | std::ios::trunc) << text.insert(text.size() - 1, "\r");
    }
    ExpensesTable table;
    table.OpenIn(data);
    EXPECT_EQ(table.SeedDefaults(c.matter), 76);
    EXPECT_EQ(LiveRowsOf(table, c.matter), EachDefaultOnce());
    table.Close();
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
}

// Calls the hook of the engine's write points for one scope.
struct CrashPointHook {
  explicit CrashPointHook(xbase::CrashPointHook hook) { xbase::SetCrashPointHook(hook); }
  ~CrashPointHook() { xbase::SetCrashPointHook(nullptr); }
};

// At the `rows`-th table row written, a directory that is not empty takes
// the name the journal's new copy is written under: the journal cannot be
// written after.
struct BlockJournalAfter {
  static inline std::string path;
  static inline int rows = 0;
  static void Hook(std::string_view point) {
    if (point == "dbf.record.written" && --rows == 0) std::filesystem::create_directories(path + ".new/kept");
  }
};

// The journal entry of a finished seed cannot be taken off (the journal
// names another unfinished seed, and cannot be written again): a default
// row the user deletes afterwards stays deleted, and the next opening of
// the matter takes the entry off.
TEST_F(SectionsTest, AFinishedSeedLeftInTheJournalBringsNoDeletedRowBack) {
  const std::string journal = statement::SeedJournalPath(data + "Expenses.dbf");
  KillSeedAt(data, "Jones", 3);
  ExpensesTable table;
  table.OpenIn(data);
  BlockJournalAfter::path = journal;
  BlockJournalAfter::rows = 106;
  {
    CrashPointHook hook(&BlockJournalAfter::Hook);
    EXPECT_EQ(table.SeedDefaults("Smith"), 106);
  }
  // The journal could not be written after Smith's last row.
  ASSERT_TRUE(std::filesystem::is_directory(journal + ".new"));
  std::filesystem::remove_all(journal + ".new");
  table.SetFilterToCB([&] {
    return table.FieldByName("matter").AsString() == "Smith" && table.FieldByName("expense").AsString() == "Rent";
  });
  ASSERT_EQ(table.GetFilteredCount(), 1);
  table.First();
  table.Delete();
  table.SetFilterToCB({});
  EXPECT_EQ(table.SeedDefaults("Smith"), 0);
  ExpenseTexts smith = EachDefaultOnce();
  smith.erase({"(a) Housing", "Rent"});
  EXPECT_EQ(LiveRowsOf(table, "Smith"), smith);
  // Jones's seed, still unfinished, is completed; then none is left.
  EXPECT_GT(table.SeedDefaults("Jones"), 0);
  EXPECT_EQ(LiveRowsOf(table, "Jones"), EachDefaultOnce());
  table.Close();
  EXPECT_FALSE(std::filesystem::exists(journal));
}

// A seed stopped by a full disk, and another workstation that opens the
// section for the matter right after: whatever the failed workstation does
// next, the matter ends with each default row once.
TEST_F(SectionsTest, ASeedStoppedByAFailedWriteIsCompletedOnceByAnotherWorkstation) {
  ExpensesTable table;
  table.OpenIn(data);
  // Another matter's rows make the table file the largest one written.
  ASSERT_EQ(table.SeedDefaults("Brown"), 106);
  const std::string path = data + "Expenses.dbf";
  const auto size = std::filesystem::file_size(path);
  const auto recordLength = testing_support::ReadRecordLayout(path).length;
  ASSERT_GT(recordLength, 1u);
  const std::string paused = dir.path() + "/paused", done = dir.path() + "/done";
  testing_support::ChildProcess failing([&] {
    ExpensesTable them;
    them.OpenIn(data);
    // Room for 20 rows and a part of the 21st.
    testing_support::FileSizeLimit limit(size + 20 * recordLength + recordLength / 2);
    if (!limit.Set()) return 1;
    int told = 2;
    try {
      them.SeedDefaults("Smith");
    } catch (const platform::EDatabaseError& e) {
      told = std::string(e.what()).find(statement::kSeedFailed) != std::string::npos ? 0 : 3;
    }
    // Stopped right after the failure, the table still open, while the
    // other workstation opens the section; then this one opens it again.
    std::ofstream(paused).put('x');
    for (int i = 0; i < 20000 && !std::filesystem::exists(dir.path() + "/go"); ++i) ::usleep(1000);
    try {
      them.SeedDefaults("Smith");
    } catch (const platform::EDatabaseError&) {
      if (told == 0) told = 4;
    }
    std::ofstream(done).put('x');
    return told;
  });
  for (int i = 0; i < 20000 && !std::filesystem::exists(paused) && !std::filesystem::exists(done); ++i) ::usleep(1000);
  // The other workstation must stand in the middle of its seed, or this
  // only tries one seed after another.
  const bool reachedPause = std::filesystem::exists(paused);
  if (!reachedPause) std::ofstream(dir.path() + "/go").put('x');
  ASSERT_TRUE(reachedPause) << "the other workstation never paused: " << failing.Wait();
  table.SeedDefaults("Smith");
  std::ofstream(dir.path() + "/go").put('x');
  EXPECT_EQ(failing.Wait(), 0);
  table.SeedDefaults("Smith");
  EXPECT_EQ(LiveRowsOf(table, "Smith"), EachDefaultOnce());
  EXPECT_EQ(LiveRowsOf(table, "Brown"), EachDefaultOnce());
  table.Close();
  EXPECT_FALSE(std::filesystem::exists(statement::SeedJournalPath(path)));
}

// A journal that is there and cannot be read may name an unfinished seed:
// no seed runs, the journal is left as it is, and once it reads again the
// seed it names is completed.
TEST_F(SectionsTest, AJournalThatCannotBeReadHoldsEverySeedBack) {
  const std::string journal = statement::SeedJournalPath(data + "Expenses.dbf");
  KillSeedAt(data, "Brown", 55);
  std::filesystem::rename(journal, journal + ".aside");
  std::filesystem::create_directory(journal);
  ExpensesTable table;
  table.OpenIn(data);
  for (const char* matter : {"Brown", "Green"}) {
    SCOPED_TRACE(matter);
    try {
      table.SeedDefaults(matter);
      ADD_FAILURE() << "seeded";
    } catch (const platform::EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(journal + " cannot be read"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(std::filesystem::is_directory(journal));
  EXPECT_TRUE(LiveRowsOf(table, "Green").empty());
  std::filesystem::remove(journal);
  std::filesystem::rename(journal + ".aside", journal);
  EXPECT_GT(table.SeedDefaults("Brown"), 0);
  EXPECT_EQ(LiveRowsOf(table, "Brown"), EachDefaultOnce());
  table.Close();
  EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(SectionsTest, TwoWorkstationsSeedANewMatterOnce) {
  ExpensesTable table;
  table.OpenIn(data);
  std::vector<std::unique_ptr<testing_support::ChildProcess>> others;
  for (int i = 0; i < 3; ++i)
    others.push_back(std::make_unique<testing_support::ChildProcess>([&] {
      ExpensesTable them;
      them.OpenIn(data);
      them.SeedDefaults("Brown");
      them.Close();
      return 0;
    }));
  table.SeedDefaults("Brown");
  for (auto& other : others) ASSERT_EQ(other->Wait(), 0);
  table.Close();
  int total = 0;
  for (const auto& [key, count] : StoredExpenses(data)) total += count;
  EXPECT_EQ(total, 106);
}

TEST_F(SectionsTest, SeedWaitsForTheAppendLockAndRetryOrCancelDecides) {
  ExpensesTable table;
  table.OpenIn(data);
  const std::string path = data + "Expenses.dbf";
  auto holder = std::make_unique<testing_support::OtherProcess>([&] {
    xbase::Select(0);
    xbase::UseTable(path, xbase::UseOptions().Alias("HOLDER"));
    return xbase::EngineError.number == 0 && xbase::ALock();
  });
  ASSERT_TRUE(holder->Ready());
  struct Wait {
    int saved = std::exchange(xbase::LockWaitMilliseconds, 50);
    ~Wait() { xbase::LockWaitMilliseconds = saved; }
  } wait;
  int asked = 0;
  table.OnALockFailedOnInsert = [&](platform::TDataSet&, bool& retry) {
    ++asked;
    retry = asked == 1;
    if (retry) holder->Release();
  };
  EXPECT_EQ(table.SeedDefaults("Green"), 106);
  EXPECT_EQ(asked, 1);
  // Held again and cancelled: nothing is stored, the failure is raised.
  holder = std::make_unique<testing_support::OtherProcess>([&] {
    xbase::Select(0);
    xbase::UseTable(path, xbase::UseOptions().Alias("HOLDER"));
    return xbase::EngineError.number == 0 && xbase::ALock();
  });
  ASSERT_TRUE(holder->Ready());
  EXPECT_THROW(table.SeedDefaults("White"), xbase::EXbLockFailed);
  holder.reset();
  table.Close();
  EXPECT_EQ((StoredExpenses(data)[{"White", "(a) Housing"}]), 0);
}

struct FormatsGuard {
  platform::FormatSettings saved = platform::Formats();
  ~FormatsGuard() { platform::Formats() = saved; }
};

TEST(CalcWages, SalaryLessFourTaxesInTheRegionalNumberFormat) {
  FormatsGuard guard;
  struct Case {
    char decimal;
    const char *salary, *federal, *state, *local, *ss, *result;
  } cases[] = {
      {'.', "1000", "100", "50", "10", "62", "778.00"},
      {'.', "100", "50", "50", "10", "2.5", "-12.50"},
      {'.', "0", "0", "0", "0", "0", "0.00"},
      {'.', "1234.567", "0", "0", "0", "0", "1234.57"},
      {',', "1000,50", "100", "50,25", "10", "62", "778,25"},
      {',', "100", "50", "50", "10", "2,5", "-12,50"},
  };
  for (const Case& c : cases) {
    platform::Formats().DecimalSeparator = c.decimal;
    platform::Formats().ThousandSeparator = c.decimal == ',' ? '.' : ',';
    EXPECT_EQ(statement::CalcWages(c.salary, c.federal, c.state, c.local, c.ss), c.result) << c.salary;
  }
  // An empty box or a number in the other notation is no number: the box
  // is named by its caption.
  const auto refusal = [](const char* salary, const char* federal) {
    try {
      statement::CalcWages(salary, federal, "50", "10", "62");
    } catch (const platform::EConvertError& e) {
      return std::string(e.what());
    }
    return std::string("no refusal");
  };
  platform::Formats().DecimalSeparator = '.';
  EXPECT_EQ(refusal("1000", ""), "Calc needs a number in \"Federal Tax\", such as 1234.56; it is empty.");
  EXPECT_EQ(refusal("", "1"), "Calc needs a number in \"Salary or wages\", such as 1234.56; it is empty.");
  platform::Formats().DecimalSeparator = ',';
  EXPECT_EQ(refusal("1000.50", "1"), "Calc needs a number in \"Salary or wages\", such as 1234,56; it holds \"1000.50\".");
}

// What was typed into a transfer is stored (the date counts as typed, as
// any other field); only a new row left untouched goes, unless it is the
// list's first.
TEST(TransferVerdict, WhatWasTypedIsStored) {
  using statement::PostVerdict;
  struct Case {
    bool hasRows, newRow, touched;
    PostVerdict verdict;
  } cases[] = {
      {false, true, false, PostVerdict::Store},  {false, true, true, PostVerdict::Store},
      {false, false, false, PostVerdict::Store}, {true, true, false, PostVerdict::Drop},
      {true, true, true, PostVerdict::Store},    {true, false, true, PostVerdict::Store},
      {true, false, false, PostVerdict::Store},
  };
  for (const Case& c : cases)
    EXPECT_EQ(statement::TransferVerdict(c.hasRows, c.newRow, c.touched), c.verdict)
        << c.hasRows << c.newRow << c.touched;
}

}  // namespace
