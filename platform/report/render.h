// Laid-out pages on Qt paint devices: measuring text as it will print,
// painting pages, and writing them to a PDF file or a printer.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/report/layout.h"

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace platform::report {

QFont ToQFont(const Font& font);

// Measures text at 1200 dots per inch without hinting, which is how it
// prints and how the PDF holds it.  Needs a QGuiApplication.
class QtTextMeasurer final : public TextMeasurer {
 public:
  QtTextMeasurer();
  double Width(const Font& font, std::string_view utf8) override;
  double LineHeight(const Font& font) override;

 private:
  const QFontMetricsF& Metrics(const Font& font);

  QImage device_;
  std::map<std::tuple<std::string, double, bool, bool, bool>, QFontMetricsF> metrics_;
};

// The paper of a document: its size and orientation, without margins (the
// report keeps its own).
QPageLayout PageLayoutOf(const Document& document);

// Paints a page on a painter that is active on a device of the page's
// size; the device's resolution turns points into dots.
void PaintPage(QPainter& painter, const Page& page);

// The indexes (from 0) of every page of the document.
std::vector<int> AllPages(const Document& document);

// Paints the pages with the given indexes (from 0) on a paged device, one
// device page each; `onPage` hears each page's number (from 1) before it is
// painted.  False when the device could not be started or finished.
bool PaintPages(QPagedPaintDevice& device, const Document& document, const std::vector<int>& pages,
                const std::function<void(int page)>& onPage = {});

// Writes the document to a PDF file.  Raises ReportError when the file
// cannot be written; no part of it is left then.
void WritePdf(const Document& document, const std::string& path, const std::function<void(int page)>& onPage = {});

// Prints the document on a printer that has been set up (its page range,
// when the user chose one, is kept).  Raises ReportError when the printer
// fails.
void PrintDocument(QPrinter& printer, const Document& document, const std::function<void(int page)>& onPage = {});

}  // namespace platform::report
