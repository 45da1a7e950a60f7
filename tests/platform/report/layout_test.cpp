/*
 * Tests `LayOut`, which turns a report of a `Project` into a `Document` of pages of drawing
 * operations, and `WrapText`, which breaks a text into lines. The report is read from JSON by
 * `ProjectOf` and filled from `TableRows` connections and named parameters. `FixedMeasurer` gives
 * every text a predictable width, so positions can be checked to the point. As the expected
 * positions show, a page is 612 by 792 points with 36-point margins, a plain band is 12 points
 * high, and the body runs from 36 to 756 unless page headers and footers take room. The tests
 * cover page flow, groups and sums, keeping bands together, wrapping and shrinking text,
 * visibility rules, formats, totals, and the errors raised for data a report cannot read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/conversions.h"
#include "platform/report/layout.h"
#include "tests/platform/report/report_test_support.h"

namespace platform::report {
namespace {

using testing::AllTexts;
using testing::FindText;
using testing::FixedMeasurer;
using testing::N;
using testing::ProjectOf;
using testing::T;
using testing::TableRows;
using testing::Texts;

// Rows "row 1" to "row n" in the field "name".
TableRows NumberedRows(int n) {
  // Each row holds one text value, so "row 1" to "row n" can be found by their text.
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= n; ++i) rows.push_back({T("row " + std::to_string(i))});
  return TableRows({"name"}, rows);
}

class LayoutTest : public ::testing::Test {
 protected:
  // Lays out the project's first report. The argument order differs from `LayOut`, which takes
  // parameters before connections.
  Document Lay(const Project& project, Connections connections = {}, Parameters parameters = {}) {
    return LayOut(project.reports.at(0), parameters, connections, measure_);
  }
  FixedMeasurer measure_;
};

// Page header and footer 20 points each: the body runs from 56 to 736, room
// for 34 bands of 20 points.
const char* kFramedRows = R"({"name": "R",
  "pageHeader": {"height": 20, "items": [{"type": "text", "width": 200, "text": "Header"}]},
  "pageFooter": {"height": 20, "items": [{"type": "text", "x": 340, "width": 200, "align": "right",
                                          "text": "Page {page} of {pages}"}]},
  "body": [{"type": "detail", "connection": "Rows",
            "row": {"height": 20, "items": [{"type": "text", "width": 200, "text": "{field:Rows.name}"}]}}]})";

// With a 20-point page header and footer, 34 rows fit on a page. 100 rows fill 34, then 34, then
// 32, which makes 3 pages.
TEST_F(LayoutTest, RowsFlowOntoNewPagesAndEveryPageShowsItsNumberOfTheCount) {
  TableRows rows = NumberedRows(100);
  const Document doc = Lay(ProjectOf(kFramedRows), {{"Rows", &rows}});
  EXPECT_EQ(doc.width, 612);  // US Letter
  EXPECT_EQ(doc.height, 792);
  ASSERT_EQ(doc.pages.size(), 3u);
  int page = 0;
  // `FindText` reports through `page` which page, counting from 1, holds the text.
  const TextOp* first = FindText(doc, "row 1", &page);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(first->x, 36);
  EXPECT_EQ(first->y, 56);
  // Row 34 is the last on page 1: 56 + 33 × 20 = 716, so it ends exactly at 736.
  EXPECT_EQ(FindText(doc, "row 34", &page)->y, 716);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(FindText(doc, "row 35", &page)->y, 56);
  EXPECT_EQ(page, 2);
  FindText(doc, "row 100", &page);
  EXPECT_EQ(page, 3);
  for (int p = 1; p <= 3; ++p) {
    // The page header's text comes first and the footer's last on every page, so `{pages}` already
    // shows the final count while page 1 is laid out.
    const std::vector<std::string> texts = Texts(doc.pages[static_cast<std::size_t>(p - 1)]);
    EXPECT_EQ(texts.front(), "Header");
    EXPECT_EQ(texts.back(), "Page " + std::to_string(p) + " of 3");
  }
  const TextOp* footer = FindText(doc, "Page 3 of 3");
  // The footer band starts where the body ends, at 736, and its item's x of 340 is offset by the
  // 36-point margin, giving 376.
  EXPECT_EQ(footer->y, 736);
  EXPECT_EQ(footer->x, 376);
  EXPECT_EQ(footer->align, Align::Right);
  // Every row once, in order.
  std::vector<std::string> names;
  for (const std::string& text : AllTexts(doc))
    if (text.starts_with("row ")) names.push_back(text);
  ASSERT_EQ(names.size(), 100u);
  EXPECT_EQ(names[41], "row 42");
}

// The footer's height depends on its own text, so the page count can only be settled by laying out
// again until the count holds.
TEST_F(LayoutTest, APageCountThatChangesTheFooterIsLaidOutAgainUntilItHolds) {
  // "Page 9 of 12" fits the footer's 60 points on one line, "Page 10 of 12"
  // takes two, which shortens pages 10 and on: the count the first pass
  // guesses is not the count the pages come to.
  TableRows rows = NumberedRows(400);
  const Document doc = Lay(ProjectOf(R"({"name": "R",
    "pageFooter": {"items": [{"type": "text", "x": 480, "width": 60, "text": "Page {page} of {pages}"}]},
    "body": [{"type": "detail", "connection": "Rows",
              "row": {"height": 20, "items": [{"type": "text", "width": 200, "text": "{field:Rows.name}"}]}}]})"),
                           {{"Rows", &rows}});
  // The expected count is the document's own page count. Every footer must agree with it, whatever
  // number the passes settled on.
  const std::string count = std::to_string(doc.pages.size());
  ASSERT_GE(doc.pages.size(), 10u);
  for (std::size_t p = 0; p < doc.pages.size(); ++p) {
    std::string footer;
    double footerTop = 1e9, bodyBottom = 0;
    for (const DrawOp& op : doc.pages[p].ops) {
      const auto& text = std::get<TextOp>(op);
      // The footer item has x = 480, which is 516 after the 36-point margin. Every other text here
      // is a row.
      if (text.x == 516) {
        // A footer that wrapped yields several text operations. Joining them with blanks rebuilds
        // the whole footer text.
        footer += footer.empty() ? text.text : " " + text.text;
        footerTop = std::min(footerTop, text.y);
      } else {
        // Each row is 20 points high, so its bottom is its top plus 20.
        bodyBottom = std::max(bodyBottom, text.y + 20);
      }
    }
    EXPECT_EQ(footer, "Page " + std::to_string(p + 1) + " of " + count);
    EXPECT_LE(bodyBottom, footerTop) << "page " << p + 1;
    // From page 10 on, the footer takes two 12-point lines, 24 points, instead of one. Either way
    // it must end by 756, the bottom margin.
    EXPECT_LE(footerTop + (p + 1 >= 10 ? 24 : 12), 756) << "page " << p + 1;
  }
}

// One detail with a group on `etype`, and a plain band after it, test group headers, footers, sums
// and where the connection stands afterwards.
TEST_F(LayoutTest, GroupsHaveHeadersFootersAndSums) {
  TableRows rows({"etype", "expense", "amount"}, {{T("(a) Housing"), T("Rent"), N(1000)},
                                                   {T("(a) Housing"), T("Insurance"), N(50.5)},
                                                   {T("(b) Utilities"), T("Gas"), N(20.25)},
                                                   {T("(b) Utilities"), T("Water"), Value::Null()}});
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [{"type": "detail", "connection": "Rows",
    "header": {"items": [{"type": "text", "width": 200, "text": "II. Expenses"}]},
    "groups": [{"key": "etype",
                "header": {"items": [{"type": "text", "width": 200, "text": "{field:Rows.etype}"}]},
                "footer": {"items": [{"type": "text", "width": 300,
                  "text": "Total {field:Rows.etype} to {field:Rows.expense}: {sum:Rows.amount|#,##0.00}"}]}}],
    "row": {"items": [{"type": "text", "x": 20, "width": 200, "text": "{field:Rows.expense}"},
                      {"type": "text", "x": 400, "width": 140, "align": "right", "text": "{field:Rows.amount|#,##0.00}"}]},
    "footer": {"items": [{"type": "text", "width": 300, "text": "All: {sum:Rows.amount|#,##0.00}"}]}},
    {"type": "band", "items": [{"type": "text", "width": 300, "text": "after: {field:Rows.expense}"}]}]})"),
                           {{"Rows", &rows}});
  // The null amount of "Water" is left out of both sums. The group total is 20.25, and the grand
  // total is 1000 + 50.5 + 20.25 = 1070.75.
  ASSERT_EQ(doc.pages.size(), 1u);
  // The footers show the sums of their rows and the group's last row; the
  // connection is back on its first row after the detail.
  EXPECT_EQ(Texts(doc.pages[0]),
            (std::vector<std::string>{"II. Expenses", "(a) Housing", "Rent", "1,000.00", "Insurance", "50.50",
                                      "Total (a) Housing to Insurance: 1,050.50", "(b) Utilities", "Gas", "20.25",
                                      "Water", "Total (b) Utilities to Water: 20.25", "All: 1,070.75",
                                      "after: Rent"}));
  // One band after the other, 12 points each.
  EXPECT_EQ(FindText(doc, "II. Expenses")->y, 36);
  // With no height given, each band is one 12-point line, so the group header follows the detail
  // header 12 points lower.
  EXPECT_EQ(FindText(doc, "(a) Housing")->y, 48);
  EXPECT_EQ(FindText(doc, "Rent")->y, 60);
  // The row item's x of 20 plus the 36-point margin gives 56.
  EXPECT_EQ(FindText(doc, "Rent")->x, 56);
  // "All" is the tenth band: detail header, then group A's header, 2 rows and footer, then group
  // B's header, 2 rows and footer, then this one.
  EXPECT_EQ(FindText(doc, "All: 1,070.75")->y, 36 + 9 * 12);
}

TEST_F(LayoutTest, AnEmptyDetailShowsItsHeaderItsEmptyBandAndItsFooter) {
  // The connection has a field but no rows, which makes the detail print its `empty` band instead
  // of rows.
  TableRows rows({"amount"}, {});
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [{"type": "detail", "connection": "Rows",
    "header": {"items": [{"type": "text", "width": 200, "text": "Schedule A"}]},
    "row": {"items": [{"type": "text", "width": 200, "text": "{field:Rows.amount}"}]},
    "empty": {"items": [{"type": "text", "width": 200, "text": "- none -"}]},
    "footer": {"items": [{"type": "text", "width": 200, "text": "Total {sum:Rows.amount|#,##0.00}"}]}}]})"),
                           {{"Rows", &rows}});
  // The sum over no rows still prints, as 0.00.
  EXPECT_EQ(AllTexts(doc), (std::vector<std::string>{"Schedule A", "- none -", "Total 0.00"}));
}

// 600 points of filler leave 120 points of the 720 on page 1.
std::string AfterFiller(const std::string& detail) {
  // Builds a report whose first band is 600 points of empty space, then the given detail, so only
  // 120 points remain on page 1.
  return R"({"name": "R", "body": [{"type": "band", "height": 600}, )" + detail + "]}";
}

// Runs the same report twice, without and with `keepTogether`, to compare where group A lands.
TEST_F(LayoutTest, AGroupKeptTogetherMovesWholeToTheNextPage) {
  std::vector<std::vector<Value>> values;
  for (int i = 1; i <= 6; ++i) values.push_back({T("A"), T("a" + std::to_string(i))});
  for (int i = 1; i <= 6; ++i) values.push_back({T("B"), T("b" + std::to_string(i))});
  const std::string group = R"({"type": "detail", "connection": "Rows",
    "groups": [{"key": "k", %KEEP%
                "header": {"height": 20, "items": [{"type": "text", "width": 100, "text": "group {field:Rows.k}"}]}}],
    "row": {"height": 20, "items": [{"type": "text", "width": 100, "text": "{field:Rows.name}"}]}})";
  for (bool keep : {false, true}) {
    std::string detail = group;
    // Replaces the six-character marker with the option, or with nothing, so one JSON text serves
    // both runs.
    detail.replace(detail.find("%KEEP%"), 6, keep ? R"("keepTogether": true,)" : "");
    TableRows rows({"k", "name"}, values);
    const Document doc = Lay(ProjectOf(AfterFiller(detail)), {{"Rows", &rows}});
    int page = 0;
    // Group A (140 points) does not fit the 120 left on page 1.
    FindText(doc, "group A", &page);
    // Without keeping, the header and a1 to a5 fill the 120 points (20 + 5 × 20), and only a6 goes
    // over.
    EXPECT_EQ(page, keep ? 2 : 1) << "keepTogether " << keep;
    FindText(doc, "a5", &page);
    EXPECT_EQ(page, keep ? 2 : 1) << "keepTogether " << keep;
    FindText(doc, "a6", &page);
    EXPECT_EQ(page, 2);
    // With keeping, page 2 holds both groups: 14 bands of 20, so b6 is at 36 + 13 × 20. Without
    // it, page 2 starts at a6, so b6 is the 8th band, at 36 + 7 × 20.
    EXPECT_EQ(FindText(doc, "b6", &page)->y, keep ? 36 + 13 * 20 : 36 + 7 * 20);
  }
}

TEST_F(LayoutTest, AHeaderIsNeverLeftAloneAtTheFootOfAPage) {
  // 700 points of filler leave room for the header, not for its first row.
  TableRows rows = NumberedRows(3);
  // 700 points of filler leave 56. The heading and the detail header (40 points) fit, but not the
  // first row too. The `keepWithNext` heading and the header, which stays with its first row,
  // therefore both move to page 2.
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [{"type": "band", "height": 700},
    {"type": "band", "height": 20, "keepWithNext": true, "items": [{"type": "text", "width": 100, "text": "IV. Assets"}]},
    {"type": "detail", "connection": "Rows",
     "header": {"height": 20, "items": [{"type": "text", "width": 100, "text": "Schedule"}]},
     "row": {"height": 20, "items": [{"type": "text", "width": 100, "text": "{field:Rows.name}"}]}}]})"),
                           {{"Rows", &rows}});
  int page = 0;
  EXPECT_EQ(FindText(doc, "IV. Assets", &page)->y, 36);
  EXPECT_EQ(page, 2);
  EXPECT_EQ(FindText(doc, "Schedule", &page)->y, 56);
  EXPECT_EQ(FindText(doc, "row 1", &page)->y, 76);
}

// The 120 points page 1 leaves hold a detail's rows exactly, not its
// total: the last row goes over with the total (and a group's last row and
// footer with the total after them); the rows before stay.
TEST_F(LayoutTest, ATotalIsNeverLeftAloneAtTheTopOfAPage) {
  // Each case gives the rows of group "A", the row that ends page 1's room, and the texts expected
  // on page 2.
  struct Case {
    const char* name;
    const char* groups;  // the detail's groups
    int rows;            // all of group "A"
    const char* lastRow;
    std::vector<std::string> secondPage;
  };
  const Case cases[] = {
      {"rows only", "", 5, "a5", {"a5", "Total 15"}},
      {"with a group footer",
       R"("groups": [{"key": "k",
          "header": {"height": 20, "items": [{"type": "text", "width": 100, "text": "group {field:Rows.k}"}]},
          "footer": {"height": 20, "items": [{"type": "text", "width": 100, "text": "Sub {sum:Rows.n}"}]}}],)",
       3, "a3", {"a3", "Sub 6", "Total 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Value>> values;
    // `n` counts 1, 2, 3 and so on, so the sum over the rows is known. Five rows sum to 15 and
    // three to 6.
    for (int i = 1; i <= c.rows; ++i) values.push_back({T("A"), T("a" + std::to_string(i)), N(i)});
    TableRows rows({"k", "name", "n"}, values);
    const std::string detail = std::string(R"({"type": "detail", "connection": "Rows", )") + c.groups + R"(
      "header": {"height": 20, "items": [{"type": "text", "width": 100, "text": "Schedule"}]},
      "row": {"height": 20, "items": [{"type": "text", "width": 100, "text": "{field:Rows.name}"}]},
      "footer": {"height": 20, "items": [{"type": "text", "width": 100, "text": "Total {sum:Rows.n}"}]}})";
    const Document doc = Lay(ProjectOf(AfterFiller(detail)), {{"Rows", &rows}});
    ASSERT_EQ(doc.pages.size(), 2u);
    EXPECT_EQ(Texts(doc.pages[1]), c.secondPage);
    EXPECT_EQ(FindText(doc, c.lastRow)->y, 36);
    const std::vector<std::string> first = Texts(doc.pages[0]);
    EXPECT_EQ(first.front(), "Schedule");
    // Page 1 keeps the header and every row but the last. The group case also keeps its group
    // header. For example, 5 rows give "Schedule" and a1 to a4, five texts.
    EXPECT_EQ(first.size(), static_cast<std::size_t>(c.rows) + (*c.groups != 0 ? 1 : 0));
  }
}

// `repeatHeader` makes the detail header start each following page before the rows continue.
TEST_F(LayoutTest, ARepeatedHeaderOpensEachPageTheRowsContinueOn) {
  TableRows rows = NumberedRows(40);
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [{"type": "detail", "connection": "Rows",
    "repeatHeader": true,
    "header": {"height": 20, "items": [{"type": "text", "width": 100, "text": "Description"}]},
    "row": {"height": 20, "items": [{"type": "text", "width": 100, "text": "{field:Rows.name}"}]}}]})"),
                           {{"Rows", &rows}});
  // Header plus 35 rows fill page 1's 720 points exactly (20 + 35 × 20), so row 36 starts page 2.
  ASSERT_EQ(doc.pages.size(), 2u);
  const std::vector<std::string> second = Texts(doc.pages[1]);
  ASSERT_GE(second.size(), 2u);
  EXPECT_EQ(second[0], "Description");
  EXPECT_EQ(second[1], "row 36");
  // The second operation on page 2 is row 36. It sits 20 points down, below the repeated header.
  EXPECT_EQ(std::get<TextOp>(doc.pages[1].ops[1]).y, 56);
}

TEST_F(LayoutTest, TextWrapsAtBlanksAndGrowsItsBand) {
  // Shows wrapping at blanks, an over-wide word, an explicit line break, a text with wrapping off,
  // and a line and a box that stretch with their band.
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [
    {"type": "band", "height": 12, "items": [{"type": "text", "width": 50, "text": "alpha beta gamma delta"},
                                            {"type": "text", "x": 100, "width": 50, "text": "abcdefghijklmnop"},
                                            {"type": "text", "x": 200, "width": 50, "text": "one\ntwo"},
                                            {"type": "text", "x": 300, "width": 50, "wrap": false,
                                             "text": "no wrap at all here"},
                                            {"type": "line", "x1": 400, "y1": 0, "x2": 400, "y2": 1, "stretch": true},
                                            {"type": "box", "x": 410, "y": 6, "width": 20, "height": 1,
                                             "stretch": true, "fill": "#808080"}]},
    {"type": "band", "items": [{"type": "text", "width": 50, "text": "next"}]}]})"));
  ASSERT_EQ(doc.pages.size(), 1u);
  EXPECT_EQ(Texts(doc.pages[0]), (std::vector<std::string>{"alpha beta", "gamma", "delta", "abcdefghijklmnop", "one",
                                                            "two", "no wrap at all here", "next"}));
  // "delta" is the third line of its item, two 12-point lines below the band top.
  EXPECT_EQ(FindText(doc, "delta")->y, 36 + 24);
  // A word wider than its column is not cut: it is shrunk on its line.
  EXPECT_EQ(FindText(doc, "abcdefghijklmnop")->y, 36);
  EXPECT_LT(FindText(doc, "abcdefghijklmnop")->font.size, 10);
  // The band grew to the three lines: 36 points.
  EXPECT_EQ(FindText(doc, "next")->y, 36 + 36);
  const auto& line = std::get<LineOp>(doc.pages[0].ops[7]);
  // A stretched line reaches the bottom of the grown band. Its end y goes from 1 to 72, the band's
  // new bottom (36 + 36).
  EXPECT_EQ(line, (LineOp{436, 36, 436, 72, 0.5}));
  const auto& box = std::get<BoxOp>(doc.pages[0].ops[8]);
  // The stretched box keeps its top, 36 + 6 = 42, and grows down to the band bottom: 72 - 42 = 30
  // points high.
  EXPECT_EQ(box, (BoxOp{446, 42, 20, 30, 0.5, 0x808080}));
}

TEST_F(LayoutTest, ABandTallerThanAPageGoesOnAcrossPagesLineByLine) {
  std::string lines;
  // Joins 100 lines with a `\n` escape, which the JSON text turns into line breaks.
  for (int i = 1; i <= 100; ++i) lines += (i > 1 ? "\\n" : "") + std::string("line ") + std::to_string(i);
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [{"type": "band", "height": 10},
    {"type": "band", "items": [{"type": "box", "x": 0, "y": 0, "width": 540, "height": 1, "stretch": true},
                               {"type": "text", "x": 10, "width": 200, "text": ")" + lines + R"("}]}]})"));
  // 1200 points of text below 10 points of band: 59 lines on page 1 (the
  // 60th would cross the foot), 41 on page 2.
  ASSERT_EQ(doc.pages.size(), 2u);
  const std::vector<std::string> all = AllTexts(doc);
  ASSERT_EQ(all.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(all[static_cast<std::size_t>(i)], "line " + std::to_string(i + 1));
  int page = 0;
  EXPECT_EQ(FindText(doc, "line 59", &page)->y, 46 + 58 * 12);
  EXPECT_EQ(page, 1);
  EXPECT_EQ(FindText(doc, "line 60", &page)->y, 36);
  EXPECT_EQ(page, 2);
  // The box is cut where the text is: its parts meet.
  const auto& top = std::get<BoxOp>(doc.pages[0].ops[0]);
  const auto& bottom = std::get<BoxOp>(doc.pages[1].ops[0]);
  EXPECT_EQ(top.y, 46);
  // Each part of the cut box is as tall as the lines on its page: 59 and 41 lines of 12 points.
  EXPECT_EQ(top.height, 59 * 12);
  EXPECT_EQ(bottom.y, 36);
  EXPECT_EQ(bottom.height, 41 * 12);
}

// A heading kept with a band taller than a page keeps with that band's first
// line: with room for the heading but not for the line after it, both go to
// the next page.
TEST_F(LayoutTest, AHeadingKeepsWithTheFirstLineOfABandTallerThanAPage) {
  std::string lines;
  for (int i = 1; i <= 80; ++i) lines += (i > 1 ? "\\n" : "") + std::string("line ") + std::to_string(i);
  // The fillers leave 20, 24 and 30 points. The first is room for the heading alone, the second is
  // room for the heading and one line exactly, and the third is room to spare. In every case the
  // first line must follow the heading directly.
  for (const double filler : {700.0, 696.0, 690.0}) {
    SCOPED_TRACE(filler);
    const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [{"type": "band", "height": )" +
                                       std::to_string(filler) + R"(},
      {"type": "band", "keepWithNext": true, "items": [{"type": "text", "width": 200, "text": "HEADING"}]},
      {"type": "band", "items": [{"type": "text", "x": 10, "width": 200, "text": ")" + lines + R"("}]}]})"));
    int headingPage = 0, linePage = 0;
    const TextOp* heading = FindText(doc, "HEADING", &headingPage);
    const TextOp* first = FindText(doc, "line 1", &linePage);
    ASSERT_TRUE(heading && first);
    EXPECT_EQ(headingPage, linePage);
    EXPECT_EQ(first->y, heading->y + 12);
    // The page the heading would have ended holds nothing else after it.
    EXPECT_EQ(AllTexts(doc).size(), 81u);
  }
}

// A page break before the very first band must not leave page 1 blank.
TEST_F(LayoutTest, PageBreaksComeBeforeTheirBandsButNeverMakeABlankPage) {
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [
    {"type": "band", "pageBreakBefore": true, "items": [{"type": "text", "width": 50, "text": "first"}]},
    {"type": "band", "pageBreakBefore": true, "items": [{"type": "text", "width": 50, "text": "second"}]}]})"));
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(Texts(doc.pages[0]), std::vector<std::string>{"first"});
  EXPECT_EQ(Texts(doc.pages[1]), std::vector<std::string>{"second"});
}

TEST_F(LayoutTest, HiddenBandsAndItemsTakeNoRoom) {
  // The note field is null, so a visibility rule testing it for emptiness sees it as empty.
  TableRows general({"matter", "explisted", "note"}, {{T("Smith v. Smith"), T("monthly"), Value::Null()}});
  const Document doc = Lay(
      ProjectOf(R"({"name": "R",
    "pageHeader": {"items": [{"type": "text", "width": 200, "visible": {"page": "first"}, "text": "Statement"}]},
    "body": [
    {"type": "band", "height": 20, "visible": {"param": "r_sep", "equals": "X"},
     "items": [{"type": "text", "width": 100, "text": "separated"}]},
    {"type": "band", "height": 20, "items": [
      {"type": "text", "width": 20, "text": "{param:r_expmth}"},
      {"type": "text", "x": 30, "width": 100, "visible": {"field": "General.note", "empty": false}, "text": "note"},
      {"type": "text", "x": 140, "width": 100, "visible": {"field": "General.explisted", "notEquals": "weekly"},
       "text": "not weekly"},
      {"type": "text", "x": 250, "width": 100,
       "visible": {"all": [{"field": "General.matter", "equals": "Smith v. Smith"},
                           {"not": {"param": "r_sep", "empty": false}}]},
       "text": "{field:General.matter}"},
      {"type": "text", "x": 360, "width": 100,
       "visible": {"any": [{"field": "General.matter", "equals": "smith v. smith"}, {"param": "r_expmth", "empty": true}]},
       "text": "letter case"}]},
    {"type": "band", "pageBreakBefore": true, "items": [{"type": "text", "width": 50, "text": "end"}]}]})",
                R"(["r_sep", "r_expmth"])"),
      {{"General", &general}}, {{"r_sep", ""}, {"r_expmth", "X"}});
  ASSERT_EQ(doc.pages.size(), 2u);
  // "separated" is hidden because `r_sep` is empty. "note" is hidden because its field is empty.
  // "letter case" is hidden because `equals` compares letter case exactly and `r_expmth` is not
  // empty.
  EXPECT_EQ(Texts(doc.pages[0]), (std::vector<std::string>{"Statement", "X", "not weekly", "Smith v. Smith"}));
  EXPECT_EQ(Texts(doc.pages[1]), std::vector<std::string>{"end"});
  // The hidden band before took no room: the marks stand under the header.
  EXPECT_EQ(FindText(doc, "X")->y, 48);
  // A hidden header item leaves its band's height: none here.
  EXPECT_EQ(FindText(doc, "end")->y, 36);
}

// Lays the same report out under two format settings, to show that numbers and dates follow them.
TEST_F(LayoutTest, ValuesShowByTheirKindAndTheRegionalSettings) {
  TableRows rows({"amount", "plain", "count", "agreed", "declined", "signed", "empty"},
                 {{N(1234567.891), N(2.5), N(3), Value::Boolean(true), Value::Boolean(false),
                   Value::Date(EncodeDate(2024, 3, 7)), Value::Null()}});
  const std::string report = R"({"name": "R", "body": [{"type": "band", "items": [
    {"type": "text", "width": 100, "text": "[{field:Rows.amount|#,##0.00}]"},
    {"type": "text", "x": 100, "width": 100, "text": "[{field:Rows.plain}]"},
    {"type": "text", "x": 200, "width": 100, "text": "[{field:Rows.count}]"},
    {"type": "text", "x": 300, "width": 50, "text": "[{field:Rows.agreed}{field:Rows.declined}]"},
    {"type": "text", "x": 350, "width": 100, "text": "[{field:Rows.signed}]"},
    {"type": "text", "x": 450, "width": 90, "text": "[{field:Rows.empty|#,##0.00}]"}]}]})";
  {
    testing::ScopedFormats us(FormatSettings{});
    const Document doc = Lay(ProjectOf(report), {{"Rows", &rows}});
    // True prints "X" and false nothing. A null value prints nothing, even with a number format.
    EXPECT_EQ(AllTexts(doc), (std::vector<std::string>{"[1,234,567.89]", "[2.5]", "[3]", "[X]", "[03/07/2024]", "[]"}));
  }
  // With a decimal comma, thousands are grouped by dots and dates change order to day, month,
  // year.
  testing::ScopedFormats comma(testing::DecimalComma());
  const Document doc = Lay(ProjectOf(report), {{"Rows", &rows}});
  EXPECT_EQ(AllTexts(doc), (std::vector<std::string>{"[1.234.567,89]", "[2,5]", "[3]", "[X]", "[07.03.2024]", "[]"}));
}

TEST_F(LayoutTest, ANonAsciiValueReachesThePageAsUnicode) {
  // The value is code-page bytes, not UTF-8.
  TableRows rows({"name"}, {{T("Jos\xE9 M\xFCller \x80")}});  // code page 1252
  const Document doc = Lay(ProjectOf(R"({"name": "R", "body": [{"type": "band", "items": [
    {"type": "text", "width": 300, "text": "\u00a7 {field:Rows.name}"}]}]})"),
                           {{"Rows", &rows}});
  // The whole text reaches the page as UTF-8, both the character from the JSON escape and the
  // code-page characters of the field.
  EXPECT_EQ(AllTexts(doc), std::vector<std::string>{"\xC2\xA7 Jos\xC3\xA9 M\xC3\xBCller \xE2\x82\xAC"});
}

// Outside the detail that walks it, a connection shows its first row. This holds in the page
// header on every page and in bands after the detail.
TEST_F(LayoutTest, FieldsOutsideTheirDetailShowTheConnectionsFirstRow) {
  TableRows general({"matter"}, {{T("Doe")}});
  TableRows rows = NumberedRows(40);
  const Document doc = Lay(ProjectOf(R"({"name": "R",
    "pageHeader": {"items": [{"type": "text", "width": 200, "text": "Matter {field:General.matter}"}]},
    "body": [{"type": "detail", "connection": "Rows",
              "row": {"height": 20, "items": [{"type": "text", "width": 200, "text": "{field:Rows.name}"}]}},
             {"type": "band", "items": [{"type": "text", "width": 200, "text": "first {field:Rows.name}"}]}]})"),
                           {{"Rows", &rows}, {"General", &general}});
  // 40 rows of 20 points after the 12-point page header overflow page 1, so the header is checked
  // on a second page too.
  ASSERT_EQ(doc.pages.size(), 2u);
  EXPECT_EQ(Texts(doc.pages[0]).front(), "Matter Doe");
  EXPECT_EQ(Texts(doc.pages[1]).front(), "Matter Doe");
  EXPECT_EQ(Texts(doc.pages[1]).back(), "first row 1");
}

TEST_F(LayoutTest, RefusesConnectionsAndFieldsTheReportCannotRead) {
  const Project project = ProjectOf(R"({"name": "R", "body": [{"type": "detail", "connection": "Rows",
    "row": {"items": [{"type": "text", "width": 100, "text": "{field:Rows.name}"}]},
    "footer": {"items": [{"type": "text", "width": 100, "text": "{sum:Rows.name}"}]}}]})");
  TableRows rows = NumberedRows(2);
  TableRows other({"title"}, {{T("x")}});
  struct Case {
    Connections connections;
    std::string message;
  };
  // The first two cases show that a missing connection and a null one give the same error. The
  // last shows that a sum needs a number field.
  const Case cases[] = {
      {{}, "The report \"R\" reads the connection \"Rows\", which has no data"},
      {{{"Rows", nullptr}}, "The report \"R\" reads the connection \"Rows\", which has no data"},
      {{{"Rows", &other}}, "The connection \"Rows\" has no field \"name\""},
      {{{"Rows", &rows}}, "The field \"name\" of the connection \"Rows\" is not a number and cannot be summed"},
  };
  for (const Case& c : cases) {
    try {
      Lay(project, c.connections);
      // Reaching this line means layout did not throw, and the case's message says which error was
      // expected.
      ADD_FAILURE() << "laid out: " << c.message;
    } catch (const ReportError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST_F(LayoutTest, ReportsTheFirstPassPageByPage) {
  TableRows rows = NumberedRows(100);
  std::vector<int> started;
  // The callback gets each page number as the first pass starts it. The 100 framed rows make pages
  // 1 to 3.
  LayOut(ProjectOf(kFramedRows).reports[0], {}, {{"Rows", &rows}}, measure_,
         [&](int page) { started.push_back(page); });
  EXPECT_EQ(started, (std::vector<int>{1, 2, 3}));
}

TEST(WrapText, BreaksAtBlanksAndLineBreaksAndNeverInsideAWord) {
  FixedMeasurer measure;
  const Font font{"Sans", 10};
  struct Case {
    std::string text;
    double width;
    std::vector<std::string> lines;
  };
  // The widths are in points of the fixed measurer, where each character of a word counts alike.
  // For example, "alpha" is 25 points.
  const Case cases[] = {
      {"", 50, {}},
      {"short", 50, {"short"}},
      {"alpha beta gamma", 50, {"alpha beta", "gamma"}},
      {"alpha  beta", 30, {"alpha", "beta"}},
      {"a\r\n\nb", 50, {"a", "", "b"}},
      {"trailing\n", 50, {"trailing"}},
      // A word wider than the line stands whole on a line of its own.
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 10, {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}},
      {"x", 1, {"x"}},
      {"ML-3345-2/21", 30, {"ML-3345-2/21"}},
      {"corporate partnership", 35, {"corporate", "partnership"}},
      {"Total 1,250,000.00", 60, {"Total", "1,250,000.00"}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.width, font, measure), c.lines) << c.text;
}

// A word wider than its column keeps its characters on one line, in a font
// shrunk to the column; text that fits keeps the item's font.
TEST_F(LayoutTest, AWordWiderThanItsColumnIsShrunkNeverCut) {
  // The three items are a wrapping text whose words are each too wide, a non-wrapping code, and a
  // right-aligned parameter.
  const Project project = ProjectOf(R"({"name": "R", "body": [
    {"type": "band", "height": 12, "items": [
      {"type": "text", "width": 40, "text": "corporate partnership"},
      {"type": "text", "x": 100, "width": 30, "text": "ML-3345-2/21", "wrap": false},
      {"type": "text", "x": 200, "width": 60, "text": "{param:amount}", "align": "right"}]}]})",
                                    R"(["amount"])");
  const Document doc = Lay(project, {}, {{"amount", "999,999,999.99"}});
  struct Case {
    const char* text;
    double size;
  };
  // Each expected size is 10 scaled by the column width over the word's width at size 10. For
  // example, "corporate" is 45 points wide, so in 40 points it gets 10 × 40 / 45 ≈ 8.89.
  for (const Case c : {Case{"corporate", 10 * 40.0 / 45}, Case{"partnership", 10 * 40.0 / 55},
                       Case{"ML-3345-2/21", 10 * 30.0 / 60}, Case{"999,999,999.99", 10 * 60.0 / 70}}) {
    const TextOp* op = FindText(doc, c.text);
    ASSERT_NE(op, nullptr) << c.text;
    EXPECT_NEAR(op->font.size, c.size, 0.01) << c.text;
    // Whatever the rounding, the shrunk text must measure no wider than its item, with a tiny
    // allowance for floating point.
    EXPECT_LE(measure_.Width(op->font, op->text), op->width + 1e-9) << c.text;
  }
  EXPECT_EQ(AllTexts(doc).size(), 4u);
  const Document fits = Lay(project, {}, {{"amount", "1.00"}});
  // A value that fits its column keeps the item's font size of 10.
  EXPECT_EQ(FindText(fits, "1.00")->font.size, 10);
}

// Totals over several details add and subtract the rows the details print;
// a total shows what has been walked where it stands, and the document's
// title takes its references.
TEST_F(LayoutTest, TotalsAddAndSubtractTheRowsOfSeveralDetails) {
  // `worth` adds and subtracts other totals. The third argument lists the connections the report
  // knows, including the title's `Who`.
  const Project project = ProjectOf(R"({"name": "R", "title": "Worth of {field:Who.name}",
    "totals": [{"name": "assets", "add": ["Cash.amt", "Homes.value"]},
               {"name": "debts", "add": ["Loans.amount"]},
               {"name": "worth", "add": ["assets"], "subtract": ["debts"]}],
    "body": [
      {"type": "detail", "connection": "Cash", "row": {"height": 10, "items": [{"type": "text", "width": 100, "text": "{field:Cash.amt|0.00}"}]}},
      {"type": "band", "height": 10, "items": [{"type": "text", "width": 300, "text": "so far {total:assets|#,##0.00}"}]},
      {"type": "detail", "connection": "Homes", "row": {"height": 10, "items": []}},
      {"type": "detail", "connection": "Loans", "row": {"height": 10, "items": []}},
      {"type": "detail", "connection": "Hidden", "visible": {"param": "show", "equals": "X"},
       "row": {"height": 10, "items": []}},
      {"type": "band", "height": 10, "items": [
        {"type": "text", "width": 300, "text": "assets {total:assets|#,##0.00} debts {total:debts|#,##0.00}"},
        {"type": "text", "y": 10, "width": 300, "text": "worth {total:worth|#,##0.00;-#,##0.00}"}]}]})",
                                    R"(["show"])", R"(["Who", "Cash", "Homes", "Loans", "Hidden"])");
  TableRows who({"name"}, {{T("Doe v. Doe")}});
  // The null amount is skipped, so Cash adds up to 100.25 + 0.5 = 100.75.
  TableRows cash({"amt"}, {{N(100.25)}, {Value::Null()}, {N(0.5)}});
  TableRows homes({"value"}, {{N(1250000)}});
  TableRows loans({"amount"}, {{N(2000000)}, {N(1.75)}});
  TableRows hidden({"value"}, {{N(5)}});
  // Every listed connection must be supplied, including the one read only by a hidden detail.
  const Document doc = Lay(project, {{"Who", &who}, {"Cash", &cash}, {"Homes", &homes}, {"Loans", &loans}, {"Hidden", &hidden}});
  EXPECT_EQ(doc.title, "Worth of Doe v. Doe");
  // After the Cash detail only, `assets` holds just the cash, 100.75. Homes is walked later in the
  // body.
  EXPECT_NE(FindText(doc, "so far 100.75"), nullptr);
  EXPECT_NE(FindText(doc, "assets 1,250,100.75 debts 2,000,001.75"), nullptr);
  // 1,250,100.75 - 2,000,001.75 = -749,901.00. The negative section of the format prints the
  // minus.
  EXPECT_NE(FindText(doc, "worth -749,901.00"), nullptr);
}

TEST_F(LayoutTest, ATotalOfTextIsRefused) {
  const Project project = ProjectOf(R"({"name": "R", "totals": [{"name": "t", "add": ["Rows.name"]}],
    "body": [{"type": "detail", "connection": "Rows", "row": {"height": 10, "items": []}}]})");
  TableRows rows = NumberedRows(2);
  try {
    Lay(project, {{"Rows", &rows}});
    FAIL() << "a total of text was laid out";
  } catch (const ReportError& e) {
    // A total gives the same error as a sum, except that it ends in "totalled" rather than
    // "summed".
    EXPECT_STREQ(e.what(), "The field \"name\" of the connection \"Rows\" is not a number and cannot be totalled");
  }
}

}  // namespace
}  // namespace platform::report
