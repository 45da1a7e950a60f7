/*
 * Turns laid-out pages into Qt drawing. A measurer sizes text at a fixed 1200 dpi. PaintPage draws
 * one page's text, line and box operations, scaled from points to the device's dots. The writers
 * start a painter on a PDF writer or a printer and paint the chosen pages in order. PDF output
 * uses the measurer's resolution and the fonts from ToQFont. Device failures become false from
 * PaintPages and a ReportError from WritePdf and PrintDocument, and WritePdf removes a partly
 * written file.
 */
#include "platform/report/render.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>
#include <cstdio>

namespace platform::report {
namespace {

// The resolution for both measuring and PDF output; dots become points through the factor 72 /
// this value.
constexpr int kMeasureDpi = 1200;

// The size is passed explicitly, so the view need not end in a NUL.
QString Q(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

}  // namespace

QFont ToQFont(const Font& font) {
  QFont q(Q(font.family));
  q.setPointSizeF(font.size);
  q.setBold(font.bold);
  q.setItalic(font.italic);
  q.setUnderline(font.underline);
  q.setHintingPreference(QFont::PreferNoHinting);
  // Latin text is drawn without shaping, so that no ligature stands for
  // "ff" or "fi": a statement's text must read back (search, copy) as typed.
  q.setStyleStrategy(QFont::PreferNoShaping);
  return q;
}

QtTextMeasurer::QtTextMeasurer() : device_(1, 1, QImage::Format_ARGB32) {
  const int dotsPerMeter = static_cast<int>(kMeasureDpi / 0.0254 + 0.5);
  device_.setDotsPerMeterX(dotsPerMeter);
  device_.setDotsPerMeterY(dotsPerMeter);
}

// Metrics are cached under all five font fields, so QFontMetricsF is built once per font; the
// returned reference stays valid because std::map nodes do not move when others are inserted.
const QFontMetricsF& QtTextMeasurer::Metrics(const Font& font) {
  const auto key = std::make_tuple(font.family, font.size, font.bold, font.italic, font.underline);
  auto it = metrics_.find(key);
  if (it == metrics_.end()) it = metrics_.emplace(key, QFontMetricsF(ToQFont(font), &device_)).first;
  return it->second;
}

// The advance is in dots at 1200 dpi, and times 72/1200 it gives points; for example, 600 dots
// become 36 points.
double QtTextMeasurer::Width(const Font& font, std::string_view utf8) {
  return Metrics(font).horizontalAdvance(Q(utf8)) * 72.0 / kMeasureDpi;
}

// The font's line spacing, converted from dots to points the same way as widths.
double QtTextMeasurer::LineHeight(const Font& font) { return Metrics(font).lineSpacing() * 72.0 / kMeasureDpi; }

// The size is always given short side first, with the orientation carried separately; for example,
// 792 wide by 612 high becomes a 612x792 size marked Landscape. Fuzzy matching lets a standard
// paper size be recognised.
QPageLayout PageLayoutOf(const Document& document) {
  const QSizeF portrait(std::min(document.width, document.height), std::max(document.width, document.height));
  const QPageSize size(portrait, QPageSize::Point, QString(), QPageSize::FuzzyMatch);
  return QPageLayout(size, document.width > document.height ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// Coordinates are multiplied by the device's logical dpi over 72; at 1200 dpi, for example, one
// point is 16.67 dots. Pen widths use the horizontal factor only. Saving and restoring keeps the
// caller's font, pen and brush.
void PaintPage(QPainter& painter, const Page& page) {
  const double sx = painter.device()->logicalDpiX() / 72.0;
  const double sy = painter.device()->logicalDpiY() / 72.0;
  auto rect = [&](double x, double y, double w, double h) { return QRectF(x * sx, y * sy, w * sx, h * sy); };
  auto pen = [&](double width) {
    QPen p(Qt::black, width * sx);
    p.setCapStyle(Qt::FlatCap);
    return p;
  };
  painter.save();
  for (const DrawOp& op : page.ops) {
    if (const auto* text = std::get_if<TextOp>(&op)) {
      painter.setFont(ToQFont(text->font));
      painter.setPen(Qt::black);
      const int align = text->align == Align::Right ? Qt::AlignRight
                        : text->align == Align::Center ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
      // The text sits at the top of its rectangle on one line without clipping, so text wider than
      // its box is still drawn whole.
      painter.drawText(rect(text->x, text->y, text->width, text->height),
                       align | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, Q(text->text));
    } else if (const auto* line = std::get_if<LineOp>(&op)) {
      painter.setPen(pen(line->width));
      painter.drawLine(QPointF(line->x1 * sx, line->y1 * sy), QPointF(line->x2 * sx, line->y2 * sy));
    } else {
      const BoxOp& box = std::get<BoxOp>(op);
      const QRectF r = rect(box.x, box.y, box.width, box.height);
      // The fill goes first so the outline lands on top; QColor::fromRgb ignores the alpha byte,
      // so 0xRRGGBB gives an opaque colour.
      if (box.fill) painter.fillRect(r, QColor::fromRgb(static_cast<QRgb>(*box.fill)));
      // A zero pen width draws no outline; the empty brush keeps drawRect from filling the box
      // again.
      if (box.lineWidth > 0) {
        painter.setPen(pen(box.lineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
      }
    }
  }
  painter.restore();
}

namespace {

// Paints the pages on a device the painter is active on.
bool PaintOn(QPainter& painter, QPagedPaintDevice& device, const Document& document, const std::vector<int>& pages,
             const std::function<void(int page)>& onPage) {
  // newPage is called only between pages, since the first page exists once the painter has begun;
  // a failing newPage stops the loop with false. Indexes are from 0, onPage hears numbers from 1,
  // and at() throws for an index outside the document.
  bool first = true;
  for (int index : pages) {
    if (!first && !device.newPage()) return false;
    first = false;
    if (onPage) onPage(index + 1);
    PaintPage(painter, document.pages.at(static_cast<std::size_t>(index)));
  }
  return true;
}

}  // namespace

std::vector<int> AllPages(const Document& document) {
  std::vector<int> pages(document.pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = static_cast<int>(i);
  return pages;
}

bool PaintPages(QPagedPaintDevice& device, const Document& document, const std::vector<int>& pages,
                const std::function<void(int page)>& onPage) {
  QPainter painter;
  if (!painter.begin(&device)) return false;
  const bool painted = PaintOn(painter, device, document, pages, onPage);
  // The painter is ended even after a failed page, and both steps must succeed.
  return painter.end() && painted;
}

void WritePdf(const Document& document, const std::string& path, const std::function<void(int page)>& onPage) {
  QPdfWriter writer(QString::fromStdString(path));
  // Matching kMeasureDpi makes PaintPage's scale turn points into the same dots text was measured
  // at.
  writer.setResolution(kMeasureDpi);
  writer.setPageLayout(PageLayoutOf(document));
  writer.setTitle(Q(document.title));
  QPainter painter;
  // The writer creates the file as it begins.
  if (!painter.begin(&writer)) throw ReportError("The file \"" + path + "\" cannot be created");
  bool written = false;
  // On any exception the painter is ended first, then the partial file is removed and the
  // exception passes on.
  try {
    written = PaintOn(painter, writer, document, AllPages(document), onPage);
  } catch (...) {
    painter.end();
    std::remove(path.c_str());
    throw;
  }
  // Ending the painter finishes the PDF; a failure there counts like a failed page.
  written = painter.end() && written;
  if (!written) {
    std::remove(path.c_str());
    throw ReportError("The file \"" + path + "\" cannot be written");
  }
}

void PrintDocument(QPrinter& printer, const Document& document, const std::function<void(int page)>& onPage) {
  // Full-page mode puts the origin at the paper's corner rather than the printable area, matching
  // the zero-margin page layout.
  printer.setFullPage(true);
  printer.setPageLayout(PageLayoutOf(document));
  std::vector<int> pages = AllPages(document);
  // A chosen range is clipped to the document: a toPage of 0 means the last page, and a larger one
  // stops there. For example, pages 2 to 9 of a 5-page document print indexes 1 to 4. A range that
  // starts past the end leaves no pages, and nothing is printed.
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    const int last = std::min<int>(printer.toPage() > 0 ? printer.toPage() : static_cast<int>(pages.size()),
                                   static_cast<int>(pages.size()));
    pages.clear();
    for (int page = printer.fromPage(); page <= last; ++page) pages.push_back(page - 1);
  }
  if (pages.empty()) return;
  if (!PaintPages(printer, document, pages, onPage)) throw ReportError("The report could not be printed");
}

}  // namespace platform::report
