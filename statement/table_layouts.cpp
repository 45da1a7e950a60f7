/*
 * Holds the declared layout of each statement table and answers questions about those layouts and
 * about table files on disk. TableLayouts builds the list once, and LayoutOf finds an entry in it
 * by file name. FieldLength and MoneyFieldLength look up a single field's declaration through
 * FieldDecl. MissingFields compares a file's header field names with the layout's field lines.
 * Field lines here go through the dataset's own parser, and names match regardless of letter case,
 * except in MissingFields, which upper-cases the layout's names to meet the stored ones.
 */
#include "statement/table_layouts.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <strings.h>
#include <system_error>

#include "platform/os/file.h"
#include "xbase/dataset/file_dataset.h"
#include "xbase/engine/dbf.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/strings.h"

namespace statement {

const std::vector<TableLayout>& TableLayouts() {
  // The list is built on the first call and lives for the rest of the program, so LayoutOf can
  // return references into it. Each entry gives file name, component, hideDeletedRecs, index-list
  // pairs and field lines, in that order. General and Family declare a MYKEY tag on matter, Income
  // a BYMATTER tag on matter and Expenses a RAW tag on recno(), each with an empty FOR line; every
  // other table declares no index. Only Family and Income leave hideDeletedRecs false.
  static const std::vector<TableLayout> layouts = {
    {"General.dbf", "XbDbf1", true, {"MYKEY,F,T,matter", ""},
     {"matter, C, 50, 0", "court, C, 50, 0", "court2, C, 50, 0", "county, C, 50, 0", "plainfiff, M, 10, 0", "defendant, M, 10, 0", "bypass, M, 10, 0", "indexnum, C, 15, 0", "state, C, 50, 0", "ss, C, 11, 0", "adate, D, 10, 0", "xname, C, 50, 0", "xpetition, C, 1, 0", "xresponde, C, 1, 0", "xplaintiff, C, 1, 0", "xdefendant, C, 1, 0", "dobypass, C, 1, 0", "county2, C, 50, 0", "explisted, C, 7, 0", "asofdate, D, 10, 0", "adate_c, C, 10, 0", "asofdate_c, C, 10, 0"}},
    {"Family.dbf", "T_Family", false, {"MYKEY,F,T,matter", ""},
     {"matter, C, 50, 0", "husbage, C, 3, 0", "wifeage, C, 3, 0", "datemarrie, D, 10, 0", "datediv, D, 10, 0", "deps, C, 2, 0", "depnames, M, 10, 0", "divsep, C, 10, 0", "custody, C, 8, 0", "childpri1, L, 1, 0", "childpri2, L, 1, 0", "paying1, L, 1, 0", "paying2, L, 1, 0", "rec1, L, 1, 0", "rec2, L, 1, 0", "hsupport, N, 10, 2", "wsupport, N, 10, 2", "husbalim, N, 10, 2", "wifealim, N, 10, 2", "priorcust, M, 10, 0", "resid, C, 10, 0", "husbaddr, M, 10, 0", "wifaddr, M, 10, 0", "husbocc, C, 30, 0", "wifeocc, C, 30, 0", "husbemp, M, 10, 0", "wifeemp, M, 10, 0", "husbedu, M, 10, 0", "wifeedu, M, 10, 0", "husbhealth, M, 10, 0", "wifehealth, M, 10, 0", "childhealt, M, 10, 0"}},
    {"Income.dbf", "T_Income", false, {"BYMATTER,F,T,matter", ""},
     {"matter, C, 50, 0", "salary, N, 12, 2", "incomechg, C, 3, 0", "employers, M, 10, 0", "fedtax, N, 10, 2", "nystatetax, N, 10, 2", "localtax, N, 10, 2", "sstax, N, 10, 2", "medicare, N, 10, 2", "otherded, M, 10, 0", "otherdamt, N, 10, 2", "bonus, N, 10, 2", "partnershi, N, 10, 2", "divtaxable, C, 3, 0", "dividends, N, 10, 2", "dividendnt, N, 10, 2", "realestate, N, 10, 2", "trust, N, 10, 2", "pension, N, 10, 2", "awardstax, C, 3, 0", "awards, N, 10, 2", "bequests, N, 10, 2", "oincome, N, 10, 2", "ltcapgns, N, 10, 2", "depreciati, N, 10, 2", "stock, N, 10, 2", "emphosehld, M, 10, 0", "emphousamt, N, 10, 2", "emphousss, N, 10, 2", "emphousdis, N, 10, 2", "emphouspa, N, 10, 2", "emphousoth, N, 10, 2", "socsecnum, C, 11, 0"}},
    {"Expenses.dbf", "T_Expenses", true, {"RAW,F,F,recno()", ""},
     {"matter, C, 50, 0", "etype, C, 25, 0", "expense, C, 50, 0", "amt, N, 12, 2", "setype, C, 25, 0"}},
    {"A_CashAcc_Cash.dbf", "t_cash", true, {},
     {"matter, C, 50, 0", "location, C, 50, 0", "source, C, 50, 0", "amt, N, 12, 2"}},
    {"A_CashAcc_Checking.dbf", "t_check", true, {},
     {"matter, C, 50, 0", "instituton, C, 50, 0", "accountnum, C, 30, 0", "title, C, 50, 0", "balance, N, 12, 2", "dteopn, C, 10, 0", "source, C, 50, 0"}},
    {"A_CashAcc_Savings.dbf", "T_Savings", true, {},
     {"matter, C, 50, 0", "instituton, C, 50, 0", "accountnum, C, 30, 0", "title, C, 50, 0", "balance, N, 12, 2", "dteopn, C, 10, 0", "source, C, 50, 0", "type, C, 50, 0"}},
    {"A_CashAcc_Security.dbf", "T_Security", true, {},
     {"matter, C, 50, 0", "location, C, 50, 0", "title, C, 50, 0", "source, C, 50, 0", "type, C, 50, 0", "ddate, C, 10, 0", "amt, N, 12, 2"}},
    {"A_CashAcc_other.dbf", "T_Other", true, {},
     {"matter, C, 50, 0", "location, C, 50, 0", "title, C, 50, 0", "type, C, 50, 0", "source, C, 50, 0", "ddate, C, 10, 0", "amt, N, 12, 2"}},
    {"B_Securities_bonds.dbf", "T_bonds", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "title, C, 50, 0", "location, C, 50, 0", "adate, C, 10, 0", "price, N, 12, 2", "source, C, 50, 0", "value, N, 12, 2"}},
    {"B_Securities_stocks.dbf", "T_Stocks", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "title, C, 50, 0", "location, C, 50, 0", "adate, C, 10, 0", "price, N, 12, 2", "source, C, 50, 0", "value, N, 12, 2"}},
    {"B_Securities_broker.dbf", "T_broker", true, {},
     {"matter, C, 50, 0", "broker, M, 10, 0", "title, C, 50, 0", "adate, C, 10, 0", "price, N, 12, 2", "source, C, 50, 0", "value, N, 12, 2"}},
    {"C_Loans.dbf", "T_loans", true, {},
     {"matter, C, 50, 0", "debtor, M, 10, 0", "origamt, N, 12, 2", "source, C, 50, 0", "value, N, 12, 2", "pdate, C, 10, 0"}},
    {"D_business.dbf", "T_business", true, {},
     {"matter, C, 50, 0", "business, M, 10, 0", "type, C, 50, 0", "capital, N, 12, 2", "percentint, N, 6, 2", "adate, C, 10, 0", "price, N, 12, 2", "source, C, 50, 0", "method, C, 30, 0", "other, M, 10, 0", "kestrane, N, 12, 2"}},
    {"E_lifeins.dbf", "T_lifeins", true, {},
     {"matter, C, 50, 0", "insurer, M, 10, 0", "name, C, 50, 0", "policy, C, 30, 0", "faceamt, N, 12, 2", "owner, C, 50, 0", "adate, C, 10, 0", "source, C, 50, 0", "value, N, 12, 2"}},
    {"F_vehicals.dbf", "T_Vehicals", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "title, C, 50, 0", "adate, C, 10, 0", "price, N, 12, 2", "source, C, 50, 0", "amtunpaid, N, 12, 2", "value, N, 12, 2"}},
    {"F_realestate.dbf", "T_realestate", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "locassets, C, 50, 0", "title, C, 50, 0", "adate, C, 10, 0", "price, N, 12, 2", "source, C, 50, 0", "amtunpaid, N, 12, 2", "value, N, 12, 2"}},
    {"F_vested.dbf", "T_vested", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "locassets, C, 50, 0", "title, C, 50, 0", "adate, C, 10, 0", "originvst, N, 12, 2", "source, C, 50, 0", "amtunpaid, N, 12, 2", "value, N, 12, 2"}},
    {"F_contingent.dbf", "T_contingent", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "location, C, 50, 0", "title, C, 50, 0", "vdate, C, 10, 0", "adate, C, 10, 0", "orgprice, N, 12, 2", "source, C, 50, 0", "method, C, 30, 0", "value, N, 12, 2"}},
    {"F_household.dbf", "T_household", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "location, C, 50, 0", "title, C, 50, 0", "orgprice, N, 12, 2", "source, C, 50, 0", "unpaid, N, 12, 2", "value, N, 12, 2"}},
    {"F_jewelry.dbf", "T_jewelry", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "location, C, 50, 0", "title, C, 50, 0", "orgprice, N, 12, 2", "source, C, 50, 0", "unpaid, N, 12, 2", "value, N, 12, 2"}},
    {"F_other2.dbf", "T_other2", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "location, C, 50, 0", "title, C, 50, 0", "orgprice, N, 12, 2", "source, C, 50, 0", "unpaid, N, 12, 2", "value, N, 12, 2"}},
    {"L_AP.dbf", "T_AP", true, {},
     {"matter, C, 50, 0", "creditor, M, 10, 0", "debtor, C, 50, 0", "amtdebt, N, 12, 2", "ddate, C, 10, 0", "purpose, C, 50, 0", "mpymt, N, 12, 2", "amount, N, 12, 2"}},
    {"L_notes.dbf", "T_notespayable", true, {},
     {"matter, C, 50, 0", "holder, M, 10, 0", "debtor, C, 50, 0", "amtdebt, N, 12, 2", "ddate, C, 10, 0", "purpose, C, 50, 0", "mpymt, N, 12, 2", "amount, N, 12, 2"}},
    {"L_installap.dbf", "T_InstallAP", true, {},
     {"matter, C, 50, 0", "creditor, M, 10, 0", "debtor, C, 50, 0", "amtdebt, N, 12, 2", "ddate, C, 10, 0", "purpose, C, 50, 0", "mpymt, N, 12, 2", "amount, N, 12, 2"}},
    {"L_broker.dbf", "T_LBroker", true, {},
     {"matter, C, 50, 0", "broker, M, 10, 0", "amtdebt, N, 12, 2", "ddate, C, 10, 0", "purpose, C, 50, 0", "mpymt, N, 12, 2", "amount, N, 12, 2"}},
    {"L_MortPay.dbf", "T_mortpay", true, {},
     {"matter, C, 50, 0", "motrgagee, M, 10, 0", "property, M, 10, 0", "mortgagor, M, 10, 0", "odebt, N, 12, 2", "ddate, C, 10, 0", "monthlypay, N, 12, 2", "mdate, C, 10, 0", "amount, N, 12, 2"}},
    {"L_TaxesPay.dbf", "T_taxespay", true, {},
     {"matter, C, 50, 0", "desc, C, 50, 0", "ddate, C, 10, 0", "amount, N, 12, 2"}},
    {"L_LoansLife.dbf", "T_loanslife", true, {},
     {"matter, C, 50, 0", "insurer, M, 10, 0", "loanamt, N, 12, 2", "ddate, C, 10, 0", "purpose, C, 50, 0", "borrower, C, 50, 0", "mthpymt, N, 12, 2", "amount, N, 12, 2"}},
    {"L_OtherLiab.dbf", "T_OtherLiab", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "creditor, M, 10, 0", "debtor, C, 50, 0", "origamt, N, 12, 2", "idate, C, 10, 0", "purpose, C, 50, 0", "mthpymt, N, 12, 2", "amount, N, 12, 2"}},
    {"Axfered.dbf", "T_Axfered", true, {},
     {"matter, C, 50, 0", "desc, M, 10, 0", "xferto, M, 10, 0", "xdate, C, 10, 0", "value, N, 12, 2"}},
    {"Support.dbf", "T_Support", true, {},
     {"matter, C, 50, 0", "dpresent, C, 10, 0", "psep, C, 10, 0", "damt1, N, 12, 2", "damt2, N, 12, 2", "presper, C, 5, 0", "sepper, C, 5, 0", "expfor, C, 50, 0", "paymade, C, 40, 0", "childamt, N, 12, 2", "childper, C, 5, 0", "childtot, N, 12, 2", "selfamt, N, 12, 2", "selfper, C, 5, 0", "dayof, C, 5, 0", "pymttext, C, 30, 0", "reqcfee, N, 12, 2", "pdcfee, N, 12, 2", "feememo, M, 10, 0", "acctfee, N, 12, 2", "acctbasis, C, 70, 0", "appfee, N, 12, 2", "appbasis, C, 70, 0", "accservice, C, 70, 0", "appservice, C, 70, 0", "otherdata, M, 10, 0", "isretainer, C, 6, 0", "arrears, C, 10, 0", "outstandg, N, 12, 2", "attorney, C, 45, 0", "sworndte, C, 10, 0", "swornbme, C, 45, 0"}},
  };
  // Callers rely on the order of this list, since CreateMissingTables reports failures in it.
  return layouts;
}

// A linear scan that compares lengths first and then the bytes without regard to case. So
// "general.DBF" finds "General.dbf", while a name that matches only as a prefix, such as
// "General", finds nothing.
const TableLayout& LayoutOf(std::string_view fileName) {
  for (const TableLayout& layout : TableLayouts()) {
    if (layout.fileName.size() == fileName.size() &&
        strncasecmp(layout.fileName.data(), fileName.data(), fileName.size()) == 0) {
      return layout;
    }
  }
  // An unknown name throws rather than falling back to some default layout, so callers either pass
  // a declared name or handle std::out_of_range.
  throw std::out_of_range("no table " + std::string(fileName));
}

namespace {

// Parses each field line with the dataset's parser and skips any line it rejects. It returns the
// first declaration whose name equals `field` regardless of case, and nullopt when none does.
std::optional<xbase::TDbfFieldDecl> FieldDecl(const TableLayout& layout, std::string_view field) {
  for (const std::string& line : layout.dbfFields) {
    xbase::TDbfFieldDecl decl;
    if (xbase::TXbFileDataSet::ParseFieldLine(line, decl) && decl.Name.size() == field.size() &&
        strncasecmp(decl.Name.data(), field.data(), field.size()) == 0)
      return decl;
  }
  return std::nullopt;
}

}  // namespace

std::optional<FieldsOnFile> MissingFields(const TableLayout& layout, const std::string& path) {
  FieldsOnFile fields;
  // The path is first resolved to the file's letter case on disk, and that resolved form is what
  // the result reports and what is read below.
  fields.path = platform::ResolveExistingPath(path);
  std::error_code ec;
  // A missing path, a directory or a failed lookup all give nullopt; the error_code overload
  // reports a failure through ec instead of throwing.
  if (!std::filesystem::is_regular_file(fields.path, ec)) return std::nullopt;
  // Only the header's field names are read; when no header can be read the answer is nullopt, not
  // an empty list.
  const auto names = xbase::TableFieldNames(fields.path);
  if (!names) return std::nullopt;
  // The count covers every field in the header, including any the layout does not declare.
  fields.count = static_cast<int>(names->size());
  for (const std::string& line : layout.dbfFields) {
    xbase::TDbfFieldDecl decl;
    // A line the parser rejects adds nothing to the missing list.
    if (!xbase::TXbFileDataSet::ParseFieldLine(line, decl)) continue;
    // A table stores its field names in upper case.
    std::string name = xbase::UpperStr(decl.Name);
    // Exact comparison against the stored names, with missing names kept in layout order. For
    // example, a General file holding only the first 21 declared fields yields {"ASOFDATE_C"} and
    // a count of 21.
    if (std::find(names->begin(), names->end(), name) == names->end()) fields.missing.push_back(std::move(name));
  }
  return fields;
}

// A single name gets "the field ", anything else "the fields ". The first name gets no separator,
// the last gets " and ", and any in between get ", ". Two names give "the fields A and B", and an
// empty list gives "the fields " with nothing after it.
std::string FieldsNamed(const std::vector<std::string>& names) {
  std::string text = names.size() == 1 ? "the field " : "the fields ";
  for (std::size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return text;
}

// Here 0 stands for "no such field", so a caller cannot tell a missing field from one declared
// with length 0.
int FieldLength(const TableLayout& layout, std::string_view field) {
  const auto decl = FieldDecl(layout, field);
  return decl ? decl->Length : 0;
}

// Only a type N field with exactly two decimals counts. "damt1, N, 12, 2" gives 12 and
// "percentint, N, 6, 2" gives 6. A C field, an N field with other decimals, or an unknown name
// gives 0.
int MoneyFieldLength(const TableLayout& layout, std::string_view field) {
  const auto decl = FieldDecl(layout, field);
  return decl && decl->Type == 'N' && decl->Decimals == 2 ? decl->Length : 0;
}

}  // namespace statement
