/*
 * Tests the message window TXbMsg and the progress window TXbProgress100 against a RecordingUi
 * that keeps every window it opens and each show as a caption and text pair. A message window
 * shows nothing when it is created. An empty text shows the last text again, and a caption takes
 * effect only at the next show. A progress window shows itself with a full 100-character bar when
 * created, and each Advance shows one character less, refilling after the empty bar. Without an
 * installed UI both windows write lines to standard error.
 */
#include "xbase/engine/msgwin.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os/recording_ui.h"

namespace xbase {
namespace {

using Shown = platform::RecordingUi::Shown;

// `installed` is declared after `ui`, so the recorder exists before it is installed and is
// uninstalled before it is destroyed.
class MessageWindowTest : public ::testing::Test {
 protected:
  const platform::RecordingUi::Window& OnlyWindow() const {
    // Each test expects exactly one window, the one created by the object under test.
    EXPECT_EQ(ui.windows.size(), 1u);
    return *ui.windows.front();
  }
  platform::RecordingUi ui;
  platform::ScopedUi installed{ui};
};

const std::string kFullBar(100, '|');

TEST_F(MessageWindowTest, MessageWindowStaysHiddenUntilShownAndShowsTheLastText) {
  {
    TXbMsg msg;
    ASSERT_EQ(ui.windows.size(), 1u);
    EXPECT_TRUE(ui.windows[0]->shown.empty()) << "nothing is shown by creating the window";

    msg.ShowMsg("Reading GENERAL.DBF");
    // The empty text shows "Reading GENERAL.DBF" again, as the second entry of `expected` records.
    msg.ShowMsg("");  // shows the previous text again
    msg.ShowMsg("Sorting");
    msg.ShowMsg("");
    EXPECT_EQ(msg.MessageText(), "Sorting");
  }
  const auto& window = OnlyWindow();
  const std::vector<Shown> expected = {{"", "Reading GENERAL.DBF"},
                                       {"", "Reading GENERAL.DBF"},
                                       {"", "Sorting"},
                                       {"", "Sorting"}};
  EXPECT_EQ(window.shown, expected);
  EXPECT_FALSE(window.open) << "freeing the object frees its window";
}

TEST_F(MessageWindowTest, EmptyTextBeforeAnyTextShowsAnEmptyWindow) {
  TXbMsg msg;
  msg.ShowMsg("");
  EXPECT_EQ(OnlyWindow().shown, (std::vector<Shown>{{"", ""}}));
}

TEST_F(MessageWindowTest, CaptionTakesEffectWithTheNextShow) {
  TXbMsg msg;
  msg.ShowMsg("one");
  msg.SetCaption("Packing");
  EXPECT_EQ(OnlyWindow().shown.size(), 1u) << "setting a caption shows nothing by itself";
  msg.ShowMsg("");
  msg.SetCaption("");
  msg.ShowMsg("two");
  const std::vector<Shown> expected = {{"", "one"}, {"Packing", "one"}, {"", "two"}};
  EXPECT_EQ(OnlyWindow().shown, expected);
}

TEST_F(MessageWindowTest, ProgressWindowIsVisibleWithItsCaptionAndFullBarOnCreation) {
  struct Case {
    std::unique_ptr<TXbProgress100> (*make)();
    const char* caption;
  };
  const Case cases[] = {
      {[] { return TXbProgress100::Create(); }, "Progress"},
      {[] { return TXbProgress100::CreateWithCaption("Indexing CUSTOMER.MDX..."); },
       "Indexing CUSTOMER.MDX..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    ui.windows.clear();
    auto progress = c.make();
    const auto& window = OnlyWindow();
    EXPECT_EQ(window.shown, (std::vector<Shown>{{c.caption, kFullBar}}));
    EXPECT_EQ(progress->Caption(), c.caption);
    EXPECT_EQ(progress->Bar(), kFullBar);
  }
}

TEST_F(MessageWindowTest, HundredAdvancesEmptyTheBarAndTheNextRefillsIt) {
  TXbProgress100 progress("Indexing");
  for (int i = 0; i < 203; ++i) progress.Advance();

  const auto& shown = OnlyWindow().shown;
  // The creation show plus 203 advances gives 204 shows. Show 100 is empty and show 101 is full
  // again. The last show is k = 203, which gives 100 - 203 % 101 = 99.
  ASSERT_EQ(shown.size(), 204u);
  for (std::size_t k = 0; k < shown.size(); ++k) {
    // The bar runs 100, 99, ..., 1, 0, then again from 100.
    const std::size_t expected = 100 - k % 101;
    ASSERT_EQ(shown[k].text, std::string(expected, '|')) << "show " << k;
    ASSERT_EQ(shown[k].caption, "Indexing");
  }
  EXPECT_EQ(progress.Bar(), std::string(99, '|'));
}

TEST_F(MessageWindowTest, EmptyBarIsShownEmptyNotAsThePreviousText) {
  TXbProgress100 progress;
  // After 100 advances the bar is empty. The stored text is then "", so a later ShowMsg("") shows
  // the empty bar again.
  for (int i = 0; i < 100; ++i) progress.Advance();
  EXPECT_EQ(OnlyWindow().shown.back().text, "");
  EXPECT_EQ(progress.MessageText(), "");
  // A plain ShowMsg of nothing afterwards keeps showing the empty bar.
  progress.ShowMsg("");
  EXPECT_EQ(OnlyWindow().shown.back().text, "");
}

TEST(MessageWindowDefaultUiTest, WithoutInstalledServicesWindowsWriteToStandardError) {
  ::testing::internal::CaptureStderr();
  {
    // On standard error a progress window writes "caption: bar" and a message window writes the
    // bare text. The caption's byte E9 comes out as C3 A9. A TXbMsg that is never shown writes
    // nothing.
    TXbProgress100 progress("Indexing caf\xE9.MDX...");
    progress.Advance();
    TXbMsg msg;
    msg.ShowMsg("Done");
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Indexing caf\xC3\xA9.MDX...: " + kFullBar + "\n" +
                     "Indexing caf\xC3\xA9.MDX...: " + std::string(99, '|') + "\n" + "Done\n");
}

}  // namespace
}  // namespace xbase
