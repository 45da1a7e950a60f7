// The print command against a recording report: what each connection
// delivers, the parameters and the order of the report operations, the
// one-off expenses index, and two processes printing at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <QToolButton>

#include "platform/report/recording_report.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/statement/foreign_table.h"
#include "tests/statement/print_fixture.h"
#include "tests/statement/section_window_fixture.h"
#include "tests/support/other_process.h"
#include "tests/support/table_fixture.h"
#include "xbase/engine/locks.h"

namespace {

using platform::report::RecordingReport;
using platform::report::ReportInterface;
using platform::report::RowSource;
using platform::report::Value;
using print_testing::AppContext;
using print_testing::AppSettings;
using print_testing::AppTable;
using print_testing::Entries;
using print_testing::LayoutOf;
using print_testing::OpenAreas;
using statement::PrintCommand;

// A recording report that lets the test look around when the report runs.
class WatchedReport final : public ReportInterface {
 public:
  RecordingReport recorded;
  std::function<void()> onExecute;

  void Open(const std::string& file) override { recorded.Open(file); }
  void SetParam(std::string_view name, std::string_view value) override { recorded.SetParam(name, value); }
  void SetConnection(std::string_view name, RowSource* rows) override { recorded.SetConnection(name, rows); }
  bool Execute(std::string_view report) override {
    if (onExecute) onExecute();
    return recorded.Execute(report);
  }
  void Close() override { recorded.Close(); }

  const RecordingReport::Run& LastRun() const { return recorded.runs.back(); }
  const std::vector<RecordingReport::Row>& Rows(const std::string& connection) const {
    static const std::vector<RecordingReport::Row> none;
    const auto found = LastRun().rows.find(connection);
    return found == LastRun().rows.end() ? none : found->second;
  }
};

std::string FieldText(const RecordingReport::Row& row, const std::string& field) {
  for (const auto& [name, value] : row)
    if (platform::report::SameName(name, field)) return value.text;
  return "<no field " + field + ">";
}

std::string Describe(const Value& value) {
  char buffer[64];
  switch (value.kind) {
    case Value::Kind::Null: return "";
    case Value::Kind::Number: std::snprintf(buffer, sizeof buffer, "%.2f", value.number); return buffer;
    case Value::Kind::Boolean: return value.boolean ? "true" : "false";
    case Value::Kind::Date: {
      int y = 0, m = 0, d = 0;
      platform::DecodeDate(value.date, y, m, d);
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, m, d);
      return buffer;
    }
    case Value::Kind::Text: break;
  }
  std::string out = "\"";
  for (char c : value.text) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else out += c;
  }
  return out + "\"";
}

// A run as text: the parameters, then each connection's rows with their
// non-empty fields.
std::string Describe(const RecordingReport::Run& run) {
  std::ostringstream out;
  out << "report " << run.report << "\n[parameters]\n";
  for (const auto& [name, value] : run.parameters) out << name << "=" << value << "\n";
  for (const statement::PrintConnection& connection : statement::PrintConnections()) {
    const auto found = run.rows.find(connection.connection);
    const std::size_t count = found == run.rows.end() ? 0 : found->second.size();
    out << "[" << connection.connection << "] " << count << " rows\n";
    if (found == run.rows.end()) continue;
    for (const RecordingReport::Row& row : found->second) {
      out << " ";
      for (const auto& [field, value] : row)
        if (value.kind != Value::Kind::Null) out << " " << field << "=" << Describe(value);
      out << "\n";
    }
  }
  return out.str();
}

class PrintCommandTest : public print_testing::PrintFixture {
 protected:
  // Prints the current matter; true when the report ran.
  bool Print() { return PrintCommand(*context, report).Run(); }

  std::map<std::string, std::string> Marks() const {
    std::map<std::string, std::string> marks;
    for (const auto& [name, value] : report.LastRun().parameters) marks[name] = value;
    return marks;
  }

  // Sets the income fields of Smith's row (the others empty).
  void SetIncome(const std::map<std::string, double>& values) {
    AppTable table(LayoutOf("Income.dbf"));
    table.OpenIn(data);
    ASSERT_TRUE(table.Locate("matter", platform::Variant(std::string("Smith"))));
    table.Edit();
    for (const char* field : statement::IncomeFields()) table.FieldByName(field).Clear();
    for (const auto& [field, value] : values) table.FieldByName(field).SetAsFloat(value);
    table.Post();
    table.Close();
  }

  platform::report::testing::ScopedFormats us{platform::FormatSettings{}};
  WatchedReport report;
};

TEST_F(PrintCommandTest, TheReportGetsOnlyTheMattersRowsAndTheParametersAsTheGoldenFileHasThem) {
  const int areas = OpenAreas();
  int areasWhileRunning = 0;
  std::vector<std::string> tmpWhileRunning, indexFiles;
  std::filesystem::perms mode{};
  report.onExecute = [&] {
    areasWhileRunning = OpenAreas();
    tmpWhileRunning = Entries(tmp.path());
    if (tmpWhileRunning.size() == 1) {
      mode = std::filesystem::status(tmp.file(tmpWhileRunning[0])).permissions();
      indexFiles = Entries(tmp.file(tmpWhileRunning[0]));
    }
  };
  const std::vector<std::string> dataBefore = Entries(data);

  ASSERT_TRUE(Print());
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_EQ(report.recorded.runs.size(), 1u);
  const RecordingReport::Run& run = report.LastRun();

  const std::string described = Describe(run);
  const std::string golden = std::string(KESTRANE_TEST_DATA) + "/print_golden.txt";
  if (std::getenv("KESTRANE_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << described;
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(described, expected.str());

  // Every row is the matter's own, letter case included; the one-row
  // connections deliver exactly that row, the schedules every row of it.
  for (const statement::PrintConnection& connection : statement::PrintConnections()) {
    SCOPED_TRACE(connection.connection);
    const auto& rows = report.Rows(connection.connection);
    const std::string file = connection.fileName;
    const std::size_t want = file == "Expenses.dbf" ? 4 : file == "A_CashAcc_Checking.dbf" ? 2 : 1;
    EXPECT_EQ(rows.size(), want);
    for (const auto& row : rows) EXPECT_EQ(FieldText(row, "matter"), "Smith");
  }
  // The expenses by category, then by text.
  std::vector<std::string> expenses;
  for (const auto& row : report.Rows("RvDataSetConnection3"))
    expenses.push_back(FieldText(row, "etype") + " / " + FieldText(row, "expense"));
  EXPECT_EQ(expenses, (std::vector<std::string>{"(a) Housing / Mortgage and amortization", "(a) Housing / Rent",
                                                "(b) Utilities / Electricity", "(b) Utilities / Gas"}));

  // The report operations: the connections, the project, the marks emptied,
  // the total, the marks that hold, the run, and everything let go.
  std::vector<std::string> ops;
  std::vector<std::pair<std::string, std::string>> params;
  for (const auto& call : report.recorded.calls) {
    if (ops.empty() || ops.back() != call.op + (call.op == "SetConnection" ? call.value : ""))
      ops.push_back(call.op + (call.op == "SetConnection" ? call.value : ""));
    if (call.op == "SetParam") params.emplace_back(call.name, call.value);
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"SetConnectionset", "Open", "SetParam", "Execute", "Close",
                                           "SetConnection"}));
  EXPECT_EQ(report.recorded.calls[32].name, ProjectFile());
  std::vector<std::pair<std::string, std::string>> wanted;
  for (const char* mark : statement::MarksCleared()) wanted.emplace_back(mark, "");
  wanted.emplace_back("r_totincome", "51,234.50");
  for (const char* mark :
       {"r_expmth", "r_sep", "r_cust3", "r_occ2", "r_depwm2", "r_pymts1", "r_dpr1", "r_wm1", "r_wm6"})
    wanted.emplace_back(mark, "X");
  EXPECT_EQ(params, wanted);
  int cleared = 0;
  for (const auto& call : report.recorded.calls) cleared += call.op == "SetConnection" && call.value.empty();
  EXPECT_EQ(cleared, 32);

  // 31 tables of the command beside the General table while it ran; the
  // one-off index lay in a private folder of its own, which is gone, as
  // are the tables.
  EXPECT_EQ(areasWhileRunning, areas + 31);
  ASSERT_EQ(tmpWhileRunning.size(), 1u);
  EXPECT_EQ(tmpWhileRunning[0].rfind("Temp", 0), 0u) << tmpWhileRunning[0];
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  EXPECT_FALSE(indexFiles.empty());
  EXPECT_EQ(OpenAreas(), areas);
  EXPECT_TRUE(Entries(tmp.path()).empty());
  EXPECT_EQ(Entries(data), dataBefore);
  for (const std::string& name : Entries(std::filesystem::current_path()))
    EXPECT_NE(name.substr(0, 4), "Temp") << name;
}

// Each mark is "X" only for its exact stored value.
TEST_F(PrintCommandTest, AMarkIsSetOnlyByItsExactValue) {
  struct Case {
    const char* file;
    const char* field;
    const char* value;
    std::set<std::string> marked;  // of the marks of that field
  };
  const Case cases[] = {
      {"General.dbf", "explisted", "weekly", {"r_expwk"}},
      {"General.dbf", "explisted", "Weekly", {}},
      {"General.dbf", "explisted", "", {}},
      {"Family.dbf", "divsep", "divorced", {"r_div"}},
      {"Family.dbf", "divsep", " ", {}},  // "N/A"
      {"Family.dbf", "custody", "N/A", {"r_cust4"}},
      {"Family.dbf", "custody", "husband", {}},
      {"Family.dbf", "resid", "Both", {"r_occ3"}},
      {"Support.dbf", "presper", "week", {"r_depwm1"}},
      {"Support.dbf", "presper", "Week", {}},
      {"Support.dbf", "sepper", "month", {"r_depwm4"}},
      {"Support.dbf", "paymade", "pursuant to separation", {"r_pymts3"}},
      {"Support.dbf", "paymade", "pursuant to court order or judgment", {"r_pymts2"}},
      {"Support.dbf", "dpresent", "Receiving", {"r_dpr2"}},
      {"Support.dbf", "psep", "Received", {"r_dpr4"}},
      {"Support.dbf", "childper", "month", {"r_wm2"}},
      {"Support.dbf", "selfper", "week", {"r_wm3"}},
      {"Support.dbf", "dayof", "week", {"r_wm5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.field + " \"" + c.value + "\"");
    SetField(c.file, "Smith", c.field, c.value);
    ASSERT_TRUE(Print());
    const auto marks = Marks();
    int ofField = 0;
    for (const statement::MarkRule& rule : statement::MarkRules()) {
      if (std::string(rule.field) != c.field) continue;
      ++ofField;
      EXPECT_EQ(marks.at(rule.parameter), c.marked.count(rule.parameter) ? "X" : "") << rule.parameter;
    }
    EXPECT_GE(ofField, 2);
  }
}

// Without a support row of its own the matter gets no support mark, even
// where "smith" has one.
TEST_F(PrintCommandTest, WithoutASupportRowNoSupportMarkIsSet) {
  SetField("Support.dbf", "smith", "presper", "week");
  DeleteRows("Support.dbf", "Smith");
  ASSERT_TRUE(Print());
  EXPECT_TRUE(report.Rows("RvDataSetSupport").empty());
  const auto marks = Marks();
  for (const statement::MarkRule& rule : statement::MarkRules())
    if (rule.row == statement::MarkRule::Row::Support) {
      EXPECT_EQ(marks.at(rule.parameter), "") << rule.parameter;
    }
  EXPECT_EQ(marks.at("r_sep"), "X");  // the family marks as before
}

TEST_F(PrintCommandTest, TheTotalIncomeAddsTheIncomeFieldsInTheRegionalNumberFormat) {
  std::map<std::string, double> everyField;
  for (const char* field : statement::IncomeFields()) everyField[field] = 1;
  struct Case {
    std::map<std::string, double> income;
    const char* us;
    const char* comma;
  };
  const Case cases[] = {
      {{{"salary", 50000}, {"bonus", 1234.5}}, "51,234.50", "51.234,50"},
      {{}, "0.00", "0,00"},
      {{{"salary", 1000000}, {"bonus", 234567.89}}, "1,234,567.89", "1.234.567,89"},
      // The deductions of the row (fedtax, otherdamt) stay out.
      {everyField, "19.00", "19,00"},
      {{{"emphousoth", 0.5}, {"salary", 999.49}}, "999.99", "999,99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.us);
    SetIncome(c.income);
    ASSERT_TRUE(Print());
    EXPECT_EQ(Marks().at("r_totincome"), c.us);
    platform::report::testing::ScopedFormats comma(platform::report::testing::DecimalComma());
    ASSERT_TRUE(Print());
    EXPECT_EQ(Marks().at("r_totincome"), c.comma);
  }
  EXPECT_EQ(statement::FormatTotalIncome(1234567.891), "1,234,567.89");
  EXPECT_EQ(statement::FormatTotalIncome(0), "0.00");
}

// A matter that was never opened in the family or income sections gets its
// rows there, found by the whole name: "Smit" is neither "Smith" nor
// "smith".
TEST_F(PrintCommandTest, AMatterWithoutFamilyAndIncomeRowsGetsThemAndNoOtherMattersRows) {
  ASSERT_EQ(context->MatterWork().Create(data, "Smit"), statement::MatterOutcome::Done);
  ASSERT_EQ(context->MatterWork().UpdateGeneral(), "");
  ASSERT_EQ(context->MatterWork().Current(), "Smit");
  for (int time = 1; time <= 2; ++time) {
    SCOPED_TRACE(time);
    ASSERT_TRUE(Print());
    for (const char* connection : {"RvDataSetConnection1", "RvDataSetConnection2", "RvDataSetConnection4"}) {
      const auto& rows = report.Rows(connection);
      ASSERT_EQ(rows.size(), 1u) << connection;
      EXPECT_EQ(FieldText(rows[0], "matter"), "Smit");
      if (std::string(connection) == "RvDataSetConnection1") continue;
      for (const auto& [field, value] : rows[0])
        if (!platform::report::SameName(field, "matter")) {
          // Blank numbers and logical fields read as 0 and false.
          const bool empty = value.kind == Value::Kind::Null || (value.kind == Value::Kind::Text && value.text.empty()) ||
                             (value.kind == Value::Kind::Number && value.number == 0) ||
                             (value.kind == Value::Kind::Boolean && !value.boolean);
          EXPECT_TRUE(empty) << connection << "." << field << " " << Describe(value);
        }
    }
    for (const statement::PrintConnection& connection : statement::PrintConnections())
      if (!connection.currentRowOnly) {
        EXPECT_TRUE(report.Rows(connection.connection).empty()) << connection.connection;
      }
    EXPECT_EQ(Marks().at("r_totincome"), "0.00");
    EXPECT_EQ(Marks().at("r_sep"), "");
    EXPECT_EQ(Marks().at("r_expwk"), "");
  }
  // One row each, however often it printed.
  for (const char* file : {"Family.dbf", "Income.dbf"}) {
    AppTable table(LayoutOf(file));
    table.OpenIn(data);
    int rows = 0;
    for (table.First(); !table.Eof(); table.Next()) rows += table.FieldByName("matter").AsString() == "Smit";
    table.Close();
    EXPECT_EQ(rows, 1) << file;
  }
}

// Income.dbf cut inside the last row (Baker's, printed last) while its
// index keeps Baker's key: Baker's statement gets a new, empty income row
// of its own, never Smith's figures, and Smith's row stays as it was.
TEST_F(PrintCommandTest, AMatterWhoseRowTheTableLostPrintsNoOtherMattersFigures) {
  ASSERT_EQ(context->MatterWork().Create(data, "Baker"), statement::MatterOutcome::Done);
  ASSERT_EQ(context->MatterWork().UpdateGeneral(), "");
  ASSERT_TRUE(Print());
  // Jones, smith, Smith, then Baker.
  ASSERT_TRUE(testing_support::CutInsideRecord(data + "Income.dbf", 3));
  ASSERT_EQ(testing_support::ReadTableEnd(data + "Income.dbf").count, 4);
  SetIncome({{"salary", 90000}});

  ASSERT_TRUE(Print());
  const std::string income = statement::PrintConnections()[3].connection;
  ASSERT_EQ(statement::PrintConnections()[3].fileName, std::string("Income.dbf"));
  const auto& rows = report.Rows(income);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(FieldText(rows[0], "matter"), "Baker");
  EXPECT_EQ(Marks().at("r_totincome"), "0.00");
  ASSERT_EQ(context->MatterWork().Open(data, "Smith"), statement::MatterOutcome::Done);
  ASSERT_TRUE(Print());
  EXPECT_EQ(Marks().at("r_totincome"), "90,000.00");
}

// A table of the statement lacking a field of its layout (put in the data
// folder by another dBASE program), whichever of the tables the command
// opens it is, stops the print with the message that names the table and
// the field, told once every table the command opened is closed again; the
// report does not run and the file stays as it was.  With the table put
// back the statement prints.
TEST_F(PrintCommandTest, ATableLackingAFieldOfItsLayoutStopsThePrintNamingIt) {
  const std::pair<const char*, const char*> cases[] = {{"Family.dbf", "husbage"},
                                                       {"Expenses.dbf", "setype"},
                                                       {"Income.dbf", "socsecnum"},
                                                       {"L_TaxesPay.dbf", "amount"},
                                                       {"Support.dbf", "swornbme"}};
  for (const auto& [file, field] : cases) {
    SCOPED_TRACE(file);
    const std::string stem = std::filesystem::path(file).stem().string();
    testing_support::TempDir aside;
    const auto kept = statement_testing::FilesOf(data, stem);
    for (const auto& [name, bytes] : kept) std::filesystem::rename(data + name, aside.file(name));
    ASSERT_TRUE(statement_testing::WriteForeignTable(data + file, file, field));
    const auto before = statement_testing::FilesOf(data, stem);
    const std::size_t runs = report.recorded.runs.size();
    const int areas = OpenAreas();
    ui.messages.clear();
    ui.areasAtMessage.clear();

    EXPECT_FALSE(Print());
    std::string upper = field;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(ui.messages, std::vector<std::string>{std::string(statement::kPrintFailed) + "The table " + data + file +
                                                    " lacks the field " + upper +
                                                    " that Kestrane stores in it: it was made or changed by another "
                                                    "program. Kestrane cannot use it and has changed nothing in it; "
                                                    "put a copy of it from a backup of the data folder in its place."});
    EXPECT_EQ(ui.areasAtMessage, std::vector<int>{areas});
    EXPECT_EQ(report.recorded.runs.size(), runs);
    EXPECT_EQ(statement_testing::FilesOf(data, stem), before);

    for (const auto& [name, bytes] : before) std::filesystem::remove(data + name);
    for (const auto& [name, bytes] : kept) std::filesystem::rename(aside.file(name), data + name);
    ui.messages.clear();
    EXPECT_TRUE(Print());
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  }
}

// Two workstations print a new matter at once: both get the statement, and
// the matter has one family and one income row.  A third holds the family
// table's append lock meanwhile, so that both find no family row and wait
// to add one: the second to get the lock finds the first one's row.
TEST_F(PrintCommandTest, TwoProcessesPrintingTheSameMatterAtOnceBothSucceed) {
  ASSERT_EQ(context->MatterWork().Create(data, "Newman"), statement::MatterOutcome::Done);
  ASSERT_EQ(context->MatterWork().UpdateGeneral(), "");
  context.reset();
  const std::string go = tmp.file("go");
  auto print = [&]() -> int {
    statement_testing::ScriptedUi answers;
    answers.retries = std::deque<bool>(20, true);
    AppContext mine(AppSettings(program.path() + "/"), answers);
    if (!mine.ReadSettings() || !mine.OpenGeneral()) return 10;
    if (mine.MatterWork().Open(mine.DataPath(), "Newman") != statement::MatterOutcome::Done) return 11;
    while (!std::filesystem::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int round = 0; round < 3; ++round) {
      WatchedReport mineReport;
      if (!PrintCommand(mine, mineReport).Run()) return 12;
      for (const char* connection : {"RvDataSetConnection2", "RvDataSetConnection4"})
        if (mineReport.Rows(connection).size() != 1 || FieldText(mineReport.Rows(connection)[0], "matter") != "Newman")
          return 13;
      if (!answers.messages.empty()) return 14;
    }
    return 0;
  };
  testing_support::OtherProcess holder([&] {
    xbase::Select(0);
    xbase::UseTable(data + "Family.dbf");
    return xbase::EngineError.number == 0 && xbase::ALock();
  });
  ASSERT_TRUE(holder.Ready());
  testing_support::ChildProcess first(print);
  testing_support::ChildProcess second(print);
  std::ofstream(go) << "go";
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  holder.Release();
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(second.Wait(), 0);
  std::filesystem::remove(go);
  for (const char* file : {"Family.dbf", "Income.dbf"}) {
    AppTable table(LayoutOf(file));
    table.OpenIn(data);
    int rows = 0;
    for (table.First(); !table.Eof(); table.Next()) rows += table.FieldByName("matter").AsString() == "Newman";
    table.Close();
    EXPECT_EQ(rows, 1) << file;
  }
  EXPECT_TRUE(Entries(tmp.path()).empty());
}

// "Output Options" counted and cancelled.
class CancelledDialogs final : public platform::report::OutputDialogs {
 public:
  int asked = 0;
  std::optional<platform::report::Destination> ChooseDestination(platform::report::Destination) override {
    ++asked;
    return std::nullopt;
  }
  std::optional<std::string> ChooseFile() override { return std::nullopt; }
  bool SetUpPrinter(QPrinter&) override { return false; }
  void Preview(QPrinter&, const std::function<void(QPrinter&)>&) override {}
};

using PrintButtonTest = statement_testing::SectionWindowsTest;

// Another workstation deletes the open matter; the user then clicks the
// toolbar's Print.  Storing the General row tells the user the matter went
// (asked whether to store it again, when something was typed here, and
// answered No): that is all that is said, and nothing is printed.
TEST_F(PrintButtonTest, PrintOnAMatterDeletedElsewhereOnlyTellsSo) {
  const struct Case {
    const char* name;
    const char* typed;  // into the court box; null: nothing
  } cases[] = {{"nothing typed", nullptr}, {"typed, then not stored again", "SUPREME"}};
  const std::string data = context->DataPath();
  const std::string gone = statement::FillIn(statement::kMatterGone, "Smith");
  CancelledDialogs dialogs;
  window->ReportDialogs = &dialogs;
  window->show();
  ASSERT_TRUE(statement_testing::Activate(*window));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (context->MatterWork().Current().empty()) {
      ASSERT_EQ(context->MatterWork().Create(data, "Smith"), statement::MatterOutcome::Done);
    }
    // Stored, and open again as the matter dialog leaves it.
    ASSERT_EQ(context->MatterWork().Open(data, "Smith"), statement::MatterOutcome::Done);
    if (c.typed != nullptr) {
      platform::TXbEdit* court = window->General()->Edit("court");
      QTest::mouseClick(court, Qt::LeftButton);
      QTest::keyClicks(court, c.typed);
      QTest::keyClick(court, Qt::Key_Tab);
    }
    ASSERT_EQ(statement_testing::DeleteOnAnotherWorkstation(program.path(), data, "Smith"), 0);
    ASSERT_EQ(statement::Matters::List(data), std::vector<std::string>{});

    ui.messages.clear();
    ui.questions.clear();
    ui.confirms.push_back(false);
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("ToolButton3")), Qt::LeftButton);
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    if (c.typed == nullptr) {
      EXPECT_EQ(ui.messages, std::vector<std::string>{gone});
      EXPECT_EQ(ui.questions, std::vector<std::string>{});
    } else {
      EXPECT_EQ(ui.messages, std::vector<std::string>{});
      EXPECT_EQ(ui.questions, std::vector<std::string>{gone + statement::kBringMatterBack});
    }
    ui.confirms.clear();
    EXPECT_EQ(dialogs.asked, 0);
    EXPECT_EQ(context->MatterWork().Current(), "");
    EXPECT_EQ(statement::Matters::List(data), std::vector<std::string>{});
  }
}

}  // namespace
