/*
 * Runs whole reports through ReportProject and OutputSystem, with ScriptedDialogs answering the
 * destination, file, printer and preview choices as each test sets them and recording which were
 * asked. The resulting PDFs are checked with pdfinfo and the text-extraction helpers, and the
 * status window messages are read back from RecordingUi. The fixture writes the Kestrane project
 * into a temporary folder, opens it, sets two parameters and binds the General and Assets tables.
 * Each test then sets the scripted answers before calling Execute.
 */
#include <gtest/gtest.h>

#include <QPrinter>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/recording_ui.h"
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/report_project.h"
#include "tests/platform/report/pdf_text.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform::report {
namespace {

using testing::Contains;
using testing::FindWord;
using testing::N;
using testing::PdfPages;
using testing::PdfWords;
using testing::RunCommand;
using testing::T;
using testing::TableRows;
using testing::Word;

// Output windows that answer as the test says, and note what was asked.
class ScriptedDialogs final : public OutputDialogs {
 public:
  // An empty optional means the dialog was cancelled.
  std::optional<Destination> destination;
  std::optional<std::string> file;
  // By default the print dialog is cancelled, so a test that picks Printer without replacing this
  // gets a cancelled run.
  std::function<bool(QPrinter&)> setUp = [](QPrinter&) { return false; };
  // Left empty, Preview records the call but paints nothing.
  std::function<void(QPrinter&, const std::function<void(QPrinter&)>&)> preview;
  // Names of the dialogs in the order Execute asked for them.
  std::vector<std::string> asked;

  std::optional<Destination> ChooseDestination(Destination initial) override {
    asked.push_back("destination");
    // Every run here must open the output options with Preview preselected.
    EXPECT_EQ(initial, Destination::Preview);
    return destination;
  }
  std::optional<std::string> ChooseFile() override {
    asked.push_back("file");
    return file;
  }
  bool SetUpPrinter(QPrinter& printer) override {
    asked.push_back("printer");
    return setUp(printer);
  }
  void Preview(QPrinter& printer, const std::function<void(QPrinter&)>& paint) override {
    asked.push_back("preview");
    if (preview) preview(printer, paint);
  }
};

// The page header shows a General field, and the footer shows "Page n of m". A band shows the
// income parameter, plus "Separated" only when r_sep equals "X". The detail writes one row per
// asset with a formatted amount, and its footer writes the amount sum over a shaded box.
const char* kProject = R"({"format": "Kestrane report project", "version": 1,
  "parameters": ["r_totincome", "r_sep"], "connections": ["General", "Assets"],
  "reports": [{"name": "Kestrane", "font": {"family": "DejaVu Sans", "size": 10},
    "pageHeader": {"height": 20, "items": [
      {"type": "text", "width": 300, "text": "Statement of Net Worth: {field:General.matter}"}]},
    "pageFooter": {"height": 20, "items": [
      {"type": "text", "x": 340, "width": 200, "align": "right", "text": "Page {page} of {pages}"}]},
    "body": [
      {"type": "band", "height": 20, "items": [
        {"type": "text", "width": 300, "text": "Total income {param:r_totincome}"},
        {"type": "text", "x": 320, "width": 100, "visible": {"param": "r_sep", "equals": "X"}, "text": "Separated"}]},
      {"type": "detail", "connection": "Assets",
       "row": {"height": 20, "items": [
         {"type": "text", "width": 200, "text": "{field:Assets.name}"},
         {"type": "line", "x1": 0, "y1": 19, "x2": 540, "y2": 19},
         {"type": "text", "x": 400, "width": 140, "align": "right", "text": "{field:Assets.amount|#,##0.00}"}]},
       "footer": {"height": 20, "items": [
         {"type": "box", "x": 380, "y": 2, "width": 160, "height": 16, "fill": "#EEEEEE"},
         {"type": "text", "x": 400, "width": 140, "align": "right", "text": "{sum:Assets.amount|#,##0.00}"}]}}]}]})";

class OutputTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not initializer order: ui_ comes before ui_scope_, and
  // dialogs_ before output_ before project_, which takes references to output_ and measure_.
  OutputTest()
      : general_({"matter"}, {{T("Doe v. Doe")}}), assets_({"name", "amount"}, AssetRows()), ui_scope_(ui_) {
    // Written as "Kestrane.rav" but opened as "Kestrane": Open appends the extension, as the
    // "Missing.rav" message below also shows.
    dir_.write("Kestrane.rav", kProject);
    project_.Open(dir_.file("Kestrane"));
    // The parameter is already formatted text and reaches the page unchanged.
    project_.SetParam("r_totincome", "51,234.50");
    project_.SetParam("r_sep", "X");
    project_.SetConnection("General", &general_);
    project_.SetConnection("Assets", &assets_);
  }

  // 80 assets: with the total income band and the total, 82 bands of 20
  // points; 34 fit between header and footer: three pages.
  static std::vector<std::vector<Value>> AssetRows() {
    std::vector<std::vector<Value>> rows;
    // Asset i is worth 1000.25·i. So Asset 67 is 67,016.75, Asset 80 is 80,020.00, and the total
    // is 1000.25·(80·81/2) = 1000.25·3240 = 3,240,810.00.
    for (int i = 1; i <= 80; ++i) rows.push_back({T("Asset " + std::to_string(i)), N(1000.25 * i)});
    return rows;
  }

  std::vector<std::string> Shown() const {
    // Flattens every status window's messages, in order, as "caption: text".
    std::vector<std::string> texts;
    for (const auto& window : ui_.windows)
      for (const auto& shown : window->shown) texts.push_back(shown.caption + ": " + shown.text);
    return texts;
  }

  testing_support::TempDir dir_;
  TableRows general_;
  TableRows assets_;
  RecordingUi ui_;
  ScopedUi ui_scope_;
  ScriptedDialogs dialogs_;
  OutputSystem output_{dialogs_};
  QtTextMeasurer measure_;
  ReportProject project_{output_, measure_};
};

TEST_F(OutputTest, AFileIsAPdfWhosePagesShowTheirTextAndNumbers) {
  dialogs_.destination = Destination::File;
  dialogs_.file = dir_.file("statement");  // ".pdf" is added
  // Choosing File asks only for the destination and the file name, with no printer setup and no
  // preview.
  ASSERT_TRUE(project_.Execute("Kestrane"));
  EXPECT_EQ(dialogs_.asked, (std::vector<std::string>{"destination", "file"}));

  const std::string pdf = dir_.file("statement.pdf");
  const std::string info = RunCommand("pdfinfo '" + pdf + "' 2>&1");
  EXPECT_TRUE(Contains(info, "Pages:           3")) << info;
  EXPECT_TRUE(Contains(info, "Page size:       612 x 792 pts (letter)")) << info;
  EXPECT_TRUE(Contains(info, "Title:           Kestrane")) << info;

  const std::vector<std::string> pages = PdfPages(pdf);
  ASSERT_EQ(pages.size(), 3u);
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_TRUE(Contains(pages[p], "Statement of Net Worth: Doe v. Doe")) << pages[p];
    EXPECT_TRUE(Contains(pages[p], "Page " + std::to_string(p + 1) + " of 3")) << pages[p];
  }
  EXPECT_TRUE(Contains(pages[0], "Total income 51,234.50"));
  EXPECT_TRUE(Contains(pages[0], "Separated"));
  // The trailing space keeps "Asset 1" from matching "Asset 10" to "Asset 19". The same holds for
  // the other row checks. Page 1 holds the income band and Assets 1–33 (34 bands), page 2 Assets
  // 34–67, and page 3 Assets 68–80 and the total.
  EXPECT_TRUE(Contains(pages[0], "Asset 1 "));
  EXPECT_TRUE(Contains(pages[0], "Asset 33 "));
  EXPECT_TRUE(Contains(pages[1], "Asset 34 "));
  EXPECT_TRUE(Contains(pages[1], "Asset 67 "));
  EXPECT_TRUE(Contains(pages[1], "67,016.75"));
  EXPECT_TRUE(Contains(pages[2], "Asset 68 "));
  EXPECT_TRUE(Contains(pages[2], "Asset 80 "));
  EXPECT_TRUE(Contains(pages[2], "80,020.00"));
  EXPECT_TRUE(Contains(pages[2], "3,240,810.00"));  // the total
  EXPECT_FALSE(Contains(pages[0] + pages[1], "Asset 80 "));

  // The status window: every page generated, then every page written.
  std::vector<std::string> expected;
  // All three pages are generated before any is written, which is why "Page n of 3" can be known
  // on page 1.
  for (const char* text : {"Generating", "Printing"})
    for (int p = 1; p <= 3; ++p) expected.push_back(std::string("Report Status: ") + text + " page " + std::to_string(p));
  EXPECT_EQ(Shown(), expected);
  ASSERT_EQ(ui_.windows.size(), 1u);
  // The status window is closed once the file is written.
  EXPECT_FALSE(ui_.windows[0]->open);
}

TEST_F(OutputTest, ThePrinterPrintsThePagesTheUserChose) {
  dialogs_.destination = Destination::Printer;
  const std::string printed = dir_.file("printed.pdf");
  dialogs_.setUp = [&](QPrinter& printer) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(printed));
    // Only pages 2 and 3 are sent, so the status window shows three "Generating" and two
    // "Printing" messages, five in all.
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(2, 3);
    return true;
  };
  ASSERT_TRUE(project_.Execute("Kestrane"));
  const std::vector<std::string> pages = PdfPages(printed);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_TRUE(Contains(pages[0], "Page 2 of 3"));
  EXPECT_TRUE(Contains(pages[1], "Page 3 of 3"));
  EXPECT_TRUE(Contains(RunCommand("pdfinfo '" + printed + "'"), "612 x 792 pts (letter)"));
  const std::vector<std::string> shown = Shown();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[3], "Report Status: Printing page 2");
  EXPECT_EQ(shown[4], "Report Status: Printing page 3");
}

TEST_F(OutputTest, ThePreviewComesUpOnceTheStatusWindowIsGone) {
  dialogs_.destination = Destination::Preview;
  const std::string painted = dir_.file("preview.pdf");
  bool statusOpen = true;
  dialogs_.preview = [&](QPrinter& printer, const std::function<void(QPrinter&)>& paint) {
    // Records whether the status window is still open at the moment the preview is asked for.
    statusOpen = !ui_.windows.empty() && ui_.windows[0]->open;
    // The printer handed to the preview already carries the report's Letter portrait layout.
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(painted));
    // Painting into a PDF lets the test count the previewed pages.
    paint(printer);
  };
  ASSERT_TRUE(project_.Execute("Kestrane"));
  EXPECT_FALSE(statusOpen);
  EXPECT_EQ(PdfPages(painted).size(), 3u);
  // A preview writes no "Printing" messages: only the three generation steps appear.
  for (const std::string& shown : Shown()) EXPECT_TRUE(Contains(shown, "Generating")) << shown;
}

TEST_F(OutputTest, ACancelledDialogGeneratesNothing) {
  // Each cancelled run below must leave this counter of the Assets table where it was.
  const int firsts = assets_.firsts;
  // The fixture leaves destination empty, so the first run is cancelled at the output options.
  EXPECT_FALSE(project_.Execute("Kestrane"));  // "Output Options" cancelled
  dialogs_.destination = Destination::File;
  EXPECT_FALSE(project_.Execute("Kestrane"));  // no file chosen
  dialogs_.destination = Destination::Printer;
  EXPECT_FALSE(project_.Execute("Kestrane"));  // print dialog cancelled
  EXPECT_EQ(dialogs_.asked,
            (std::vector<std::string>{"destination", "destination", "file", "destination", "printer"}));
  EXPECT_EQ(assets_.firsts, firsts);
  // A cancelled run never opens the status window.
  EXPECT_TRUE(ui_.windows.empty());
}

TEST_F(OutputTest, AFileThatCannotBeWrittenFailsAndLeavesNoStatusWindow) {
  dialogs_.destination = Destination::File;
  // The folder does not exist, so the PDF cannot be created.
  dialogs_.file = dir_.file("no such folder/statement.pdf");
  try {
    project_.Execute("Kestrane");
    FAIL() << "wrote into a missing folder";
  } catch (const ReportError& e) {
    // The message quotes the path exactly as the file dialog returned it.
    EXPECT_EQ(std::string(e.what()), "The file \"" + *dialogs_.file + "\" cannot be created");
  }
  // The status window was opened for the run and is closed again despite the failure.
  ASSERT_EQ(ui_.windows.size(), 1u);
  EXPECT_FALSE(ui_.windows[0]->open);
}

TEST_F(OutputTest, TheProjectRefusesWhatItDoesNotHold) {
  auto message = [](const std::function<void()>& action) {
    try {
      action();
    } catch (const ReportError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message([&] { project_.Execute("Other"); }),
            "The report project \"" + dir_.file("Kestrane.rav") + "\" has no report \"Other\"");
  project_.SetConnection("Assets", nullptr);
  // The report name is matched without regard to letter case: "kestrane" finds "Kestrane" and then
  // fails on the emptied connection.
  EXPECT_EQ(message([&] { project_.Execute("kestrane"); }),
            "The report \"Kestrane\" reads the connection \"Assets\", which has no data");
  EXPECT_TRUE(dialogs_.asked.empty());  // a report that cannot run asks nothing

  // Opening starts every parameter empty; a failed open leaves none open.
  project_.Open(dir_.file("Kestrane.rav"));
  // Reopening clears the values the fixture set in its constructor.
  EXPECT_EQ(project_.Params(), (Parameters{{"r_sep", ""}, {"r_totincome", ""}}));
  EXPECT_EQ(message([&] { project_.Open(dir_.file("Missing")); }),
            "The following reporting project does not exist: " + dir_.file("Missing.rav"));
  // A failed open also closes the project that was open before.
  EXPECT_FALSE(project_.IsOpen());
  // The bracketed suffix names the method that was refused.
  EXPECT_EQ(message([&] { project_.SetParam("r_sep", "X"); }), "No report project is open [SetParam]");
  EXPECT_EQ(message([&] { project_.Execute("Kestrane"); }), "No report project is open [Execute]");
}

// Groups with their sums, a group kept together, marks shown as "X" and
// bands shown or hidden by a parameter, on real pages with a decimal comma.
TEST(OutputPdf, GroupsKeptTogetherMarksAndAmountsReachThePages) {
  // Every number in this test, in the PDF and in the sums, is written with a decimal comma and dot
  // thousands.
  testing::ScopedFormats comma(testing::DecimalComma());
  testing_support::TempDir dir;
  dir.write("Groups.rav", R"({"format": "Kestrane report project", "version": 1,
  "parameters": ["r_sep", "r_div"], "connections": ["Expenses"],
  "reports": [{"name": "Groups", "font": {"family": "DejaVu Sans", "size": 10},
    "pageFooter": {"height": 20, "items": [
      {"type": "text", "x": 340, "width": 200, "align": "right", "text": "Page {page} of {pages}"}]},
    "body": [
      {"type": "band", "height": 20, "visible": {"param": "r_sep", "equals": "X"},
       "items": [{"type": "text", "width": 300, "text": "SeparatedShown: the Plaintiff's official affidavit"}]},
      {"type": "band", "height": 20, "visible": {"param": "r_div", "equals": "X"},
       "items": [{"type": "text", "width": 300, "text": "DivorcedShown"}]},
      {"type": "band", "height": 540},
      {"type": "detail", "connection": "Expenses",
       "groups": [{"key": "etype", "keepTogether": true,
         "header": {"height": 20, "items": [{"type": "text", "width": 300, "font": {"bold": true},
                                              "text": "Category {field:Expenses.etype}"}]},
         "footer": {"height": 20, "items": [
           {"type": "text", "width": 200, "text": "Total{field:Expenses.etype}"},
           {"type": "text", "x": 400, "width": 140, "align": "right", "text": "{sum:Expenses.amt|#,##0.00}"}]}}],
       "row": {"height": 20, "items": [
         {"type": "text", "width": 200, "text": "{field:Expenses.expense}"},
         {"type": "text", "x": 300, "width": 20, "text": "{field:Expenses.paid}"},
         {"type": "text", "x": 400, "width": 140, "align": "right", "text": "{field:Expenses.amt|#,##0.00}"}]}}]}]})");
  // Phone's amount is null, so it adds nothing to the Utilities sum.
  TableRows expenses({"etype", "expense", "paid", "amt"},
                     {{T("Housing"), T("Rent"), Value::Boolean(true), N(1234.5)},
                      {T("Housing"), T("Taxes"), Value::Boolean(false), N(7)},
                      {T("Utilities"), T("Gas"), Value::Boolean(false), N(1234567.891)},
                      {T("Utilities"), T("Water"), Value::Boolean(true), N(0.5)},
                      {T("Utilities"), T("Phone"), Value::Boolean(false), Value::Null()}});
  RecordingUi ui;
  ScopedUi scope(ui);
  ScriptedDialogs dialogs;
  dialogs.destination = Destination::File;
  dialogs.file = dir.file("groups.pdf");
  OutputSystem output(dialogs);
  QtTextMeasurer measure;
  ReportProject project(output, measure);
  project.Open(dir.file("Groups"));
  project.SetParam("r_sep", "X");
  // The visibility test compares letter case exactly, so "x" does not match "X".
  project.SetParam("r_div", "x");  // another letter case: hidden
  project.SetConnection("Expenses", &expenses);
  ASSERT_TRUE(project.Execute("Groups"));

  const std::vector<std::string> pages = PdfPages(dir.file("groups.pdf"));
  ASSERT_EQ(pages.size(), 2u);
  // Text reads back letter for letter: no ligatures in place of "ff" or "fi".
  EXPECT_TRUE(Contains(pages[0], "SeparatedShown: the Plaintiff's official affidavit")) << pages[0];
  EXPECT_FALSE(Contains(pages[0] + pages[1], "DivorcedShown"));
  // 580 points of bands leave 120 on page 1: Housing (80) fits; Utilities
  // (100) would fit only in part, so it goes whole to page 2.
  EXPECT_TRUE(Contains(pages[0], "Category Housing"));
  EXPECT_TRUE(Contains(pages[0], "TotalHousing"));
  EXPECT_TRUE(Contains(pages[0], "Page 1 of 2"));
  EXPECT_FALSE(Contains(pages[0], "Utilities"));
  EXPECT_TRUE(Contains(pages[1], "Category Utilities"));
  EXPECT_TRUE(Contains(pages[1], "Page 2 of 2"));

  const std::vector<Word> words = PdfWords(dir.file("groups.pdf"));
  const Word* rent = FindWord(words, "Rent");
  ASSERT_NE(rent, nullptr);
  // Amounts with the regional separators, right-aligned on one edge; a true
  // mark shows "X" on its row, a false one nothing.
  std::vector<const Word*> amounts;
  // Housing sums to 1234.5 + 7 = 1.241,50. Utilities sums to 1234567.891 + 0.5 = 1.234.568,391,
  // written as 1.234.568,39, with the null amount adding nothing.
  for (const char* text : {"1.234,50", "7,00", "1.241,50", "1.234.567,89", "0,50", "1.234.568,39"}) {
    const Word* w = FindWord(words, text);
    ASSERT_NE(w, nullptr) << text;
    amounts.push_back(w);
  }
  // All amounts are right-aligned to the item's right edge (x 400 + width 140 = 540), which sits
  // 36 points further right on the page, at 576.
  for (const Word* w : amounts) EXPECT_NEAR(w->xMax, amounts[0]->xMax, 0.5) << w->text;
  EXPECT_NEAR(amounts[0]->xMax, 576, 1.5);
  // The Gas amount moved with its whole Utilities group to page 2.
  EXPECT_EQ(amounts[3]->page, 2);
  std::vector<const Word*> marks;
  // Only the two rows whose paid value is true show an "X".
  for (const Word& w : words)
    if (w.text == "X") marks.push_back(&w);
  ASSERT_EQ(marks.size(), 2u);
  // Each "X" must sit on the same line as its own row's expense name.
  EXPECT_NEAR(marks[0]->yMin, rent->yMin, 1);
  EXPECT_EQ(marks[0]->page, 1);
  EXPECT_NEAR(marks[1]->yMin, FindWord(words, "Water")->yMin, 1);
  EXPECT_EQ(marks[1]->page, 2);
}

TEST(QtTextMeasurer, MeasuresAsTheFontPrints) {
  QtTextMeasurer measure;
  const Font font{"DejaVu Sans", 10};
  Font big = font;
  big.size = 20;
  Font bold = font;
  bold.bold = true;
  EXPECT_GT(measure.Width(font, "WWWW"), measure.Width(font, "iiii"));
  // Doubling the font size doubles the width to within half a point.
  EXPECT_NEAR(measure.Width(big, "Statement"), 2 * measure.Width(font, "Statement"), 0.5);
  EXPECT_GT(measure.Width(bold, "Statement"), measure.Width(font, "Statement"));
  // A 10-point font's line height lies strictly between 10 and 14 points.
  EXPECT_GT(measure.LineHeight(font), 10);
  EXPECT_LT(measure.LineHeight(font), 14);
  EXPECT_EQ(measure.Width(font, ""), 0);
}

}  // namespace
}  // namespace platform::report
