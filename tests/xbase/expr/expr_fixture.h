// Tables for expression tests: area 1 holds the main table (current),
// area 2 a second table with the alias B, area 3 one with an alias of 12
// characters.  Errors are only stored; date settings are US with four-digit
// years; the memo driver is a fake whose memos are set per test.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/engine_test.h"
#include "tests/support/fake_memo.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/expr/expr.h"

namespace xbase::expr_test {

using testing_support::FakeMemoLines;

class ExprTest : public testing_support::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    savedMemo_ = MemoHooks;
    savedDateType_ = DateType;
    savedCentury_ = Century;
    savedEpoch_ = CenturyEpoch;
    SetDateType(0);
    Century = true;
    ClearMemoHooks();  // tables open without memo files
    using testing_support::FieldSpec;
    ASSERT_TRUE(testing_support::MakeTable(
        dir.file("main.dbf"),
        {{"MATTER", 'C', 50}, {"ETYPE", 'C', 2}, {"EXPENSE", 'C', 40}, {"AMT", 'N', 12, 2},
         {"NAME", 'C', 10}, {"RATE", 'N', 10, 3}, {"SMALL", 'N', 3}, {"FLOAT", 'F', 8, 1},
         {"FLAG", 'L', 1}, {"WHEN", 'D', 8}, {"NOTES", 'M', 10}, {"PADDED", 'N', 8, 2},
         {"STARS", 'N', 5}, {"BAD", 'N', 8, 2}},
        {Row("Doe v. Doe", "A1", "Rent", "     1234.50", "Smith", "    12.125", "1.5", "   2.5",
             "y", "20240315", "        12", "1.5", "*****", "-1.5x"),
         Row("Roe v. Roe", "B2", "Food", "       -3.00", "Jones", "     0.000", "0.1", "   0.0",
             "?", "        ", "          ", "    7.25", "   42", "  ", true)}))
        << EngineError.number << " " << GetErrorMessage();
    // SMALL gets 2 decimals in 3 characters, as other software may write it.
    {
      std::string bytes = dir.read("main.dbf");
      bytes[32 + 32 * 6 + 17] = 2;
      dir.write("main.dbf", bytes);
    }
    ASSERT_TRUE(testing_support::MakeTable(dir.file("second.dbf"),
                                           {{"NAME", 'C', 12}, {"DATE", 'D', 8}, {"QTY", 'N', 5}},
                                           {"Second one  20231231   17"}));
    ASSERT_TRUE(testing_support::MakeTable(dir.file("empty.dbf"),
                                           {{"NAME", 'C', 6}, {"AMT", 'N', 6, 2}, {"WHEN", 'D', 8},
                                            {"FLAG", 'L', 1}},
                                           {}));
    Select(2);
    UseTable(dir.file("second.dbf"), UseOptions().Alias("B"));
    ASSERT_EQ(EngineError.number, 0);
    Select(3);
    UseTable(dir.file("empty.dbf"), UseOptions().Alias("ABCDEFGHIJKL"));
    ASSERT_EQ(EngineError.number, 0);
    Select(1);
    UseTable(dir.file("main.dbf"));
    ASSERT_EQ(EngineError.number, 0);
    GO(1);
  }

  void TearDown() override {
    CloseAll();
    Select(1);
    MemoHooks = savedMemo_;
    SetDateType(savedDateType_);
    Century = savedCentury_;
    CenturyEpoch = savedEpoch_;
    EngineTest::TearDown();
  }

  // A record of the main table from its field texts, each padded to its width.
  static std::string Row(const std::string& matter, const std::string& etype, const std::string& expense,
                         const std::string& amt, const std::string& name, const std::string& rate,
                         const std::string& small, const std::string& flt, const std::string& flag,
                         const std::string& when, const std::string& notes, const std::string& padded,
                         const std::string& stars, const std::string& bad, bool deleted = false) {
    std::string row = deleted ? "*" : "";
    auto add = [&](const std::string& v, std::size_t width) {
      std::string s = v;
      s.resize(width, ' ');
      row += s;
    };
    add(matter, 50), add(etype, 2), add(expense, 40), add(amt, 12), add(name, 10), add(rate, 10);
    add(small, 3), add(flt, 8), add(flag, 1), add(when, 8), add(notes, 10), add(padded, 8);
    add(stars, 5), add(bad, 8);
    return row;
  }

  // Installs a memo driver whose memo for each block number has the lines given.
  void UseMemos(std::map<int32_t, std::vector<std::string>> memos) {
    memos_ = std::move(memos);
    MemoDriver driver;
    driver.AssignMemo = [this](int32_t& block) -> std::unique_ptr<MemoLineReader> {
      memoAreas.push_back(CurrentArea);
      auto it = memos_.find(block);
      return std::make_unique<FakeMemoLines>(it == memos_.end() ? std::vector<std::string>{} : it->second);
    };
    RegisterMemoDriver(driver);
  }

  testing_support::TempDir dir;
  std::vector<uint8_t> memoAreas;  // the current area at each memo read

 private:
  MemoDriver savedMemo_;
  uint8_t savedDateType_ = 0;
  bool savedCentury_ = false;
  uint16_t savedEpoch_ = 0;
  std::map<int32_t, std::vector<std::string>> memos_;
};

// A compiled expression released at the end of the scope.
struct Compiled {
  explicit Compiled(std::string_view text) : handle(AssignExpr(text)) {}
  ~Compiled() { FreeExpr(handle); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  TExprRecord* operator->() const { return handle; }
  TExprRecord* handle;
};

// The message of error 351 for a text whose window shows it whole.
inline std::string CompileMessage(const std::string& detail, const std::string& text) {
  return "Error in expression : " + detail + "\r\n[" + text + "]\r\n [AssignExpr]";
}

}  // namespace xbase::expr_test
