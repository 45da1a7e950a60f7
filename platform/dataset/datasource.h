// Data sources and data links: how data-aware controls follow a dataset.
// A data source connects one dataset to any number of data links (one per
// control) and passes the dataset's notifications on to them, then to its
// own events.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dataset/db_types.h"

namespace platform {

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  std::string Name;
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  // The dataset's state, or dsInactive without one.
  TDataSetState State() const { return state_; }
  // Whether controls put the dataset into edit mode when the user types.
  bool AutoEdit = true;
  // Puts the dataset into edit mode when AutoEdit allows and it browses.
  void Edit();

  // Every change of the current row's data or position (field: the field
  // that changed, or nullptr for the whole row).
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnStateChange;
  // At the start of every post, before the row is written.
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field, int info);
  void NotifyLinks(TDataEvent event, TField* field, int info);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* dataSet_ = nullptr;
  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The dataset is open.
  bool Active() const { return active_; }
  // The dataset is in edit or insert mode.
  bool Editing() const { return editing_; }
  // A read-only link never puts the dataset into edit mode.
  bool ReadOnly = false;
  // Rows this link shows at once; the dataset keeps at least as many.
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // The active row's place among the link's rows, and the rows held.
  int ActiveRecord() const;
  // Makes another of the held rows the active one, for reading it (a grid
  // paints its rows so); the link puts the active row back.
  void SetActiveRecord(int index);
  int RecordCount() const;
  // Puts the dataset into edit mode when allowed; whether it is editing.
  bool Edit();
  // Runs UpdateData (the dataset does so at the start of a post).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int distance) {
    (void)distance;
    DataSetChanged();
  }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field) { (void)field; }
  // Stores what the control holds into its field.
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateState();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
};

}  // namespace platform
