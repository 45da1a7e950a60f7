/*
 * Checks the 32 table layouts by creating every table in an empty folder and reading the bytes
 * back. ExpectedOf turns each compact line of kExpectedFields into StoredField values.
 * HeaderFields reads the same values from the 32-byte field descriptors of the .dbf header, and
 * the test compares the two lists field by field. Record length and memo presence come from the
 * expected list and are checked against the header flags, the .dbt file and, for tables in
 * kExpectedTags, the .MDX and its single tag line. Further tests show that reopening keeps
 * existing rows, rebuilds a deleted index, and fails in a missing folder.
 */
#include "statement/app_table.h"
#include "statement/table_layouts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/engine_test.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/mdx/open.h"

namespace {

using testing_support::TempDir;

// Every table and its fields as the statement's forms use them: name, type,
// declared length and decimals ("amtN12.2").
const std::map<std::string, std::string> kExpectedFields = {
    {"General.dbf", "matterC50 courtC50 court2C50 countyC50 plainfiffM10 defendantM10 bypassM10 indexnumC15 stateC50 ssC11 adateD10 xnameC50 xpetitionC1 xrespondeC1 xplaintiffC1 xdefendantC1 dobypassC1 county2C50 explistedC7 asofdateD10 adate_cC10 asofdate_cC10"},
    {"Family.dbf", "matterC50 husbageC3 wifeageC3 datemarrieD10 datedivD10 depsC2 depnamesM10 divsepC10 custodyC8 childpri1L1 childpri2L1 paying1L1 paying2L1 rec1L1 rec2L1 hsupportN10.2 wsupportN10.2 husbalimN10.2 wifealimN10.2 priorcustM10 residC10 husbaddrM10 wifaddrM10 husboccC30 wifeoccC30 husbempM10 wifeempM10 husbeduM10 wifeeduM10 husbhealthM10 wifehealthM10 childhealtM10"},
    {"Income.dbf", "matterC50 salaryN12.2 incomechgC3 employersM10 fedtaxN10.2 nystatetaxN10.2 localtaxN10.2 sstaxN10.2 medicareN10.2 otherdedM10 otherdamtN10.2 bonusN10.2 partnershiN10.2 divtaxableC3 dividendsN10.2 dividendntN10.2 realestateN10.2 trustN10.2 pensionN10.2 awardstaxC3 awardsN10.2 bequestsN10.2 oincomeN10.2 ltcapgnsN10.2 depreciatiN10.2 stockN10.2 emphosehldM10 emphousamtN10.2 emphousssN10.2 emphousdisN10.2 emphouspaN10.2 emphousothN10.2 socsecnumC11"},
    {"Expenses.dbf", "matterC50 etypeC25 expenseC50 amtN12.2 setypeC25"},
    {"A_CashAcc_Cash.dbf", "matterC50 locationC50 sourceC50 amtN12.2"},
    {"A_CashAcc_Checking.dbf", "matterC50 institutonC50 accountnumC30 titleC50 balanceN12.2 dteopnC10 sourceC50"},
    {"A_CashAcc_Savings.dbf", "matterC50 institutonC50 accountnumC30 titleC50 balanceN12.2 dteopnC10 sourceC50 typeC50"},
    {"A_CashAcc_Security.dbf", "matterC50 locationC50 titleC50 sourceC50 typeC50 ddateC10 amtN12.2"},
    {"A_CashAcc_other.dbf", "matterC50 locationC50 titleC50 typeC50 sourceC50 ddateC10 amtN12.2"},
    {"B_Securities_bonds.dbf", "matterC50 descM10 titleC50 locationC50 adateC10 priceN12.2 sourceC50 valueN12.2"},
    {"B_Securities_stocks.dbf", "matterC50 descM10 titleC50 locationC50 adateC10 priceN12.2 sourceC50 valueN12.2"},
    {"B_Securities_broker.dbf", "matterC50 brokerM10 titleC50 adateC10 priceN12.2 sourceC50 valueN12.2"},
    {"C_Loans.dbf", "matterC50 debtorM10 origamtN12.2 sourceC50 valueN12.2 pdateC10"},
    {"D_business.dbf", "matterC50 businessM10 typeC50 capitalN12.2 percentintN6.2 adateC10 priceN12.2 sourceC50 methodC30 otherM10 kestraneN12.2"},
    {"E_lifeins.dbf", "matterC50 insurerM10 nameC50 policyC30 faceamtN12.2 ownerC50 adateC10 sourceC50 valueN12.2"},
    {"F_vehicals.dbf", "matterC50 descM10 titleC50 adateC10 priceN12.2 sourceC50 amtunpaidN12.2 valueN12.2"},
    {"F_realestate.dbf", "matterC50 descM10 locassetsC50 titleC50 adateC10 priceN12.2 sourceC50 amtunpaidN12.2 valueN12.2"},
    {"F_vested.dbf", "matterC50 descM10 locassetsC50 titleC50 adateC10 originvstN12.2 sourceC50 amtunpaidN12.2 valueN12.2"},
    {"F_contingent.dbf", "matterC50 descM10 locationC50 titleC50 vdateC10 adateC10 orgpriceN12.2 sourceC50 methodC30 valueN12.2"},
    {"F_household.dbf", "matterC50 descM10 locationC50 titleC50 orgpriceN12.2 sourceC50 unpaidN12.2 valueN12.2"},
    {"F_jewelry.dbf", "matterC50 descM10 locationC50 titleC50 orgpriceN12.2 sourceC50 unpaidN12.2 valueN12.2"},
    {"F_other2.dbf", "matterC50 descM10 locationC50 titleC50 orgpriceN12.2 sourceC50 unpaidN12.2 valueN12.2"},
    {"L_AP.dbf", "matterC50 creditorM10 debtorC50 amtdebtN12.2 ddateC10 purposeC50 mpymtN12.2 amountN12.2"},
    {"L_notes.dbf", "matterC50 holderM10 debtorC50 amtdebtN12.2 ddateC10 purposeC50 mpymtN12.2 amountN12.2"},
    {"L_installap.dbf", "matterC50 creditorM10 debtorC50 amtdebtN12.2 ddateC10 purposeC50 mpymtN12.2 amountN12.2"},
    {"L_broker.dbf", "matterC50 brokerM10 amtdebtN12.2 ddateC10 purposeC50 mpymtN12.2 amountN12.2"},
    {"L_MortPay.dbf", "matterC50 motrgageeM10 propertyM10 mortgagorM10 odebtN12.2 ddateC10 monthlypayN12.2 mdateC10 amountN12.2"},
    {"L_TaxesPay.dbf", "matterC50 descC50 ddateC10 amountN12.2"},
    {"L_LoansLife.dbf", "matterC50 insurerM10 loanamtN12.2 ddateC10 purposeC50 borrowerC50 mthpymtN12.2 amountN12.2"},
    {"L_OtherLiab.dbf", "matterC50 descM10 creditorM10 debtorC50 origamtN12.2 idateC10 purposeC50 mthpymtN12.2 amountN12.2"},
    {"Axfered.dbf", "matterC50 descM10 xfertoM10 xdateC10 valueN12.2"},
    {"Support.dbf", "matterC50 dpresentC10 psepC10 damt1N12.2 damt2N12.2 presperC5 sepperC5 expforC50 paymadeC40 childamtN12.2 childperC5 childtotN12.2 selfamtN12.2 selfperC5 dayofC5 pymttextC30 reqcfeeN12.2 pdcfeeN12.2 feememoM10 acctfeeN12.2 acctbasisC70 appfeeN12.2 appbasisC70 accserviceC70 appserviceC70 otherdataM10 isretainerC6 arrearsC10 outstandgN12.2 attorneyC45 sworndteC10 swornbmeC45"},
};

// Tables that carry a production index, and their tag line as declared.
const std::map<std::string, std::string> kExpectedTags = {
    {"General.dbf", "MYKEY,F,T,matter"},
    {"Family.dbf", "MYKEY,F,T,matter"},
    {"Income.dbf", "BYMATTER,F,T,matter"},
    {"Expenses.dbf", "RAW,F,F,recno()"},
};

// One field as both the expected text and the header give it: name in upper case, type letter,
// length in record bytes, and decimals.
struct StoredField {
  std::string name;
  char type;
  int length;
  int decimals;
};

// Each item is split at its first capital letter. For "amtN12.2" the scan stops at 'N' (index 3),
// so the name is "AMT", the type is 'N', the length is 12 and decimals are 2. For "adateD10" the
// result is ADATE, type D, length 8, because a date's declared 10 is replaced by its 8 stored
// bytes.
std::vector<StoredField> ExpectedOf(const std::string& text) {
  std::vector<StoredField> fields;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    // Names are lower case; the type letter is the first capital.
    std::size_t digits = 0;
    while (!(item[digits] >= 'A' && item[digits] <= 'Z')) ++digits;
    // From here `digits` is the index just past the type letter, so the name is everything before
    // it and the size is everything after it.
    ++digits;
    StoredField f;
    f.name = item.substr(0, digits - 1);
    for (char& c : f.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.type = item[digits - 1];
    const std::string size = item.substr(digits);
    const std::size_t point = size.find('.');
    f.length = std::stoi(size.substr(0, point));
    // Without a point, as in "matterC50", the length is 50 and decimals are 0.
    f.decimals = point == std::string::npos ? 0 : std::stoi(size.substr(point + 1));
    if (f.type == 'D') f.length = 8;  // a date takes 8 bytes in the record
    fields.push_back(f);
  }
  return fields;
}

// Field descriptors follow the 32-byte file header at 32-byte steps. The loop ends at the '\r'
// terminator byte or when a whole descriptor no longer fits in `bytes`.
std::vector<StoredField> HeaderFields(const std::string& bytes) {
  std::vector<StoredField> fields;
  for (std::size_t at = 32; at + 32 <= bytes.size() && bytes[at] != '\r'; at += 32) {
    StoredField f;
    // The name occupies 11 bytes padded with NULs; c_str() cuts it at the first NUL.
    f.name = std::string(bytes.data() + at, 11).c_str();
    f.type = bytes[at + 11];
    // Length and decimals are read as unsigned bytes so that a length above 127 does not turn
    // negative.
    f.length = static_cast<uint8_t>(bytes[at + 16]);
    f.decimals = static_cast<uint8_t>(bytes[at + 17]);
    fields.push_back(f);
  }
  return fields;
}

class TableLayouts : public testing_support::EngineTest {};

// Each layout must have a unique file name and start with the field "matter, C, 50, 0". Only
// Family.dbf and Income.dbf show deleted records. indexList must hold an even number of entries.
// The names must number 32, and LayoutOf must find "general.DBF" whatever its case and throw
// out_of_range for an unknown name.
TEST_F(TableLayouts, ThirtyTwoTablesEachDeclaredOnce) {
  std::set<std::string> names;
  for (const auto& layout : statement::TableLayouts()) {
    EXPECT_TRUE(names.insert(layout.fileName).second) << layout.fileName;
    EXPECT_EQ(layout.dbfFields.at(0), "matter, C, 50, 0") << layout.fileName;
    EXPECT_EQ(layout.hideDeletedRecs, layout.fileName != "Family.dbf" && layout.fileName != "Income.dbf")
        << layout.fileName;
    EXPECT_EQ(layout.indexList.size() % 2, 0u) << layout.fileName;
  }
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ(statement::LayoutOf("general.DBF").component, "XbDbf1");
  EXPECT_THROW(statement::LayoutOf("Nowhere.dbf"), std::out_of_range);
}

TEST_F(TableLayouts, EveryTableIsCreatedInAnEmptyFolderWithExactlyItsFields) {
  TempDir dir;
  const std::string dataPath = dir.path() + "/";
  // Each table's first open creates it.
  for (const auto& layout : statement::TableLayouts()) {
    statement::AppTable table(layout);
    ASSERT_NO_THROW(table.OpenIn(dataPath)) << layout.fileName;
    EXPECT_TRUE(table.IsEmpty()) << layout.fileName;
    table.Close();
  }
  // Equal counts together with the per-layout lookup below mean the layouts and kExpectedFields
  // name exactly the same tables.
  ASSERT_EQ(statement::TableLayouts().size(), kExpectedFields.size());
  for (const auto& layout : statement::TableLayouts()) {
    SCOPED_TRACE(layout.fileName);
    ASSERT_TRUE(kExpectedFields.count(layout.fileName));
    const std::string bytes = dir.read(layout.fileName);
    ASSERT_GE(bytes.size(), 32u);
    const auto expected = ExpectedOf(kExpectedFields.at(layout.fileName));
    const auto stored = HeaderFields(bytes);
    ASSERT_EQ(stored.size(), expected.size());
    // Starts at 1 for the deletion-flag byte that begins each record. For Expenses.dbf this gives
    // 1 + 50 + 25 + 50 + 12 + 25 = 163.
    int recordLength = 1;
    bool hasMemo = false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(stored[i].name, expected[i].name) << i;
      EXPECT_EQ(stored[i].type, expected[i].type) << expected[i].name;
      EXPECT_EQ(stored[i].length, expected[i].length) << expected[i].name;
      EXPECT_EQ(stored[i].decimals, expected[i].decimals) << expected[i].name;
      recordLength += expected[i].length;
      hasMemo = hasMemo || expected[i].type == 'M';
    }
    const uint8_t version = static_cast<uint8_t>(bytes[0]);
    // The low three bits of the version byte give 3 for a dBASE table, and bit 0x80 marks that the
    // table has a memo file.
    EXPECT_EQ(version & 0x07, 3) << "a dBASE table";
    EXPECT_EQ((version & 0x80) != 0, hasMemo) << "memo flag";
    // Bytes 10 and 11 hold the record length, low byte first. Only the two low bytes of the row
    // count at byte 4 are checked.
    EXPECT_EQ(static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8, recordLength);
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]) | static_cast<uint8_t>(bytes[5]) << 8, 0) << "no rows";
    const std::string stem = layout.fileName.substr(0, layout.fileName.size() - 4);
    // A .dbt file in either case must exist exactly when some field is a memo.
    EXPECT_EQ(std::filesystem::exists(dir.file(stem + ".dbt")) || std::filesystem::exists(dir.file(stem + ".DBT")),
              hasMemo);
    const bool indexed = kExpectedTags.count(layout.fileName) != 0;
    // Header byte 28 is 1 exactly for tables that carry a production index, and only those have a
    // .MDX of the same stem.
    EXPECT_EQ(static_cast<uint8_t>(bytes[28]) == 1, indexed) << "production index flag";
    EXPECT_EQ(std::filesystem::exists(dir.file(stem + ".MDX")), indexed);
    if (indexed) {
      std::vector<std::string> tags;
      xbase::ReadTagList(tags, dir.file(stem + ".MDX"));
      // ReadTagList gives each tag line and then an empty string, so two entries mean exactly one
      // tag.
      ASSERT_EQ(tags.size(), 2u) << "one tag";
      EXPECT_EQ(tags[0], kExpectedTags.at(layout.fileName));
      EXPECT_EQ(tags[1], "");
      const std::string mdx = dir.read(stem + ".MDX");
      ASSERT_GT(mdx.size(), 560u);
      EXPECT_EQ(mdx[0], 2) << "MDX version";
      EXPECT_EQ(static_cast<uint8_t>(mdx[28]), 1) << "tags in use";
    }
  }
}

// Writes one row, closes, deletes General.MDX and opens again. The row must survive, showing the
// existing .dbf was not created anew, and Locate must still find it. The index file must come back
// with its single MYKEY tag.
TEST_F(TableLayouts, ExistingFilesAreLeftAloneAndAMissingIndexIsBuiltAgain) {
  TempDir dir;
  const std::string dataPath = dir.path() + "/";
  statement::AppTable general(statement::LayoutOf("General.dbf"));
  general.OpenIn(dataPath);
  general.Insert();
  general.FieldByName("matter").SetAsString("Smith");
  general.Post();
  general.Close();
  std::filesystem::remove(dir.file("General.MDX"));
  general.OpenIn(dataPath);
  EXPECT_EQ(general.RecordCount(), 1);
  EXPECT_TRUE(general.Locate("matter", {platform::Variant(std::string("Smith"))}, {}));
  general.Close();
  std::vector<std::string> tags;
  xbase::ReadTagList(tags, dir.file("General.MDX"));
  EXPECT_EQ(tags, (std::vector<std::string>{"MYKEY,F,T,matter", ""}));
}

// OpenIn does not create a missing data folder: the open throws and the table stays inactive.
TEST_F(TableLayouts, AFolderThatIsNotThereFailsTheOpen) {
  TempDir dir;
  statement::AppTable expenses(statement::LayoutOf("Expenses.dbf"));
  EXPECT_ANY_THROW(expenses.OpenIn(dir.path() + "/missing/"));
  EXPECT_FALSE(expenses.Active());
}

}  // namespace
