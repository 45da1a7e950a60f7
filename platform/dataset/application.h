// The application services the dataset framework reports through: message
// boxes and the handling of exceptions that escape an event.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

class TApplication {
 public:
  // The caption of the application's message boxes.
  std::string Title;
  // Called inside a catch block: shows the exception's message in a
  // stop-icon box; the silent EAbort shows nothing.  Anything that is not a
  // std::exception (the engine's halt) is thrown on.
  void HandleException();
  // How the application words an exception for its user; unset: the
  // exception's own message.
  std::function<std::string(const std::exception&)> DescribeException;
  // The exception in the application's words (DescribeException, else its
  // own message).
  std::string Describe(const std::exception& e) const {
    return DescribeException ? DescribeException(e) : std::string(e.what());
  }
};

TApplication& Application();

// A message box with the text, the application's title and an OK button.
void ShowMessage(std::string_view text);

}  // namespace platform
