/*
 * Sends the engine's messages to whichever UiServices is installed, and falls back to a
 * standard-error implementation built on first use. That implementation writes each message box,
 * and each text a message window shows, as one line, and it answers without waiting for a user.
 */
#include "platform/os/ui_services.h"

#include <cstdio>

#include "platform/os/codepage.h"

namespace platform {
namespace {
StderrUi& DefaultUi() {
  static StderrUi ui;
  return ui;
}
// Null means the default. InstallUi swaps this pointer and returns the old value, which ScopedUi
// puts back.
UiServices* g_installed = nullptr;

// Writes "caption: text", or the text alone when `bare_when_untitled` and
// there is no caption.
void WriteLine(std::string_view caption, std::string_view text, bool bare_when_untitled) {
  std::string line;
  // Message boxes always get the prefix, so an empty caption still gives ": text". Message windows
  // drop the prefix when they have no caption.
  if (!caption.empty() || !bare_when_untitled) line = AnsiToUtf8(caption) + ": ";
  line += MessageToUtf8(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

class StderrMessageWindow final : public MessageWindow {
 public:
  void SetCaption(std::string_view caption) override { caption_ = caption; }
  void Show(std::string_view text) override { WriteLine(caption_, text, true); }

 private:
  std::string caption_;
};
}  // namespace

UiServices& Ui() { return g_installed != nullptr ? *g_installed : DefaultUi(); }

UiServices* InstallUi(UiServices* ui) {
  UiServices* previous = g_installed;
  g_installed = ui;
  return previous;
}

MsgResult StderrUi::MessageBox(std::string_view text, std::string_view caption, MsgIcon,
                               MsgButtons buttons) {
  WriteLine(caption, text, false);
  // The icon is ignored. YesNo and YesNoCancel answer Yes, and Ok and OkCancel answer Ok.
  switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgResult::Yes;
    default: return MsgResult::Ok;
  }
}

std::unique_ptr<MessageWindow> StderrUi::CreateMessageWindow() {
  return std::make_unique<StderrMessageWindow>();
}

}  // namespace platform
