/*
 * Draws every picture the program shows with QPainter instead of loading image files: the 16 by 16
 * menu and toolbar images chosen by a switch on Picture, a window icon at three sizes, and the
 * about window's picture. Each public function makes its own pixmap, fills it transparent or with
 * a background, and paints with antialiasing. DrawScales and DrawBadge are shared helpers that
 * draw into a painter the caller has already set up.
 */
#include "statement/pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace statement {

namespace {

const QColor kInk(40, 40, 90);
const QColor kGold(200, 150, 30);
const QColor kGreen(40, 120, 60);

// Scales: a post, a beam and two pans, within `box`.
void DrawScales(QPainter& p, const QRectF& box, const QColor& colour) {
  // Every coordinate is a fraction of `box`, so the same scales draw at any size; the pen is one
  // sixteenth of the width but never thinner than 1, e.g. 1 px in a 16 px box and 4 px in a 64 px
  // box.
  const qreal w = box.width(), h = box.height();
  const qreal cx = box.center().x();
  QPen pen(colour, std::max<qreal>(1.0, w / 16));
  p.setPen(pen);
  p.drawLine(QPointF(cx, box.top() + h * 0.1), QPointF(cx, box.bottom() - h * 0.1));
  p.drawLine(QPointF(box.left() + w * 0.15, box.top() + h * 0.25), QPointF(box.right() - w * 0.15, box.top() + h * 0.25));
  p.drawLine(QPointF(box.left() + w * 0.3, box.bottom() - h * 0.08), QPointF(box.right() - w * 0.3, box.bottom() - h * 0.08));
  // One pan at each end of the beam, 15% in from each side; each hangs from two cords splayed 10%
  // of the width outward and inward.
  for (qreal side : {box.left() + w * 0.15, box.right() - w * 0.15}) {
    p.drawLine(QPointF(side, box.top() + h * 0.25), QPointF(side - w * 0.1, box.top() + h * 0.55));
    p.drawLine(QPointF(side, box.top() + h * 0.25), QPointF(side + w * 0.1, box.top() + h * 0.55));
    // Qt counts arc angles in sixteenths of a degree: starting at 180 degrees and sweeping 180
    // gives the lower half of the ellipse, the bowl of the pan.
    p.drawArc(QRectF(side - w * 0.12, box.top() + h * 0.42, w * 0.24, h * 0.26), 180 * 16, 180 * 16);
  }
}

// A round 16x16 badge with one bold character on it.
void DrawBadge(QPainter& p, const QPen& rim, const QColor& fill, const QPen& ink, int pixelSize, const QString& text) {
  p.setPen(rim);
  p.setBrush(fill);
  // The circle sits 1 px inside the 16 px square so a 1 px rim is not clipped, and the text is
  // centred in the same 14 by 14 square.
  p.drawEllipse(1, 1, 14, 14);
  p.setPen(ink);
  QFont font = p.font();
  font.setPixelSize(pixelSize);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, text);
}

QPixmap Draw(Picture picture) {
  QPixmap pixmap(16, 16);
  // Transparent first, so only the painted shapes show over the menu or toolbar background.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  // The switch has no default case: a value outside the enum returns the blank transparent pixmap.
  switch (picture) {
    case Picture::New: {
      QPainterPath page;
      // A page outline with its top right corner cut off; the two lines after drawPath draw the
      // fold.
      page.moveTo(3, 1);
      page.lineTo(10, 1);
      page.lineTo(13, 4);
      page.lineTo(13, 15);
      page.lineTo(3, 15);
      page.closeSubpath();
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawPath(page);
      p.drawLine(10, 1, 10, 4);
      p.drawLine(10, 4, 13, 4);
      break;
    }
    case Picture::Open:
      p.setPen(QPen(QColor(120, 90, 20), 1));
      p.setBrush(QColor(240, 200, 90));
      p.drawRect(1, 4, 14, 10);
      p.setBrush(QColor(250, 220, 120));
      p.drawRect(1, 2, 6, 3);
      break;
    case Picture::Print:
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawRect(4, 1, 8, 5);
      p.setBrush(QColor(170, 170, 180));
      p.drawRect(1, 6, 14, 6);
      p.setBrush(Qt::white);
      p.drawRect(4, 10, 8, 5);
      break;
    case Picture::Help:
      DrawBadge(p, QPen(Qt::NoPen), QColor(30, 90, 200), QPen(Qt::white), 12, QStringLiteral("?"));
      break;
    case Picture::Family:
      // No pen, so these shapes are filled only, without an outline.
      p.setPen(Qt::NoPen);
      p.setBrush(kInk);
      p.drawEllipse(2, 2, 4, 4);
      p.drawRoundedRect(1, 7, 6, 8, 2, 2);
      p.setBrush(QColor(180, 60, 90));
      p.drawEllipse(10, 2, 4, 4);
      p.drawRoundedRect(9, 7, 6, 8, 2, 2);
      break;
    case Picture::Expenses:
      DrawBadge(p, QPen(QColor(140, 100, 10), 1), kGold, QPen(Qt::white, 1.5), 11, QStringLiteral("$"));
      break;
    case Picture::Income:
      p.setPen(Qt::NoPen);
      p.setBrush(kGreen);
      // Three bars of rising height, all ending at y 15.
      p.drawRect(2, 10, 3, 5);
      p.drawRect(6, 6, 3, 9);
      p.drawRect(10, 2, 3, 13);
      break;
    case Picture::Assets:
      DrawScales(p, QRectF(0, 0, 16, 16), kInk);
      break;
    case Picture::Summary: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawRect(2, 1, 12, 14);
      QFont font = p.font();
      font.setPixelSize(11);
      font.setBold(true);
      p.setFont(font);
      p.drawText(QRect(2, 1, 12, 14), Qt::AlignCenter, QString(QChar(0x03A3)));
      break;
    }
  }
  return pixmap;
}

}  // namespace

// The icon is built from the single 16 by 16 pixmap, so larger sizes are scaled from it.
QIcon MenuImage(Picture picture) { return QIcon(Draw(picture)); }

QIcon WindowIcon() {
  QIcon icon;
  // Three sizes go into one icon so the platform can pick the nearest one; the corner radius is
  // size/6 (8 px at 48), and the scales use the central 80%, e.g. 1.6 to 14.4 at size 16.
  for (int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 50, 110));
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
    DrawScales(p, QRectF(size * 0.1, size * 0.1, size * 0.8, size * 0.8), kGold);
    icon.addPixmap(pixmap);
  }
  return icon;
}

QPixmap AboutPicture() {
  // The 2 px frame runs from 1 to 200 by 1 to 80; the scales take a 64 px square at the left, and
  // the text column starts at x 76, 120 wide, with the title above y 44 and the wrapping subtitle
  // below it.
  QPixmap pixmap(201, 81);
  pixmap.fill(QColor(245, 240, 220));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 50, 110), 2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(1, 1, 199, 79));
  DrawScales(p, QRectF(8, 8, 64, 64), QColor(30, 50, 110));
  QFont font = p.font();
  font.setPixelSize(22);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(30, 50, 110));
  p.drawText(QRectF(76, 10, 120, 34), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Kestrane"));
  font.setPixelSize(11);
  font.setBold(false);
  p.setFont(font);
  p.drawText(QRectF(76, 44, 120, 28), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
             QStringLiteral("Statement of Net Worth"));
  return pixmap;
}

}  // namespace statement
