/*
 * Checks the Qt message window on its own and as the engine's message and progress windows use it.
 * A `QtMessageWindow` starts hidden. Each `Show` sets the text, grows the window to the text plus
 * a margin, paints it, and centres it over the main window, the active window or the primary
 * screen. A caption set with `SetCaption` takes effect only at the next `Show`, which switches the
 * window between a frameless panel and a titled dialog. The engine tests install a `QtUi` so that
 * `TXbProgress100` and `TXbMsg` create their windows through it, and `MessageWindows` finds those
 * windows among the application's top-level widgets.
 */
#include "platform/qt/message_window.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt/qt_ui.h"
#include "qt_test_support.h"
#include "xbase/engine/msgwin.h"

namespace platform {
namespace {

using testing::MessageWindows;
using testing::ProcessUntil;

// The background the window and its text panel are filled with. The tests compare palette colours
// against it exactly.
const QColor kYellow(255, 255, 0);

// The size a text needs in a window without a title bar.
QSize BareSizeFor(const QtMessageWindow& window, const QString& text) {
  // Measures with the window's own font, so the result follows whatever font the window ends up
  // with on the test platform.
  const QFontMetrics metrics(window.font());
  // Adds 30 pixels to each dimension. For example, a text 100 pixels wide in a font 16 pixels high
  // gives 130 by 46.
  return {metrics.horizontalAdvance(text) + 30, metrics.height() + 30};
}

// Whether the centres of two rectangles are at most `slack` pixels apart.
bool CentredOver(const QRect& inner, const QRect& outer, int slack) {
  // Compares centres rather than corners, so a window of any size can be checked against any
  // rectangle. The slack absorbs the pixel lost when halving an odd difference in size.
  const QPoint d = inner.center() - outer.center();
  return std::abs(d.x()) <= slack && std::abs(d.y()) <= slack;
}

// Covers the frameless look: the window flags, the yellow fill, and the two stacked panels.
TEST(QtMessageWindowTest, BorderlessYellowOnTopWindowWithFrameAndTextPanels) {
  // A null parent makes this a top-level window, which is why `isVisible` and the stay-on-top flag
  // apply to it.
  QtMessageWindow window(nullptr);
  // A window that was never shown has a 0 by 0 size. The first `Show` therefore sets the size
  // rather than growing an earlier one.
  EXPECT_FALSE(window.isVisible()) << "created hidden";
  EXPECT_EQ(window.size(), QSize(0, 0));

  // The argument is code-page bytes rather than UTF-8. The text panel must hold the same
  // characters as the UTF-8 literal checked below, so `Show` converts from the code page.
  window.Show("Gr\xFC\xDF" "e aus K\xF6ln");  // code page 1252

  EXPECT_TRUE(window.isVisible());
  const Qt::WindowFlags flags = window.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowTitleHint));
  // Both the palette colour and `autoFillBackground` are needed. Without the fill, the palette
  // colour would not be painted.
  EXPECT_EQ(window.palette().color(QPalette::Window), kYellow);
  EXPECT_TRUE(window.autoFillBackground());

  QLabel* text = window.TextPanel();
  QFrame* frame = window.FramePanel();
  EXPECT_EQ(text->text(), QString::fromUtf8("Grüße aus Köln"));
  EXPECT_EQ(text->palette().color(QPalette::Window), kYellow);
  EXPECT_TRUE(text->autoFillBackground());
  EXPECT_EQ(text->frameShape(), QFrame::Box);
  EXPECT_EQ(text->lineWidth(), 1);
  EXPECT_EQ(text->alignment(), Qt::AlignCenter);
  // Whether the raised frame panel shows depends on the title bar. The caption test checks the
  // opposite case.
  EXPECT_TRUE(frame->isVisible()) << "the frame panel shows while there is no title bar";
  EXPECT_EQ(frame->frameShape(), QFrame::Panel);
  EXPECT_EQ(frame->frameShadow(), QFrame::Raised);
  EXPECT_EQ(frame->lineWidth(), 2);
  // Both panels fill the window, the text panel on top.
  EXPECT_EQ(text->geometry(), window.rect());
  EXPECT_EQ(frame->geometry(), window.rect());
  // Both panels cover the same rectangle, so the widget under the centre shows which one is
  // stacked on top.
  EXPECT_EQ(window.childAt(window.rect().center()), text);
}

// Text that looks like HTML must not be interpreted as rich text.
TEST(QtMessageWindowTest, MarkupInTheTextIsShownAsTyped) {
  QtMessageWindow window(nullptr);
  window.Show("<b>NAME</b> & <i>CITY</i>");
  // `PlainText` is set explicitly. `QLabel`'s automatic format detection would take these tags as
  // markup.
  EXPECT_EQ(window.TextPanel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(window.TextPanel()->text(), "<b>NAME</b> & <i>CITY</i>");
  // The size is computed from the literal characters, tags included. This confirms the measurement
  // did not use the rendered rich text.
  EXPECT_EQ(window.size(), BareSizeFor(window, "<b>NAME</b> & <i>CITY</i>"));
}

// The texts alternate between short and long, and include an empty one, so every shrink the window
// could make is tested.
TEST(QtMessageWindowTest, SizesToItsTextPlusMarginAndNeverShrinks) {
  QtMessageWindow window(nullptr);
  const char* texts[] = {"Reading", "Rebuilding all indexes of EXPENSES.DBF", "Done", "",
                         "Rebuilding all indexes of EXPENSES.DBF, tag AMOUNT"};
  QSize largest(0, 0);
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    window.Show(text);
    // `expandedTo` takes the larger width and the larger height separately. For example, after the
    // long line, "Done" keeps the long line's width, and the empty text keeps everything.
    largest = largest.expandedTo(BareSizeFor(window, text));
    EXPECT_EQ(window.size(), largest);
    // `sizeHint` is the label's own idea of what it needs. The window must never be narrower than
    // that, or the text would be clipped.
    EXPECT_LE(window.TextPanel()->sizeHint().width(), window.width()) << "the text fits";
  }
  // After the longest text, the window is strictly wider than the first text needed, so it really
  // grew along the way.
  EXPECT_GT(window.width(), BareSizeFor(window, "Reading").width());
}

// Switching to a title bar changes the window type and flags, and adds the caption's height to the
// size the text alone needs.
TEST(QtMessageWindowTest, CaptionSwitchesToTitledDialogAndAddsItsHeight) {
  QtMessageWindow window(nullptr);
  window.Show("Sorting keys");
  const QSize bare = window.size();
  // The size comparisons below add `CaptionHeight`, so they would prove nothing if it were zero.
  ASSERT_GT(window.CaptionHeight(), 0);

  window.SetCaption("Progress");
  // `SetCaption` alone does not resize or re-flag the window. Only the following `Show` applies
  // it.
  EXPECT_EQ(window.size(), bare) << "a caption takes effect at the next Show";
  window.Show("Sorting keys");

  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.Titled());
  EXPECT_EQ(window.windowTitle(), "Progress");
  const Qt::WindowFlags flags = window.windowFlags();
  // Shown as a dialog with only the title hint, so the window system offers no close, minimise or
  // maximise button.
  EXPECT_EQ(window.windowType(), Qt::Dialog);
  EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint)) << "no title-bar buttons";
  EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_FALSE(window.FramePanel()->isVisible()) << "the title bar replaces the frame panel";
  // Same width, and height grown by exactly the caption height. Both equalities depend on
  // "Progress" being narrower than the text.
  EXPECT_EQ(window.size(), QSize(bare.width(), bare.height() + window.CaptionHeight()));

  // A caption wider than the text widens the window to the caption.
  const QString long_caption = "Indexing C:/a rather long folder name/CUSTOMER.MDX...";
  window.SetCaption(long_caption.toStdString());
  window.Show("x");
  // Measures the caption with the platform's title font, since a title bar draws its caption in
  // that font rather than in the window's font.
  const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  EXPECT_GE(window.width(), title.horizontalAdvance(long_caption));
  EXPECT_GT(window.width(), bare.width());

  // Without the caption the title bar goes again, and the window takes just
  // the size its text needs.
  window.SetCaption("");
  window.Show("x");
  EXPECT_FALSE(window.Titled());
  EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window.FramePanel()->isVisible());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.size(), BareSizeFor(window, "x"));
}

TEST(QtMessageWindowTest, CentresOverTheScreenWithoutAWindowToCentreOn) {
  QtMessageWindow window(nullptr);
  window.Show("Packing memo file");
  // Without a parent or main window, the primary screen's full geometry is the reference
  // rectangle.
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Uses `frameGeometry`, which includes any decoration, so the whole visible window is centred
  // and not just its client area.
  EXPECT_TRUE(CentredOver(window.frameGeometry(), screen, 1))
      << window.frameGeometry().x() << "," << window.frameGeometry().y();
}

TEST(QtMessageWindowTest, CentresOverTheMainWindowAndAgainWhenItGrows) {
  QWidget main_window;
  main_window.setGeometry(60, 40, 500, 300);
  main_window.show();
  QtUi ui;
  ui.SetMainWindow(&main_window);
  // The UI hands out the abstract `MessageWindow`. The cast shows the Qt UI creates the Qt type,
  // and gives access to its geometry.
  std::unique_ptr<MessageWindow> created = ui.CreateMessageWindow();
  auto* window = dynamic_cast<QtMessageWindow*>(created.get());
  ASSERT_NE(window, nullptr);

  window->Show("Short");
  // The main window's frame geometry is the reference, so centring follows the main window's
  // position rather than the screen.
  EXPECT_TRUE(CentredOver(window->frameGeometry(), main_window.frameGeometry(), 1));
  // A longer text makes the window grow, and growing must re-centre it. Otherwise it would spread
  // to the right of the old centre.
  window->Show("A considerably longer line than before");
  EXPECT_TRUE(CentredOver(window->frameGeometry(), main_window.frameGeometry(), 1));

  // A window that need not grow stays where it is, even when the main window
  // has moved meanwhile.
  const QPoint placed = window->pos();
  main_window.move(200, 150);
  // "Short" fits the window as already sized, so no growth happens and the position is kept even
  // though the main window moved.
  window->Show("Short");
  EXPECT_EQ(window->pos(), placed);
}

TEST(QtMessageWindowTest, WithoutAMainWindowCentresOverTheActiveWindow) {
  QWidget active;
  active.setGeometry(300, 200, 400, 300);
  active.show();
  active.activateWindow();
  // Activation goes through the event loop, so the test waits until Qt reports this widget as
  // active. Waiting guards against a false failure.
  ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &active; }));
  QtUi ui;
  // No main window is set, so the message window must fall back to the active window for its
  // placement.
  std::unique_ptr<MessageWindow> created = ui.CreateMessageWindow();
  created->Show("Over the active window");
  auto* window = dynamic_cast<QtMessageWindow*>(created.get());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(CentredOver(window->frameGeometry(), active.frameGeometry(), 1));
}

// The main window is deleted after the message window is created but before it is shown.
TEST(QtMessageWindowTest, FallsBackToTheScreenOnceTheMainWindowIsGone) {
  auto main_window = std::make_unique<QWidget>();
  main_window->setGeometry(0, 0, 200, 100);
  main_window->show();
  QtUi ui;
  ui.SetMainWindow(main_window.get());
  std::unique_ptr<MessageWindow> created = ui.CreateMessageWindow();
  // Destroys the main window while the UI still knows it. `Show` must then place the window over
  // the screen instead of using the deleted widget.
  main_window.reset();

  created->Show("Still here");
  auto* window = dynamic_cast<QtMessageWindow*>(created.get());
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(
      CentredOver(window->frameGeometry(), QGuiApplication::primaryScreen()->geometry(), 1));
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  // Returns false, so each paint event still reaches the label after being counted. The filter
  // only observes.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// `Show` must paint the text synchronously, so it is visible during a long engine loop. It must
// not run other queued work such as timers.
TEST(QtMessageWindowTest, PaintsBeforeShowReturnsButHoldsTimersBack) {
  QtMessageWindow window(nullptr);
  PaintCounter counter;
  // The filter sits on the text panel, because that is the widget that draws the text.
  window.TextPanel()->installEventFilter(&counter);
  // A real zero-interval timer (a zero single shot would be a posted call).
  bool timer_ran = false;
  QTimer timer;
  timer.setInterval(0);
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] { timer_ran = true; });
  // The timer is started before `Show`. If `Show` ran a full event loop, the zero-interval timeout
  // would fire inside it.
  timer.start();

  window.Show("Busy");
  EXPECT_GE(counter.paints, 1) << "the text is painted before Show returns";
  EXPECT_FALSE(timer_ran) << "nothing but painting runs inside Show";

  const int painted = counter.paints;
  // A second `Show` on an already visible window must paint again. A comparison, rather than a
  // fixed count, allows for extra paints.
  window.Show("Busy again");
  EXPECT_GT(counter.paints, painted);
  EXPECT_FALSE(timer_ran);

  // A normal event loop must still deliver the timer. This proves it was held back rather than
  // lost.
  EXPECT_TRUE(ProcessUntil([&] { return timer_ran; })) << "the held-back timer runs later";
}

// Installs a `QtUi` as the engine's UI for each test, so engine objects create Qt message windows.
class EngineWindowsOnQtTest : public ::testing::Test {
 protected:
  QtUi ui;
  // Declared after `ui`, so it is constructed after the UI exists and destroyed before it.
  ScopedUi installed{ui};
};

// The progress window starts as a full bar of 100 strokes, loses one per step, and starts full
// again after step 100.
TEST_F(EngineWindowsOnQtTest, ProgressBarEmptiesAfterHundredStepsAndRefillsWithoutShrinking) {
  // The string passed to the constructor becomes the window title rather than the text, as the
  // checks below show.
  auto progress = std::make_unique<xbase::TXbProgress100>("Indexing CUSTOMER.MDX...");
  // Exactly one top-level message window must exist. Any window left over from an earlier test
  // would break this count.
  ASSERT_EQ(MessageWindows().size(), 1u);
  QtMessageWindow* window = MessageWindows().front();
  EXPECT_TRUE(window->isVisible()) << "visible when the constructor returns";
  EXPECT_EQ(window->windowTitle(), "Indexing CUSTOMER.MDX...");
  EXPECT_EQ(window->TextPanel()->text(), QString(100, u'|'));
  const QSize full = window->size();

  // After step i the bar holds 100 - i strokes. For example, step 1 leaves 99 and step 100 leaves
  // none.
  for (int i = 1; i <= 100; ++i) {
    progress->Advance();
    ASSERT_EQ(window->TextPanel()->text(), QString(100 - i, u'|')) << "step " << i;
  }
  EXPECT_EQ(window->TextPanel()->text(), "");
  // The size stays that of the full bar, because the window keeps its largest size and never
  // shrinks to a shorter bar.
  EXPECT_EQ(window->size(), full) << "the window never shrinks";

  // The 101st step wraps the bar back to 100 strokes, which still fits the original size.
  progress->Advance();
  EXPECT_EQ(window->TextPanel()->text(), QString(100, u'|'));
  EXPECT_EQ(window->size(), full);

  progress.reset();
  // `topLevelWidgets` lists hidden windows as well, so an empty result means the window was
  // destroyed, not merely hidden.
  EXPECT_TRUE(MessageWindows().empty()) << "freeing the progress window closes it";
}

// `TXbMsg` creates its window when constructed but leaves it hidden until the first message.
TEST_F(EngineWindowsOnQtTest, MessageWindowShowsThePreviousTextForAnEmptyOne) {
  xbase::TXbMsg msg;
  ASSERT_EQ(MessageWindows().size(), 1u);
  QtMessageWindow* window = MessageWindows().front();
  EXPECT_FALSE(window->isVisible());
  msg.ShowMsg("Opening tables");
  // An empty message does not blank the window. The earlier text stays shown.
  msg.ShowMsg("");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->TextPanel()->text(), "Opening tables");
  // `TXbMsg` sets no caption, so the window stays in its frameless form.
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
}

}  // namespace
}  // namespace platform
