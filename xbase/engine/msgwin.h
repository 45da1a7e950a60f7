// The engine's own small windows: TXbMsg shows one line of text in a
// borderless, always-on-top yellow box; TXbProgress100 adds a caption and a
// bar of 100 "|" characters that loses one character per step.  Both draw
// through a message window of the installed UI services, so the engine stays
// free of any windowing library.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/os/ui_services.h"

namespace xbase {

class TXbMsg {
 public:
  // Create: the window exists, hidden, until the first ShowMsg.
  TXbMsg();
  virtual ~TXbMsg();
  TXbMsg(const TXbMsg&) = delete;
  TXbMsg& operator=(const TXbMsg&) = delete;

  static std::unique_ptr<TXbMsg> Create() { return std::make_unique<TXbMsg>(); }

  // Shows `text`; an empty text shows the previous text again.  The window
  // sizes and centres itself and paints before this returns.
  void ShowMsg(std::string_view text);

  // The window's title; empty for none.  Takes effect at the next ShowMsg.
  void SetCaption(std::string_view caption);
  const std::string& Caption() const { return caption_; }
  const std::string& MessageText() const { return text_; }

 protected:
  // Shows exactly `text`, an empty one included.
  void Display(std::string_view text);

 private:
  std::unique_ptr<platform::MessageWindow> window_;
  std::string caption_;
  std::string text_;
};

class TXbProgress100 : public TXbMsg {
 public:
  static constexpr int kSteps = 100;
  static constexpr char kStepChar = '|';

  // Create: the caption "Progress".
  TXbProgress100();
  // CreateWithCaption: the window is visible, with the full bar, when the
  // constructor returns.
  explicit TXbProgress100(std::string_view caption);

  static std::unique_ptr<TXbProgress100> Create() { return std::make_unique<TXbProgress100>(); }
  static std::unique_ptr<TXbProgress100> CreateWithCaption(std::string_view caption) {
    return std::make_unique<TXbProgress100>(caption);
  }

  // One step: the bar loses its first character; an empty bar is filled
  // again.  The window shows the bar as it now is, empty included.
  void Advance();
  const std::string& Bar() const { return bar_; }

 private:
  std::string bar_;
};

}  // namespace xbase
