/*
 * A single TApplication, created on first use by Application(), holds the title for message boxes
 * and the state that HandleException needs to keep one failure box up at a time and to hold back
 * an immediate repeat.
 */
#include "platform/dataset/application.h"

#include <exception>
#include <iostream>

#include "platform/dataset/exceptions.h"
#include "platform/os/ui_services.h"

namespace platform {

TApplication& Application() {
  static TApplication application;
  return application;
}

TApplication::Told TApplication::HandleException() {
  std::string text;
  try {
    // Rethrows the exception being handled; anything that is neither an EAbort nor a
    // std::exception leaves this function.
    throw;
  } catch (const EAbort&) {
    return Told::Shown;
  } catch (const std::exception& e) {
    text = Describe(e);
  }
  // lastShown_ is empty until the first box, so the first failure is never treated as a repeat.
  const bool repeated = watchingInput_ && !actedSinceShown_ && lastShown_ == text;
  if (showing_ || repeated) {
    // Not lost: standard error keeps it for whoever looks into the failure.
    std::cerr << Title << ": " << text << '\n';
    return showing_ ? Told::Held : Told::Repeated;
  }
  showing_ = true;
  lastShown_ = text;
  struct BoxGone {
    TApplication& application;
    // The flags are cleared even if MessageBox throws. Clearing actedSinceShown_ means the user
    // must act after the box closes before the same failure shows again.
    ~BoxGone() {
      application.showing_ = false;
      application.actedSinceShown_ = false;
    }
  } gone{*this};
  Ui().MessageBox(text, Title, MsgIcon::Stop, MsgButtons::Ok);
  return Told::Shown;
}

void ShowMessage(std::string_view text) {
  Ui().MessageBox(text, Application().Title, MsgIcon::None, MsgButtons::Ok);
}

}  // namespace platform
