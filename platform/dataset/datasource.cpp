/*
 * Connects one dataset to its data links and relays the dataset's events to them. A source
 * registers itself in the dataset's sources_ list, and each link registers itself in a source's
 * links_ through SetDataSource. The dataset calls DataEvent, which filters state changes, forwards
 * the event to every link through NotifyLinks and then runs the source's own handlers. Joining a
 * dataset, adding or removing a link and changing a link's buffer count each ask the dataset to
 * UpdateBufferCount. Both destructors detach their side, so neither keeps a dangling pointer to
 * the other.
 */
#include "platform/dataset/datasource.h"

#include <algorithm>

#include "platform/dataset/dataset.h"

namespace platform {

// ---- TDataSource ----

TDataSource::~TDataSource() {
  SetDataSet(nullptr);
  // Iterates a copy, because each SetDataSource(nullptr) calls RemoveLink, which erases that link
  // from links_.
  for (TDataLink* link : std::vector<TDataLink*>(links_)) link->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_ != nullptr) std::erase(dataSet_->sources_, this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->sources_.push_back(this);
  // Asks the new dataset to update its buffer count now that this source is in its list.
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
  // Rereads the state from the new dataset (dsInactive without one); the links hear of it only if
  // the state differs from state_.
  DataEvent(TDataEvent::deUpdateState, nullptr, 0);
}

void TDataSource::Edit() {
  if (AutoEdit && dataSet_ != nullptr && dataSet_->State() == TDataSetState::dsBrowse) dataSet_->Edit();
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
  if (event == TDataEvent::deUpdateState) {
    const TDataSetState state = dataSet_ != nullptr ? dataSet_->State() : TDataSetState::dsInactive;
    // The links see the opening only once it is complete.
    const TDataSetState shown = state == TDataSetState::dsOpening ? TDataSetState::dsInactive : state;
    // Repeated deUpdateState events with no visible change reach neither the links nor
    // OnStateChange.
    if (shown == state_) return;
    state_ = shown;
    NotifyLinks(event, field, info);
    if (OnStateChange) OnStateChange(*this);
    return;
  }
  // While inactive, which includes the whole of dsOpening, every other event is dropped.
  if (state_ == TDataSetState::dsInactive) return;
  NotifyLinks(event, field, info);
  // Handlers run after the links. Five events fire OnDataChange and deUpdateRecord fires
  // OnUpdateData; deCheckBrowseMode and deFocusControl reach the links only.
  switch (event) {
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
    case TDataEvent::deDataSetChange:
    case TDataEvent::deDataSetScroll:
    case TDataEvent::deLayoutChange:
      if (OnDataChange) OnDataChange(*this, field);
      break;
    case TDataEvent::deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field, int info) {
  // A handler may add or remove links.
  for (TDataLink* link : std::vector<TDataLink*>(links_))
    if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, field, info);
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  std::erase(links_, link);
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

// ---- TDataLink ----

TDataLink::~TDataLink() {
  if (dataSource_ != nullptr) dataSource_->RemoveLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
  // Setting the same source again does nothing, so a link is never in links_ twice through this
  // path.
  if (source == dataSource_) return;
  if (dataSource_ != nullptr) dataSource_->RemoveLink(this);
  dataSource_ = source;
  if (dataSource_ != nullptr) dataSource_->AddLink(this);
  // Takes active and editing from the new source, firing ActiveChanged or EditingChanged when
  // either flips.
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ != nullptr ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetBufferCount(int count) {
  // Counts below 1 become 1, for example 0 or -3 becomes 1.
  bufferCount_ = std::max(count, 1);
  if (TDataSet* dataSet = DataSet()) dataSet->UpdateBufferCount();
}

int TDataLink::ActiveRecord() const {
  const TDataSet* dataSet = DataSet();
  // Clamps to the link's last row. If the dataset's active row is 7 and bufferCount_ is 5, the
  // result is 4.
  return dataSet != nullptr && active_ ? std::min(dataSet->activeRecord_, bufferCount_ - 1) : 0;
}

void TDataLink::SetActiveRecord(int index) {
  TDataSet* dataSet = DataSet();
  if (dataSet == nullptr || !active_) return;
  // Out-of-range indices are ignored. The range is the dataset's recordCount_, not this link's
  // RecordCount.
  if (index >= 0 && index < dataSet->recordCount_) dataSet->activeRecord_ = index;
}

int TDataLink::RecordCount() const {
  const TDataSet* dataSet = DataSet();
  // If the dataset holds 10 rows and bufferCount_ is 3, the result is 3.
  return dataSet != nullptr && active_ ? std::min(dataSet->recordCount_, bufferCount_) : 0;
}

bool TDataLink::Edit() {
  if (!ReadOnly && dataSource_ != nullptr) dataSource_->Edit();
  // editing_ changes only when a deUpdateState reaches this link, so the result is true only if
  // the dataset was already editing or its Edit sent that event.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // UpdateData may change fields, which notifies this link again.
  if (updating_) return;
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  const TDataSetState state = dataSource_ != nullptr ? dataSource_->State() : TDataSetState::dsInactive;
  const bool active = state != TDataSetState::dsInactive;
  // dsSetKey counts as editing, like dsEdit and dsInsert.
  const bool editing = state == TDataSetState::dsEdit || state == TDataSetState::dsInsert ||
                       state == TDataSetState::dsSetKey;
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
  switch (event) {
    case TDataEvent::deUpdateState: UpdateState(); break;
    case TDataEvent::deFieldChange:
    case TDataEvent::deRecordChange:
      // Changes made while UpdateData stores the control's value are not sent back, so the control
      // does not reload the value it is storing.
      if (!updating_) RecordChanged(field);
      break;
    case TDataEvent::deDataSetChange: DataSetChanged(); break;
    case TDataEvent::deDataSetScroll: DataSetScrolled(info); break;
    case TDataEvent::deLayoutChange: LayoutChanged(); break;
    case TDataEvent::deUpdateRecord: UpdateRecord(); break;
    case TDataEvent::deCheckBrowseMode: CheckBrowseMode(); break;
    default: break;
  }
}

}  // namespace platform
