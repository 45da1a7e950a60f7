/*
 * Holds the fixed descriptions of the assets and liabilities windows. Each schedule pairs a
 * caption, the name of its table component and the data file it is kept in with the ordered fields
 * its box shows. AssetSchedules and LiabilitySchedules each build their list once, on the first
 * call, into a function-local static, and afterwards return a reference to it. Schedules of the
 * same form share a field list from the helper functions in the anonymous namespace, so a change
 * there reaches every schedule built from it. All strings are literals, so the stored pointers
 * stay valid for the whole run.
 */
#include "statement/schedules.h"

namespace statement {

namespace {

using F = ScheduleField;

// Field list of the checking and savings schedules, where the savings form has one field more.
// Checking(false) gives 6 fields, from institution to balance. Checking(true) gives 7, with "type"
// fifth. The window lays fields out two to a row in list order, so the extra field moves source
// and balance on by one cell.
std::vector<F> Checking(bool savings) {
  std::vector<F> fields = {{"Financial institution", "instituton"},
                           {"Account Number", "accountnum"},
                           {"Title holder", "title"},
                           {"Date opened", "dteopn"}};
  // Pushed before source and balance so that those two stay last in both lists.
  if (savings) fields.push_back({"Type of account", "type"});
  fields.push_back({"Source of funds", "source"});
  fields.push_back({"Balance", "balance"});
  return fields;
}

// Shared by the security deposits schedule and the other cash-account schedule. Each still gets
// its own table and data file; only the fields are alike.
std::vector<F> Deposits() {
  return {{"Location", "location"}, {"Title owner", "title"},     {"Type of deposit", "type"},
          {"Source of funds", "source"}, {"Date of deposit", "ddate"}, {"Amount", "amt"}};
}

// Shared by bonds and stocks. The description comes first and is the only memo (true third
// member), so it gets a multi-line box and the rest get one-line boxes.
std::vector<F> Securities() {
  return {{"Description of security", "desc", true},
          {"Title owner", "title"},
          {"Location", "location"},
          {"Date of acquisition", "adate"},
          {"Original price or value", "price"},
          {"Source of funds to acquire", "source"},
          {"Current value", "value"}};
}

// Shared by household furnishings, jewelry and the last "Other" asset schedule. As in the
// securities list, only the leading description is a memo.
std::vector<F> Furnishings() {
  return {{"Description", "desc", true},
          {"Location", "location"},
          {"Title owner", "title"},
          {"Original price or value", "orgprice"},
          {"Source of funds to acquire", "source"},
          {"Amount of lien unpaid", "unpaid"},
          {"Current value", "value"}};
}

// Payables form: only the first field, the party the debt is owed to, differs between schedules,
// and here it is always a memo. The pointers passed in are stored as they are, so callers give
// string literals that live for the whole run, as every call below does.
std::vector<F> Payables(const char* first, const char* firstField) {
  return {{first, firstField, true},
          {"Debtor", "debtor"},
          {"Amount of original debt", "amtdebt"},
          {"Date of incurring debt", "ddate"},
          {"Purpose", "purpose"},
          {"Monthly or other periodic payment", "mpymt"},
          {"Amount of current debt", "amount"}};
}

}  // namespace

const std::vector<Schedule>& AssetSchedules() {
  // Built on the first call; later calls return the same vector. The order is the window order:
  // schedule i is table i in ListWindow. ListWindow puts its "Cash Accounts" heading before index
  // 0 and its "Securities" heading before index 5, here the bonds schedule, so inserting or moving
  // a schedule shifts those headings. The component names are what tables are looked up by, as the
  // screenshot samples do with "t_cash" and "t_check".
  static const std::vector<Schedule> schedules = {
      {"Cash", "t_cash", "A_CashAcc_Cash.dbf", {{"Location", "location"}, {"Source of funds", "source"}, {"Amount", "amt"}}},
      {"Checking accounts", "t_check", "A_CashAcc_Checking.dbf", Checking(false)},
      {"Savings accounts", "T_Savings", "A_CashAcc_Savings.dbf", Checking(true)},
      {"Security deposits, earnest money, etc.", "T_Security", "A_CashAcc_Security.dbf", Deposits()},
      {"Other", "T_Other", "A_CashAcc_other.dbf", Deposits()},
      {"Bonds, notes, mortgages", "T_bonds", "B_Securities_bonds.dbf", Securities()},
      {"Stocks, options and commodity contracts", "T_Stocks", "B_Securities_stocks.dbf", Securities()},
      {"Broker margin accounts",
       "T_broker",
       "B_Securities_broker.dbf",
       {{"Name and address of broker", "broker", true},
        {"Title owner", "title"},
        {"Date account opened", "adate"},
        {"Original value of account", "price"},
        {"Source of funds ", "source"},
        {"Current value", "value"}}},
      {"Loans to others and accounts receivable",
       "T_loans",
       "C_Loans.dbf",
       {{"Debtor's name and address", "debtor", true},
        {"Original amount of loan or debt", "origamt"},
        {"Source of funds from which loan made or origin of debt", "source"},
        {"Date payment's due", "pdate"},
        {"Current amount due", "value"}}},
      {"Value of interest in any business",
       "T_business",
       "D_business.dbf",
       {{"Business name and address", "business", true},
        {"Type of business (corporate, partnership, sole proprietorship or other", "type"},
        {"Your capital contribution", "capital"},
        {"Your percentage of interest", "percentint"},
        {"Date of acquisition", "adate"},
        {"Original purchase price or value", "price"},
        {"Source of funds to acquire", "source"},
        {"Method of valuation", "method"},
        {"Other relevant information", "other", true},
        {"Current net worth of business", "kestrane"}}},
      {"Cash surrender value of life insurance",
       "T_lifeins",
       "E_lifeins.dbf",
       {{"Insurer's name and address", "insurer", true},
        {"Name of insured", "name"},
        {"Policy number", "policy"},
        {"Face amount of policy", "faceamt"},
        {"Policy owner", "owner"},
        {"Date of acquistion", "adate"},
        {"Source of funding", "source"},
        {"Current cash surrender value", "value"}}},
      {"Vehicles (automobile, boat, plane, truck, camper, etc.",
       "T_Vehicals",
       "F_vehicals.dbf",
       {{"Description", "desc", true},
        {"Title owner", "title"},
        {"Date of acquistion", "adate"},
        {"Original price", "price"},
        {"Source of funds to acquire", "source"},
        {"Amout of current lien unpaid", "amtunpaid"},
        {"Current fair market value", "value"}}},
      {"Real estate (including real property, lease holds, life estates, etc. at market value - do not deduct any "
       "mortgage)",
       "T_realestate",
       "F_realestate.dbf",
       {{"Description", "desc", true},
        {"Title owner", "title"},
        {"Date of acquistion", "adate"},
        {"Original price", "price"},
        {"Source of funds to acquire", "source"},
        {"Amout of current mortgage lien unpaid", "amtunpaid"},
        {"Estimated current market value", "value"}}},
      {"Vested interests in trusts (pension, profit sharing, legacies, deferred compensation and others)",
       "T_vested",
       "F_vested.dbf",
       {{"Description", "desc", true},
        {"Location of assets", "locassets"},
        {"Title owner", "title"},
        {"Date of acquistion", "adate"},
        {"Original investment", "originvst"},
        {"Source of funds to acquire", "source"},
        {"Amout of current mortgage lien unpaid", "amtunpaid"},
        {"Estimated current market value", "value"}}},
      {"Contingent interests (stock options, interests subject to life estates, prospective inheritances, etc.)",
       "T_contingent",
       "F_contingent.dbf",
       {{"Description", "desc", true},
        {"Location", "location"},
        {"Title owner", "title"},
        {"Date of vesting", "vdate"},
        {"Date of acquisition", "adate"},
        {"Original price or value", "orgprice"},
        {"Source of funds to acquire", "source"},
        {"Method of valuation", "method"},
        {"Current value", "value"}}},
      {"Household furnishings", "T_household", "F_household.dbf", Furnishings()},
      {"Jewelry, art antiques, precious objects, gold and precious metals (only if valued at more than $500)",
       "T_jewelry", "F_jewelry.dbf", Furnishings()},
      {"Other (e.g. tax shelter investments, collections, judgements, causes of action, patents, trademarks, "
       "copyrights, any asset not shown)",
       "T_other2", "F_other2.dbf", Furnishings()},
  };
  return schedules;
}

// Built the same way as the asset list, but ListWindow adds no headings here. Its first table,
// accounts payable, is the only one it moves to the first row on opening.
const std::vector<Schedule>& LiabilitySchedules() {
  static const std::vector<Schedule> schedules = {
      {"Accounts payable", "T_AP", "L_AP.dbf", Payables("Name and address of creditor", "creditor")},
      {"Notes payable", "T_notespayable", "L_notes.dbf", Payables("Name and address of note holder", "holder")},
      {"Installment accounts payable (security agreements, chattel mortgages)", "T_InstallAP", "L_installap.dbf",
       Payables("Name and address of creditor", "creditor")},
      {"Broker's margin accounts",
       "T_LBroker",
       "L_broker.dbf",
       {{"Name and address of broker", "broker", true},
        {"Amount of original debt", "amtdebt"},
        {"Date of incurring debt", "ddate"},
        {"Purpose", "purpose"},
        {"Monthly or other periodic payment", "mpymt"},
        {"Amount of current debt", "amount"}}},
      {"Mortgages payable on real estate",
       "T_mortpay",
       "L_MortPay.dbf",
       {{"Name and address of mortgagee", "motrgagee", true},
        {"Address of property mortgaged", "property", true},
        {"Mortgagor(s)", "mortgagor", true},
        {"Amount of original debt", "odebt"},
        {"Date of incurring debt", "ddate"},
        {"Monthly or other periodic payment", "monthlypay"},
        {"Maturity date", "mdate"},
        {"Amount of current debt", "amount"}}},
      {"Taxes payable",
       "T_taxespay",
       "L_TaxesPay.dbf",
       {{"Description of tax", "desc"}, {"Date due", "ddate"}, {"Amount of tax", "amount"}}},
      {"Loans on life insurance policies",
       "T_loanslife",
       "L_LoansLife.dbf",
       {{"Name and address of insurer", "insurer", true},
        {"Amount of loan", "loanamt"},
        {"Date of incurring debt", "ddate"},
        {"Purpose", "purpose"},
        {"Name of borrower", "borrower"},
        {"Monthly or periodic payment", "mthpymt"},
        {"Amount of current debt", "amount"}}},
      {"Other liabilities",
       "T_OtherLiab",
       "L_OtherLiab.dbf",
       {{"Description", "desc", true},
        {"Name and address of creditor", "creditor", true},
        {"Debtor", "debtor"},
        {"Original amount of debt", "origamt"},
        {"Date incurred", "idate"},
        {"Purpose", "purpose"},
        {"Monthly or other periodic payment", "mthpymt"},
        {"Amount of current debt", "amount"}}},
  };
  return schedules;
}

}  // namespace statement
