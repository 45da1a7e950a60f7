// The Unicode boundary for Qt: engine text is ANSI (code page 1252).
#pragma once

#include <QString>

#include <string_view>

#include "platform/os/codepage.h"

namespace platform {

inline QString AnsiToQString(std::string_view ansi) {
  return QString::fromStdString(AnsiToUtf8(ansi));
}

// The text of a message for the screen (see MessageToUtf8).
inline QString MessageToQString(std::string_view message) {
  return QString::fromStdString(MessageToUtf8(message));
}

}  // namespace platform
