/*
 * Builds the about dialog: a frameless, fixed-size window with a green background, holding a
 * raised panel with the picture, a bold title and version, and a default Close button that accepts
 * the dialog.
 */
#include "statement/about_window.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "statement/pictures.h"

namespace statement {

// Without a title bar, the dialog closes through its Close button or the keys QDialog handles,
// such as Esc.
AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("F_Splash"));
  setFixedSize(314, 219);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, QColor(0xC0, 0xDC, 0xC0));  // money green
  setPalette(palette);

  auto* bevel = new QFrame(this);
  bevel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  bevel->setLineWidth(2);
  auto* outer = new QVBoxLayout(this);
  // Zero margins let the bevel fill the whole 314 by 219 window.
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(bevel);

  auto* layout = new QVBoxLayout(bevel);
  layout->setSpacing(4);
  auto* picture = new QLabel(bevel);
  picture->setObjectName(QStringLiteral("Image1"));
  picture->setPixmap(AboutPicture());
  picture->setFixedSize(201, 81);
  // The pixmap is stretched to exactly 201 by 81, whatever its own size.
  picture->setScaledContents(true);
  layout->addWidget(picture, 0, Qt::AlignHCenter);

  QFont bold = font();
  bold.setBold(true);
  bold.setPixelSize(16);
  auto* title = new QLabel(QString::fromUtf8(kStatementTitle), bevel);
  title->setObjectName(QStringLiteral("Label1"));
  title->setFont(bold);
  title->setAlignment(Qt::AlignCenter);
  // Wrapping lets the long title break over lines within the fixed width.
  title->setWordWrap(true);
  layout->addWidget(title);
  auto* version = new QLabel(QStringLiteral("Version 2.0"), bevel);
  version->setObjectName(QStringLiteral("Label2"));
  version->setFont(bold);
  version->setAlignment(Qt::AlignCenter);
  layout->addWidget(version);

  auto* close = new QPushButton(QStringLiteral("&Close"), bevel);
  close->setObjectName(QStringLiteral("BitBtn1"));
  QFont buttonFont = close->font();
  buttonFont.setBold(true);
  close->setFont(buttonFont);
  // As the default button, Enter presses it, and its click accepts the dialog.
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(close, 0, Qt::AlignHCenter);
}

}  // namespace statement
