// The Qt message window: a small borderless, always-on-top yellow window
// with one line of text, or a titled dialog-style window once it has a
// caption.
#pragma once

#include <QColor>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <string_view>

#include "platform/os/ui_services.h"

class QFrame;
class QLabel;

namespace platform {

class QtMessageWindow final : public QWidget, public MessageWindow {
  Q_OBJECT

 public:
  // Room added around the text, to its width and to its height.
  static constexpr int kMargin = 30;
  // Yellow.
  static QColor Colour() { return QColor(0xFF, 0xFF, 0x00); }

  // The window centres over `centre_on` (when it still exists at the time),
  // otherwise over the primary screen.  It is created hidden, 0 x 0.
  explicit QtMessageWindow(QWidget* centre_on);
  ~QtMessageWindow() override;

  void SetCaption(std::string_view caption) override;
  void Show(std::string_view text) override;

  // The panels: the frame panel (a raised 2-pixel bevel, shown only while the
  // window has no title bar) and the text panel on top of it (single border,
  // the window's font and colour, the text centred).
  QFrame* FramePanel() const { return frame_; }
  QLabel* TextPanel() const { return text_; }
  // Whether the window has the titled dialog look.
  bool Titled() const { return titled_; }
  // The size the current text and title need.
  QSize NeededSize() const;
  // The height a title bar adds.
  int CaptionHeight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CentreOver();

  QPointer<QWidget> centre_on_;
  QFrame* frame_;
  QLabel* text_;
  QString caption_;
  bool titled_ = false;
};

}  // namespace platform
