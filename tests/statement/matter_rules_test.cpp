/*
 * Checks the matter rules that need no tables: how an answer to the new-matter prompt is
 * classified, and how RunSectionChecks drives a MatterHost for each section command. FakeHost
 * stands in for the window and logs each update, message and dialog in call order. Once
 * UpdateGeneral runs, its current matter becomes `afterSave`, so a test can make the matter vanish
 * when the row is stored.
 */
#include "statement/matter_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using statement::SectionCommand;

// Only blanks count as Empty. The prompt's default text is Unchanged only when it matches exactly,
// case included, so a lower-cased default is a Name.
TEST(NewMatterAnswers, AreClassified) {
  using statement::NewMatterAnswer;
  EXPECT_EQ(statement::ClassifyNewMatter(""), NewMatterAnswer::Empty);
  EXPECT_EQ(statement::ClassifyNewMatter("   "), NewMatterAnswer::Empty);
  EXPECT_EQ(statement::ClassifyNewMatter("Matter goes here"), NewMatterAnswer::Unchanged);
  EXPECT_EQ(statement::ClassifyNewMatter("matter goes here"), NewMatterAnswer::Name);
  EXPECT_EQ(statement::ClassifyNewMatter("Smith"), NewMatterAnswer::Name);
}

// Records what the checks did, in order.
class FakeHost : public statement::MatterHost {
 public:
  // afterSave is what CurrentMatter returns after each UpdateGeneral.
  FakeHost(std::string matter, std::string afterSave) : matter_(std::move(matter)), afterSave_(std::move(afterSave)) {}
  std::string CurrentMatter() override { return matter_; }
  void UpdateGeneral() override {
    log.push_back("update");
    matter_ = afterSave_;
  }
  void ShowMessage(const std::string& text) override { log.push_back("message " + text); }
  void OpenMatterDialog() override { log.push_back("dialog"); }
  std::vector<std::string> log;

 private:
  std::string matter_, afterSave_;
};

struct CheckCase {
  SectionCommand command;
  const char* name;
  // What happens with no matter, with a matter, with a matter lost on save.
  std::vector<std::string> noMatter, withMatter, lostOnSave;
  // True in every case listed here.
  bool goesOnWithMatter;
};

// The log entry FakeHost writes for the no-matter message.
const std::string kNone = "message No matter has been specified";

// Summary is the one command that, without a matter, only updates instead of messaging and opening
// the dialog, yet it still returns false. Every command returns false when the matter is lost on
// save.
TEST(SectionChecks, EachCommandAgainstNoMatterAMatterAndAMatterLostOnSave) {
  const std::vector<CheckCase> cases = {
      // A matter lost while its row was stored has been told of by the
      // store: nothing more is said, and nothing opens.
      {SectionCommand::Family, "Family", {kNone, "dialog"}, {"update"}, {"update"}, true},
      {SectionCommand::Expenses, "Expenses", {kNone, "dialog"}, {"update"}, {"update"}, true},
      {SectionCommand::GrossIncome, "GrossIncome", {kNone, "dialog"}, {"update"}, {"update"}, true},
      {SectionCommand::Assets, "Assets", {kNone, "dialog"}, {"update"}, {"update"}, true},
      {SectionCommand::Liabilities, "Liabilities", {kNone, "dialog"}, {"update"}, {"update"}, true},
      {SectionCommand::Summary, "Summary", {"update"}, {"update"}, {"update"}, true},
      {SectionCommand::Print, "Print", {kNone, "dialog"}, {"update"}, {"update"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No matter either before or after the save.
    FakeHost none("", "");
    EXPECT_FALSE(statement::RunSectionChecks(c.command, none));
    EXPECT_EQ(none.log, c.noMatter);

    FakeHost with("Smith", "Smith");
    EXPECT_EQ(statement::RunSectionChecks(c.command, with), c.goesOnWithMatter);
    EXPECT_EQ(with.log, c.withMatter);

    // A matter lost on save ends every command, Print too, although Print
    // has no second check.
    FakeHost lost("Smith", "");
    EXPECT_FALSE(statement::RunSectionChecks(c.command, lost));
    EXPECT_EQ(lost.log, c.lostOnSave);
  }
}

// After the dialog, Chooser answers Smith as the current matter, yet the check still returns false
// and nothing is logged after the dialog.
TEST(SectionChecks, ADialogThatChoosesAMatterDoesNotLetTheCommandGoOn) {
  class Chooser : public FakeHost {
   public:
    Chooser() : FakeHost("", "") {}
    void OpenMatterDialog() override {
      FakeHost::OpenMatterDialog();
      chosen = true;
    }
    std::string CurrentMatter() override { return chosen ? "Smith" : ""; }
    bool chosen = false;
  } host;
  EXPECT_FALSE(statement::RunSectionChecks(SectionCommand::Family, host));
  EXPECT_TRUE(host.chosen);
  EXPECT_EQ(host.log, (std::vector<std::string>{kNone, "dialog"}));
}

}  // namespace
