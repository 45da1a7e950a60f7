// A grid over the rows of a dataset: one line per row of the dataset's
// window (as many as the grid shows), one column per field, the current row
// marked.  Moving to another row posts the row being edited when it was
// changed (and drops it otherwise), as every move of the dataset does.
//
// Keys: the arrows, Page Up and Page Down move through the rows (Ctrl+Home
// and Ctrl+End to the first and last); typing, F2 or a double click edits a
// cell of the current row; Escape takes back a row's changes; Insert adds a
// row before the current one, typed from its first column; Ctrl+Delete
// deletes the current row after asking "Delete record?".
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "platform/qt/field_link.h"

class QScrollBar;
class QTableView;
class QLineEdit;

namespace platform {

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

struct TColumn {
  std::string FieldName;
  QString Title;  // empty: the field's display name
  int Width = 0;  // in pixels; 0: from the field's display width
  TAlignment Alignment = TAlignment::taLeftJustify;
  TAlignment TitleAlignment = TAlignment::taLeftJustify;
  bool ReadOnly = false;
};

class TDBGrid : public QFrame, public TDeleteConfirmation {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  // The columns; none: one for each visible field.
  void SetColumns(std::vector<TColumn> columns);
  const std::vector<TColumn>& Columns() const { return columns_; }
  // A read-only grid neither edits, inserts nor deletes.
  void SetReadOnly(bool readOnly);
  bool ReadOnly() const { return readOnly_; }

  // The table the rows are shown in (for its colours and fonts).
  QTableView* View() const;
  QScrollBar* ScrollBar() const { return scrollBar_; }
  // The rows shown, the current one's place among them, and a cell's text.
  int RowCount() const;
  int CurrentRow() const;
  QString CellText(int row, int column) const;

  // What Insert and Ctrl+Delete do; false when nothing was done.
  bool InsertRow();
  bool DeleteRow();

 private:
  class Link;
  class Model;
  class GridView;
  class Delegate;
  friend class Link;
  friend class Model;
  friend class GridView;
  friend class Delegate;

  TField* ColumnField(int column) const;
  bool CanEditCell(int column) const;
  // The first column whose cells the user may edit (0 when none).
  int FirstEditableColumn() const;
  // Moves the dataset by rows; false when the move failed or an open cell
  // could not be stored.
  bool Move(int distance);
  // To the first or the last row, the same way.
  bool MoveToEnd(bool last);
  // Stores an open cell editor's text into its field.
  bool CommitEditor();
  void StoreEditor();
  // Stores a cell's text (the row enters edit mode first); WriteCell shows
  // a failure's message and answers false.
  void StoreCell(TField& field, const QString& text);
  bool WriteCell(int column, const QString& text);
  void Reopen(int column, const QString& text);
  void BuildColumns();
  void Refresh();
  void SyncCurrent(int column = -1);
  // The dataset's row numbers place the current row among its rows.
  bool Numbered() const;
  void UpdateScrollBar();
  void ScrollBarAction(int action);
  void FitRows();

  std::unique_ptr<Link> link_;
  Model* model_;
  GridView* view_;
  QScrollBar* scrollBar_;
  std::vector<TColumn> columns_;
  std::vector<TColumn> shown_;  // the columns in use
  bool readOnly_ = false;
  bool syncing_ = false;
  bool commitFailed_ = false;
  QPointer<QLineEdit> editor_;
  int editorColumn_ = -1;
};

}  // namespace platform
