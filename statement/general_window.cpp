/*
 * Builds the General form: a grid of data-aware boxes, all bound to one data source over the
 * context's General table, so that every box shows and edits the current matter's General row. The
 * constructor also installs this window's before-post rule and its defaults on the matter work,
 * and the destructor removes them. Each data change shows or hides the custom caption box by
 * whether `bypass` holds text. Entering any box while no matter is open sends the user, once, to
 * the matter dialog through EnterField.
 */
#include "statement/general_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/qt/data_controls.h"
#include "statement/about_window.h"
#include "statement/app_ui.h"

namespace statement {

// Fifty-one names, in the order the State box lists them.
const char* const kStates[51] = {
    "Alabama",        "Alaska",         "Arizona",       "Arkansas",       "California",     "Colorado",
    "Connecticut",    "Delaware",       "District of Columbia", "Florida", "Georgia",        "Hawaii",
    "Illinois",       "Indiana",        "Iowa",          "Kansas",         "Kentucky",       "Louisiana",
    "Maine",          "Maryland",       "Massachusetts", "Michigan",       "Minnesota",      "Missouri",
    "Montana",        "Nebraska",       "Nevada",        "New Hampshire",  "New Jersey",     "New Mexico",
    "New York",       "North Carolina", "North Dakota",  "Ohio ",          "Oklahoma",       "Oregon",
    "Pennsylvania",   "Puerto Rico",    "Rhode Island",  "South Carolina", "South Dekota",   "Tennessee",
    "Texas",          "Utah",           "Vermont",       "Virginia",       "Virgin Islands", "Washington",
    "West Virginia",  "Wisconsin",      "Wyoming",
};

GeneralWindow::GeneralWindow(AppContext& context, std::function<void()> openMatterDialog, QWidget* parent)
    : QWidget(parent),
      context_(context),
      openMatterDialog_(std::move(openMatterDialog)),
      source_(std::make_unique<platform::TDataSource>(&context.General())) {
  setObjectName(QStringLiteral("F_General"));
  setWindowTitle(QStringLiteral("General Information"));
  auto* outer = new QVBoxLayout(this);

  // The picture beside the program, left of the headings; without the file
  // the place stays empty.
  auto* top = new QHBoxLayout;
  outer->addLayout(top);
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Image1"));
  picture->setPixmap(QPixmap(QString::fromStdString(context.Settings().ProgramFolderPath() + kGeneralPicture)));
  top->addWidget(picture);
  auto* headings = new QVBoxLayout;
  top->addLayout(headings, 1);
  auto* heading = Caption(QString::fromUtf8("Statement of Net Worth (DRL \u00A7 236) "), this, true);
  heading->setAlignment(Qt::AlignCenter);
  headings->addWidget(heading);
  for (const char* line : {"Affidavit of net worth, income and assets transferred;",
                           "matrimonial: 22NYCRR 202.16. 3-98"}) {
    auto* label = Caption(QString::fromLatin1(line), this);
    label->setAlignment(Qt::AlignCenter);
    headings->addWidget(label);
  }

  auto* grid = new QGridLayout;
  outer->addLayout(grid);
  int row = 0;
  // Names the box, binds it to source_ and `field`, and sends its entry to EnterField; it returns
  // the box with its own type, so one lambda serves edits and memos alike.
  auto bind = [&](auto* box, const char* name, const char* field) {
    box->setObjectName(QString::fromLatin1(name));
    box->SetDataSource(source_.get());
    box->SetDataField(field);
    box->OnEnter = [this] { EnterField(); };
    return box;
  };
  auto edit = [&](const char* name, const char* field) { return bind(new platform::TXbEdit(this), name, field); };
  auto memo = [&](const char* name, const char* field) {
    auto* box = bind(new platform::TXbMemo(this), name, field);
    box->setMaximumHeight(60);
    return box;
  };
  // Lays out one grid row: caption in column 0 and box in column 1, then an optional second
  // caption in column 2 and box in column 3, and moves row down by one.
  auto line = [&](const QString& caption, QWidget* left, const QString& caption2 = {}, QWidget* right = nullptr) {
    grid->addWidget(CaptionFor(caption, left, this), row, 0);
    grid->addWidget(left, row, 1);
    if (right) {
      // A box continuing the line's caption is named by it.
      grid->addWidget(CaptionFor(caption2, right, this), row, 2);
      // A later LabelField call can still replace this label; court2's is replaced at the end of
      // the constructor.
      if (caption2.isEmpty()) LabelField(right, caption);
      grid->addWidget(right, row, 3);
    }
    ++row;
  };

  auto* matter = edit("matter", "matter");
  // Disabled, so the matter's name can be read but not typed over.
  matter->setEnabled(false);
  matter->setFrame(false);
  QFont bold = matter->font();
  bold.setBold(true);
  matter->setFont(bold);
  // Shown like text, not greyed: it names the matter the window holds.
  QPalette palette = matter->palette();
  // The disabled colours are copied from the active text and window colours, so the disabled box
  // reads as ordinary text.
  palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::WindowText));
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Window));
  matter->setPalette(palette);
  // Replaces the OnEnter that bind set, so this box never opens the matter dialog.
  matter->OnEnter = nullptr;
  // The name has the whole line, so that one of the field's 50 characters
  // shows whole where the window has room.
  grid->addWidget(CaptionFor(QStringLiteral("Matter:"), matter, this), row, 0);
  grid->addWidget(matter, row, 1, 1, 3);
  ++row;
  line(QStringLiteral("Date of Commencement of action:"), edit("XbEdit2", "adate_c"), QStringLiteral("Index No.:"),
       edit("XbEdit3", "indexnum"));
  auto* court = edit("XbEdit4", "court");
  line(QStringLiteral("COURT"), court, QString(), edit("XbEdit5", "court2"));
  line(QStringLiteral("COUNTY OF"), edit("XbEdit6", "county"));
  line(QStringLiteral("Plaintiff:"), memo("XbMemo1", "plainfiff"));
  line(QStringLiteral("Defendant:"), memo("XbMemo2", "defendant"));

  // Hidden until the button shows it or DataChanged finds text in `bypass`.
  customCaption_ = memo("CusCap", "bypass");
  customCaption_->setVisible(false);
  toggle_ = new QPushButton(QStringLiteral("Custom caption"), this);
  toggle_->setObjectName(QStringLiteral("BitBtn1"));
  // The button only flips visibility; the next data change sets it again from the field.
  connect(toggle_, &QPushButton::clicked, this, [this] { customCaption_->setVisible(!customCaption_->isVisible()); });
  grid->addWidget(toggle_, row, 0);
  grid->addWidget(customCaption_, row, 1, 1, 3);
  ++row;

  state_ = new platform::TXbComboBox(this);
  state_->setObjectName(QStringLiteral("ComboBox1"));
  state_->SetStyle(platform::TComboStyle::csDropDown);
  QStringList states;
  for (const char* state : kStates) states << QString::fromLatin1(state);
  state_->SetItems(states);
  // Bound to the row, the box shows each matter's own state and stores the
  // user's choice into that row only.
  state_->SetDataSource(source_.get());
  state_->SetDataField("state");
  state_->OnEnter = [this] { EnterField(); };
  line(QStringLiteral("State of:"), state_, QStringLiteral("County of:"), edit("XbEdit8", "county2"));

  // The name box spans columns 0 and 1 with no caption beside it; its label is set below.
  grid->addWidget(edit("XbEdit9", "xname"), row, 0, 1, 2);
  auto* roles = new QHBoxLayout;
  // Each role box stores "X" when it is checked and its `unchecked` text when it is not.
  const struct {
    const char* name;
    const char* text;
    const char* field;
    const char* unchecked;
  } checks[] = {{"XbCheckBox1", "Petitioner", "xpetition", "  "},
                {"XbCheckBox2", "Respondent", "xresponde", " "},
                {"XbCheckBox3", "Plaintiff", "xplaintiff", " "},
                {"XbCheckBox4", "Defendant", "xdefendant", " "}};
  for (const auto& check : checks) {
    auto* box = new platform::TXbCheckBox(this);
    box->setObjectName(QString::fromLatin1(check.name));
    box->setText(QString::fromLatin1(check.text));
    box->SetValueChecked(QStringLiteral("X"));
    box->SetValueUnchecked(QString::fromLatin1(check.unchecked));
    box->SetDataSource(source_.get());
    box->SetDataField(check.field);
    LabelField(box, QStringLiteral("Deponent is ") + QString::fromLatin1(check.text));
    roles->addWidget(box);
  }
  grid->addLayout(roles, row, 2, 1, 2);
  ++row;
  auto* sworn = Caption(QStringLiteral("herein, being duly sworn, deposes and says that the following is an "
                                       "accurate statement as of"),
                        this);
  sworn->setWordWrap(true);
  grid->addWidget(sworn, row, 0, 1, 3);
  grid->addWidget(edit("XbEdit1", "asofdate_c"), row, 3);
  ++row;

  auto* status = Caption(QString::fromLatin1(kGeneralStatus), this, true);
  status->setObjectName(QStringLiteral("StatusBar1"));
  status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  outer->addStretch(1);
  outer->addWidget(status);

  // Messages name the boxes whose caption is not beside them alone.
  LabelField(Edit("court"), QStringLiteral("Court"));
  // Edit finds these boxes among the children by field, so these calls must come after every box
  // has been created.
  LabelField(Edit("court2"), QStringLiteral("Court, second line"));
  LabelField(Edit("xname"), QStringLiteral("Deponent's name"));
  LabelField(Edit("asofdate_c"), QStringLiteral("Statement as of"));
  LabelField(customCaption_, QStringLiteral("Custom caption"));

  // Any change of the row or of one of its fields re-evaluates whether the custom caption shows.
  source_->OnDataChange = [this](platform::TDataSource&, platform::TField*) { DataChanged(); };
  // Both hooks live on the shared matter work; BeforePost captures this, so the destructor clears
  // both.
  context_.MatterWork().BeforePost = [this](GeneralTable& table) { BeforePost(table); };
  context_.MatterWork().Defaults = ApplyDefaults;
  // Sets the memo's visibility for whatever row is open when the window is built.
  DataChanged();
}

GeneralWindow::~GeneralWindow() {
  context_.MatterWork().BeforePost = nullptr;
  context_.MatterWork().Defaults = nullptr;
  source_->OnDataChange = nullptr;
}

platform::TXbEdit* GeneralWindow::Edit(const char* field) const {
  // Searches the child edit boxes by bound field and gives null when none matches; Memo does the
  // same for memos.
  for (auto* box : findChildren<platform::TXbEdit*>())
    if (box->DataField() == field) return box;
  return nullptr;
}

platform::TXbMemo* GeneralWindow::Memo(const char* field) const {
  for (auto* box : findChildren<platform::TXbMemo*>())
    if (box->DataField() == field) return box;
  return nullptr;
}

void GeneralWindow::BeforePost(GeneralTable& table) { ApplyDefaults(table); }

void GeneralWindow::ApplyDefaults(GeneralTable& table) {
  platform::TField& listed = table.FieldByName("explisted");
  // An empty choice becomes "monthly", so a row stored without a choice reads as monthly.
  if (listed.AsString().empty()) listed.SetAsString("monthly");
  platform::TField& mark = table.FieldByName("dobypass");
  // dobypass is "X" when `bypass` holds any text and empty otherwise; it is written only when it
  // differs, so a row that already agrees is not modified.
  const char* const marked = table.FieldByName("bypass").AsString().empty() ? "" : "X";
  if (mark.AsString() != marked) mark.SetAsString(marked);
}

void GeneralWindow::DataChanged() {
  GeneralTable& table = context_.General();
  // A closed table always hides the memo, whatever the field holds.
  customCaption_->setVisible(table.Active() && !table.FieldByName("bypass").AsString().empty());
}

void GeneralWindow::EnterField() {
  // No matter open: the user goes to the matter dialog first.  The dialog
  // runs after the focus change has finished, and once at a time.
  if (asking_ || !context_.MatterWork().Current().empty()) return;
  asking_ = true;
  // Deferred to the event loop, so the dialog opens only after the focus change has finished;
  // asking_ stays true until the dialog returns, so an entry during it does nothing.
  QTimer::singleShot(0, this, [this] {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    if (openMatterDialog_) openMatterDialog_();
    asking_ = false;
  });
}

}  // namespace statement
