// The print command on the real report engine, offscreen: the statement of
// the fixture matter as a PDF file, read back with pdftotext; failures on
// the way; and the main window's Print command.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>

#include <cmath>
#include <fstream>
#include <iterator>

#include <unistd.h>

#include "platform/os/recording_ui.h"
#include "platform/report/output.h"
#include "tests/platform/report/pdf_text.h"
#include "tests/platform/report/report_test_support.h"
#include "tests/statement/print_fixture.h"
#include "tests/support/other_process.h"
#include "statement/main_window.h"

namespace {

using platform::report::testing::Contains;
using platform::report::testing::NumberedPagesText;
using platform::report::testing::PdfPages;
using print_testing::AppContext;
using print_testing::AppSettings;
using print_testing::Entries;
using print_testing::FileDialogs;
using print_testing::OpenAreas;

class PrintPdfTest : public print_testing::PrintFixture {
 protected:
  void SetUp() override {
    print_testing::PrintFixture::SetUp();
    dialogs.file = out.file("statement.pdf");
  }
  std::string Text() {
    std::string all;
    for (const std::string& page : PdfPages(dialogs.file)) all += page;
    return all;
  }

  platform::report::testing::ScopedFormats us{platform::FormatSettings{}};
  platform::RecordingUi screen;
  platform::ScopedUi screenScope{screen};
  testing_support::TempDir out;
  FileDialogs dialogs;
};

TEST_F(PrintPdfTest, TheStatementOfTheMatterShowsItsValuesAndTotalsAndNoOtherMatters) {
  ASSERT_TRUE(statement::PrintStatement(*context, dialogs));
  EXPECT_TRUE(ui.messages.empty());
  const std::vector<std::string> pages = PdfPages(dialogs.file);
  ASSERT_GE(pages.size(), 3u);
  const std::string all = NumberedPagesText(pages);
  for (const char* heading : {"STATEMENT OF NET WORTH", "I. FAMILY DATA", "II. EXPENSES", "(a) Housing",
                              "(b) Utilities", "TOTAL EXPENSES", "III. GROSS INCOME INFORMATION", "TOTAL INCOME",
                              "IV. ASSETS", "V. LIABILITIES", "VI. ASSETS TRANSFERRED", "VII. SUPPORT REQUIREMENTS"})
    EXPECT_TRUE(Contains(all, heading)) << heading;
  // Smith's values: the caption, the expenses and their total, the income
  // total, a schedule's rows and total.
  for (const char* value :
       {"COUNTY OF Kings", "12345/2024", "Mortgage and amortization", "300.25", "2,100.00", "2,600.65",
        "50,000.00", "51,234.50", "location Smith 1", "instituton Smith 1", "instituton Smith 2", "203.00",
        "creditor Smith 1"})
    EXPECT_TRUE(Contains(all, value)) << value;
  // Nothing of "smith" or "Jones".
  for (const char* other : {"smith", "Jones", "666,", "777,", "Bronx"}) EXPECT_FALSE(Contains(all, other)) << other;
  // The report's status window came and went.
  ASSERT_FALSE(screen.windows.empty());
  for (const auto& window : screen.windows) EXPECT_FALSE(window->open);
}

// A data folder this workstation cannot write (a share mounted read-only,
// here a folder of root's seen by another user): the user is told once, the
// matters are listed and opened, and the statement prints; a new matter is
// refused with the same words.
TEST_F(PrintPdfTest, AFolderThatCannotBeWrittenIsToldOnceAndItsMattersStillPrint) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to look at root's folder as another user";
  // A matter with no row in any section but General.
  ASSERT_EQ(context->MatterWork().Create(data, "Brown"), statement::MatterOutcome::Done);
  context->UpdateGeneral();
  context.reset();
  // A workstation that can write has the matters open meanwhile: the reader
  // reads under the semaphore file it keeps.
  AppTable writer(LayoutOf(statement::kGeneralTable));
  writer.OpenIn(data);
  namespace fs = std::filesystem;
  for (const std::string& folder : {program.path(), tmp.path(), out.path()})
    fs::permissions(folder, fs::perms::all);
  for (const auto& entry : fs::directory_iterator(data)) fs::permissions(entry.path(), fs::perms(0444));
  fs::permissions(data, fs::perms(0555));
  testing_support::ChildProcess other([&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
    statement_testing::ScriptedUi user;
    AppContext reader(AppSettings(program.path() + "/"), user);
    if (!reader.ReadSettings() || !reader.OpenGeneral()) return 11;
    if (statement::Matters::List(data) != std::vector<std::string>{"Brown", "Jones", "Smith", "smith"}) return 12;
    if (reader.MatterWork().Open(data, "Smith") != statement::MatterOutcome::Done) return 13;
    if (reader.MatterWork().Current() != "Smith") return 14;
    if (!statement::PrintStatement(reader, dialogs)) return 15;
    if (user.messages != std::vector<std::string>{statement::ReadOnlyFolderMessage(data)}) return 16;
    // Nothing can be created there; the user hears why.
    if (reader.Guarded([&] { reader.MatterWork().Create(data, "Green"); })) return 17;
    if (user.messages.size() != 2 || user.messages[1] != statement::ReadOnlyFolderMessage(data)) return 18;
    reader.UpdateGeneral();
    // A matter without its rows prints without them, never with another's.
    if (reader.MatterWork().Open(data, "Brown") != statement::MatterOutcome::Done) return 20;
    dialogs.file = out.file("brown.pdf");
    if (!statement::PrintStatement(reader, dialogs)) return 21;
    return user.messages.size() == 2 ? 0 : 19;
  });
  EXPECT_EQ(other.Wait(), 0);
  fs::permissions(data, fs::perms::owner_all);
  const std::string all = Text();
  for (const char* value : {"COUNTY OF Kings", "12345/2024", "Mortgage and amortization", "51,234.50"})
    EXPECT_TRUE(Contains(all, value)) << value;
  std::string brown;
  for (const std::string& page : PdfPages(out.file("brown.pdf"))) brown += page;
  EXPECT_FALSE(brown.empty());
  for (const char* other : {"Kings", "51,234.50", "666,", "777,", "Bronx"}) EXPECT_FALSE(Contains(brown, other)) << other;
}

// Whatever fails, the tables and windows of the command are gone before the
// user is told what failed.
TEST_F(PrintPdfTest, AFailureClosesEverythingThenTellsTheUserWhatFailed) {
  struct Case {
    const char* name;
    std::function<void()> arrange, revert;
    std::string said;
  };
  const std::string project = ProjectFile();
  const std::string table = data + "L_AP.dbf";
  const std::string pdf = dialogs.file;
  auto restoreProject = [&] {
    std::filesystem::copy_file(KESTRANE_STATEMENT_PROJECT, project, std::filesystem::copy_options::overwrite_existing);
  };
  const Case cases[] = {
      {"missing project", [&] { std::filesystem::remove(project); }, restoreProject,
       "The following reporting project does not exist: " + project},
      {"invalid project",
       [&] { std::ofstream(project, std::ios::trunc) << "{\"format\": \"Kestrane report project\",\n\"version\": 1,\n"; },
       restoreProject, "Invalid report project \"" + project + "\", line "},
      {"a table that cannot be opened",
       [&] {
         std::filesystem::rename(table, table + ".aside");
         std::filesystem::create_directory(table);
       },
       [&] {
         std::filesystem::remove(table);
         std::filesystem::rename(table + ".aside", table);
       },
       "L_AP.dbf"},
      {"a file that cannot be written", [&] { dialogs.file = out.file("no/such/folder/statement.pdf"); },
       [&] { dialogs.file = pdf; }, out.file("no/such/folder/statement.pdf")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const int areas = OpenAreas();
    const auto topLevel = QApplication::topLevelWidgets().size();
    ui.messages.clear();
    ui.areasAtMessage.clear();
    ui.tmpEmptyAtMessage.clear();
    EXPECT_FALSE(statement::PrintStatement(*context, dialogs));
    ASSERT_EQ(ui.messages.size(), 1u);
    // Told only once everything was let go.
    EXPECT_EQ(ui.areasAtMessage, std::vector<int>{areas});
    EXPECT_EQ(ui.tmpEmptyAtMessage, std::vector<bool>{true});
    EXPECT_EQ(ui.messages[0].rfind(statement::kPrintFailed, 0), 0u) << ui.messages[0];
    EXPECT_TRUE(Contains(ui.messages[0], c.said)) << ui.messages[0];
    EXPECT_EQ(OpenAreas(), areas);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), topLevel);
    for (const auto& window : screen.windows) EXPECT_FALSE(window->open);
    EXPECT_TRUE(Entries(tmp.path()).empty());
    for (const std::string& name : Entries(data)) EXPECT_NE(name.substr(0, 4), "Temp") << name;
    EXPECT_FALSE(std::filesystem::exists(dialogs.file));
    // Nothing of the failed print stands in the way of the next one.
    c.revert();
    ui.messages.clear();
    EXPECT_TRUE(statement::PrintStatement(*context, dialogs));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(std::filesystem::remove(pdf));
  }
}

// The main window's Print command, "Output Options" answered with a file.
TEST_F(PrintPdfTest, TheMainWindowsPrintCommandPrintsTheCurrentMatter) {
  context.reset();
  auto appContext = std::make_unique<AppContext>(AppSettings(program.path() + "/"), ui);
  {
    statement::MainWindow window(*appContext);
    window.RunMatterDialog = [] { return false; };
    window.ReportDialogs = &dialogs;
    ASSERT_TRUE(window.Start());
    ASSERT_EQ(appContext->MatterWork().Open(appContext->DataPath(), "Smith"), statement::MatterOutcome::Done);
    window.Command(QStringLiteral("Print1"))->trigger();
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_TRUE(ui.messages.empty());
    const std::string all = Text();
    EXPECT_TRUE(Contains(all, "51,234.50"));
    EXPECT_TRUE(Contains(all, "COUNTY OF Kings"));
    EXPECT_FALSE(Contains(all, "Jones"));
  }
  appContext.reset();
}

// A matter whose expense listing was stored empty (before the General
// window's defaults were kept) prints monthly and is stored so once; a
// matter listed weekly keeps it; printing again writes no General row.
TEST_F(PrintPdfTest, AMatterWithoutExpenseListingPrintsMonthly) {
  struct Case {
    const char* stored;
    const char* marked;
    const char* unmarked;
  };
  for (const Case& c : {Case{"", "monthly", "weekly"}, Case{"weekly", "weekly", "monthly"}}) {
    SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
    if (!context) Start();
    ASSERT_EQ(context->MatterWork().Open(data, "Smith"), statement::MatterOutcome::Done);
    SetField("General.dbf", "Smith", "explisted", c.stored);
    context.reset();
    AppContext appContext(AppSettings(program.path() + "/"), ui);
    statement::MainWindow window(appContext);
    window.RunMatterDialog = [] { return false; };
    window.ReportDialogs = &dialogs;
    ASSERT_TRUE(window.Start());
    ASSERT_EQ(appContext.MatterWork().Open(appContext.DataPath(), "Smith"), statement::MatterOutcome::Done);
    window.Command(QStringLiteral("Print1"))->trigger();
    ASSERT_TRUE(ui.messages.empty()) << ui.messages.front();
    // The boxes' marks: an "X" just before the choice it marks.
    const std::vector<platform::report::testing::Word> words = platform::report::testing::PdfWords(dialogs.file);
    const auto marked = [&](const std::string& choice) {
      for (std::size_t i = 1; i < words.size(); ++i)
        if (words[i].text == choice && words[i - 1].text == "X" && words[i - 1].page == words[i].page &&
            std::abs(words[i].yMin - words[i - 1].yMin) < 3 && words[i].xMin - words[i - 1].xMax < 8)
          return true;
      return false;
    };
    EXPECT_TRUE(marked(c.marked));
    EXPECT_FALSE(marked(c.unmarked));
    {
      statement::AppTable stored(print_testing::LayoutOf("General.dbf"));
      stored.OpenIn(data);
      ASSERT_TRUE(stored.Locate("matter", platform::Variant(std::string("Smith"))));
      EXPECT_EQ(stored.FieldByName("explisted").AsString(), c.marked);
    }
    const auto general = [&] {
      std::ifstream in(data + "General.dbf", std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string bytes = general();
    window.Command(QStringLiteral("Print1"))->trigger();
    EXPECT_EQ(general(), bytes);
  }
}

}  // namespace
