#include <gtest/gtest.h>

#include "platform/os/recording_ui.h"
#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::BuildRow;
using testing_support::Tag;

class MdxDriverTest : public testing_support::MdxTest {
 protected:
  void TearDown() override {
    StartIndexes();  // back in place for the next test
    MdxTest::TearDown();
  }
  // T<n>.DBF with three rows and its production index, in area n.
  void OpenIndexedIn(uint8_t area) {
    const std::string name = dir.file("T" + std::to_string(area) + ".DBF");
    ASSERT_TRUE(testing_support::MakeBuildTable(name, {{"B", 12.5, "20240102"}, {"A", -1, "20240101"}, {"C", 3}}));
    Select(area);
    UseTable(name);
    ASSERT_TRUE(MakeAndSetIndex({Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT"), Tag("BYDAY", "DAY")}, "")) << GetErrorMessage();
  }
};

TEST_F(MdxDriverTest, TheModuleRegistersOnceAndASecondDriverIsFatal) {
  ASSERT_TRUE(IndexPresent);
  EXPECT_EQ(IndexHooks.FoundFlag, &IndexModule.found);
  StartIndexes();  // started already: nothing happens
  EXPECT_EQ(EngineError.number, 0);
  // Another registration is error 254, fatal with immediate handling on;
  // the driver in place stays.
  EXPECT_FALSE(IndexInit());
  EXPECT_EQ(EngineError.number, 254);
  EXPECT_EQ(GetErrorMessage(), "ERROR: BOTH INDEX4 and XBNDX units linked in. [IndexInit]");
  EXPECT_EQ(IndexHooks.FoundFlag, &IndexModule.found);
  platform::RecordingUi ui;
  platform::ScopedUi installed(ui);
  SetProcessImmediately(true);
  EXPECT_THROW(IndexInit(), EngineHalt);
  SetProcessImmediately(false);
  EngineError.halting = false;
  EXPECT_EQ(ui.boxes.size(), 1u);
}

TEST_F(MdxDriverTest, FlagsOfTheControllingOrder) {
  for (uint8_t area = 1; area <= kCallerAreas; ++area) {
    CurrentArea = area;
    EXPECT_FALSE(IndexActive());
  }
  OpenIndexedIn(1);
  EXPECT_TRUE(IndexActive());
  EXPECT_TRUE(IsIndexActive());
  GoBottom();
  SKIP(1);
  EXPECT_TRUE(IndexEOF());
  EXPECT_TRUE(IndexHooks.IndexEOF());
  Set_Order_To(0);  // natural order: the table's own flags
  GO(2);
  EXPECT_FALSE(IndexEOF());
  CurrentDbfArea()->Eof = true;
  EXPECT_TRUE(IndexEOF());
  CurrentDbfArea()->Bof = true;
  EXPECT_TRUE(IndexBOF());
  Set_Order_To(1);
  GO(2);
  EXPECT_FALSE(IndexBOF());
  SetIndexBOF();
  EXPECT_TRUE(IndexBOF());
  SetIndexEOF();
  EXPECT_TRUE(IndexEOF());
  EXPECT_TRUE(TagAscending(1));
  EXPECT_FALSE(TagSoundex(1));
}

TEST_F(MdxDriverTest, TagNamesAndKeyTexts) {
  OpenIndexedIn(1);
  std::string text;
  IndexHooks.TagName(1, text);
  EXPECT_EQ(text, dir.file("T1.MDX") + " [tag: BYNAME]");
  IndexHooks.TagName(9, text);
  EXPECT_EQ(text, "");
  GO(1);
  const uint8_t saved = DateType;
  DateType = 5;  // day.month.year
  Century = true;
  EXPECT_EQ(IndexHooks.TagKeyTextProc(1)(), "B" + std::string(19, ' '));
  EXPECT_EQ(IndexHooks.TagKeyTextProc(2)(), "     12.50");  // N 10.2 as the field shows it
  EXPECT_EQ(IndexHooks.TagKeyTextProc(3)(), "02.01.2024");
  EXPECT_FALSE(IndexHooks.TagKeyTextProc(9));
  DateType = saved;
  Century = false;
  EXPECT_EQ(IndexHooks.OrderKeyTextProc()(), "B" + std::string(19, ' '));
  Set_Order_To(0);
  EXPECT_EQ(IndexHooks.OrderKeyTextProc()(), "Rec:         1");
  CloseIndexes();
  EXPECT_FALSE(IndexHooks.OrderKeyTextProc());
}

// Finalization closes every area's indexes (and logs out of the semaphore
// file) before the tables close, going on past an area whose closing
// raises.
TEST_F(MdxDriverTest, FinalizationClosesEveryAreaPastAFailingOne) {
  for (uint8_t area : {1, 2, 3}) OpenIndexedIn(area);
  Select(1);
  const auto close = IndexHooks.CloseIndexes;
  IndexHooks.CloseIndexes = [close] {
    if (CurrentArea == 2) throw EXbError("closing failed");
    close();
  };
  StopIndexes();
  EXPECT_FALSE(IndexPresent);
  EXPECT_EQ(CurrentArea, 1);
  for (uint8_t area : {1, 3}) {
    EXPECT_EQ(TagAt(area, 1), nullptr) << int{area};
    EXPECT_EQ(SemaphoreStateOf(area), nullptr) << int{area};
    EXPECT_FALSE(MdxBlockOf(area)->file.IsOpen()) << int{area};
  }
  EXPECT_NE(TagAt(2, 1), nullptr);  // its closing raised
  EXPECT_NE(AreaAt(3), nullptr);    // the tables stay for the work areas' own finalization
}

}  // namespace
}  // namespace xbase
