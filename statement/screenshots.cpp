/*
 * Takes pictures of the main window, the matter dialog, the about window and each section window,
 * on a sample matter kept in a data folder of its own. SaveScreenshots builds an AppContext over
 * the given folder with a SilentUi, starts the main window, opens or creates the "Sample v.
 * Sample" matter, and then pictures each window in turn through Save. SaveSection drives a section
 * window much as RunSection would, but fills in the kSamples values before the picture and stores
 * them afterwards. Each step returns a message on failure, and the first failure ends the run.
 */
#include "statement/screenshots.h"

#include <QApplication>

#include <filesystem>

#include "platform/qt/widget_picture.h"
#include "statement/about_window.h"
#include "statement/app_context.h"
#include "statement/general_window.h"
#include "statement/main_window.h"
#include "statement/matter_dialog.h"
#include "statement/section_windows.h"

namespace statement {

namespace {

// Answers nobody: the pictures are taken without questions.
class SilentUi : public AppUi {
 public:
  // Keeps only the latest message, which SaveScreenshots returns as the failure text when starting
  // or opening the matter told the user something.
  void ShowMessage(const std::string& text) override { last = text; }
  // Every question is answered No. A row that could not be stored is therefore kept, StoreAndClose
  // returns false, and SaveSection reports it.
  bool Confirm(const std::string&, DefaultAnswer) override { return false; }
  // A failed lock is answered with retry false.
  bool RetryOrCancel(const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&,
                                     const TextCheck&) override {
    return std::nullopt;
  }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
  std::string last;
};

// What the sample matter holds in the section windows: table component,
// field, value.
struct Sample {
  const char* table;
  const char* field;
  const char* value;
};
// Entries are keyed by table component, not by window: each section window is offered all of them
// and uses only those of its own tables.
constexpr Sample kSamples[] = {
    {"T_Family", "husbage", "42"},
    {"T_Family", "wifeage", "40"},
    {"T_Family", "divsep", "separated"},
    {"T_Family", "deps", "2"},
    {"T_Family", "husbocc", "Engineer"},
    {"T_Family", "wifeocc", "Teacher"},
    {"T_Family", "husbaddr", "1 Main Street, New York"},
    {"T_Family", "wifaddr", "22 Park Avenue, New York"},
    {"T_Family", "resid", "Wife"},
    {"T_Income", "incomechg", "No"},
    {"T_Income", "employers", "Acme Engineering, 5 Broad Street, New York"},
    {"T_Income", "salary", "85000.00"},
    {"T_Income", "fedtax", "310.00"},
    {"T_Income", "nystatetax", "95.00"},
    {"T_Income", "bonus", "2500.00"},
    {"T_Income", "dividends", "120.00"},
    {"t_cash", "location", "Home safe"},
    {"t_cash", "source", "Savings from salary"},
    {"t_cash", "amt", "1200.00"},
    {"t_check", "instituton", "First Bank of New York"},
    {"t_check", "accountnum", "0012-3456"},
    {"t_check", "title", "Joint"},
    {"t_check", "balance", "3400.00"},
    {"T_AP", "creditor", "Main Street Hardware"},
    {"T_AP", "debtor", "Husband"},
    {"T_AP", "amtdebt", "640.00"},
    {"T_AP", "purpose", "Household repairs"},
    {"T_Expenses", "amt", "1850.00"},
    {"T_Axfered", "desc", "1998 sedan"},
    {"T_Axfered", "xferto", "Pat Sample's brother"},
    {"T_Axfered", "xdate", "05/06/2025"},
    {"T_Axfered", "value", "2000.00"},
    {"T_Support", "damt1", "1500.00"},
    {"T_Support", "expfor", "Rent and utilities"},
    {"T_Support", "reqcfee", "5000.00"},
};

// Shows the widget and lets several rounds of pending events run, so that layout and painting are
// done before the picture is taken. Returns whether the file was written.
bool Save(QWidget& widget, const std::string& path) {
  widget.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return platform::SaveWidgetPicture(widget, QString::fromStdString(path));
}

// Opens the section window of `command` on the current matter, fills in the
// sample values, pictures it to `path` and stores its rows.
std::string SaveSection(SectionCommand command, AppContext& context, platform::TDataSource& general, QWidget* parent,
                        const std::string& path) {
  std::unique_ptr<SectionWindow> window = MakeSection(command, context, &general, parent);
  // A command without a window gives an empty answer, so there being nothing to picture counts as
  // success.
  if (!window) return {};
  const std::string name = std::filesystem::path(path).filename().string();
  try {
    window->OpenTables();
    // Shown before it is filled in, as a user sees it.
    window->show();
    QApplication::processEvents();
    for (const Sample& sample : kSamples) {
      AppTable* table = window->TableNamed(sample.table);
      // Samples for another window's tables are skipped, as are tables that are not open. The
      // Family window, for example, uses only the nine T_Family entries.
      if (!table || !table->Active()) continue;
      const auto state = table->State();
      // Edit is called only when the table is not already editing or inserting, since OpenTables
      // normally leaves a writable table in one of those states.
      if (state != platform::TDataSetState::dsEdit && state != platform::TDataSetState::dsInsert) table->Edit();
      table->FieldByName(sample.field).SetAsString(sample.value);
    }
  } catch (const std::exception& e) {
    // A failure while opening or filling is reported with the picture's file name, e.g.
    // "assets.png: ...". The window is then neither pictured nor stored.
    return name + ": " + e.what();
  }
  const bool saved = Save(*window, path);
  window->hide();
  // Storing is checked before the picture's result, so a window whose rows cannot be posted
  // reports that even when its picture was written.
  if (!window->StoreAndClose()) return name + ": the sample rows cannot be stored";
  return saved ? std::string() : "cannot write " + name;
}

}  // namespace

std::string SaveScreenshots(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot create " + folder + ": " + ec.message();
  // Makes sure there is exactly one slash between the folder and the file names.
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  // The folder stands in for the program's: the General window's picture
  // comes along, so that the pictures show the window as users see it.
  std::filesystem::copy_file(ProgramFolder() + kGeneralPicture, base + kGeneralPicture,
                             std::filesystem::copy_options::overwrite_existing, ec);
  SilentUi ui;
  AppContext context(AppSettings(base), ui);
  MainWindow window(context);
  // Starting the main window must not wait for a user's choice of matter; the matter is opened
  // below instead.
  window.RunMatterDialog = [] { return false; };
  if (!window.Start()) return "no data folder: " + ui.last;
  window.resize(1000, 720);

  Matters& matters = context.MatterWork();
  // A second run finds the sample matter already there and keeps its data. Only a newly created
  // matter gets its general fields filled in, stored by UpdateGeneral and then opened.
  if (matters.Open(context.DataPath(), "Sample v. Sample") != MatterOutcome::Done) {
    matters.Create(context.DataPath(), "Sample v. Sample");
    GeneralTable& general = context.General();
    general.FieldByName("court").SetAsString("SUPREME COURT OF THE STATE OF NEW YORK");
    general.FieldByName("county").SetAsString("NEW YORK");
    general.FieldByName("indexnum").SetAsString("12345/26");
    general.FieldByName("state").SetAsString("New York");
    general.FieldByName("county2").SetAsString("New York");
    general.FieldByName("xname").SetAsString("Pat Sample");
    general.FieldByName("xplaintiff").SetAsString("X");
    general.FieldByName("adate_c").SetAsString("01/05/2026");
    general.FieldByName("asofdate_c").SetAsString("03/01/2026");
    context.UpdateGeneral();
    matters.Open(context.DataPath(), "Sample v. Sample");
  }
  // Anything the silent UI was told while starting or opening counts as a failure.
  if (!ui.last.empty()) return ui.last;
  if (!Save(window, base + "main-general.png")) return "cannot write main-general.png";

  MatterDialog dialog(context, &window);
  if (!Save(dialog, base + "matter-dialog.png")) return "cannot write matter-dialog.png";
  dialog.hide();
  AboutWindow about(&window);
  if (!Save(about, base + "about.png")) return "cannot write about.png";
  about.hide();
  context.UpdateGeneral();

  const std::pair<SectionCommand, const char*> sections[] = {
      {SectionCommand::Family, "family.png"},     {SectionCommand::GrossIncome, "income.png"},
      {SectionCommand::Expenses, "expenses.png"}, {SectionCommand::Assets, "assets.png"},
      {SectionCommand::Liabilities, "liabilities.png"}, {SectionCommand::Summary, "summary.png"},
  };
  for (const auto& [command, file] : sections) {
    // The main window's general source is what the Expenses window needs; MakeSection gives no
    // Expenses window without it.
    const std::string failure = SaveSection(command, context, window.General()->Source(), &window, base + file);
    if (!failure.empty()) return failure;
  }
  return {};
}

}  // namespace statement
