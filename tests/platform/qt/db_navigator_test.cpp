/*
 * Tests the record navigator bar against the dataset of the shared data-control fixture. An edit
 * box bound to NAME sits beside the bar, so each move or edit can be seen in its text. Tests
 * either drive the dataset directly or click buttons through Click, which pumps events so the bar
 * and the box catch up before anything is checked. They cover enabled states, posting on move,
 * insert, edit and cancel, confirmed and failing deletes, the BeforeAction and OnClick hooks
 * around failures, and button visibility and hints.
 */
#include "platform/qt/db_navigator.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "platform/qt/data_controls.h"
#include "tests/platform/qt/data_control_fixture.h"

namespace {

using platform::TDataSetState;
using platform::TDBNavigator;
using platform::TNavigateBtn;
using B = TNavigateBtn;

class Navigator : public testing_support::DataControlTest {
 protected:
  // The base SetUp must run first so that window, source and data exist before the navigator and
  // the edit are parented to and bound to them. The final processEvents lets both widgets show and
  // take their first state from the dataset.
  void SetUp() override {
    DataControlTest::SetUp();
    navigator = new TDBNavigator(&window);
    navigator->setGeometry(10, 300, 300, 25);
    navigator->SetDataSource(&source);
    navigator->show();
    edit = new platform::TXbEdit(&window);
    edit->setGeometry(10, 10, 200, 24);
    edit->SetDataSource(&source);
    edit->SetDataField("NAME");
    edit->show();
    QApplication::processEvents();
  }

  void Click(B button) {
    // The events pumped afterwards carry the button's effects to the edit box and to the other
    // buttons' enabled states.
    QTest::mouseClick(navigator->Button(button), Qt::LeftButton);
    QApplication::processEvents();
  }

  // The buttons that are enabled, in their order.
  std::vector<B> Enabled() const {
    std::vector<B> enabled;
    // Buttons are walked by casting each index from 0 to kNavigateButtons-1 to the enum, so the
    // expected lists in the tests must follow enum order.
    for (int i = 0; i < platform::kNavigateButtons; ++i)
      if (navigator->Button(static_cast<B>(i))->isEnabled()) enabled.push_back(static_cast<B>(i));
    return enabled;
  }

  TDBNavigator* navigator = nullptr;
  platform::TXbEdit* edit = nullptr;
};

TEST_F(Navigator, ButtonsAreEnabledByTheDatasetsState) {
  // On the first row.
  data.First();
  // On the first row First and Prior are off, and Post and Cancel are off while browsing.
  EXPECT_EQ(Enabled(), (std::vector<B>{B::nbNext, B::nbLast, B::nbInsert, B::nbDelete, B::nbEdit, B::nbRefresh}));
  data.Last();
  EXPECT_EQ(Enabled(), (std::vector<B>{B::nbFirst, B::nbPrior, B::nbInsert, B::nbDelete, B::nbEdit, B::nbRefresh}));
  // In edit state Post and Cancel come on, while Next, Last, Edit and Refresh go off; still on the
  // last row, First and Prior stay on.
  data.Edit();
  EXPECT_EQ(Enabled(),
            (std::vector<B>{B::nbFirst, B::nbPrior, B::nbInsert, B::nbDelete, B::nbPost, B::nbCancel}));
  data.Cancel();
  // The edit is cancelled before Close; the closed dataset then turns every button off.
  data.Close();
  EXPECT_TRUE(Enabled().empty());
}

TEST_F(Navigator, MovingPostsTheEditedRowAndTheControlsFollow) {
  Focus(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "omega");
  // Typing put the row into edit, so moving posts it once: posts becomes 1 and row 0 holds
  // "omega".
  Click(B::nbNext);
  EXPECT_EQ(data.posts, 1);
  EXPECT_EQ(Stored(0, kName), "omega");
  EXPECT_EQ(edit->text(), "beta");
  Click(B::nbLast);
  EXPECT_EQ(edit->text(), "gamma");
  Click(B::nbPrior);
  EXPECT_EQ(edit->text(), "beta");
  Click(B::nbFirst);
  EXPECT_EQ(edit->text(), "omega");
  // An unchanged row is not written again.
  EXPECT_EQ(data.posts, 1);
}

TEST_F(Navigator, InsertPostAndCancel) {
  // The cursor sits on row 1, so the inserted row lands at index 1 and the stored count grows from
  // 3 to 4.
  data.Next();
  Click(B::nbInsert);
  EXPECT_EQ(data.State(), TDataSetState::dsInsert);
  EXPECT_EQ(edit->text(), "");
  edit->SetText("new");
  Click(B::nbPost);
  EXPECT_EQ(data.StoredCount(), 4u);
  EXPECT_EQ(Stored(1, kName), "new");

  Click(B::nbEdit);
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  edit->SetText("changed");
  Click(B::nbCancel);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(edit->text(), "new");
  EXPECT_EQ(Stored(1, kName), "new");
}

TEST_F(Navigator, DeleteAsksFirst) {
  data.Next();
  // With Cancel answered, the question is shown but nothing is removed. With Ok, row 1 goes and
  // "gamma" moves up to index 1 and into the box.
  ui.answer = platform::MsgResult::Cancel;
  Click(B::nbDelete);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Delete record?"}));
  EXPECT_EQ(data.StoredCount(), 3u);
  ui.answer = platform::MsgResult::Ok;
  Click(B::nbDelete);
  EXPECT_EQ(data.StoredCount(), 2u);
  EXPECT_EQ(Stored(1, kName), "gamma");
  EXPECT_EQ(edit->text(), "gamma");
}

TEST_F(Navigator, ADeleteThatFailsKeepsTheRowAndWhatTheUserTypedInIt) {
  data.Next();
  Focus(edit);
  edit->selectAll();
  QTest::keyClicks(edit, "omega");
  ui.answer = platform::MsgResult::Ok;
  data.FailDelete = [] { throw platform::EDatabaseError("Record is locked by another user"); };
  // The failed delete shows both the question and the error. The row and the typed text survive,
  // and the later Next posts "omega" into row 1.
  Click(B::nbDelete);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Delete record?", "Record is locked by another user"}));
  EXPECT_EQ(data.StoredCount(), 3u);
  EXPECT_EQ(edit->text(), "omega");
  data.FailDelete = nullptr;
  Click(B::nbNext);
  EXPECT_EQ(Stored(1, kName), "omega");
  EXPECT_EQ(data.StoredCount(), 3u);
}

TEST_F(Navigator, AFailedActionShowsItsMessageAndTheEventsRunAroundIt) {
  std::vector<B> before, after;
  navigator->BeforeAction = [&](B b) {
    before.push_back(b);
    if (b == B::nbRefresh) throw platform::EAbort();
  };
  navigator->OnClick = [&](B b) { after.push_back(b); };
  edit->SetText("omega");
  data.FailPost = [] { throw platform::EDatabaseError("Lock failed [Post]"); };
  // BeforeAction sees every button, but OnClick only fires after an action succeeds. Next fails on
  // its post and the dataset stays in edit; Post then succeeds; Refresh is aborted by EAbort.
  Click(B::nbNext);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Lock failed [Post]"}));
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(edit->text(), "omega");
  data.FailPost = nullptr;
  Click(B::nbPost);
  navigator->BtnClick(B::nbRefresh);  // stopped by BeforeAction
  EXPECT_EQ(before, (std::vector<B>{B::nbNext, B::nbPost, B::nbRefresh}));
  EXPECT_EQ(after, (std::vector<B>{B::nbPost}));
  EXPECT_EQ(Stored(0, kName), "omega");
}

TEST_F(Navigator, VisibleButtonsAndHints) {
  navigator->SetVisibleButtons({B::nbPrior, B::nbNext, B::nbInsert, B::nbDelete});
  for (int i = 0; i < platform::kNavigateButtons; ++i) {
    const auto b = static_cast<B>(i);
    const bool shown = b == B::nbPrior || b == B::nbNext || b == B::nbInsert || b == B::nbDelete;
    EXPECT_EQ(navigator->Button(b)->isVisible(), shown) << i;
  }
  EXPECT_TRUE(navigator->Button(B::nbNext)->toolTip().isEmpty());
  navigator->SetShowHint(true);
  EXPECT_TRUE(navigator->Button(B::nbNext)->toolTip().contains("Next record"));
  // An empty entry keeps a button's default hint, so First still says "First record". The Prior
  // hint is escaped, so its tags appear as text.
  navigator->SetHints({"", "Previous <b>item</b>"});
  // A hint is shown as typed.
  EXPECT_TRUE(navigator->Button(B::nbPrior)->toolTip().contains("Previous &lt;b&gt;item&lt;/b&gt;"));
  EXPECT_TRUE(navigator->Button(B::nbFirst)->toolTip().contains("First record"));
}

}  // namespace
