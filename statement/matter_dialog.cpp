/*
 * Shows the matter names stored in the data folder and runs the commands that open, create or
 * delete a matter through context_.MatterWork(), each inside context_.Guarded. Open, create and
 * delete close the dialog with accept when they succeed. An outcome of Kept leaves the dialog open
 * so the user can settle the unstored General edit. Quit sets quit_ and closes with reject, and
 * the caller reads quit_ through QuitChosen once exec returns.
 */
#include "statement/matter_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/dataset/exceptions.h"
#include "platform/qt/field_link.h"
#include "platform/qt/qt_text.h"
#include "statement/matter_rules.h"
#include "statement/pictures.h"

namespace statement {

namespace {

// Without auto-default a focused button does not take over Enter, so only the create button, made
// default below, answers it.
QPushButton* Button(const QString& name, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

// The window hints give a title bar without a close button.
MatterDialog::MatterDialog(AppContext& context, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), context_(context) {
  setObjectName(QStringLiteral("F_SelectMatter"));
  setWindowTitle(QString::fromLatin1(kSelectMatterCaption));
  setWindowIcon(WindowIcon());
  setModal(true);

  auto* layout = new QVBoxLayout(this);
  auto* heading = new QLabel(QStringLiteral("Kestrane Statement Version 2.0"), this);
  heading->setObjectName(QStringLiteral("Label2"));
  heading->setAlignment(Qt::AlignCenter);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  layout->addWidget(heading);

  auto* folderRow = new QHBoxLayout;
  folder_ = new QLabel(this);
  folder_->setObjectName(QStringLiteral("Label1"));
  folder_->setTextFormat(Qt::PlainText);
  auto* change = new QToolButton(this);
  change->setObjectName(QStringLiteral("SpeedButton1"));
  change->setIcon(MenuImage(Picture::Open));
  platform::SetPlainToolTip(change, QStringLiteral("Change Data Path"));
  folderRow->addWidget(folder_, 1);
  folderRow->addWidget(change);
  layout->addLayout(folderRow);

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("XbListBox1"));
  platform::SetPlainToolTip(list_, QStringLiteral("Double-click to select"));
  list_->setMinimumHeight(180);
  layout->addWidget(list_);

  auto* create = Button(QStringLiteral("BitBtn1"), QStringLiteral("Press to create a new matter"), this);
  create->setDefault(true);
  auto* open = Button(QStringLiteral("BitBtn3"), QStringLiteral("Open the selected existing matter"), this);
  auto* remove = Button(QStringLiteral("BitBtn4"), QStringLiteral("Delete the selected matter"), this);
  auto* quit = Button(QStringLiteral("BitBtn2"), QStringLiteral("Quit program"), this);
  for (QPushButton* button : {create, open, remove, quit}) layout->addWidget(button);

  connect(create, &QPushButton::clicked, this, &MatterDialog::NewMatter);
  connect(open, &QPushButton::clicked, this, &MatterDialog::OpenSelected);
  connect(remove, &QPushButton::clicked, this, &MatterDialog::DeleteSelected);
  connect(quit, &QPushButton::clicked, this, &MatterDialog::Quit);
  connect(change, &QToolButton::clicked, this, &MatterDialog::ChangeFolder);
  // A double-click runs the same command as the open button.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] { OpenSelected(); });

  Refill();
}

void MatterDialog::Refill() {
  folder_->setText(platform::AnsiToQString(context_.DataPath()));
  list_->clear();
  // After a failure inside Guarded, only the names read before it stay in the list.
  context_.Guarded([&] {
    for (const std::string& name : Matters::List(context_.DataPath())) list_->addItem(platform::AnsiToQString(name));
  });
  // The matter the windows show is the one selected; without one, the last.
  const QString current = platform::AnsiToQString(context_.MatterWork().Current());
  // The match is exact and case-sensitive. With no current matter or no match the last row is
  // chosen, so names a, b, c with none open select c.
  const QList<QListWidgetItem*> shown =
      current.isEmpty() ? QList<QListWidgetItem*>() : list_->findItems(current, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (!shown.isEmpty())
    list_->setCurrentItem(shown.front());
  else if (list_->count() > 0)
    list_->setCurrentRow(list_->count() - 1);
}

QString MatterDialog::Selected() const {
  const QListWidgetItem* item = list_->currentItem();
  return item ? item->text() : QString();
}

// Kept means the current matter's pending row could not be stored, and the dialog stays. Gone
// means the name has left the folder, so the list is read again. Every other outcome closes the
// dialog.
void MatterDialog::OpenSelected() {
  const QString selected = Selected();
  if (selected.isEmpty()) return;
  MatterOutcome outcome = MatterOutcome::Nothing;
  if (!context_.Guarded([&] {
        outcome = context_.MatterWork().Open(context_.DataPath(), platform::AnsiFromControl(selected));
      }))
    return;
  // The current matter's row could not be stored: the dialog stays.
  if (outcome == MatterOutcome::Kept) return;
  if (outcome == MatterOutcome::Gone) {
    context_.Ui().ShowMessage(FillIn(kMatterGone, platform::AnsiFromControl(selected)));
    Refill();
    return;
  }
  accept();
}

void MatterDialog::NewMatter() {
  context_.UpdateGeneral();
  // A character the tables cannot hold is refused in the prompt, which
  // keeps what was typed for the user to mend.
  const TextCheck storable = [this](const std::string& typed) -> std::string {
    std::string name;
    try {
      name = platform::AnsiFromControl(QString::fromStdString(typed));
    } catch (const platform::EConvertError& e) {
      return e.what();
    }
    return context_.MatterWork().NameRefusal(name);
  };
  std::string answer;
  // Only a blank answer asks again. Cancel yields the default text, which is classed as Unchanged,
  // so Create then makes the table's first row current instead of creating one.
  for (;;) {
    const auto typed = context_.Ui().AskText(kNewMatterCaption, kNewMatterPrompt, kNewMatterDefault, storable);
    // Cancel answers the default text, as the prompt always has.
    answer = typed ? *typed : std::string(kNewMatterDefault);
    if (ClassifyNewMatter(answer) != NewMatterAnswer::Empty) break;
    context_.Ui().ShowMessage(kMatterCannotBeNull);
  }
  MatterOutcome outcome = MatterOutcome::Nothing;
  if (!context_.Guarded([&] {
        const std::string name = platform::AnsiFromControl(QString::fromStdString(answer));
        outcome = context_.MatterWork().Create(context_.DataPath(), name);
      }))
    return;
  // On Duplicate, Seek has left the table on the stored row of that name, and the dialog still
  // closes after the message.
  if (outcome == MatterOutcome::Kept) return;
  if (outcome == MatterOutcome::Duplicate) context_.Ui().ShowMessage(kDupeMatter);
  accept();
}

void MatterDialog::DeleteSelected() {
  const QString selected = Selected();
  if (selected.isEmpty()) return;
  if (!context_.Ui().Confirm("Are you sure that you want to delete " + platform::AnsiFromControl(selected))) return;
  // A failure inside Guarded leaves outcome as Nothing, so the list is refreshed but the dialog
  // stays.
  MatterOutcome outcome = MatterOutcome::Nothing;
  context_.Guarded([&] {
    outcome = context_.MatterWork().Delete(context_.DataPath(), platform::AnsiFromControl(selected));
  });
  // The list is read again whatever the outcome, and only Done closes the dialog.
  Refill();
  if (outcome == MatterOutcome::Gone) {
    context_.Ui().ShowMessage(FillIn(kMatterGone, platform::AnsiFromControl(selected)));
    return;
  }
  if (outcome == MatterOutcome::Done) accept();
}

void MatterDialog::ChangeFolder() {
  const auto chosen = context_.Ui().ChooseFolder(kChooseDataFolder, context_.DataPath());
  if (!chosen) return;
  // The list is refilled only when the folder change succeeded.
  if (context_.ChangeDataFolder(*chosen)) Refill();
}

void MatterDialog::Quit() {
  // quit_ is set before reject so that QuitChosen reports it once exec has returned.
  quit_ = true;
  reject();
}

}  // namespace statement
