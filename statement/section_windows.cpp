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
#include "statement/schedules.h"
#include "xbase/engine/runtime.h"

namespace statement {

namespace {

const QColor kMoneyGreen(192, 220, 192);

void Paint(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

QString Q(const char* text) { return QString::fromLatin1(text); }

// Which table of the summary window holds which controls.
constexpr int kAxfered = 0;
constexpr int kSupport = 1;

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
  for (Owned& owned : tables_)
    if (owned.table->Active()) owned.table->Close();
}

AppTable* SectionWindow::TableNamed(const std::string& name) const {
  for (const Owned& owned : tables_)
    if (owned.table->Name == name) return owned.table.get();
  return nullptr;
}

platform::TDBNavigator* SectionWindow::Navigator(int index) const {
  for (auto* navigator : findChildren<platform::TDBNavigator*>())
    if (navigator->property("table").toInt() == index) return navigator;
  return nullptr;
}

AppTable& SectionWindow::AddTable(std::unique_ptr<AppTable> table, const char* component) {
  table->Name = component;
  table->AfterInsert = [this](platform::TDataSet& t) { t.FieldByName("matter").SetAsString(Matter()); };
  auto ask = [this](const char* operation) {
    return [this, operation](platform::TDataSet&, bool& retry) {
      retry = context_.Ui().RetryOrCancel(std::string("Lock failed [") + operation + "]");
    };
  };
  table->OnALockFailedOnInsert = ask("Insert");
  table->OnRLockFailedOnPost = ask("Post");
  table->OnRLockFailedOnDelete = ask("Delete");
  Owned owned{std::move(table), nullptr};
  owned.source = std::make_unique<platform::TDataSource>(owned.table.get());
  tables_.push_back(std::move(owned));
  return *tables_.back().table;
}

void SectionWindow::OpenFiltered(int index, bool first) {
  AppTable& table = Table(index);
  table.OpenIn(context_.DataPath());
  table.SetFilterToCB(MatterFilter(table, [this] { return Matter(); }));
  if (first) table.First();
  // A folder that cannot be written is only shown.
  if (table.ReadOnly()) return;
  if (table.GetFilteredCount() < 1)
    table.Insert();
  else
    table.Edit();
}

void SectionWindow::OpenMatterRow(int index) {
  AppTable& table = Table(index);
  table.OpenIn(context_.DataPath());
  // The first tag is on the matter: an exact seek, letter case counting.
  const bool found = table.Locate("matter", platform::Variant(Matter()));
  if (table.ReadOnly()) {
    // Only shown: a matter without a row shows none, never another's.
    if (!found) table.SetFilterToCB(MatterFilter(table, [this] { return Matter(); }));
    return;
  }
  if (found)
    table.Edit();
  else
    table.Insert();
}

platform::TXbEdit* SectionWindow::NewEdit(int index, const char* field, QWidget* parent) {
  auto* box = new platform::TXbEdit(parent);
  box->SetDataSource(&Source(index));
  box->SetDataField(field);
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
  if (!values.isEmpty()) group->SetValues(values);
  group->SetColumns(columns);
  group->SetDataSource(&Source(index));
  group->SetDataField(field);
  return group;
}

platform::TDBNavigator* SectionWindow::NewNavigator(int index, QWidget* parent) {
  auto* navigator = new platform::TDBNavigator(parent);
  navigator->setProperty("table", index);
  navigator->SetDataSource(&Source(index));
  navigator->SetVisibleButtons({platform::TNavigateBtn::nbPrior, platform::TNavigateBtn::nbNext,
                                platform::TNavigateBtn::nbInsert, platform::TNavigateBtn::nbDelete});
  navigator->SetShowHint(true);
  return navigator;
}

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
  connect(button, &QPushButton::clicked, this, [this] { close(); });
  return button;
}

bool SectionWindow::StoreAndClose() {
  for (Owned& owned : tables_) {
    AppTable& table = *owned.table;
    if (!table.Active()) continue;
    const auto state = table.State();
    if (state != platform::TDataSetState::dsEdit && state != platform::TDataSetState::dsInsert) continue;
    std::string failure;
    try {
      table.Post();
    } catch (const platform::EAbort&) {
      // A lock the user gave up on, or a row refused with its message.
      failure = "it is kept in edit.";
    } catch (const std::exception& e) {
      failure = e.what();
      context_.Ui().ShowMessage(failure);
    }
    if (failure.empty()) continue;
    const auto st = table.State();
    if (st != platform::TDataSetState::dsEdit && st != platform::TDataSetState::dsInsert) continue;
    const std::string question = FillIn(kRowNotStored, table.Name, failure);
    // Yes drops the row the user typed: never the default.
    if (!context_.Ui().Confirm(question, DefaultAnswer::No)) return false;
    table.Cancel();
  }
  for (Owned& owned : tables_)
    if (owned.table->Active()) owned.table->Close();
  closed_ = true;
  return true;
}

void SectionWindow::done(int result) {
  if (!closed_ && !StoreAndClose()) return;
  QDialog::done(result);
}

void SectionWindow::closeEvent(QCloseEvent* event) {
  if (!closed_ && !StoreAndClose()) {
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
  AddTable(std::make_unique<MatterRowTable>(LayoutOf("Family.dbf")), "T_Family");
  auto* outer = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  outer->addLayout(top);
  int row = 0;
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
  top->addWidget(NewRadio(0, "divsep", {}, {"separated", "divorced", "N/A"}, {"separated", "divorced", " "}, 3, this),
                 row, 0, 1, 2);
  top->addWidget(Caption(QStringLiteral("Date :"), this), row, 2);
  top->addWidget(NewEdit(0, "datediv", this), row, 3);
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
  auto check = [&](const char* field, const char* text) {
    auto* box = new platform::TXbCheckBox(this);
    box->setText(Q(text));
    box->SetValueChecked(QStringLiteral("True"));
    box->SetValueUnchecked(QStringLiteral("False"));
    box->SetDataSource(&Source(0));
    box->SetDataField(field);
    return box;
  };
  prior->addWidget(check("childpri1", "Husband"));
  prior->addWidget(check("childpri2", "Wife"));
  prior->addStretch(1);
  grid->addLayout(prior, row++, 0, 1, 4);
  for (const auto& person : {std::array<const char*, 6>{"Husband", "paying1", "rec1", "husbalim", "hsupport", ""},
                             std::array<const char*, 6>{"Wife", "paying2", "rec2", "wifealim", "wsupport", ""}}) {
    auto* line2 = new QHBoxLayout;
    line2->addWidget(Caption(Q(person[0]), this));
    line2->addWidget(check(person[1], "Paying"));
    line2->addWidget(check(person[2], "Receiving   $"));
    line2->addWidget(NewEdit(0, person[3], this));
    line2->addWidget(Caption(QStringLiteral("as alimony (maintenance) and/or"), this));
    line2->addWidget(Caption(QStringLiteral("$"), this));
    line2->addWidget(NewEdit(0, person[4], this));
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
    const bool edits = std::string(pair[1]) == "husbocc";
    grid->addWidget(Caption(Q(pair[0]), this, false, true), row, 0);
    grid->addWidget(edits ? static_cast<QWidget*>(NewEdit(0, pair[1], this)) : NewMemo(0, pair[1], this), row, 1);
    grid->addWidget(Caption(Q(pair[2]), this, false, true), row, 2);
    grid->addWidget(edits ? static_cast<QWidget*>(NewEdit(0, pair[3], this)) : NewMemo(0, pair[3], this), row, 3);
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
  AddTable(std::make_unique<MatterRowTable>(LayoutOf("Income.dbf")), "T_Income");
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
  scroll_->setObjectName(QStringLiteral("ScrollBox2"));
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
  leftGrid->addWidget(NewRadio(0, "incomechg", {}, {"No", "Yes"}, {}, 2, leftHost), row++, 1);
  leftGrid->addWidget(
      Caption(QStringLiteral("If so, set forth name and address of all employers during preceding year and average "
                             "weekly wage paid by each. Indicate overtime earnings separtely. Attach previous "
                             "year's W-2 or income tax return.)"),
              leftHost, false, true),
      row++, 0, 1, 2);
  leftGrid->addWidget(NewMemo(0, "employers", leftHost), row++, 0, 1, 2);
  line(leftGrid, leftHost, "Salary or wages:", NewEdit(0, "salary", leftHost));
  leftGrid->addWidget(Caption(QStringLiteral("Weekly deductions:"), leftHost), row++, 0);
  line(leftGrid, leftHost, "Federal Tax", NewEdit(0, "fedtax", leftHost));
  line(leftGrid, leftHost, "New York State tax", NewEdit(0, "nystatetax", leftHost));
  line(leftGrid, leftHost, "Local tax", NewEdit(0, "localtax", leftHost));
  line(leftGrid, leftHost, "Social Security", NewEdit(0, "sstax", leftHost));
  auto* medicare = new QHBoxLayout;
  medicare->addWidget(NewEdit(0, "medicare", leftHost));
  auto* calc = new QToolButton(leftHost);
  calc->setObjectName(QStringLiteral("SpeedButton1"));
  calc->setText(QStringLiteral("Calc"));
  calc->setToolTip(QStringLiteral("Calc Wages"));
  connect(calc, &QToolButton::clicked, this, [this] { Calc(); });
  medicare->addWidget(calc);
  leftGrid->addWidget(Caption(QStringLiteral("Medicare"), leftHost), row, 0);
  leftGrid->addLayout(medicare, row++, 1);
  line(leftGrid, leftHost, "Other payroll deductions (specify)", NewMemo(0, "otherded", leftHost));
  line(leftGrid, leftHost, "Total Other Payroll Ded.", NewEdit(0, "otherdamt", leftHost));
  auto* ssn = NewEdit(0, "socsecnum", leftHost);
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
  for (const auto& e : edits) line(rightGrid, host, e[0], NewEdit(0, e[1], host));
  rightGrid->addWidget(Caption(QStringLiteral("Awards, prizes, grants (state whether taxable)"), host, false, true),
                       row, 0);
  auto* awards = new QHBoxLayout;
  awards->addWidget(NewRadio(0, "awardstax", {}, {"No", "Yes", "N/A"}, {"No", "Yes", " "}, 1, host));
  awards->addWidget(NewEdit(0, "awards", host));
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
  rightGrid->addWidget(NewMemo(0, "emphosehld", host), row, 0);
  rightGrid->addWidget(NewEdit(0, "emphousamt", host), row++, 1);
  line(rightGrid, host, "Social Security", NewEdit(0, "emphousss", host));
  line(rightGrid, host, "Disability benefits", NewEdit(0, "emphousdis", host));
  line(rightGrid, host, "Public assistance", NewEdit(0, "emphouspa", host));
  line(rightGrid, host, "Other", NewEdit(0, "emphousoth", host));
  right_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  panels->addWidget(right_, 1);
  panels->addStretch(0);
  resize(721, 573);
}

bool IncomeWindow::OpenTables() {
  OpenMatterRow(0);
  return true;
}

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
  if (change->ItemIndex() < 0) change->SetItemIndex(0);
  auto* awards = Control<platform::TXbRadioGroup>(0, "awardstax");
  if (awards->ItemIndex() < 0) awards->SetItemIndex(2);
}

void IncomeWindow::resizeEvent(QResizeEvent* event) {
  SectionWindow::resizeEvent(event);
  // The widths come from the outer width, frame included, and are the most
  // the panels take: a frame wider than the gap between them squeezes the
  // panels instead of growing the window, and the window may still be made
  // smaller.
  const int outer = frameGeometry().width();
  left_->setMaximumWidth(static_cast<int>(outer / 2.0 - 10));
  right_->setMaximumWidth(outer / 2);
}

// ---- Assets and Liabilities ----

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
    if (assets && i == 0) header("Cash Accounts");
    if (assets && i == 5) header("Securities");
    AddTable(std::make_unique<AppTable>(LayoutOf(schedule.fileName)), schedule.component);
    // The caption is a wrapped label in the box: a long one as the box's
    // title would make the box wider than the window.
    auto* group = new QGroupBox(host);
    group->setObjectName(Q(schedule.component));
    auto* grid = new QGridLayout(group);
    grid->addWidget(Caption(Q(schedule.caption), group, true, true), 0, 0, 1, 4);
    grid->addWidget(NewNavigator(index, group), 1, 0, 1, 4, Qt::AlignLeft);
    int n = 0;
    for (const ScheduleField& field : schedule.fields) {
      const int r = 2 + n / 2, c = (n % 2) * 2;
      grid->addWidget(Caption(Q(field.label), group, false, true), r, c);
      grid->addWidget(field.memo ? static_cast<QWidget*>(NewMemo(index, field.field, group))
                                 : NewEdit(index, field.field, group),
                      r, c + 1);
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
  for (int i = 0; i < TableCount(); ++i) OpenFiltered(i, !assets_ && i == 0);
  return true;
}

void ListWindow::showEvent(QShowEvent* event) {
  SectionWindow::showEvent(event);
  scroll_->verticalScrollBar()->setValue(0);
  // The matter's name is the table's text, in the program's code page.
  setWindowTitle(platform::AnsiToQString((assets_ ? "Assets - " : "Liabilities - ") + Matter()));
}

// ---- Expenses ----

ExpensesWindow::ExpensesWindow(AppContext& context, platform::TDataSource& general, QWidget* parent)
    : SectionWindow(context, parent) {
  setObjectName(QStringLiteral("F_Expenses"));
  setWindowTitle(QStringLiteral("Expenses"));
  auto& table = AddTable(std::make_unique<ExpensesTable>(), "T_Expenses");
  table.AfterInsert = [this](platform::TDataSet& t) {
    const QListWidgetItem* item = categories_->currentItem();
    const std::string caption = item ? item->text().toStdString() : std::string();
    t.FieldByName("matter").SetAsString(Matter());
    t.FieldByName("etype").SetAsString(caption);
    t.FieldByName("setype").SetAsString(ShortCategory(caption));
  };
  // A row without an expense text is never stored: a new one is dropped,
  // a stored one keeps its old values.
  table.BeforePost = [](platform::TDataSet& t) {
    if (!xbase::AllTrim(t.FieldByName("expense").AsString()).empty()) return;
    t.Cancel();
    platform::Abort();
  };
  auto* outer = new QHBoxLayout(this);
  auto* panel1 = new QWidget(this);
  panel1->setObjectName(QStringLiteral("Panel1"));
  panel1->setFixedWidth(289);
  auto* left = new QVBoxLayout(panel1);
  auto* title = Caption(QStringLiteral("Select an Expense Category and fill in amounts at right"), panel1, true, true);
  QFont font = title->font();
  font.setPixelSize(13);
  title->setFont(font);
  left->addWidget(title);
  categories_ = new QListWidget(panel1);
  categories_->setObjectName(QStringLiteral("ListBox1"));
  QFont listFont = categories_->font();
  listFont.setPixelSize(13);
  categories_->setFont(listFont);
  for (const ExpenseCategory& category : ExpenseCategories()) categories_->addItem(Q(category.caption));
  // Every change of the current category, by mouse or by keys, shows its rows.
  connect(categories_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0) ChooseCategory(row);
  });
  left->addWidget(categories_, 1);
  left->addWidget(Caption(
      QStringLiteral("You may elect to list all expenses on a weekly basis or all expenses on a monthly basis, "
                     "however, you must be consistent. If any items are paid on a monthly basis, divide by 4.3 to "
                     "obtain weekly payments; If any items are paid on a weekly basis, multiply by 4.3 to obtain "
                     "monthly payment. Items included under \"other\" should be listed separately with separate "
                     "dollar amounts."),
      panel1, false, true));
  auto* listed = new platform::TXbRadioGroup(panel1);
  listed->setObjectName(QStringLiteral("XbRadioGroup1"));
  listed->setTitle(QStringLiteral("Expenses listed:"));
  listed->SetItems({QStringLiteral("weekly"), QStringLiteral("monthly")});
  listed->SetDataSource(&general);
  listed->SetDataField("explisted");
  left->addWidget(listed);
  left->addWidget(CloseButton(), 0, Qt::AlignRight);
  outer->addWidget(panel1);

  auto* panel2 = new QWidget(this);
  panel2->setObjectName(QStringLiteral("Panel2"));
  auto* right = new QVBoxLayout(panel2);
  grid_ = new platform::TDBGrid(panel2);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  QPalette cream = grid_->palette();
  cream.setColor(QPalette::Base, Cream());
  grid_->setPalette(cream);
  grid_->SetDataSource(&Source(0));
  platform::TColumn expense{"expense", {}, 317};
  platform::TColumn amount{"amt", {}, 111, platform::TAlignment::taRightJustify, platform::TAlignment::taRightJustify};
  grid_->SetColumns({expense, amount});
  right->addWidget(grid_, 1);
  auto* status = Caption(Q(kExpensesStatus), panel2);
  status->setObjectName(QStringLiteral("StatusBar1"));
  right->addWidget(status);
  outer->addWidget(panel2, 1);
  resize(771, 569);
}

bool ExpensesWindow::OpenTables() {
  auto& table = static_cast<ExpensesTable&>(Table(0));
  table.OpenIn(context_.DataPath());
  const std::string matter = Matter();
  if (!table.ReadOnly()) table.SeedDefaults(matter);
  categories_->setCurrentRow(0);
  table.SetFilterToCB([&table, this] {
    return table.FieldByName("matter").AsString() == Matter() &&
           table.FieldByName("etype").AsString() == kSeedCategory;
  });
  // The first row goes into edit when the window shows (showEvent): a
  // dataset in edit keeps the one row it fetched, and the grid learns how
  // many rows it shows only once it is laid out.
  return true;
}

void ExpensesWindow::ChooseCategory(int index) {
  categories_->setCurrentRow(index);
  AppTable& table = Table(0);
  const std::string caption = categories_->item(index)->text().toStdString();
  table.SetFilterToCB([&table, this, caption] {
    return table.FieldByName("matter").AsString() == Matter() && table.FieldByName("etype").AsString() == caption;
  });
}

void ExpensesWindow::showEvent(QShowEvent* event) {
  SectionWindow::showEvent(event);
  categories_->setCurrentRow(0);
  AppTable& table = Table(0);
  if (table.Active() && !table.ReadOnly() && table.State() == platform::TDataSetState::dsBrowse &&
      table.GetFilteredCount() > 0)
    table.Edit();
}

// ---- Summary ----

SummaryWindow::SummaryWindow(AppContext& context, QWidget* parent) : SectionWindow(context, parent) {
  setObjectName(QStringLiteral("F_Summary"));
  setWindowTitle(QStringLiteral("Summary"));
  AddTable(std::make_unique<AppTable>(LayoutOf("Axfered.dbf")), "T_Axfered");
  AddTable(std::make_unique<MatterRowTable>(LayoutOf("Support.dbf")), "T_Support");
  auto& axfered = Table(kAxfered);
  axfered.BeforePost = [this, &axfered](platform::TDataSet& t) {
    const bool newRow = t.State() == platform::TDataSetState::dsInsert;
    bool touched = false;
    for (const char* field : {"desc", "xferto", "xdate", "value"})
      touched = touched || !xbase::AllTrim(t.FieldByName(field).AsString()).empty();
    switch (TransferVerdict(axfered.GetFilteredCount() > 0, newRow, touched, t.FieldByName("xdate").AsString())) {
      case PostVerdict::Store: return;
      case PostVerdict::Drop:
        t.Cancel();
        platform::Abort();
      case PostVerdict::DateError:
        context_.Ui().ShowMessage(kDateError);
        platform::Abort();
    }
  };
  auto* outer = new QVBoxLayout(this);
  auto* inner = ScrollBox(outer);
  QWidget* host = scroll_->widget();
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
  date->OnExit = [this, date] {
    if (!IsDateText(date->text().toStdString())) context_.Ui().ShowMessage(kDateError);
  };
  g->addWidget(date, row, 2, Qt::AlignTop);
  g->addWidget(NewEdit(kAxfered, "value", host), row++, 3, Qt::AlignTop);

  const QStringList per = {QStringLiteral("week"), QStringLiteral("month"), QStringLiteral("N/A")};
  auto radio = [&](const char* field, const char* caption, const QStringList& items, int columns = 3) {
    return NewRadio(kSupport, field, Q(caption), items, {}, columns, host);
  };
  auto edit = [&](const char* field) { return NewEdit(kSupport, field, host); };
  g = group("Support Requirements");
  row = 0;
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

  outer->addWidget(CloseButton(), 0, Qt::AlignRight);
  resize(746, 556);
}

bool SummaryWindow::OpenTables() {
  OpenFiltered(kAxfered);
  OpenFiltered(kSupport);
  return true;
}

void SummaryWindow::showEvent(QShowEvent* event) {
  SectionWindow::showEvent(event);
  scroll_->verticalScrollBar()->setValue(0);
  setWindowTitle(platform::AnsiToQString("Summary - " + Matter()));
  auto* retainer = Control<platform::TXbRadioGroup>(kSupport, "isretainer");
  if (retainer->ItemIndex() < 0) retainer->SetItemIndex(0);
  auto* arrears = Control<platform::TXbRadioGroup>(kSupport, "arrears");
  if (arrears->ItemIndex() < 0) arrears->SetItemIndex(0);
}

// ---- Commands ----

std::unique_ptr<SectionWindow> MakeSection(SectionCommand command, AppContext& context, platform::TDataSource* general,
                                           QWidget* parent) {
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
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  // A table that cannot be opened is shown by the caller's guard; the
  // window is not shown then.
  window->OpenTables();
  window->exec();
}

}  // namespace statement
