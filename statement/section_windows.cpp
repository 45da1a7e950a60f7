/*
 * Builds the section windows, modal dialogs in which the current matter's data is edited through
 * controls bound to tables. SectionWindow owns every table together with its data source in
 * tables_. The index of a table there is how NewEdit, NewMemo, NewRadio and NewNavigator bind a
 * control to it. A window is built first, then OpenTables opens its tables on the matter, and
 * every way of closing runs StoreAndClose, which posts pending rows and closes the tables once.
 * FamilyWindow and IncomeWindow show one row per matter; ListWindow builds one table per schedule
 * from schedules.cpp. MakeSection picks the window for a command, and RunSection runs it.
 */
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
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

#include "platform/dataset/conversions.h"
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

// The background of every section window and of its scroll areas.
const QColor kMoneyGreen(192, 220, 192);
// What a one-line box takes beside its text: frame and text margins.
constexpr int kBoxMargins = 14;

// Without autoFillBackground a plain child widget does not paint its Window colour, so both steps
// are needed.
void Paint(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

// ---- SectionWindow ----

SectionWindow::SectionWindow(AppContext& context, QWidget* parent) : QDialog(parent), context_(context) {
  setModal(true);
  Paint(this, kMoneyGreen);
}

SectionWindow::~SectionWindow() {
  // Controls go before the sources and tables they are bound to.  The list
  // of children changes with every deletion: the widgets are taken first,
  // each guarded in case another one's destructor takes it with it.
  std::vector<QPointer<QObject>> widgets;
  for (QObject* child : children())
    if (child->isWidgetType()) widgets.emplace_back(child);
  for (QPointer<QObject>& widget : widgets) delete widget.data();
  // A close that fails here has nobody left to tell (the window's own
  // close has told the user of its failures).
  for (Owned& owned : tables_) {
    try {
      // Only active tables are closed, each in its own try, so that one failure does not leave the
      // others open.
      if (owned.table->Active()) owned.table->Close();
    } catch (const std::exception&) {
    }
  }
}

// Returns the first table whose component name matches, or null. The screenshots reach tables this
// way by the names used in schedules.cpp and kSamples.
AppTable* SectionWindow::TableNamed(const std::string& name) const {
  for (const Owned& owned : tables_)
    if (owned.table->Name == name) return owned.table.get();
  return nullptr;
}

// Finds the navigator by the "table" property that NewNavigator gives it. Returns null when the
// table has none, as in the Family and Income windows, which make no navigators.
platform::TDBNavigator* SectionWindow::Navigator(int index) const {
  for (auto* navigator : findChildren<platform::TDBNavigator*>())
    if (navigator->property("table").toInt() == index) return navigator;
  return nullptr;
}

// A table's place in tables_, in the order of AddTable calls, is the index that controls and
// OpenTables use for it. Table and source are held by unique_ptr, so when tables_ grows, bound
// controls still point at the same objects, and the returned reference stays valid for the same
// reason.
AppTable& SectionWindow::AddTable(std::unique_ptr<AppTable> table, const char* component, const QString& caption) {
  table->Name = component;
  table->Caption = platform::AnsiFromControl(caption);
  // Each new row is stamped with the current matter. The raw pointer is taken before the
  // unique_ptr moves into tables_, and it stays valid as long as the window owns the table.
  table->AfterInsert = [this, added = table.get()](platform::TDataSet&) {
    added->FieldByName("matter").SetAsString(Matter());
    added->ForgetProgramValues();
  };
  // Makes one handler per operation, and the user's answer becomes retry. For example, answering
  // Retry to "Lock failed [Post]" sets retry true for the post.
  auto ask = [this](const char* operation) {
    return [this, operation](platform::TDataSet&, bool& retry) {
      retry = context_.Ui().RetryOrCancel(std::string("Lock failed [") + operation + "]");
    };
  };
  table->OnALockFailedOnInsert = ask("Insert");
  table->OnRLockFailedOnPost = ask("Post");
  table->OnRLockFailedOnDelete = ask("Delete");
  // Nothing goes into a matter another workstation deleted unless the user
  // brings the matter back; with nothing typed in the window the user is
  // only told.  Dropped, what the window holds goes with it and the window
  // closes: it has no matter left to show.
  table->BeforeStore = [this](AppTable&) {
    bool typed = false;
    // Any active table with changes counts; once one is found, the rest are not asked.
    for (const Owned& each : tables_) typed = typed || (each.table->Active() && each.table->Modified());
    // When MayStore allows it, the store goes ahead untouched.
    if (context_.MatterWork().MayStore(typed)) return;
    for (Owned& each : tables_)
      if (each.table->Active()) each.table->Cancel();
    // The close is queued for the next turn of the event loop rather than done inside the store
    // now running. If the window is destroyed first, Qt drops the call.
    QTimer::singleShot(0, this, [this] { close(); });
    // Ends this store. StoreAndClose catches the abort without a message of its own.
    platform::Abort();
  };
  Owned owned{std::move(table), nullptr};
  // The source is bound to the table object itself, which stays where it is when the Owned is
  // moved into tables_.
  owned.source = std::make_unique<platform::TDataSource>(owned.table.get());
  tables_.push_back(std::move(owned));
  return *tables_.back().table;
}

// For tables with many rows per matter, the filter keeps only this matter's rows. A writable table
// ends in Insert when the matter has no row yet (AfterInsert gives the new row its matter), and in
// Edit on the current row otherwise, so the window opens ready for typing.
void SectionWindow::OpenFiltered(int index, bool first) {
  AppTable& table = Table(index);
  table.OpenIn(context_.DataPath());
  table.SetFilterToCB(MatterFilter(table, [this] { return Matter(); }));
  // Only ListWindow's first liabilities table asks for the move to its first row.
  if (first) table.First();
  // A folder that cannot be written is only shown.
  if (table.ReadOnly()) return;
  if (table.GetFilteredCount() < 1)
    table.Insert();
  else
    table.Edit();
}

// For tables with one row per matter: the answer of SeekMatterRow picks either Edit of the found
// row or Insert of a new one.
void SectionWindow::OpenMatterRow(int index) {
  AppTable& table = Table(index);
  table.OpenIn(context_.DataPath());
  const bool found = SeekMatterRow(table, Matter());
  if (table.ReadOnly()) return;  // only shown
  if (found)
    table.Edit();
  else
    table.Insert();
}

platform::TXbEdit* SectionWindow::NewEdit(int index, const char* field, QWidget* parent) {
  auto* box = new platform::TXbEdit(parent);
  box->SetDataSource(&Source(index));
  box->SetDataField(field);
  // A money box is wide enough for the largest amount its field holds.
  if (const int length = MoneyFieldLength(Table(index).Layout(), field); length > 3) {
    // The widest value is the most negative amount with two decimals. For a field length of 10,
    // 10^6 - 1 gives "-999999.00", which fills all ten places, and the box gets that text's width
    // plus kBoxMargins. Fields of length 3 or less keep the default width.
    const std::string widest = platform::FormatFloat("0.00", -(std::pow(10.0, length - 4) - 1));
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(platform::AnsiToQString(widest)) + kBoxMargins);
  }
  return box;
}

platform::TXbMemo* SectionWindow::NewMemo(int index, const char* field, QWidget* parent) {
  auto* box = new platform::TXbMemo(parent);
  box->SetDataSource(&Source(index));
  box->SetDataField(field);
  box->setFixedHeight(52);
  return box;
}

platform::TXbRadioGroup* SectionWindow::NewRadio(int index, const char* field, const QString& caption,
                                                 const QStringList& items, const QStringList& values, int columns,
                                                 QWidget* parent) {
  auto* group = new platform::TXbRadioGroup(parent);
  group->setTitle(caption);
  group->SetItems(items);
  // Stored values are set only when given. divsep, for example, stores a blank for its "N/A" item.
  if (!values.isEmpty()) group->SetValues(values);
  group->SetColumns(columns);
  group->SetDataSource(&Source(index));
  group->SetDataField(field);
  return group;
}

// Labels, by field name, the boxes already bound to this table's source. Listed fields that have
// no box are passed over, so call it after the boxes are built.
void SectionWindow::LabelBoxes(int index, std::initializer_list<std::pair<const char*, const char*>> labels) {
  for (QWidget* child : findChildren<QWidget*>()) {
    auto* box = dynamic_cast<platform::TDBControl*>(child);
    if (box == nullptr || box->DataSource() != &Source(index)) continue;
    for (const auto& [field, label] : labels)
      if (box->DataField() == field) LabelField(child, Q(label));
  }
}

platform::TDBNavigator* SectionWindow::NewNavigator(int index, QWidget* parent) {
  auto* navigator = new platform::TDBNavigator(parent);
  // Ties the navigator to its table index so that Navigator() can find it.
  navigator->setProperty("table", index);
  navigator->SetDataSource(&Source(index));
  navigator->SetVisibleButtons({platform::TNavigateBtn::nbPrior, platform::TNavigateBtn::nbNext,
                                platform::TNavigateBtn::nbInsert, platform::TNavigateBtn::nbDelete});
  navigator->SetShowHint(true);
  return navigator;
}

// Each call replaces scroll_ with the new area, so after two calls, as in IncomeWindow, it holds
// the last one. Callers read scroll_->widget() right after the call to reach that area's inner
// widget, which the returned layout fills.
QVBoxLayout* SectionWindow::ScrollBox(QVBoxLayout* layout) {
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("ScrollBox1"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* inner = new QWidget(scroll_);
  Paint(inner, kMoneyGreen);
  scroll_->setWidget(inner);
  layout->addWidget(scroll_, 1);
  return new QVBoxLayout(inner);
}

QWidget* SectionWindow::CloseButton() {
  auto* button = new QPushButton(QStringLiteral("&Close"), this);
  button->setObjectName(QStringLiteral("BitBtn1"));
  // close() leads to closeEvent, so the button stores the rows like any other way of closing.
  connect(button, &QPushButton::clicked, this, [this] { close(); });
  return button;
}

// Posts every active table that is in Edit or Insert, in table order. If a post fails, the user is
// asked whether to drop the row. No, the default, returns false at once, leaving that table and
// later ones unposted and the window open. Yes cancels the row and goes on. Only when every table
// is settled are the tables closed and closed_ set.
bool SectionWindow::StoreAndClose() {
  for (Owned& owned : tables_) {
    AppTable& table = *owned.table;
    if (!table.Active()) continue;
    const auto state = table.State();
    if (state != platform::TDataSetState::dsEdit && state != platform::TDataSetState::dsInsert) continue;
    bool failed = true;
    std::string why;
    try {
      table.Post();
      failed = false;
    } catch (const xbase::EXbLockFailed&) {
      // This text is appended to the question asked below.
      why = " Another workstation is storing them at this moment.";
    } catch (const platform::EAbort&) {
      // A row refused with its message.
    } catch (const std::exception& e) {
      // Other errors are shown at once, and the question follows.
      context_.Ui().ShowMessage(FailureText(e));
    }
    if (!failed) continue;
    const auto st = table.State();
    // A failed post can leave the table out of Edit and Insert, for example when BeforeStore has
    // cancelled every table; then there is no row left to ask about.
    if (st != platform::TDataSetState::dsEdit && st != platform::TDataSetState::dsInsert) continue;
    const std::string question = FillIn(kRowNotStored, table.Caption, why);
    // Yes drops the row the user typed: never the default.
    if (!context_.Ui().Confirm(question, DefaultAnswer::No)) return false;
    table.Cancel();
  }
  // Every table is closed, also after one whose close failed (its rows are
  // written; a sync that failed is told, and its index is rebuilt by the
  // next workstation that uses it).
  for (Owned& owned : tables_)
    if (owned.table->Active()) context_.Guarded([&owned] { owned.table->Close(); });
  // done and closeEvent both check this, so the store runs only once, whichever way the window
  // ends.
  closed_ = true;
  return true;
}

void SectionWindow::done(int result) {
  // accept, reject and Escape all end in done. A row the user chose to keep stops the dialog from
  // finishing.
  if (!closed_ && !StoreAndClose()) return;
  QDialog::done(result);
}

void SectionWindow::closeEvent(QCloseEvent* event) {
  if (!closed_ && !StoreAndClose()) {
    // The close is ignored, and the window stays open with the user's row.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// ---- Family ----

FamilyWindow::FamilyWindow(AppContext& context, QWidget* parent) : SectionWindow(context, parent) {
  setObjectName(QStringLiteral("F_Family"));
  setWindowTitle(QStringLiteral("Family Data"));
  resize(705, 581);
  // The only table, index 0, with one row per matter.
  AddTable(std::make_unique<MatterRowTable>(LayoutOf("Family.dbf")), "T_Family", windowTitle());
  auto* outer = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  outer->addLayout(top);
  int row = 0;
  // line puts a caption and its box on the shared row counter and moves to the next row. pair
  // places them at a given column without moving, so two pairs share a row until ++row.
  auto line = [&](QGridLayout* grid, const char* caption, QWidget* box, int span = 1) {
    grid->addWidget(CaptionFor(Q(caption), box, this, true), row, 0);
    grid->addWidget(box, row, 1, 1, span);
    ++row;
  };
  auto pair = [&](const QString& caption, QWidget* box, int column) {
    top->addWidget(CaptionFor(caption, box, this), row, column);
    top->addWidget(box, row, column + 1);
  };
  pair(QStringLiteral("Husband's age:"), NewEdit(0, "husbage", this), 0);
  pair(QStringLiteral("Wife's age:"), NewEdit(0, "wifeage", this), 2);
  ++row;
  pair(QStringLiteral("Date married::"), NewEdit(0, "datemarrie", this), 0);
  ++row;
  // The N/A item stores a blank rather than its caption.
  auto* divsep =
      NewRadio(0, "divsep", {}, {"separated", "divorced", "N/A"}, {"separated", "divorced", " "}, 3, this);
  LabelField(divsep, QStringLiteral("Separated or divorced"));
  top->addWidget(divsep, row, 0, 1, 2);
  top->addWidget(Caption(QStringLiteral("Date :"), this), row, 2);
  auto* datediv = NewEdit(0, "datediv", this);
  LabelField(datediv, QStringLiteral("Date of separation or divorce"));
  top->addWidget(datediv, row, 3);
  ++row;

  auto* inner = ScrollBox(outer);
  auto* grid = new QGridLayout;
  inner->addLayout(grid);
  row = 0;
  line(grid, "Number of dependent children under 21", NewEdit(0, "deps", this));
  line(grid, "Names and ages of children:", NewMemo(0, "depnames", this), 3);
  line(grid, "Custody of children",
       NewRadio(0, "custody", {}, {"Husband", "Wife", "Joint", "N/A"}, {}, 2, this), 3);
  auto* prior = new QHBoxLayout;
  prior->addWidget(Caption(QStringLiteral("Minor children of prior marriage:  "), this));
  auto check = [&](const char* field, const char* text, const QString& label) {
    auto* box = new platform::TXbCheckBox(this);
    box->setText(Q(text));
    LabelField(box, label);
    box->SetValueChecked(QStringLiteral("True"));
    box->SetValueUnchecked(QStringLiteral("False"));
    box->SetDataSource(&Source(0));
    box->SetDataField(field);
    return box;
  };
  prior->addWidget(check("childpri1", "Husband", QStringLiteral("Minor children of prior marriage, Husband")));
  prior->addWidget(check("childpri2", "Wife", QStringLiteral("Minor children of prior marriage, Wife")));
  prior->addStretch(1);
  // Rows filled directly use row++ so that the counter stays in step with the rows line fills.
  grid->addLayout(prior, row++, 0, 1, 4);
  // Each array gives the person's caption, then the fields of the paying box, the receiving box,
  // the alimony box and the child support box, read as person[0] to person[4].
  for (const auto& person : {std::array<const char*, 6>{"Husband", "paying1", "rec1", "husbalim", "hsupport", ""},
                             std::array<const char*, 6>{"Wife", "paying2", "rec2", "wifealim", "wsupport", ""}}) {
    auto* line2 = new QHBoxLayout;
    line2->addWidget(Caption(Q(person[0]), this));
    const QString who = Q(person[0]);
    line2->addWidget(check(person[1], "Paying", who + QStringLiteral(" paying, prior marriage")));
    line2->addWidget(check(person[2], "Receiving   $", who + QStringLiteral(" receiving, prior marriage")));
    auto* alimony = NewEdit(0, person[3], this);
    LabelField(alimony, who + QStringLiteral("'s alimony (maintenance), prior marriage"));
    line2->addWidget(alimony);
    line2->addWidget(Caption(QStringLiteral("as alimony (maintenance) and/or"), this, false, true));
    line2->addWidget(Caption(QStringLiteral("$"), this));
    auto* support = NewEdit(0, person[4], this);
    LabelField(support, who + QStringLiteral("'s child support, prior marriage"));
    line2->addWidget(support);
    line2->addWidget(Caption(QStringLiteral("child support in connection with prior marriage"), this, false, true));
    grid->addLayout(line2, row++, 0, 1, 4);
  }
  line(grid, "Custody of children of prior marriage:", NewMemo(0, "priorcust", this), 3);
  line(grid, "Marital residence occupied by",
       NewRadio(0, "resid", {}, {"Husband", "Wife", "Both", "N/A"}, {}, 4, this), 3);
  const char* pairs[][4] = {
      {"Husband's present address", "husbaddr", "Wife's present address", "wifaddr"},
      {"Occupation of Husband", "husbocc", "Occupation of Wife", "wifeocc"},
      {"Husband's Employer", "husbemp", "Wife's Employer", "wifeemp"},
      {"Husband's education, training and skills", "husbedu", "Wife's education, training and skills", "wifeedu"},
      {"Husband's health", "husbhealth", "Wife's health", "wifehealth"},
  };
  for (const auto& pair : pairs) {
    // Only the occupation pair gets one-line edits; the other pairs are memos.
    const bool edits = std::string(pair[1]) == "husbocc";
    QWidget* left = edits ? static_cast<QWidget*>(NewEdit(0, pair[1], this)) : NewMemo(0, pair[1], this);
    QWidget* right = edits ? static_cast<QWidget*>(NewEdit(0, pair[3], this)) : NewMemo(0, pair[3], this);
    grid->addWidget(CaptionFor(Q(pair[0]), left, this, true), row, 0);
    grid->addWidget(left, row, 1);
    grid->addWidget(CaptionFor(Q(pair[2]), right, this, true), row, 2);
    grid->addWidget(right, row, 3);
    ++row;
  }
  line(grid, "Children's health", NewMemo(0, "childhealt", this), 3);
  outer->addWidget(CloseButton(), 0, Qt::AlignRight);
}

bool FamilyWindow::OpenTables() {
  OpenMatterRow(0);
  return true;
}

// ---- Income ----

IncomeWindow::IncomeWindow(AppContext& context, QWidget* parent) : SectionWindow(context, parent) {
  setObjectName(QStringLiteral("F_Income"));
  setWindowTitle(QStringLiteral("Gross Income"));
  AddTable(std::make_unique<MatterRowTable>(LayoutOf("Income.dbf")), "T_Income", windowTitle());
  // The panels reach the window's edges: their widths follow the window's
  // (resizeEvent), and a margin around them would make the window grow.
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedHeight(49);
  auto* head = new QHBoxLayout(panel1);
  auto* heading = Caption(QStringLiteral("State source of income and annual amount."), panel1, true);
  QFont font = heading->font();
  font.setPixelSize(16);
  heading->setFont(font);
  head->addWidget(heading, 1, Qt::AlignCenter);
  head->addWidget(CloseButton());
  outer->addWidget(panel1);
  // The panels take the widths resizeEvent gives them at most, so that the
  // window may still be made smaller; what is left stays empty.
  auto* panels = new QHBoxLayout;
  panels->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addLayout(panels, 1);

  left_ = new QWidget(this);
  left_->setObjectName(QStringLiteral("Panel2"));
  // The wrapped captions need more height than the window has: the left
  // panel scrolls like the right one.
  auto* leftOuter = new QVBoxLayout(left_);
  leftOuter->setContentsMargins(0, 0, 0, 0);
  auto* leftGrid = new QGridLayout;
  ScrollBox(leftOuter)->addLayout(leftGrid);
  // ScrollBox names every area ScrollBox1, so this one is renamed to tell the two areas apart.
  scroll_->setObjectName(QStringLiteral("ScrollBox2"));
  // Controls of the left panel are parented to the scroll area's inner widget.
  QWidget* leftHost = scroll_->widget();
  int row = 0;
  auto line = [&](QGridLayout* grid, QWidget* owner, const char* caption, QWidget* box) {
    grid->addWidget(CaptionFor(Q(caption), box, owner, true), row, 0);
    grid->addWidget(box, row, 1);
    ++row;
  };
  // The long captions take whole lines: beside a box they would be cut off.
  leftGrid->addWidget(Caption(QStringLiteral("Salary or wages:  (State whether income has changed during the year "
                                             "preceding date of this affidavit."),
                              leftHost, false, true),
                      row++, 0, 1, 2);
  auto* changed = NewRadio(0, "incomechg", {}, {"No", "Yes"}, {}, 2, leftHost);
  LabelField(changed, QStringLiteral("Income changed during the preceding year"));
  leftGrid->addWidget(changed, row++, 1);
  leftGrid->addWidget(
      Caption(QStringLiteral("If so, set forth name and address of all employers during preceding year and average "
                             "weekly wage paid by each. Indicate overtime earnings separtely. Attach previous "
                             "year's W-2 or income tax return.)"),
              leftHost, false, true),
      row++, 0, 1, 2);
  auto* employers = NewMemo(0, "employers", leftHost);
  LabelField(employers, QStringLiteral("Employers during preceding year"));
  leftGrid->addWidget(employers, row++, 0, 1, 2);
  line(leftGrid, leftHost, "Salary or wages:", NewEdit(0, "salary", leftHost));
  leftGrid->addWidget(Caption(QStringLiteral("Weekly deductions:"), leftHost), row++, 0);
  line(leftGrid, leftHost, "Federal Tax", NewEdit(0, "fedtax", leftHost));
  line(leftGrid, leftHost, "New York State tax", NewEdit(0, "nystatetax", leftHost));
  line(leftGrid, leftHost, "Local tax", NewEdit(0, "localtax", leftHost));
  line(leftGrid, leftHost, "Social Security", NewEdit(0, "sstax", leftHost));
  auto* medicare = new QHBoxLayout;
  auto* medicareBox = NewEdit(0, "medicare", leftHost);
  medicare->addWidget(medicareBox);
  auto* calc = new QToolButton(leftHost);
  calc->setObjectName(QStringLiteral("SpeedButton1"));
  calc->setText(QStringLiteral("Calc"));
  calc->setToolTip(QStringLiteral("Calc Wages"));
  connect(calc, &QToolButton::clicked, this, [this] { Calc(); });
  medicare->addWidget(calc);
  leftGrid->addWidget(CaptionFor(QStringLiteral("Medicare"), medicareBox, leftHost), row, 0);
  leftGrid->addLayout(medicare, row++, 1);
  line(leftGrid, leftHost, "Other payroll deductions (specify)", NewMemo(0, "otherded", leftHost));
  line(leftGrid, leftHost, "Total Other Payroll Ded.", NewEdit(0, "otherdamt", leftHost));
  auto* ssn = NewEdit(0, "socsecnum", leftHost);
  // The mask takes nine digits shown as 000-00-0000. With its two dashes that makes the 11
  // characters of the maximum length.
  ssn->SetEditMask("000-00-0000;1;_");
  ssn->SetMaxLength(11);
  line(leftGrid, leftHost, "Social Security Number:", ssn);
  leftGrid->setRowStretch(row, 1);
  left_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  panels->addWidget(left_, 1);

  right_ = new QWidget(this);
  right_->setObjectName(QStringLiteral("Panel3"));
  auto* rightOuter = new QVBoxLayout(right_);
  rightOuter->setContentsMargins(0, 0, 0, 0);
  auto* inner = ScrollBox(rightOuter);
  auto* rightGrid = new QGridLayout;
  inner->addLayout(rightGrid);
  row = 0;
  QWidget* host = scroll_->widget();
  const char* edits[][2] = {
      {"Bonus, commissions, fringe benefits (use of auto, memberships, etc.)", "bonus"},
      {"Partnership, royalties, sale of assets (income and installements payment)", "partnershi"},
      {"Dividends and interest - taxable", "dividends"},
      {"Dividends and interest - non-taxable", "dividendnt"},
      {"Real estate (income only)", "realestate"},
      {"Trust, profit sharing and annuities (principal distribution and income)", "trust"},
      {"Pension (income only)", "pension"},
  };
  // Each pair is a caption and a field of the right panel, placed one per row.
  for (const auto& e : edits) line(rightGrid, host, e[0], NewEdit(0, e[1], host));
  rightGrid->addWidget(Caption(QStringLiteral("Awards, prizes, grants (state whether taxable)"), host, false, true),
                       row, 0);
  auto* awards = new QHBoxLayout;
  auto* taxable = NewRadio(0, "awardstax", {}, {"No", "Yes", "N/A"}, {"No", "Yes", " "}, 1, host);
  LabelField(taxable, QStringLiteral("Awards, prizes, grants taxable"));
  awards->addWidget(taxable);
  auto* awardsBox = NewEdit(0, "awards", host);
  LabelField(awardsBox, QStringLiteral("Awards, prizes, grants"));
  awards->addWidget(awardsBox);
  rightGrid->addLayout(awards, row++, 1);
  line(rightGrid, host, "Bequests, legacies and gifts", NewEdit(0, "bequests", host));
  line(rightGrid, host,
       "Income from all other sources (including alimony, maintenance or child support from prior marriage)",
       NewEdit(0, "oincome", host));
  rightGrid->addWidget(Caption(QStringLiteral("Tax preference items:"), host), row++, 0);
  line(rightGrid, host, "Long term capital gain deduction", NewEdit(0, "ltcapgns", host));
  line(rightGrid, host, "Depreciation, amortization or depletion", NewEdit(0, "depreciati", host));
  line(rightGrid, host, "Stock options -- excess of fair market value over amount paid", NewEdit(0, "stock", host));
  rightGrid->addWidget(Caption(QStringLiteral("If any child or other member of your household is employed, set "
                                              "forth name and that person's annual income"),
                               host, false, true),
                       row++, 0, 1, 2);
  auto* household = NewMemo(0, "emphosehld", host);
  LabelField(household, QStringLiteral("Household members employed"));
  rightGrid->addWidget(household, row, 0);
  auto* householdIncome = NewEdit(0, "emphousamt", host);
  LabelField(householdIncome, QStringLiteral("Household members' annual income"));
  rightGrid->addWidget(householdIncome, row++, 1);
  // The household's boxes are named apart from the deponent's of the same
  // caption.
  const char* householdBoxes[][2] = {{"Social Security", "emphousss"},
                                     {"Disability benefits", "emphousdis"},
                                     {"Public assistance", "emphouspa"},
                                     {"Other", "emphousoth"}};
  for (const auto& box : householdBoxes) {
    auto* edit = NewEdit(0, box[1], host);
    line(rightGrid, host, box[0], edit);
    LabelField(edit, QStringLiteral("Household members' ") + Q(box[0]).toLower());
  }
  right_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  panels->addWidget(right_, 1);
  panels->addStretch(0);
  resize(721, 573);
}

bool IncomeWindow::OpenTables() {
  OpenMatterRow(0);
  return true;
}

// Reads the displayed text of the five boxes, not the stored fields, so values that are typed but
// not yet posted count. The answer of CalcWages replaces the salary box's text. Text that does not
// convert ends in a message and leaves the box as it was.
void IncomeWindow::Calc() {
  auto text = [this](const char* field) { return Control<platform::TXbEdit>(0, field)->text().toStdString(); };
  try {
    const std::string result =
        CalcWages(text("salary"), text("fedtax"), text("nystatetax"), text("localtax"), text("sstax"));
    // Through the box's binding, as if typed: the post stores it.
    Control<platform::TXbEdit>(0, "salary")->SetText(QString::fromStdString(result));
  } catch (const platform::EConvertError& e) {
    context_.Ui().ShowMessage(e.what());
  }
}

void IncomeWindow::showEvent(QShowEvent* event) {
  SectionWindow::showEvent(event);
  auto* change = Control<platform::TXbRadioGroup>(0, "incomechg");
  // An unset change question is set to its first item, No.
  if (change->ItemIndex() < 0) change->SetItemIndex(0);
  auto* awards = Control<platform::TXbRadioGroup>(0, "awardstax");
  // An unset taxable question is set to its third item, N/A, which stores a blank.
  if (awards->ItemIndex() < 0) awards->SetItemIndex(2);
}

void IncomeWindow::resizeEvent(QResizeEvent* event) {
  SectionWindow::resizeEvent(event);
  // The widths come from the outer width, frame included, and are the most
  // the panels take: a frame wider than the gap between them squeezes the
  // panels instead of growing the window, and the window may still be made
  // smaller.
  const int outer = frameGeometry().width();
  // For a frame 1000 wide, the left panel may take at most 490 and the right at most 500.
  left_->setMaximumWidth(static_cast<int>(outer / 2.0 - 10));
  right_->setMaximumWidth(outer / 2);
}

// ---- Assets and Liabilities ----

namespace {

// The schedule as messages name it: its caption without what the caption
// explains in parentheses ("Real estate"), unless that leaves the name of
// another schedule of the window.
QString ScheduleName(const Schedule& schedule, const std::vector<Schedule>& window) {
  // Cuts at the first " (" after the start. "Real estate (including ..." becomes "Real estate",
  // and "Vehicles (automobile, ..." becomes "Vehicles".
  const auto shortName = [](const Schedule& s) {
    const QString caption = Q(s.caption);
    const qsizetype open = caption.indexOf(QStringLiteral(" ("));
    return open > 0 ? caption.left(open) : caption;
  };
  const QString name = shortName(schedule);
  for (const Schedule& other : window)
    if (&other != &schedule && shortName(other) == name) return Q(schedule.caption);
  return name;
}

}  // namespace

// Schedule i becomes table i, navigator i and the i-th box, so the order of the schedule lists
// sets the order of everything here.
ListWindow::ListWindow(AppContext& context, bool assets, QWidget* parent)
    : SectionWindow(context, parent), assets_(assets) {
  setObjectName(assets ? QStringLiteral("F_Assets") : QStringLiteral("F_Liabilities"));
  setWindowTitle(assets ? QStringLiteral("Assets") : QStringLiteral("Liabilities"));
  const auto& schedules = assets ? AssetSchedules() : LiabilitySchedules();
  auto* outer = new QVBoxLayout(this);
  auto* inner = ScrollBox(outer);
  QWidget* host = scroll_->widget();
  auto header = [&](const char* text) {
    auto* label = Caption(Q(text), host, true);
    Paint(label, Cream());
    inner->addWidget(label);
  };
  for (std::size_t i = 0; i < schedules.size(); ++i) {
    const Schedule& schedule = schedules[i];
    const int index = static_cast<int>(i);
    // Headings go before the first cash account and before the bonds schedule, which starts the
    // securities.
    if (assets && i == 0) header("Cash Accounts");
    if (assets && i == 5) header("Securities");
    // Many schedules have boxes of one caption: messages name the schedule
    // too ("Bonds, notes, mortgages: Current value").
    const QString scheduleName = ScheduleName(schedule, schedules);
    // A plain AppTable, since a schedule holds many rows per matter, browsed with the box's
    // navigator.
    AddTable(std::make_unique<AppTable>(LayoutOf(schedule.fileName)), schedule.component, scheduleName);
    // The caption is a wrapped label in the box: a long one as the box's
    // title would make the box wider than the window.
    auto* group = new QGroupBox(host);
    group->setObjectName(Q(schedule.component));
    auto* grid = new QGridLayout(group);
    grid->addWidget(Caption(Q(schedule.caption), group, true, true), 0, 0, 1, 4);
    grid->addWidget(NewNavigator(index, group), 1, 0, 1, 4, Qt::AlignLeft);
    int n = 0;
    for (const ScheduleField& field : schedule.fields) {
      // Fields go two to a row below the caption and the navigator: field n goes to row 2 + n/2,
      // caption column (n%2)*2. The sixth field (n = 5) lands at row 4, columns 2 and 3.
      const int r = 2 + n / 2, c = (n % 2) * 2;
      grid->addWidget(Caption(Q(field.label), group, false, true), r, c);
      QWidget* box = field.memo ? static_cast<QWidget*>(NewMemo(index, field.field, group))
                                : NewEdit(index, field.field, group);
      // The real estate schedule's title owner box, for example, is labelled "Real estate: Title
      // owner".
      LabelField(box, scheduleName + QStringLiteral(": ") + Q(field.label));
      grid->addWidget(box, r, c + 1);
      ++n;
    }
    inner->addWidget(group);
  }
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Caption(Q(kListBottom), this, true), 1);
  bottom->addWidget(CloseButton());
  outer->addLayout(bottom);
  if (assets)
    resize(770, 566);
  else
    resize(743, 565);
}

bool ListWindow::OpenTables() {
  // Every schedule's table opens filtered to the matter. Only the liabilities window moves its
  // first table to the first row.
  for (int i = 0; i < TableCount(); ++i) OpenFiltered(i, !assets_ && i == 0);
  return true;
}

void ListWindow::showEvent(QShowEvent* event) {
  SectionWindow::showEvent(event);
  // Each showing starts at the top of the schedules.
  scroll_->verticalScrollBar()->setValue(0);
  // The matter's name is the table's text, in the program's code page.
  setWindowTitle(platform::AnsiToQString((assets_ ? "Assets - " : "Liabilities - ") + Matter()));
}

// ---- Commands ----

std::unique_ptr<SectionWindow> MakeSection(SectionCommand command, AppContext& context, platform::TDataSource* general,
                                           QWidget* parent) {
  // Print has no section window, and Expenses has none without the general source. Both give null,
  // as does any other value.
  switch (command) {
    case SectionCommand::Family: return std::make_unique<FamilyWindow>(context, parent);
    case SectionCommand::GrossIncome: return std::make_unique<IncomeWindow>(context, parent);
    case SectionCommand::Assets: return std::make_unique<ListWindow>(context, true, parent);
    case SectionCommand::Liabilities: return std::make_unique<ListWindow>(context, false, parent);
    case SectionCommand::Summary: return std::make_unique<SummaryWindow>(context, parent);
    case SectionCommand::Expenses:
      if (!general) return nullptr;
      return std::make_unique<ExpensesWindow>(context, *general, parent);
    case SectionCommand::Print: return nullptr;
  }
  return nullptr;
}

void RunSection(SectionCommand command, AppContext& context, platform::TDataSource* general, QWidget* parent) {
  std::unique_ptr<SectionWindow> window = MakeSection(command, context, general, parent);
  if (!window) return;
  // The unique_ptr owns the window. If Qt also deleted it on close, it would be deleted twice.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // A table that cannot be opened is shown by the caller's guard; the
  // window is not shown then.
  window->OpenTables();
  // exec blocks until the window is done. The window is destroyed on return, after StoreAndClose
  // has closed its tables.
  window->exec();
}

}  // namespace statement
