// The questions and messages the statement's windows put to the user, in
// one place, so that tests can answer them without message windows.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "statement/matter_rules.h"

class QColor;
class QLabel;
class QString;
class QWidget;

namespace statement {

// Why a line of text typed into a box cannot be taken (UTF-8 in, a message
// in the program's code page out); empty when it can.
using TextCheck = std::function<std::string(const std::string& typed)>;

// The button a question offers by default (Enter chooses it).
enum class DefaultAnswer { Yes, No };

// The texts shown are in the program's code page, as the engine's messages
// and the tables' texts are (foreign characters as CharacterInAnsi writes
// them); the texts answered are UTF-8.
class AppUi {
 public:
  virtual ~AppUi() = default;
  // A plain message with an OK button.
  virtual void ShowMessage(const std::string& text) = 0;
  // A question with Yes and No; true for Yes.  A question whose Yes throws
  // away what the user typed offers No by default.
  virtual bool Confirm(const std::string& text, DefaultAnswer answer = DefaultAnswer::Yes) = 0;
  // Retry or Cancel; true for Retry.
  virtual bool RetryOrCancel(const std::string& text) = 0;
  // A line of text; nothing when the user cancels.  A text that `check`
  // refuses is not taken: its message is shown and the box stays open with
  // the text as typed.
  virtual std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                             const std::string& initial, const TextCheck& check = {}) = 0;
  // A folder (which the user may create); nothing when the user cancels.
  virtual std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& start) = 0;
};

// The user's answers through Qt's standard dialogs, owned by `parent`
// (the active window when it is null).  Every text is shown as plain text.
class QtAppUi : public AppUi {
 public:
  explicit QtAppUi(QWidget* parent = nullptr) : parent_(parent) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void ShowMessage(const std::string& text) override;
  bool Confirm(const std::string& text, DefaultAnswer answer) override;
  bool RetryOrCancel(const std::string& text) override;
  std::optional<std::string> AskText(const std::string& caption, const std::string& prompt,
                                     const std::string& initial, const TextCheck& check = {}) override;
  std::optional<std::string> ChooseFolder(const std::string& caption, const std::string& start) override;

 private:
  QWidget* Owner() const;
  QWidget* parent_;
};

// The windows' cream: the class library's clCream, $00F0FBFF in its
// blue-green-red order, so red FF, green FB, blue F0.
QColor Cream();

// A caption of plain text on `parent`, bold or wrapped at blanks as asked.
QLabel* Caption(const QString& text, QWidget* parent, bool bold = false, bool wrap = false);
// Messages about the box's field name it by the caption ("Index No."), not
// by the field.
void LabelField(QWidget* box, const QString& caption);
// A caption for the box beside it, which labels the box's field.
QLabel* CaptionFor(const QString& text, QWidget* box, QWidget* parent, bool wrap = false);

// The program's caption on its message windows.
inline constexpr char kAppTitle[] = "Kestrane";

}  // namespace statement
