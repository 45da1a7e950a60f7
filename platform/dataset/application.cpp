#include "platform/dataset/application.h"

#include <exception>

#include "platform/dataset/exceptions.h"
#include "platform/os/ui_services.h"

namespace platform {

TApplication& Application() {
  static TApplication application;
  return application;
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    Ui().MessageBox(Describe(e), Title, MsgIcon::Stop, MsgButtons::Ok);
  }
}

void ShowMessage(std::string_view text) {
  Ui().MessageBox(text, Application().Title, MsgIcon::None, MsgButtons::Ok);
}

}  // namespace platform
