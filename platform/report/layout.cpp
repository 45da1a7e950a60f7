#include "platform/report/layout.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/dataset/conversions.h"
#include "platform/os/codepage.h"

namespace platform::report {
namespace {

constexpr double kEpsilon = 1e-6;
// A runaway layout stops here instead of filling the disk.
constexpr int kMaxPages = 10000;
// Layouts with the page count run until the count they show is the count
// they make; widths of page numbers settle after a pass or two.
constexpr int kMaxPasses = 6;

std::vector<std::string> Paragraphs(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

void TrimRight(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// The text a value shows: numbers by their picture (or as FloatToStr
// writes them), logical values as "X" or nothing, dates in the short-date
// format.
std::string ValueText(const Value& value, const std::string& picture) {
  switch (value.kind) {
    case Value::Kind::Null: return {};
    case Value::Kind::Text: return AnsiToUtf8(value.text);
    case Value::Kind::Number:
      return AnsiToUtf8(picture.empty() ? FloatToStr(value.number) : FormatFloat(picture, value.number));
    case Value::Kind::Boolean: return value.boolean ? "X" : "";
    case Value::Kind::Date: return AnsiToUtf8(DateToStr(value.date));
  }
  return {};
}

// ---- Walking a report's texts ----

void ForEachPart(const Condition& condition, const std::function<void(const TextPart&)>& visit) {
  if (condition.operand.kind != TextPart::Kind::Literal) visit(condition.operand);
  for (const Condition& child : condition.children) ForEachPart(child, visit);
}

void ForEachPart(const Band& band, const std::function<void(const TextPart&)>& visit) {
  if (band.visible) ForEachPart(*band.visible, visit);
  for (const Item& item : band.items) {
    for (const TextPart& part : item.text) visit(part);
    if (item.visible) ForEachPart(*item.visible, visit);
  }
}

void ForEachPart(const std::optional<Band>& band, const std::function<void(const TextPart&)>& visit) {
  if (band) ForEachPart(*band, visit);
}

// The footers of a detail: its own and its groups'.
void ForEachFooterPart(const Detail& detail, const std::function<void(const TextPart&)>& visit) {
  ForEachPart(detail.footer, visit);
  for (const Group& group : detail.groups) ForEachPart(group.footer, visit);
}

// ---- Bands measured ----

// A band with its texts filled in and broken into lines.  Its operations
// stand relative to the band: x from the left margin, y from the band's top.
struct BandBox {
  double height = 0;
  std::vector<DrawOp> ops;
  bool keepWithNext = false;
  bool pageBreakBefore = false;
};

struct Block;
using Element = std::variant<BandBox, std::unique_ptr<Block>>;

// Bands that belong together: a detail or one of its groups.
struct Block {
  std::vector<Element> children;
  bool keepTogether = false;
  bool pageBreakBefore = false;
  // The child that is repeated at the top of each page the block continues
  // on, once it has been placed; -1 for none.
  int repeatHeader = -1;
};

// A footer stays with the band before it: the last band of what it
// follows, inside a group that ended just before it too.
void KeepLastWithNext(std::vector<Element>& children) {
  if (children.empty()) return;
  if (auto* band = std::get_if<BandBox>(&children.back())) {
    band->keepWithNext = true;
    return;
  }
  KeepLastWithNext(std::get<std::unique_ptr<Block>>(children.back())->children);
}

using Sums = std::map<std::string, double, NameLess>;
using Row = std::map<std::string, Value, NameLess>;

class Evaluator {
 public:
  Evaluator(const Report& report, const Parameters& parameters, const Connections& connections,
            TextMeasurer& measure)
      : report_(report), parameters_(parameters), connections_(connections), measure_(measure) {}

  // The page being laid out and the page count, for page headers and footers.
  int page = 0;
  int pages = 0;
  // The sums a footer shows, and the last row of its detail, whose fields it
  // shows (the connection has moved past it).
  const Sums* sums = nullptr;
  const std::string* lastRowConnection = nullptr;
  const Row* lastRow = nullptr;

  // Checks that every connection the report reads has a row source with
  // every field the report names, and learns how each source spells them.
  void Check() {
    auto need = [&](const std::string& connection, const std::string* field) {
      auto it = connections_.find(connection);
      if (it == connections_.end() || it->second == nullptr)
        throw ReportError("The report \"" + report_.name + "\" reads the connection \"" + connection +
                          "\", which has no data");
      auto& names = fields_[connection];
      if (names.empty())
        for (const std::string& name : it->second->FieldNames()) names.emplace(name, name);
      if (field != nullptr && names.find(*field) == names.end())
        throw ReportError("The connection \"" + connection + "\" has no field \"" + *field + "\"");
    };
    auto visit = [&](const TextPart& part) {
      if (part.kind == TextPart::Kind::Field || part.kind == TextPart::Kind::Sum) need(part.connection, &part.field);
    };
    ForEachPart(report_.pageHeader, visit);
    ForEachPart(report_.pageFooter, visit);
    for (const TextPart& part : report_.title) visit(part);
    for (const Total& total : report_.totals)
      for (const Total::Term& term : total.terms)
        if (!term.connection.empty()) need(term.connection, &term.field);
    for (const Section& section : report_.body) {
      if (const Band* band = std::get_if<Band>(&section)) {
        ForEachPart(*band, visit);
        continue;
      }
      const Detail& detail = std::get<Detail>(section);
      need(detail.connection, nullptr);
      if (detail.visible) ForEachPart(*detail.visible, visit);
      for (const auto* band : {&detail.header, &detail.row, &detail.empty, &detail.footer}) ForEachPart(*band, visit);
      for (const Group& group : detail.groups) {
        need(detail.connection, &group.key);
        ForEachPart(group.header, visit);
        ForEachPart(group.footer, visit);
      }
    }
  }

  RowSource& Source(const std::string& connection) const { return *connections_.find(connection)->second; }

  // Puts every connection the report reads on its first row.
  void RewindAll() {
    for (const auto& [connection, names] : fields_) Source(connection).First();
  }

  Value Read(const std::string& connection, const std::string& field) const {
    if (lastRow != nullptr && SameName(connection, *lastRowConnection)) {
      auto it = lastRow->find(field);
      return it == lastRow->end() ? Value::Null() : it->second;
    }
    RowSource& rows = Source(connection);
    if (rows.Eof()) return Value::Null();
    return rows.FieldValue(fields_.find(connection)->second.find(field)->second);
  }

  bool Holds(const Condition& c) const {
    switch (c.kind) {
      case Condition::Kind::Equals: return OperandText(c.operand) == c.value;
      case Condition::Kind::NotEquals: return OperandText(c.operand) != c.value;
      case Condition::Kind::Empty: return OperandText(c.operand).empty();
      case Condition::Kind::NotEmpty: return !OperandText(c.operand).empty();
      case Condition::Kind::Not: return !Holds(c.children.front());
      case Condition::Kind::All:
        return std::all_of(c.children.begin(), c.children.end(), [&](const Condition& x) { return Holds(x); });
      case Condition::Kind::Any:
        return std::any_of(c.children.begin(), c.children.end(), [&](const Condition& x) { return Holds(x); });
      case Condition::Kind::FirstPage: return page == 1;
    }
    return false;
  }

  std::string Text(const std::vector<TextPart>& parts) const {
    std::string out;
    for (const TextPart& part : parts) {
      switch (part.kind) {
        case TextPart::Kind::Literal: out += part.text; break;
        case TextPart::Kind::Field: out += ValueText(Read(part.connection, part.field), part.format); break;
        case TextPart::Kind::Param: out += ParamText(part.text); break;
        case TextPart::Kind::Page: out += std::to_string(page); break;
        case TextPart::Kind::Pages: out += std::to_string(pages); break;
        case TextPart::Kind::Total:
          out += ValueText(Value::Number(TotalValue(part.text)), part.format);
          break;
        case TextPart::Kind::Sum: {
          double total = 0;
          if (sums != nullptr)
            if (auto it = sums->find(part.field); it != sums->end()) total = it->second;
          out += ValueText(Value::Number(total), part.format);
          break;
        }
      }
    }
    return out;
  }

  // The band filled in and measured; nothing when it is hidden.
  std::optional<BandBox> Evaluate(const Band& band) {
    if (band.visible && !Holds(*band.visible)) return std::nullopt;
    BandBox box;
    box.height = band.height;
    box.keepWithNext = band.keepWithNext;
    box.pageBreakBefore = band.pageBreakBefore;
    std::vector<std::size_t> stretched;
    for (const Item& item : band.items) {
      if (item.visible && !Holds(*item.visible)) continue;
      double bottom = 0;
      switch (item.type) {
        case Item::Type::Text: {
          const std::string text = Text(item.text);
          const std::vector<std::string> lines =
              item.wrap ? WrapText(text, item.width, item.font, measure_) : Paragraphs(text);
          const double lineHeight = measure_.LineHeight(item.font);
          for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].empty()) continue;
            box.ops.push_back(TextOp{item.x, item.y + static_cast<double>(i) * lineHeight, item.width, lineHeight,
                                     lines[i], FittingFont(item.font, lines[i], item.width), item.align});
          }
          bottom = item.y + std::max(item.height, static_cast<double>(lines.size()) * lineHeight);
          break;
        }
        case Item::Type::Line:
          if (item.stretch) stretched.push_back(box.ops.size());
          box.ops.push_back(LineOp{item.x, item.y, item.x2, item.y2, item.lineWidth});
          bottom = std::max(item.y, item.y2);
          break;
        case Item::Type::Box:
          if (item.stretch) stretched.push_back(box.ops.size());
          box.ops.push_back(BoxOp{item.x, item.y, item.width, item.height, item.lineWidth, item.fill});
          bottom = item.y + item.height;
          break;
      }
      box.height = std::max(box.height, bottom);
    }
    for (std::size_t i : stretched) {
      if (auto* line = std::get_if<LineOp>(&box.ops[i]))
        line->y2 = box.height;
      else if (auto* rect = std::get_if<BoxOp>(&box.ops[i]))
        rect->height = std::max(0.0, box.height - rect->y);
    }
    return box;
  }

  // Adds the current row of `connection` to the totals that sum its fields.
  void AddToTotals(const std::string& connection) {
    for (const Total& total : report_.totals)
      for (const Total::Term& term : total.terms) {
        if (term.connection.empty() || !SameName(term.connection, connection)) continue;
        const Value v = Read(term.connection, term.field);
        if (v.kind != Value::Kind::Number && v.kind != Value::Kind::Null)
          throw ReportError("The field \"" + term.field + "\" of the connection \"" + term.connection +
                            "\" is not a number and cannot be totalled");
        if (v.kind == Value::Kind::Number) fieldTotals_[term.connection + "." + term.field] += v.number;
      }
  }

  // A total over the rows walked so far.
  double TotalValue(const std::string& name) const {
    const Total* total = report_.FindTotal(name);
    double value = 0;
    for (const Total::Term& term : total->terms) {
      double part = 0;
      if (term.connection.empty()) {
        part = TotalValue(term.total);
      } else if (auto it = fieldTotals_.find(term.connection + "." + term.field); it != fieldTotals_.end()) {
        part = it->second;
      }
      value += term.subtract ? -part : part;
    }
    return value;
  }

 private:
  // The font, shrunk when the line is wider than `width`: a line is never
  // broken inside a word, so a word wider than its column is made smaller.
  Font FittingFont(const Font& font, const std::string& line, double width) const {
    const double wide = measure_.Width(font, line);
    if (wide <= width + kEpsilon || wide <= 0) return font;
    Font smaller = font;
    smaller.size = std::floor(font.size * width / wide * 100) / 100;
    return smaller;
  }

  std::string ParamText(const std::string& name) const {
    auto it = parameters_.find(name);
    return it == parameters_.end() ? std::string() : AnsiToUtf8(it->second);
  }
  // What a condition compares: the text as it would print, without a picture.
  std::string OperandText(const TextPart& operand) const {
    if (operand.kind == TextPart::Kind::Param) return ParamText(operand.text);
    return ValueText(Read(operand.connection, operand.field), "");
  }

  const Report& report_;
  const Parameters& parameters_;
  const Connections& connections_;
  TextMeasurer& measure_;
  // For each connection read: the report's spelling of a field to the source's.
  std::map<std::string, std::map<std::string, std::string, NameLess>, NameLess> fields_;
  // The fields of the totals summed so far, by "connection.field".
  std::map<std::string, double, NameLess> fieldTotals_;
};

// ---- Reading the rows ----

// Walks the body's details once, into bands.
class BodyBuilder {
 public:
  BodyBuilder(const Report& report, Evaluator& eval) : report_(report), eval_(eval) {}

  std::vector<Element> Build() {
    std::vector<Element> out;
    for (const Section& section : report_.body) {
      if (const Band* band = std::get_if<Band>(&section)) {
        if (auto box = eval_.Evaluate(*band)) out.emplace_back(std::move(*box));
        continue;
      }
      const Detail& detail = std::get<Detail>(section);
      if (detail.visible && !eval_.Holds(*detail.visible)) continue;
      out.emplace_back(Walk(detail));
    }
    return out;
  }

 private:
  std::unique_ptr<Block> Walk(const Detail& d) {
    RowSource& rows = eval_.Source(d.connection);
    auto block = std::make_unique<Block>();
    block->keepTogether = d.keepTogether;
    block->pageBreakBefore = d.pageBreakBefore;
    if (d.header) {
      if (auto header = eval_.Evaluate(*d.header)) {
        header->keepWithNext = true;
        if (d.repeatHeader) block->repeatHeader = static_cast<int>(block->children.size());
        block->children.emplace_back(std::move(*header));
      }
    }
    // What the footers show: sums, and fields of the last row.
    std::vector<std::string> summed, shown;
    ForEachFooterPart(d, [&](const TextPart& part) {
      if (!SameName(part.connection, d.connection)) return;
      auto& list = part.kind == TextPart::Kind::Sum ? summed : shown;
      if (std::none_of(list.begin(), list.end(), [&](const std::string& f) { return SameName(f, part.field); }))
        list.push_back(part.field);
    });
    const std::size_t levels = d.groups.size();
    std::vector<Sums> sums(levels + 1);  // the detail's, then each group's
    Row last;
    std::vector<Block*> open;  // the open groups, outermost first
    std::vector<std::string> keys(levels);
    std::vector<int> seen(levels, 0);  // groups of a level already in their parent
    auto container = [&]() -> std::vector<Element>& { return open.empty() ? block->children : open.back()->children; };
    auto footer = [&](const std::optional<Band>& band, const Sums& totals) -> std::optional<BandBox> {
      if (!band) return std::nullopt;
      eval_.sums = &totals;
      eval_.lastRowConnection = &d.connection;
      eval_.lastRow = &last;
      // A failure ends the layout and the evaluator with it: nothing to undo.
      std::optional<BandBox> box = eval_.Evaluate(*band);
      eval_.sums = nullptr;
      eval_.lastRow = nullptr;
      return box;
    };
    auto close = [&](std::size_t from) {
      while (open.size() > from) {
        const std::size_t level = open.size() - 1;
        if (auto box = footer(d.groups[level].footer, sums[level + 1])) {
          KeepLastWithNext(open.back()->children);
          open.back()->children.emplace_back(std::move(*box));
        }
        open.pop_back();
      }
    };
    auto start = [&](std::size_t level) {
      const Group& group = d.groups[level];
      auto g = std::make_unique<Block>();
      g->keepTogether = group.keepTogether;
      g->pageBreakBefore = group.pageBreakBefore && seen[level] > 0;
      ++seen[level];
      std::fill(seen.begin() + static_cast<std::ptrdiff_t>(level) + 1, seen.end(), 0);
      sums[level + 1].clear();
      if (group.header) {
        if (auto header = eval_.Evaluate(*group.header)) {
          header->keepWithNext = true;
          if (group.repeatHeader) g->repeatHeader = 0;
          g->children.emplace_back(std::move(*header));
        }
      }
      Block* raw = g.get();
      container().emplace_back(std::move(g));
      open.push_back(raw);
    };

    bool any = false;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      std::vector<std::string> now(levels);
      for (std::size_t i = 0; i < levels; ++i) now[i] = ValueText(eval_.Read(d.connection, d.groups[i].key), "");
      std::size_t from = levels;
      for (std::size_t i = 0; i < levels; ++i) {
        if (!any || now[i] != keys[i]) {
          from = i;
          break;
        }
      }
      close(from);
      for (std::size_t i = from; i < levels; ++i) start(i);
      keys = std::move(now);
      any = true;
      for (const std::string& field : summed) {
        const Value v = eval_.Read(d.connection, field);
        if (v.kind != Value::Kind::Number && v.kind != Value::Kind::Null)
          throw ReportError("The field \"" + field + "\" of the connection \"" + d.connection +
                            "\" is not a number and cannot be summed");
        for (Sums& level : sums) level[field] += v.kind == Value::Kind::Number ? v.number : 0;
      }
      eval_.AddToTotals(d.connection);
      if (d.row)
        if (auto box = eval_.Evaluate(*d.row)) container().emplace_back(std::move(*box));
      last.clear();
      for (const std::string& field : shown) last[field] = eval_.Read(d.connection, field);
    }
    close(0);
    if (!any && d.empty)
      if (auto box = eval_.Evaluate(*d.empty)) block->children.emplace_back(std::move(*box));
    if (auto box = footer(d.footer, sums[0])) {
      KeepLastWithNext(block->children);
      block->children.emplace_back(std::move(*box));
    }
    rows.First();
    return block;
  }

  const Report& report_;
  Evaluator& eval_;
};

// ---- Placing the bands on pages ----

class Paginator {
 public:
  Paginator(const Report& report, Evaluator& eval, int pagesGuess, const std::function<void(int)>* onPage)
      : report_(report), eval_(eval), guess_(pagesGuess), onPage_(onPage) {}

  void Run(const std::vector<Element>& body) {
    StartPage();
    PlaceAll(body, nullptr, 0);
  }

  int PageCount() const { return static_cast<int>(pages_.size()); }

  // The pages, with page headers and footers showing the page count.
  Document Finish(int pages) {
    Document doc;
    doc.title = report_.title.empty() ? report_.name : eval_.Text(report_.title);
    doc.width = report_.pageWidth;
    doc.height = report_.pageHeight;
    for (std::size_t i = 0; i < pages_.size(); ++i) {
      Page page;
      const int number = static_cast<int>(i) + 1;
      if (auto header = PageBand(report_.pageHeader, number, pages)) Emit(page.ops, *header, 0, header->height, pages_[i].headerTop);
      page.ops.insert(page.ops.end(), pages_[i].body.begin(), pages_[i].body.end());
      if (auto footer = PageBand(report_.pageFooter, number, pages)) Emit(page.ops, *footer, 0, footer->height, pages_[i].footerTop);
      doc.pages.push_back(std::move(page));
    }
    return doc;
  }

 private:
  struct PageBuild {
    double headerTop = 0;
    double footerTop = 0;
    std::vector<DrawOp> body;
  };

  std::optional<BandBox> PageBand(const std::optional<Band>& band, int page, int pages) {
    if (!band) return std::nullopt;
    eval_.page = page;
    eval_.pages = pages;
    return eval_.Evaluate(*band);
  }

  // The heights of a page's header and footer while laying out.
  std::pair<double, double> Frame(int page) {
    auto it = frames_.find(page);
    if (it != frames_.end()) return it->second;
    const auto header = PageBand(report_.pageHeader, page, guess_);
    const auto footer = PageBand(report_.pageFooter, page, guess_);
    const std::pair<double, double> frame{header ? header->height : 0, footer ? footer->height : 0};
    frames_.emplace(page, frame);
    return frame;
  }

  double BodyHeight(int page) {
    const auto [header, footer] = Frame(page);
    return report_.pageHeight - report_.marginTop - report_.marginBottom - header - footer;
  }

  double RepeatHeight() const {
    double total = 0;
    for (const Block* block : repeats_)
      total += std::get<BandBox>(block->children[static_cast<std::size_t>(block->repeatHeader)]).height;
    return total;
  }

  double Remaining() const { return bottom_ - cursor_; }
  // The room a band would have on the next page.
  double Fresh() { return BodyHeight(PageCount() + 1) - RepeatHeight(); }

  void StartPage() {
    const int number = PageCount() + 1;
    if (number > kMaxPages)
      throw ReportError("The report \"" + report_.name + "\" would take more than " + std::to_string(kMaxPages) + " pages");
    if (onPage_ != nullptr && *onPage_) (*onPage_)(number);
    const auto [header, footer] = Frame(number);
    PageBuild page;
    page.headerTop = report_.marginTop;
    page.footerTop = report_.pageHeight - report_.marginBottom - footer;
    cursor_ = report_.marginTop + header;
    bottom_ = page.footerTop;
    if (bottom_ - cursor_ < 1)
      throw ReportError("The page header and footer of the report \"" + report_.name + "\" leave no room on page " +
                        std::to_string(number));
    pages_.push_back(std::move(page));
    // The headers of the details and groups that continue here.
    if (RepeatHeight() < Remaining()) {
      for (const Block* block : repeats_) {
        const BandBox& header = std::get<BandBox>(block->children[static_cast<std::size_t>(block->repeatHeader)]);
        Emit(pages_.back().body, header, 0, header.height, cursor_);
        cursor_ += header.height;
      }
    }
    empty_ = true;
  }

  static double Total(const Element& e) {
    if (const auto* band = std::get_if<BandBox>(&e)) return band->height;
    double total = 0;
    for (const Element& child : std::get<std::unique_ptr<Block>>(e)->children) total += Total(child);
    return total;
  }

  // The height that must stand on one page at the start of children[i]: its
  // first band, with the bands it keeps with; of a band taller than a page
  // (which is cut between its lines), its first line; a block kept together
  // as a whole when it fits on a page.  `after` is what follows the last
  // child (outside its block), for a last band that keeps with it.
  double Lead(const std::vector<Element>& children, std::size_t i, double after) {
    if (i >= children.size()) return after;
    if (const auto* band = std::get_if<BandBox>(&children[i])) {
      if (band->height > Fresh() + kEpsilon) return FirstLineEnd(*band, 0);
      return band->height + (band->keepWithNext ? Lead(children, i + 1, after) : 0);
    }
    const Block& block = *std::get<std::unique_ptr<Block>>(children[i]);
    if (block.keepTogether) {
      const double total = Total(children[i]);
      if (total <= Fresh() + kEpsilon) return total;
    }
    return Lead(block.children, 0, Lead(children, i + 1, after));
  }

  void PlaceAll(const std::vector<Element>& children, const Block* owner, double after) {
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (const auto* band = std::get_if<BandBox>(&children[i])) {
        if (band->pageBreakBefore && !empty_) StartPage();
        double need = band->height;
        if (band->keepWithNext) need += Lead(children, i + 1, after);
        if (need > Remaining() + kEpsilon && !empty_ && need <= Fresh() + kEpsilon) StartPage();
        PlaceBand(*band);
        if (owner != nullptr && owner->repeatHeader == static_cast<int>(i)) repeats_.push_back(owner);
        continue;
      }
      const Block& block = *std::get<std::unique_ptr<Block>>(children[i]);
      if (block.pageBreakBefore && !empty_) StartPage();
      if (block.keepTogether) {
        const double total = Total(children[i]);
        if (total > Remaining() + kEpsilon && !empty_ && total <= Fresh() + kEpsilon) StartPage();
      }
      const std::size_t depth = repeats_.size();
      PlaceAll(block.children, &block, Lead(children, i + 1, after));
      repeats_.resize(depth);
    }
  }

  // The lowest place at or above `limit` where the band can be cut without
  // cutting a line of text.
  static double Cut(const BandBox& band, double from, double limit) {
    double cut = limit;
    for (bool moved = true; moved;) {
      moved = false;
      for (const DrawOp& op : band.ops) {
        const auto* text = std::get_if<TextOp>(&op);
        if (text == nullptr || text->y < from - kEpsilon) continue;
        if (text->y < cut - kEpsilon && text->y + text->height > cut + kEpsilon) {
          cut = text->y;
          moved = true;
        }
      }
    }
    return cut;
  }

  // Where the first line of text below `from` ends (or the band's end).
  static double FirstLineEnd(const BandBox& band, double from) {
    double end = band.height;
    for (const DrawOp& op : band.ops)
      if (const auto* text = std::get_if<TextOp>(&op); text != nullptr && text->y >= from - kEpsilon)
        end = std::min(end, text->y + text->height);
    return end;
  }

  void PlaceBand(const BandBox& band) {
    double from = 0;
    for (;;) {
      const double rest = band.height - from;
      if (rest <= Remaining() + kEpsilon) {
        Emit(pages_.back().body, band, from, band.height, cursor_);
        cursor_ += rest;
        empty_ = false;
        return;
      }
      if (!empty_ && rest <= Fresh() + kEpsilon) {
        StartPage();
        continue;
      }
      // Taller than a page: as much as fits here, the rest on the next.
      double cut = Cut(band, from, from + Remaining());
      if (cut <= from + kEpsilon) {
        if (!empty_) {
          StartPage();
          continue;
        }
        // Not one line fits an empty page: it runs over the bottom.
        cut = std::max(FirstLineEnd(band, from), from + std::max(Remaining(), 1.0));
        cut = std::min(cut, band.height);
      }
      Emit(pages_.back().body, band, from, cut, cursor_);
      empty_ = false;
      from = cut;
      StartPage();
    }
  }

  // Puts the part of the band between `from` and `to` on the page, its
  // `from` at `top`.
  void Emit(std::vector<DrawOp>& out, const BandBox& band, double from, double to, double top) const {
    const double dx = report_.marginLeft;
    const double dy = top - from;
    for (const DrawOp& op : band.ops) {
      if (const auto* text = std::get_if<TextOp>(&op)) {
        if (text->y < from - kEpsilon || text->y >= to - kEpsilon) continue;
        TextOp placed = *text;
        placed.x += dx;
        placed.y += dy;
        out.push_back(std::move(placed));
      } else if (const auto* line = std::get_if<LineOp>(&op)) {
        const double low = std::min(line->y1, line->y2), high = std::max(line->y1, line->y2);
        if (high < from - kEpsilon || low > to + kEpsilon) continue;
        if (from > kEpsilon && high <= from + kEpsilon) continue;  // drawn with the part above
        LineOp placed = *line;
        if (high - low > kEpsilon) {
          // Clip the segment to the part.
          auto at = [&](double y) { return line->x1 + (line->x2 - line->x1) * (y - line->y1) / (line->y2 - line->y1); };
          const double y1 = std::clamp(line->y1, from, to), y2 = std::clamp(line->y2, from, to);
          placed = LineOp{at(y1), y1, at(y2), y2, line->width};
        }
        placed.x1 += dx;
        placed.x2 += dx;
        placed.y1 += dy;
        placed.y2 += dy;
        out.push_back(placed);
      } else {
        const BoxOp& box = std::get<BoxOp>(op);
        const double y1 = std::max(box.y, from), y2 = std::min(box.y + box.height, to);
        if (y2 < y1 - kEpsilon || (y2 - y1 < kEpsilon && box.height > kEpsilon)) continue;
        BoxOp placed = box;
        placed.x += dx;
        placed.y = y1 + dy;
        placed.height = y2 - y1;
        out.push_back(placed);
      }
    }
  }

  const Report& report_;
  Evaluator& eval_;
  int guess_;
  const std::function<void(int)>* onPage_;
  std::map<int, std::pair<double, double>> frames_;
  std::vector<PageBuild> pages_;
  std::vector<const Block*> repeats_;
  double cursor_ = 0;
  double bottom_ = 0;
  bool empty_ = true;
};

// Measures nothing, for checks that lay nothing out.
class NullMeasurer final : public TextMeasurer {
 public:
  double Width(const Font&, std::string_view) override { return 0; }
  double LineHeight(const Font&) override { return 0; }
};

}  // namespace

std::vector<std::string> WrapText(std::string_view utf8, double width, const Font& font, TextMeasurer& measure) {
  std::vector<std::string> lines;
  auto fits = [&](std::string_view text) { return measure.Width(font, text) <= width + kEpsilon; };
  for (const std::string& paragraph : Paragraphs(utf8)) {
    if (fits(paragraph)) {
      lines.push_back(paragraph);
      continue;
    }
    std::string line;
    for (std::size_t start = 0; start <= paragraph.size();) {
      std::size_t end = paragraph.find(' ', start);
      if (end == std::string::npos) end = paragraph.size();
      std::string word = paragraph.substr(start, end - start);
      start = end + 1;
      const std::string candidate = line.empty() ? word : line + " " + word;
      if (fits(candidate)) {
        line = candidate;
        continue;
      }
      if (!line.empty()) {
        TrimRight(line);
        lines.push_back(line);
      }
      // A word wider than the line stands whole on a line of its own (the
      // line is shrunk to fit when it is drawn).
      line = word;
    }
    TrimRight(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

void CheckConnections(const Report& report, const Connections& connections) {
  NullMeasurer measure;
  Evaluator(report, {}, connections, measure).Check();
}

Document LayOut(const Report& report, const Parameters& parameters, const Connections& connections,
                TextMeasurer& measure, const std::function<void(int page)>& onPage) {
  Evaluator eval(report, parameters, connections, measure);
  eval.Check();
  eval.RewindAll();
  const std::vector<Element> body = BodyBuilder(report, eval).Build();
  int guess = 0;
  for (int pass = 1;; ++pass) {
    Paginator pages(report, eval, guess, pass == 1 ? &onPage : nullptr);
    pages.Run(body);
    const int count = pages.PageCount();
    if (!report.usesPageCount || count == guess || pass == kMaxPasses) return pages.Finish(count);
    guess = count;
  }
}

}  // namespace platform::report
