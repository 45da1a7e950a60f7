// The application services the dataset framework reports through: message
// boxes and the handling of exceptions that escape an event.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class TApplication {
 public:
  // The caption of the application's message boxes.
  std::string Title;
  // What became of a failure handed to HandleException.
  enum class Told {
    Shown,     // in its box (or, for the silent EAbort, not at all)
    Held,      // another failure's box was up: one box at a time
    Repeated,  // the failure shown last, back before the user acted again
  };
  // Called inside a catch block: shows the exception's message in a
  // stop-icon box; the silent EAbort shows nothing.  Anything that is not a
  // std::exception (the engine's halt) is thrown on.  A failure is not shown
  // while another one's box is up, nor, where the user's input is watched
  // (WatchingInput), when it is the failure shown last and the user has not
  // clicked or typed since its box went: one that every event of a window
  // meets would otherwise bring its box back for good.  Those go to
  // standard error.
  Told HandleException();
  // How the application words an exception for its user; unset: the
  // exception's own message.
  std::function<std::string(const std::exception&)> DescribeException;
  // The exception in the application's words (DescribeException, else its
  // own message).
  std::string Describe(const std::exception& e) const {
    return DescribeException ? DescribeException(e) : std::string(e.what());
  }
  // Told by the windowing layer, which watches the user's input: from now
  // on, and each time the user clicks or types.
  void WatchingInput() { watchingInput_ = true; }
  void UserActed() {
    if (!showing_) actedSinceShown_ = true;
  }

 private:
  bool watchingInput_ = false;
  bool showing_ = false;
  std::optional<std::string> lastShown_;
  bool actedSinceShown_ = false;
};

TApplication& Application();

// A message box with the text, the application's title and an OK button.
void ShowMessage(std::string_view text);

}  // namespace platform
