// The report operations a program uses: open a project file, set named
// parameters, give named connections their rows, run a report by name, and
// close the project.  ReportProject runs the reports with the engine of
// this folder; tests of a program put a recording double in its place.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/report/dataset_row_source.h"
#include "platform/report/layout.h"
#include "platform/report/output.h"
#include "platform/report/project.h"
#include "platform/report/row_source.h"

namespace platform::report {

class ReportInterface {
 public:
  virtual ~ReportInterface() = default;
  // Reads the project file (".rav" is added to a name without a dot).
  // Raises ReportError: for a file that does not exist with a text that
  // begins "The following reporting project does not exist:", for a file
  // that cannot be used a ProjectError naming the file and the line.  A
  // project that was open is closed first.
  virtual void Open(const std::string& projectFile) = 0;
  // Stores a parameter's value (ANSI text) in the open project, where its
  // reports read it; opening a project empties every parameter.
  virtual void SetParam(std::string_view name, std::string_view value) = 0;
  // Gives a connection the rows it delivers (nullptr: none).  Connections
  // stay set while projects are opened and closed; the rows must outlive
  // every Execute that reads them.
  virtual void SetConnection(std::string_view name, RowSource* rows) = 0;
  // Runs a report of the open project: the output system's choice of
  // printer, preview or file, then the report there.  False when the user
  // cancelled; failures (no such report, a connection without rows, a
  // file that cannot be written) raise ReportError.
  virtual bool Execute(std::string_view report) = 0;
  virtual void Close() = 0;

  // Gives a connection the rows of a data set (nullptr: none), through an
  // adapter kept here until the connection is set again: every row from
  // First to Eof, or only the row the data set stands on.  The data set
  // must outlive every Execute that reads it.
  void SetDataSet(std::string_view name, TDataSet* dataset,
                  DataSetRowSource::Rows rows = DataSetRowSource::Rows::All);

 private:
  std::map<std::string, std::unique_ptr<DataSetRowSource>, NameLess> adapters_;
};

class ReportProject final : public ReportInterface {
 public:
  ReportProject(OutputSystem& output, TextMeasurer& measure) : output_(output), measure_(measure) {}

  void Open(const std::string& projectFile) override;
  void SetParam(std::string_view name, std::string_view value) override;
  void SetConnection(std::string_view name, RowSource* rows) override;
  bool Execute(std::string_view report) override;
  void Close() override;

  bool IsOpen() const { return project_.has_value(); }
  const Parameters& Params() const { return parameters_; }

 private:
  void CheckOpen(const char* operation) const;

  OutputSystem& output_;
  TextMeasurer& measure_;
  std::optional<Project> project_;
  Parameters parameters_;
  Connections connections_;
};

}  // namespace platform::report
