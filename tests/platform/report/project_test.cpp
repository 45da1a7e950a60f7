/*
 * Tests the reading of report projects. ParseProject turns JSON text into a Project whose reports
 * hold page geometry, fonts, Band and Detail entries, conditions and parsed text parts. Any
 * refusal is a ProjectError that carries the file name given, the line where the problem shows and
 * a reason. LoadProject adds the ".rav" extension, finds the file in another letter case and
 * reports a missing or oversized file as a ReportError. Names of reports, parameters and
 * connections compare without letter case throughout.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/report/project.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform::report {
namespace {

using testing::ProjectOf;

// The first report uses every kind of band, item, condition and reference, while the second only
// sets a page, so defaults and page geometry show by contrast.
TEST(ReportProjectFile, ReadsReportsBandsItemsAndReferences) {
  const Project project = ParseProject(R"({
  "format": "Kestrane report project", "version": 1,
  "parameters": ["r_sep", "r_totincome"],
  "connections": ["General", "Expenses"],
  "reports": [
    {"name": "Kestrane",
     "font": {"family": "DejaVu Sans", "size": 9},
     "pageFooter": {"height": 14, "font": {"size": 8},
                    "items": [{"type": "text", "x": 440, "width": 100, "align": "right",
                               "text": "Page {page} of {pages}"}]},
     "body": [
       {"type": "band", "keepWithNext": true,
        "visible": {"any": [{"param": "r_sep", "equals": "X"}, {"not": {"field": "General.matter", "empty": true}}]},
        "items": [{"type": "text", "width": 200, "font": {"bold": true},
                   "text": "{{Matter}} {field:General.matter} \u00a7 236: {param:r_totincome}"},
                  {"type": "line", "x1": 0, "y1": 0, "x2": 0, "y2": 1, "stretch": true},
                  {"type": "box", "x": 300, "y": 2, "width": 40, "height": 10, "fill": "#E0e0E0", "lineWidth": 0}]},
       {"type": "detail", "connection": "Expenses", "keepTogether": true, "repeatHeader": true,
        "header": {"items": [{"type": "text", "width": 100, "text": "Expenses"}]},
        "groups": [{"key": "etype", "keepTogether": true,
                    "footer": {"items": [{"type": "text", "width": 100, "text": "{sum:Expenses.amount|#,##0.00}"}]}}],
        "row": {"height": 12, "items": [{"type": "text", "x": 400, "width": 140, "align": "right",
                                          "text": "{field:Expenses.amount|#,##0.00}"}]},
        "empty": {"items": [{"type": "text", "width": 100, "text": "None"}]}}
     ]},
    {"name": "Wide", "page": {"size": "Legal", "orientation": "landscape",
                              "margins": {"left": 18, "top": 20, "right": 18, "bottom": 22}},
     "body": []}
  ]})",
                                       "Kestrane.rav");
  ASSERT_EQ(project.reports.size(), 2u);
  EXPECT_EQ(project.parameters, (std::vector<std::string>{"r_sep", "r_totincome"}));
  // FindReport matches without letter case, so "KESTRANE" finds "Kestrane", and an unknown name
  // gives nullptr rather than throwing.
  EXPECT_EQ(project.FindReport("KESTRANE"), &project.reports[0]);
  EXPECT_EQ(project.FindReport("Other"), nullptr);

  const Report& r = project.reports[0];
  // The first report gives no "page", so it gets 612 by 792 points, which is 8.5 by 11 inches at
  // 72 points per inch.
  EXPECT_EQ(r.pageWidth, 612);  // US Letter by default
  EXPECT_EQ(r.pageHeight, 792);
  // Only the first report's footer refers to {pages}, and only that report has usesPageCount set;
  // "Wide" stays false below.
  EXPECT_TRUE(r.usesPageCount);
  ASSERT_TRUE(r.pageFooter.has_value());
  // Fonts are merged field by field: the footer item takes the family from the report and size 8
  // from its band, and bold stays off.
  EXPECT_EQ(r.pageFooter->items[0].font, (Font{"DejaVu Sans", 8}));  // the band's size over the report's font
  EXPECT_EQ(r.pageFooter->items[0].align, Align::Right);

  const Band& band = std::get<Band>(r.body[0]);
  EXPECT_TRUE(band.keepWithNext);
  ASSERT_TRUE(band.visible.has_value());
  EXPECT_EQ(band.visible->kind, Condition::Kind::Any);
  EXPECT_EQ(band.visible->children[1].kind, Condition::Kind::Not);
  EXPECT_EQ(band.visible->children[1].children[0].kind, Condition::Kind::Empty);
  // The item's own font sets only bold, so the family and size 9 still come from the report.
  EXPECT_EQ(band.items[0].font, (Font{"DejaVu Sans", 9, true}));
  using K = TextPart::Kind;
  const std::vector<TextPart> expected = {
      {K::Literal, "{Matter} ", "", "", ""}, {K::Field, "", "General", "matter", ""},
      {K::Literal, " \xC2\xA7 236: ", "", "", ""}, {K::Param, "r_totincome", "", "", ""}};
  EXPECT_EQ(band.items[0].text, expected);
  EXPECT_TRUE(band.items[1].stretch);
  // The colour is accepted in mixed letter case and stored as the number 0xE0E0E0.
  EXPECT_EQ(band.items[2].fill, 0xE0E0E0u);
  // A lineWidth of 0 is kept as given and not replaced by a default.
  EXPECT_EQ(band.items[2].lineWidth, 0);

  const Detail& detail = std::get<Detail>(r.body[1]);
  EXPECT_EQ(detail.connection, "Expenses");
  EXPECT_TRUE(detail.keepTogether);
  EXPECT_TRUE(detail.repeatHeader);
  ASSERT_EQ(detail.groups.size(), 1u);
  EXPECT_EQ(detail.groups[0].key, "etype");
  // A {sum:...} in a group footer becomes a Sum part with its connection, its field and the format
  // after "|".
  EXPECT_EQ(detail.groups[0].footer->items[0].text,
            (std::vector<TextPart>{{K::Sum, "", "Expenses", "amount", "#,##0.00"}}));
  EXPECT_EQ(detail.row->items[0].text,
            (std::vector<TextPart>{{K::Field, "", "Expenses", "amount", "#,##0.00"}}));
  EXPECT_TRUE(detail.empty.has_value());

  const Report& wide = project.reports[1];
  // Legal is 612 by 1008 points upright, and landscape swaps the sides to 1008 wide by 612 high.
  EXPECT_EQ(wide.pageWidth, 1008);
  EXPECT_EQ(wide.pageHeight, 612);
  EXPECT_EQ(wide.marginLeft, 18);
  EXPECT_EQ(wide.marginBottom, 22);
  EXPECT_FALSE(wide.usesPageCount);
}

// One input that ParseProject must refuse, with the line the error must name.
struct Refused {
  std::string text;
  int line;
  std::string reason;  // a part of the reason
};

// A project around a body entry that starts on line 4.
std::string Around(const std::string& entry) {
  return "{\"format\": \"Kestrane report project\", \"version\": 1,\n"
         "  \"parameters\": [\"r_sep\"], \"connections\": [\"Rows\"],\n"
         "  \"reports\": [{\"name\": \"R\", \"body\": [\n" +
         entry + "\n  ]}]}";
}

std::string Text(const std::string& text) {
  return Around(R"({"type": "band", "items": [{"type": "text", "width": 100, "text": ")" + text + "\"}]}");
}

TEST(ReportProjectFile, RefusesWhatItCannotUseNamingTheLine) {
  const std::string top = "{\"format\": \"Kestrane report project\", \"version\": 1,\n";
  const Refused cases[] = {
      // Not JSON.
      {"", 1, "unexpected end of input"},
      {top + "\"reports\": [{\"name\": \"R\", \"body\": []}]\n} trailing", 3, "syntax error"},
      {top + "\"parameters\": [\"a\" \"b\"],\n\"reports\": []}", 2, "syntax error"},
      {top + "\"reports\": [{\"name\": \"R\",\n\"body\": [],\n}]}", 4, "syntax error"},
      {Around("{\"type\": \"band\"}\n{\"type\": \"band\"}"), 5, "syntax error"},
      {Around("{\"type\": \"band\", \"items\": [{\"type\": \"text\", \"width\": 9, \"text\": \"\xff\"}]}"), 4,
       "ill-formed UTF-8"},
      {Around("{\"type\": \"band\", \"visible\": " + std::string(70, '[') + std::string(70, ']') + "}"), 4,
       "nested more than 64"},
      {Around("{\"type\": \"band\", \"height\": 10, \"height\": 12}"), 4, "the key \"height\" is given twice"},
      // Not a report project, or not this version of one.
      {"[]", 1, "an object"},
      {"{\"format\": \"Other\", \"version\": 1, \"reports\": []}", 1, "not a report project"},
      {"{\"format\": \"Kestrane report project\",\n \"version\": 2, \"reports\": []}", 2, "\"version\" must be 1"},
      {top + " \"include\": \"other.rav\",\n \"reports\": []}", 2, "unknown key \"include\""},
      {top + " \"reports\": []}", 2, "at least one report"},
      {top + " \"reports\": [{\"name\": \"R\", \"body\": []},\n {\"name\": \"r\", \"body\": []}]}", 3,
       "a second report named \"r\""},
      {top + " \"parameters\": [\"r_sep\",\n \"R_SEP\"], \"reports\": []}", 3, "a second parameter named"},
      {top + " \"connections\": [\"has space\"], \"reports\": []}", 2, "letters, digits"},
      {top + " \"reports\": [{\"name\": \"R\", \"body\": [],\n \"page\": {\"margins\": {\"left\": 300, \"right\": 250}}}]}",
       3, "less than an inch"},
      {top + " \"reports\": [{\"name\": \"R\", \"body\": [],\n \"page\": {\"size\": \"Tabloid\"}}]}", 3,
       "\"size\" must be"},
      // Bands and items.
      {Around("{\"type\": \"band\", \"hieght\": 10}"), 4, "unknown key \"hieght\""},
      {Around("{\"type\": \"band\", \"height\": -1}"), 4, "\"height\" must lie between 0 and"},
      {Around("{\"type\": \"band\", \"height\": \"ten\"}"), 4, "\"height\" must be a number"},
      {Around("{\"type\": \"table\"}"), 4, "must be \"band\" or \"detail\""},
      {Around("{\"type\": \"band\", \"items\": [\n{\"type\": \"text\", \"text\": \"x\"}]}"), 5,
       "\"width\" is missing"},
      {Around("{\"type\": \"band\", \"items\": [\n{\"type\": \"text\", \"x\": 500, \"width\": 100, \"text\": \"x\"}]}"),
       5, "runs past the right margin"},
      {Around("{\"type\": \"band\", \"items\": [{\"type\": \"text\", \"width\": 10, \"text\": \"x\",\n"
              " \"align\": \"justify\"}]}"),
       5, "\"align\" must be"},
      {Around("{\"type\": \"band\", \"items\": [{\"type\": \"box\", \"x\": 0, \"y\": 0, \"width\": 10, \"height\": 10,\n"
              " \"fill\": \"red\"}]}"),
       5, "#RRGGBB"},
      {Around("{\"type\": \"band\", \"items\": [{\"type\": \"circle\"}]}"), 4, "must be \"text\", \"line\" or \"box\""},
      {Around("{\"type\": \"detail\", \"connection\": \"Rows\", \"groups\": [{\"key\": \"\"}]}"), 4,
       "\"key\" must name"},
      {Around("{\"type\": \"detail\", \"connection\": \"Others\"}"), 4, "the connection \"Others\" is not declared"},
      // Texts.
      {Text("{field:Other.name}"), 4, "the connection \"Other\" is not declared"},
      {Text("{field:name}"), 4, "is not a field"},
      {Text("{param:r_div}"), 4, "the parameter \"r_div\" is not declared"},
      {Text("a {field:Rows.name"), 4, R"(without its "}")"},
      {Text("a } b"), 4, R"(without its "{")"},
      {Text("{nonsense}"), 4, "is not a reference"},
      {Text("{field:Rows.amount|abc}"), 4, "has no digit"},
      {Text("{param:r_sep|0.00}"), 4, "only fields, sums and totals"},
      {Text("Page {page}"), 4, "{page} belongs in the page header or footer"},
      {Text("{total:assets}"), 4, "{total:assets} names no total of the report"},
      // Totals.
      {top + " \"connections\": [\"Rows\"], \"reports\": [{\"name\": \"R\", \"body\": [],\n"
             " \"totals\": [{\"name\": \"a\", \"add\": [\"b\"]}]}]}", 3, "\"b\" is not a total listed before"},
      {top + " \"connections\": [\"Rows\"], \"reports\": [{\"name\": \"R\", \"body\": [],\n"
             " \"totals\": [{\"name\": \"a\", \"add\": [\"a\"]}]}]}", 3, "\"a\" is not a total listed before"},
      {top + " \"connections\": [\"Rows\"], \"reports\": [{\"name\": \"R\", \"body\": [],\n"
             " \"totals\": [{\"name\": \"a\", \"add\": [\"Other.x\"]}]}]}", 3, "the connection \"Other\" is not declared"},
      {top + " \"connections\": [\"Rows\"], \"reports\": [{\"name\": \"R\", \"body\": [],\n"
             " \"totals\": [{\"name\": \"a\"}]}]}", 3, "adds or subtracts at least one"},
      {top + " \"connections\": [\"Rows\"], \"reports\": [{\"name\": \"R\", \"body\": [],\n"
             " \"totals\": [{\"name\": \"a\", \"add\": [\"Rows.x\"]},\n {\"name\": \"A\", \"add\": [\"Rows.x\"]}]}]}", 4,
       "a second total named \"A\""},
      {Text("{sum:Rows.amount}"), 4, "belongs in a footer of the detail of Rows"},
      {Around("{\"type\": \"detail\", \"connection\": \"Rows\",\n \"row\": {\"items\": [{\"type\": \"text\", "
              "\"width\": 100, \"text\": \"{sum:Rows.amount}\"}]}}"),
       5, "belongs in a footer"},
      // Conditions.
      {Around("{\"type\": \"band\", \"visible\": {\"param\": \"r_sep\", \"equals\": \"X\", \"empty\": true}}"), 4,
       "one of \"equals\""},
      {Around("{\"type\": \"band\", \"visible\": {\"param\": \"r_sep\", \"field\": \"Rows.a\", \"empty\": true}}"), 4,
       "either a \"field\" or a \"param\""},
      {Around("{\"type\": \"band\", \"visible\": {\"page\": \"first\"}}"), 4, "page condition belongs"},
      {Around("{\"type\": \"band\", \"visible\": " + [] {
         // Eighteen "not" wrappers around one parameter condition make 19 nested conditions, past
         // the limit of 16. The JSON nesting stays well under 64, so only the condition limit can
         // refuse it.
         std::string c = "{\"param\": \"r_sep\", \"empty\": true}";
         for (int i = 0; i < 18; ++i) c = "{\"not\": " + c + "}";
         return c;
       }() + "}"),
       4, "nested more than 16"},
  };
  // Each case must throw ProjectError. An accepted case is recorded as a failure and the loop goes
  // on, and an exception of another type is not caught here.
  for (const Refused& c : cases) {
    try {
      ParseProject(c.text, "case.rav");
      ADD_FAILURE() << "accepted:\n" << c.text;
    } catch (const ProjectError& e) {
      // File() is the name passed to ParseProject, since no file on disk is involved.
      EXPECT_EQ(e.File(), "case.rav");
      EXPECT_EQ(e.Line(), c.line) << c.text << "\n" << e.what();
      // Reasons are matched as substrings, so a case fixes only the telling part of the message.
      EXPECT_NE(e.Reason().find(c.reason), std::string::npos) << c.text << "\n" << e.what();
      // what() must also carry the quoted file name and the line in the form "\"case.rav\", line
      // N: ".
      EXPECT_NE(std::string(e.what()).find("\"case.rav\", line " + std::to_string(c.line) + ": "), std::string::npos)
          << e.what();
    }
  }
}

// ".rav" is added only when the last path segment has no extension. The dot in "app.1" belongs to
// a directory and does not count, while "Kestrane.json" keeps its own extension.
TEST(ReportProjectFile, AddsTheExtensionToANameWithoutOne) {
  EXPECT_EQ(ProjectFileName("/opt/app/Rave/Kestrane"), "/opt/app/Rave/Kestrane.rav");
  EXPECT_EQ(ProjectFileName("/opt/app/Rave/Kestrane.rav"), "/opt/app/Rave/Kestrane.rav");
  EXPECT_EQ(ProjectFileName("/opt/app.1/Kestrane"), "/opt/app.1/Kestrane.rav");
  EXPECT_EQ(ProjectFileName("Kestrane.json"), "Kestrane.json");
}

// The file is written as "KESTRANE.RAV" and asked for as "Kestrane", so both the added extension
// and the base name must match without letter case.
TEST(ReportProjectFile, LoadsAFileFoundInAnotherLetterCase) {
  testing_support::TempDir dir;
  dir.write("KESTRANE.RAV", R"({"format": "Kestrane report project", "version": 1,
    "reports": [{"name": "Kestrane", "body": []}]})");
  const Project project = LoadProject(dir.file("Kestrane"));
  ASSERT_EQ(project.reports.size(), 1u);
  // The report name comes from the JSON, not from the file name.
  EXPECT_EQ(project.reports[0].name, "Kestrane");
}

// A missing file must raise a ReportError that is not a ProjectError. The ProjectError handler
// comes first so that a missing file reported as an invalid one fails with its own message.
TEST(ReportProjectFile, AMissingFileIsReportedByName) {
  testing_support::TempDir dir;
  try {
    LoadProject(dir.file("Rave/Kestrane"));
    FAIL() << "a missing project loaded";
  } catch (const ProjectError&) {
    FAIL() << "a missing project is not an invalid one";
  } catch (const ReportError& e) {
    // The message names the path with ".rav" added, which is the file that was looked for.
    EXPECT_EQ(std::string(e.what()), "The following reporting project does not exist: " + dir.file("Rave/Kestrane.rav"));
  }
}

TEST(ReportProjectFile, AnInvalidFileIsReportedWithItsPathAndLine) {
  testing_support::TempDir dir;
  dir.write("Kestrane.rav", "{\"format\": \"Kestrane report project\",\n\"version\": 1,\n\"reports\": [}\n");
  try {
    LoadProject(dir.file("Kestrane.rav"));
    FAIL() << "an invalid project loaded";
  } catch (const ProjectError& e) {
    EXPECT_EQ(e.File(), dir.file("Kestrane.rav"));
    EXPECT_EQ(e.Line(), 3);
  }
}

TEST(ReportProjectFile, RefusesAFileTooLargeToBeAProject) {
  testing_support::TempDir dir;
  // The file holds only spaces, one byte more than kMaxProjectFileSize. Spaces alone would also
  // fail as JSON, so the expected message shows that the size is what refused it.
  dir.write("Huge.rav", std::string(kMaxProjectFileSize + 1, ' '));
  try {
    LoadProject(dir.file("Huge.rav"));
    FAIL() << "a huge project loaded";
  } catch (const ReportError& e) {
    EXPECT_NE(std::string(e.what()).find("is larger than 4 MB"), std::string::npos) << e.what();
  }
}

TEST(ReportProjectFile, NamesCompareWithoutLetterCase) {
  // SameName ignores letter case only, so names that differ in a digit still differ.
  EXPECT_TRUE(SameName("RvDataSetCash", "rvdatasetcash"));
  EXPECT_FALSE(SameName("r_wm1", "r_wm2"));
  // "ROWS" and "R_SEP" differ in case from the declared names and must still resolve, so parsing
  // succeeds and keeps its one band.
  const Project project = ProjectOf(R"({"name": "R", "body": [{"type": "band", "items": [
      {"type": "text", "width": 100, "text": "{field:ROWS.Name} {param:R_SEP}"}]}]})",
                                    R"(["r_sep"])");
  EXPECT_EQ(project.reports[0].body.size(), 1u);
}

}  // namespace
}  // namespace platform::report
