#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/dataset/dataset_fixture.h"
#include "xbase/mdx/mdx.h"

namespace {

using platform::TBlobStreamMode;
using xbase::TXbDbf;

class Seeks : public testing_support::DatasetTest {
 protected:
  // matter C10 with a unique tag on it; county C10.
  void OpenGeneral(TXbDbf& table) {
    table.Name = "T_General";
    table.DbfFields = {"matter, C, 10, 0", "county, C, 10, 0"};
    table.IndexList = {"MYKEY,F,T,matter", ""};
    table.SetDbfFileName(dir.file("General.dbf"));
    table.Open();
    for (const char* matter : {"Smith", "jones", "Brown"}) {
      table.Insert();
      table.FieldByName("matter").SetAsString(matter);
      table.FieldByName("county").SetAsString(std::string("c_") + matter);
      table.Post();
    }
  }
  static std::string Matter(TXbDbf& table) { return table.FieldByName("matter").AsString(); }

  // The expense rows in the order the dataset shows them.
  static std::vector<std::string> Rows(TXbDbf& table) {
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next())
      rows.push_back(table.FieldByName("etype").AsString() + table.FieldByName("expense").AsString());
    return rows;
  }
  void OpenExpenses(TXbDbf& table) {
    table.DbfFields = {"matter, C, 10, 0", "etype, C, 5, 0", "expense, C, 5, 0"};
    table.IndexList = {"RAW,F,F,recno()", ""};
    table.SetDbfFileName(dir.file("Expenses.dbf"));
    table.Open();
  }
  static std::string IndexFileOf(TXbDbf& table) {
    xbase::Select(table.WorkArea());
    return xbase::MdxFileName();
  }
};

TEST_F(Seeks, AnIndexedLocateIsAnExactSeekWithTheKeysLetterCase) {
  TXbDbf table;
  OpenGeneral(table);
  table.First();
  EXPECT_EQ(Matter(table), "Brown");
  int scrolls = 0;
  table.BeforeScroll = [&scrolls](platform::TDataSet&) { ++scrolls; };

  EXPECT_TRUE(table.Locate("matter", std::string("Smith")));
  EXPECT_EQ(table.FieldByName("county").AsString(), "c_Smith");
  EXPECT_EQ(scrolls, 0);
  // Letter case counts, whatever the options say.
  EXPECT_FALSE(table.Locate("matter", std::string("smith"), {.caseInsensitive = true}));
  EXPECT_TRUE(table.Locate("matter", std::string("jones"), {.caseInsensitive = true}));
  EXPECT_EQ(table.FieldByName("county").AsString(), "c_jones");
  // Whole keys unless a partial one is asked for; the fields named play no
  // part.
  EXPECT_FALSE(table.Locate("matter", std::string("Br")));
  EXPECT_TRUE(table.Locate("county", std::string("Br"), {.partialKey = true}));
  EXPECT_EQ(Matter(table), "Brown");
}

TEST_F(Seeks, FindAndFindExactShowTheRowReachedOrTheLastRow) {
  TXbDbf table;
  OpenGeneral(table);
  EXPECT_TRUE(table.Find("Sm"));
  EXPECT_EQ(Matter(table), "Smith");
  // A seek that fails ran past the end: the last row in key order.
  table.First();
  EXPECT_FALSE(table.FindExact("Sm"));
  EXPECT_EQ(Matter(table), "jones");
  table.First();
  EXPECT_FALSE(table.FindExact("zzz"));
  EXPECT_EQ(Matter(table), "jones");
  // A key is looked for by its first 100 characters.
  EXPECT_TRUE(table.Find("Brown" + std::string(95, ' ') + "ignored"));
  EXPECT_EQ(Matter(table), "Brown");
  // A row being edited is posted before the seek.
  table.Edit();
  table.FieldByName("county").SetAsString("changed");
  EXPECT_TRUE(table.FindExact("Smith"));
  EXPECT_TRUE(table.FindExact("Brown"));
  EXPECT_EQ(table.FieldByName("county").AsString(), "changed");
}

// Read system calls this process has made so far (one read of its own).
int64_t ReadCalls() {
  const int fd = ::open("/proc/self/io", O_RDONLY);
  if (fd < 0) return -1;
  char text[512] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  const char* at = std::strstr(text, "syscr:");
  return at == nullptr ? -1 : std::strtoll(at + 6, nullptr, 10);
}

// Read system calls `work` makes, those of counting left out.
int64_t ReadsOf(const std::function<void()>& work) {
  const int64_t first = ReadCalls();
  const int64_t idle = ReadCalls() - first;
  const int64_t before = ReadCalls();
  work();
  return ReadCalls() - before - idle;
}

// A seek through the component in shared use reads what the engine's own
// seek reads (the semaphore, the leaf, the record once) and still shows a
// row another workstation has just changed.
TEST_F(Seeks, ASharedSeekReadsTheFoundRecordOnceAndFresh) {
  if (ReadCalls() < 0) GTEST_SKIP() << "no read counts in /proc/self/io";
  TXbDbf table;
  OpenGeneral(table);
  ASSERT_FALSE(table.Exclusive());
  const auto engineSeek = [&](const char* key) {
    xbase::Select(table.WorkArea());
    const bool wasExact = xbase::SetExactOn();
    EXPECT_TRUE(xbase::Find(key));
    if (!wasExact) xbase::SetExactOff();
  };
  for (const char* key : {"Smith", "Brown", "jones"}) {
    SCOPED_TRACE(key);
    engineSeek(key);  // tag headers and pages as they are now
    const int64_t engine = ReadsOf([&] { engineSeek(key); });
    const int64_t component = ReadsOf([&] { EXPECT_TRUE(table.FindExact(key)); });
    EXPECT_GE(engine, 2) << "the record and the leaf at least";
    EXPECT_EQ(component, engine);
    EXPECT_EQ(Matter(table), key);
  }

  testing_support::ChildProcess other([&] {
    TXbDbf theirs;
    theirs.DbfFields = table.DbfFields;
    theirs.IndexList = table.IndexList;
    theirs.SetDbfFileName(dir.file("General.dbf"));
    theirs.Open();
    if (!theirs.FindExact("Smith")) return 1;
    theirs.Edit();
    theirs.FieldByName("county").SetAsString("Queens");
    theirs.Post();
    theirs.Close();
    return 0;
  });
  ASSERT_EQ(other.Wait(), 0);
  EXPECT_TRUE(table.FindExact("Smith"));
  EXPECT_EQ(table.FieldByName("county").AsString(), "Queens");
}

TEST_F(Seeks, AOneOffIndexOrdersTheTableInAFolderOfItsOwn) {
  TXbDbf table;
  OpenExpenses(table);
  for (const char* row : {"Bx", "Az", "Ay", "Ba"}) {
    table.Insert();
    table.FieldByName("etype").SetAsString(std::string(1, row[0]));
    table.FieldByName("expense").SetAsString(std::string(1, row[1]));
    table.Post();
  }
  EXPECT_TRUE(table.IndexOnOne("etype + expense", "Temp"));
  EXPECT_EQ(table.FieldByName("expense").AsString(), "y");
  const std::string index = IndexFileOf(table);
  EXPECT_EQ(std::filesystem::path(index).filename(), "Temp.MDX");
  EXPECT_NE(std::filesystem::path(index).parent_path(), std::filesystem::path(dir.file("")).parent_path());
  EXPECT_TRUE(std::filesystem::exists(index));
  EXPECT_FALSE(std::filesystem::exists(dir.file("Temp.MDX")));

  // Another workstation printing at the same time has a file of its own.
  TXbDbf other;
  OpenExpenses(other);
  EXPECT_TRUE(other.IndexOnOne("expense", "Temp"));
  EXPECT_NE(IndexFileOf(other), index);
  EXPECT_EQ(Rows(other), (std::vector<std::string>{"Ba", "Bx", "Ay", "Az"}));
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"Ay", "Az", "Ba", "Bx"}));

  // Another one-off index replaces the first; the table's close removes it.
  EXPECT_TRUE(table.IndexOnOne("expense + etype", "Temp"));
  const std::string second = IndexFileOf(table);
  EXPECT_FALSE(std::filesystem::exists(index));
  EXPECT_EQ(Rows(table), (std::vector<std::string>{"Ba", "Bx", "Ay", "Az"}));
  table.Close();
  EXPECT_FALSE(std::filesystem::exists(second));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(second).parent_path()));
}

TEST_F(Seeks, MemoStreamsRoundTripThroughTheComponentInTheOemCodePage) {
  TXbDbf table;
  table.DbfFields = {"matter, C, 10, 0", "notes, M, 10, 0"};
  table.SetDbfFileName(dir.file("Notes.dbf"));
  table.Open();
  platform::TField& notes = table.FieldByName("notes");
  int changes = 0;
  notes.OnChange = [&changes](platform::TField&) { ++changes; };
  table.Insert();
  table.FieldByName("matter").SetAsString("Smith");
  const std::string text = "Gr\xF6\xDF" "e \xE9t\xE9\r\n";  // "Größe été" in code page 1252
  {
    std::unique_ptr<platform::TStream> out = table.CreateBlobStream(notes, TBlobStreamMode::bmWrite);
    out->WriteString(text);
  }
  EXPECT_EQ(changes, 1);
  table.Post();
  table.Close();
  const std::string memo = FileBytes(dir.file("Notes.dbt"));
  EXPECT_NE(memo.find("Gr\x94\xE1" "e \x82t\x82\r\n"), std::string::npos);  // code page 437

  table.Open();
  platform::TField& reopened = table.FieldByName("notes");
  reopened.OnChange = [&changes](platform::TField&) { ++changes; };
  {
    std::unique_ptr<platform::TStream> in = table.CreateBlobStream(reopened, TBlobStreamMode::bmRead);
    EXPECT_EQ(in->ReadAll(), text);
  }
  EXPECT_THROW(table.CreateBlobStream(reopened, TBlobStreamMode::bmWrite), platform::EDatabaseError);

  // Nothing written: the memo becomes empty (stored as blanks, which every
  // reader takes for no memo) and reads so.
  table.Edit();
  changes = 0;
  table.CreateBlobStream(reopened, TBlobStreamMode::bmWrite).reset();
  EXPECT_EQ(changes, 1);
  table.Post();
  EXPECT_EQ(StoredRecord(dir.file("Notes.dbf"), 1).substr(11), std::string(10, ' '));
  EXPECT_TRUE(reopened.IsNull());
  EXPECT_EQ(table.CreateBlobStream(reopened, TBlobStreamMode::bmRead)->ReadAll(), "");
}

}  // namespace
