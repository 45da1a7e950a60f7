// The Print command: the sworn statement of the current matter.  It opens
// every table of the statement on the matter, hands the matter's rows and
// the statement's parameters to the report project beside the program, runs
// its report and closes everything again, also when something fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/report/report_project.h"
#include "statement/app_context.h"

namespace statement {

// One connection of the report and the table it reads.
struct PrintConnection {
  const char* connection;
  const char* fileName;  // in the data folder
  // Only the row the table stands on (the matter's own row), instead of
  // every row the matter filter passes.
  bool currentRowOnly;
};
// The 32 connections in the order the project declares them.
const std::vector<PrintConnection>& PrintConnections();

// The report project: Rave/Kestrane.rav in the program's folder.
std::string ReportProjectFile(const AppSettings& settings);
inline constexpr char kStatementReport[] = "Kestrane";

// The income fields that make up the total income, in the order they are
// added.
const std::vector<const char*>& IncomeFields();
// The total income of the row `income` stands on (an empty field counts 0).
double TotalIncome(platform::TDataSet& income);
// The total as the statement shows it: "#,##0.00" with the regional
// separators.
std::string FormatTotalIncome(double total);

// The marks in the order they are emptied, and in the order they are tested.
const std::vector<const char*>& MarksCleared();
struct MarkRule {
  const char* parameter;
  enum class Row { General, Family, Support } row;
  const char* field;
  const char* value;  // the stored text that sets "X", exactly
};
const std::vector<MarkRule>& MarkRules();

class PrintCommand {
 public:
  PrintCommand(AppContext& context, platform::report::ReportInterface& report);
  ~PrintCommand();
  PrintCommand(const PrintCommand&) = delete;
  PrintCommand& operator=(const PrintCommand&) = delete;

  // Prints the statement of the current matter.  The matter's family and
  // income rows are created when missing.  Whatever happens, every table
  // the command opened and the project are closed before it returns, and
  // the one-off expenses index is gone; a failure is then shown.  True when
  // the report ran (false: cancelled, failed, or no current matter).
  bool Run();

 private:
  struct Tables;
  void Print(const std::string& matter);
  void OpenMatterRow(AppTable& table, const std::string& matter);
  void SetParameters();
  // Closes the project and the tables; the first failure's message, or
  // empty.
  std::string Finish();

  AppContext& context_;
  platform::report::ReportInterface& report_;
  std::unique_ptr<Tables> tables_;
  bool printed_ = false;
};

// The Print command on the report engine: "Output Options" and the file,
// printer and preview windows come from `dialogs`.
bool PrintStatement(AppContext& context, platform::report::OutputDialogs& dialogs);

inline constexpr char kPrintFailed[] = "The statement cannot be printed: ";

}  // namespace statement
