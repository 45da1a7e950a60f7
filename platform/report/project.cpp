/*
 * Reads a report project from JSON text into a Project. LoadProject reads the file, adding ".rav"
 * when the name has no extension, and passes the text to ParseProject. ParseProject runs the
 * nlohmann SAX parser through CountingIterator, so LineReader can build the tree while recording
 * the line of each value and key under its JSON-pointer path. ProjectReader then walks that tree,
 * checking keys, types, ranges and every name and reference, and throws ProjectError with the line
 * recorded for the offending node. All name lookups compare ASCII letters without regard to case.
 */
#include "platform/report/project.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "platform/os/file.h"

namespace platform::report {

// The message joins file, line and reason, and the three parts are also stored separately.
ProjectError::ProjectError(std::string file, int line, std::string reason)
    : ReportError("Invalid report project \"" + file + "\", line " + std::to_string(line) + ": " + reason),
      file_(std::move(file)),
      line_(line),
      reason_(std::move(reason)) {}

namespace {

// Only ASCII A to Z is folded; every other byte, UTF-8 included, compares unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The lengths must match before any character is compared, so "Assets" and "ASSETS" are the same
// name while "Asset" and "Assets" are not.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Orders names by their lower-cased bytes, which agrees with SameName: "b" sorts after "A", and
// "a" and "A" are equivalent.
bool NameLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

// Returns the first match; ReadTotals refuses names that differ only in case, so a report holds at
// most one match.
const Total* Report::FindTotal(std::string_view name) const {
  for (const Total& total : totals)
    if (SameName(total.name, name)) return &total;
  return nullptr;
}

const Report* Project::FindReport(std::string_view name) const {
  for (const Report& report : reports)
    if (SameName(report.name, name)) return &report;
  return nullptr;
}

// Mirrors PdfFileName: only the part after the last '/' is checked for a dot, so "dir.v2/sales"
// becomes "dir.v2/sales.rav".
std::string ProjectFileName(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  std::string out(name);
  if (last.find('.') == std::string_view::npos) out += ".rav";
  return out;
}

namespace {

using json = nlohmann::json;

// The deepest nesting of arrays and objects that LineReader accepts; with 64 containers open, Open
// refuses the next one.
constexpr std::size_t kMaxDepth = 64;
// The upper bound, in points, for vertical positions and heights.
constexpr double kMaxPoints = 100000;  // no page is a mile long
// The slack allowed when x + width is compared with the content width.
constexpr double kTolerance = 0.01;    // points of rounding in a layout's sums

// A segment of a path in the parsed tree (JSON pointer escaping).
std::string Escape(std::string_view key) {
  // Applies the JSON pointer rule, "~" to "~0" and "/" to "~1"; the key "a/b" gives the segment
  // "a~1b", so it cannot be mistaken for the nested keys "a" and "b".
  std::string out;
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

// Walks the text for the parser and tells how far the parser has read.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // reached points at the LineReader's position, which every increment moves to one past the
  // character just read.
  CountingIterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  // Publishes the new position at once, so that when the parser's next event arrives,
  // LineReader::Line can see how far the text has been read.
  CountingIterator& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  // Equality compares positions only, so the iterator built at begin + size marks the end of the
  // text for the parser.
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** reached_;
};

// Builds the parsed tree from the parser's events and notes the line of
// every value and every key, by path.  Refuses keys given twice and nesting
// deeper than kMaxDepth.
class LineReader {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  // reached_ starts at the first character, so Line gives 1 before anything has been read.
  explicit LineReader(std::string_view text) : text_(text), reached_(text.data()) {}

  const char** Reached() { return &reached_; }
  json& Root() { return root_; }
  int FailLine() const { return failLine_; }
  const std::string& FailReason() const { return failReason_; }
  const std::map<std::string, int>& ValueLines() const { return valueLines_; }
  const std::map<std::string, int>& KeyLines() const { return keyLines_; }

  // Each scalar event places its value and records its line; returning true lets the parse
  // continue.
  bool null() { return Add(json(nullptr)); }
  bool boolean(bool value) { return Add(json(value)); }
  bool number_integer(number_integer_t value) { return Add(json(value)); }
  bool number_unsigned(number_unsigned_t value) { return Add(json(value)); }
  bool number_float(number_float_t value, const string_t&) { return Add(json(value)); }
  bool string(string_t& value) { return Add(json(value)); }
  // A binary value is refused at once, which stops the parse.
  bool binary(binary_t&) { return Refuse(Line(), "binary data"); }
  bool start_object(std::size_t) { return Open(json::object()); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  // Refuses a key that the open object already holds, because Place would otherwise overwrite the
  // earlier value. The key's line is recorded under the path its value will take.
  bool key(string_t& key) {
    const int line = Line();
    if (stack_.back()->contains(key)) return Refuse(line, "the key \"" + key + "\" is given twice");
    key_ = key;
    keyLines_[paths_.back() + "/" + Escape(key)] = line;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // The library's text names the line and column first; the line is ours.
    std::string reason = error.what();
    const std::size_t column = reason.find("column ");
    const std::size_t colon = column == std::string::npos ? std::string::npos : reason.find(": ", column);
    if (colon != std::string::npos) reason.erase(0, colon + 2);
    return Refuse(Line(), reason);
  }

 private:
  // The line of the last character the parser has read.
  int Line() {
    // Counts newlines incrementally: counted_ remembers where earlier calls stopped, so each
    // character is scanned only once over the whole parse. The last character read (at - 1) is not
    // counted, so a value ending in a newline still belongs to its own line.
    const std::size_t at = static_cast<std::size_t>(reached_ - text_.data());
    const std::size_t last = at == 0 ? 0 : at - 1;
    for (; counted_ < last; ++counted_)
      if (text_[counted_] == '\n') ++line_;
    return line_;
  }

  // Only the first refusal is kept, so the earliest cause is reported; every refusal returns
  // false, which stops the parser.
  bool Refuse(int line, std::string reason) {
    if (failLine_ == 0) {
      failLine_ = line;
      failReason_ = std::move(reason);
    }
    return false;
  }

  // Puts a value in its place: the root, the end of the open array or the
  // open object under the last key.
  json* Place(json value, std::string& path) {
    // With no container open, the value is the whole document, and its path is the empty pointer.
    if (stack_.empty()) {
      root_ = std::move(value);
      path.clear();
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      // An array element's path segment is its index, taken before the push; the third element of
      // "/reports" gets "/reports/2".
      path = paths_.back() + "/" + std::to_string(parent.size());
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // An object member goes under the key from the latest key event.
    path = paths_.back() + "/" + Escape(key_);
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  bool Add(json value) {
    std::string path;
    Place(std::move(value), path);
    // A scalar's line is the line of the last character the parser read when the event arrived.
    valueLines_[path] = Line();
    return true;
  }

  bool Open(json container) {
    // The limit is checked before placing, so the refused container never enters the tree.
    if (stack_.size() >= kMaxDepth) return Refuse(Line(), "nested more than 64 levels deep");
    std::string path;
    json* placed = Place(std::move(container), path);
    // A container's own line is recorded before it becomes the open parent, so ProjectReader can
    // report lines for objects and arrays as well as scalars.
    valueLines_[path] = Line();
    stack_.push_back(placed);
    paths_.push_back(path);
    return true;
  }

  bool Close() {
    stack_.pop_back();
    paths_.pop_back();
    return true;
  }

  std::string_view text_;
  const char* reached_;
  // The index up to which newlines have already been counted into line_.
  std::size_t counted_ = 0;
  int line_ = 1;
  json root_;
  std::vector<json*> stack_;
  std::vector<std::string> paths_;
  // The key from the latest key event; Place uses it for the next member of an object.
  std::string key_;
  std::map<std::string, int> valueLines_;
  std::map<std::string, int> keyLines_;
  // Stays 0 until something is refused; real lines start at 1.
  int failLine_ = 0;
  std::string failReason_;
};

// Where a band stands, which decides the references its texts may hold.
enum class Place { PageBand, Body, DetailHeader, DetailRow, DetailEmpty, DetailFooter, GroupHeader, GroupFooter };

// A value of the parsed tree together with its JSON-pointer path, which is the key into
// LineReader's line maps; value refers into the tree, so the tree must outlive the node.
struct Node {
  const json& value;
  std::string path;
};

// Turns the parsed tree into a Project, refusing whatever does not belong.
class ProjectReader {
 public:
  // The reader keeps a reference to lines, so the LineReader must outlive it; its maps supply the
  // lines for every error.
  ProjectReader(std::string file, const LineReader& lines) : file_(std::move(file)), lines_(lines) {}

  // Keys runs first, then the format and version checks. Parameters and connections are read
  // before any report, because each reference in a report is checked against them through params_
  // and connections_.
  Project Read(const json& root) {
    const Node top{root, ""};
    Keys(top, {"format", "version", "parameters", "connections", "reports"});
    if (!top.value.contains("format") || Member(top, "format").value != "Kestrane report project")
      Fail(top, "this is not a report project (\"format\" must be \"Kestrane report project\")");
    if (!top.value.contains("version") || Member(top, "version").value != 1)
      Fail(top.value.contains("version") ? Member(top, "version") : top, "\"version\" must be 1");
    Project project;
    project.file = file_;
    project.parameters = Names(top, "parameters", "parameter");
    project.connections = Names(top, "connections", "connection");
    params_ = &project.parameters;
    connections_ = &project.connections;
    const Node reports = Required(top, "reports");
    if (!reports.value.is_array() || reports.value.empty()) Fail(reports, "\"reports\" must list at least one report");
    for (std::size_t i = 0; i < reports.value.size(); ++i) {
      const Node node = Element(reports, i);
      Report report = ReadReport(node);
      // Report names must be unique regardless of case.
      if (project.FindReport(report.name) != nullptr) Fail(node, "a second report named \"" + report.name + "\"");
      project.reports.push_back(std::move(report));
    }
    return project;
  }

 private:
  // ---- The tree ----
  Node Member(const Node& object, std::string_view key) const {
    // Uses at(), so the key must exist; callers test Has first or go through Required.
    return {object.value.at(std::string(key)), object.path + "/" + Escape(key)};
  }
  Node Element(const Node& array, std::size_t i) const {
    return {array.value.at(i), array.path + "/" + std::to_string(i)};
  }
  bool Has(const Node& object, std::string_view key) const { return object.value.contains(std::string(key)); }
  int LineOf(const Node& node) const {
    auto it = lines_.ValueLines().find(node.path);
    return it == lines_.ValueLines().end() ? 1 : it->second;
  }
  [[noreturn]] void Fail(const Node& node, std::string reason) const {
    throw ProjectError(file_, LineOf(node), std::move(reason));
  }

  // The node must be an object with only the given keys.
  void Keys(const Node& object, std::initializer_list<std::string_view> allowed) const {
    if (!object.value.is_object()) Fail(object, "an object ({...}) is expected here");
    for (const auto& [key, value] : object.value.items()) {
      if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
      auto it = lines_.KeyLines().find(object.path + "/" + Escape(key));
      throw ProjectError(file_, it == lines_.KeyLines().end() ? LineOf(object) : it->second,
                         "unknown key \"" + key + "\"");
    }
  }
  Node Required(const Node& object, std::string_view key) const {
    if (!Has(object, key)) Fail(object, "\"" + std::string(key) + "\" is missing");
    return Member(object, key);
  }
  // A missing key returns the fallback, or fails as missing when there is none; a key that is
  // present must hold text.
  std::string String(const Node& object, std::string_view key, std::optional<std::string> fallback = {}) const {
    if (!Has(object, key)) {
      if (!fallback) Fail(object, "\"" + std::string(key) + "\" is missing");
      return *fallback;
    }
    const Node node = Member(object, key);
    if (!node.value.is_string()) Fail(node, "\"" + std::string(key) + "\" must be text");
    return node.value.get<std::string>();
  }
  // The range is inclusive, and NaN and infinities also fail; with limits 1 and 144, a font size
  // of 200 fails with "must lie between 1 and 144". Integers are accepted as doubles.
  double Number(const Node& object, std::string_view key, std::optional<double> fallback, double min,
                double max) const {
    if (!Has(object, key)) {
      if (!fallback) Fail(object, "\"" + std::string(key) + "\" is missing");
      return *fallback;
    }
    const Node node = Member(object, key);
    if (!node.value.is_number()) Fail(node, "\"" + std::string(key) + "\" must be a number");
    const double value = node.value.get<double>();
    if (!std::isfinite(value) || value < min || value > max)
      Fail(node, "\"" + std::string(key) + "\" must lie between " + Points(min) + " and " + Points(max));
    return value;
  }
  // An absent flag counts as false.
  bool Flag(const Node& object, std::string_view key) const {
    if (!Has(object, key)) return false;
    const Node node = Member(object, key);
    if (!node.value.is_boolean()) Fail(node, "\"" + std::string(key) + "\" must be true or false");
    return node.value.get<bool>();
  }
  // Trims std::to_string's six decimals: 612 gives "612.000000", then "612.", then "612"; 595.276
  // gives "595.276"; 0 gives "0".
  static std::string Points(double value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
  }

  // ---- Names ----
  static bool IsName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
  }
  // An absent list gives no names. Each entry must be a valid name, unique regardless of case.
  std::vector<std::string> Names(const Node& object, std::string_view key, const std::string& what) const {
    std::vector<std::string> names;
    if (!Has(object, key)) return names;
    const Node list = Member(object, key);
    if (!list.value.is_array()) Fail(list, "\"" + std::string(key) + "\" must be a list of names");
    for (std::size_t i = 0; i < list.value.size(); ++i) {
      const Node node = Element(list, i);
      if (!node.value.is_string() || !IsName(node.value.get<std::string>()))
        Fail(node, "a " + what + " name is letters, digits and \"_\" (at most 64)");
      const std::string name = node.value.get<std::string>();
      for (const std::string& other : names)
        if (SameName(other, name)) Fail(node, "a second " + what + " named \"" + name + "\"");
      names.push_back(name);
    }
    return names;
  }
  static bool Declared(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
  }
  void CheckParameter(const Node& node, const std::string& name) const {
    if (!Declared(*params_, name)) Fail(node, "the parameter \"" + name + "\" is not declared in \"parameters\"");
  }
  void CheckConnection(const Node& node, const std::string& name) const {
    if (!Declared(*connections_, name))
      Fail(node, "the connection \"" + name + "\" is not declared in \"connections\"");
  }
  // "Connection.field".
  void ReadFieldName(const Node& node, const std::string& text, std::string& connection, std::string& field) const {
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == text.size() ||
        text.find('.', dot + 1) != std::string::npos)
      Fail(node, "\"" + text + "\" is not a field (write connection.field)");
    connection = text.substr(0, dot);
    field = text.substr(dot + 1);
    CheckConnection(node, connection);
    if (!IsName(field)) Fail(node, "\"" + field + "\" is not a field name");
  }

  // ---- The report ----
  Report ReadReport(const Node& node) {
    // Totals are read before the title, bands and body, because ReadReference checks {total:}
    // against report_'s totals. The page is read before the bands, because every item is bounded
    // by ContentWidth.
    Keys(node, {"name", "title", "totals", "page", "font", "pageHeader", "pageFooter", "body"});
    Report report;
    report.name = String(node, "name");
    if (report.name.empty()) Fail(Member(node, "name"), "a report needs a name");
    // report_ points at this local Report while it is being filled and is cleared before the
    // return, so it never outlives it.
    report_ = &report;
    if (Has(node, "totals")) ReadTotals(Member(node, "totals"), report);
    if (Has(node, "title")) report.title = ReadTemplate(Member(node, "title"));
    if (Has(node, "page")) ReadPage(Member(node, "page"), report);
    // Helvetica 10 is the report's font when "font" is absent, and every band inherits from it.
    report.font = ReadFont(node, Font{"Helvetica", 10});
    if (Has(node, "pageHeader")) report.pageHeader = ReadBand(Member(node, "pageHeader"), report.font, Place::PageBand);
    if (Has(node, "pageFooter")) report.pageFooter = ReadBand(Member(node, "pageFooter"), report.font, Place::PageBand);
    const Node body = Required(node, "body");
    if (!body.value.is_array()) Fail(body, "\"body\" must be a list of bands and details");
    for (std::size_t i = 0; i < body.value.size(); ++i) {
      const Node section = Element(body, i);
      if (!section.value.is_object()) Fail(section, "an object ({...}) is expected here");
      // Every body entry must name its type; ReadBand checks a band's type again.
      const std::string type = String(section, "type");
      if (type == "band")
        report.body.emplace_back(ReadBand(section, report.font, Place::Body));
      else if (type == "detail")
        report.body.emplace_back(ReadDetail(section, report.font));
      else
        Fail(Member(section, "type"), "\"type\" of a body entry must be \"band\" or \"detail\"");
    }
    report_ = nullptr;
    return report;
  }

  // [{"name": "assets", "add": ["Connection.field", ...], "subtract": [...]}, ...];
  // a term without a dot names a total listed before.
  void ReadTotals(const Node& node, Report& report) const {
    if (!node.value.is_array()) Fail(node, "\"totals\" must be a list of totals");
    for (std::size_t i = 0; i < node.value.size(); ++i) {
      const Node entry = Element(node, i);
      Keys(entry, {"name", "add", "subtract"});
      Total total;
      total.name = String(entry, "name");
      if (!IsName(total.name)) Fail(Member(entry, "name"), "a total's name is letters, digits and \"_\" (at most 64)");
      // The name is compared regardless of case against the totals read so far.
      if (report.FindTotal(total.name) != nullptr) Fail(entry, "a second total named \"" + total.name + "\"");
      for (const char* key : {"add", "subtract"}) {
        if (!Has(entry, key)) continue;
        const Node list = Member(entry, key);
        if (!list.value.is_array()) Fail(list, "\"" + std::string(key) + "\" must be a list of fields and totals");
        for (std::size_t j = 0; j < list.value.size(); ++j) {
          const Node term = Element(list, j);
          if (!term.value.is_string()) Fail(term, "a field (connection.field) or a total's name is expected here");
          const std::string text = term.value.get<std::string>();
          Total::Term t;
          t.subtract = std::string_view(key) == "subtract";
          if (text.find('.') != std::string::npos) {
            ReadFieldName(term, text, t.connection, t.field);
          } else {
            if (report.FindTotal(text) == nullptr) Fail(term, "\"" + text + "\" is not a total listed before this one");
            t.total = text;
          }
          total.terms.push_back(std::move(t));
        }
      }
      // A total with neither list, or with both lists empty, is refused.
      if (total.terms.empty()) Fail(entry, "a total adds or subtracts at least one field or total");
      report.totals.push_back(std::move(total));
    }
  }

  // Sizes are in points; landscape swaps width and height, so A4 landscape is 841.89 wide and
  // 595.276 high.
  void ReadPage(const Node& node, Report& report) const {
    Keys(node, {"size", "orientation", "margins"});
    const std::string size = String(node, "size", "Letter");
    if (size == "Letter") {
      report.pageWidth = 612, report.pageHeight = 792;
    } else if (size == "Legal") {
      report.pageWidth = 612, report.pageHeight = 1008;
    } else if (size == "A4") {
      report.pageWidth = 595.276, report.pageHeight = 841.89;
    } else {
      Fail(Member(node, "size"), "\"size\" must be \"Letter\", \"Legal\" or \"A4\"");
    }
    const std::string orientation = String(node, "orientation", "portrait");
    if (orientation == "landscape")
      std::swap(report.pageWidth, report.pageHeight);
    else if (orientation != "portrait")
      Fail(Member(node, "orientation"), "\"orientation\" must be \"portrait\" or \"landscape\"");
    // The 36-point defaults apply only inside a given margins object; without one, the Report's
    // margins are left as they are. Each margin alone is bounded by its page side, and the
    // combined check follows.
    if (Has(node, "margins")) {
      const Node margins = Member(node, "margins");
      Keys(margins, {"left", "top", "right", "bottom"});
      report.marginLeft = Number(margins, "left", 36, 0, report.pageWidth);
      report.marginTop = Number(margins, "top", 36, 0, report.pageHeight);
      report.marginRight = Number(margins, "right", 36, 0, report.pageWidth);
      report.marginBottom = Number(margins, "bottom", 36, 0, report.pageHeight);
      // On Letter portrait, top and bottom margins of 360 each leave exactly 72 points and pass,
      // while 361 each leave 70 and fail.
      if (report.ContentWidth() < 72 || report.pageHeight - report.marginTop - report.marginBottom < 72)
        Fail(margins, "the margins leave less than an inch of the page");
    }
  }

  // Starts from the inherited font and overrides only the keys that are given, so a band that sets
  // only "size" keeps the report's family and styles.
  Font ReadFont(const Node& owner, Font font) const {
    if (!Has(owner, "font")) return font;
    const Node node = Member(owner, "font");
    Keys(node, {"family", "size", "bold", "italic", "underline"});
    font.family = String(node, "family", font.family);
    if (font.family.empty()) Fail(Member(node, "family"), "\"family\" must name a font");
    // The size is limited to between 1 and 144 points.
    font.size = Number(node, "size", font.size, 1, 144);
    if (Has(node, "bold")) font.bold = Flag(node, "bold");
    if (Has(node, "italic")) font.italic = Flag(node, "italic");
    if (Has(node, "underline")) font.underline = Flag(node, "underline");
    return font;
  }

  // Page bands accept neither pageBreakBefore nor keepWithNext. place_ is set before visible and
  // items are read, because ReadCondition and ReadReference use it to allow {page}, {pages}, page
  // conditions and sums.
  Band ReadBand(const Node& node, const Font& base, Place place) {
    if (place == Place::PageBand)
      Keys(node, {"type", "height", "visible", "font", "items"});
    else
      Keys(node, {"type", "height", "visible", "font", "pageBreakBefore", "keepWithNext", "items"});
    // type is optional here, but when present it must be "band".
    if (Has(node, "type") && String(node, "type") != "band") Fail(Member(node, "type"), "\"type\" must be \"band\" here");
    place_ = place;
    Band band;
    // The height defaults to 0.
    band.height = Number(node, "height", 0, 0, kMaxPoints);
    if (Has(node, "visible")) band.visible = ReadCondition(Member(node, "visible"), 0);
    band.pageBreakBefore = Flag(node, "pageBreakBefore");
    band.keepWithNext = Flag(node, "keepWithNext");
    const Font font = ReadFont(node, base);
    if (Has(node, "items")) {
      const Node items = Member(node, "items");
      if (!items.value.is_array()) Fail(items, "\"items\" must be a list");
      for (std::size_t i = 0; i < items.value.size(); ++i) band.items.push_back(ReadItem(Element(items, i), font));
    }
    return band;
  }

  // Positions are measured in the content area: x and width are bounded by report_'s ContentWidth,
  // so this runs only inside ReadReport after ReadPage; y and height are bounded by kMaxPoints.
  Item ReadItem(const Node& node, const Font& base) {
    if (!node.value.is_object()) Fail(node, "an object ({...}) is expected here");
    const std::string type = String(node, "type");
    const double width = report_->ContentWidth();
    Item item;
    if (type == "text") {
      Keys(node, {"type", "x", "y", "width", "height", "text", "align", "wrap", "font", "visible"});
      item.type = Item::Type::Text;
      item.x = Number(node, "x", 0, 0, width);
      item.y = Number(node, "y", 0, 0, kMaxPoints);
      item.width = Number(node, "width", {}, 1, width);
      item.height = Number(node, "height", 0, 0, kMaxPoints);
      // With a content width of 540, x 500 and width 40.005 pass thanks to the tolerance, while
      // width 41 fails.
      if (item.x + item.width > width + kTolerance)
        Fail(node, "the text runs past the right margin (x + width must not exceed " + Points(width) + ")");
      item.text = ReadTemplate(Required(node, "text"));
      const std::string align = String(node, "align", "left");
      if (align == "left")
        item.align = Align::Left;
      else if (align == "center")
        item.align = Align::Center;
      else if (align == "right")
        item.align = Align::Right;
      else
        Fail(Member(node, "align"), "\"align\" must be \"left\", \"center\" or \"right\"");
      // Wrapping is on unless "wrap" is given as false.
      item.wrap = !Has(node, "wrap") || Flag(node, "wrap");
      item.font = ReadFont(node, base);
    } else if (type == "line") {
      Keys(node, {"type", "x1", "y1", "x2", "y2", "lineWidth", "stretch", "visible"});
      item.type = Item::Type::Line;
      // Both ends of a line are required, and its ends may lie in any direction within the bounds.
      item.x = Number(node, "x1", {}, 0, width);
      item.y = Number(node, "y1", {}, 0, kMaxPoints);
      item.x2 = Number(node, "x2", {}, 0, width);
      item.y2 = Number(node, "y2", {}, 0, kMaxPoints);
      item.lineWidth = Number(node, "lineWidth", 0.5, 0.1, 20);
      item.stretch = Flag(node, "stretch");
    } else if (type == "box") {
      Keys(node, {"type", "x", "y", "width", "height", "lineWidth", "fill", "stretch", "visible"});
      item.type = Item::Type::Box;
      item.x = Number(node, "x", {}, 0, width);
      item.y = Number(node, "y", {}, 0, kMaxPoints);
      // A box may have zero width, unlike a text item, which needs at least 1.
      item.width = Number(node, "width", {}, 0, width);
      item.height = Number(node, "height", {}, 0, kMaxPoints);
      if (item.x + item.width > width + kTolerance)
        Fail(node, "the box runs past the right margin (x + width must not exceed " + Points(width) + ")");
      // A box's lineWidth may be 0, while a line's must be at least 0.1.
      item.lineWidth = Number(node, "lineWidth", 0.5, 0, 20);
      if (Has(node, "fill")) item.fill = ReadColour(Member(node, "fill"));
      item.stretch = Flag(node, "stretch");
    } else {
      // The error points at the type value when there is one, and at the item otherwise.
      Fail(Has(node, "type") ? Member(node, "type") : node, "\"type\" of an item must be \"text\", \"line\" or \"box\"");
    }
    // Read last for every item type, under the place_ of the band being read.
    if (Has(node, "visible")) item.visible = ReadCondition(Member(node, "visible"), 0);
    return item;
  }

  // Accepts "#" followed by six hex digits in either case and returns them as one number;
  // "#0000ff" gives 255. Anything else, non-text included, fails.
  uint32_t ReadColour(const Node& node) const {
    const std::string text = node.value.is_string() ? node.value.get<std::string>() : std::string();
    const bool ok = text.size() == 7 && text[0] == '#' &&
                    std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (!ok) Fail(node, "a colour is written \"#RRGGBB\"");
    return static_cast<uint32_t>(std::stoul(text.substr(1), nullptr, 16));
  }

  // detail_ lets a {sum:} in this detail's footers check its connection, and it is cleared before
  // the return. place_ is set to Body for the detail's own visible condition, and each ReadBand
  // then sets its own place.
  Detail ReadDetail(const Node& node, const Font& font) {
    Keys(node, {"type", "connection", "visible", "pageBreakBefore", "keepTogether", "repeatHeader", "header", "row",
                "empty", "footer", "groups"});
    Detail detail;
    detail.connection = String(node, "connection");
    CheckConnection(Member(node, "connection"), detail.connection);
    detail_ = &detail;
    place_ = Place::Body;
    if (Has(node, "visible")) detail.visible = ReadCondition(Member(node, "visible"), 0);
    detail.pageBreakBefore = Flag(node, "pageBreakBefore");
    detail.keepTogether = Flag(node, "keepTogether");
    detail.repeatHeader = Flag(node, "repeatHeader");
    if (Has(node, "header")) detail.header = ReadBand(Member(node, "header"), font, Place::DetailHeader);
    if (Has(node, "row")) detail.row = ReadBand(Member(node, "row"), font, Place::DetailRow);
    if (Has(node, "empty")) detail.empty = ReadBand(Member(node, "empty"), font, Place::DetailEmpty);
    if (Has(node, "footer")) detail.footer = ReadBand(Member(node, "footer"), font, Place::DetailFooter);
    if (Has(node, "groups")) {
      const Node groups = Member(node, "groups");
      if (!groups.value.is_array()) Fail(groups, "\"groups\" must be a list");
      for (std::size_t i = 0; i < groups.value.size(); ++i) {
        const Node g = Element(groups, i);
        Keys(g, {"key", "header", "footer", "keepTogether", "repeatHeader", "pageBreakBefore"});
        Group group;
        group.key = String(g, "key");
        // The key is checked only as a name, not against the fields of the connection.
        if (!IsName(group.key)) Fail(Member(g, "key"), "\"key\" must name a field of the connection");
        if (Has(g, "header")) group.header = ReadBand(Member(g, "header"), font, Place::GroupHeader);
        if (Has(g, "footer")) group.footer = ReadBand(Member(g, "footer"), font, Place::GroupFooter);
        group.keepTogether = Flag(g, "keepTogether");
        group.repeatHeader = Flag(g, "repeatHeader");
        group.pageBreakBefore = Flag(g, "pageBreakBefore");
        detail.groups.push_back(std::move(group));
      }
    }
    detail_ = nullptr;
    return detail;
  }

  // ---- Conditions ----
  Condition ReadCondition(const Node& node, int depth) {
    if (depth > 16) Fail(node, "conditions nested more than 16 deep");
    Keys(node, {"field", "param", "equals", "notEquals", "empty", "not", "all", "any", "page"});
    // Counts every member of the condition, so "stands alone" means the operator is its only key.
    const std::size_t keys = node.value.size();
    Condition c;
    if (Has(node, "not")) {
      if (keys != 1) Fail(node, "\"not\" stands alone in its condition");
      c.kind = Condition::Kind::Not;
      c.children.push_back(ReadCondition(Member(node, "not"), depth + 1));
      return c;
    }
    for (const char* list : {"all", "any"}) {
      if (!Has(node, list)) continue;
      if (keys != 1) Fail(node, "\"" + std::string(list) + "\" stands alone in its condition");
      c.kind = std::string_view(list) == "all" ? Condition::Kind::All : Condition::Kind::Any;
      const Node children = Member(node, list);
      if (!children.value.is_array() || children.value.empty())
        Fail(children, "\"" + std::string(list) + "\" must list at least one condition");
      for (std::size_t i = 0; i < children.value.size(); ++i)
        c.children.push_back(ReadCondition(Element(children, i), depth + 1));
      return c;
    }
    if (Has(node, "page")) {
      if (keys != 1) Fail(node, "\"page\" stands alone in its condition");
      if (String(node, "page") != "first") Fail(Member(node, "page"), "\"page\" can only be \"first\"");
      if (place_ != Place::PageBand) Fail(node, "a page condition belongs in the page header or footer");
      c.kind = Condition::Kind::FirstPage;
      return c;
    }
    // Exactly one of field and param is allowed; both or neither fail.
    if (Has(node, "field") == Has(node, "param")) Fail(node, "a condition tests either a \"field\" or a \"param\"");
    if (Has(node, "field")) {
      c.operand.kind = TextPart::Kind::Field;
      ReadFieldName(Member(node, "field"), String(node, "field"), c.operand.connection, c.operand.field);
    } else {
      c.operand.kind = TextPart::Kind::Param;
      c.operand.text = String(node, "param");
      CheckParameter(Member(node, "param"), c.operand.text);
    }
    const int tests = Has(node, "equals") + Has(node, "notEquals") + Has(node, "empty");
    // With the operand, a test has exactly two keys, as in {"param": "region", "equals": "West"},
    // so no key can be left over.
    if (tests != 1 || keys != 2) Fail(node, "a condition has one of \"equals\", \"notEquals\" and \"empty\"");
    if (Has(node, "equals")) {
      c.kind = Condition::Kind::Equals;
      c.value = String(node, "equals");
    } else if (Has(node, "notEquals")) {
      c.kind = Condition::Kind::NotEquals;
      c.value = String(node, "notEquals");
    } else {
      // "empty": true tests for an empty value, and "empty": false for a non-empty one.
      c.kind = Flag(node, "empty") ? Condition::Kind::Empty : Condition::Kind::NotEmpty;
    }
    return c;
  }

  // ---- Texts ----
  // Literal text with references in braces: {field:connection.field},
  // {param:name}, {page}, {pages}, {sum:connection.field}; a field or sum
  // may add "|" and a number picture.  "{{" and "}}" stand for braces.
  std::vector<TextPart> ReadTemplate(const Node& node) {
    if (!node.value.is_string()) Fail(node, "\"text\" must be text");
    const std::string text = node.value.get<std::string>();
    std::vector<TextPart> parts;
    auto literal = [&](char c) {
      if (parts.empty() || parts.back().kind != TextPart::Kind::Literal) parts.emplace_back();
      parts.back().text += c;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '}') {
        if (i + 1 < text.size() && text[i + 1] == '}') {
          literal('}');
          ++i;
          continue;
        }
        // A lone "}" fails.
        Fail(node, "a \"}\" without its \"{\" (write \"}}\" for a brace)");
      }
      if (c != '{') {
        literal(c);
        continue;
      }
      if (i + 1 < text.size() && text[i + 1] == '{') {
        literal('{');
        ++i;
        continue;
      }
      // A reference runs to the first "}", so braces cannot nest inside it.
      const std::size_t close = text.find('}', i);
      if (close == std::string::npos) Fail(node, "a \"{\" without its \"}\" (write \"{{\" for a brace)");
      parts.push_back(ReadReference(node, text.substr(i + 1, close - i - 1)));
      // Setting i to close makes the loop's increment step past the closing brace.
      i = close;
    }
    return parts;
  }

  // The text after the first "|" is a number picture and must contain a 0 or a #. What comes
  // before splits at the first ":" into kind and name. {page} and {pages} take no colon and belong
  // only in page bands, and {pages} marks the report as needing the page count.
  TextPart ReadReference(const Node& node, const std::string& reference) {
    TextPart part;
    std::string spec = reference;
    const std::size_t bar = reference.find('|');
    if (bar != std::string::npos) {
      spec = reference.substr(0, bar);
      part.format = reference.substr(bar + 1);
      if (part.format.find_first_of("0#") == std::string::npos)
        Fail(node, "the number picture \"" + part.format + "\" has no digit (\"0\" or \"#\")");
    }
    const std::size_t colon = spec.find(':');
    const std::string kind = spec.substr(0, colon);
    const std::string name = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    if ((kind == "page" || kind == "pages") && colon == std::string::npos) {
      part.kind = kind == "page" ? TextPart::Kind::Page : TextPart::Kind::Pages;
      if (place_ != Place::PageBand) Fail(node, "{" + kind + "} belongs in the page header or footer");
      if (part.kind == TextPart::Kind::Pages) report_->usesPageCount = true;
    } else if (kind == "param" && colon != std::string::npos) {
      part.kind = TextPart::Kind::Param;
      part.text = name;
      CheckParameter(node, name);
    } else if ((kind == "field" || kind == "sum") && colon != std::string::npos) {
      part.kind = kind == "field" ? TextPart::Kind::Field : TextPart::Kind::Sum;
      ReadFieldName(node, name, part.connection, part.field);
      // A sum is allowed only in a detail or group footer of the detail that reads the same
      // connection, compared regardless of case.
      if (part.kind == TextPart::Kind::Sum &&
          (detail_ == nullptr || (place_ != Place::DetailFooter && place_ != Place::GroupFooter) ||
           !SameName(part.connection, detail_->connection)))
        Fail(node, "{sum:" + name + "} belongs in a footer of the detail of " + part.connection);
    } else if (kind == "total" && colon != std::string::npos) {
      part.kind = TextPart::Kind::Total;
      part.text = name;
      // Totals are read before any text of the report, so every total is already known here.
      if (report_ == nullptr || report_->FindTotal(name) == nullptr)
        Fail(node, "{total:" + name + "} names no total of the report");
    } else {
      Fail(node, "\"{" + reference + "}\" is not a reference (field:, param:, sum:, total:, page, pages)");
    }
    // Checked once the kind is known, so a reference like {param:x|0} fails here.
    if (!part.format.empty() && part.kind != TextPart::Kind::Field && part.kind != TextPart::Kind::Sum &&
        part.kind != TextPart::Kind::Total)
      Fail(node, "only fields, sums and totals take a number picture");
    return part;
  }

  std::string file_;
  const LineReader& lines_;
  const std::vector<std::string>* params_ = nullptr;
  const std::vector<std::string>* connections_ = nullptr;
  Report* report_ = nullptr;
  const Detail* detail_ = nullptr;
  Place place_ = Place::Body;
};

}  // namespace

Project ParseProject(std::string_view text, const std::string& file) {
  LineReader lines(text);
  const char* begin = text.data();
  const bool parsed = json::sax_parse(CountingIterator(begin, lines.Reached()),
                                      CountingIterator(begin + text.size(), lines.Reached()), &lines);
  if (!parsed || lines.FailLine() != 0)
    throw ProjectError(file, std::max(lines.FailLine(), 1),
                       lines.FailReason().empty() ? "the text is not JSON" : lines.FailReason());
  return ProjectReader(file, lines).Read(lines.Root());
}

Project LoadProject(std::string_view path) {
  const std::string name = ProjectFileName(path);
  File file;
  // Both not-found codes give the "does not exist" message, and any other open error reports its
  // code.
  const uint16_t opened = File::Open(name, OpenAccess::Read, ShareMode::DenyNone, file);
  if (opened == dos::kFileNotFound || opened == dos::kPathNotFound)
    throw ReportError("The following reporting project does not exist: " + name);
  if (opened != dos::kOk) throw ReportError("The report project \"" + name + "\" cannot be read (error " + std::to_string(opened) + ")");
  uint64_t size = 0;
  // If Size fails, the buffer stays empty, no read is attempted, and the Size error is reported.
  uint16_t result = file.Size(size);
  if (result == dos::kOk && size > kMaxProjectFileSize)
    throw ReportError("The report project \"" + name + "\" is larger than " +
                      std::to_string(kMaxProjectFileSize >> 20) + " MB");
  // The size is checked before the buffer is allocated, so an oversized file is never read.
  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t got = 0;
  if (result == dos::kOk) result = file.ReadAtMost(0, text.data(), text.size(), got);
  if (result != dos::kOk)
    throw ReportError("The report project \"" + name + "\" cannot be read (error " + std::to_string(result) + ")");
  // The text is cut to the bytes actually read.
  text.resize(got);
  return ParseProject(text, name);
}

}  // namespace platform::report
