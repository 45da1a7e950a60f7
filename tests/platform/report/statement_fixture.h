// The statement's report project as installed beside the program, rendered
// to PDF from a matter's rows held in memory, laid out like the tables the
// program connects.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dataset/conversions.h"
#include "platform/os/recording_ui.h"
#include "platform/report/output.h"
#include "platform/report/render.h"
#include "platform/report/report_project.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/support/temp_dir.h"

namespace platform::report::statement_testing {

using testing::N;
using testing::T;
using testing::TableRows;

// The fields of the table behind each connection, in table order.
inline const std::vector<std::pair<std::string, std::string>> kConnections = {
    {"RvDataSetConnection1",
     "matter court court2 county plainfiff defendant bypass indexnum state ss adate xname xpetition xresponde "
     "xplaintiff xdefendant dobypass county2 explisted asofdate adate_c asofdate_c"},
    {"RvDataSetConnection2",
     "matter husbage wifeage datemarrie datediv deps depnames divsep custody childpri1 childpri2 paying1 paying2 rec1 "
     "rec2 hsupport wsupport husbalim wifealim priorcust resid husbaddr wifaddr husbocc wifeocc husbemp wifeemp "
     "husbedu wifeedu husbhealth wifehealth childhealt"},
    {"RvDataSetConnection3", "matter etype expense amt setype"},
    {"RvDataSetConnection4",
     "matter salary incomechg employers fedtax nystatetax localtax sstax medicare otherded otherdamt bonus partnershi "
     "divtaxable dividends dividendnt realestate trust pension awardstax awards bequests oincome ltcapgns depreciati "
     "stock emphosehld emphousamt emphousss emphousdis emphouspa emphousoth socsecnum"},
    {"RvDataSetCash", "matter location source amt"},
    {"RvDataSetCheck", "matter instituton accountnum title balance dteopn source"},
    {"RvDataSetSavings", "matter instituton accountnum title balance dteopn source type"},
    {"RvDataSetSecurity", "matter location title source type ddate amt"},
    {"RvDataSetOther", "matter location title type source ddate amt"},
    {"RvDataSetBonds", "matter desc title location adate price source value"},
    {"RvDataSetStocks", "matter desc title location adate price source value"},
    {"RvDataSetbroker", "matter broker title adate price source value"},
    {"RvDataSetloans", "matter debtor origamt source value pdate"},
    {"RvDataSetBusiness", "matter business type capital percentint adate price source method other kestrane"},
    {"RvDataSetlifeins", "matter insurer name policy faceamt owner adate source value"},
    {"RvDataSetvehicals", "matter desc title adate price source amtunpaid value"},
    {"RvDataSetrealestate", "matter desc locassets title adate price source amtunpaid value"},
    {"RvDataSetvested", "matter desc locassets title adate originvst source amtunpaid value"},
    {"RvDataSetContingent", "matter desc location title vdate adate orgprice source method value"},
    {"RvDataSethousehold", "matter desc location title orgprice source unpaid value"},
    {"RvDataSetjewelry", "matter desc location title orgprice source unpaid value"},
    {"RvDataSetother2", "matter desc location title orgprice source unpaid value"},
    {"RvDataSetAP", "matter creditor debtor amtdebt ddate purpose mpymt amount"},
    {"RvDataSetNotesPayable", "matter holder debtor amtdebt ddate purpose mpymt amount"},
    {"RvDataSetinstallap", "matter creditor debtor amtdebt ddate purpose mpymt amount"},
    {"RvDataSetLbrokers", "matter broker amtdebt ddate purpose mpymt amount"},
    {"RvDataSetMortPay", "matter motrgagee property mortgagor odebt ddate monthlypay mdate amount"},
    {"RvDataSetTaxesPay", "matter desc ddate amount"},
    {"RvDataSetLoansLife", "matter insurer loanamt ddate purpose borrower mthpymt amount"},
    {"RvDataSetOtherLiab", "matter desc creditor debtor origamt idate purpose mthpymt amount"},
    {"RvDataSetAxfered", "matter desc xferto xdate value"},
    {"RvDataSetSupport",
     "matter dpresent psep damt1 damt2 presper sepper expfor paymade childamt childper childtot selfamt selfper dayof "
     "pymttext reqcfee pdcfee feememo acctfee acctbasis appfee appbasis accservice appservice otherdata isretainer "
     "arrears outstandg attorney sworndte swornbme"},
};

using Row = std::map<std::string, Value>;

// A matter's rows for each connection; fields a row does not give are empty.
class Statement {
 public:
  // Builds one TableRows for every connection in kConnections, including those `rows` does not
  // mention, which get zero rows. Connection names in `rows` that kConnections lacks are never
  // read.
  explicit Statement(const std::map<std::string, std::vector<Row>>& rows) {
    for (const auto& [connection, fieldList] : kConnections) {
      std::vector<std::string> fields;
      std::istringstream words(fieldList);
      // The field list is split on whitespace, so each row's values line up with the table's field
      // order.
      for (std::string field; words >> field;) fields.push_back(field);
      std::vector<std::vector<Value>> values;
      if (auto it = rows.find(connection); it != rows.end())
        for (const Row& row : it->second) {
          // A field the table lacks fails the test without stopping it; the row is still built,
          // and that value is left out because only the table's own fields are copied below.
          for (const auto& [field, value] : row)
            EXPECT_NE(std::find(fields.begin(), fields.end(), field), fields.end()) << connection << "." << field;
          // One value per table field, in table order, because TableRows looks a field up by its
          // index in the field list.
          std::vector<Value>& out = values.emplace_back();
          for (const std::string& field : fields) {
            auto v = row.find(field);
            // A field the row does not give becomes Value::Null(), so a schedule can leave amounts
            // or dates empty.
            out.push_back(v == row.end() ? Value::Null() : v->second);
          }
        }
      // The sources live in a std::map, whose elements do not move once inserted. The pointers
      // Connect hands out therefore stay valid for the Statement's lifetime.
      sources_.emplace(connection, TableRows(fields, std::move(values)));
    }
  }
  // Hands the report a pointer to each stored source. The Statement must outlive the report's
  // Execute, as it does in Render.
  void Connect(ReportInterface& report) {
    for (auto& [name, rows] : sources_) report.SetConnection(name, &rows);
  }

 private:
  std::map<std::string, TableRows> sources_;
};

// Parameter names that Render sets to "" before each run and then to "X" for the marks a test asks
// for. DeclaresTheReportItsParametersAndConnections also expects them, together with r_totincome,
// to be the project's parameters.
inline const char* kMarks[] = {"r_sep",    "r_div",    "r_cust1",  "r_cust2",  "r_cust3",  "r_cust4",  "r_occ1",  "r_occ2",
                        "r_occ3",   "r_occ4",   "r_depwm1", "r_depwm2", "r_depwm3", "r_depwm4", "r_pymts1", "r_pymts2",
                        "r_pymts3", "r_dpr1",   "r_dpr2",   "r_dpr3",   "r_dpr4",   "r_wm1",    "r_wm2",   "r_wm3",
                        "r_wm4",    "r_wm5",    "r_wm6",    "r_expmth", "r_expwk"};

// A date value built with EncodeDate, e.g. D(2001, 6, 16) for a marriage date.
inline Value D(int y, int m, int d) { return Value::Date(EncodeDate(y, m, d)); }
inline Value B(bool b) { return Value::Boolean(b); }
// Each Render call opens the installed project, sets every parameter, connects a fresh Statement,
// executes the report to a PDF in a temporary folder and closes the project.
class StatementFixture : public ::testing::Test {
 protected:
  // Renders the statement of `rows` with the marks that are "X" and the
  // total income; returns the PDF's path.
  std::string Render(const std::map<std::string, std::vector<Row>>& rows, const std::vector<std::string>& marked,
                     const std::string& totalIncome) {
    // A new Statement for each call, so the rows of one render never reach another.
    Statement statement(rows);
    // The destination and file answers let Execute write the PDF to this path without any dialog.
    dialogs_.destination = Destination::File;
    dialogs_.file = dir_.file("statement.pdf");
    project_.Open(KESTRANE_STATEMENT_PROJECT);
    // Every mark is set, first to "". The "X" loop runs afterwards, so a mark in `marked` ends as
    // "X".
    for (const char* mark : kMarks) project_.SetParam(mark, "");
    // The total income goes in as already formatted text, e.g. "51,234.50" or "0,00" under a
    // decimal comma.
    project_.SetParam("r_totincome", totalIncome);
    for (const std::string& mark : marked) project_.SetParam(mark, "X");
    // Connections are set after Open, so they apply to the project that is open, and before
    // Execute, which reads them.
    statement.Connect(project_);
    // A failed Execute is reported without stopping the test, and the path is still returned.
    EXPECT_TRUE(project_.Execute("Kestrane"));
    project_.Close();
    // The path the dialogs were told to answer with.
    return *dialogs_.file;
  }

  // Answers each output question without user input. The destination is whatever the test set, the
  // file is the chosen path, printer setup declines, and preview does nothing.
  class FileDialogs final : public OutputDialogs {
   public:
    std::optional<Destination> destination;
    std::optional<std::string> file;
    std::optional<Destination> ChooseDestination(Destination) override { return destination; }
    std::optional<std::string> ChooseFile() override { return file; }
    bool SetUpPrinter(QPrinter&) override { return false; }
    void Preview(QPrinter&, const std::function<void(QPrinter&)>&) override {}
  };

  // Members are built in declaration order and destroyed in reverse. ui_scope_ needs ui_, output_
  // needs dialogs_, and project_ needs output_ and measure_, so project_ goes first on
  // destruction.
  testing_support::TempDir dir_;
  RecordingUi ui_;
  ScopedUi ui_scope_{ui_};
  FileDialogs dialogs_;
  OutputSystem output_{dialogs_};
  QtTextMeasurer measure_;
  ReportProject project_{output_, measure_};
};

}  // namespace platform::report::statement_testing
