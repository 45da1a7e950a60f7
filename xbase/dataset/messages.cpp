/*
 * Converts the dataset layer's OEM message texts to ANSI, then either shows them in a message box,
 * gated by one process-wide message mode, or throws them as EXbError.
 */
#include "xbase/dataset/messages.h"

#include "platform/dataset/application.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"

namespace xbase {
namespace {
// Any value but 2 silences both Show functions; RaiseEngineError throws whatever the mode is.
uint8_t g_messageMode = 2;
}  // namespace

std::string MessageToAnsi(std::string_view text) { return OemToAnsiStr(text); }

std::string FormatToAnsi(std::string_view format, std::initializer_list<platform::FormatArg> args) {
  return MessageToAnsi(platform::Format(format, args));
}

void ShowEngineText(std::string_view text) {
  if (g_messageMode != 2) return;
  const KeepEngineState kept;
  platform::ShowMessage(MessageToAnsi(text));
}

void ShowEngineMessage(std::string_view format, std::initializer_list<platform::FormatArg> args) {
  if (g_messageMode != 2) return;
  // The text is formatted before KeepEngineState is taken, so only the message box itself runs
  // under it.
  const std::string text = FormatToAnsi(format, args);
  const KeepEngineState kept;
  platform::ShowMessage(text);
}

void RaiseEngineError(std::string_view format, std::initializer_list<platform::FormatArg> args) {
  throw EXbError(FormatToAnsi(format, args));
}

uint8_t MessageMode(uint8_t mode) {
  const uint8_t old = g_messageMode;
  if (mode != 0) g_messageMode = mode;
  return old;
}

std::string AllTrimString(std::string_view text) { return AllTrim(text); }

}  // namespace xbase
