// The application services the dataset framework reports through: message
// boxes and the handling of exceptions that escape an event.
#pragma once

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
};

TApplication& Application();

// A message box with the text, the application's title and an OK button.
void ShowMessage(std::string_view text);

}  // namespace platform
