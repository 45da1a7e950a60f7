/*
 * Shows the rows of a dataset's buffered window in a table view and turns the user's keys, clicks,
 * wheel turns and scroll-bar actions into moves of the dataset rather than scrolls of the view.
 * Link passes the dataset's events to the grid, which rebuilds its columns or rereads its rows;
 * Model reads each cell by making its row the active record for a moment; Delegate opens line
 * editors whose text reaches the field through WriteCell. syncing_ marks the moments when the grid
 * sets the view's current cell itself, so that no dataset move follows. commitFailed_ holds the
 * row still while a refused cell is opened again with the user's text.
 */
#include "platform/qt/db_grid.h"

#include <QAbstractTableModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

#include "platform/qt/number_validator.h"
#include "platform/qt/qt_text.h"

namespace platform {
namespace {

// Right and centre keep their alignment; left justify, and any value the switch does not name,
// fall through to left. Every case is centred vertically.
Qt::Alignment ToQt(TAlignment alignment) {
  switch (alignment) {
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

}  // namespace

// ---- The grid's data link: the dataset's window is the grid's rows ----

class TDBGrid::Link final : public TDataLink {
 public:
  explicit Link(TDBGrid& grid) : grid_(grid) {}

 protected:
  // Activation and a layout change both rebuild the shown columns before the rows are read again,
  // because ColumnField and the column widths depend on the dataset's fields.
  void ActiveChanged() override {
    grid_.BuildColumns();
    grid_.Refresh();
  }
  void LayoutChanged() override {
    grid_.BuildColumns();
    grid_.Refresh();
  }
  void DataSetChanged() override { grid_.Refresh(); }
  void DataSetScrolled(int) override { grid_.Refresh(); }
  void RecordChanged(TField*) override;
  void EditingChanged() override;
  // Writes an open cell editor's text into its field. Unlike WriteCell, it lets an error reach
  // whoever asked the link to update the data.
  void UpdateData() override { grid_.StoreEditor(); }

 private:
  TDBGrid& grid_;
};

// ---- The rows as a table model ----

class TDBGrid::Model final : public QAbstractTableModel {
 public:
  explicit Model(TDBGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

  // The rows are the link's record count (the buffered window), not the whole dataset. A valid
  // parent gets no rows because the table is flat.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_.link_->RecordCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(grid_.shown_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(ToQt(grid_.shown_[static_cast<std::size_t>(index.column())].Alignment));
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    TField* field = grid_.ColumnField(index.column());
    if (field == nullptr) return {};
    // A row of the window is read by making it the active row for a moment.
    TDataLink& link = *grid_.link_;
    // The active record is saved and restored, so reading any cell leaves the dataset's current
    // row where it was. The catch makes sure it is restored even when the field throws, and such a
    // cell shows "?".
    const int active = link.ActiveRecord();
    QString text;
    link.SetActiveRecord(index.row());
    try {
      // Blob fields never show their content, only "(MEMO)" or nothing when null. The display role
      // uses DisplayText, while the edit role uses Text, which is what an editor starts with.
      if (field->IsBlob())
        text = field->IsNull() ? QString() : QStringLiteral("(MEMO)");
      else
        text = AnsiToQString(role == Qt::DisplayRole ? field->DisplayText() : field->Text());
    } catch (...) {
      text = QStringLiteral("?");
    }
    link.SetActiveRecord(active);
    return text;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Vertical) {
      // Only the active row's header carries a mark, and every other row's header stays empty.
      if (role != Qt::DisplayRole || section != grid_.link_->ActiveRecord()) return {};
      // The current row's mark: editing, inserting, or just current.
      const TDataSet* dataSet = grid_.link_->DataSet();
      const TDataSetState state = dataSet != nullptr ? dataSet->State() : TDataSetState::dsInactive;
      if (state == TDataSetState::dsEdit) return QStringLiteral("I");
      if (state == TDataSetState::dsInsert) return QStringLiteral("*");
      return QStringLiteral("\u25B6");
    }
    if (section < 0 || section >= static_cast<int>(grid_.shown_.size())) return {};
    const TColumn& column = grid_.shown_[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ToQt(column.TitleAlignment));
    if (role != Qt::DisplayRole) return {};
    // A column without a title shows the field's display name, or the column's field name when no
    // field of that name is found.
    if (!column.Title.isEmpty()) return column.Title;
    const TField* field = grid_.ColumnField(section);
    return AnsiToQString(field != nullptr ? field->DisplayName() : column.FieldName);
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    // Only the active row's cells can be edited, and then only those CanEditCell allows.
    if (index.isValid() && index.row() == grid_.link_->ActiveRecord() && grid_.CanEditCell(index.column()))
      flags |= Qt::ItemIsEditable;
    return flags;
  }

  void Reset() {
    beginResetModel();
    endResetModel();
  }

  // Repaints one row and the whole vertical header, since the current-row mark may have moved or
  // changed. A row outside the window repaints only the header.
  void RowChanged(int row) {
    const int rows = rowCount({});
    if (rows == 0) return;
    if (row >= 0 && row < rows && columnCount({}) > 0) emit dataChanged(index(row, 0), index(row, columnCount({}) - 1));
    emit headerDataChanged(Qt::Vertical, 0, rows - 1);
  }

 private:
  TDBGrid& grid_;
};

void TDBGrid::Link::RecordChanged(TField*) { grid_.model_->RowChanged(ActiveRecord()); }

// The active row is repainted so that its mark follows the dataset's state.
void TDBGrid::Link::EditingChanged() {
  grid_.model_->RowChanged(ActiveRecord());
  // The dataset keeps its window while a row is edited: the grid asks again
  // for as many rows as it shows once the operation is over.
  if (!Editing()) QTimer::singleShot(0, &grid_, [grid = &grid_] { grid->FitRows(); });
}

// ---- The view: keys and clicks become moves of the dataset ----

class TDBGrid::GridView final : public QTableView {
 public:
  explicit GridView(TDBGrid& grid) : QTableView(&grid), grid_(grid) {}

  // Stores (without asking the model again) and closes an open editor.
  void CloseEditor(QWidget* editor) { closeEditor(editor, QAbstractItemDelegate::NoHint); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // One page is the number of rows in the window, at least 1, so a page key still moves when the
    // window is empty. Page keys move with any modifiers; the other keys here act only with the
    // modifiers tested.
    const int page = std::max(grid_.link_->BufferCount(), 1);
    TDataSet* dataSet = grid_.link_->DataSet();
    switch (event->key()) {
      case Qt::Key_Insert:
        if (mods == Qt::NoModifier) {
          grid_.InsertRow();
          return;
        }
        break;
      case Qt::Key_Delete:
        if (mods == Qt::ControlModifier) {
          grid_.DeleteRow();
          return;
        }
        break;
      case Qt::Key_Up:
        if (mods == Qt::NoModifier) {
          grid_.Move(-1);
          return;
        }
        break;
      case Qt::Key_Down:
        if (mods == Qt::NoModifier) {
          grid_.Move(1);
          return;
        }
        break;
      case Qt::Key_PageUp:
        grid_.Move(-page);
        return;
      case Qt::Key_PageDown:
        grid_.Move(page);
        return;
      case Qt::Key_Home:
      case Qt::Key_End:
        if (mods == Qt::ControlModifier) {
          grid_.MoveToEnd(event->key() == Qt::Key_End);
          return;
        }
        break;
      case Qt::Key_Escape:
        // While an editor is open, Escape goes to the base, which closes the editor. Only an
        // Escape outside an editor cancels the row's edit.
        if (state() != EditingState && grid_.link_->Editing()) {
          RunGuarded([dataSet] { dataSet->Cancel(); });
          return;
        }
        break;
      default: break;
    }
    QTableView::keyPressEvent(event);
  }

  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    // The base stores a cell being edited before the current cell changes;
    // Tab and Enter store it before the current cell is changed at all.  A
    // cell refused either way keeps the row until the cell is open again
    // with the user's text (Reopen).
    QTableView::currentChanged(current, previous);
    // The grid itself set the current cell (Refresh, SyncCurrent, Reopen), so the dataset stays
    // where it is.
    if (grid_.syncing_) return;
    // A click on another row moves the dataset by the difference: active row 2, clicked row 5
    // gives MoveBy(3). SyncCurrent then puts the view back on the row the dataset really reached.
    if (!grid_.commitFailed_ && current.isValid() && current.row() != grid_.link_->ActiveRecord())
      grid_.Move(current.row() - grid_.link_->ActiveRecord());
    grid_.SyncCurrent();
  }

  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    // Only the triggers that open an editor are examined here; every other call goes straight to
    // the base.
    const bool opens = trigger == AllEditTriggers || (editTriggers() & trigger) != 0;
    if (!opens || grid_.syncing_ || state() == EditingState || !index.isValid())
      return QTableView::edit(index, trigger, event);
    TDataLink& link = *grid_.link_;
    // A cell outside the active row, or one that cannot be edited, refuses to open. The row must
    // first be made current by a move.
    if (index.row() != link.ActiveRecord() || !grid_.CanEditCell(index.column())) return false;
    if (!link.Editing()) {
      // The row enters edit mode before the cell opens.
      if (!RunGuarded([&link] { link.Edit(); }) || !link.Editing()) return false;
    }
    // Edit mode may have rebuilt the rows (a first row inserted).
    const QModelIndex cell = model()->index(link.ActiveRecord(), index.column());
    return QTableView::edit(cell, trigger, event);
  }

  void wheelEvent(QWheelEvent* event) override {
    // Each 120 units of vertical angle delta moves one row, and turning the wheel away from the
    // user moves back: a delta of 240 gives Move(-2). Smaller deltas round to zero and are
    // dropped. The event is accepted either way, so the view never scrolls itself.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0) grid_.Move(-steps);
    event->accept();
  }

  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    // Runs after the base has laid out the viewport, so the window is sized to the rows that now
    // fit.
    grid_.FitRows();
  }

 private:
  TDBGrid& grid_;
};

// ---- Cell editors: plain text, no more than the field holds ----

class TDBGrid::Delegate final : public QStyledItemDelegate {
 public:
  explicit Delegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  // The field's text length, when positive, caps the editor, and a number field gets a
  // NumberValidator. The editor and its column are remembered so that StoreEditor and CommitEditor
  // can reach the open cell.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    if (const TField* field = grid_.ColumnField(index.column())) {
      if (const int length = FieldTextLength(*field); length > 0) editor->setMaxLength(length);
      if (NumberShape shape = NumberShapeOf(field->DataSet(), field); shape.number) {
        shape.anyText = true;
        editor->setValidator(new NumberValidator(shape, editor));
      }
    }
    grid_.editor_ = editor;
    grid_.editorColumn_ = index.column();
    return editor;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
  }

  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    const QString text = static_cast<QLineEdit*>(editor)->text();
    // A stored cell closes normally. A refused one sets commitFailed_, so that currentChanged does
    // not move the dataset away, and is opened again with the same text.
    if (grid_.WriteCell(index.column(), text)) return;
    // The value stays for the user to correct.
    grid_.commitFailed_ = true;
    grid_.Reopen(index.column(), text);
  }

  void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
    // editor_ is cleared only when it is this editor, so a newer editor stays remembered.
    if (grid_.editor_ == editor) grid_.editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
  }

 private:
  TDBGrid& grid_;
};

// ---- TDBGrid ----

TDBGrid::TDBGrid(QWidget* parent)
    : QFrame(parent), link_(std::make_unique<Link>(*this)), model_(new Model(*this)), view_(new GridView(*this)),
      scrollBar_(new QScrollBar(Qt::Vertical, this)) {
  // The view and the grid's own vertical scroll bar sit side by side, with no margins.
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view_);
  layout->addWidget(scrollBar_);
  view_->setModel(model_);
  view_->setItemDelegate(new Delegate(*this));
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectItems);
  // Typing, the platform edit key or a double click opens a cell. A plain click only makes it
  // current.
  view_->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::DoubleClicked);
  // The rows are the dataset's window: the grid's own scroll bar moves the
  // dataset.
  view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows have one fixed height, because FitRows divides the viewport's height by it to size the
  // dataset's window.
  view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
  // The row header is made wide enough for the current-row mark.
  view_->verticalHeader()->setMinimumWidth(view_->fontMetrics().horizontalAdvance(QStringLiteral("W")) + 8);
  view_->setTabKeyNavigation(true);
  // actionTriggered fires only for the user's actions, so the setValue calls in UpdateScrollBar
  // move no rows.
  connect(scrollBar_, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(action); });
  UpdateScrollBar();
}

TDBGrid::~TDBGrid() {
  // The link first: the dataset must not reach a half-destroyed grid.
  link_->SetDataSource(nullptr);
}

void TDBGrid::SetDataSource(TDataSource* source) { link_->SetDataSource(source); }

TDataSource* TDBGrid::DataSource() const { return link_->DataSource(); }

QTableView* TDBGrid::View() const { return view_; }

// An empty list makes BuildColumns show one column per visible field.
void TDBGrid::SetColumns(std::vector<TColumn> columns) {
  columns_ = std::move(columns);
  BuildColumns();
  Refresh();
}

// Only the active row can hold editable cells, so only it needs repainting.
void TDBGrid::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  model_->RowChanged(link_->ActiveRecord());
}

int TDBGrid::RowCount() const { return model_->rowCount({}); }

int TDBGrid::CurrentRow() const { return RowCount() > 0 ? link_->ActiveRecord() : -1; }

QString TDBGrid::CellText(int row, int column) const {
  return model_->data(model_->index(row, column), Qt::DisplayRole).toString();
}

// Null when the dataset is missing or inactive, when the column is out of range, or when no field
// has the column's name.
TField* TDBGrid::ColumnField(int column) const {
  const TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active() || column < 0 || column >= static_cast<int>(shown_.size()))
    return nullptr;
  return dataSet->FindField(shown_[static_cast<std::size_t>(column)].FieldName);
}

bool TDBGrid::CanEditCell(int column) const {
  if (readOnly_ || column < 0 || column >= static_cast<int>(shown_.size())) return false;
  if (shown_[static_cast<std::size_t>(column)].ReadOnly) return false;
  const TField* field = ColumnField(column);
  TDataSet* dataSet = link_->DataSet();
  // dataSet is not null here, because ColumnField returned a field. Blob fields are never edited
  // in a cell.
  if (field == nullptr || field->ReadOnly || field->IsBlob() || !dataSet->CanModify()) return false;
  // Outside edit mode a cell opens only when the data source's AutoEdit lets it start edit mode.
  return link_->Editing() || link_->DataSource()->AutoEdit;
}

void TDBGrid::BuildColumns() {
  shown_ = columns_;
  if (shown_.empty() && link_->Active()) {
    const TDataSet* dataSet = link_->DataSet();
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
      const TField& field = dataSet->Fields(i);
      if (field.Visible) shown_.push_back({field.FieldName(), {}, 0, TAlignment::taLeftJustify,
                                           TAlignment::taLeftJustify, false});
    }
  }
  model_->Reset();
  // A column without its own width gets DisplayWidth times the average character width plus 8, at
  // most 400. DisplayWidth 20 at 7 pixels gives 148, and DisplayWidth 80 would give 568, so it
  // becomes 400. An unknown field counts as 10 characters.
  const int charWidth = view_->fontMetrics().averageCharWidth();
  for (int i = 0; i < static_cast<int>(shown_.size()); ++i) {
    int width = shown_[static_cast<std::size_t>(i)].Width;
    if (width <= 0) {
      const TField* field = ColumnField(i);
      width = std::min((field != nullptr ? field->DisplayWidth() : 10) * charWidth + 8, 400);
    }
    view_->setColumnWidth(i, width);
  }
}

void TDBGrid::Refresh() {
  // The rows are read again (a post, a scroll); the column the user is in
  // stays the current one.
  const int column = view_->currentIndex().column();
  // A model reset moves the view's current index, and syncing_ keeps that from moving the dataset.
  syncing_ = true;
  model_->Reset();
  syncing_ = false;
  SyncCurrent(column);
  UpdateScrollBar();
}

void TDBGrid::SyncCurrent(int column) {
  syncing_ = true;
  if (RowCount() > 0 && model_->columnCount({}) > 0) {
    // A negative column keeps the view's current column. With no current cell that is -1 again,
    // which the clamp turns into 0.
    if (column < 0) column = view_->currentIndex().column();
    column = std::clamp(column, 0, model_->columnCount({}) - 1);
    view_->setCurrentIndex(model_->index(link_->ActiveRecord(), column));
  }
  syncing_ = false;
}

void TDBGrid::FitRows() {
  const int height = view_->verticalHeader()->defaultSectionSize();
  // A viewport 200 pixels high with rows 22 pixels high gives 9 rows, and always at least 1.
  const int rows = std::max(1, view_->viewport()->height() / std::max(height, 1));
  link_->SetBufferCount(rows);
}

void TDBGrid::StoreCell(TField& field, const QString& text) {
  // An unchanged cell leaves the row unchanged.
  if (text == AnsiToQString(field.Text())) return;
  if (!link_->Editing()) link_->Edit();
  field.SetText(AnsiFromControl(text, &field));
}

bool TDBGrid::WriteCell(int column, const QString& text) {
  TField* field = ColumnField(column);
  // False when the column has no field or storing threw (RunGuarded).
  return field != nullptr && RunGuarded([this, field, &text] { StoreCell(*field, text); });
}

void TDBGrid::StoreEditor() {
  if (editor_ == nullptr) return;
  if (TField* field = ColumnField(editorColumn_)) StoreCell(*field, editor_->text());
}

// True when no cell is open. A refused text leaves the editor open, and Move, MoveToEnd and
// InsertRow then give up. CloseEditor does not ask the delegate to store a second time.
bool TDBGrid::CommitEditor() {
  if (editor_ == nullptr) return true;
  QLineEdit* editor = editor_;
  if (!WriteCell(editorColumn_, editor->text())) return false;
  view_->CloseEditor(editor);
  return true;
}

void TDBGrid::Reopen(int column, const QString& text) {
  // Deferred until the view has finished closing the refused editor. The current cell is set on
  // the active row without a dataset move.
  QTimer::singleShot(0, this, [this, column, text] {
    commitFailed_ = false;
    if (RowCount() == 0) return;
    const QModelIndex cell = model_->index(link_->ActiveRecord(), column);
    syncing_ = true;
    view_->setCurrentIndex(cell);
    syncing_ = false;
    // The one-argument edit calls the virtual edit with AllEditTriggers, so GridView::edit still
    // checks the row and enters edit mode. If no editor opens, the user's text is dropped.
    view_->QAbstractItemView::edit(cell);
    if (editor_ != nullptr) editor_->setText(text);
  });
}

bool TDBGrid::Move(int distance) {
  TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active()) return false;
  // An open cell is stored before any move, and a refused cell means no move at all. SyncCurrent
  // runs either way, so the view shows the row the dataset is on.
  const bool moved = CommitEditor() && RunGuarded([dataSet, distance] { dataSet->MoveBy(distance); });
  SyncCurrent();
  return moved;
}

bool TDBGrid::MoveToEnd(bool last) {
  TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active()) return false;
  const bool moved = CommitEditor() && RunGuarded([dataSet, last] { last ? dataSet->Last() : dataSet->First(); });
  SyncCurrent();
  return moved;
}

bool TDBGrid::InsertRow() {
  TDataSet* dataSet = link_->DataSet();
  // A read-only grid or an unmodifiable dataset inserts nothing.
  if (dataSet == nullptr || !link_->Active() || readOnly_ || !dataSet->CanModify()) return false;
  if (!CommitEditor()) return false;
  if (!RunGuarded([dataSet] { dataSet->Insert(); })) return false;
  // A new row is typed from its first column on, whatever column the row
  // before was current in.
  SyncCurrent(FirstEditableColumn());
  return true;
}

int TDBGrid::FirstEditableColumn() const {
  for (int column = 0; column < static_cast<int>(shown_.size()); ++column)
    if (CanEditCell(column)) return column;
  // Column 0 when no column can be edited.
  return 0;
}

bool TDBGrid::DeleteRow() {
  TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active() || readOnly_ || !dataSet->CanModify() || dataSet->IsEmpty())
    return false;
  // Whether a cell was open is taken before the delete, so the grid regains the focus even when
  // the editor is already gone by the time the delete returns.
  const bool cellOpen = editor_ != nullptr;
  // The user must confirm first. A refused confirmation or a failed delete leaves the row and its
  // open cell as they were.
  if (!DeleteConfirmed() || !RunGuarded([dataSet] { dataSet->Delete(); })) return false;
  // The row is gone: what its open cell held goes with it, and the grid
  // has the focus again.  A row that stays keeps the cell open with the
  // user's text.
  if (editor_ != nullptr) view_->CloseEditor(editor_);
  if (cellOpen) view_->setFocus(Qt::OtherFocusReason);
  return true;
}

bool TDBGrid::Numbered() const {
  // A filtered dataset's row numbers (where it has any) count the rows it
  // passes over too: they place no row among the rows shown.
  TDataSet* dataSet = link_->DataSet();
  // The current row's number must also lie between 1 and RecordCount.
  return dataSet != nullptr && link_->Active() && !dataSet->Filtered && dataSet->RecordCount() > 0 &&
         dataSet->RecNo() > 0 && dataSet->RecNo() <= dataSet->RecordCount();
}

void TDBGrid::UpdateScrollBar() {
  TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active() || dataSet->IsEmpty()) {
    scrollBar_->setRange(0, 0);
    scrollBar_->setEnabled(false);
    return;
  }
  scrollBar_->setEnabled(true);
  // With row numbers the bar spans every record: with 50 records and RecNo 10, the range is 0 to
  // 49, the value is 9 and a page is the visible rows. Without them it has three positions: 0 at
  // the start, 2 at the end, 1 anywhere between.
  if (Numbered()) {
    const int32_t count = dataSet->RecordCount();
    const int32_t recNo = dataSet->RecNo();
    scrollBar_->setRange(0, count - 1);
    scrollBar_->setPageStep(std::max(link_->BufferCount(), 1));
    scrollBar_->setValue(recNo - 1);
  } else {
    // Without row numbers: the top, somewhere between, the bottom.
    scrollBar_->setRange(0, 2);
    scrollBar_->setPageStep(1);
    scrollBar_->setValue(dataSet->Bof() ? 0 : dataSet->Eof() ? 2 : 1);
  }
}

void TDBGrid::ScrollBarAction(int action) {
  TDataSet* dataSet = link_->DataSet();
  if (dataSet == nullptr || !link_->Active()) return;
  const int page = std::max(link_->BufferCount(), 1);
  // Arrows and page clicks move like the keys, and the bar's ends go to the first or last row.
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: Move(1); break;
    case QAbstractSlider::SliderSingleStepSub: Move(-1); break;
    case QAbstractSlider::SliderPageStepAdd: Move(page); break;
    case QAbstractSlider::SliderPageStepSub: Move(-page); break;
    case QAbstractSlider::SliderToMinimum: MoveToEnd(false); break;
    case QAbstractSlider::SliderToMaximum: MoveToEnd(true); break;
    case QAbstractSlider::SliderMove: {
      const int target = scrollBar_->sliderPosition();
      // A drag to position 19 with RecNo 10 gives Move(10). Without row numbers, only the top or
      // the bottom position moves; the middle does nothing.
      if (Numbered()) {
        Move(target + 1 - dataSet->RecNo());
      } else if (target == 0 || target == 2) {
        MoveToEnd(target == 2);
      }
      break;
    }
    default: break;
  }
  UpdateScrollBar();
  // The slider snaps back to where the dataset really is, not where the user let go of it.
  scrollBar_->setSliderPosition(scrollBar_->value());
}

}  // namespace platform
