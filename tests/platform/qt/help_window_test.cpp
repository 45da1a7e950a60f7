/*
 * Tests the help viewer and two small widget helpers. HelpTest writes a two-page HTML help set
 * into a temporary folder. Each help test goes through ShowHelp, which reuses the one window that
 * CurrentHelpWindow returns; the fixture's destructor deletes that window, so no test inherits
 * one. The remaining tests render a never-shown widget to a PNG file, and check that plain-text
 * setters show titles and label text exactly as typed.
 */
#include "platform/qt/help_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "platform/qt/field_link.h"
#include "platform/qt/widget_picture.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::CurrentHelpWindow;
using platform::HelpWindow;
using platform::ShowHelp;

class HelpTest : public ::testing::Test {
 protected:
  HelpTest() {
    dir.write("index.htm",
              "<html><head><title>Kestrane Help</title></head><body><h1>Contents</h1>"
              "<p><a href=\"general.htm\">The General window</a></p></body></html>");
    dir.write("general.htm",
              "<html><head><title>The General window</title></head><body><p>Names and dates.</p></body></html>");
  }
  // Deleting a null pointer does nothing, so this also works when a test left no window.
  ~HelpTest() override {
    delete CurrentHelpWindow();
  }

  QString File(const char* name) const { return QString::fromStdString(dir.file(name)); }
  static QUrl Url(const QString& path) { return QUrl::fromLocalFile(path); }

  testing_support::TempDir dir;
};

TEST_F(HelpTest, ShowsTheContentsPageAndFollowsItsLinks) {
  ASSERT_TRUE(ShowHelp(File("index.htm")));
  HelpWindow* window = CurrentHelpWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->Source(), Url(File("index.htm")));
  EXPECT_EQ(window->windowTitle(), "Kestrane Help");
  EXPECT_TRUE(window->Browser()->toPlainText().contains("Contents"));
  EXPECT_FALSE(window->BackButton()->isEnabled());

  // The user tabs to the link and follows it.
  window->activateWindow();
  window->Browser()->setFocus();
  // The contents page has a single link. Tab moves focus onto it and Return follows it, and the
  // title then changes to the new page's title element.
  QTest::keyClick(window->Browser(), Qt::Key_Tab);
  QTest::keyClick(window->Browser(), Qt::Key_Return);
  EXPECT_EQ(window->Source(), Url(File("general.htm")));
  EXPECT_EQ(window->windowTitle(), "The General window");
  EXPECT_TRUE(window->BackButton()->isEnabled());
  QTest::mouseClick(window->BackButton(), Qt::LeftButton);
  EXPECT_EQ(window->Source(), Url(File("index.htm")));
  QTest::mouseClick(window->ForwardButton(), Qt::LeftButton);
  EXPECT_EQ(window->Source(), Url(File("general.htm")));
  QTest::mouseClick(window->ContentsButton(), Qt::LeftButton);
  EXPECT_EQ(window->Source(), Url(File("index.htm")));

  // Asked again, the same window shows its contents again.
  window->Browser()->setSource(Url(File("general.htm")));
  ASSERT_TRUE(ShowHelp(File("index.htm")));
  EXPECT_EQ(CurrentHelpWindow(), window);
  EXPECT_EQ(window->Source(), Url(File("index.htm")));

  // Closed, the window is gone; the next request makes a new one.
  window->close();
  // The closed window is only gone once deferred deletes are delivered, so these are flushed
  // before CurrentHelpWindow is checked for null.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CurrentHelpWindow(), nullptr);
  ASSERT_TRUE(ShowHelp(File("index.htm")));
  EXPECT_NE(CurrentHelpWindow(), nullptr);
}

TEST_F(HelpTest, AMissingHelpFileIsReportedAndNothingIsShown) {
  EXPECT_FALSE(ShowHelp(File("missing.htm")));
  EXPECT_EQ(CurrentHelpWindow(), nullptr);
  // A window already showing keeps its page.
  ASSERT_TRUE(ShowHelp(File("index.htm")));
  EXPECT_FALSE(ShowHelp(File("missing.htm")));
  EXPECT_EQ(CurrentHelpWindow()->Source(), Url(File("index.htm")));
  // A folder path is refused just like a missing file, and the page already shown stays.
  EXPECT_FALSE(CurrentHelpWindow()->OpenContents(QString::fromStdString(dir.path())));  // a folder
  EXPECT_EQ(CurrentHelpWindow()->Source(), Url(File("index.htm")));
}

TEST(WidgetPicture, SavesAWindowNeverShownAsAPngFile) {
  testing_support::TempDir dir;
  QWidget window;
  window.setAutoFillBackground(true);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(200, 0, 0));
  window.setPalette(palette);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Matter: Smith")));
  window.resize(220, 90);

  const QString path = QString::fromStdString(dir.file("window.png"));
  std::string error;
  ASSERT_TRUE(platform::SaveWidgetPicture(window, path, &error)) << error;
  QImage image(path, "PNG");
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(220, 90));
  // Pixel (1, 88) lies near the bottom-left corner, away from the label, so it shows the red
  // background was painted. The dark-pixel count below shows the label's text was drawn too.
  EXPECT_EQ(QColor(image.pixel(1, 88)), QColor(200, 0, 0));
  int dark = 0;  // the label's text is drawn
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 60 ? 1 : 0;
  EXPECT_GT(dark, 20);

  const QString nowhere = QString::fromStdString(dir.file("no/such/folder/window.png"));
  // A path into folders that do not exist fails, and the error text names that path.
  EXPECT_FALSE(platform::SaveWidgetPicture(window, nowhere, &error));
  EXPECT_NE(error.find("no/such/folder/window.png"), std::string::npos) << error;
}

TEST(PlainText, WindowTitlesShowTheModifiedMarkPlaceholderAsTyped) {
  QWidget window;
  platform::SetPlainWindowTitle(&window, QStringLiteral("Smith [*] & <b>Sons</b>"));
  window.show();
  ASSERT_NE(window.windowHandle(), nullptr);
  EXPECT_EQ(window.windowHandle()->title().toStdString(), "Smith [*] & <b>Sons</b>");
  // Qt would normally replace "[*]" with a modified mark. Here the title keeps it literally even
  // after the window is marked modified.
  window.setWindowModified(true);
  EXPECT_EQ(window.windowHandle()->title().toStdString(), "Smith [*] & <b>Sons</b>");
}

TEST(PlainText, LabelsShowMarkupAsTyped) {
  QLabel plain, automatic;
  platform::SetPlainText(&plain, QStringLiteral("<b>Smith</b>"));
  automatic.setText(QStringLiteral("<b>Smith</b>"));
  // Drawn as typed, the tags take room of their own.
  EXPECT_GT(plain.sizeHint().width(), automatic.sizeHint().width());
  EXPECT_EQ(plain.text(), "<b>Smith</b>");
}

}  // namespace
