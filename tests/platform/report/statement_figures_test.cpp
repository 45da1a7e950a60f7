// What a lawyer signs: the statement's net worth, money figures that never
// break, headings kept whole and with what follows them, a blank line for a
// missing date and the document's title, read back from the PDF's text.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/report/pdf_text.h"
#include "tests/platform/report/statement_fixture.h"

namespace platform::report {
namespace {

using statement_testing::Row;
using statement_testing::StatementFixture;
using testing::N;
using testing::PdfPages;
using testing::RunCommand;
using testing::T;

using Rows = std::map<std::string, std::vector<Row>>;

// The matter's General row with the caption and the sworn sentence.
Rows Matter(const std::string& asOf = "03/01/2024") {
  return {{"RvDataSetConnection1",
           {{{"matter", T("Doe v. Doe")}, {"court", T("SUPREME COURT OF THE STATE OF NEW YORK")},
             {"county", T("Kings")}, {"indexnum", T("12345/2024")}, {"xname", T("Jane Doe")},
             {"asofdate_c", T(asOf)}}}}};
}

// The lines of the statement's pages, each page's lines apart.
std::vector<std::vector<std::string>> PageLines(const std::string& pdf) {
  std::vector<std::vector<std::string>> pages;
  for (const std::string& page : PdfPages(pdf)) {
    std::vector<std::string>& lines = pages.emplace_back();
    std::size_t start = 0;
    for (std::size_t end; start < page.size(); start = end + 1) {
      end = page.find('\n', start);
      if (end == std::string::npos) end = page.size();
      lines.push_back(page.substr(start, end - start));
    }
  }
  return pages;
}

// Whether one line holds `label`, then (after blanks and a "$") `amount` as
// a whole figure.
bool OnOneLine(const std::vector<std::vector<std::string>>& pages, const std::string& label,
               const std::string& amount) {
  const std::regex figure(std::regex_replace(label, std::regex(R"([.()$])"), R"(\$&)") +
                          R"(\s+(\$\s+)?)" + std::regex_replace(amount, std::regex(R"([.])"), R"(\.)") +
                          R"((\s|$))");
  for (const auto& lines : pages)
    for (const std::string& line : lines)
      if (std::regex_search(line, figure)) return true;
  return false;
}

class StatementFiguresTest : public StatementFixture {
 protected:
  testing::ScopedFormats us_{FormatSettings{}};
};

TEST_F(StatementFiguresTest, TheNetWorthIsTheAssetsLessTheLiabilitiesOfEverySchedule) {
  const Value matter = T("Doe v. Doe");
  Rows rows = Matter();
  rows["RvDataSetrealestate"] = {{{"matter", matter}, {"desc", T("Co-op, 10 Park Avenue")}, {"value", N(1250000)}}};
  rows["RvDataSetvested"] = {{{"matter", matter}, {"desc", T("401(k)")}, {"value", N(612345.67)}}};
  rows["RvDataSetCash"] = {{{"matter", matter}, {"location", T("Home safe")}, {"amt", N(8000)}},
                           {{"matter", matter}, {"location", T("Wallet")}, {"amt", N(372.72)}}};
  rows["RvDataSetBusiness"] = {{{"matter", matter}, {"business", T("Doe LLC")}, {"kestrane", N(288000)}}};
  rows["RvDataSetMortPay"] = {{{"matter", matter}, {"motrgagee", T("Home Bank")}, {"amount", N(325904.32)}}};
  rows["RvDataSetAP"] = {{{"matter", matter}, {"creditor", T("Card Co.")}, {"amount", N(25000)}}};
  const auto pages = PageLines(Render(rows, {}, "0.00"));
  EXPECT_TRUE(OnOneLine(pages, "Total assets", "2,158,718.39"));
  EXPECT_TRUE(OnOneLine(pages, "Total liabilities", "350,904.32"));
  EXPECT_TRUE(OnOneLine(pages, "Net worth", "1,807,814.07"));
  // The section stands after the liabilities and before the transfers.
  std::string all;
  for (const auto& lines : pages)
    for (const std::string& line : lines) all += line + "\n";
  const std::size_t liabilities = all.find("V. LIABILITIES"), worth = all.find("NET WORTH\n"),
                    transferred = all.find("VI. ASSETS TRANSFERRED");
  ASSERT_NE(worth, std::string::npos);
  EXPECT_LT(liabilities, worth);
  EXPECT_LT(worth, transferred);

  // Liabilities above the assets: a negative net worth.
  rows["RvDataSetMortPay"][0]["amount"] = N(2500000);
  const auto owing = PageLines(Render(rows, {}, "0.00"));
  EXPECT_TRUE(OnOneLine(owing, "Total liabilities", "2,525,000.00"));
  EXPECT_TRUE(OnOneLine(owing, "Net worth", "-366,281.61"));
}

TEST_F(StatementFiguresTest, EveryAmountAndTotalStandsWholeOnTheLineOfItsLabel) {
  const Value matter = T("Doe v. Doe");
  struct Case {
    const char* connection;
    const char* labelField;
    const char* amountField;
    double amount;
    const char* shown;
  };
  const Case cases[] = {
      {"RvDataSetCash", "location", "amt", 0, "0.00"},
      {"RvDataSetCheck", "instituton", "balance", 999.99, "999.99"},
      {"RvDataSetSavings", "instituton", "balance", 1000000, "1,000,000.00"},
      {"RvDataSetlifeins", "insurer", "value", 12345678.99, "12,345,678.99"},
      {"RvDataSetrealestate", "desc", "value", 999999999.99, "999,999,999.99"},
      {"RvDataSetMortPay", "motrgagee", "amount", 999999999.99, "999,999,999.99"},
      {"RvDataSetOtherLiab", "desc", "amount", -1234.56, "-1,234.56"},
  };
  // Each row is labelled by its schedule's connection.
  Rows rows = Matter();
  for (const Case& c : cases)
    rows[c.connection] = {{{"matter", matter}, {c.labelField, T(c.connection)}, {c.amountField, N(c.amount)}}};
  rows["RvDataSetConnection3"] = {{{"matter", matter}, {"etype", T("(a) Housing")}, {"expense", T("Rent")},
                                   {"amt", N(999999999.99)}, {"setype", T(" Housing")}}};
  rows["RvDataSetConnection4"] = {{{"matter", matter}, {"salary", N(999999999.99)}, {"bonus", N(12345678.99)}}};
  const auto pages = PageLines(Render(rows, {}, "999,999,999.99"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    // The row under its label, then the schedule's total.
    EXPECT_TRUE(OnOneLine(pages, c.connection, c.shown));
    EXPECT_TRUE(OnOneLine(pages, "Total", c.shown));
  }
  EXPECT_TRUE(OnOneLine(pages, "Rent", "999,999,999.99"));
  EXPECT_TRUE(OnOneLine(pages, "Total Housing", "999,999,999.99"));
  EXPECT_TRUE(OnOneLine(pages, "TOTAL EXPENSES", "999,999,999.99"));
  EXPECT_TRUE(OnOneLine(pages, "Salary or wages:", "999,999,999.99"));
  EXPECT_TRUE(OnOneLine(pages, "TOTAL INCOME", "999,999,999.99"));
  EXPECT_TRUE(OnOneLine(pages, "Total assets", "1,013,346,678.97"));
  EXPECT_TRUE(OnOneLine(pages, "Total liabilities", "999,998,765.43"));
  EXPECT_TRUE(OnOneLine(pages, "Net worth", "13,347,913.54"));
  // No piece of a figure stands on a line of its own.
  for (const auto& lines : pages)
    for (const std::string& line : lines)
      EXPECT_FALSE(std::regex_match(line, std::regex(R"(\s*[.,]?\d{1,2}\s*)"))) << line;
}

// Every money text of the project holds the largest value its fields can
// hold (N 12.2, negative) in a legible font: at least 7 points when shrunk
// to its column.
TEST_F(StatementFiguresTest, EveryMoneyColumnHoldsTheLargestFigure) {
  const Project project = LoadProject(KESTRANE_STATEMENT_PROJECT);
  const Report& report = *project.FindReport("Kestrane");
  QtTextMeasurer measure;
  int checked = 0;
  auto check = [&](const Band& band) {
    for (const Item& item : band.items)
      for (const TextPart& part : item.text) {
        if (part.format.empty()) continue;
        ++checked;
        const double wide = measure.Width(item.font, "-999,999,999.99");
        const double size = wide <= item.width ? item.font.size : item.font.size * item.width / wide;
        EXPECT_GE(size, 7) << (part.connection.empty() ? part.text : part.connection + "." + part.field)
                           << " is " << item.width << " points wide";
      }
  };
  auto checkOptional = [&](const std::optional<Band>& band) {
    if (band) check(*band);
  };
  for (const Section& section : report.body) {
    if (const Band* band = std::get_if<Band>(&section)) {
      check(*band);
      continue;
    }
    const Detail& detail = std::get<Detail>(section);
    for (const auto* band : {&detail.header, &detail.row, &detail.empty, &detail.footer}) checkOptional(*band);
    for (const Group& group : detail.groups) {
      checkOptional(group.header);
      checkOptional(group.footer);
    }
  }
  EXPECT_GE(checked, 60);
}

// The literal texts of a band.
void LiteralTexts(const std::optional<Band>& band, std::set<std::string>& texts) {
  if (!band) return;
  for (const Item& item : band->items)
    if (item.text.size() == 1 && item.text[0].kind == TextPart::Kind::Literal) texts.insert(item.text[0].text);
}

// The literal texts of the bands kept with what follows them: the section
// and schedule headings.
std::set<std::string> Headings(const Report& report) {
  std::set<std::string> headings;
  for (const Section& section : report.body)
    if (const Band* band = std::get_if<Band>(&section); band != nullptr && band->keepWithNext)
      LiteralTexts(*band, headings);
  return headings;
}

// The literal texts of the details' and groups' headers: the column heads.
std::set<std::string> ColumnHeads(const Report& report) {
  std::set<std::string> heads;
  for (const Section& section : report.body)
    if (const Detail* detail = std::get_if<Detail>(&section)) {
      LiteralTexts(detail->header, heads);
      for (const Group& group : detail->groups) LiteralTexts(group.header, heads);
    }
  return heads;
}

std::string Trimmed(const std::string& line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// Statements of growing length put every heading at every height of a page:
// a heading never ends a page, and no word of a heading is split.
TEST_F(StatementFiguresTest, HeadingsStayWholeAndWithWhatFollowsThem) {
  const Project project = LoadProject(KESTRANE_STATEMENT_PROJECT);
  const std::set<std::string> headings = Headings(*project.FindReport("Kestrane"));
  const std::set<std::string> heads = ColumnHeads(*project.FindReport("Kestrane"));
  ASSERT_GE(headings.size(), 20u);
  ASSERT_GE(heads.size(), 40u);
  for (const char* heading : {"III. GROSS INCOME INFORMATION", "IV. ASSETS", "NET WORTH", "Cash Accounts"})
    EXPECT_EQ(headings.count(heading), 1u) << heading;
  const Value matter = T("Doe v. Doe");
  for (int expenses = 0; expenses <= 40; expenses += 5) {
    SCOPED_TRACE(std::to_string(expenses) + " expense rows");
    Rows rows = Matter();
    for (int i = 0; i < expenses; ++i)
      rows["RvDataSetConnection3"].push_back({{"matter", matter}, {"etype", T("(a) Housing")},
                                              {"expense", T("Expense " + std::to_string(100 + i))},
                                              {"amt", N(10 + i)}, {"setype", T(" Housing")}});
    rows["RvDataSetBusiness"] = {{{"matter", matter}, {"business", T("Doe partnership corporate LLC")},
                                  {"kestrane", N(1)}}};
    rows["RvDataSetlifeins"] = {{{"matter", matter}, {"insurer", T("MetLife")}, {"policy", T("ML-3345-2/21")},
                                 {"value", N(2)}}};
    const auto pages = PageLines(Render(rows, {}, "0.00"));
    std::string words;
    for (std::size_t p = 0; p < pages.size(); ++p) {
      // The body's last line: above the page footer and its rule.
      std::vector<std::string> body;
      for (const std::string& line : pages[p])
        if (!Trimmed(line).empty()) body.push_back(Trimmed(line));
      ASSERT_GE(body.size(), 2u);
      const std::string& last = body[body.size() - 2];
      EXPECT_EQ(headings.count(last), 0u) << "page " << p + 1 << " ends with the heading " << last;
      for (const std::string& line : body) words += " " + line + " ";
    }
    for (const auto* texts : {&headings, &heads})
      for (const std::string& heading : *texts) {
        std::istringstream in(heading);
        for (std::string word; in >> word;)
          EXPECT_NE(words.find(" " + word + " "), std::string::npos) << word << " of " << heading;
      }
    EXPECT_NE(words.find(" ML-3345-2/21 "), std::string::npos);
    EXPECT_NE(words.find(" corporate "), std::string::npos);
  }
}

TEST_F(StatementFiguresTest, AMissingDateLeavesALineToFillAndTheTitleNamesTheMatter) {
  const std::string pdf = Render(Matter(""), {}, "0.00");
  std::string all;
  for (const std::string& page : PdfPages(pdf)) all += page;
  std::string sentence = all.substr(all.find("accurate statement as of"), 80);
  EXPECT_TRUE(sentence.starts_with("accurate statement as of ____")) << sentence;
  EXPECT_EQ(all.find("as of  of"), std::string::npos);
  EXPECT_NE(RunCommand("pdfinfo '" + pdf + "'").find("Title:           Statement of Net Worth - Doe v. Doe\n"),
            std::string::npos);
  const std::string dated = Render(Matter("03/01/2024"), {}, "0.00");
  std::string text;
  for (const std::string& page : PdfPages(dated)) text += page;
  EXPECT_NE(text.find("accurate statement as of 03/01/2024 of my net"), std::string::npos);
}

// A transfer without a date prints a line to fill in by hand where the
// date goes; a dated one prints its date and no line.
TEST_F(StatementFiguresTest, ATransferWithoutADateLeavesALineToFill) {
  const Value matter = T("Doe v. Doe");
  Rows rows = Matter();
  rows["RvDataSetAxfered"] = {
      {{"matter", matter}, {"desc", T("Sailboat")}, {"xferto", T("Brother")}, {"xdate", T("06/01/2023")},
       {"value", N(15000)}},
      {{"matter", matter}, {"desc", T("Pickup truck")}, {"xferto", T("Cousin")}, {"value", N(9000)}},
  };
  std::map<std::string, std::string> lineOf;
  for (const auto& lines : PageLines(Render(rows, {}, "0.00")))
    for (const std::string& line : lines)
      for (const char* desc : {"Sailboat", "Pickup truck"})
        if (line.find(desc) != std::string::npos) lineOf[desc] = line;
  ASSERT_EQ(lineOf.size(), 2u);
  EXPECT_TRUE(std::regex_search(lineOf["Pickup truck"], std::regex("Cousin\\s+_{6,}\\s+9,000\\.00")))
      << lineOf["Pickup truck"];
  EXPECT_TRUE(std::regex_search(lineOf["Sailboat"], std::regex("Brother\\s+06/01/2023\\s+15,000\\.00")))
      << lineOf["Sailboat"];
  EXPECT_EQ(lineOf["Sailboat"].find('_'), std::string::npos);
}

}  // namespace
}  // namespace platform::report
