// The dataset layer's messages.  Their texts are OEM text and are converted
// to ANSI before they are shown.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/dataset/conversions.h"

namespace xbase {

std::string MessageToAnsi(std::string_view text);
std::string FormatToAnsi(std::string_view format, std::initializer_list<platform::FormatArg> args);
// Shown in a message box while the message mode is 2.
void ShowEngineText(std::string_view text);
void ShowEngineMessage(std::string_view format, std::initializer_list<platform::FormatArg> args);
// Raises EXbError with the formatted text.
[[noreturn]] void RaiseEngineError(std::string_view format, std::initializer_list<platform::FormatArg> args);
// Sets the message mode (2 shows messages, initially 2) and answers the old
// one; 0 only reads it.
uint8_t MessageMode(uint8_t mode);
// The text without characters up to the blank at both ends.
std::string AllTrimString(std::string_view text);

}  // namespace xbase
