// The converter programs' window: it shows the program's caption and a
// bold label while the conversion runs, starts the conversion once it is
// on the screen, shows what the conversion has to say, and ends the
// program with the conversion's exit status.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "convert/converter.h"

namespace convert {

using Conversion = std::function<ConvertResult(const std::string& folder, const Progress& progress)>;

class ConverterWindow final : public QWidget {
 public:
  ConverterWindow(const std::string& caption, Conversion conversion, std::string folder);

  // Whether the conversion ran, and the status the program ends with.
  bool Ran() const { return ran_; }
  int Status() const { return status_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Run();

  std::string caption_;
  Conversion conversion_;
  std::string folder_;
  bool started_ = false;
  bool ran_ = false;
  int status_ = 0;
};

// The program: the application, its UI services, the engine, the window
// over the program's own folder; answers the exit status.
int RunConverterProgram(int argc, char** argv, const std::string& caption, const Conversion& conversion);

}  // namespace convert
