/*
 * Builds one tool button per TNavigateBtn in a margin-less horizontal row and keeps the buttons'
 * enabled state in step with the dataset through a TDataLink subclass, which calls UpdateButtons
 * on activation, editing and dataset changes. A click goes to BtnClick, which runs the
 * BeforeAction hook and the dataset call together inside RunGuarded, so an exception from either
 * is reported and cancels the action. OnClick then runs, also guarded, only when that first step
 * returned normally. ApplyHints supplies each button's tooltip and accessible name.
 */
#include "platform/qt/db_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include <algorithm>

namespace platform {
namespace {

// Indexed by the numeric value of TNavigateBtn, so the entries must stay in the enum's order;
// kHints follows the same order.
const char16_t* const kGlyphs[kNavigateButtons] = {u"|\u25C0", u"\u25C0", u"\u25B6", u"\u25B6|", u"+",
                                                   u"\u2212",  u"\u25B2", u"\u2714", u"\u2718", u"\u21BB"};
const char* const kHints[kNavigateButtons] = {"First record", "Prior record", "Next record", "Last record",
                                              "Insert record", "Delete record", "Edit record", "Post edit",
                                              "Cancel edit", "Refresh data"};

}  // namespace

class TDBNavigator::Link final : public TDataLink {
 public:
  explicit Link(TDBNavigator& navigator) : navigator_(navigator) {}

 protected:
  void ActiveChanged() override { navigator_.UpdateButtons(); }
  void EditingChanged() override { navigator_.UpdateButtons(); }
  void DataSetChanged() override { navigator_.UpdateButtons(); }

 private:
  TDBNavigator& navigator_;
};

// link_ is built in the initializer list because the body's UpdateButtons already reads it.
TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), link_(std::make_unique<Link>(*this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < kNavigateButtons; ++i) {
    auto* button = new QToolButton(this);
    button->setText(QString::fromUtf16(kGlyphs[i]));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Without focus, a click leaves the keyboard focus on whatever control had it.
    button->setFocusPolicy(Qt::NoFocus);
    const auto which = static_cast<TNavigateBtn>(i);
    // Each lambda captures its own button value, so every button reports itself.
    connect(button, &QToolButton::clicked, this, [this, which] { BtnClick(which); });
    layout->addWidget(button);
    buttons_[static_cast<std::size_t>(i)] = button;
  }
  ApplyHints();
  UpdateButtons();
}

// The link is unbound from its data source before the navigator's members are destroyed.
TDBNavigator::~TDBNavigator() { link_->SetDataSource(nullptr); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  UpdateButtons();
}

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetVisibleButtons(const std::vector<TNavigateBtn>& buttons) {
  for (int i = 0; i < kNavigateButtons; ++i) {
    // A button missing from the list is hidden; duplicates change nothing, order in the list is
    // ignored, and an empty list hides every button.
    const bool shown = std::find(buttons.begin(), buttons.end(), static_cast<TNavigateBtn>(i)) != buttons.end();
    buttons_[static_cast<std::size_t>(i)]->setVisible(shown);
  }
}

void TDBNavigator::SetHints(const QStringList& hints) {
  hints_ = hints;
  ApplyHints();
}

void TDBNavigator::SetShowHint(bool show) {
  showHint_ = show;
  ApplyHints();
}

void TDBNavigator::ApplyHints() {
  for (int i = 0; i < kNavigateButtons; ++i) {
    // For example, hints {"", "Back"} give "First record" to the first button, "Back" to the
    // second, and the built-in hints to the rest.
    const QString hint = i < hints_.size() && !hints_[i].isEmpty() ? hints_[i] : QString::fromLatin1(kHints[i]);
    SetPlainToolTip(buttons_[static_cast<std::size_t>(i)], showHint_ ? hint : QString());
    // The hint names the button for assistive tools even when not shown.
    buttons_[static_cast<std::size_t>(i)]->setAccessibleName(hint);
  }
}

QToolButton* TDBNavigator::Button(TNavigateBtn button) const {
  return buttons_[static_cast<std::size_t>(button)];
}

// With an open, empty dataset, Bof and Eof are both true: the four move buttons and Delete are
// disabled, while Insert stays enabled when the dataset can be modified.
void TDBNavigator::UpdateButtons() {
  TDataSet* dataSet = link_->DataSet();
  const bool active = dataSet != nullptr && link_->Active();
  const bool editing = active && link_->Editing();
  const bool canModify = active && !link_->ReadOnly && dataSet->CanModify();
  const bool up = active && !dataSet->Bof();
  const bool down = active && !dataSet->Eof();
  const bool enabled[kNavigateButtons] = {
      up, up, down, down,
      canModify,                                           // insert
      canModify && !(dataSet->Bof() && dataSet->Eof()),    // delete
      canModify && !editing,                               // edit
      canModify && editing,                                // post
      canModify && editing,                                // cancel
      active && !editing,                                  // refresh
  };
  for (int i = 0; i < kNavigateButtons; ++i) buttons_[static_cast<std::size_t>(i)]->setEnabled(enabled[i]);
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
  TDataSet* dataSet = link_->DataSet();
  // With no active dataset nothing runs, not even BeforeAction or OnClick.
  if (dataSet == nullptr || !link_->Active()) return;
  // A throw from BeforeAction skips the dataset call; RunGuarded reports it and returns false,
  // which suppresses OnClick.
  const bool done = RunGuarded([&] {
    if (BeforeAction) BeforeAction(button);
    switch (button) {
      case TNavigateBtn::nbFirst: dataSet->First(); break;
      case TNavigateBtn::nbPrior: dataSet->Prior(); break;
      case TNavigateBtn::nbNext: dataSet->Next(); break;
      case TNavigateBtn::nbLast: dataSet->Last(); break;
      case TNavigateBtn::nbInsert: dataSet->Insert(); break;
      case TNavigateBtn::nbDelete:
        // A declined confirmation still returns normally, so OnClick runs afterwards.
        if (DeleteConfirmed()) dataSet->Delete();
        break;
      case TNavigateBtn::nbEdit: dataSet->Edit(); break;
      case TNavigateBtn::nbPost: dataSet->Post(); break;
      case TNavigateBtn::nbCancel: dataSet->Cancel(); break;
      case TNavigateBtn::nbRefresh: dataSet->Refresh(); break;
    }
  });
  // Runs even after a failed action, since a partial failure can still change the dataset's state.
  UpdateButtons();
  if (done && OnClick) RunGuarded([&] { OnClick(button); });
}

}  // namespace platform
