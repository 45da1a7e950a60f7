// How the engine reaches the screen.  The engine knows only this interface;
// a program installs its windowed implementation at start, tests install a
// recording one, and until then messages go to standard error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class MsgIcon { None, Stop, Warning, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

// A small window that shows one line of text: borderless and always on top,
// or a titled dialog-style window once it has a caption.  It is created
// hidden and freed by its owner.  Text and caption are ANSI (code page 1252).
class MessageWindow {
 public:
  virtual ~MessageWindow() = default;
  // The title; empty for none.  Takes effect at the next Show.
  virtual void SetCaption(std::string_view caption) = 0;
  // Shows exactly `text` (an empty text included).  The window grows to fit
  // the text and its title and never shrinks, except that it takes exactly
  // the size it needs when the title bar comes or goes; whenever it is
  // resized it is centred again.  It paints at once; while it does, pending
  // painting is processed but no user input.
  virtual void Show(std::string_view text) = 0;
};

class UiServices {
 public:
  virtual ~UiServices() = default;
  // A modal message box.  Text and caption are ANSI (code page 1252).
  virtual MsgResult MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                               MsgButtons buttons) = 0;
  // A new, hidden message window.
  virtual std::unique_ptr<MessageWindow> CreateMessageWindow() = 0;
  // Lets the windows repaint what is pending, without taking user input
  // (called while the engine waits a moment, for instance for a lock).
  virtual void ProcessPendingPaint() {}
};

// The installed services (the standard-error ones when none is installed).
UiServices& Ui();
// Installs `ui` (nullptr: the standard-error default) and returns the
// previously installed services, or nullptr for the default.
UiServices* InstallUi(UiServices* ui);

// Writes "caption: text" to standard error and answers the first button;
// its message windows write each text shown as one such line.
class StderrUi final : public UiServices {
 public:
  MsgResult MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                       MsgButtons buttons) override;
  std::unique_ptr<MessageWindow> CreateMessageWindow() override;
};

// Installs services for the lifetime of the object and restores the previous
// ones afterwards.
class ScopedUi {
 public:
  explicit ScopedUi(UiServices& ui) : previous_(InstallUi(&ui)) {}
  ~ScopedUi() { InstallUi(previous_); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;

 private:
  UiServices* previous_;
};

}  // namespace platform
