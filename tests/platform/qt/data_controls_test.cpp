#include "platform/qt/data_controls.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include "platform/os/format_settings.h"
#include "tests/platform/qt/data_control_fixture.h"

namespace {

using platform::TDataSetState;
using platform::TXbCheckBox;
using platform::TXbComboBox;
using platform::TXbEdit;
using platform::TXbListBox;
using platform::TXbMemo;
using platform::TXbRadioGroup;

class Controls : public testing_support::DataControlTest {
 protected:
  template <typename Control>
  Control* Bind(const char* field) {
    auto* control = new Control(&window);
    control->SetDataSource(&source);
    control->SetDataField(field);
    control->show();
    return control;
  }

  // A click on the button's indicator (a radio button takes clicks only
  // on its indicator and caption).
  static void ClickRadio(QRadioButton* button) {
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
  }
};

// ---- Edit ----

TEST_F(Controls, TypingIntoAnEditChangesTheFieldAndARowChangePostsIt) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  EXPECT_EQ(edit->text(), "alpha");
  Focus(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "omega");
  // Typing puts the row in edit mode; the field gets the text when the user
  // leaves the box.
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(Current("NAME"), "alpha");
  LeaveToOther();
  EXPECT_EQ(Current("NAME"), "omega");
  EXPECT_EQ(data.posts, 0);

  data.Next();
  EXPECT_EQ(data.posts, 1);
  EXPECT_EQ(Stored(0, kName), "omega");
  EXPECT_EQ(edit->text(), "beta");

  // A row change while the user is still in the box takes the typing too.
  Focus(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "delta");
  data.Next();
  EXPECT_EQ(Stored(1, kName), "delta");
  EXPECT_EQ(edit->text(), "gamma");
  EXPECT_EQ(data.posts, 2);
}

TEST_F(Controls, TabbingAwayStoresTheValueAndTheNextRowBringsItsOwn) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  TXbComboBox* combo = Bind<TXbComboBox>("STATE");
  combo->SetStyle(platform::TComboStyle::csDropDownList);
  combo->SetItems({"Ohio", "Texas", "Utah"});
  edit->setGeometry(10, 10, 200, 24);
  combo->setGeometry(10, 40, 200, 24);
  QWidget::setTabOrder(edit, combo);
  Focus(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "omega");
  QTest::keyClick(edit, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), combo);
  EXPECT_EQ(Current("NAME"), "omega");
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(Current("STATE"), "Texas");
  data.Next();
  EXPECT_EQ(Stored(0, kName), "omega");
  EXPECT_EQ(Stored(0, kState), "Texas");
  EXPECT_EQ(edit->text(), "beta");
  EXPECT_EQ(combo->currentText(), "Texas");
  // Nothing the user did on the first row reaches the second.
  data.Next();
  EXPECT_EQ(Stored(1, kState), "Texas");
  EXPECT_EQ(Stored(1, kName), "beta");
  EXPECT_EQ(data.posts, 1);
}

TEST_F(Controls, EscapeTakesBackTheTypingAndAnUnchangedRowIsNotPosted) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  Focus(edit);
  QTest::keyClicks(edit, "xyz");
  EXPECT_EQ(edit->text(), "alphaxyz");
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->text(), "alpha");
  LeaveToOther();
  data.Next();
  EXPECT_EQ(data.posts, 0);
  EXPECT_EQ(Stored(0, kName), "alpha");
}

TEST_F(Controls, AnEditThatMayNotChangeIgnoresTyping) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  struct Case {
    const char* what;
    std::function<void()> setUp, tearDown;
  };
  const Case cases[] = {
      {"read-only control", [&] { edit->SetReadOnly(true); }, [&] { edit->SetReadOnly(false); }},
      {"read-only field", [&] { data.FieldByName("NAME").ReadOnly = true; edit->SetDataField("NAME"); },
       [&] { data.FieldByName("NAME").ReadOnly = false; edit->SetDataField("NAME"); }},
      {"no automatic edit", [&] { source.AutoEdit = false; }, [&] { source.AutoEdit = true; }},
  };
  for (const Case& c : cases) {
    c.setUp();
    Focus(edit);
    QTest::keyClicks(edit, "xyz");
    LeaveToOther();
    EXPECT_EQ(edit->text(), "alpha") << c.what;
    EXPECT_EQ(data.State(), TDataSetState::dsBrowse) << c.what;
    c.tearDown();
  }
  // With the dataset already editing, a control without automatic edit
  // works.
  source.AutoEdit = false;
  data.Edit();
  Focus(edit);
  QTest::keyClicks(edit, "!");
  LeaveToOther();
  EXPECT_EQ(Current("NAME"), "alpha!");
}

TEST_F(Controls, SetTextActsAsTyping) {
  TXbEdit* edit = Bind<TXbEdit>("AMOUNT");
  EXPECT_TRUE(edit->SetText("778.00"));
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  data.Post();
  EXPECT_DOUBLE_EQ(data.FieldByName("AMOUNT").AsFloat(), 778.0);
  edit->SetReadOnly(true);
  EXPECT_FALSE(edit->SetText("1"));
}

TEST_F(Controls, TheMaskRefusesWhatItShould) {
  TXbEdit* edit = Bind<TXbEdit>("SSN");
  edit->SetEditMask("000-00-0000;1;_");
  EXPECT_EQ(edit->inputMask(), "999-99-9999;_");
  EXPECT_EQ(edit->displayText(), "123-45-6789");

  data.Next();
  EXPECT_EQ(edit->displayText(), "___-__-____");
  Focus(edit);
  edit->setCursorPosition(0);
  QTest::keyClicks(edit, "12a3b456789x");  // letters have no place
  EXPECT_EQ(edit->displayText(), "123-45-6789");
  data.Next();
  EXPECT_EQ(Stored(1, kSsn), "123-45-6789");  // literals saved

  // Part of a number is refused with the class library's message; the
  // value stays for the user to finish or abandon.
  Focus(edit);
  edit->setCursorPosition(0);
  QTest::keyClicks(edit, "98");
  LeaveToOther();
  EXPECT_EQ(Messages(), std::vector<std::string>{platform::kInvalidInputMessage});
  EXPECT_EQ(edit->displayText(), "98_-__-____");
  EXPECT_EQ(Stored(2, kSsn), "");
  EXPECT_THROW(data.Next(), platform::EDBEditError);
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);

  // Escape abandons it; an emptied box stores no text.
  Focus(edit);
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->displayText(), "___-__-____");
  data.Prior();
  Focus(edit);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  LeaveToOther();
  data.Next();
  EXPECT_EQ(Stored(1, kSsn), "");

  // Without saved literals the field gets the digits alone.
  edit->SetEditMask("000-00-0000;0;_");
  Focus(edit);
  edit->setCursorPosition(0);
  QTest::keyClicks(edit, "111223333");
  LeaveToOther();
  EXPECT_EQ(Current("SSN"), "111223333");
  data.Post();
  EXPECT_EQ(edit->displayText(), "111-22-3333");
}

TEST_F(Controls, DateFieldsGetTheDateMask) {
  data.Edit();
  data.FieldByName("BORN").SetAsDateTime(platform::EncodeDate(2001, 12, 31));
  data.Post();
  TXbEdit* edit = Bind<TXbEdit>("BORN");
  EXPECT_EQ(edit->inputMask(), "00/00/0000");  // Qt leaves out its default blank
  EXPECT_EQ(edit->displayText(), "12/31/2001");

  Focus(edit);
  edit->setCursorPosition(0);
  QTest::keyClicks(edit, "07042003");
  LeaveToOther();
  data.Post();
  EXPECT_EQ(data.FieldByName("BORN").AsDateTime(), platform::EncodeDate(2003, 7, 4));

  // An emptied box clears the date.
  Focus(edit);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  LeaveToOther();
  data.Post();
  EXPECT_TRUE(data.FieldByName("BORN").IsNull());

  // The separator follows the short-date format.
  const platform::FormatSettings saved = platform::Formats();
  platform::Formats().ShortDateFormat = "dd.MM.yy";
  platform::Formats().DateSeparator = '.';
  TXbEdit* german = Bind<TXbEdit>("BORN");
  platform::Formats() = saved;
  EXPECT_EQ(german->inputMask(), "00.00.00");
}

TEST_F(Controls, AnEditTakesNoMoreThanTheFieldHolds) {
  TXbEdit* name = Bind<TXbEdit>("NAME");
  EXPECT_EQ(name->maxLength(), 20);  // a text field's size
  name->SetMaxLength(8);
  EXPECT_EQ(name->maxLength(), 8);

  // The installed text width (a table field's length) wins over the size.
  platform::DataControlInfo info = platform::ControlInfo();
  info.textWidth = [](const platform::TDataSet*, const platform::TField* f) {
    return f->FieldName() == "STATE" ? 5 : 0;
  };
  const platform::DataControlInfo saved = platform::SetControlInfo(info);
  TXbEdit* state = Bind<TXbEdit>("STATE");
  EXPECT_EQ(state->maxLength(), 5);
  Focus(state);
  state->selectAll();
  QTest::keyClicks(state, "Pennsylvania");
  EXPECT_EQ(state->text(), "Penns");
  platform::SetControlInfo(saved);
}

TEST_F(Controls, NumberFieldsTakeNumberText) {
  TXbEdit* amount = Bind<TXbEdit>("AMOUNT");
  Focus(amount);
  QTest::keyClicks(amount, "-12a.5.0x");
  EXPECT_EQ(amount->text(), "-12.50");
  LeaveToOther();
  EXPECT_DOUBLE_EQ(data.FieldByName("AMOUNT").AsFloat(), -12.5);

  TXbEdit* qty = Bind<TXbEdit>("QTY");
  Focus(qty);
  qty->selectAll();
  QTest::keyClicks(qty, "4.5");  // a whole-number field takes no decimal separator
  EXPECT_EQ(qty->text(), "45");
}

TEST_F(Controls, TextTheCodePageCannotHoldIsRefusedWithAMessage) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  edit->SetFieldLabel(QStringLiteral("Name:"));
  Focus(edit);
  edit->selectAll();
  Type(edit, QString::fromUtf8("Привет"));
  LeaveToOther();
  ASSERT_EQ(ui.boxes.size(), 1u);
  // The box is named by its label, the character shown as typed.
  EXPECT_EQ(platform::MessageToUtf8(ui.boxes[0].text),
            "The character \"П\" cannot be stored in \"Name\": Kestrane's tables have no such character. Please "
            "type it differently.");
  EXPECT_EQ(Current("NAME"), "alpha");
  EXPECT_EQ(edit->text(), QString::fromUtf8("Привет"));

  // Western text is converted, not refused.
  edit->selectAll();
  Type(edit, QString::fromUtf8("Müller €"));
  LeaveToOther();
  EXPECT_EQ(Current("NAME"), "M\xFCller \x80");
}

TEST_F(Controls, EnterAndExitHandlersRunAroundTheStore) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  std::vector<std::string> seen;
  edit->OnEnter = [&] { seen.push_back("enter"); };
  edit->OnExit = [&] { seen.push_back("exit:" + Current("NAME")); };
  Focus(edit);
  QTest::keyClicks(edit, "!");
  LeaveToOther();
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "exit:alpha!"}));
}

TEST_F(Controls, CaptionsSitBesideTheirControlAsPlainText) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  edit->setGeometry(100, 20, 121, 21);
  edit->Caption().SetText("<b>Name:</b>");
  QLabel* label = edit->Caption().Label();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->parentWidget(), &window);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "<b>Name:</b>");
  const int width = label->width();
  EXPECT_EQ(label->geometry().topLeft(), QPoint(100 - 4 - width, 24));
  EXPECT_EQ(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

  edit->Caption().SetPosition(platform::cpTopLeft);
  EXPECT_EQ(label->geometry().topLeft(), QPoint(100, 20 - label->height() - 4));
  edit->move(200, 100);  // the label follows the control
  EXPECT_EQ(label->geometry().topLeft(), QPoint(200, 100 - label->height() - 4));
  edit->Caption().SetPosition(platform::cpDetached);
  edit->move(300, 100);
  EXPECT_EQ(label->geometry().topLeft(), QPoint(200, 100 - label->height() - 4));

  edit->hide();
  EXPECT_FALSE(label->isVisible());
  edit->show();
  EXPECT_TRUE(label->isVisible());
  delete edit;  // the label goes with its control
  EXPECT_TRUE(window.findChildren<QLabel*>().isEmpty());
}

// ---- What the three typing controls share ----

// How a test reaches the text of each control the user types into.
template <typename Control>
struct Typing {
  static QWidget* Target(Control* control) { return control; }
  static void ToEnd(Control* control) { control->end(false); }
  static void SelectAll(Control* control) { control->selectAll(); }
};
template <>
struct Typing<TXbMemo> {
  static QWidget* Target(TXbMemo* control) { return control; }
  static void ToEnd(TXbMemo* control) { control->moveCursor(QTextCursor::End); }
  static void SelectAll(TXbMemo* control) { control->selectAll(); }
};
template <>
struct Typing<TXbComboBox> {
  static QWidget* Target(TXbComboBox* control) { return control->lineEdit(); }
  static void ToEnd(TXbComboBox* control) { control->lineEdit()->end(false); }
  static void SelectAll(TXbComboBox* control) { control->lineEdit()->selectAll(); }
};

template <typename Control>
class TypingControls : public Controls {};
using TypingControlTypes = ::testing::Types<TXbEdit, TXbMemo, TXbComboBox>;
TYPED_TEST_SUITE(TypingControls, TypingControlTypes);

TYPED_TEST(TypingControls, ARefusedValueStaysForTheUserWhoNeverLeftAndACorrectedOneIsStored) {
  TypeParam* control = this->template Bind<TypeParam>("NAME");
  std::vector<std::string> seen;
  control->OnEnter = [&] { seen.push_back("enter"); };
  control->OnExit = [&] { seen.push_back("exit:" + this->Current("NAME")); };
  QWidget* target = Typing<TypeParam>::Target(control);
  this->Focus(control);
  Typing<TypeParam>::ToEnd(control);
  this->Type(target, QString::fromUtf8("Ж"));
  this->LeaveToOther();
  EXPECT_EQ(this->Messages(),
            (std::vector<std::string>{"The character \"Ж\" cannot be stored in \"NAME\": Kestrane's tables have no "
                                      "such character. Please type it differently."}));
  EXPECT_EQ(this->Current("NAME"), "alpha");
  EXPECT_EQ(control->Text(), QString::fromUtf8("alphaЖ"));
  EXPECT_EQ(this->data.State(), TDataSetState::dsEdit);
  // The focus comes back to the control: the user has not left it, so
  // neither Exit nor a second Enter runs.
  QApplication::processEvents();
  EXPECT_TRUE(control->hasFocus());
  EXPECT_EQ(seen, (std::vector<std::string>{"enter"}));

  Typing<TypeParam>::SelectAll(control);
  this->Type(target, QStringLiteral("Zed"));
  this->LeaveToOther();
  EXPECT_EQ(this->Current("NAME"), "Zed");
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "exit:Zed"}));
  EXPECT_EQ(this->ui.boxes.size(), 1u);
}

TYPED_TEST(TypingControls, AControlTheFocusPassesOnItsWayBackToARefusedValueRunsNoEnterOrExit) {
  TypeParam* refusing = this->template Bind<TypeParam>("NAME");
  TypeParam* next = this->template Bind<TypeParam>("STATE");
  std::vector<std::string> seen;
  next->OnEnter = [&] { seen.push_back("enter"); };
  next->OnExit = [&] { seen.push_back("exit"); };
  this->Focus(refusing);
  Typing<TypeParam>::ToEnd(refusing);
  this->Type(Typing<TypeParam>::Target(refusing), QString::fromUtf8("Ж"));
  this->Focus(next);
  EXPECT_TRUE(refusing->hasFocus());
  EXPECT_EQ(this->ui.boxes.size(), 1u);
  EXPECT_TRUE(seen.empty());

  // Once the value is corrected, the next control is entered and left as
  // usual.
  Typing<TypeParam>::SelectAll(refusing);
  this->Type(Typing<TypeParam>::Target(refusing), QStringLiteral("Zed"));
  this->Focus(next);
  EXPECT_TRUE(next->hasFocus());
  this->LeaveToOther();
  EXPECT_EQ(seen, (std::vector<std::string>{"enter", "exit"}));
  EXPECT_EQ(this->Current("NAME"), "Zed");
  EXPECT_EQ(this->ui.boxes.size(), 1u);
}

TYPED_TEST(TypingControls, EscapeTakesBackTheTyping) {
  TypeParam* control = this->template Bind<TypeParam>("NAME");
  QWidget* target = Typing<TypeParam>::Target(control);
  this->Focus(control);
  Typing<TypeParam>::ToEnd(control);
  QTest::keyClicks(target, "xyz");
  EXPECT_EQ(control->Text(), "alphaxyz");
  QTest::keyClick(target, Qt::Key_Escape);
  EXPECT_EQ(control->Text(), "alpha");
  this->LeaveToOther();
  this->data.Next();
  EXPECT_EQ(this->Stored(0, Controls::kName), "alpha");
  EXPECT_EQ(this->data.posts, 0);
}

// ---- Memo ----

TEST_F(Controls, AMemoShowsLinesAndStoresThemWithCarriageReturns) {
  TXbMemo* memo = Bind<TXbMemo>("NOTES");
  EXPECT_EQ(memo->Text(), "line one\nline two");
  Focus(memo);
  memo->moveCursor(QTextCursor::End);
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::keyClicks(memo, "<i>three</i>");
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  data.Next();
  EXPECT_EQ(Stored(0, kNotes), "line one\r\nline two\r\n<i>three</i>");
  EXPECT_EQ(memo->Text(), "");
  data.Prior();
  EXPECT_EQ(memo->Text(), "line one\nline two\n<i>three</i>");
  EXPECT_EQ(data.posts, 1);
}

// ---- Check box ----

TEST_F(Controls, ACheckBoxWritesItsValueTextsAndFollowsTheRow) {
  TXbCheckBox* box = Bind<TXbCheckBox>("FLAG");
  box->setText("Petitioner");
  box->SetValueChecked("X");
  box->SetValueUnchecked("  ");
  EXPECT_TRUE(box->isChecked());  // "X"
  data.Next();
  EXPECT_FALSE(box->isChecked());  // "  "
  data.Next();
  EXPECT_FALSE(box->isChecked());  // empty

  // A click stores the value text at once.
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(Current("FLAG"), "X");
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_EQ(Current("FLAG"), "  ");
  QTest::keyClick(box, Qt::Key_Space);
  data.First();
  EXPECT_EQ(Stored(2, kFlag), "X");
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(Stored(0, kFlag), "X");
  EXPECT_EQ(data.posts, 1);

  // Several accepted texts, letter case aside; the first is written.
  box->SetValueChecked("yes;Y");
  data.Edit();
  data.FieldByName("FLAG").SetAsString("y");
  EXPECT_TRUE(box->isChecked());

  box->SetReadOnly(true);
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(Current("FLAG"), "y");
}

TEST_F(Controls, ACheckBoxOnALogicalField) {
  TXbCheckBox* box = Bind<TXbCheckBox>("DONE");
  EXPECT_FALSE(box->isChecked());  // no value
  EXPECT_TRUE(box->SetChecked(true));
  EXPECT_TRUE(data.FieldByName("DONE").AsBoolean());
  data.Post();
  data.Next();
  EXPECT_FALSE(box->isChecked());
  data.Prior();
  EXPECT_TRUE(box->isChecked());
}

// ---- Radio group ----

TEST_F(Controls, ARadioGroupWritesItsValuesAndFollowsTheRow) {
  TXbRadioGroup* group = Bind<TXbRadioGroup>("DIVSEP");
  group->setTitle("Status");
  group->SetItems({"separated", "divorced", "N/A"});
  group->SetValues({"separated", "divorced", " "});
  group->SetColumns(3);
  group->setGeometry(10, 10, 420, 60);
  QApplication::processEvents();  // lays the buttons out
  EXPECT_EQ(group->ItemIndex(), 1);  // "divorced"
  data.Next();
  EXPECT_EQ(group->ItemIndex(), 2);  // a blank reads back empty: N/A
  data.Next();
  EXPECT_EQ(group->ItemIndex(), -1);  // "other" is no item
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(group->Button(i)->isChecked());

  // The user's choice goes into the field at once and the row is posted
  // when the user moves on; the rows passed on the way keep their values.
  data.First();
  ClickRadio(group->Button(0));
  EXPECT_EQ(Current("DIVSEP"), "separated");
  data.Next();
  EXPECT_EQ(group->ItemIndex(), 2);
  data.Next();
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_EQ(data.posts, 1);
  EXPECT_EQ(Stored(0, kDivsep), "separated");
  EXPECT_EQ(Stored(1, kDivsep), "");
  EXPECT_EQ(Stored(2, kDivsep), "other");

  // A change of the row by the program, and its cancellation, show.
  data.Edit();
  data.FieldByName("DIVSEP").SetAsString("divorced");
  EXPECT_EQ(group->ItemIndex(), 1);
  data.Cancel();
  EXPECT_EQ(group->ItemIndex(), -1);

  // Choosing as the user would (a window's default choice) stores too.
  EXPECT_TRUE(group->SetItemIndex(2));
  EXPECT_EQ(Current("DIVSEP"), " ");
  data.Post();
  EXPECT_EQ(Stored(2, kDivsep), " ");

  // Buttons stand in three columns.
  EXPECT_LT(group->Button(0)->x(), group->Button(1)->x());
  EXPECT_LT(group->Button(1)->x(), group->Button(2)->x());
}

TEST_F(Controls, ARadioGroupWithoutValuesStoresTheCaption) {
  TXbRadioGroup* group = Bind<TXbRadioGroup>("STATE");
  group->SetItems({"Ohio", "Texas", "N/A"});
  group->SetColumns(2);
  group->setGeometry(10, 10, 300, 90);
  QApplication::processEvents();
  EXPECT_EQ(group->ItemIndex(), 0);
  // Filled column by column: two in the first, one in the second.
  EXPECT_EQ(group->Button(1)->x(), group->Button(0)->x());
  EXPECT_GT(group->Button(2)->x(), group->Button(0)->x());
  ClickRadio(group->Button(2));
  data.Post();
  EXPECT_EQ(Stored(0, kState), "N/A");
  group->SetReadOnly(true);
  ClickRadio(group->Button(1));
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
}

// ---- Combo box ----

TEST_F(Controls, AComboBoxWritesItsChoiceAndFollowsTheRowOnEveryScrollAndChange) {
  TXbComboBox* combo = Bind<TXbComboBox>("STATE");
  combo->SetStyle(platform::TComboStyle::csDropDownList);
  combo->SetItems({"New York", "Ohio ", "Texas", "Utah"});
  EXPECT_EQ(combo->currentIndex(), 1);  // "Ohio" is the item "Ohio "

  // The user picks another state on the first row: it goes into the field
  // and is posted with that row only.
  Focus(combo);
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(combo->currentText(), "New York");
  EXPECT_EQ(Current("STATE"), "New York");
  data.Next();
  EXPECT_EQ(combo->currentText(), "Texas");  // the second row's own state
  data.Next();
  EXPECT_EQ(combo->currentText(), "Utah");
  data.Prior();
  EXPECT_EQ(combo->currentText(), "Texas");
  EXPECT_EQ(data.posts, 1);
  EXPECT_EQ(Stored(0, kState), "New York");
  EXPECT_EQ(Stored(1, kState), "Texas");
  EXPECT_EQ(Stored(2, kState), "Utah");

  // Choosing "Ohio " on the second row stores it with its blank; leaving
  // the row unchanged elsewhere posts nothing more.
  EXPECT_TRUE(combo->SetText("Ohio "));
  data.Last();
  EXPECT_EQ(Stored(1, kState), "Ohio ");
  EXPECT_EQ(combo->currentText(), "Utah");
  EXPECT_EQ(data.posts, 2);

  // A change by the program and a cancel.
  data.Edit();
  data.FieldByName("STATE").SetAsString("New York");
  EXPECT_EQ(combo->currentText(), "New York");
  data.Cancel();
  EXPECT_EQ(combo->currentText(), "Utah");

  // A text that is no item shows no choice in the list style.
  data.Edit();
  data.FieldByName("STATE").SetAsString("Atlantis");
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_FALSE(combo->SetText("Atlantis"));
  data.Cancel();
}

TEST_F(Controls, ADropDownComboBoxTakesTypedText) {
  TXbComboBox* combo = Bind<TXbComboBox>("STATE");
  // Switched to a list and back, the box has a new line edit: typing into
  // that one is followed as well.
  combo->SetStyle(platform::TComboStyle::csDropDownList);
  combo->SetStyle(platform::TComboStyle::csDropDown);
  combo->SetStyle(platform::TComboStyle::csDropDown);
  combo->SetItems({"New York", "Ohio ", "Texas"});
  data.Last();
  EXPECT_EQ(combo->currentIndex(), -1);
  EXPECT_EQ(combo->currentText(), "Utah");  // shown as stored
  EXPECT_EQ(combo->lineEdit()->maxLength(), 20);
  Focus(combo);
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), "Vermont");
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  data.First();
  EXPECT_EQ(Stored(2, kState), "Vermont");
  EXPECT_EQ(combo->currentText(), "Ohio ");
}

// ---- List box ----

TEST_F(Controls, AListBoxWritesTheSelectedItemAndFollowsTheRow) {
  TXbListBox* list = Bind<TXbListBox>("STATE");
  list->SetItems({"Ohio", "Texas", "Utah"});
  EXPECT_EQ(list->ItemIndex(), 0);
  data.Next();
  EXPECT_EQ(list->ItemIndex(), 1);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
  EXPECT_EQ(Current("STATE"), "Utah");
  data.Next();
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(Stored(1, kState), "Utah");
  EXPECT_EQ(data.posts, 1);
  data.Edit();
  data.FieldByName("STATE").SetAsString("Nowhere");
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  data.Cancel();
  EXPECT_EQ(list->ItemIndex(), 2);
}

// ---- Failures ----

TEST_F(Controls, AChoiceTheFieldRefusesIsShownAsTheRowHoldsIt) {
  data.FieldByName("STATE").OnValidate = [](platform::TField&) {
    throw platform::EDatabaseError("The state is settled");
  };
  auto* check = Bind<TXbCheckBox>("STATE");
  check->SetValueChecked("Ohio");
  check->SetValueUnchecked("Texas");
  auto* radio = Bind<TXbRadioGroup>("STATE");
  radio->SetItems({"Ohio", "Texas"});
  radio->setGeometry(10, 10, 200, 80);
  auto* list = Bind<TXbListBox>("STATE");
  list->SetItems({"Ohio", "Texas"});
  list->setGeometry(10, 100, 200, 80);
  auto* combo = Bind<TXbComboBox>("STATE");
  combo->SetStyle(platform::TComboStyle::csDropDownList);
  combo->SetItems({"Ohio", "Texas"});
  QApplication::processEvents();
  struct Case {
    const char* what;
    std::function<void()> choose;
    std::function<bool()> showsOhio;
  };
  const Case cases[] = {
      {"check box", [&] { QTest::mouseClick(check, Qt::LeftButton); }, [&] { return check->isChecked(); }},
      {"radio group", [&] { ClickRadio(radio->Button(1)); }, [&] { return radio->ItemIndex() == 0; }},
      {"list box",
       [&] {
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
       },
       [&] { return list->ItemIndex() == 0; }},
      {"combo box",
       [&] {
         Focus(combo);
         QTest::keyClick(combo, Qt::Key_Down);
       },
       [&] { return combo->currentText() == "Ohio"; }},
  };
  for (const Case& c : cases) {
    ui.boxes.clear();
    c.choose();
    EXPECT_EQ(Messages(), std::vector<std::string>{"The state is settled"}) << c.what;
    EXPECT_EQ(Current("STATE"), "Ohio") << c.what;
    EXPECT_TRUE(c.showsOhio()) << c.what;
    data.Cancel();
  }
  EXPECT_EQ(data.posts, 0);
}

TEST_F(Controls, AFailedPostKeepsTheRowInEditWithTheUsersValues) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  TXbComboBox* combo = Bind<TXbComboBox>("STATE");
  combo->SetItems({"Ohio ", "Texas"});
  Focus(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "omega");
  combo->SetText("Texas");
  data.FailPost = [] { throw platform::EDatabaseError("Lock failed [Post]"); };
  EXPECT_THROW(data.Next(), platform::EDatabaseError);
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(edit->text(), "omega");
  EXPECT_EQ(combo->currentText(), "Texas");
  data.FailPost = nullptr;
  data.Next();
  EXPECT_EQ(Stored(0, kName), "omega");
  EXPECT_EQ(Stored(0, kState), "Texas");
}

TEST_F(Controls, ControlsOfAClosedDatasetShowNothingAndTakeNothing) {
  TXbEdit* edit = Bind<TXbEdit>("NAME");
  TXbRadioGroup* group = Bind<TXbRadioGroup>("DIVSEP");
  group->SetItems({"separated", "divorced"});
  data.Close();
  EXPECT_EQ(edit->text(), "");
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(group->ItemIndex(), -1);
  EXPECT_FALSE(group->SetItemIndex(0));
  data.Open();
  EXPECT_EQ(edit->text(), "alpha");
  EXPECT_EQ(group->ItemIndex(), 1);
  // A field name the dataset does not have binds nothing.
  edit->SetDataField("NOSUCH");
  EXPECT_EQ(edit->Field(), nullptr);
  EXPECT_TRUE(edit->isReadOnly());
}

}  // namespace
