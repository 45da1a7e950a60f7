#include "statement/screenshots.h"

#include <QApplication>

#include <filesystem>

#include "platform/qt/widget_picture.h"
#include "statement/about_window.h"
#include "statement/app_context.h"
#include "statement/general_window.h"
#include "statement/main_window.h"
#include "statement/matter_dialog.h"

namespace statement {

namespace {

// Answers nobody: the pictures are taken without questions.
class SilentUi : public AppUi {
 public:
  void ShowMessage(const std::string& text) override { last = text; }
  bool Confirm(const std::string&) override { return false; }
  bool RetryOrCancel(const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
  std::string last;
};

bool Save(QWidget& widget, const std::string& path) {
  widget.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return platform::SaveWidgetPicture(widget, QString::fromStdString(path));
}

}  // namespace

std::string SaveScreenshots(const std::string& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot create " + folder + ": " + ec.message();
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  SilentUi ui;
  AppContext context(AppSettings(base), ui);
  MainWindow window(context);
  window.RunMatterDialog = [] { return false; };
  if (!window.Start()) return "no data folder: " + ui.last;
  window.resize(1000, 720);

  Matters& matters = context.MatterWork();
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
  if (!ui.last.empty()) return ui.last;
  if (!Save(window, base + "main-general.png")) return "cannot write main-general.png";

  MatterDialog dialog(context, &window);
  if (!Save(dialog, base + "matter-dialog.png")) return "cannot write matter-dialog.png";
  dialog.hide();
  AboutWindow about(&window);
  if (!Save(about, base + "about.png")) return "cannot write about.png";
  about.hide();
  context.UpdateGeneral();
  return {};
}

}  // namespace statement
