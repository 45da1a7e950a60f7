// A report double for tests of programs: it records every operation and, at
// each Execute, the parameters in force and every row each connection
// delivers, read as the engine reads them (First to Eof).  Open refuses a
// project file that does not exist, as the engine does, but reads nothing.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/os/file.h"
#include "platform/report/report_project.h"

namespace platform::report {

class RecordingReport final : public ReportInterface {
 public:
  struct Call {
    std::string op;     // "Open", "SetParam", "SetConnection", "Execute", "Close"
    std::string name;   // the file, parameter, connection or report
    std::string value;  // SetParam's value; SetConnection: "" when cleared
    bool operator==(const Call&) const = default;
  };
  using Row = std::vector<std::pair<std::string, Value>>;  // the fields in FieldNames order
  struct Run {
    std::string report;
    Parameters parameters;
    std::map<std::string, std::vector<Row>, NameLess> rows;  // by connection
  };

  std::vector<Call> calls;
  std::vector<Run> runs;
  bool executeResult = true;  // what Execute answers (false: the user cancelled)

  void Open(const std::string& projectFile) override {
    calls.push_back({"Open", projectFile, ""});
    open_ = false;
    parameters_.clear();
    const std::string name = ProjectFileName(projectFile);
    if (!PathExists(ResolveExistingPath(name)))
      throw ReportError("The following reporting project does not exist: " + name);
    open_ = true;
  }
  void SetParam(std::string_view name, std::string_view value) override {
    calls.push_back({"SetParam", std::string(name), std::string(value)});
    if (!open_) throw ReportError("No report project is open [SetParam]");
    parameters_[std::string(name)] = std::string(value);
  }
  void SetConnection(std::string_view name, RowSource* rows) override {
    calls.push_back({"SetConnection", std::string(name), rows != nullptr ? "set" : ""});
    if (rows == nullptr)
      connections_.erase(std::string(name));
    else
      connections_[std::string(name)] = rows;
  }
  bool Execute(std::string_view report) override {
    calls.push_back({"Execute", std::string(report), ""});
    if (!open_) throw ReportError("No report project is open [Execute]");
    Run run{std::string(report), parameters_, {}};
    for (const auto& [name, source] : connections_) {
      std::vector<Row>& rows = run.rows[name];
      const std::vector<std::string> fields = source->FieldNames();
      for (source->First(); !source->Eof(); source->Next()) {
        Row row;
        for (const std::string& field : fields) row.emplace_back(field, source->FieldValue(field));
        rows.push_back(std::move(row));
      }
      source->First();
    }
    runs.push_back(std::move(run));
    return executeResult;
  }
  void Close() override {
    calls.push_back({"Close", "", ""});
    open_ = false;
    parameters_.clear();
  }

  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
  Parameters parameters_;
  Connections connections_;
};

}  // namespace platform::report
