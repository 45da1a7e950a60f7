// The Summary window: assets transferred, support and fees.
#include "statement/section_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "platform/dataset/exceptions.h"
#include "platform/qt/data_controls.h"
#include "platform/qt/db_grid.h"
#include "platform/qt/db_navigator.h"
#include "platform/qt/qt_text.h"
#include "statement/app_ui.h"
#include "statement/section_window_text.h"
#include "statement/schedules.h"
#include "xbase/engine/runtime.h"

namespace statement {

namespace {

// Which table of the summary window holds which controls.
constexpr int kAxfered = 0;
// These indices must stay in step with the order of the two AddTable calls in the constructor,
// because Table, NewEdit, NewMemo and Control all address a table by them.
constexpr int kSupport = 1;

}  // namespace

// ---- Summary ----

SummaryWindow::SummaryWindow(AppContext& context, QWidget* parent) : SectionWindow(context, parent) {
  setObjectName(QStringLiteral("F_Summary"));
  setWindowTitle(QStringLiteral("Summary"));
  // Axfered holds many rows per matter and is a plain AppTable; Support is a MatterRowTable, so a
  // new Support row is refused when another workstation has stored the matter's row meanwhile.
  AddTable(std::make_unique<AppTable>(LayoutOf("Axfered.dbf")), "T_Axfered", QStringLiteral("Assets Transferred"));
  AddTable(std::make_unique<MatterRowTable>(LayoutOf("Support.dbf")), "T_Support", windowTitle());
  auto& axfered = Table(kAxfered);
  // The hook is stored in the table and captures that same table by reference; it needs the table
  // for GetFilteredCount, while t gives the row state and fields.
  axfered.BeforePost = [&axfered](platform::TDataSet& t) {
    const bool newRow = t.State() == platform::TDataSetState::dsInsert;
    bool touched = false;
    // A field that holds only spaces does not count as typed into, so a new row with blank-padded
    // text is still untouched.
    for (const char* field : {"desc", "xferto", "xdate", "value"})
      touched = touched || !xbase::AllTrim(t.FieldByName(field).AsString()).empty();
    // The count is taken after the matter filter. For example, a new untouched row in a list with
    // 0 rows is stored, while one in a list with 2 rows is dropped.
    if (TransferVerdict(axfered.GetFilteredCount() > 0, newRow, touched) == PostVerdict::Store) return;
    // Cancel discards the inserted row, then Abort ends the post so nothing is written.
    t.Cancel();
    platform::Abort();
  };
  auto* outer = new QVBoxLayout(this);
  auto* inner = ScrollBox(outer);
  QWidget* host = scroll_->widget();
  // Each group adds a box to the scrolling column and returns its grid; g is reassigned for each
  // group, and the closures below read g and row by reference.
  auto group = [&](const char* caption) {
    auto* box = new QGroupBox(Q(caption), host);
    inner->addWidget(box);
    return new QGridLayout(box);
  };
  auto text = [&](const char* caption) { return Caption(Q(caption), host, false, true); };

  QGridLayout* g = group("Assets Transferred");
  int row = 0;
  g->addWidget(text("List all assets transferred in any manner during the preceding three years, or length of the "
                    "marriage, whichever is shorter [transfers in the routine course of business which resulted in "
                    "an exchange of assets of substantially equivalent value need not be specifically disclosed "
                    "where such assets are otherwise identified in the statement of net worth.] "),
               row++, 0, 1, 4);
  g->addWidget(NewNavigator(kAxfered, host), row++, 0, 1, 4, Qt::AlignLeft);
  g->addWidget(text("Description of property"), row, 0);
  g->addWidget(text("To whom transferred and relationship to transferee"), row, 1);
  g->addWidget(text("Date of transfer"), row, 2);
  g->addWidget(text("Value"), row++, 3);
  g->addWidget(NewMemo(kAxfered, "desc", host), row, 0);
  g->addWidget(NewMemo(kAxfered, "xferto", host), row, 1);
  auto* date = NewEdit(kAxfered, "xdate", host);
  date->setObjectName(QStringLiteral("XbEdit1"));
  // The check only warns when the box is left: the text stays as typed, which matches
  // TransferVerdict storing dates such as "various" or "1998".
  date->OnExit = [this, date] {
    if (!IsDateText(date->text().toStdString())) context_.Ui().ShowMessage(kDateError);
  };
  g->addWidget(date, row, 2, Qt::AlignTop);
  g->addWidget(NewEdit(kAxfered, "value", host), row++, 3, Qt::AlignTop);

  // The same three periods are shared by every "Per" radio and by the payment-day radio.
  const QStringList per = {QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("N/A")};
  auto radio = [&](const char* field, const char* caption, const QStringList& items, int columns = 3) {
    // The default of 3 columns puts the choices on one row; paymade passes 1 so its long choices
    // stack, and arrears and isretainer pass 2.
    return NewRadio(kSupport, field, Q(caption), items, {}, columns, host);
  };
  auto edit = [&](const char* field) { return NewEdit(kSupport, field, host); };
  g = group("Support Requirements");
  row = 0;
  // Because line reads g and row by reference, resetting row to 0 after each group makes that
  // group's lines start at the top of its new grid.
  auto line = [&](std::initializer_list<QWidget*> widgets) {
    auto* l = new QHBoxLayout;
    for (QWidget* w : widgets) l->addWidget(w);
    g->addLayout(l, row++, 0);
  };
  line({radio("dpresent", "Deponent is at present", {"Paying", "Receiving", "N/A"}), text("$"), edit("damt1"),
        radio("presper", " Per ", per)});
  line({radio("psep", "prior to separation", {"Paid", "Received", "N/A"}), text("$"), edit("damt2"),
        radio("sepper", " Per ", per)});
  line({text("to cover expenses for"), edit("expfor")});
  line({radio("paymade", "These payments are being made",
              {"voluntarily", "pursuant to court order or judgment", "pursuant to separation"}, 1)});
  // The arrears radio has no caption of its own; the text widgets around it complete the sentence
  // on its line.
  line({text("and there are"), radio("arrears", "", {"arrears", "no arrears"}, 2),
        text("outstanding, in the sum of $"), edit("outstandg"), text("to date.")});
  line({text("Deponent requests for support of each child  $"), edit("childamt"), radio("childper", " Per ", per)});
  line({text("Total for children  $"), edit("childtot")});
  line({text("Deponent requests for support of self  $"), edit("selfamt"), radio("selfper", " Per ", per)});
  line({radio("dayof", "The day of the", per), text("on which payment should be made is"), edit("pymttext")});

  g = group("Counsel Fee Requirments");
  row = 0;
  line({text("Deponent requests for counsel fee and disbursements the sum of $"), edit("reqcfee")});
  line({text("Deponent has paid counsel the sum of $"), edit("pdcfee")});
  line({text("and has agreed with counsel concerning fees as follows:"), NewMemo(kSupport, "feememo", host)});
  line({text("There "), radio("isretainer", "", {"is", "is not"}, 2),
        text("a retainer agreement or written agreement relating to payment of legal fees.")});

  g = group("Account and Appraisal Fees Requirements");
  row = 0;
  // Each pair is a caption and a Support field name, laid out by the loop below as one line.
  const char* fees[][2] = {
      {"Deponent requests for accountants' fees and disbursements the sum of $", "acctfee"},
      {"(Include basis for fee, e.g.; hourly rate, flat rate)", "acctbasis"},
      {"Deponent requests for appraisal fees and disbursements the sum of $", "appfee"},
      {"(Include basis for fee, e.g.; hourly rate, flat rate)", "appbasis"},
      {"Deponent requires the services of an accountant for the following reasons:", "accservice"},
      {"Deponent requires the services of an appraiser for the following reasons:", "appservice"},
  };
  for (const auto& fee : fees) line({text(fee[0]), edit(fee[1])});
  line({text("Other data concerning the financial circumstances of the parties that should be brought to the "
             "attention of the court are:"),
        NewMemo(kSupport, "otherdata", host)});

  g = group("Signatures");
  row = 0;
  line({text("Sworn to before me name:"), edit("swornbme")});
  line({text("Sworn to before me on:"), edit("sworndte")});
  line({text("Attorney Name (Signature Rule 130-1.1-a):"), edit("attorney")});

  // Messages name the boxes by what their lines say.
  LabelBoxes(kAxfered, {{"desc", "Assets transferred: Description of property"},
                        {"xferto", "Assets transferred: To whom transferred"},
                        {"xdate", "Assets transferred: Date of transfer"},
                        {"value", "Assets transferred: Value"}});
  // This holds an entry for each Support field laid out above (31 in all), so each box can be
  // named in a message.
  LabelBoxes(kSupport, {{"dpresent", "Deponent is at present"},
                        {"damt1", "Amount deponent is at present paying or receiving"},
                        {"presper", "Period of the present amount"},
                        {"psep", "Paid or received prior to separation"},
                        {"damt2", "Amount prior to separation"},
                        {"sepper", "Period of the amount prior to separation"},
                        {"expfor", "To cover expenses for"},
                        {"paymade", "These payments are being made"},
                        {"arrears", "Arrears"},
                        {"outstandg", "Arrears outstanding"},
                        {"childamt", "Support requested for each child"},
                        {"childper", "Period of the support for each child"},
                        {"childtot", "Total for children"},
                        {"selfamt", "Support requested for self"},
                        {"selfper", "Period of the support for self"},
                        {"dayof", "Period of the payment day"},
                        {"pymttext", "Day on which payment should be made"},
                        {"reqcfee", "Counsel fee and disbursements requested"},
                        {"pdcfee", "Counsel fee paid"},
                        {"feememo", "Fees agreed with counsel"},
                        {"isretainer", "Retainer agreement"},
                        {"acctfee", "Accountants' fees requested"},
                        {"acctbasis", "Basis for accountants' fees"},
                        {"appfee", "Appraisal fees requested"},
                        {"appbasis", "Basis for appraisal fees"},
                        {"accservice", "Reasons for an accountant"},
                        {"appservice", "Reasons for an appraiser"},
                        {"otherdata", "Other data concerning the financial circumstances"},
                        {"swornbme", "Sworn to before me name"},
                        {"sworndte", "Sworn to before me on"},
                        {"attorney", "Attorney Name"}});

  outer->addWidget(CloseButton(), 0, Qt::AlignRight);
  resize(746, 556);
}

bool SummaryWindow::OpenTables() {
  // The list table and the one-row Support table are opened in index order, each through
  // OpenFiltered.
  OpenFiltered(kAxfered);
  OpenFiltered(kSupport);
  return true;
}

void SummaryWindow::showEvent(QShowEvent* event) {
  SectionWindow::showEvent(event);
  // Scrolling back to the top on each show makes a reopened window start at the first group rather
  // than where it was left.
  scroll_->verticalScrollBar()->setValue(0);
  // Matter() is read again on each show, so the title names the matter current at that moment.
  setWindowTitle(platform::AnsiToQString("Summary - " + Matter()));
  auto* retainer = Control<platform::TXbRadioGroup>(kSupport, "isretainer");
  // A radio group with no choice made (ItemIndex below 0) is set to its first choice: "is" for the
  // retainer and "arrears" for arrears.
  if (retainer->ItemIndex() < 0) retainer->SetItemIndex(0);
  auto* arrears = Control<platform::TXbRadioGroup>(kSupport, "arrears");
  if (arrears->ItemIndex() < 0) arrears->SetItemIndex(0);
}

}  // namespace statement
