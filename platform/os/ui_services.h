// How the engine reaches the screen.  The engine knows only this interface;
// a program installs its windowed implementation at start, tests install a
// recording one, and until then messages go to standard error.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class MsgIcon { None, Stop, Warning, Information, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgResult { Ok, Cancel, Yes, No };

class UiServices {
 public:
  virtual ~UiServices() = default;
  // A modal message box.  Text and caption are ANSI (code page 1252).
  virtual MsgResult MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                               MsgButtons buttons) = 0;
};

// The installed services (the standard-error ones when none is installed).
UiServices& Ui();
// Installs `ui` (nullptr: the standard-error default) and returns the
// previously installed services, or nullptr for the default.
UiServices* InstallUi(UiServices* ui);

// Writes "caption: text" to standard error and answers the first button.
class StderrUi final : public UiServices {
 public:
  MsgResult MessageBox(std::string_view text, std::string_view caption, MsgIcon icon,
                       MsgButtons buttons) override;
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
