#include "platform/qt/db_grid.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QTest>

#include "tests/platform/qt/data_control_fixture.h"

namespace {

using platform::TDataSetState;
using platform::TDBGrid;

class Grid : public testing_support::DataControlTest {
 protected:
  void SetUp() override {
    DataControlTest::SetUp();
    grid = new TDBGrid(&window);
    grid->setGeometry(10, 10, 460, 240);
    grid->SetColumns({{"NAME", {}, 0}, {"STATE", QStringLiteral("State"), 0}, {"QTY", {}, 0}});
    grid->SetDataSource(&source);
    grid->show();
    QApplication::processEvents();
    Focus(grid->View());
  }

  QTableView* View() const { return grid->View(); }
  // The mark beside the current row.
  std::string HeaderMark() const {
    return View()->model()->headerData(grid->CurrentRow(), Qt::Vertical).toString().toStdString();
  }

  // A key pressed where the focus is: the grid, or the box of the cell
  // being edited.
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus != nullptr ? focus : View(), static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
  }

  // The names the grid shows, top to bottom.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int row = 0; row < grid->RowCount(); ++row) names.push_back(grid->CellText(row, 0).toStdString());
    return names;
  }

  // Types into the current cell: the first character opens its editor.
  void TypeIntoCell(const QString& text) {
    QTest::keyClicks(View(), text.left(1));
    QApplication::processEvents();
    ASSERT_NE(View()->focusWidget(), View()) << "no cell editor opened";
    QTest::keyClicks(QApplication::focusWidget(), text.mid(1));
  }

  TDBGrid* grid = nullptr;
};

TEST_F(Grid, ShowsTheRowsWithTheirTitlesAndFollowsTheDataset) {
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(grid->CellText(1, 1), "Texas");
  EXPECT_EQ(grid->CellText(2, 2), "5");
  auto* model = View()->model();
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "NAME");
  EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "State");
  EXPECT_EQ(grid->CurrentRow(), 0);
  data.Last();
  EXPECT_EQ(grid->CurrentRow(), 2);
  EXPECT_EQ(View()->currentIndex().row(), 2);
  // The keys move the dataset.
  Key(Qt::Key_Up);
  EXPECT_EQ(Current("NAME"), "beta");
  Key(Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(Current("NAME"), "alpha");
  Key(Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Current("NAME"), "gamma");
  // A click on a row makes it current.
  QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, View()->visualRect(model->index(0, 1)).center());
  EXPECT_EQ(Current("NAME"), "alpha");
  EXPECT_EQ(data.posts, 0);
  // Each column's width comes from its field.
  EXPECT_GT(View()->columnWidth(0), View()->columnWidth(2) / 2);
}

// A click on a cell of another row, with this row in edit, posts this row
// and opens the clicked cell: typing lands in the cell the user clicked, in
// the dataset as it is edited (in edit, or browsing), by mouse or by keys.
TEST_F(Grid, TypingLandsInTheCellClickedOnAnotherRow) {
  for (const bool editing : {true, false}) {
    SCOPED_TRACE(editing ? "from a row in edit" : "from a row browsed");
    data.First();
    if (editing) data.Edit();
    auto* model = View()->model();
    QTest::mouseClick(View()->viewport(), Qt::LeftButton, {}, View()->visualRect(model->index(2, 1)).center());
    QApplication::processEvents();
    ASSERT_EQ(Current("NAME"), "gamma");
    EXPECT_EQ(View()->currentIndex().column(), 1);
    TypeIntoCell(editing ? "Ohio" : "Utah");
    Key(Qt::Key_Return);
    Key(Qt::Key_Up);
    EXPECT_EQ(Stored(2, kName), "gamma");
    EXPECT_EQ(Stored(2, kState), editing ? "Ohio" : "Utah");
  }
}

TEST_F(Grid, TypedCellsGoIntoTheRowAndARowChangePostsIt) {
  TypeIntoCell("omega");
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(HeaderMark(), "I");
  Key(Qt::Key_Down);  // from the editor's box: the grid stores, then moves
  EXPECT_EQ(data.posts, 1);
  EXPECT_EQ(Stored(0, kName), "omega");
  EXPECT_EQ(Current("NAME"), "beta");
  EXPECT_EQ(grid->CellText(0, 0), "omega");

  // A cell opened and left as it was leaves the row unwritten.
  Key(Qt::Key_F2);
  Key(Qt::Key_Down);
  EXPECT_EQ(data.posts, 1);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);

  // Escape takes the typing back, and a second Escape the row's changes.
  TypeIntoCell("zzz");
  Key(Qt::Key_Escape);
  EXPECT_EQ(grid->CellText(2, 0), "gamma");
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  Key(Qt::Key_Escape);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Current("NAME"), "gamma");
  EXPECT_EQ(data.posts, 1);
}

TEST_F(Grid, ACellTakesNoMoreThanItsFieldAndNumbersAreChecked) {
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  TypeIntoCell("x");
  // "x" is no whole number: the field refuses it with its message, the
  // row stays where it is with the user's text in the cell.
  Key(Qt::Key_Down);
  EXPECT_EQ(Current("NAME"), "alpha");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "\"x\" cannot be stored in \"QTY\": it takes a number, such as 12.");
  QApplication::processEvents();
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "x");
  editor->setText("12");
  Key(Qt::Key_Down);
  EXPECT_EQ(Stored(0, kQty), "12");

  Key(Qt::Key_Left);
  Key(Qt::Key_Left);
  Key(Qt::Key_F2);
  editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->maxLength(), 20);
}

TEST_F(Grid, ACellTheFieldRefusesKeepsTheRowWhereverTheUserGoes) {
  data.Next();
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  TypeIntoCell("x");
  QScrollBar* bar = grid->ScrollBar();
  // Where a part of the scroll bar is now.
  const auto part = [&](QStyle::SubControl control) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, control, bar);
  };
  // The user takes the handle with the mouse and drags it to `to` along
  // the groove (partway, or to either end).
  const auto drag = [&](double to) {
    const QPoint from = part(QStyle::SC_ScrollBarSlider).center();
    const QRect groove = part(QStyle::SC_ScrollBarGroove);
    const QPoint end(from.x(), groove.top() + static_cast<int>(to * groove.height()));
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, (from + end) / 2);
    QTest::mouseMove(bar, end);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, end);
  };
  const std::function<void()> moves[] = {
      [&] { Key(Qt::Key_Down); },
      [&] { drag(1.0); },
      [&] { drag(0.0); },
      [&] { drag(0.6); },
      // A click below the handle: a page on.
      [&] { QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddPage).center()); },
  };
  for (std::size_t i = 0; i < std::size(moves); ++i) {
    moves[i]();
    QApplication::processEvents();
    EXPECT_EQ(Messages().size(), i + 1) << i;
    EXPECT_EQ(Current("NAME"), "beta") << i;
    EXPECT_EQ(grid->CurrentRow(), 1) << i;
    EXPECT_EQ(bar->value(), 1) << i;
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << i;
    EXPECT_EQ(editor->text(), "x") << i;
  }
  EXPECT_EQ(data.posts, 0);
  EXPECT_EQ(Stored(1, kQty), "4");
}

TEST_F(Grid, InsertAddsARowBeforeTheCurrentOneAndTypingFillsIt) {
  data.Next();
  Key(Qt::Key_Insert);
  EXPECT_EQ(data.State(), TDataSetState::dsInsert);
  EXPECT_EQ(grid->CurrentRow(), 1);
  EXPECT_EQ(HeaderMark(), "*");
  TypeIntoCell("new");
  Key(Qt::Key_Down);
  EXPECT_EQ(data.StoredCount(), 4u);
  EXPECT_EQ(Stored(1, kName), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "new", "beta", "gamma"}));

  // A new row left untouched is dropped.
  Key(Qt::Key_Insert);
  Key(Qt::Key_Up);
  EXPECT_EQ(data.StoredCount(), 4u);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
}

// Insert from the last column of a row: the new row is typed from its
// first column, and a value a later cell refuses (Tab from the last column
// would go on to the next row) stays in the new row, which is neither
// dropped nor left for the row below.
TEST_F(Grid, InsertStartsAtTheFirstColumnAndARefusedCellStaysInTheNewRow) {
  data.Next();
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  ASSERT_EQ(View()->currentIndex().column(), 2);
  Key(Qt::Key_Insert);
  ASSERT_EQ(data.State(), TDataSetState::dsInsert);
  EXPECT_EQ(View()->currentIndex().column(), 0);
  TypeIntoCell("new");
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  ASSERT_EQ(View()->currentIndex().column(), 2);
  // Tab opened the cell's editor.
  ASSERT_NE(qobject_cast<QLineEdit*>(QApplication::focusWidget()), nullptr);
  QTest::keyClicks(QApplication::focusWidget(), "x");
  Key(Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(data.State(), TDataSetState::dsInsert);
  EXPECT_EQ(grid->CurrentRow(), 1);
  EXPECT_EQ(Current("NAME"), "new");
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "x");
  EXPECT_EQ(View()->currentIndex(), View()->model()->index(1, 2));
  editor->setText("7");
  Key(Qt::Key_Down);
  EXPECT_EQ(data.StoredCount(), 4u);
  EXPECT_EQ(Stored(1, kName), "new");
  EXPECT_EQ(Stored(1, kQty), "7");
  // The row the new one was inserted before keeps its own value.
  EXPECT_EQ(Stored(2, kName), "beta");
  EXPECT_EQ(Stored(2, kQty), "4");
}

TEST_F(Grid, CtrlDeleteDeletesTheCurrentRowOnlyWhenTheUserConfirms) {
  data.Next();
  ui.answer = platform::MsgResult::Cancel;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Delete record?"}));
  EXPECT_EQ(data.StoredCount(), 3u);
  ui.answer = platform::MsgResult::Ok;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(data.StoredCount(), 2u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "gamma"}));
  EXPECT_EQ(Current("NAME"), "gamma");

  // Delete alone does nothing to the row; without confirmation nothing is
  // asked.
  Key(Qt::Key_Delete);
  EXPECT_EQ(data.StoredCount(), 2u);
  grid->ConfirmDelete = false;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(data.StoredCount(), 1u);
  EXPECT_EQ(Messages().size(), 2u);
}

TEST_F(Grid, ADeleteThatFailsKeepsTheRowAndWhatTheUserTypedInIt) {
  data.Next();
  ui.answer = platform::MsgResult::Ok;
  data.FailDelete = [] { throw platform::EDatabaseError("Record is locked by another user"); };
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Delete record?", "Record is locked by another user"}));
  EXPECT_EQ(data.StoredCount(), 3u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(grid->CurrentRow(), 1);

  // A cell being typed into when the delete fails keeps its text, and the
  // row takes it when the user moves on.
  TypeIntoCell("omega");
  EXPECT_FALSE(grid->DeleteRow());
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text(), "omega");
  data.FailDelete = nullptr;
  Key(Qt::Key_Down);
  EXPECT_EQ(Stored(1, kName), "omega");
  EXPECT_EQ(data.StoredCount(), 3u);

  // A row that goes takes its open cell with it.
  TypeIntoCell("zzz");
  EXPECT_TRUE(grid->DeleteRow());
  QApplication::processEvents();
  EXPECT_EQ(QApplication::focusWidget(), View());
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "omega"}));
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
}

TEST_F(Grid, AReadOnlyGridNeitherEditsInsertsNorDeletes) {
  grid->SetReadOnly(true);
  QTest::keyClicks(View(), "abc");
  Key(Qt::Key_Insert);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data.StoredCount(), 3u);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(grid->InsertRow());
  EXPECT_FALSE(grid->DeleteRow());
  // A read-only column or a data source without automatic edit opens no
  // cell either.
  grid->SetReadOnly(false);
  grid->SetColumns({{"NAME", {}, 0, platform::TAlignment::taLeftJustify, platform::TAlignment::taLeftJustify, true}});
  Key(Qt::Key_F2);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  grid->SetColumns({{"NAME", {}, 0}});
  source.AutoEdit = false;
  Key(Qt::Key_F2);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  source.AutoEdit = true;
}

TEST_F(Grid, ShowsOnlyTheFilteredRowsAndChangesOnlyThem) {
  data.Accept = [this](std::size_t row) { return data.Stored(row, kState) != "Texas"; };
  data.Filtered = true;
  data.First();
  data.Refresh();
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha", "gamma"}));
  Key(Qt::Key_Down);
  EXPECT_EQ(Current("NAME"), "gamma");
  TypeIntoCell("delta");
  Key(Qt::Key_Up);
  EXPECT_EQ(Stored(2, kName), "delta");
  EXPECT_EQ(Stored(1, kName), "beta");
  // Without row numbers the scroll bar shows the top, the middle, the end.
  EXPECT_EQ(grid->ScrollBar()->maximum(), 2);
  EXPECT_EQ(grid->ScrollBar()->value(), 1);
  grid->ScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(grid->ScrollBar()->value(), 0);
  grid->ScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Current("NAME"), "delta");
  EXPECT_EQ(grid->ScrollBar()->value(), 2);
  // The delete takes the filtered row that is current, not its neighbour
  // in the table.
  ui.answer = platform::MsgResult::Ok;
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(data.StoredCount(), 2u);
  EXPECT_EQ(Stored(1, kName), "beta");
  EXPECT_EQ(Names(), (std::vector<std::string>{"alpha"}));
}

TEST_F(Grid, TheScrollBarFollowsAndMovesTheRow) {
  QScrollBar* bar = grid->ScrollBar();
  EXPECT_EQ(bar->maximum(), 2);
  EXPECT_EQ(bar->value(), 0);
  data.Next();
  EXPECT_EQ(bar->value(), 1);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Current("NAME"), "gamma");
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(Current("NAME"), "alpha");
  // A typed cell is posted before the bar moves the row.
  TypeIntoCell("moved");
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(Stored(0, kName), "moved");
  EXPECT_EQ(Current("NAME"), "beta");
}

}  // namespace
