/*
 * Implements the Print command and the fixed tables it relies on: the report's connections to data
 * files, the income fields that are summed for the total, and the rules that turn stored texts
 * into "X" marks. Run checks that a matter is current, calls Print, then always calls Finish, so
 * every table and the project are closed before any failure is shown. Print builds a Tables bundle
 * held in tables_, attaches each table to a named report connection, opens the project, sets the
 * parameters and executes the report. Finish unwinds in reverse, detaching the connections before
 * closing the tables. SetParameters needs the family, income and support tables, which only Print
 * sets up.
 */
#include "statement/print_command.h"

#include <functional>

#include "platform/dataset/conversions.h"
#include "platform/dataset/exceptions.h"
#include "platform/report/render.h"
#include "statement/matter_rules.h"
#include "statement/sections.h"
#include "xbase/dataset/prim_dataset.h"

namespace statement {

const std::vector<PrintConnection>& PrintConnections() {
  // A function-local static built on the first call. Print depends on the order: index 0 is
  // General, 1 Family, 2 Expenses, 3 Income, and every entry from 4 on is a schedule opened in a
  // loop.
  static const std::vector<PrintConnection> connections = {
      {"RvDataSetConnection1", "General.dbf", true},
      {"RvDataSetConnection2", "Family.dbf", true},
      {"RvDataSetConnection3", "Expenses.dbf", false},
      {"RvDataSetConnection4", "Income.dbf", true},
      {"RvDataSetCash", "A_CashAcc_Cash.dbf", false},
      {"RvDataSetCheck", "A_CashAcc_Checking.dbf", false},
      {"RvDataSetSavings", "A_CashAcc_Savings.dbf", false},
      {"RvDataSetSecurity", "A_CashAcc_Security.dbf", false},
      {"RvDataSetOther", "A_CashAcc_other.dbf", false},
      {"RvDataSetBonds", "B_Securities_bonds.dbf", false},
      {"RvDataSetStocks", "B_Securities_stocks.dbf", false},
      {"RvDataSetbroker", "B_Securities_broker.dbf", false},
      {"RvDataSetloans", "C_Loans.dbf", false},
      {"RvDataSetBusiness", "D_business.dbf", false},
      {"RvDataSetlifeins", "E_lifeins.dbf", false},
      {"RvDataSetvehicals", "F_vehicals.dbf", false},
      {"RvDataSetrealestate", "F_realestate.dbf", false},
      {"RvDataSetvested", "F_vested.dbf", false},
      {"RvDataSetContingent", "F_contingent.dbf", false},
      {"RvDataSethousehold", "F_household.dbf", false},
      {"RvDataSetjewelry", "F_jewelry.dbf", false},
      {"RvDataSetother2", "F_other2.dbf", false},
      {"RvDataSetAP", "L_AP.dbf", false},
      {"RvDataSetNotesPayable", "L_notes.dbf", false},
      {"RvDataSetinstallap", "L_installap.dbf", false},
      {"RvDataSetLbrokers", "L_broker.dbf", false},
      {"RvDataSetMortPay", "L_MortPay.dbf", false},
      {"RvDataSetTaxesPay", "L_TaxesPay.dbf", false},
      {"RvDataSetLoansLife", "L_LoansLife.dbf", false},
      {"RvDataSetOtherLiab", "L_OtherLiab.dbf", false},
      {"RvDataSetAxfered", "Axfered.dbf", false},
      {"RvDataSetSupport", "Support.dbf", false},
  };
  return connections;
}

std::string ReportProjectFile(const AppSettings& settings) {
  // The folder path is concatenated as it is, so it has to end with a separator.
  return settings.ProgramFolderPath() + "Rave/Kestrane.rav";
}

const std::vector<const char*>& IncomeFields() {
  static const std::vector<const char*> fields = {
      "salary", "bonus",    "partnershi", "dividends",  "dividendnt", "realestate", "trust",
      "pension", "awards",  "bequests",   "oincome",    "ltcapgns",   "depreciati", "stock",
      "emphousamt", "emphousss", "emphousdis", "emphouspa", "emphousoth"};
  return fields;
}

double TotalIncome(platform::TDataSet& income) {
  double total = 0;
  // Adds the fields of the row the table stands on, in IncomeFields order; rounding happens only
  // when FormatTotalIncome formats the total.
  for (const char* field : IncomeFields()) total += income.FieldByName(field).AsFloat();
  return total;
}

// For example, 1234567.5 becomes 1,234,567.50 with comma and period separators.
std::string FormatTotalIncome(double total) { return platform::FormatFloat("#,##0.00", total); }

const std::vector<const char*>& MarksCleared() {
  // Every mark is emptied before any rule sets one, so a mark whose rule does not match prints
  // blank instead of keeping a value from an earlier run of the same project.
  static const std::vector<const char*> marks = {
      "r_sep",    "r_div",    "r_cust1",  "r_cust2",  "r_cust3",  "r_cust4", "r_occ1",   "r_occ2",
      "r_occ3",   "r_occ4",   "r_depwm1", "r_depwm2", "r_depwm3", "r_depwm4", "r_pymts1", "r_pymts2",
      "r_pymts3", "r_dpr1",   "r_dpr2",   "r_dpr3",   "r_dpr4",   "r_wm1",   "r_wm2",    "r_wm3",
      "r_wm4",    "r_wm5",    "r_wm6",    "r_expmth", "r_expwk"};
  return marks;
}

const std::vector<MarkRule>& MarkRules() {
  using R = MarkRule::Row;
  // Each rule compares one field of one row with one exact text. Rules that share a field are
  // mutually exclusive, e.g. a stored custody of "Joint" sets r_cust3 only.
  static const std::vector<MarkRule> rules = {
      {"r_expwk", R::General, "explisted", "weekly"},
      {"r_expmth", R::General, "explisted", "monthly"},
      {"r_sep", R::Family, "divsep", "separated"},
      {"r_div", R::Family, "divsep", "divorced"},
      {"r_cust1", R::Family, "custody", "Husband"},
      {"r_cust2", R::Family, "custody", "Wife"},
      {"r_cust3", R::Family, "custody", "Joint"},
      {"r_cust4", R::Family, "custody", "N/A"},
      {"r_occ1", R::Family, "resid", "Husband"},
      {"r_occ2", R::Family, "resid", "Wife"},
      {"r_occ3", R::Family, "resid", "Both"},
      {"r_occ4", R::Family, "resid", "N/A"},
      {"r_depwm1", R::Support, "presper", "week"},
      {"r_depwm2", R::Support, "presper", "month"},
      {"r_depwm3", R::Support, "sepper", "week"},
      {"r_depwm4", R::Support, "sepper", "month"},
      {"r_pymts1", R::Support, "paymade", "voluntarily"},
      {"r_pymts3", R::Support, "paymade", "pursuant to separation"},
      {"r_pymts2", R::Support, "paymade", "pursuant to court order or judgment"},
      {"r_dpr1", R::Support, "dpresent", "Paying"},
      {"r_dpr2", R::Support, "dpresent", "Receiving"},
      {"r_dpr3", R::Support, "psep", "Paid"},
      {"r_dpr4", R::Support, "psep", "Received"},
      {"r_wm1", R::Support, "childper", "week"},
      {"r_wm2", R::Support, "childper", "month"},
      {"r_wm3", R::Support, "selfper", "week"},
      {"r_wm4", R::Support, "selfper", "month"},
      {"r_wm5", R::Support, "dayof", "week"},
      {"r_wm6", R::Support, "dayof", "month"},
  };
  return rules;
}

namespace {

std::string StoredText(platform::TDataSet& table, const char* field) {
  std::string text = table.FieldByName(field).AsString();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// The tables the command opens, in the order it opens them.
struct PrintCommand::Tables {
  // Owns the opened tables; family, income and support point into it and are valid only while it
  // holds them.
  std::vector<std::unique_ptr<AppTable>> opened;
  AppTable* family = nullptr;
  AppTable* income = nullptr;
  AppTable* support = nullptr;
  // Lets Finish detach exactly the connections that were attached, even when Print stopped
  // halfway.
  std::vector<std::string> connected;  // connections given rows so far
  // True from the project's Open until just before its Close, so that Finish closes a project that
  // Execute or SetParameters left open by throwing.
  bool projectOpen = false;
};

PrintCommand::PrintCommand(AppContext& context, platform::report::ReportInterface& report)
    : context_(context), report_(report) {}

PrintCommand::~PrintCommand() { Finish(); }

bool PrintCommand::Run() {
  const std::string matter = context_.MatterWork().Current();
  if (matter.empty()) {
    context_.Ui().ShowMessage(kNoMatterSpecified);
    return false;
  }
  // Reset on each run so that a failed run never returns an earlier run's true.
  printed_ = false;
  std::string failure;
  bool silent = false;
  try {
    Print(matter);
  } catch (const platform::EAbort& e) {
    // The user gave up a lock and has been told.
    silent = true;
    // EAbort is still recorded as a failure so that Run returns false, but no message is shown for
    // it.
    failure = e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // Everything is closed before the user hears of a failure.
  const std::string closing = Finish();
  if (failure.empty()) failure = closing;
  if (!failure.empty()) {
    if (!silent) context_.Ui().ShowMessage(kPrintFailed + failure);
    return false;
  }
  return printed_;
}

void PrintCommand::OpenMatterRow(AppTable& table, const std::string& matter) {
  // A lock conflict on insert asks the user, and the answer becomes `retry`.
  table.OnALockFailedOnInsert = [this](platform::TDataSet&, bool& retry) {
    retry = context_.Ui().RetryOrCancel("Lock failed [Insert]");
  };
  table.OpenIn(context_.DataPath());
  // In a folder that cannot be written the matter prints without the row.
  if (SeekMatterRow(table, matter) || table.ReadOnly()) return;
  table.Insert();
  table.FieldByName("matter").SetAsString(matter);
  try {
    // The post can be refused with kRowStoredElsewhereCode when another workstation inserted the
    // same matter between the seek and this post; any other xbase error propagates.
    table.Post();
  } catch (const xbase::EXbiError& e) {
    if (e.Code() != kRowStoredElsewhereCode) throw;
    // Another workstation created the row meanwhile: that row is the
    // matter's.
    table.Cancel();
    // Rethrows the original refusal when the other workstation's row still cannot be found.
    if (!LocateMatter(table, matter)) throw;
  }
}

void PrintCommand::Print(const std::string& matter) {
  // Clears any tables left by an earlier call, so each print starts with none open.
  Finish();
  tables_ = std::make_unique<Tables>();
  Tables& t = *tables_;
  const std::string& data = context_.DataPath();
  // The filters get a copy of the matter passed in, so they keep filtering on it for the whole
  // print.
  const MatterSource current = [matter] { return matter; };
  // Each table is handed to t.opened before it is opened, so Finish closes it if a later step
  // throws; the reference stays valid because the unique_ptr owns a heap object.
  auto open = [&](std::unique_ptr<AppTable> table, const char* name) -> AppTable& {
    table->Name = name;
    t.opened.push_back(std::move(table));
    return *t.opened.back();
  };
  auto connect = [&](const PrintConnection& connection, AppTable& table) {
    t.connected.push_back(connection.connection);
    report_.SetDataSet(connection.connection, &table,
                       connection.currentRowOnly ? platform::report::DataSetRowSource::Rows::Current
                                                 : platform::report::DataSetRowSource::Rows::All);
  };
  const std::vector<PrintConnection>& connections = PrintConnections();

  // The General row is the current matter's; only that row goes out.
  t.connected.push_back(connections[0].connection);
  // The context's General table is connected at its current row but never added to t.opened, so
  // Finish only detaches it and never closes it.
  report_.SetDataSet(connections[0].connection, &context_.General(), platform::report::DataSetRowSource::Rows::Current);

  t.family = &open(std::make_unique<MatterRowTable>(LayoutOf("Family.dbf")), "T_PFamily");
  OpenMatterRow(*t.family, matter);
  connect(connections[1], *t.family);

  // The matter's expenses by category, then by text, through a one-off
  // index in a private folder of its own that goes when the table closes.
  AppTable& expenses = open(std::make_unique<AppTable>(LayoutOf("Expenses.dbf")), "T_PExpenses");
  expenses.OpenIn(data);
  expenses.SetFilterToCB(MatterFilter(expenses, current));
  // Sorts the filtered expenses by etype, then by expense; a failure throws, and Run shows it
  // after everything is closed.
  if (!expenses.IndexOnOne("etype + expense", "Temp"))
    throw platform::Exception("The expenses of " + matter + " cannot be put in order.");
  connect(connections[2], expenses);

  t.income = &open(std::make_unique<MatterRowTable>(LayoutOf("Income.dbf")), "T_PIncome");
  OpenMatterRow(*t.income, matter);
  connect(connections[3], *t.income);

  // The schedules of the assets, the liabilities and the summary: the
  // matter's rows only, in stored order.
  for (std::size_t i = 4; i < connections.size(); ++i) {
    const TableLayout& layout = LayoutOf(connections[i].fileName);
    // Each schedule's table is named after its layout's component; the Support table is kept aside
    // for SetParameters.
    AppTable& table = open(std::make_unique<AppTable>(layout), layout.component.c_str());
    table.OpenIn(data);
    table.SetFilterToCB(MatterFilter(table, current));
    // Stands each schedule on its first row that passes the matter filter.
    table.First();
    connect(connections[i], table);
    if (layout.fileName == "Support.dbf") t.support = &table;
  }

  report_.Open(ReportProjectFile(context_.Settings()));
  // Set right after Open so that a throw from SetParameters or Execute still closes the project in
  // Finish.
  t.projectOpen = true;
  SetParameters();
  printed_ = report_.Execute(kStatementReport);
  // Cleared before Close so that a throwing Close is not closed a second time by Finish.
  t.projectOpen = false;
  report_.Close();
}

void PrintCommand::SetParameters() {
  Tables& t = *tables_;
  for (const char* mark : MarksCleared()) report_.SetParam(mark, "");
  // The total comes from the income row that OpenMatterRow stood on.
  report_.SetParam("r_totincome", FormatTotalIncome(TotalIncome(*t.income)));
  // The support row the filtered table stands on; without one no support
  // mark is set.
  t.support->First();
  const bool hasSupport = !t.support->Eof();
  for (const MarkRule& rule : MarkRules()) {
    platform::TDataSet* row = nullptr;
    switch (rule.row) {
      case MarkRule::Row::General: row = &context_.General(); break;
      case MarkRule::Row::Family: row = t.family; break;
      case MarkRule::Row::Support: row = hasSupport ? t.support : nullptr; break;
    }
    // A rule whose row is null is skipped; otherwise the trimmed stored text must equal the rule's
    // value exactly.
    if (row != nullptr && StoredText(*row, rule.field) == rule.value) report_.SetParam(rule.parameter, "X");
  }
}

std::string PrintCommand::Finish() {
  // Nothing was opened, or Finish already ran, so there is nothing to close and no failure.
  if (!tables_) return {};
  std::string failure;
  // Each step runs on its own, so one failing close does not stop the rest; only the first message
  // is kept.
  auto guard = [&failure](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
    }
  };
  Tables& t = *tables_;
  if (t.projectOpen) {
    t.projectOpen = false;
    guard([&] { report_.Close(); });
  }
  // The report keeps no row source of a table that is about to go.
  for (const std::string& name : t.connected) guard([&] { report_.SetDataSet(name, nullptr); });
  // Closes in reverse order of opening, so the schedules go first and the family table last.
  for (auto it = t.opened.rbegin(); it != t.opened.rend(); ++it)
    guard([&] {
      // A table may never have become active if Print failed while opening it.
      if ((*it)->Active()) (*it)->Close();
    });
  tables_.reset();
  return failure;
}

bool PrintStatement(AppContext& context, platform::report::OutputDialogs& dialogs) {
  // Output, measurer and project live only for this call; the PrintCommand is destroyed right
  // after Run, and its destructor's Finish finds nothing left to close.
  platform::report::OutputSystem output(dialogs);
  platform::report::QtTextMeasurer measure;
  platform::report::ReportProject report(output, measure);
  return PrintCommand(context, report).Run();
}

}  // namespace statement
