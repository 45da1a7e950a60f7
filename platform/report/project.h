// A report project: the reports of one project file, as read from it.  The
// file is declarative JSON of our own (see README.md beside this file); it
// names parameters and connections but never another file, so reading it
// reads nothing else and writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::report {

// A failure of the report engine; the message is for the user (UTF-8).
class ReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A project file that cannot be used: its name, the line (from 1) and what
// is wrong there.
class ProjectError : public ReportError {
 public:
  ProjectError(std::string file, int line, std::string reason);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string file_;
  int line_;
  std::string reason_;
};

// Names of parameters, connections, reports and fields compare with the
// letter case of ASCII letters ignored.
bool SameName(std::string_view a, std::string_view b);
struct NameLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct Font {
  std::string family;  // UTF-8
  double size = 10;    // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const Font&) const = default;
};

enum class Align { Left, Center, Right };

// One piece of a text: literal text or a reference.
struct TextPart {
  enum class Kind { Literal, Field, Param, Page, Pages, Sum, Total };
  Kind kind = Kind::Literal;
  std::string text;        // literal text (UTF-8), or the parameter's or total's name
  std::string connection;  // Field and Sum
  std::string field;       // Field and Sum
  std::string format;      // number picture of Field, Sum and Total; empty for none
  bool operator==(const TextPart&) const = default;
};

struct Condition {
  enum class Kind { Equals, NotEquals, Empty, NotEmpty, Not, All, Any, FirstPage };
  Kind kind = Kind::Equals;
  TextPart operand;  // Field or Param (Equals to NotEmpty)
  std::string value;  // UTF-8 (Equals, NotEquals)
  std::vector<Condition> children;  // Not (one), All, Any
};

struct Item {
  enum class Type { Text, Line, Box };
  Type type = Type::Text;
  // Points from the left edge of the page's printable area and the top of
  // the band.  A line runs from (x, y) to (x2, y2).
  double x = 0, y = 0, width = 0, height = 0, x2 = 0, y2 = 0;
  // Text.
  std::vector<TextPart> text;
  Align align = Align::Left;
  bool wrap = true;
  Font font;  // with the band's and the report's fonts applied
  // Lines and boxes: the pen in points (0 for none), the fill colour of a
  // box (0xRRGGBB), and whether the bottom follows the band's height.
  double lineWidth = 0.5;
  std::optional<uint32_t> fill;
  bool stretch = false;
  std::optional<Condition> visible;
};

struct Band {
  double height = 0;  // the least height; the band grows to hold its items
  std::optional<Condition> visible;
  bool pageBreakBefore = false;
  bool keepWithNext = false;
  std::vector<Item> items;
};

struct Group {
  std::string key;  // a field of the detail's connection
  std::optional<Band> header, footer;
  bool keepTogether = false;
  bool repeatHeader = false;
  bool pageBreakBefore = false;
};

// The rows of one connection: a header, a band for each row (within its
// groups), a band in place of the rows when there are none, and a footer.
struct Detail {
  std::string connection;
  std::optional<Condition> visible;
  bool pageBreakBefore = false;
  bool keepTogether = false;
  bool repeatHeader = false;
  std::optional<Band> header, row, empty, footer;
  std::vector<Group> groups;  // outermost first
};

using Section = std::variant<Band, Detail>;

// A running total over several details: the fields it adds and subtracts
// over the rows their details print, and totals named before it.
struct Total {
  struct Term {
    bool subtract = false;
    std::string connection, field;  // a field summed over its detail's rows
    std::string total;              // or an earlier total (connection empty)
  };
  std::string name;
  std::vector<Term> terms;
};

struct Report {
  std::string name;
  // The document's title (the report's name when empty).
  std::vector<TextPart> title;
  std::vector<Total> totals;
  double pageWidth = 612;  // points; US Letter
  double pageHeight = 792;
  double marginLeft = 36, marginTop = 36, marginRight = 36, marginBottom = 36;
  Font font;
  std::optional<Band> pageHeader, pageFooter;
  std::vector<Section> body;
  // Whether any text shows the page count (the layout then runs again once
  // the count is known).
  bool usesPageCount = false;

  double ContentWidth() const { return pageWidth - marginLeft - marginRight; }
  const Total* FindTotal(std::string_view name) const;
};

struct Project {
  std::string file;
  std::vector<std::string> parameters;
  std::vector<std::string> connections;
  std::vector<Report> reports;

  // The report of that name, or nullptr.
  const Report* FindReport(std::string_view name) const;
};

// Project files larger than this are refused unread.
inline constexpr std::size_t kMaxProjectFileSize = 4 << 20;

// The file name a project is read from: ".rav" is added to a name whose
// last part has no dot.
std::string ProjectFileName(std::string_view name);

// Reads a project file (found in another letter case when the exact name
// is missing).  A file that does not exist raises a ReportError whose text
// begins "The following reporting project does not exist:"; a file that
// cannot be used raises a ProjectError naming it and the line.
Project LoadProject(std::string_view path);
// Reads a project from its text; `file` names it in errors.
Project ParseProject(std::string_view text, const std::string& file);

}  // namespace platform::report
