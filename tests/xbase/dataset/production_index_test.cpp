#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/other_process.h"
#include "tests/xbase/dataset/dataset_fixture.h"
#include "tests/xbase/mdx/mdx_validator.h"
#include "xbase/engine/msgwin.h"
#include "xbase/mdx/mdx.h"

namespace {

using xbase::TCreateIndexType;
using xbase::TXbDbf;

class ProductionIndex : public testing_support::DatasetTest {
 protected:
  // General: matter C10 with a unique tag on it; rows Smith, Jones, Brown.
  void Declare(TXbDbf& table, TCreateIndexType mode = TCreateIndexType::ciNotFound) {
    table.Name = "T_General";
    table.DbfFields = {"matter, C, 10, 0", "county, C, 10, 0"};
    table.IndexList = {"MYKEY,F,T,matter", ""};
    table.CreateIndex = mode;
    table.SetDbfFileName(dir.file("General.dbf"));
  }
  void MakeGeneral() {
    TXbDbf table;
    Declare(table);
    table.Open();
    for (const char* matter : {"Smith", "Jones", "Brown"}) {
      table.Insert();
      table.FieldByName("matter").SetAsString(matter);
      table.Post();
    }
  }
  std::string Mdx() const { return dir.file("General.MDX"); }
  // Another workstation with General and its index open (logged in).
  std::unique_ptr<testing_support::OtherProcess> OtherWorkstation() const {
    return std::make_unique<testing_support::OtherProcess>([path = dir.file("General.dbf"), mdx = Mdx()] {
      xbase::Select(30);
      xbase::UseTable(path, xbase::UseOptions().Alias("OTHER"));
      return xbase::EngineError.number == 0 && xbase::SetIndexTo(mdx) && xbase::EngineError.number == 0;
    });
  }
  int Builds() const { return static_cast<int>(ui.windows.size()); }
  static std::vector<std::string> Matters(TXbDbf& table) {
    std::vector<std::string> matters;
    for (table.First(); !table.Eof(); table.Next()) matters.push_back(table.FieldByName("matter").AsString());
    return matters;
  }
  static void ExpectNoAreaOpen() {
    for (uint8_t n = 1; n <= xbase::kCallerAreas; ++n) EXPECT_EQ(xbase::AreaAt(n), nullptr) << int(n);
  }
};

TEST_F(ProductionIndex, TheFirstTagOrdersTheTableAndItsHeaderIsComparedWithoutLetterCase) {
  MakeGeneral();
  ASSERT_EQ(Builds(), 1);
  TXbDbf table;
  Declare(table, TCreateIndexType::ciVerifyHeader);
  table.IndexList = {"mykey,f,t,MATTER", ""};
  table.Open();
  EXPECT_EQ(Builds(), 1);
  EXPECT_EQ(Matters(table), (std::vector<std::string>{"Brown", "Jones", "Smith"}));
  table.Close();

  // Another tag than the file's: built again.
  table.IndexList = {"BYCOUNTY,F,F,county", ""};
  table.Open();
  EXPECT_EQ(Builds(), 2);
  const testing_support::TagReport tag = testing_support::ValidateTag(Mdx(), "BYCOUNTY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
  EXPECT_EQ(tag.entries.size(), 3u);
}

TEST_F(ProductionIndex, AlwaysRebuildsUnlessAnotherWorkstationUsesTheIndex) {
  MakeGeneral();
  {
    TXbDbf table;
    Declare(table, TCreateIndexType::ciAlways);
    table.Open();
    EXPECT_EQ(Builds(), 2);
    EXPECT_EQ(table.FieldByName("matter").AsString(), "Brown");
  }
  const auto other = OtherWorkstation();
  ASSERT_TRUE(other->Ready());
  TXbDbf table;
  Declare(table, TCreateIndexType::ciAlways);
  table.Open();
  EXPECT_EQ(Builds(), 2);
  EXPECT_EQ(table.FieldByName("matter").AsString(), "Brown");
}

// The index file went while another workstation still uses the table: a
// new file now would miss every key that workstation writes to the old one.
// The open is refused and the user told; once alone, the index is built.
TEST_F(ProductionIndex, AMissingIndexIsNotBuiltWhileAnotherWorkstationUsesTheTable) {
  MakeGeneral();
  {
    const auto other = OtherWorkstation();
    ASSERT_TRUE(other->Ready());
    std::filesystem::remove(Mdx());
    TXbDbf table;
    Declare(table);
    try {
      table.Open();
      FAIL() << "built an index beside another workstation";
    } catch (const std::exception& e) {
      const std::string told = e.what();
      EXPECT_NE(told.find("Error # 225"), std::string::npos) << told;
      EXPECT_NE(told.find("General.MDX must be built again while another workstation is using the table"),
                std::string::npos)
          << told;
    }
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(std::filesystem::exists(Mdx()));
    EXPECT_EQ(Builds(), 1);
    ExpectNoAreaOpen();
  }
  TXbDbf table;
  Declare(table);
  table.Open();
  EXPECT_EQ(Builds(), 2);
  EXPECT_EQ(Matters(table), (std::vector<std::string>{"Brown", "Jones", "Smith"}));
}

// An index file that lacks a declared tag (a build that failed or was cut
// short left it without) is built again.
TEST_F(ProductionIndex, AnIndexWithoutADeclaredTagIsBuiltAgain) {
  MakeGeneral();
  xbase::UseTable(dir.file("General.dbf"), xbase::UseOptions().Exclusive());
  ASSERT_TRUE(xbase::MakeIndex({{"OTHER", "county", "", false, false}}, Mdx()));
  xbase::CloseAll();
  TXbDbf table;
  Declare(table);
  table.Open();
  EXPECT_EQ(Builds(), 2);
  EXPECT_EQ(Matters(table), (std::vector<std::string>{"Brown", "Jones", "Smith"}));
  EXPECT_TRUE(table.FindExact("Jones"));
  const testing_support::TagReport tag = testing_support::ValidateTag(Mdx(), "MYKEY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
  EXPECT_EQ(tag.entries.size(), 3u);
}

TEST_F(ProductionIndex, ASemaphoreFileOfTodayKeepsTheIndexAndAStaleOneIsErased) {
  MakeGeneral();
  const std::string semaphore = dir.file("General.@S@");
  dir.write("General.@S@", std::string(4, '\0'));
  TXbDbf table;
  Declare(table, TCreateIndexType::ciAlways);
  table.Open();
  EXPECT_EQ(Builds(), 1);
  EXPECT_TRUE(std::filesystem::exists(semaphore));
  table.Close();

  // A file another workstation left two days ago (the last user's close
  // removed the one above).
  dir.write("General.@S@", std::string(4, '\0'));
  std::filesystem::last_write_time(semaphore, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  table.Open();
  // The stale file went; the one there now is this open's own.
  EXPECT_EQ(Builds(), 2);
  ASSERT_TRUE(std::filesystem::exists(semaphore));
  EXPECT_GT(std::filesystem::last_write_time(semaphore),
            std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  table.Close();
  EXPECT_FALSE(std::filesystem::exists(semaphore)) << "the last user's close removes it";
}

TEST_F(ProductionIndex, ABuildThatFailsFailsTheOpenAndLeavesNoIndexFile) {
  TXbDbf table;
  Declare(table);
  table.IndexList = {"MYKEY,F,T,nosuchfield", ""};
  std::vector<std::string> told;
  table.OnAfterMakeIndex = [&](const std::string& name) { told.push_back(name); };
  try {
    table.Open();
    FAIL() << "opened without its index";
  } catch (const xbase::EXbiError& e) {
    EXPECT_NE(e.Code(), 0);
  }
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(told, std::vector<std::string>{Mdx()});
  EXPECT_FALSE(std::filesystem::exists(Mdx()));
  ExpectNoAreaOpen();
  EXPECT_EQ(FileBytes(dir.file("General.dbf"))[28], '\x00');
  // Declared right, it opens and builds.
  table.IndexList = {"MYKEY,F,T,matter", ""};
  table.Open();
  EXPECT_TRUE(std::filesystem::exists(Mdx()));
}

// Damage in a tag after the first (its root half a page on) is found when
// the index opens: the table component builds the index again as its
// mode says, or, never to rebuild it, is refused with 222 naming the tag.
TEST_F(ProductionIndex, ADamagedLaterTagIsRebuiltOrRefusedAsTheModeSays) {
  const std::vector<std::string> twoTags = {"MYKEY,F,T,matter", "", "BYCOUNTY,F,F,county", ""};
  {
    TXbDbf table;
    Declare(table);
    table.IndexList = twoTags;
    table.Open();
    for (const char* matter : {"Smith", "Jones", "Brown"}) {
      table.Insert();
      table.FieldByName("matter").SetAsString(matter);
      table.FieldByName("county").SetAsString(std::string("C") + matter);
      table.Post();
    }
  }
  ASSERT_EQ(Builds(), 1);
  std::string file = FileBytes(Mdx());
  auto le32 = [&](std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8 |
                                 static_cast<uint8_t>(file[at + 2]) << 16 | static_cast<uint8_t>(file[at + 3]) << 24);
  };
  const std::size_t anchor = 512 * std::size_t{le32(512 + 32 * 2)};  // the second tag's header
  const uint32_t oddRoot = le32(anchor) + 1;
  for (int b = 0; b < 4; ++b) file[anchor + b] = static_cast<char>(oddRoot >> (8 * b));
  std::ofstream(Mdx(), std::ios::binary | std::ios::trunc) << file;

  TXbDbf table;
  Declare(table, TCreateIndexType::ciNever);
  table.IndexList = twoTags;
  try {
    table.Open();
    FAIL() << "opened with a damaged index";
  } catch (const xbase::EXbiError& e) {
    EXPECT_EQ(e.Code(), 222) << e.what();
    EXPECT_NE(std::string(e.what()).find(Mdx() + " [tag: BYCOUNTY]"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(table.Active());
  ExpectNoAreaOpen();
  EXPECT_EQ(Builds(), 1);

  table.CreateIndex = TCreateIndexType::ciNotFound;
  table.Open();
  EXPECT_EQ(Builds(), 2);
  EXPECT_EQ(Matters(table), (std::vector<std::string>{"Brown", "Jones", "Smith"}));
  table.Close();
  const testing_support::TagReport tag = testing_support::ValidateTag(Mdx(), "BYCOUNTY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
  EXPECT_EQ(tag.entries.size(), 3u);
}

TEST_F(ProductionIndex, AnIndexThatCannotBeOpenedClosesTheTableAgain) {
  MakeGeneral();
  // Damaged, and never to be rebuilt.
  std::filesystem::resize_file(Mdx(), 600);
  TXbDbf table;
  Declare(table, TCreateIndexType::ciNever);
  try {
    table.Open();
    FAIL() << "opened with a damaged index";
  } catch (const xbase::EXbiError& e) {
    EXPECT_EQ(e.Code(), 222) << e.what();
  }
  EXPECT_FALSE(table.Active());
  ExpectNoAreaOpen();
  // A missing one, likewise.
  std::filesystem::remove(Mdx());
  try {
    table.Open();
    FAIL() << "opened without its index";
  } catch (const xbase::EXbiError& e) {
    EXPECT_EQ(e.Code(), 2) << e.what();
  }
  ExpectNoAreaOpen();
}

TEST_F(ProductionIndex, ATableWithoutDeclaredTagsOpensTheIndexItsHeaderNames) {
  MakeGeneral();
  TXbDbf table;
  Declare(table);
  table.IndexList.clear();
  table.Open();
  EXPECT_EQ(Matters(table), (std::vector<std::string>{"Brown", "Jones", "Smith"}));
  EXPECT_EQ(Builds(), 1);
}

TEST_F(ProductionIndex, WithoutProgressTheBuildShowsNoWindow) {
  TXbDbf table;
  Declare(table);
  table.ShowProgress = false;
  table.Open();
  EXPECT_EQ(Builds(), 0);
  EXPECT_TRUE(std::filesystem::exists(Mdx()));
  const testing_support::TagReport tag = testing_support::ValidateTag(Mdx(), "MYKEY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
}

TEST_F(ProductionIndex, AReadOnlyTableIsReadInKeyOrderAndItsFilesStayAsTheyWere) {
  MakeGeneral();
  const std::string table = FileBytes(dir.file("General.dbf"));
  const std::string index = FileBytes(Mdx());
  for (bool exclusive : {false, true}) {
    TXbDbf reader;
    Declare(reader);
    reader.SetReadOnly(true);
    reader.SetExclusive(exclusive);
    reader.Open();
    EXPECT_EQ(Matters(reader), (std::vector<std::string>{"Brown", "Jones", "Smith"}));
    EXPECT_FALSE(reader.CanModify());
    reader.Close();
    EXPECT_EQ(FileBytes(dir.file("General.dbf")), table);
    EXPECT_EQ(FileBytes(Mdx()), index);
  }
  EXPECT_EQ(Builds(), 1);
  // Exclusive use changes on an open table: it opens again, with its index.
  TXbDbf owner;
  Declare(owner);
  owner.Open();
  owner.SetExclusive(true);
  EXPECT_TRUE(owner.Active());
  EXPECT_EQ(Matters(owner), (std::vector<std::string>{"Brown", "Jones", "Smith"}));
}

// The program's event loop runs while the build shows its progress, and
// with it handlers that read other tables.  The table being opened keeps its
// own area, the other table stays open, and the engine's error state is the
// open's own.
class BusyWhileShown final : public platform::UiServices {
 public:
  std::function<void()> handler;
  platform::MsgResult MessageBox(std::string_view, std::string_view, platform::MsgIcon,
                                 platform::MsgButtons) override {
    return platform::MsgResult::Ok;
  }
  std::unique_ptr<platform::MessageWindow> CreateMessageWindow() override {
    struct Window final : platform::MessageWindow {
      Window(BusyWhileShown& ui, std::size_t n) : ui_(ui), n_(n) {}
      void SetCaption(std::string_view) override {}
      void Show(std::string_view) override {
        ++ui_.shows;
        ++ui_.showsOf[n_];
        if (ui_.handler) ui_.handler();
      }
      BusyWhileShown& ui_;
      std::size_t n_;
    };
    showsOf.push_back(0);
    return std::make_unique<Window>(*this, showsOf.size() - 1);
  }
  int shows = 0;
  std::vector<int> showsOf;  // each window's shows, in the order made
};

TEST_F(ProductionIndex, AHandlerThatReadsAnotherTableDuringTheBuildLeavesTheNewTableItsOwnArea) {
  TXbDbf other;
  other.Name = "T_Other";
  other.DbfFields = {"name, C, 10, 0"};
  other.SetDbfFileName(dir.file("Other.dbf"));
  other.ShowProgress = false;
  other.Open();
  other.Insert();
  other.FieldByName("name").SetAsString("Kept");
  other.Post();

  BusyWhileShown busy;
  const platform::ScopedUi installed(busy);
  busy.handler = [&] {
    other.First();
    const xbase::DeferErrors stored;
    xbase::SetError(254, "a handler's own failure");
  };
  TXbDbf table;
  Declare(table);
  table.Open();
  ASSERT_GT(busy.shows, 0);
  EXPECT_NE(table.WorkArea(), other.WorkArea());
  EXPECT_EQ(xbase::EngineError.number, 0);
  for (const char* matter : {"Smith", "Brown"}) {
    table.Insert();
    table.FieldByName("matter").SetAsString(matter);
    table.Post();
  }
  busy.handler = nullptr;
  EXPECT_EQ(Matters(table), (std::vector<std::string>{"Brown", "Smith"}));
  const testing_support::TagReport tag = testing_support::ValidateTag(Mdx(), "MYKEY");
  EXPECT_TRUE(tag.Sound()) << tag.Problems();
  ASSERT_TRUE(other.Active());
  other.First();
  EXPECT_EQ(other.FieldByName("name").AsString(), "Kept");
  table.Close();
  other.Close();
  ExpectNoAreaOpen();
}

// A build started by such a handler while another build shows its
// progress: each window steps through its whole bar, the outer one too once
// the inner build is done.
TEST_F(ProductionIndex, ABuildInsideAnotherBuildsProgressLeavesTheOuterOneItsSteps) {
  BusyWhileShown busy;
  const platform::ScopedUi installed(busy);
  TXbDbf inner;
  inner.Name = "T_Inner";
  inner.DbfFields = {"name, C, 10, 0"};
  inner.IndexList = {"BYNAME,F,F,name", ""};
  inner.SetDbfFileName(dir.file("Inner.dbf"));
  // Partway through the outer build's steps.
  busy.handler = [&] {
    if (busy.showsOf[0] < 10) return;
    busy.handler = nullptr;
    inner.Open();
  };
  TXbDbf table;
  Declare(table);
  table.Open();
  ASSERT_EQ(busy.showsOf.size(), 2u);
  // The full bar, then one step for each of its hundred characters.
  EXPECT_EQ(busy.showsOf[0], 1 + xbase::TXbProgress100::kSteps);
  EXPECT_EQ(busy.showsOf[1], 1 + xbase::TXbProgress100::kSteps);
  EXPECT_TRUE(inner.Active());
  EXPECT_NE(table.WorkArea(), inner.WorkArea());
}

}  // namespace
