/*
 * Shows a message in a yellow top-level window. A raised bevel frame and a bordered, centred
 * plain-text label both cover the whole window, and resizeEvent keeps them so. SetCaption only
 * stores the caption; Show applies it. When the caption turns empty or non-empty, Show switches
 * between frameless and titled flags. It grows the window to fit the text, recentres it only when
 * the size changed, and then lets just paint events run, so the text appears without handling user
 * input.
 */
#include "platform/qt/message_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QScreen>
#include <QStyle>

#include <algorithm>

#include "platform/qt/qt_text.h"

namespace platform {
namespace {

// Used while the caption is empty; kTitledFlags is used once it is not.
constexpr Qt::WindowFlags kBareFlags =
    Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
// A dialog-style title bar without system menu or buttons.
constexpr Qt::WindowFlags kTitledFlags = Qt::Dialog | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint | Qt::WindowStaysOnTopHint;

// Lets the window system paint, but keeps user input, timers and socket
// notifications waiting, so that nothing re-enters the engine meanwhile.
void ProcessPaintingOnly() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers |
                                  QEventLoop::X11ExcludeTimers);
}

}  // namespace

QtMessageWindow::QtMessageWindow(QWidget* centre_on)
    : QWidget(nullptr, kBareFlags), centre_on_(centre_on) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Colour());
  setPalette(palette);
  setAutoFillBackground(true);

  frame_ = new QFrame(this);
  frame_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame_->setLineWidth(2);
  frame_->setAutoFillBackground(true);

  text_ = new QLabel(this);
  text_->setFrameStyle(QFrame::Box | QFrame::Plain);
  text_->setLineWidth(1);
  text_->setAlignment(Qt::AlignCenter);
  text_->setTextFormat(Qt::PlainText);
  text_->setAutoFillBackground(true);

  // At 0 x 0 the first Show always finds the window too small, so it sizes, centres and shows it.
  resize(0, 0);
}

QtMessageWindow::~QtMessageWindow() = default;

void QtMessageWindow::SetCaption(std::string_view caption) { caption_ = AnsiToQString(caption); }

// The style's title bar height, added to the needed height when a caption is set.
int QtMessageWindow::CaptionHeight() const {
  return style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
}

QSize QtMessageWindow::NeededSize() const {
  const QFontMetrics metrics(font());
  // For example, text 200 pixels wide in a font 16 high needs 230 x 46. With a caption, the title
  // bar height is added to that, and the width becomes at least the caption's width in the title
  // font, with no margin added.
  int width = metrics.horizontalAdvance(text_->text()) + kMargin;
  int height = metrics.height() + kMargin;
  if (!caption_.isEmpty()) {
    height += CaptionHeight();
    const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
    width = std::max(width, title.horizontalAdvance(caption_));
  }
  return {width, height};
}

void QtMessageWindow::Show(std::string_view text) {
  text_->setText(MessageToQString(text));

  const bool titled = !caption_.isEmpty();
  const bool border_changed = titled != titled_;
  if (border_changed) {
    titled_ = titled;
    // Changing the flags hides the window, so border_changed forces the show below.
    setWindowFlags(titled_ ? kTitledFlags : kBareFlags);  // hides the window
  }
  setWindowTitle(caption_);
  frame_->setVisible(!titled_);

  const QSize needed = NeededSize();
  if (border_changed || width() < needed.width() || height() < needed.height()) {
    // A changed border takes exactly the needed size, which may shrink the window. Otherwise the
    // window only grows: at 300 x 46 with 230 x 60 needed, it becomes 300 x 60.
    resize(border_changed ? needed : needed.expandedTo(size()));
    CentreOver();
    show();
  } else if (!isVisible()) {
    show();
  }
  // repaint paints at once instead of scheduling; the event processing that follows lets the
  // window system show it.
  text_->repaint();
  ProcessPaintingOnly();
}

void QtMessageWindow::CentreOver() {
  // centre_on_ is a QPointer and is null once that widget is gone.
  const QRect area = centre_on_ != nullptr ? centre_on_->frameGeometry()
                                           : QGuiApplication::primaryScreen()->geometry();
  // A window larger than the area gets a negative offset, so it overhangs the area equally on both
  // sides.
  move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void QtMessageWindow::resizeEvent(QResizeEvent* event) {
  // The label is created after the frame, so it lies on top of it, and both fill the window.
  frame_->setGeometry(rect());
  text_->setGeometry(rect());
  QWidget::resizeEvent(event);
}

}  // namespace platform
