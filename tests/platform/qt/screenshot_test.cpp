// Renders the message window and the progress window to PNG files in the
// build folder (msgwin.png, progress.png) for a reviewer to look at, and
// checks what the pictures show.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <memory>

#include "platform/qt/qt_ui.h"
#include "qt_test_support.h"
#include "xbase/engine/msgwin.h"

namespace platform {
namespace {

using testing::MessageWindows;

bool IsYellow(QRgb pixel) { return QColor(pixel) == QColor(255, 255, 0); }
bool IsDark(QRgb pixel) { return qGray(pixel) < 96; }

// Dark pixels inside the border of the picture.
int DarkInside(const QImage& image) {
  int dark = 0;
  for (int y = 3; y < image.height() - 3; ++y) {
    for (int x = 3; x < image.width() - 3; ++x) dark += IsDark(image.pixel(x, y)) ? 1 : 0;
  }
  return dark;
}

// Saves the window's picture as `name` and reads the file back.
QImage SaveAndReload(QtMessageWindow& window, const QString& name) {
  const QString path = QStringLiteral(KESTRANE_SCREENSHOT_DIR "/") + name;
  EXPECT_TRUE(window.grab().save(path, "PNG")) << path.toStdString();
  QImage image(path);
  EXPECT_FALSE(image.isNull()) << path.toStdString();
  return image.convertToFormat(QImage::Format_RGB32);
}

class ScreenshotTest : public ::testing::Test {
 protected:
  QtUi ui;
  ScopedUi installed{ui};
};

TEST_F(ScreenshotTest, MessageWindowPicture) {
  xbase::TXbMsg msg;
  msg.ShowMsg("Packing memo file EXPENSES.DBT, please wait...");
  ASSERT_EQ(MessageWindows().size(), 1u);
  QtMessageWindow& window = *MessageWindows().front();

  const QImage image = SaveAndReload(window, "msgwin.png");
  ASSERT_EQ(image.size(), window.size());
  EXPECT_TRUE(IsDark(image.pixel(0, 0))) << "the text panel's border";
  EXPECT_TRUE(IsYellow(image.pixel(3, 3)));
  EXPECT_TRUE(IsYellow(image.pixel(image.width() - 4, image.height() - 4)));
  EXPECT_GT(DarkInside(image), 50) << "the text is drawn";
}

TEST_F(ScreenshotTest, ProgressWindowPicture) {
  auto progress = xbase::TXbProgress100::CreateWithCaption("Indexing CUSTOMER.MDX...");
  ASSERT_EQ(MessageWindows().size(), 1u);
  QtMessageWindow& window = *MessageWindows().front();
  const int full_bar_ink =
      DarkInside(window.grab().toImage().convertToFormat(QImage::Format_RGB32));
  for (int i = 0; i < 40; ++i) progress->Advance();

  const QImage image = SaveAndReload(window, "progress.png");
  ASSERT_EQ(image.size(), window.size());
  EXPECT_TRUE(IsYellow(image.pixel(3, 3)));
  const int ink = DarkInside(image);
  EXPECT_GT(ink, 0);
  EXPECT_LT(ink, full_bar_ink) << "60 strokes are less ink than 100";
}

}  // namespace
}  // namespace platform
