// Laying a report out into pages of drawing operations.  The layout reads
// the connections once, into bands measured by a TextMeasurer; it then puts
// the bands on pages, again once the page count is known when a text shows
// it ("page N of M").  Nothing here draws: the pages are data that a
// renderer paints and tests read.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/report/project.h"
#include "platform/report/row_source.h"

namespace platform::report {

// Positions and sizes are in points from the page's top left corner.
struct TextOp {
  double x = 0, y = 0, width = 0, height = 0;  // the line's box
  std::string text;                            // one line, UTF-8
  Font font;
  Align align = Align::Left;
  bool operator==(const TextOp&) const = default;
};
struct LineOp {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, width = 0;
  bool operator==(const LineOp&) const = default;
};
struct BoxOp {
  double x = 0, y = 0, width = 0, height = 0, lineWidth = 0;
  std::optional<uint32_t> fill;  // 0xRRGGBB
  bool operator==(const BoxOp&) const = default;
};
using DrawOp = std::variant<TextOp, LineOp, BoxOp>;

struct Page {
  std::vector<DrawOp> ops;
};

struct Document {
  std::string title;  // the report's name
  double width = 612, height = 792;
  std::vector<Page> pages;
};

// How wide a text is and how far apart its lines stand, in points.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  virtual double Width(const Font& font, std::string_view utf8) = 0;
  virtual double LineHeight(const Font& font) = 0;
};

// Parameter values (ANSI text) and connections, by name (letter case
// ignored).  A connection without a row source that the report uses is an
// error; a parameter that was not set is empty.
using Parameters = std::map<std::string, std::string, NameLess>;
using Connections = std::map<std::string, RowSource*, NameLess>;

// Breaks a text into the lines that fit `width`: at the text's own line
// breaks and at blanks.  A word wider than a line stands whole on a line of
// its own; the layout draws such a line in a font shrunk to fit.
std::vector<std::string> WrapText(std::string_view utf8, double width, const Font& font, TextMeasurer& measure);

// Raises ReportError, as LayOut would, when the report uses a connection
// that has no row source or a field that the connection lacks.
void CheckConnections(const Report& report, const Connections& connections);

// Lays the report out.  `onPage` hears the number of each page as the
// layout starts it (the first time through).  Raises ReportError when the
// report uses a connection that has no row source or a field that the
// connection lacks, or sums a field that is not a number.
Document LayOut(const Report& report, const Parameters& parameters, const Connections& connections,
                TextMeasurer& measure, const std::function<void(int page)>& onPage = {});

}  // namespace platform::report
