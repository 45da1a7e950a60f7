/*
 * Adapts data sets into row sources for the engine and carries a loaded project through
 * parameters, connections and execution. Open must come before SetParam and Execute; SetConnection
 * works at any time. Connections survive Close and a later Open, while parameters do not.
 */
#include "platform/report/report_project.h"

namespace platform::report {

// A null dataset clears the connection and drops its adapter; otherwise adapters_ keeps ownership
// of the new adapter under the name.
void ReportInterface::SetDataSet(std::string_view name, TDataSet* dataset, DataSetRowSource::Rows rows) {
  std::unique_ptr<DataSetRowSource> adapter;
  if (dataset != nullptr) adapter = std::make_unique<DataSetRowSource>(*dataset, rows);
  SetConnection(name, adapter.get());
  // The old adapter goes only once the connection no longer points at it.
  if (adapter)
    adapters_.insert_or_assign(std::string(name), std::move(adapter));
  else
    adapters_.erase(std::string(name));
}

void ReportProject::Open(const std::string& projectFile) {
  Close();
  Project project = LoadProject(projectFile);
  // Each declared parameter starts as an empty string, so one never set still has a value;
  // SetParam also accepts names outside this list.
  for (const std::string& name : project.parameters) parameters_[name] = "";
  project_ = std::move(project);
}

void ReportProject::CheckOpen(const char* operation) const {
  if (!project_) throw ReportError(std::string("No report project is open [") + operation + "]");
}

void ReportProject::SetParam(std::string_view name, std::string_view value) {
  CheckOpen("SetParam");
  parameters_[std::string(name)] = std::string(value);
}

void ReportProject::SetConnection(std::string_view name, RowSource* rows) {
  if (rows == nullptr)
    connections_.erase(std::string(name));
  else
    connections_[std::string(name)] = rows;
}

bool ReportProject::Execute(std::string_view name) {
  CheckOpen("Execute");
  const Report* report = project_->FindReport(name);
  if (report == nullptr)
    throw ReportError("The report project \"" + project_->file + "\" has no report \"" + std::string(name) + "\"");
  // Connections are checked before output starts, so a missing one fails before any layout is
  // done.
  CheckConnections(*report, connections_);
  return output_.Run([&](const std::function<void(int)>& onPage) {
    return LayOut(*report, parameters_, connections_, measure_, onPage);
  });
}

void ReportProject::Close() {
  project_.reset();
  parameters_.clear();
}

}  // namespace platform::report
