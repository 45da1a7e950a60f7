/*
 * Polishes the widget and brings its layout up to date, sizes a never-created empty widget with
 * adjustSize, grabs it into a pixmap and writes that pixmap as PNG, filling the error text on
 * failure.
 */
#include "platform/qt/widget_picture.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

namespace platform {

bool SaveWidgetPicture(QWidget& widget, const QString& path, std::string* error) {
  // A widget never shown has not laid out its children yet.
  widget.ensurePolished();
  if (QLayout* layout = widget.layout()) layout->activate();
  // Only a widget never created and still of empty size is resized; one that has been shown keeps
  // its size.
  if (!widget.testAttribute(Qt::WA_WState_Created) && widget.size().isEmpty()) widget.adjustSize();
  const QPixmap picture = widget.grab();
  // grab gives a null pixmap for a widget of zero size.
  if (picture.isNull()) {
    if (error != nullptr) *error = "The window has no picture (it has no size)";
    return false;
  }
  QImageWriter writer(path, "png");
  if (writer.write(picture.toImage())) return true;
  if (error != nullptr)
    *error = "Cannot write " + QFileInfo(path).absoluteFilePath().toStdString() + ": " +
             writer.errorString().toStdString();
  return false;
}

}  // namespace platform
