// A click into a masked edit, then typing: the caret the click leaves and
// the value the field gets, for empty and partly or fully typed boxes.
#include "platform/qt/data_controls.h"

#include <gtest/gtest.h>

#include <QTest>

#include "tests/platform/qt/data_control_fixture.h"
#include "tests/platform/qt/qt_test_support.h"

namespace {

using platform::TXbEdit;

class MaskedEditClick : public testing_support::DataControlTest {};

using platform::testing::ClickAt;
using platform::testing::Named;
using platform::testing::Spot;

// Each case on a box of its own, 240 pixels wide (its text takes less than
// half of it), on a row whose field holds `held`.  The user clicks at the
// left and types `before` (when there is one), clicks where the case says,
// types `typed` and leaves the box; the row is posted.
TEST_F(MaskedEditClick, TypingAfterAClickFillsTheMaskFromTheFirstFreePlace) {
  struct Case {
    const char* field;
    const char* mask;  // empty: the field's own (a date field's date mask)
    const char* held;
    const char* before;
    ClickAt at;
    int caret;  // after the click
    const char* typed;
    const char* shown;
    Column column;
    const char* stored;  // as the row holds it (a date: its day number)
  };
  const Case cases[] = {
      // An empty box: the caret goes to its first position, wherever the
      // click lands.
      {"SSN", "000-00-0000;1;_", "", "", ClickAt::kLeft, 0, "123456789", "123-45-6789", kSsn, "123-45-6789"},
      {"SSN", "000-00-0000;1;_", "", "", ClickAt::kBlanks, 0, "123456789", "123-45-6789", kSsn, "123-45-6789"},
      {"SSN", "000-00-0000;1;_", "", "", ClickAt::kMiddle, 0, "123456789", "123-45-6789", kSsn, "123-45-6789"},
      {"SSN", "000-00-0000;1;_", "", "", ClickAt::kRight, 0, "123456789", "123-45-6789", kSsn, "123-45-6789"},
      {"BORN", "", "", "", ClickAt::kBlanks, 0, "06/20/2010", "06/20/2010", kBorn, "40349"},
      {"BORN", "", "", "", ClickAt::kMiddle, 0, "06/20/2010", "06/20/2010", kBorn, "40349"},
      {"BORN", "", "", "", ClickAt::kRight, 0, "06202010", "06/20/2010", kBorn, "40349"},
      // Partly typed, by the user or in the field: a click past what is
      // typed goes on after it (passing a literal).
      {"SSN", "000-00-0000;1;_", "", "123", ClickAt::kMiddle, 4, "456789", "123-45-6789", kSsn, "123-45-6789"},
      {"SSN", "000-00-0000;1;_", "", "12", ClickAt::kRight, 2, "3456789", "123-45-6789", kSsn, "123-45-6789"},
      {"BORN", "", "", "0620", ClickAt::kRight, 6, "2010", "06/20/2010", kBorn, "40349"},
      {"SSN", "000-00-0000;1;_", "123-45", "", ClickAt::kMiddle, 7, "6789", "123-45-6789", kSsn, "123-45-6789"},
      {"SSN", "000-00-0000;1;_", "12", "", ClickAt::kBlanks, 2, "3456789", "123-45-6789", kSsn, "123-45-6789"},
      // A click on a typed character stays there: typing replaces it.
      {"SSN", "000-00-0000;1;_", "123-45", "", ClickAt::kLeft, 0, "987654321", "987-65-4321", kSsn, "987-65-4321"},
      {"SSN", "000-00-0000;1;_", "123-45-6789", "", ClickAt::kLeft, 0, "9", "923-45-6789", kSsn, "923-45-6789"},
      // Without a mask the click is Qt's own.
      {"NAME", "", "ab", "", ClickAt::kRight, 2, "cd", "abcd", kName, "abcd"},
  };
  const std::size_t row = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " holding \"" << c.held << "\", typed \"" << c.before
                                    << "\", click " << Named(c.at) << ", then \"" << c.typed << "\"");
    data.First();
    data.MoveBy(static_cast<int>(row));
    data.Edit();
    data.FieldByName(c.field).SetText(c.held);
    data.Post();

    auto box = std::make_unique<TXbEdit>(&window);
    box->setGeometry(10, 10, 240, 28);
    box->SetEditMask(c.mask);
    box->SetDataSource(&source);
    box->SetDataField(c.field);
    box->show();
    if (*c.before != '\0') {
      QTest::mouseClick(box.get(), Qt::LeftButton, {}, Spot(*box, ClickAt::kLeft));
      QTest::keyClicks(box.get(), c.before);
    }
    QTest::mouseClick(box.get(), Qt::LeftButton, {}, Spot(*box, c.at));
    ASSERT_EQ(QApplication::focusWidget(), box.get());
    EXPECT_EQ(box->cursorPosition(), c.caret) << box->displayText().toStdString();
    QTest::keyClicks(box.get(), c.typed);
    EXPECT_EQ(box->displayText().toStdString(), c.shown);
    LeaveToOther();
    if (!Messages().empty()) {
      ADD_FAILURE() << "refused: " << Messages().front();
      ui.boxes.clear();
      data.Cancel();
      continue;
    }
    data.Post();
    // Every case ends with a whole value, which the row holds as shown.
    EXPECT_EQ(Stored(row, c.column), c.stored);
    EXPECT_EQ(data.FieldByName(c.field).Text(), c.shown);
    EXPECT_EQ(box->displayText().toStdString(), c.shown);
  }
}

}  // namespace
