// Pictures of windows for review: a widget drawn into a PNG file as it
// would appear on the screen (without the window manager's frame).
//
//   std::string error;
//   if (!platform::SaveWidgetPicture(*mainWindow, folder + "/main.png", &error)) ...
//
// The widget need not be shown: its layout is brought up to date first.
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace platform {

// Writes the widget's picture as a PNG file at `path`; false, with the
// reason in `error` when given, when it cannot be written.
bool SaveWidgetPicture(QWidget& widget, const QString& path, std::string* error = nullptr);

}  // namespace platform
