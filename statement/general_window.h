// The General window: the General row of the current matter (the
// statement's caption, the deponent, the oath's state and county, the
// dates).  It lives for the whole run inside the main window; its `matter`
// box shows the current matter, which the user cannot type into.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/dataset/datasource.h"
#include "statement/app_context.h"

class QLabel;
class QPushButton;

namespace platform {
class TXbCheckBox;
class TXbComboBox;
class TXbEdit;
class TXbMemo;
}  // namespace platform

namespace statement {

class GeneralWindow : public QWidget {
  Q_OBJECT

 public:
  // `openMatterDialog` runs the main window's Open command.
  GeneralWindow(AppContext& context, std::function<void()> openMatterDialog, QWidget* parent = nullptr);
  ~GeneralWindow() override;

  platform::TDataSource& Source() { return *source_; }
  platform::TXbEdit* Edit(const char* field) const;
  platform::TXbMemo* Memo(const char* field) const;
  platform::TXbComboBox* StateBox() const { return state_; }
  platform::TXbMemo* CustomCaption() const { return customCaption_; }
  QPushButton* CustomCaptionButton() const { return toggle_; }

  // The General row's before-post rule (installed on the matters).
  void BeforePost(GeneralTable& table);
  // The values every stored General row holds: the expenses listed monthly
  // unless chosen otherwise, and the custom caption's mark as the caption
  // is.  A field that holds its value already is left as it is.
  static void ApplyDefaults(GeneralTable& table);

 private:
  void EnterField();
  void DataChanged();

  AppContext& context_;
  std::function<void()> openMatterDialog_;
  std::unique_ptr<platform::TDataSource> source_;
  platform::TXbComboBox* state_ = nullptr;
  platform::TXbMemo* customCaption_ = nullptr;
  QPushButton* toggle_ = nullptr;
  bool asking_ = false;
};

// The states of the oath, in the order the list shows them.
extern const char* const kStates[51];
// The General window's picture, a JPEG in the program's folder.
inline constexpr char kGeneralPicture[] = "General.jpg";
inline constexpr char kGeneralStatus[] = "   * Use FORMS menu or shortcut buttons to call other entry screens";

}  // namespace statement
