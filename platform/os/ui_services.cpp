#include "platform/os/ui_services.h"

#include <cstdio>

#include "platform/os/codepage.h"

namespace platform {
namespace {
StderrUi& DefaultUi() {
  static StderrUi ui;
  return ui;
}
UiServices* g_installed = nullptr;
}  // namespace

UiServices& Ui() { return g_installed != nullptr ? *g_installed : DefaultUi(); }

UiServices* InstallUi(UiServices* ui) {
  UiServices* previous = g_installed;
  g_installed = ui;
  return previous;
}

MsgResult StderrUi::MessageBox(std::string_view text, std::string_view caption, MsgIcon,
                               MsgButtons buttons) {
  std::string line = AnsiToUtf8(caption) + ": " + AnsiToUtf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  switch (buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgResult::Yes;
    default: return MsgResult::Ok;
  }
}

}  // namespace platform
