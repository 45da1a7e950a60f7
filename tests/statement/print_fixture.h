// A data folder for the print command: the program's folder with the
// statement's report project, the settings file and the data folder, where
// the matter "Smith" has rows in every table of the statement, and the
// matters "smith" (letter case only) and "Jones" have rows beside them; and
// "Output Options" answered with a file.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dataset/conversions.h"
#include "platform/dataset/exceptions.h"
#include "platform/report/output.h"
#include "statement/app_context.h"
#include "statement/app_table.h"
#include "statement/print_command.h"
#include "statement/sections.h"
#include "statement/table_layouts.h"
#include "tests/statement/scripted_ui.h"
#include "tests/support/engine_test.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/workarea.h"

namespace print_testing {

using statement::AppContext;
using statement::AppSettings;
using statement::AppTable;
using statement::LayoutOf;

// Tables open in work areas.
inline int OpenAreas() {
  int n = 0;
  for (int area = 1; area <= xbase::kAreaSlots; ++area)
    if (xbase::AreaAt(static_cast<uint8_t>(area)) != nullptr) ++n;
  return n;
}

// The entries of a folder.
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A value a generated field holds: text naming the field, the matter and
// the row, or a number of the matter's own range.
inline void FillField(platform::TField& field, const std::string& tag, double base, int n) {
  switch (field.DataType()) {
    case platform::TFieldType::ftFloat:
    case platform::TFieldType::ftCurrency:
    case platform::TFieldType::ftInteger:
    case platform::TFieldType::ftSmallint:
      try {
        field.SetAsFloat(base + n);
      } catch (const platform::Exception&) {
        field.SetAsFloat(n);  // a narrow field (a percentage)
      }
      break;
    case platform::TFieldType::ftBoolean:
      field.SetAsBoolean(n % 2 == 1);
      break;
    case platform::TFieldType::ftDate:
      field.SetAsDateTime(platform::EncodeDate(2020, 1 + n, 10));
      break;
    default:
    {
      std::string name = field.FieldName();
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      field.SetAsString(name + " " + tag + " " + std::to_string(n));
    }
  }
}

// "Output Options" answered with a file; records what was asked.
class FileDialogs final : public platform::report::OutputDialogs {
 public:
  std::string file;
  int asked = 0;
  std::optional<platform::report::Destination> ChooseDestination(platform::report::Destination) override {
    ++asked;
    return platform::report::Destination::File;
  }
  std::optional<std::string> ChooseFile() override { return file; }
  bool SetUpPrinter(QPrinter&) override { return false; }
  void Preview(QPrinter&, const std::function<void(QPrinter&)>&) override {}
};

// The fixture's answers; each message also notes how many tables were
// open and whether the temporary folder was empty when it came.
class FixtureUi : public statement_testing::ScriptedUi {
 public:
  void ShowMessage(const std::string& text) override {
    areasAtMessage.push_back(OpenAreas());
    tmpEmptyAtMessage.push_back(tmp.empty() || Entries(tmp).empty());
    ScriptedUi::ShowMessage(text);
  }
  std::string tmp;
  std::vector<int> areasAtMessage;
  std::vector<bool> tmpEmptyAtMessage;
};

class PrintFixture : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    testing_support::EngineTest::SetUp();
    env.Set("TMPDIR", tmp.path());
    ui.tmp = tmp.path();
    std::filesystem::create_directories(program.file("Rave"));
    std::filesystem::copy_file(KESTRANE_STATEMENT_PROJECT, ProjectFile());
    Start();
    ASSERT_FALSE(HasFatalFailure());
    data = context->DataPath();
    for (const std::string& matter : {std::string("Jones"), std::string("smith"), std::string("Smith")}) {
      ASSERT_EQ(context->MatterWork().Create(data, matter), statement::MatterOutcome::Done);
      platform::TDataSet& general = context->General();
      general.FieldByName("adate").SetAsDateTime(platform::EncodeDate(2024, 1, 15));
      general.FieldByName("asofdate").SetAsDateTime(platform::EncodeDate(2024, 3, 1));
      general.FieldByName("court").SetAsString("SUPREME COURT OF THE STATE OF NEW YORK");
      general.FieldByName("county").SetAsString(matter == "Smith" ? "Kings" : "Bronx " + matter);
      general.FieldByName("indexnum").SetAsString(matter == "Smith" ? "12345/2024" : "999/" + matter);
      general.FieldByName("plainfiff").SetAsString("plaintiff of " + matter);
      general.FieldByName("defendant").SetAsString("defendant of " + matter);
      general.FieldByName("xname").SetAsString("deponent of " + matter);
      general.FieldByName("xplaintiff").SetAsString("X");
      general.FieldByName("explisted").SetAsString(matter == "Smith" ? "monthly" : "weekly");
      general.FieldByName("state").SetAsString("New York");
      ASSERT_EQ(context->MatterWork().UpdateGeneral(), "");
      Fill(matter);
    }
    ASSERT_EQ(context->MatterWork().Open(data, "Smith"), statement::MatterOutcome::Done);
    ASSERT_EQ(context->MatterWork().Current(), "Smith");
  }
  void TearDown() override {
    context.reset();
    testing_support::EngineTest::TearDown();
  }

  std::string ProjectFile() const { return program.file("Rave/Kestrane.rav"); }

  // A context on the program folder with its General table open.
  void Start() {
    context = std::make_unique<AppContext>(AppSettings(program.path() + "/"), ui);
    ASSERT_TRUE(context->ReadSettings());
    ASSERT_TRUE(context->OpenGeneral());
  }

  // Rows of `matter` in every table but General: the expenses out of their
  // printed order, two checking accounts, one row in every other schedule.
  void Fill(const std::string& matter) {
    const double base = matter == "Smith" ? 100 : matter == "smith" ? 666000 : 777000;
    for (const statement::PrintConnection& connection : statement::PrintConnections()) {
      const std::string file = connection.fileName;
      if (file == "General.dbf") continue;
      AppTable table(LayoutOf(file));
      table.OpenIn(data);
      auto add = [&](int n, const std::function<void()>& values) {
        table.Insert();
        for (int i = 0; i < table.FieldCount(); ++i) FillField(table.Fields(i), matter, base, n);
        table.FieldByName("matter").SetAsString(matter);
        values();
        table.Post();
      };
      if (file == "Expenses.dbf") {
        const char* rows[][3] = {{"(b) Utilities", "Gas", "120.4"},
                                 {"(a) Housing", "Rent", "2100"},
                                 {"(b) Utilities", "Electricity", "80"},
                                 {"(a) Housing", "Mortgage and amortization", "300.25"}};
        int n = 0;
        for (const auto& row : rows)
          add(++n, [&] {
            table.FieldByName("etype").SetAsString(row[0]);
            table.FieldByName("expense").SetAsString(std::string(row[1]) + (matter == "Smith" ? "" : " of " + matter));
            table.FieldByName("amt").SetAsFloat(platform::StrToFloat(row[2]) + (matter == "Smith" ? 0 : base));
            table.FieldByName("setype").SetAsString(statement::ShortCategory(row[0]));
          });
      } else if (file == "Family.dbf") {
        add(1, [&] {
          table.FieldByName("divsep").SetAsString("separated");
          table.FieldByName("custody").SetAsString("Joint");
          table.FieldByName("resid").SetAsString("Wife");
          table.FieldByName("husbage").SetAsString("45");
        });
      } else if (file == "Income.dbf") {
        add(1, [&] {
          for (const char* field : statement::IncomeFields()) table.FieldByName(field).Clear();
          table.FieldByName("salary").SetAsFloat(50000);
          table.FieldByName("bonus").SetAsFloat(1234.5);
          // Deductions take no part in the total.
          table.FieldByName("fedtax").SetAsFloat(8123.45);
          table.FieldByName("otherdamt").SetAsFloat(77);
          if (matter != "Smith") table.FieldByName("salary").SetAsFloat(base);
        });
      } else if (file == "Support.dbf") {
        add(1, [&] {
          table.FieldByName("dpresent").SetAsString("Paying");
          table.FieldByName("psep").SetAsString("");
          table.FieldByName("presper").SetAsString("month");
          table.FieldByName("sepper").SetAsString("");
          table.FieldByName("paymade").SetAsString("voluntarily");
          table.FieldByName("childper").SetAsString("week");
          table.FieldByName("selfper").SetAsString("");
          table.FieldByName("dayof").SetAsString("month");
          table.FieldByName("arrears").SetAsString("no arrears");
          table.FieldByName("isretainer").SetAsString("is");
        });
      } else {
        add(1, [] {});
        if (file == "A_CashAcc_Checking.dbf") add(2, [] {});
      }
      table.Close();
    }
  }

  // Sets a field of `matter`'s first row of a table.
  void SetField(const std::string& file, const std::string& matter, const char* field, const std::string& value) {
    if (file == "General.dbf") {
      platform::TDataSet& general = context->General();
      ASSERT_EQ(general.FieldByName("matter").AsString(), matter);
      if (general.State() != platform::TDataSetState::dsEdit) general.Edit();
      general.FieldByName(field).SetAsString(value);
      ASSERT_EQ(context->MatterWork().UpdateGeneral(), "");
      return;
    }
    AppTable table(LayoutOf(file));
    table.OpenIn(data);
    bool found = false;
    for (table.First(); !table.Eof(); table.Next())
      if (table.FieldByName("matter").AsString() == matter) {
        table.Edit();
        table.FieldByName(field).SetAsString(value);
        table.Post();
        found = true;
        break;
      }
    table.Close();
    ASSERT_TRUE(found) << file << " " << matter;
  }

  // Marks the rows of `matter` deleted in a table that hides deleted rows.
  void DeleteRows(const std::string& file, const std::string& matter) {
    AppTable table(LayoutOf(file));
    ASSERT_TRUE(table.Layout().hideDeletedRecs) << file;
    table.OpenIn(data);
    table.First();
    while (!table.Eof()) {
      if (table.FieldByName("matter").AsString() == matter)
        table.Delete();
      else
        table.Next();
    }
    table.Close();
  }

  testing_support::TempDir program;
  testing_support::TempDir tmp;  // TMPDIR while the test runs
  testing_support::ScopedEnv env;
  FixtureUi ui;
  std::unique_ptr<AppContext> context;
  std::string data;
};

}  // namespace print_testing
