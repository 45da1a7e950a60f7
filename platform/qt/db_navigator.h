// A row of buttons that move through the rows of a dataset and add, delete,
// edit, post, cancel and refresh them.  Each button is enabled only when its
// action makes sense (no Prior on the first row, no Post without an edit);
// Delete asks "Delete record?" first.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "platform/qt/field_link.h"

class QToolButton;

namespace platform {

enum class TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
inline constexpr int kNavigateButtons = 10;

class TDBNavigator : public QWidget, public TDeleteConfirmation {
  Q_OBJECT

 public:
  explicit TDBNavigator(QWidget* parent = nullptr);
  ~TDBNavigator() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  // The buttons shown, in their fixed order; all by default.
  void SetVisibleButtons(const std::vector<TNavigateBtn>& buttons);
  // The hints, one per button in the order of TNavigateBtn; an empty or
  // missing entry keeps the button's own ("First record", "Prior record",
  // "Next record", "Last record", "Insert record", "Delete record", "Edit
  // record", "Post edit", "Cancel edit", "Refresh data").
  void SetHints(const QStringList& hints);
  // Whether the buttons show their hints.
  void SetShowHint(bool show);

  QToolButton* Button(TNavigateBtn button) const;
  // Does what a click of the button does (also when it is hidden or
  // disabled by the state: the dataset then refuses what it cannot do).
  void BtnClick(TNavigateBtn button);

  // Before a button's action (raising EAbort stops it) and after it.
  std::function<void(TNavigateBtn)> BeforeAction;
  std::function<void(TNavigateBtn)> OnClick;

 private:
  class Link;
  friend class Link;
  void UpdateButtons();
  void ApplyHints();

  std::unique_ptr<Link> link_;
  std::array<QToolButton*, kNavigateButtons> buttons_{};
  QStringList hints_;
  bool showHint_ = false;
};

}  // namespace platform
