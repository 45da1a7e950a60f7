// The converter window, in the test's own process on the offscreen
// platform, with a recording UI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "convert/window.h"
#include "platform/os/recording_ui.h"

namespace {

using convert::ConvertResult;
using convert::Outcome;

// Seen records what the conversion saw when it was called: whether the window was showing, its
// title and the folder it was given.
struct Seen {
  bool visible = false;
  std::string title;
  std::string folder;
};

// Runs a window over a conversion that answers `result` and notes what it
// saw while it ran; answers the status the application's loop ended with.
int RunWindow(const ConvertResult& result, Seen& seen, convert::ConverterWindow*& shown) {
  // The callback reads the window through `shown`, which is set only after construction; this
  // works because the work starts only once the loop runs.
  convert::ConverterWindow window(
      "Convert Kestrane Data  to Ver.1.0.5",
      [&](const std::string& folder, const convert::Progress&) {
        seen.visible = shown->isVisible();
        seen.title = shown->windowTitle().toStdString();
        seen.folder = folder;
        return result;
      },
      "/some/folder");
  shown = &window;
  EXPECT_FALSE(window.Ran());
  window.show();
  // The work waits until the window is on the screen and the loop runs.
  EXPECT_FALSE(window.Ran());
  QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // a hang fails, never blocks
  // Equal statuses show that the loop ends with the window's own status, or with 99 from the timer
  // if the work hangs.
  const int status = QApplication::exec();
  EXPECT_TRUE(window.Ran());
  EXPECT_EQ(status, window.Status());
  return status;
}

TEST(ConverterWindow, ShowsCaptionAndBoldLabelWhileTheConversionRuns) {
  platform::RecordingUi ui;
  platform::ScopedUi scoped(ui);
  Seen seen;
  convert::ConverterWindow* window = nullptr;
  // The probe gets no conversion and no folder, and is never shown; it serves only the layout
  // checks.
  convert::ConverterWindow probe("Convert Kestrane Data  to Ver.1.0.9", {}, {});
  EXPECT_EQ(probe.size(), QSize(405, 153));
  auto* label = probe.findChild<QLabel*>("Label1");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Kestrane Data Conversion");
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->alignment(), Qt::AlignCenter);

  EXPECT_EQ(RunWindow({Outcome::Converted, {}}, seen, window), 0);
  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.title, "Convert Kestrane Data  to Ver.1.0.5");
  EXPECT_EQ(seen.folder, "/some/folder");
  // A Converted result with an empty message shows no message box.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST(ConverterWindow, TellsTheUserWhatTheConversionSaysAndEndsWithItsStatus) {
  struct Case {
    ConvertResult result;
    int status;
    platform::MsgIcon icon;
  };
  // Converted and NothingToConvert end with 0 and an Information box, Failed with 1 and a Stop
  // box; each box carries the window's title as caption. Each case gets a fresh RecordingUi.
  for (const Case& c : std::vector<Case>{
           {{Outcome::Converted, "Data Converted Successfully"}, 0, platform::MsgIcon::Information},
           {{Outcome::NothingToConvert, "has the current layout already"}, 0, platform::MsgIcon::Information},
           {{Outcome::Failed, "is in use by another workstation"}, 1, platform::MsgIcon::Stop}}) {
    SCOPED_TRACE(c.result.message);
    platform::RecordingUi ui;
    platform::ScopedUi scoped(ui);
    Seen seen;
    convert::ConverterWindow* window = nullptr;
    EXPECT_EQ(RunWindow(c.result, seen, window), c.status);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, c.result.message);
    EXPECT_EQ(ui.boxes[0].caption, "Convert Kestrane Data  to Ver.1.0.5");
    EXPECT_EQ(ui.boxes[0].icon, c.icon);
  }
}

// The copy lets the window repaint every 64 rows, through the UI services.
TEST(ConverterWindow, RepaintsWhileTheRowsAreCopied) {
  platform::RecordingUi ui;
  platform::ScopedUi scoped(ui);
  convert::ConverterWindow window(
      "caption",
      [](const std::string&, const convert::Progress& progress) {
        for (int row = 0; row < 200; ++row) progress();
        return ConvertResult{Outcome::Converted, {}};
      },
      "/f");
  window.show();
  QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(QApplication::exec(), 0);
  // Two hundred progress calls with a repaint every 64 give repaints at 64, 128 and 192, so 3.
  EXPECT_EQ(ui.paints, 3);
}

TEST(ConverterWindow, AnExceptionOfTheConversionIsShownAndFailsTheProgram) {
  platform::RecordingUi ui;
  platform::ScopedUi scoped(ui);
  convert::ConverterWindow window(
      "caption", [](const std::string&, const convert::Progress&) -> ConvertResult { throw std::runtime_error("boom"); },
      "/f");
  window.show();
  QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
  // An exception thrown by the conversion ends the loop with 1, and its what() text follows "The
  // conversion failed: " in a Stop box.
  EXPECT_EQ(QApplication::exec(), 1);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "The conversion failed: boom");
  EXPECT_EQ(ui.boxes[0].icon, platform::MsgIcon::Stop);
}

}  // namespace
