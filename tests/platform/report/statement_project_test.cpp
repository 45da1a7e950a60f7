// The statement's report project, as installed beside the program: it
// loads, and the statement of a filled matter renders to PDF from rows
// held in memory, laid out like the tables the program connects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/conversions.h"
#include "platform/os/recording_ui.h"
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/report_project.h"
#include "tests/platform/report/pdf_text.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/platform/report/statement_fixture.h"
#include "tests/support/temp_dir.h"

namespace platform::report {
namespace {

using testing::Contains;
using testing::NumberedPagesText;
using testing::N;
using testing::PdfPages;
using testing::PdfWords;
using testing::T;
using testing::TableRows;
using testing::Word;
using statement_testing::B;
using statement_testing::D;
using statement_testing::kConnections;
using statement_testing::kMarks;
using statement_testing::Row;

using StatementProjectTest = statement_testing::StatementFixture;

// One matter with rows for eleven connections, with the other schedules left without rows. Some
// values probe edge cases: CRLF line breaks in depnames and husbaddr, an empty xpetition, logical
// fields, and a Gas row with no amount.
std::map<std::string, std::vector<Row>> FilledMatter() {
  const Value matter = T("Doe v. Doe");
  return {
      {"RvDataSetConnection1",
       {{{"matter", matter}, {"court", T("SUPREME COURT OF THE STATE OF NEW YORK")}, {"county", T("Kings")},
         {"plainfiff", T("JANE DOE")}, {"defendant", T("JOHN DOE")}, {"indexnum", T("12345/2024")},
         {"state", T("New York")}, {"county2", T("Queens")}, {"xname", T("Jane Doe")}, {"xpetition", T("")},
         {"xplaintiff", T("X")}, {"explisted", T("monthly")}, {"adate_c", T("01/15/2024")},
         {"asofdate_c", T("03/01/2024")}}}},
      {"RvDataSetConnection2",
       {{{"matter", matter}, {"husbage", T("45")}, {"wifeage", T("43")}, {"datemarrie", D(2001, 6, 16)},
         {"deps", T("2")}, {"depnames", T("Anna Doe, 12\r\nBen Doe, 9")}, {"divsep", T("separated")},
         {"custody", T("Joint")}, {"childpri1", B(true)}, {"childpri2", B(false)}, {"paying1", B(true)},
         {"husbalim", N(1500)}, {"hsupport", N(250.75)}, {"resid", T("Wife")}, {"husbocc", T("Engineer")},
         {"wifeocc", T("Teacher")}, {"husbaddr", T("12 Elm Street\r\nBrooklyn, NY 11201")}}}},
      {"RvDataSetConnection3",
       {{{"matter", matter}, {"etype", T("(a) Housing")}, {"expense", T("Mortgage and amortization")},
         {"amt", N(2100)}, {"setype", T(" Housing")}},
        {{"matter", matter}, {"etype", T("(a) Housing")}, {"expense", T("Real estate taxes")}, {"amt", N(450.25)},
         {"setype", T(" Housing")}},
        {{"matter", matter}, {"etype", T("(b) Utilities")}, {"expense", T("Electricity")}, {"amt", N(120.4)},
         {"setype", T(" Utilities")}},
        {{"matter", matter}, {"etype", T("(b) Utilities")}, {"expense", T("Gas")}, {"setype", T(" Utilities")}}}},
      {"RvDataSetConnection4",
       {{{"matter", matter}, {"salary", N(50000)}, {"bonus", N(1234.5)}, {"fedtax", N(8123.45)},
         {"incomechg", T("No")}, {"employers", T("Acme Widgets Inc.")}, {"socsecnum", T("123-45-6789")}}}},
      {"RvDataSetCash", {{{"matter", matter}, {"location", T("Home safe")}, {"source", T("Wages")}, {"amt", N(1200)}}}},
      {"RvDataSetCheck",
       {{{"matter", matter}, {"instituton", T("First Bank")}, {"accountnum", T("0042-17")}, {"balance", N(3456.78)}},
        {{"matter", matter}, {"instituton", T("Second Bank")}, {"accountnum", T("9911")}, {"balance", N(10000.01)}}}},
      {"RvDataSetrealestate",
       {{{"matter", matter}, {"desc", T("Family home, 12 Elm Street")}, {"title", T("Joint")},
         {"price", N(310000)}, {"value", N(650000)}}}},
      {"RvDataSetBusiness",
       {{{"matter", matter}, {"business", T("Doe LLC")}, {"percentint", N(50)}, {"kestrane", N(75000.5)}}}},
      {"RvDataSetMortPay",
       {{{"matter", matter}, {"motrgagee", T("Home Bank")}, {"property", T("12 Elm Street")},
         {"amount", N(320000)}}}},
      {"RvDataSetAxfered",
       {{{"matter", matter}, {"desc", T("Sailboat")}, {"xferto", T("Tom Doe, brother")}, {"xdate", T("05/05/2022")},
         {"value", N(15000)}}}},
      {"RvDataSetSupport",
       {{{"matter", matter}, {"dpresent", T("Paying")}, {"damt1", N(500)}, {"presper", T("month")},
         {"paymade", T("voluntarily")}, {"arrears", T("no arrears")}, {"expfor", T("the children's schooling")},
         {"reqcfee", N(25000)}, {"pdcfee", N(5000)}, {"feememo", T("Hourly at 400.00")}, {"isretainer", T("is")},
         {"attorney", T("Mary Counsel")}, {"sworndte", T("03/02/2024")}, {"swornbme", T("Nora Notary")},
         {"otherdata", T("Nothing further to report.")}}}},
  };
}


TEST_F(StatementProjectTest, DeclaresTheReportItsParametersAndConnections) {
  const Project project = LoadProject(KESTRANE_STATEMENT_PROJECT);
  ASSERT_NE(project.FindReport("Kestrane"), nullptr);
  // The expected parameters are the marks plus r_totincome. Both lists are sorted, so only the set
  // of names counts, not their order.
  std::vector<std::string> parameters(std::begin(kMarks), std::end(kMarks));
  parameters.push_back("r_totincome");
  std::sort(parameters.begin(), parameters.end());
  std::vector<std::string> declared = project.parameters;
  std::sort(declared.begin(), declared.end());
  EXPECT_EQ(declared, parameters);
  std::vector<std::string> connections;
  for (const auto& [name, fields] : kConnections) connections.push_back(name);
  // Connections, unlike parameters, must match kConnections in its order.
  EXPECT_EQ(project.connections, connections);
  const Report& report = *project.FindReport("Kestrane");
  // 612 by 792 points is 8.5 by 11 inches at 72 points an inch.
  EXPECT_EQ(report.pageWidth, 612);  // US Letter
  EXPECT_EQ(report.pageHeight, 792);
}

TEST_F(StatementProjectTest, AFilledMatterPrintsEverySectionWithItsValuesAndTotals) {
  testing::ScopedFormats us(FormatSettings{});
  // 51,234.50 is the salary 50,000.00 plus the bonus 1,234.50 from FilledMatter's income row.
  const std::string pdf = Render(FilledMatter(), {"r_sep", "r_cust3", "r_occ2", "r_dpr1", "r_depwm2", "r_pymts1",
                                                   "r_expmth"},
                                 "51,234.50");
  const std::vector<std::string> pages = PdfPages(pdf);
  // The filled matter must run to at least three pages.
  ASSERT_GE(pages.size(), 3u);
  const std::string all = NumberedPagesText(pages);

  // The sections in the order of the statement.
  std::size_t at = 0;
  // `at` moves to the start of each match, so every heading must be found at or after the one
  // before it. A missing heading is reported and leaves `at` unchanged, so the rest are still
  // checked.
  for (const char* heading :
       {"SUPREME COURT OF THE STATE OF NEW YORK", "COUNTY OF Kings", "JANE DOE", "Plaintiff,", "JOHN DOE",
        "Defendant.", "STATEMENT OF NET WORTH", "I. FAMILY DATA", "II. EXPENSES", "(a) Housing", "(b) Utilities",
        "TOTAL EXPENSES", "III. GROSS INCOME INFORMATION", "TOTAL INCOME", "IV. ASSETS", "Cash Accounts", "1. Cash",
        "2. Checking accounts", "3. Savings accounts", "Securities", "10. Value of interest in any business",
        "13. Real estate", "18. Other", "V. LIABILITIES", "1. Accounts payable", "5. Mortgages payable on real estate",
        "8. Other liabilities", "VI. ASSETS TRANSFERRED", "VII. SUPPORT REQUIREMENTS",
        "VIII. COUNSEL FEE REQUIREMENTS", "IX. ACCOUNTANT AND APPRAISAL FEES REQUIREMENTS", "X. OTHER DATA", "Deponent",
        "Sworn to before me on: 03/02/2024", "Attorney Name"}) {
    const std::size_t found = all.find(heading, at);
    EXPECT_NE(found, std::string::npos) << heading << " (in order)";
    if (found != std::string::npos) at = found;
  }

  // The matter's values under their labels, amounts as "#,##0.00".
  for (const char* value :
       {"Index No.: 12345/2024", "Date of Commencement of action: 01/15/2024", "State of: New York",
        "County of: Queens", "Jane Doe", "as of 03/01/2024", "06/16/2001", "Anna Doe, 12", "Ben Doe, 9",
        "1,500.00", "250.75", "Engineer", "Teacher", "Brooklyn, NY 11201", "Mortgage and amortization", "2,100.00",
        "Real estate taxes", "450.25", "2,550.25", "Electricity", "120.40", "2,670.65", "Acme Widgets Inc.",
        "50,000.00", "1,234.50", "8,123.45", "123-45-6789", "51,234.50", "Home safe", "1,200.00", "First Bank",
        "3,456.78", "Second Bank", "10,000.01", "13,456.79", "Doe LLC", "75,000.50", "Family home, 12 Elm Street",
        "310,000.00", "650,000.00", "Home Bank", "320,000.00", "Sailboat", "Tom Doe, brother", "05/05/2022",
        "15,000.00", "500.00", "the children's schooling", "no arrears", "25,000.00", "5,000.00", "Hourly at 400.00",
        "Mary Counsel", "Nora Notary", "Nothing further to report."}) {
    // The totals are sums of the rows. 2,550.25 = 2,100.00 + 450.25 for Housing. 2,670.65 adds
    // Electricity's 120.40, because Gas has no amount. 13,456.79 = 3,456.78 + 10,000.01 for the
    // checking accounts.
    EXPECT_TRUE(Contains(all, value)) << value;
  }
  // A section's heading and opening lines stand on the page of its first rows.
  for (const auto& [heading, first] : {std::pair{"II. EXPENSES", "(a) Housing"}, {"13. Real estate", "Family home"}}) {
    // The first page whose text holds the heading must also hold the section's first row, so a
    // heading is not printed at the end of a page apart from its rows.
    const auto page = std::find_if(pages.begin(), pages.end(), [&](const std::string& p) { return Contains(p, heading); });
    ASSERT_NE(page, pages.end()) << heading;
    EXPECT_TRUE(Contains(*page, first)) << heading;
  }
  // The standard caption, not the custom one.
  EXPECT_FALSE(Contains(all, "CUSTOM CAPTION"));
  // Labels spelled as on the official form, whatever the entry windows'
  // captions say.
  for (const char* misspelt : {"Amout", "installements", "acquistion", "separtely", "::"})
    EXPECT_FALSE(Contains(all, misspelt)) << misspelt;
  // These spellings must appear; the line above checks that the misspelt forms do not.
  for (const char* spelt : {"Amount", "installment", "acquisition", "separately", "Date married:"})
    EXPECT_TRUE(Contains(all, spelt)) << spelt;

  // Marks stand in their boxes, just before the choice they mark; the
  // other boxes are empty.
  const std::vector<Word> words = PdfWords(pdf);
  // A word counts as marked when an "X" stands just before it on the same page: tops within 3
  // points of each other, and a gap of under 8 points from the X's right edge to the word's left
  // edge.
  std::vector<std::string> marked;
  for (std::size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i].text == "X" && words[i + 1].page == words[i].page &&
        std::abs(words[i + 1].yMin - words[i].yMin) < 3 && words[i + 1].xMin - words[i].xMax < 8)
      marked.push_back(words[i + 1].text);
  // The deponent is the plaintiff (General's own mark); the logical fields
  // show "X" only where true: the husband's child of a prior marriage, and
  // his paying.
  std::sort(marked.begin(), marked.end());
  // Sorted, so only which labels are marked counts, not where they are. "Paying" is expected
  // twice.
  EXPECT_EQ(marked, (std::vector<std::string>{"Husband", "Joint", "Paying", "Paying", "Plaintiff", "Wife", "month",
                                              "monthly", "separated", "voluntarily"}));

  // Amounts of a schedule end on one right edge.
  const Word* first = testing::FindWord(words, "3,456.78");
  const Word* second = testing::FindWord(words, "10,000.01");
  const Word* total = testing::FindWord(words, "13,456.79");
  ASSERT_TRUE(first && second && total);
  EXPECT_NEAR(first->xMax, second->xMax, 0.5);
  EXPECT_NEAR(first->xMax, total->xMax, 0.5);

  // When this variable names a folder, the rendered PDF is copied there as statement.pdf,
  // replacing any earlier copy.
  if (const char* review = std::getenv("KESTRANE_STATEMENT_REVIEW"))
    std::filesystem::copy_file(pdf, std::string(review) + "/statement.pdf",
                               std::filesystem::copy_options::overwrite_existing);
}

// Only General and one expense row are given, so every other schedule renders empty.
TEST_F(StatementProjectTest, AnEmptyMatterPrintsEveryScheduleEmptyAndTheCustomCaption) {
  // Decimal comma and dot thousands separator until the end of the test, when the saved settings
  // come back.
  testing::ScopedFormats comma(testing::DecimalComma());
  auto rows = FilledMatter();
  std::map<std::string, std::vector<Row>> empty;
  // A copy of FilledMatter's General row, now setting dobypass and a two-line bypass text, which
  // the test expects to replace the court caption.
  Row general = rows["RvDataSetConnection1"][0];
  general["dobypass"] = T("X");
  general["bypass"] = T("CUSTOM CAPTION LINE ONE\r\nCUSTOM CAPTION LINE TWO");
  empty["RvDataSetConnection1"] = {general};
  empty["RvDataSetConnection3"] = {{{"matter", T("Doe v. Doe")}, {"etype", T("(a) Housing")},
                                    {"expense", T("Rent")}, {"amt", N(1234.5)}, {"setype", T(" Housing")}}};
  // The total income is given in the comma form that matches the regional settings.
  const std::string pdf = Render(empty, {}, "0,00");
  std::string all;
  for (const std::string& page : PdfPages(pdf)) all += page;
  EXPECT_TRUE(Contains(all, "CUSTOM CAPTION LINE ONE"));
  EXPECT_TRUE(Contains(all, "CUSTOM CAPTION LINE TWO"));
  EXPECT_FALSE(Contains(all, "SUPREME COURT"));
  EXPECT_FALSE(Contains(all, "Plaintiff,"));
  // 1234.5 becomes "1.234,50": '.' groups the thousands and ',' separates the decimals.
  EXPECT_TRUE(Contains(all, "1.234,50"));  // the regional separators
  EXPECT_TRUE(Contains(all, "0,00"));
  // FilledMatter's cash row is not in this matter's rows, so its text must not appear.
  EXPECT_FALSE(Contains(all, "Home safe"));
  // Every schedule is there with its column heads, even without rows.
  for (const char* heading : {"1. Cash", "Source of funds", "3. Savings accounts", "Type of",
                              "12. Vehicles", "6. Taxes payable", "Description of tax", "VI. ASSETS TRANSFERRED",
                              "To whom transferred"})
    EXPECT_TRUE(Contains(all, heading)) << heading;
}

}  // namespace
}  // namespace platform::report
